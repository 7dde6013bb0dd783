#include "pyxtrace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "coretestsupport.h"
#include "pyxstrstream.h"
#include "pyxsystem.h"
#include "testsupport.h"

namespace {

using coretest::DefaultTrace;
using coretest::read_trace;
using coretest::TraceFile;

const unsigned long kAll = 0xFFFFFFFFul;
const char kOn[] = ">>>>> PYXTrace turned on  <<<<<";
const char kOff[] = ">>>>> PYXTrace turned off <<<<<";

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

}  // namespace

TEST(PYXTrace, RecordsAreBigEndianWithTheirLengths) {
    pyxtest::TempDir dir;
    std::string path = dir.file("layout.trc");
    {
        PYXTrace trace(PYXTRACE_OPTION_FLUSH, kAll, kAll, path.c_str(), 1 << 20, 2);
        EXPECT_TRUE(
            trace.write("src/sub\\0123456.cc", 77, PYXTRACE_KRY, PYXTRACE_MESSAGE, "hello"));
        EXPECT_FALSE(
            trace.write("f", 1, PYXTRACE_KRY, PYXTRACE_MESSAGE, static_cast<const char*>(nullptr)));
        EXPECT_FALSE(trace.write("f", 1, PYXTRACE_KRY, PYXTRACE_MESSAGE, PYXString("")));
        EXPECT_TRUE(
            trace.write(nullptr, 0, PYXTRACE_KRY, PYXTRACE_KRYALGORITHM, PYXString("as string")));
    }
    std::string bytes = pyxtest::read_file(path);
    TraceFile f = coretest::parse_trace(bytes);
    ASSERT_TRUE(f.whole) << "bad record at " << f.badAt;
    ASSERT_EQ(4u, f.records.size());
    EXPECT_EQ(kOn, f.records[0].text);
    EXPECT_EQ(kOff, f.records[3].text);

    const coretest::TraceRecord& r = f.records[1];
    ASSERT_EQ(51u, r.size) << "36 + a 10-byte file name + a 5-byte text";
    std::string raw = bytes.substr(f.records[0].size, r.size);
    EXPECT_EQ("00 00 00 0A", pyxtest::hex(raw.substr(24, 4))) << "n at offset 24";
    EXPECT_EQ("00 00 00 05", pyxtest::hex(raw.substr(42, 4))) << "m at offset 42";
    EXPECT_EQ("00 00 00 01", pyxtest::hex(raw.substr(0, 4))) << "the options word";
    EXPECT_EQ("0123456.cc", r.file) << "the last component after either separator";
    EXPECT_EQ(77u, r.line);
    EXPECT_EQ("hello", r.text);
    EXPECT_EQ(PYXTRACE_MESSAGE, r.event);
    EXPECT_EQ(0u, r.depth);
    EXPECT_EQ(static_cast<std::uint32_t>(getpid()), r.pid);
    EXPECT_EQ(static_cast<std::uint32_t>(pyx_gettid()), r.tid);
    EXPECT_LE(std::abs(static_cast<long>(r.time) - static_cast<long>(std::time(nullptr))), 5);
    EXPECT_EQ("", f.records[2].file);
    EXPECT_EQ("as string", f.records[2].text);
    EXPECT_EQ(PYXTRACE_KRYALGORITHM, f.records[2].event);
}

