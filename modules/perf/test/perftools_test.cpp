// The library's texts installed with lodctr, and the library queried by
// perfquery as a person would, against two instances under load.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "httpcore_harness.h"
#include "perftestutil.h"

using namespace perftest;
using httpcoretest::Server;

namespace {

std::string tool(const std::string& name) {
    return pyxtest::bin_dir() + "/" + name;
}

std::string ini() {
    return pyxtest::source_dir() + "/perfbridge.ini";
}

std::uint32_t read_dword(const char* name) {
    pyxplat::reg::Key key = nullptr;
    if (pyxplat::reg::open_key(pyxplat::reg::local_machine(), kPerformanceKey, &key) != 0)
        return 0;
    std::uint32_t v = 0, type = 0, size = 4;
    long rc = pyxplat::reg::query_value(key, name, &type, &v, &size);
    pyxplat::reg::close_key(key);
    return rc == 0 ? v : 0;
}

void set_string(pyxplat::reg::Key key, const char* name, const std::string& v) {
    pyxplat::reg::set_value(key, name, pyxplat::reg::kTypeString, v.c_str(),
                            static_cast<std::uint32_t>(v.size() + 1));
}

struct PerfToolsTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
};

}  // namespace

TEST_F(PerfToolsTest, LodctrInstallsTheTextsAndUnlodctrTakesThemOut) {
    std::string out;
    ASSERT_EQ(0, pyxtest::run(tool("lodctr") + " " + ini() + " 2>&1", &out)) << out;
    EXPECT_EQ(1847u, read_dword("First Counter"));
    EXPECT_EQ(1848u, read_dword("First Help"));
    EXPECT_EQ(1847u + 22, read_dword("Last Counter"));
    EXPECT_EQ(1848u + 22, read_dword("Last Help"));

    std::map<std::uint32_t, std::string> names = pyxplat::perf::counter_texts(false);
    std::map<std::uint32_t, std::string> helps = pyxplat::perf::counter_texts(true);
    EXPECT_EQ(12u, names.size());
    EXPECT_EQ(12u, helps.size());
    EXPECT_EQ("HTTP Server", names[1847]);
    EXPECT_EQ("Requests", names[1849]);
    EXPECT_EQ("Error Responses", names[1847 + 22]);
    EXPECT_EQ("Responses with a status of 400 or more.", helps[1848 + 22]);
    for (std::uint32_t i = 0; i <= 11; ++i) {
        EXPECT_FALSE(names[1847 + 2 * i].empty()) << "name " << i;
        EXPECT_FALSE(helps[1848 + 2 * i].empty()) << "help " << i;
    }

    ASSERT_EQ(0, pyxtest::run(tool("unlodctr") + " " + kService + " 2>&1", &out)) << out;
    EXPECT_EQ(0u, read_dword("First Counter"));
    EXPECT_EQ(0u, read_dword("First Help"));
    EXPECT_TRUE(pyxplat::perf::counter_texts(false).empty());
    EXPECT_NE(0, pyxtest::run(tool("unlodctr") + " " + kService + " 2>&1", &out))
        << "nothing left to take out";
}

TEST_F(PerfToolsTest, PerfqueryShowsBothInstancesWithRates) {
    std::string out;
    ASSERT_EQ(0, pyxtest::run(tool("lodctr") + " " + ini() + " 2>&1", &out)) << out;
    pyxplat::reg::Key key = nullptr;
    ASSERT_EQ(0, pyxplat::reg::create_key(pyxplat::reg::local_machine(), kPerformanceKey, &key));
    set_string(key, "Library", "perfbridge.dll");
    set_string(key, "Open", "openApachePerf");
    set_string(key, "Collect", "collectApachePerf");
    set_string(key, "Close", "closeApachePerf");
    pyxplat::reg::close_key(key);

    Server a, b;
    a.put("htdocs/page.html", "a");
    b.put("htdocs/page.html", "b");
    ASSERT_TRUE(a.start()) << a.error_log();
    ASSERT_TRUE(b.start()) << b.error_log();
    std::atomic<bool> stop{false};
    std::thread load([&] {
        while (!stop.load()) {
            httpcoretest::exchange(a.port(), "GET /page.html HTTP/1.0\r\n\r\n");
            httpcoretest::exchange(b.port(), "GET /page.html HTTP/1.0\r\n\r\n");
        }
    });
    int rc = pyxtest::run(tool("perfquery") + " -n 2 -i 1 " + kService + " 2>&1", &out);
    stop = true;
    load.join();
    ASSERT_EQ(0, rc) << out;

    EXPECT_NE(std::string::npos, out.find("object HTTP Server\n")) << out;
    // "    NAME: VALUE" or "    NAME: RATE per second", by counter name.
    std::map<std::string, std::vector<std::string>> values;
    int instances = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 21, "  instance localhost:") == 0)
            ++instances;
        size_t colon = line.find(": ");
        if (line.compare(0, 4, "    ") == 0 && colon != std::string::npos)
            values[line.substr(4, colon - 4)].push_back(line.substr(colon + 2));
    }
    EXPECT_EQ(2, instances) << out;
    const char* counters[] = {"Requests",        "Request Time",     "Requests/sec",
                              "Request Time/sec", "Time per Request", "Bytes Sent",
                              "Bytes Received",  "Connections",      "Busy Threads",
                              "Threads",         "Error Responses"};
    EXPECT_EQ(11u, values.size()) << out;
    for (const char* c : counters)
        EXPECT_EQ(2u, values[c].size()) << c << " for each instance\n" << out;
    for (const std::string& rate : values["Requests/sec"]) {
        EXPECT_NE(std::string::npos, rate.find(" per second")) << rate;
        EXPECT_GT(std::atof(rate.c_str()), 0) << rate;
    }
    EXPECT_NE(std::string::npos, out.find("    Threads: 8\n")) << out;
}
