// The extension cache over certificates made with openssl and the toolkit.
#include <gtest/gtest.h>

#include "pkitest.h"
#include "pyxvalcert.h"

TEST(Placeholder, Builds) {}