TEST(PYXTrace, DepthsFollowEntriesAndExitsPerThread) {
    pyxtest::TempDir dir;
    std::string path = dir.file("depth.trc");
    {
        PYXTrace trace(0, kAll, kAll, path.c_str(), 1 << 20, 1);
        DefaultTrace use(&trace);
        {
            PYXTraceSentry outer("a.cpp", 1, PYXTRACE_COMMON, "outer");
            trace.write("a.cpp", 2, PYXTRACE_COMMON, PYXTRACE_MESSAGE, "between");
            std::thread other(
                [] { PYXTraceSentry s("b.cpp", 3, PYXTRACE_COMMON, "other thread"); });
            other.join();
            PYXTraceSentry inner("a.cpp", 4, PYXTRACE_COMMON, "inner");
        }
    }
    TraceFile f = read_trace(path);
    ASSERT_TRUE(f.whole);
    struct Expected {
        const char* text;
        unsigned long event;
        std::uint32_t depth;
        std::uint32_t line;
    } expected[] = {
        {kOn, PYXTRACE_MESSAGE, 0, 0},         {"outer", PYXTRACE_ENTRY, 1, 1},
        {"between", PYXTRACE_MESSAGE, 1, 2},   {"other thread", PYXTRACE_ENTRY, 1, 3},
        {"other thread", PYXTRACE_EXIT, 1, 0}, {"inner", PYXTRACE_ENTRY, 2, 4},
        {"inner", PYXTRACE_EXIT, 2, 0},        {"outer", PYXTRACE_EXIT, 1, 0},
        {kOff, PYXTRACE_MESSAGE, 0, 0},
    };
    ASSERT_EQ(sizeof expected / sizeof expected[0], f.records.size());
    for (size_t i = 0; i < f.records.size(); ++i) {
        EXPECT_EQ(expected[i].text, f.records[i].text) << i;
        EXPECT_EQ(expected[i].event, f.records[i].event) << i;
        EXPECT_EQ(expected[i].depth, f.records[i].depth) << f.records[i].text;
        EXPECT_EQ(expected[i].line, f.records[i].line) << f.records[i].text;
    }
    EXPECT_NE(f.records[1].tid, f.records[3].tid);
    EXPECT_EQ("", f.records[4].file) << "exit records carry no file";
}

TEST(PYXTrace, SentriesWriteNothingWithoutTheEntryBitOrATrace) {
    pyxtest::TempDir dir;
    std::string path = dir.file("sentry.trc");
    {
        PYXTrace trace(PYXTRACE_OPTION_FLUSH, kAll, PYXTRACE_EXIT, path.c_str(), 1 << 20, 1);
        DefaultTrace use(&trace);
        {
            PYXTraceSentry s("s.cpp", 1, PYXTRACE_COMMON, "late");
            trace.setFilter(kAll, kAll);
        }
        trace.setFilter(PYXTRACE_KRY, kAll);
        { PYXTraceSentry s("s.cpp", 2, PYXTRACE_COMMON, "other component"); }
        trace.setFilter(kAll, kAll);
        { PYXTraceSentry s("s.cpp", 3, PYXTRACE_COMMON, nullptr); }
    }
    EXPECT_EQ((std::vector<std::string>{kOn, kOff}), coretest::texts(read_trace(path)));

    DefaultTrace none(nullptr);
    { PYXTraceSentry s("s.cpp", 4, PYXTRACE_COMMON, "no trace at all"); }
    EXPECT_FALSE(PYXTrace::globalTrace().isOn()) << "no default trace counts as off";
    EXPECT_FALSE(PYXTrace::globalTrace().write("f", 1, kAll, kAll, "dropped"));
}

