// What the tests of the installation tools share.
#ifndef INSTALLTEST_H
#define INSTALLTEST_H

#include <gtest/gtest.h>

#include <string>

#include "platregistry.h"

namespace installtest {

// A string value under HKEY_LOCAL_MACHINE, its key made when missing.
inline void set_value(const char* subkey, const char* name, const std::string& value) {
    namespace reg = pyxplat::reg;
    reg::Key key = nullptr;
    ASSERT_EQ(reg::create_key(reg::local_machine(), subkey, &key), 0);
    ASSERT_EQ(reg::set_value(key, name, reg::kTypeString, value.c_str(),
                             static_cast<std::uint32_t>(value.size() + 1)),
              0);
    reg::close_key(key);
}

}  // namespace installtest

#endif
