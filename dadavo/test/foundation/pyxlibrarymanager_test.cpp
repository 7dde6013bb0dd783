#include "pyxlibrarymanager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "coretestsupport.h"
#include "pyxlibraryregistry.h"
#include "pyxsystem.h"
#include "pyxtrace.h"
#include "testsupport.h"

using coretest::DefaultTrace;

namespace {

const unsigned long kAll = 0xFFFFFFFFul;

void* entry_one(void*) {
    return nullptr;
}
void* entry_two(void*) {
    return nullptr;
}
void* entry_three(void*) {
    return nullptr;
}

std::string str(const PYXString& s) {
    return std::string(s.data(), s.size());
}

// "name=function" for every registry entry, in order.
std::vector<std::string> registry() {
    std::vector<std::string> out;
    for (const PYXLibraryManagerInfo& i : *g_pyxRegistry) {
        const char* f = i.function == &entry_one     ? "one"
                        : i.function == &entry_two   ? "two"
                        : i.function == &entry_three ? "three"
                                                     : "other";
        out.push_back(str(i.name) + "=" + f + (i.module ? "+module" : ""));
    }
    return out;
}

// Leaves the registry as it found it.
class RegistryFixture : public ::testing::Test {
protected:
    void TearDown() override {
        PYXLibraryManager::removeLibEntries(&entry_one);
        PYXLibraryManager::removeLibEntries(&entry_two);
        PYXLibraryManager::removeLibEntries(&entry_three);
    }
};

std::string probe(const std::string& arguments, const std::string& tmpdir, int* status) {
    std::string out;
    *status = pyxtest::run(
        "TMPDIR='" + tmpdir + "' " + pyxtest::bin_dir() + "/pyxcoreprobe " + arguments + " 2>&1",
        &out);
    return out;
}

}  // namespace

TEST_F(RegistryFixture, TheFirstRegistrationOfANameWins) {
    ASSERT_NE(nullptr, g_pyxRegistry) << "start-up made the registry";
    PYXLibraryManager::addLibEntry("pyxtest.name", &entry_one);
    PYXLibraryManager::addLibEntry("pyxtest.name", &entry_two);
    PYXLibraryManager::addLibEntry("pyxtest.Name", &entry_three);
    EXPECT_EQ((std::vector<std::string>{"pyxtest.name=one", "pyxtest.Name=three"}), registry())
        << "names compare exactly, case included";
    EXPECT_EQ(&entry_one, PYXLibraryManager::loadLibrary("pyxtest.name", "pyxtestmissing.dll"))
        << "a registered name is served without loading its file";
    EXPECT_EQ((std::vector<std::string>{"pyxtest.name=one", "pyxtest.Name=three"}), registry());
}

TEST_F(RegistryFixture, RemovingAFunctionRemovesAllItsEntriesAndOnlyThose) {
    PYXLibraryManager::addLibEntry("pyxtest.a", &entry_one);
    PYXLibraryManager::addLibEntry("pyxtest.b", &entry_two);
    PYXLibraryManager::addLibEntry("pyxtest.c", &entry_one);
    PYXLibraryManager::addLibEntry("pyxtest.d", &entry_three);
    PYXLibraryManager::removeLibEntries(&entry_one);
    EXPECT_EQ((std::vector<std::string>{"pyxtest.b=two", "pyxtest.d=three"}), registry());
}

TEST_F(RegistryFixture, ALibraryThatRegistersNothingGivesNullAndNoEntry) {
    std::vector<std::string> before = registry();
    EXPECT_EQ(nullptr, PYXLibraryManager::loadLibrary("pyxtest.none", "platformtestlib.dll"));
    EXPECT_EQ(before, registry()) << "no entry and no handle are kept";
}

