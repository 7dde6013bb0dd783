#include "qvllog.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "qvltest.h"
#include "qvlconfig.h"
#include "qvlprops.h"
#include "testsupport.h"

namespace {

// The time part of a trace-file name and of a record.
const char* const kStampInName = "{A}{a}{a}-{A}{a}{a}-{9}{9}-{9}{9}.{9}{9}.{9}{9}-{9}{9}{9}{9}";
const char* const kStampInRecord = "{A}{a}{a} {A}{a}{a} {9}{9} {9}{9}:{9}{9}:{9}{9} {9}{9}{9}{9}";

std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

std::string hex8(unsigned long v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", static_cast<unsigned>(v));
    return b;
}

// A bootstrap store with a logs directory (when given) and a level list (when given).
qvl_props* bootstrap(const char* logs_dir, const char* levels) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (logs_dir)
        pairs.push_back({QVL_KEY_LOGS_DIR, logs_dir});
    if (levels)
        pairs.push_back({QVL_KEY_NATIVE_LOG_LEVEL, levels});
    return make_store(pairs);
}

// Each test leaves this library's logger as it found it: uninitialised.
class Logger : public ::testing::Test {
protected:
    void TearDown() override {
        qvlu_close_logger(&head);
        if (store)
            destroy_properties(store, nullptr);
    }
    std::string logs() {
        std::string d = dir.path() + "/log files here";
        mkdir(d.c_str(), 0700);
        return d;
    }
    pyxtest::TempDir dir;
    qvl_props* store = nullptr;
    qvl_logger* head = nullptr;
};

}  // namespace

TEST(LogTime, TheCtimeFormWithAZeroPaddedDay) {
    setenv("TZ", "UTC0", 1);
    tzset();
    struct Case {
        const char* name;
        int year, month, day, hour, minute, second;
        const char* expected;
    } cases[] = {
        {"single-digit day", 1980, 1, 2, 2, 3, 55, "Wed Jan 02 02:03:55 1980"},
        {"two-digit day", 2026, 12, 22, 4, 35, 32, "Tue Dec 22 04:35:32 2026"},
        {"after 2038", 2040, 2, 29, 23, 59, 59, "Wed Feb 29 23:59:59 2040"},
    };
    for (const Case& c : cases) {
        struct tm t = {};
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        char out[QVL_TIME_TEXT_SIZE];
        EXPECT_STREQ(c.expected, qvlu_format_time(timegm(&t), out, sizeof out)) << c.name;
        EXPECT_EQ(24u, std::strlen(out)) << c.name;
    }
    char small[10] = "xxx";
    EXPECT_STREQ("", qvlu_format_time(0, small, sizeof small)) << "a buffer too small is empty";
}

TEST(LogTime, TheStampChangesOnlyTheTimePart) {
    char path[268] = "/srv/my logs: here/trace.log.ns";
    ASSERT_EQ(0, qvlu_append_timestamp(path, sizeof path));
    EXPECT_TRUE(shape_match(path, std::string("/srv/my logs: here/trace.log.ns.") + kStampInName))
        << path;

    char tight[16] = "trace.log";
    EXPECT_EQ(1, qvlu_append_timestamp(tight, sizeof tight));
    EXPECT_STREQ("trace.log", tight) << "a stamp that does not fit leaves the path alone";

    char text[] = "a:b:c";
    qvlu_replace_char(text, ':', '.');
    EXPECT_STREQ("a.b.c", text);
    qvlu_replace_char(nullptr, ':', '.');
}

TEST(LogSink, TheRecordNamesTheLowestLevelBitTheSinkTakes) {
    struct Case {
        const char* name;
        int mask;
        int level;
        const char* word;  // nullptr: nothing written
    } cases[] = {
        {"trace and error on error|inform", 10, 9, "Error"},
        {"trace and error on all", 15, 9, "Trace"},
        {"inform", 15, 2, "Inform"},
        {"warning", 4, 4, "Warning"},
        {"error", 8, 8, "Error"},
        {"a bit outside the four", 0x30, 0x10, ""},
        {"no shared bit", 8, 2, nullptr},
    };
    for (const Case& c : cases) {
        FILE* f = tmpfile();
        ASSERT_NE(nullptr, f);
        qvl_log_file holder = {1, f};
        qvl_logger sink = {1, &holder, c.mask, nullptr, qvlu_file_sink};
        qvlu_file_sink(&sink, c.level, "100% done\n");
        std::string got(4096, '\0');
        rewind(f);
        got.resize(fread(&got[0], 1, got.size(), f));
        fclose(f);
        if (!c.word) {
            EXPECT_EQ("", got) << c.name;
            continue;
        }
        std::string expected = std::string(kStampInRecord) + " - " + hex8(getpid()) + " " +
                               hex8(syscall(SYS_gettid)) + " - " + c.word + " - 100% done\n";
        EXPECT_TRUE(shape_match(got, expected)) << c.name << ": " << got;
    }
}