TEST(PYXTrace, RotationKeepsCountFilesAndTruncatesTheLiveOne) {
    pyxtest::TempDir dir;
    struct Case {
        const char* name;
        unsigned count;
        std::vector<const char*> kept;  // older files, oldest first
        const char* absent;
    } cases[] = {
        {"count 1", 1, {}, ".1"},
        {"count 3", 3, {".2", ".1"}, ".3"},
    };
    for (const Case& c : cases) {
        std::string path = dir.file(std::string("rot") + std::to_string(c.count) + ".trc");
        pyxtest::write_file(path + ".2", "stale");
        {
            PYXTrace trace(PYXTRACE_OPTION_FLUSH, kAll, kAll, path.c_str(), 400, c.count);
            for (int i = 0; i < 60; ++i)
                trace.write("r.cpp", i, PYXTRACE_COMMON, PYXTRACE_MESSAGE,
                            ("record " + std::to_string(i)).c_str());
        }
        EXPECT_FALSE(exists(path + c.absent)) << c.name;
        // The kept files and the live one hold the last records, whole and in order.
        std::vector<std::uint32_t> lines;
        std::vector<std::string> files(c.kept.begin(), c.kept.end());
        files.push_back("");
        for (const std::string& suffix : files) {
            EXPECT_LE(file_size(path + suffix), 400) << c.name << suffix;
            TraceFile f = read_trace(path + suffix);
            EXPECT_TRUE(f.whole) << c.name << suffix;
            EXPECT_FALSE(f.records.empty()) << c.name << suffix;
            for (const coretest::TraceRecord& r : f.records)
                if (r.text.compare(0, 7, "record ") == 0)
                    lines.push_back(r.line);
        }
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(59u, lines.back()) << c.name;
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_EQ(lines[i - 1] + 1, lines[i]) << c.name << ": nothing lost between files";
        if (c.count == 1) {
            EXPECT_EQ("stale", pyxtest::read_file(path + ".2"))
                << "count 1 touches no numbered file";
            EXPECT_LT(lines.size(), 10u) << "the live file was truncated and continued";
        } else {
            EXPECT_EQ(std::string::npos, pyxtest::read_file(path + ".2").find("stale"))
                << "the old file numbered 2 is deleted first";
        }
    }
}