TEST_F(RegistryFixture, AMissingLibraryRaisesTracesAndChangesNothing) {
    pyxtest::TempDir dir;
    std::string path = dir.file("manager.trc");
    std::vector<std::string> before = registry();
    {
        PYXTrace trace(PYXTRACE_OPTION_FLUSH, kAll, kAll, path.c_str(), 1 << 20, 1);
        DefaultTrace use(&trace);
        try {
            PYXLibraryManager::loadLibrary("pyxtest.none", "pyxtestmissing.dll");
            ADD_FAILURE() << "a missing library must raise";
        } catch (const PYXException& e) {
            EXPECT_EQ(PYX_ERR_LOAD_LIBRARY_FAILED, e.getError());
            EXPECT_EQ("pyx_load_library(pyxtestmissing.dll) returned error 126",
                      str(e.getMessage()));
        }
    }
    EXPECT_EQ(before, registry());
    coretest::TraceFile f = coretest::read_trace(path);
    std::vector<std::string> calls;
    for (const coretest::TraceRecord& r : f.records) {
        if (r.event == PYXTRACE_ENTRY || r.event == PYXTRACE_EXIT)
            calls.push_back((r.event == PYXTRACE_ENTRY ? "> " : "< ") + r.text + " " +
                            std::to_string(r.depth));
        if (r.event == PYXTRACE_EXCEPTION) {
            EXPECT_EQ(0u, r.text.find("PYXException(PYX_ERR_LOAD_LIBRARY_FAILED), in "
                                      "pyxlibrarymanager.cpp["))
                << r.text;
        }
    }
    std::vector<std::string> expected = {
        "> loadLibrary 1", "> findLibraryInfo 2", "< findLibraryInfo 2", "> numToString 2",
        "< numToString 2", "> getErrorString 2",  "< getErrorString 2",  "> numToString 2",
        "< numToString 2", "< loadLibrary 1"};
    EXPECT_EQ(expected, calls);
}

TEST_F(RegistryFixture, ShutdownFreesLoadedLibrariesLastRegisteredFirst) {
    pyxtest::TempDir dir;
    std::string log = dir.file("unload.log");
    setenv("PYX_TEST_UNLOAD_LOG", log.c_str(), 1);
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(0, pyx_load_library("pyxtestunloada.dll", &a));
    ASSERT_EQ(0, pyx_load_library("pyxtestunloadb.dll", &b));
    PYXLibraryManager::addLibEntry("pyxtest.a", &entry_one);
    PYXLibraryManager::addLibEntry("pyxtest.linked", &entry_two);  // no handle: never freed
    PYXLibraryManager::addLibEntry("pyxtest.bogus", &entry_two);
    PYXLibraryManager::addLibEntry("pyxtest.b", &entry_three);
    for (PYXLibraryManagerInfo& i : *g_pyxRegistry) {
        if (str(i.name) == "pyxtest.a")
            i.module = a;
        if (str(i.name) == "pyxtest.b")
            i.module = b;
        if (str(i.name) == "pyxtest.bogus")
            i.module = reinterpret_cast<void*>(0x1234);
    }
    std::string path = dir.file("fini.trc");
    {
        PYXTrace trace(PYXTRACE_OPTION_FLUSH, kAll, PYXTRACE_EXCEPTION, path.c_str(), 1 << 20, 1);
        DefaultTrace use(&trace);
        pyx_free_registered_libraries();
    }
    unsetenv("PYX_TEST_UNLOAD_LOG");
    EXPECT_EQ("b\na\n", pyxtest::read_file(log)) << "last registered first";
    std::vector<std::string> texts = coretest::texts(coretest::read_trace(path));
    ASSERT_EQ(3u, texts.size());
    EXPECT_EQ(0u, texts[1].find("PYXException(PYX_ERR_FREE_LIBRARY_FAILED), in "))
        << "a failing free is traced and skipped: " << texts[1];
    EXPECT_NE(std::string::npos, texts[1].find(":  pyx_free_library() returned error 6"));
    for (PYXLibraryManagerInfo& i : *g_pyxRegistry) i.module = nullptr;
}

