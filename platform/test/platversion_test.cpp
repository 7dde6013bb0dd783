#include "platversion.h"

#include <gtest/gtest.h>

#include "testsupport.h"

using namespace pyxplat;

TEST(OsVersion, SettingSelectsWhatTheQueryReports) {
    struct Case {
        const char* setting;  // null: the default
        bool ok;
        unsigned platform, major, minor, build;
        const char* servicePack;
    } cases[] = {
        {nullptr, true, kPlatformNT, 5, 0, 2195, ""},
        {"NT,4,0,1381,Service Pack 6", true, kPlatformNT, 4, 0, 1381, "Service Pack 6"},
        {"WINDOWS,4,10,2222,A", true, kPlatformWindows, 4, 10, 2222, "A"},
        {"win32s,3,1,0,", true, kPlatformWin32s, 3, 1, 0, ""},
        {"7,1,2,3,x,y", true, 7, 1, 2, 3, "x,y"},
        {"FAIL", false, 0, 0, 0, 0, ""},
        {"NT,five", false, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(default)");
        pyxtest::PlatformSandbox sandbox;
        if (c.setting)
            sandbox.set("PYX_PLATFORM_OS_VERSION", c.setting);
        OsVersion v;
        ASSERT_EQ(c.ok, query_os_version(v));
        if (!c.ok)
            continue;
        EXPECT_EQ(c.platform, v.platformId);
        EXPECT_EQ(c.major, v.major);
        EXPECT_EQ(c.minor, v.minor);
        EXPECT_EQ(c.build, v.build);
        EXPECT_EQ(c.servicePack, v.servicePack);
    }
}