TEST(PYXTrace, RotationNeverFollowsALink) {
    pyxtest::TempDir dir;
    std::string path = dir.file("linked.trc");
    std::string victim = dir.file("victim");
    pyxtest::write_file(victim, "keep me");
    ASSERT_EQ(0, symlink(victim.c_str(), (path + ".1").c_str()));
    {
        PYXTrace trace(PYXTRACE_OPTION_FLUSH, kAll, kAll, path.c_str(), 200, 2);
        for (int i = 0; i < 20; ++i) trace.write("l.cpp", i, kAll, PYXTRACE_MESSAGE, "filler text");
    }
    EXPECT_EQ("keep me", pyxtest::read_file(victim));
    struct stat st;
    ASSERT_EQ(0, lstat((path + ".1").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was replaced by a file of our own";
    EXPECT_EQ(0600u, st.st_mode & 0777);
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777) << "trace files are created for the owner only";

    std::string linkedLive = dir.file("live-link.trc");
    ASSERT_EQ(0, symlink(victim.c_str(), linkedLive.c_str()));
    PYXTrace refused(0, kAll, kAll, linkedLive.c_str(), 1000, 1);
    EXPECT_FALSE(refused.isOn()) << "a trace file that is a link is not opened";
    EXPECT_EQ("keep me", pyxtest::read_file(victim));
}

TEST(PYXTrace, BufferedRecordsWaitUntilTheyDoNotFit) {
    pyxtest::TempDir dir;
    std::string path = dir.file("buffer.trc");
    PYXTrace trace(0, kAll, kAll, path.c_str(), 1 << 20, 1);
    trace.write("b.cpp", 1, kAll, PYXTRACE_MESSAGE, "small");
    EXPECT_EQ(0, file_size(path)) << "records wait in the buffer";
    std::string big(3000, 'B');
    EXPECT_TRUE(trace.write("b.cpp", 2, kAll, PYXTRACE_MESSAGE, big.c_str()));
    TraceFile f = read_trace(path);
    ASSERT_TRUE(f.whole);
    EXPECT_EQ((std::vector<std::string>{kOn, "small", big}), coretest::texts(f))
        << "the waiting records go first, then the large one by itself";
    long after = file_size(path);
    trace.write("b.cpp", 3, kAll, PYXTRACE_MESSAGE, "next");
    EXPECT_EQ(after, file_size(path)) << "the buffer was empty again";

    std::string small = dir.file("small.trc");
    PYXTrace tiny(0, kAll, kAll, small.c_str(), 500, 1);
    int written = 0;
    while (file_size(small) == 0 && written < 100)
        tiny.write("s.cpp", ++written, kAll, PYXTRACE_MESSAGE, "0123456789");
    EXPECT_GT(file_size(small), 500) << "the buffer goes as soon as it holds more than the maximum";
    long first = file_size(small);
    while (file_size(small) == first && written < 200)
        tiny.write("s.cpp", ++written, kAll, PYXTRACE_MESSAGE, "0123456789");
    TraceFile second = read_trace(small);
    ASSERT_TRUE(second.whole);
    EXPECT_EQ(static_cast<unsigned long>(file_size(small)),
              second.records.size() * second.records[0].size)
        << "the file holds exactly the last buffered records";
    EXPECT_NE(kOn, second.records[0].text);
}

TEST(PYXTrace, RecordsThatCannotLockTheFileWaitForALaterWrite) {
    pyxtest::PlatformSandbox sandbox;
    // On this family the plain lock fails at once instead of waiting.
    sandbox.set("PYX_PLATFORM_OS_VERSION", "WINDOWS,4,10,1998,");
    pyxtest::TempDir dir;
    std::string path = dir.file("locked.trc");
    PYXTrace trace(PYXTRACE_OPTION_FLUSH, kAll, kAll, path.c_str(), 1 << 20, 1);
    int holder = open(path.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 4;
    ASSERT_EQ(0, fcntl(holder, F_OFD_SETLK, &fl));
    long before = file_size(path);
    EXPECT_FALSE(trace.write("l.cpp", 1, kAll, PYXTRACE_MESSAGE, "held back"));
    EXPECT_EQ(before, file_size(path));
    fl.l_type = F_UNLCK;
    ASSERT_EQ(0, fcntl(holder, F_OFD_SETLK, &fl));
    close(holder);
    EXPECT_TRUE(trace.write("l.cpp", 2, kAll, PYXTRACE_MESSAGE, "later"));
    EXPECT_EQ((std::vector<std::string>{kOn, "held back", "later"}),
              coretest::texts(read_trace(path)));
}

TEST(PYXTrace, TurningOnAndOff) {
    pyxtest::TempDir dir;
    std::string first = dir.file("first.trc");
    int descriptors = pyxtest::open_descriptor_count();
    PYXTrace* t = new PYXTrace(0, kAll, kAll, first.c_str(), 1000, 0);
    PYXTrace& trace = *t;
    EXPECT_TRUE(trace.isOn());
    EXPECT_EQ(1u, trace.getFileCount()) << "count 0 keeps one file";
    EXPECT_EQ(first, std::string(trace.getFileName().c_str()));
    EXPECT_FALSE(trace.turnOn(0, 1, 1, "/nonexistent-pyx-dir/x.trc", 10, 10));
    EXPECT_FALSE(trace.turnOn(0, 1, 1, nullptr, 10, 10));
    EXPECT_TRUE(trace.isOn()) << "a failed turnOn leaves the trace as it was";
    EXPECT_EQ(first, std::string(trace.getFileName().c_str()));
    EXPECT_EQ(kAll, trace.getComponentFilter());
    EXPECT_EQ(1000u, trace.getFileSize());

    std::string longPath = dir.path() + "/" + std::string(250, 'x');
    EXPECT_FALSE(trace.turnOn(0, 1, 1, longPath.c_str(), 10, 10))
        << "a path that does not fit the path field is refused";

    char cwd[PYX_MAX_PATH + 1];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    EXPECT_TRUE(trace.turnOn(0, PYXTRACE_KRY, PYXTRACE_ENTRY, "second.trc", 2000, 5000));
    EXPECT_EQ(1000u, trace.getFileCount()) << "counts above 1000 keep 1000";
    EXPECT_EQ(dir.file("second.trc"), std::string(trace.getFileName().c_str()))
        << "the path is made absolute";
    EXPECT_EQ(PYXTRACE_KRY, trace.getComponentFilter());
    EXPECT_EQ(PYXTRACE_ENTRY, trace.getEventFilter());
    EXPECT_TRUE(trace.isActive(PYXTRACE_KRY | PYXTRACE_DB, PYXTRACE_ENTRY));
    EXPECT_FALSE(trace.isActive(PYXTRACE_DB, PYXTRACE_ENTRY));
    EXPECT_FALSE(trace.isActive(PYXTRACE_KRY, PYXTRACE_EXIT));
    EXPECT_EQ((std::vector<std::string>{kOn, kOff}), coretest::texts(read_trace(first)))
        << "the old file is told and closed";
    EXPECT_EQ(123u, trace.setFileSize(123));
    EXPECT_EQ(123u, trace.getFileSize());
    EXPECT_EQ(0u, trace.setFileCount(0)) << "neither setter clamps";

    EXPECT_TRUE(trace.turnOff());
    EXPECT_FALSE(trace.isOn());
    EXPECT_EQ(0u, trace.getComponentFilter());
    EXPECT_EQ(0u, trace.getFileSize());
    EXPECT_EQ("", std::string(trace.getFileName().c_str()));
    long size = file_size(dir.file("second.trc"));
    EXPECT_TRUE(trace.turnOff()) << "turning an off trace off answers true";
    EXPECT_EQ(size, file_size(dir.file("second.trc"))) << "and writes nothing";
    EXPECT_FALSE(trace.write("f", 1, kAll, kAll, "off"));
    ASSERT_EQ(0, chdir(cwd));
    delete t;
    EXPECT_EQ(descriptors, pyxtest::open_descriptor_count()) << "no descriptor is left open";
}

TEST(PYXTrace, WritesTheCharactersOfAStringStream) {
    pyxtest::TempDir dir;
    std::string path = dir.file("stream.trc");
    {
        PYXTrace trace(PYXTRACE_OPTION_FLUSH, kAll, kAll, path.c_str(), 1 << 20, 1);
        std::ostrstream text;
        text << "chain " << 3 << " of " << 4;
        EXPECT_TRUE(trace.write("v.cpp", 8, PYXTRACE_VAL, PYXTRACE_VALCHAIN, text));
        text << std::string(5000, '.');
        EXPECT_TRUE(text.good()) << "the buffer is the stream's again and can grow";
        std::ostrstream empty;
        EXPECT_FALSE(trace.write("v.cpp", 9, PYXTRACE_VAL, PYXTRACE_VALCHAIN, empty));
        trace.setFilter(kAll, PYXTRACE_MESSAGE);
        std::ostrstream filtered;
        filtered << "filtered";
        EXPECT_FALSE(trace.write("v.cpp", 10, PYXTRACE_VAL, PYXTRACE_VALCHAIN, filtered));
        filtered << std::string(5000, '.');
        EXPECT_TRUE(filtered.good());
    }
    EXPECT_EQ((std::vector<std::string>{kOn, "chain 3 of 4", kOff}),
              coretest::texts(read_trace(path)));
}

TEST(PYXTrace, ProcessesSharingOneFileWriteWholeRecords) {
    pyxtest::TempDir dir;
    std::string path = dir.file("shared.trc");
    const int kRecords = 5000;
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            PYXTrace trace(0, kAll, kAll, path.c_str(), 16384, 3);
            for (int i = 0; i < kRecords; ++i) {
                std::string text = "process " + std::to_string(p) + " record " + std::to_string(i);
                trace.write("shared.cpp", i, kAll, PYXTRACE_MESSAGE, text.c_str());
            }
            trace.turnOff();
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    size_t total = 0;
    for (const char* suffix : {"", ".1", ".2"}) {
        TraceFile f = read_trace(path + suffix);
        EXPECT_TRUE(f.whole) << suffix << ": bad record at " << f.badAt;
        EXPECT_LE(file_size(path + suffix), 16384) << suffix;
        for (const coretest::TraceRecord& r : f.records) {
            bool known = r.text == kOn || r.text == kOff ||
                         r.text == "process 0 record " + std::to_string(r.line) ||
                         r.text == "process 1 record " + std::to_string(r.line);
            EXPECT_TRUE(known) << suffix << ": " << r.text;
        }
        total += f.records.size();
    }
    EXPECT_GT(total, 300u);
    EXPECT_FALSE(exists(path + ".3"));
}