TEST(PYXLibraryManagerInfo, EqualityAndOrder) {
    PYXLibraryManagerInfo empty;
    EXPECT_EQ("", str(empty.name));
    EXPECT_EQ(nullptr, empty.function);
    EXPECT_EQ(nullptr, empty.module);
    PYXLibraryManagerInfo a("a", &entry_one), a2("a", &entry_one), b("b", &entry_one);
    EXPECT_TRUE(a == a2);
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a < b) << "less only when every field is less";
    PYXLibraryManagerInfo copy(a);
    copy.module = &copy;
    EXPECT_FALSE(copy == a);
}

TEST(LibraryManagerProgram, LoadsProvidersAndFreesThemAtExit) {
    pyxtest::TempDir dir;
    std::string trace = dir.file("probe.trc");
    int status = -1;
    std::string out = probe("manager '" + trace + "'", dir.path(), &status);
    EXPECT_EQ(0, status) << out;
    EXPECT_EQ(
        "dup: first\n"
        "alpha: alpha answered\n"
        "alpha again: same\n"
        "beta: null\n"
        "other: other answered\n"
        "missing: 571011 pyx_load_library(pyxtestmissing.dll) returned error 126\n"
        "throw: PYXDBException 574010 alpha refused kind\n"
        "unload beta\n"
        "unload alpha\n",
        out)
        << "providers unload last registered first, and the process ends cleanly";
    coretest::TraceFile f = coretest::read_trace(trace);
    EXPECT_TRUE(f.whole);
    bool traced = false;
    for (const coretest::TraceRecord& r : f.records)
        if (r.event == PYXTRACE_EXCEPTION &&
            r.text.find("pyx_load_library(pyxtestmissing.dll) returned error 126") !=
                std::string::npos)
            traced = true;
    EXPECT_TRUE(traced) << "the load failure is traced before it is raised";
    ASSERT_FALSE(f.records.empty());
    EXPECT_EQ(">>>>> PYXTrace turned off <<<<<", f.records.back().text)
        << "shutdown closes the default trace last";
}

TEST(StartupProgram, TheSwitchFileRecordsStartUpAndTheTraceEndsOff) {
    struct Case {
        const char* name;
        int kind;  // 0 regular file of ours, 1 link to one, 2 writable by the group, 3 none
        bool traced;
    } cases[] = {
        {"switch file", 0, true},
        {"link", 1, false},
        {"group-writable", 2, false},
        {"no switch file", 3, false},
    };
    for (const Case& c : cases) {
        pyxtest::TempDir dir;
        std::string sw = dir.file("pyxit.trace");
        std::string target = dir.file("target");
        if (c.kind == 0 || c.kind == 2) {
            pyxtest::write_file(sw, "");
            chmod(sw.c_str(), c.kind == 0 ? 0600 : 0620);
        }
        if (c.kind == 1) {
            pyxtest::write_file(target, "");
            chmod(target.c_str(), 0600);
            ASSERT_EQ(0, symlink(target.c_str(), sw.c_str()));
        }
        int status = -1;
        std::string out = probe("startup", dir.path(), &status);
        EXPECT_EQ(0, status) << c.name << ": " << out;
        EXPECT_EQ("default trace: off\n", out) << c.name;
        std::vector<std::string> texts = coretest::texts(coretest::read_trace(sw));
        if (c.traced) {
            EXPECT_EQ(
                (std::vector<std::string>{">>>>> PYXTrace turned on (static initialization) <<<<<",
                                          "PYX static initialization has completed.",
                                          ">>>>> PYXTrace turned off <<<<<"}),
                texts)
                << c.name;
        } else {
            EXPECT_TRUE(texts.empty()) << c.name;
            if (c.kind == 1) {
                EXPECT_EQ("", pyxtest::read_file(target)) << "the link's target is untouched";
            }
        }
        if (c.kind == 3) {
            EXPECT_NE(0, access(sw.c_str(), F_OK)) << "no switch file is created";
        }
    }
}
