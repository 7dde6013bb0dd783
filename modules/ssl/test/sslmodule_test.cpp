// The SSL module in the apache program.
#include <gtest/gtest.h>

#include <string>

#include "httpcore_harness.h"
#include "testsupport.h"

using namespace httpcoretest;

namespace {

struct SslModuleTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
};

TEST_F(SslModuleTest, LoadsAndServesPlain) {
    Server s(load("orvo_ssl_module", "modsecure"));
    s.put("htdocs/a.txt", "hello\n");
    ASSERT_TRUE(s.start()) << s.error_log();
    EXPECT_EQ(curl(s.url("/a.txt")), "hello\n");
}

}  // namespace
