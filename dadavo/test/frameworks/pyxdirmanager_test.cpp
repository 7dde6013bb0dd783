#include "pyxdirmanager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coretestsupport.h"
#include "pyxtrace.h"
#include "testsupport.h"

namespace {

std::string run_probe(const std::string& binDir, const std::string& scenario,
                      const std::string& trace, const std::string& filter) {
    std::string out;
    int status = pyxtest::run("'" + binDir + "/pyxcoreprobe' binders " + scenario + " '" + trace +
                                  "' " + filter + " 2>&1",
                              &out);
    EXPECT_EQ(0, status) << out;
    return out;
}

std::vector<std::string> calls(const std::string& trace) {
    std::vector<std::string> out;
    for (const coretest::TraceRecord& r : coretest::read_trace(trace).records)
        if (r.event == PYXTRACE_ENTRY || r.event == PYXTRACE_EXIT)
            out.push_back((r.event == PYXTRACE_ENTRY ? "> " : "< ") + r.text);
    return out;
}

// A directory with copies of the probe and the toolkit libraries, and the
// named stand-ins copied in under the given names.
std::string copy_probe(const pyxtest::TempDir& dir,
                       const std::vector<std::pair<std::string, std::string>>& extra) {
    std::string bin = pyxtest::bin_dir();
    std::string cmd = "cd '" + dir.path() + "' && cp '" + bin + "/pyxcoreprobe' '" + bin +
                      "/libpyxbase.so' '" + bin + "/libpyxcore.so' .";
    for (const auto& e : extra) cmd += " && cp '" + bin + "/" + e.first + "' " + e.second;
    EXPECT_EQ(0, pyxtest::run(cmd));
    return dir.path();
}

}  // namespace

TEST(PYXDIRManager, ConnectDIRBindsThroughTheLibraryManager) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> libraries;
        bool copied;
        const char* scenario;
        std::string expected;
    };
    const Case cases[] = {
        {"no provider library",
         {},
         true,
         "dir",
         "connectDIR: PYXException 571011 [pyx_load_library(pyxldapdir.dll) returned error 126]\n"},
        {"another entry name",
         {{"libpyxtestalpha.so", "libpyxldapdir.so"}},
         true,
         "dir",
         "connectDIR: PYXDIRException 576001 []\nunload alpha\n"},
        {"an entry answering null",
         {},
         true,
         "dir-null",
         "connectDIR: PYXDIRException 576001 []\n"},
        {"the directory stand-in", {}, false, "dir", "connectDIR: PYXDIRManager 0 0 0 0 valid\n"},
    };
    for (const Case& c : cases) {
        pyxtest::TempDir dir;
        std::string bin = c.copied ? copy_probe(dir, c.libraries) : pyxtest::bin_dir();
        std::string trace = dir.file("d.trc");
        EXPECT_EQ(c.expected, run_probe(bin, c.scenario, trace, "0x100")) << c.name;
        std::vector<std::string> records = calls(trace);
        ASSERT_GE(records.size(), 2u) << c.name;
        EXPECT_EQ("> connectDIR", records.front()) << c.name;
        EXPECT_EQ("< connectDIR", records.back()) << c.name;
    }
    pyxtest::TempDir dir;
    std::string trace = dir.file("off.trc");
    run_probe(pyxtest::bin_dir(), "dir", trace, "0x200");
    EXPECT_TRUE(calls(trace).empty()) << "traced under 0x100 only";
}
