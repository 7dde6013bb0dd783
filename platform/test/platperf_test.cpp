#include "platperf.h"

#include <gtest/gtest.h>

#include "platregistry.h"
#include "testsupport.h"

using namespace pyxplat;

namespace {

struct PerfFacilityTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;

    // An INI file of a driver with an object and two counters, and its symbol file.
    std::string write_ini(const std::string& driver, const std::string& text,
                          const std::string& languages = "009=English\n") {
        pyxtest::write_file(sandbox.root() + "/" + driver + "sym.h",
                            "// offsets\n#define OBJ 0\n#define ONE 2\n#define TWO 4\n");
        std::string path = sandbox.root() + "/" + driver + ".ini";
        pyxtest::write_file(path, "[info]\r\ndrivername=" + driver + "\r\nsymbolfile=" + driver +
                                      "sym.h\r\n\r\n[languages]\r\n" + languages + "\r\n[text]\r\n" +
                                      text);
        return path;
    }

    static std::uint32_t dword(const std::string& key, const char* name) {
        reg::Key k = nullptr;
        if (reg::open_key(reg::local_machine(), key.c_str(), &k) != 0)
            return 0;
        std::uint32_t v = 0, type = 0, size = 4;
        long rc = reg::query_value(k, name, &type, &v, &size);
        reg::close_key(k);
        return rc == 0 ? v : 0;
    }
    static std::string performance(const std::string& driver) {
        return "SYSTEM\\CurrentControlSet\\Services\\" + driver + "\\Performance";
    }
};

const char kPerflib[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib";
const char kTexts[] =
    "OBJ_009_NAME=Object\nOBJ_009_HELP=About the object\nONE_009_NAME=One\n"
    "ONE_009_HELP=The first\nTWO_009_NAME=Two\nTWO_009_HELP=The second\n";

}  // namespace

TEST_F(PerfFacilityTest, DriversTakeTheNextIndexesAndGiveThemBack) {
    std::string message;
    ASSERT_EQ(0, perf::load_counter_texts(write_ini("alpha", kTexts), &message)) << message;
    ASSERT_EQ(0, perf::load_counter_texts(write_ini("beta", kTexts), &message)) << message;
    struct Case {
        const char* driver;
        std::uint32_t firstCounter, firstHelp, lastCounter, lastHelp;
    } cases[] = {
        {"alpha", 1847, 1848, 1851, 1852},
        {"beta", 1853, 1854, 1857, 1858},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.firstCounter, dword(performance(c.driver), "First Counter")) << c.driver;
        EXPECT_EQ(c.firstHelp, dword(performance(c.driver), "First Help")) << c.driver;
        EXPECT_EQ(c.lastCounter, dword(performance(c.driver), "Last Counter")) << c.driver;
        EXPECT_EQ(c.lastHelp, dword(performance(c.driver), "Last Help")) << c.driver;
    }
    EXPECT_EQ(1857u, dword(kPerflib, "Last Counter"));
    EXPECT_EQ(1858u, dword(kPerflib, "Last Help"));
    std::map<std::uint32_t, std::string> names = perf::counter_texts(false);
    EXPECT_EQ((std::map<std::uint32_t, std::string>{{1847, "Object"},
                                                    {1849, "One"},
                                                    {1851, "Two"},
                                                    {1853, "Object"},
                                                    {1855, "One"},
                                                    {1857, "Two"}}),
              names);
    EXPECT_EQ("The second", perf::counter_texts(true)[1858]);

    // The last driver in gives its indexes back; the earlier one keeps its texts.
    ASSERT_EQ(0, perf::unload_counter_texts("beta", &message)) << message;
    EXPECT_EQ(0u, dword(performance("beta"), "First Counter"));
    EXPECT_EQ(1851u, dword(kPerflib, "Last Counter"));
    EXPECT_EQ(1852u, dword(kPerflib, "Last Help"));
    EXPECT_EQ(3u, perf::counter_texts(false).size());
    EXPECT_EQ("About the object", perf::counter_texts(true)[1848]);
    ASSERT_EQ(0, perf::load_counter_texts(write_ini("beta", kTexts), &message)) << message;
    EXPECT_EQ(1853u, dword(performance("beta"), "First Counter"));
}

TEST_F(PerfFacilityTest, InstallationsThatCannotBeMade) {
    std::string message;
    ASSERT_EQ(0, perf::load_counter_texts(write_ini("done", kTexts), &message)) << message;
    struct Case {
        const char* name;
        std::string ini;
        int expected;
    } cases[] = {
        {"installed already", write_ini("done", kTexts), 183},
        {"no such file", sandbox.root() + "/missing.ini", 2},
        {"a text without its symbol", write_ini("nosym", "THREE_009_NAME=Three\n"), 11},
        {"no English", write_ini("french", kTexts, "00C=French\n"), 11},
        {"no texts", write_ini("empty", ""), 11},
    };
    for (const Case& c : cases) {
        message.clear();
        EXPECT_EQ(c.expected, perf::load_counter_texts(c.ini, &message)) << c.name;
        EXPECT_FALSE(message.empty()) << c.name;
    }
    EXPECT_EQ(1847u, dword(performance("done"), "First Counter")) << "left as it was";
    EXPECT_EQ(0u, dword(performance("nosym"), "First Counter"));
    EXPECT_EQ(3u, perf::counter_texts(false).size());
    EXPECT_EQ(2, perf::unload_counter_texts("nosym", &message));
}

TEST_F(PerfFacilityTest, AServiceWithoutItsLibraryValuesIsNotOpened) {
    reg::Key key = nullptr;
    ASSERT_EQ(0, reg::create_key(reg::local_machine(), performance("half").c_str(), &key));
    reg::set_value(key, "Library", reg::kTypeString, "nothere.dll", 12);
    reg::set_value(key, "Open", reg::kTypeString, "o", 2);
    reg::set_value(key, "Collect", reg::kTypeString, "c", 2);
    reg::close_key(key);
    perf::Provider* p = nullptr;
    std::string message;
    EXPECT_EQ(2, perf::provider_open("half", &p, &message)) << "no Close value";
    EXPECT_EQ(2, perf::provider_open("none", &p, &message));
    ASSERT_EQ(0, reg::open_key(reg::local_machine(), performance("half").c_str(), &key));
    reg::set_value(key, "Close", reg::kTypeString, "z", 2);
    reg::close_key(key);
    EXPECT_EQ(126, perf::provider_open("half", &p, &message)) << message;
}
