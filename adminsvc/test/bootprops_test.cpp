#include "bootprops.h"

#include <string>

#include <gtest/gtest.h>

using namespace svcwarden;

namespace {

TEST(BootProperties, NormalizesValues) {
    struct Case {
        const char* name;
        std::string rest;
        std::string value;
    };
    const Case cases[] = {
        {"equals and blanks", " = C:\\jdk", "C:\\\\jdk"},
        {"drive colon keeps no backslash", "=c\\:\\\\temp\\\\x.log", "c:\\\\temp\\\\x.log"},
        {"edge backslashes vanish", "=\\a\\", "a"},
        {"tokens joined by one blank", "= -Xmx64m   -Da=b\t-Dc", "-Xmx64m -Da=b -Dc"},
        {"equals at a token start skipped", "= a =b", "a b"},
        {"line end ends it", "=x y \r\nz", "x y"},
        {"empty", " = ", ""},
        {"slashes stay", "=/usr/lib/jvm/j17", "/usr/lib/jvm/j17"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizePropertyValue(c.rest), c.value) << c.name;
}

TEST(BootProperties, ReadsKeysByPrefix) {
    struct Case {
        const char* name;
        std::string text;
        std::uint32_t nannyPort;
        std::uint32_t maxWait;
        bool waitForStop;
        std::string java;
    };
    const std::string longLine = "x" + std::string(5198, 'y') + "com.orvo.vko.sm.adminServer.nannyPort=9\n";
    const Case cases[] = {
        {"blank equals blank", "com.orvo.vko.sm.adminServer.nannyPort = 7\n", 7, 300, false, ""},
        {"longer key text is a prefix match", "com.orvo.vko.sm.adminServer.nannyPortX=8\n", 0, 300, false, ""},
        {"leading digits", "com.orvo.vko.sm.adminServer.maxWaitTime=12s\n", 0, 12, false, ""},
        {"later line wins", "  com.orvo.vko.sm.adminServer.nannyPort=1\ncom.orvo.vko.sm.adminServer.nannyPort=2", 2, 300,
         false, ""},
        {"waitForStop False is on", "com.orvo.vko.sm.adminServer.waitForStop=False\n", 0, 300, true, ""},
        {"waitForStop false is off", "com.orvo.vko.sm.adminServer.waitForStop=false\n", 0, 300, false, ""},
        {"java program", "com.orvo.hv.jdk.path=/j\n", 0, 300, false, "/j/bin/java.exe"},
        {"a long line's rest is a line", longLine, 9, 300, false, ""},
    };
    for (const Case& c : cases) {
        ServiceBootConfig b = ParseBootProperties(c.text);
        EXPECT_EQ(b.nannyPort, c.nannyPort) << c.name;
        EXPECT_EQ(b.maxWaitSeconds, c.maxWait) << c.name;
        EXPECT_EQ(WaitForStopEnabled(b), c.waitForStop) << c.name;
        EXPECT_EQ(b.javaProgram.value_or(""), c.java) << c.name;
    }
    EXPECT_FALSE(WaitForStopEnabled(ParseBootProperties(""))) << "absent is off";
    EXPECT_EQ(ParseBootProperties("").mainClass, "com.orvo.vko.sm.server.AdminServer");
}

}  // namespace