TEST(LogSink, TheConsoleSinkWritesTheTextAsItIs) {
    pyxtest::TempDir dir;
    std::string out = dir.file("stdout");
    fflush(stdout);
    int saved = dup(1);
    FILE* f = fopen(out.c_str(), "w");
    ASSERT_NE(nullptr, f);
    dup2(fileno(f), 1);
    qvl_logger* console = qvlu_get_console_sink();
    qvlu_console_sink(console, 1, "50%s %d %n\n");
    qvlu_console_sink(console, 0x10, "not taken\n");
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    fclose(f);
    EXPECT_EQ("50%s %d %n\n", pyxtest::read_file(out));
}

TEST(Log, FormatsOnceAndHandsTheTextToEverySinkThatTakesIt) {
    Capture errors(8), informs(2), none(0);
    errors.sink()->next = none.sink();
    none.sink()->next = informs.sink();

    EXPECT_EQ(6, qvlu_log(errors.sink(), 2, "%s-%d", "abc", 42));
    EXPECT_TRUE(errors.records().empty());
    ASSERT_EQ(1u, informs.records().size());
    EXPECT_EQ("abc-42", informs.records()[0].second);
    EXPECT_EQ(2, informs.records()[0].first);

    EXPECT_EQ(0, qvlu_log(errors.sink(), 4, "%s", "nobody takes warnings"));
    EXPECT_EQ(0, qvlu_log_wants(errors.sink(), 4));
    EXPECT_EQ(1, qvlu_log_wants(errors.sink(), 9));
    EXPECT_EQ(0, qvlu_log(nullptr, 8, "x"));
    EXPECT_EQ(0, qvlu_log(errors.sink(), 8, nullptr));

    // The walk ends at a record without a sink function.
    Capture after(15);
    qvl_logger stop = {1, nullptr, 15, after.sink(), nullptr};
    informs.sink()->next = &stop;
    qvlu_log(errors.sink(), 2, "once");
    EXPECT_TRUE(after.records().empty());
    EXPECT_EQ(0, qvlu_log_wants(&stop, 15));
}

TEST(Log, LongMessagesAreCutAndPercentSignsInTextStay) {
    Capture all(15);
    std::string long_text(5000, 'x');
    EXPECT_EQ(4095, qvlu_log(all.sink(), 8, "%s", long_text.c_str()));
    ASSERT_EQ(1u, all.records().size());
    EXPECT_EQ(std::string(4095, 'x'), all.records()[0].second);

    const char* outside = "GET /a%20b%s%n HTTP/1.0";
    qvlu_log(all.sink(), 1, "%s", outside);
    EXPECT_EQ(outside, all.records()[1].second);
}

TEST_F(Logger, SetUpNamesTheFileAfterDirectoryIdAndTime) {
    store = bootstrap(logs().c_str(), "ERROR|INFORM");
    Capture adapter(12);
    ASSERT_EQ(0, qvlu_init_logger(store, "ns", adapter.sink(), &head));
    ASSERT_NE(nullptr, head);
    EXPECT_EQ(10, head->level_mask);
    EXPECT_EQ(adapter.sink(), head->next);

    std::vector<std::string> files = list_dir(logs());
    ASSERT_EQ(1u, files.size());
    EXPECT_TRUE(shape_match(files[0], std::string("trace.log.ns.") + kStampInName)) << files[0];
    std::string path = logs() + "/" + files[0];
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777) << "trace files are the owner's only";

    qvlu_log(head, 9, "Invalid parameters for %s\n", "x");
    qvlu_log(head, 1, "trace is not taken\n");
    std::string written = pyxtest::read_file(path);
    EXPECT_TRUE(shape_match(written, std::string(kStampInRecord) +
                                         " - {x}{x}{x}{x}{x}{x}{x}{x} {x}{x}{x}{x}{x}{x}{x}{x} - " +
                                         "Error - Invalid parameters for x\n"))
        << written;
    ASSERT_EQ(1u, adapter.records().size()) << "the adapter's sink takes Error too";
}

