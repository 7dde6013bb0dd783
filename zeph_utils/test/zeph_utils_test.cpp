#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <set>
#include <string>
#include <sys/stat.h>

#include "asnbuffer.h"
#include "pyxexception.h"
#include "pyxtrace.h"
#include "pyxzephutil.h"
#include "testsupport.h"
#include "tracefile.h"
#include "zephexports.h"

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A trace file name of exactly n characters inside dir.
std::string name_of_length(const std::string& dir, std::size_t n) {
    std::string prefix = dir + "/";
    return prefix + std::string(n - prefix.size(), 't');
}

// The probe's report of loading and freeing the library with ZEPH_TRACE_FILE
// set to value (unset for null), the trace turned on beforehand into pretrace
// when that is given.
std::string probe(const char* value, const std::string& pretrace = "") {
    std::string command = "env -u ZEPH_TRACE_FILE ";
    if (value)
        command += "ZEPH_TRACE_FILE='" + std::string(value) + "' ";
    command += pyxtest::bin_dir() + "/zephutilprobe";
    if (!pretrace.empty())
        command += " '" + pretrace + "'";
    std::string out;
    pyxtest::run(command, &out);
    return out;
}

TEST(ZephGlobal, TraceFileFromTheEnvironment) {
    pyxtest::TempDir dir;
    std::string at255 = name_of_length(dir.path(), 255);
    std::string at256 = name_of_length(dir.path(), 256);
    struct Case {
        const char* name;
        std::string value;
        std::string expected;
    } cases[] = {
        {"255 characters turn the trace on", at255,
         "loaded on " + at255 + " 20971520 2\nunloaded off\n"},
        {"256 characters leave it off", at256, "loaded off\nunloaded off\n"},
        {"an empty value leaves it off", "", "loaded off\nunloaded off\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(probe(c.value.c_str()), c.expected) << c.name;
    }
    EXPECT_TRUE(exists(at255));
    EXPECT_FALSE(exists(at256));
}

TEST(ZephGlobal, LoadingWithoutTheVariableTurnsAnotherTraceOff) {
    pyxtest::TempDir dir;
    EXPECT_EQ(probe(nullptr, dir.file("before.trc")), "loaded off\nunloaded off\n");
}

TEST(ZephGlobal, CountsItsInstances) {
    // The library's own instance was made when the test program was loaded.
    EXPECT_GE(PYXZEPHGlobal::s_refCount, 1u);
}

// The records the dump leaves in a trace that lets only component through.
std::vector<coretest::TraceRecord> dump_through(unsigned long component) {
    pyxtest::TempDir dir;
    std::string file = dir.file("dump.trc");
    PYXTrace& trace = PYXTrace::globalTrace();
    EXPECT_TRUE(trace.turnOn(PYXTRACE_OPTION_FLUSH, component, ~0UL, file.c_str(), 1 << 20, 1));
    PYXException e("zeph_utils_test", 7, 571001, "the dumped one");
    pyxzephDumpException(e);
    trace.turnOff();
    std::vector<coretest::TraceRecord> dumped;
    for (const coretest::TraceRecord& r : coretest::read_trace(file).records)
        if (r.event == PYXTRACE_EXCEPTION)
            dumped.push_back(r);
    return dumped;
}

TEST(ZephUtils, DumpExceptionWritesUnderItsOwnComponent) {
    std::vector<coretest::TraceRecord> under40 = dump_through(0x40);
    ASSERT_EQ(under40.size(), 1u);
    EXPECT_NE(under40[0].text.find("the dumped one"), std::string::npos) << under40[0].text;
    EXPECT_TRUE(dump_through(0x400).empty()) << "not under the family's component";
}

TEST(ZephUtils, DestroyBufferList) {
    struct Case {
        const char* name;
        std::deque<bool> present;  // one buffer per entry, null where false
        unsigned expected;
    } cases[] = {
        {"empty list", {}, 0},
        {"every element present", {true, true, true}, 0},
        {"a null element in the middle", {true, false, true}, 10},
        {"only null elements", {false, false}, 10},
    };
    for (const Case& c : cases) {
        auto* list = new std::deque<PYXASNBuffer*>;
        for (bool p : c.present) {
            PYXASNBuffer* b = nullptr;
            if (p) {
                b = new PYXASNBuffer;
                b->append("some bytes");
            }
            list->push_back(b);
        }
        // Leaks of the buffers or the list show under the address sanitizer.
        EXPECT_EQ(pyxzeph_destroy_asn_buffer_list(list), c.expected) << c.name;
    }
    EXPECT_EQ(pyxzeph_destroy_asn_buffer_list(nullptr), 10u) << "null list";
}

TEST(ZephUtilsExports, TheClassAndTheTwoHelpers) {
    auto syms = zephtest::exported_symbols("libpyxzephutil.so");
    std::set<std::string> names;
    for (const auto& s : syms)
        names.insert(s.first);
    std::set<std::string> expected = {
        "_ZN13PYXZEPHGlobal10s_refCountE",
        "_ZN13PYXZEPHGlobal4finiEv",
        "_ZN13PYXZEPHGlobal4initEv",
        "_ZN13PYXZEPHGlobalC1Ev",
        "_ZN13PYXZEPHGlobalC2Ev",
        "_ZN13PYXZEPHGlobalD1Ev",
        "_ZN13PYXZEPHGlobalD2Ev",
        "_Z20pyxzephDumpExceptionR12PYXException",
        "_Z31pyxzeph_destroy_asn_buffer_listPSt5dequeIP12PYXASNBufferSaIS1_EE",
    };
    EXPECT_EQ(names, expected);
}

}  // namespace
