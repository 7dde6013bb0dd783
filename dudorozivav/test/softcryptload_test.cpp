// Loading and unloading the provider library as the core's library manager does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pyxsystem.h"

TEST(SoftcryptLibrary, LoadsWithItsVersionDataAndUnloads) {
    for (int round = 0; round < 2; ++round) {
        void* module = nullptr;
        ASSERT_EQ(0, pyx_load_library("pyxsoftcrypt.dll", &module)) << round;
        void* info = nullptr;
        void* copyright = nullptr;
        ASSERT_EQ(0, pyx_get_func_address(module, "pyxkrsw_SCCSInfo", &info));
        ASSERT_EQ(0, pyx_get_func_address(module, "pyxkrsw_Copyright", &copyright));
        std::string text = static_cast<const char*>(info);
        EXPECT_NE(std::string::npos, text.find("@(#)OriginalFilename: libpyxsoftcrypt.so")) << text;
        EXPECT_NE(0u, std::strlen(static_cast<const char*>(copyright)));
        void* hidden = nullptr;
        EXPECT_NE(0, pyx_get_func_address(module, "kit_DigestInit", &hidden));
        EXPECT_EQ(0, pyx_free_library(module)) << round;
    }
}