TEST_F(Logger, ASecondSetUpHandsBackTheSameHeadAndOpensNothing) {
    store = bootstrap(logs().c_str(), nullptr);
    Capture first(15), second(15);
    ASSERT_EQ(0, qvlu_init_logger(store, "brant", nullptr, &head));
    int descriptors = pyxtest::open_descriptor_count();
    ASSERT_EQ(1u, list_dir(logs()).size());

    qvl_logger* again = nullptr;
    ASSERT_EQ(0, qvlu_init_logger(nullptr, "other", first.sink(), &again));
    EXPECT_EQ(head, again);
    EXPECT_EQ(first.sink(), head->next);
    // A further sink goes after the first added one, replacing what followed it.
    ASSERT_EQ(0, qvlu_init_logger(nullptr, "other", second.sink(), &again));
    EXPECT_EQ(second.sink(), first.sink()->next);
    // The same sink once more must not make the chain a loop.
    ASSERT_EQ(0, qvlu_init_logger(nullptr, "other", second.sink(), &again));
    EXPECT_EQ(nullptr, second.sink()->next);
    EXPECT_EQ(10, qvlu_log(head, 8, "%s", "terminates"));

    EXPECT_EQ(descriptors, pyxtest::open_descriptor_count());
    EXPECT_EQ(1u, list_dir(logs()).size());
}

TEST_F(Logger, FailedSetUpsCreateNoFile) {
    struct Case {
        const char* name;
        const char* levels;
        bool logs_dir;
        const char* message;
    } cases[] = {
        {"unknown level word", "DEBUG", true,
         "cfg_get_native_log_level : Error parsing attribute DEBUG\n"},
        {"no logs directory", nullptr, false,
         "cfg_get_file_in_logs_dir: property qvl.logs.dir is missing\n"},
    };
    for (const Case& c : cases) {
        qvl_props* s = bootstrap(c.logs_dir ? logs().c_str() : nullptr, c.levels);
        Capture adapter(8);
        qvl_logger* h = reinterpret_cast<qvl_logger*>(1);
        EXPECT_EQ(1, qvlu_init_logger(s, "ns", adapter.sink(), &h)) << c.name;
        EXPECT_EQ(nullptr, h) << c.name;
        EXPECT_EQ(c.message, adapter.text()) << c.name;
        EXPECT_TRUE(list_dir(logs()).empty()) << c.name;
        destroy_properties(s, nullptr);
    }
    // A directory that does not exist fails at the open.
    qvl_props* s = bootstrap(dir.file("no/such/dir").c_str(), nullptr);
    EXPECT_EQ(1, qvlu_init_logger(s, "ns", nullptr, &head));
    destroy_properties(s, nullptr);
}

TEST_F(Logger, MaskZeroOpensNoFileButTheAdapterSinkStillWrites) {
    Capture adapter(8);
    std::string base = logs() + "/trace.log";
    ASSERT_EQ(0, qvlu_init_logger_named(base.c_str(), "hva-oop", 0, adapter.sink(), &head));
    EXPECT_TRUE(list_dir(logs()).empty());
    EXPECT_EQ(0, head->level_mask);
    qvlu_log(head, 8, "to the adapter\n");
    EXPECT_EQ("to the adapter\n", adapter.text());
}

TEST_F(Logger, NamedSetUpAndASetUpAfterClose) {
    std::string base = logs() + "/engine";
    ASSERT_EQ(0, qvlu_init_logger_named(base.c_str(), "hva-oop", 15, nullptr, &head));
    std::vector<std::string> files = list_dir(logs());
    ASSERT_EQ(1u, files.size());
    EXPECT_TRUE(shape_match(files[0], std::string("engine.hva-oop.") + kStampInName));

    qvlu_set_log_level(head, 8);
    EXPECT_EQ(8, head->level_mask);
    Capture other(2);
    qvlu_set_log_level(other.sink(), 15);
    EXPECT_EQ(2, other.sink()->level_mask) << "only a trace-file sink that is set up changes";

    std::string first = logs() + "/" + files[0];
    qvlu_log(head, 8, "before close\n");
    qvlu_close_logger(&head);
    EXPECT_NE(nullptr, head) << "the caller's reference is the caller's";
    qvlu_set_log_level(head, 4);
    EXPECT_EQ(8, head->level_mask) << "no change once closed";
    std::string before = pyxtest::read_file(first);
    qvlu_log(head, 8, "after close\n");
    EXPECT_EQ(before, pyxtest::read_file(first)) << "a closed trace file takes nothing";

    for (const std::string& f : list_dir(logs())) unlink((logs() + "/" + f).c_str());
    ASSERT_EQ(0, qvlu_init_logger_named(base.c_str(), nullptr, 8, nullptr, &head));
    files = list_dir(logs());
    ASSERT_EQ(1u, files.size()) << "a new set-up opens a new file";
    EXPECT_TRUE(shape_match(files[0], std::string("engine.") + kStampInName));
    qvlu_log(head, 8, "again\n");
    EXPECT_NE(std::string::npos, pyxtest::read_file(logs() + "/" + files[0]).find("again\n"));
}
