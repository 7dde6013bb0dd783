#include "plateventlog.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platlibrary.h"
#include "platmessage.h"
#include "testsupport.h"

using namespace pyxplat;

namespace {

void report(const char* source, std::uint16_t type, std::uint32_t id,
            const std::vector<std::string>& strings) {
    EventSource* s = nullptr;
    ASSERT_EQ(event_source_register(nullptr, source, &s), 0);
    ASSERT_EQ(event_report(s, type, id, strings), 0);
    ASSERT_EQ(event_source_deregister(s), 0);
}

TEST(EventLog, RecordsKeepTheirStrings) {
    pyxtest::PlatformSandbox sandbox;
    report("Probe", kEventLogInformation, 0x40000001u, {"a\tb", "line\r\nnext\\x"});
    report("Other", kEventLogError, 7, {});
    std::vector<EventRecord> records;
    ASSERT_EQ(event_log_read(&records), 0);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].number, 1u);
    EXPECT_EQ(records[0].source, "Probe");
    EXPECT_EQ(records[0].type, kEventLogInformation);
    EXPECT_EQ(records[0].id, 0x40000001u);
    EXPECT_EQ(records[0].strings, (std::vector<std::string>{"a\tb", "line\r\nnext\\x"}));
    EXPECT_EQ(records[1].number, 2u);
    EXPECT_TRUE(records[1].strings.empty());
    std::string text = pyxtest::read_file(sandbox.root() + "/run/eventlog/Application.log");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "one line per record";
    EventSource* s = nullptr;
    EXPECT_EQ(event_source_register("otherhost", "Probe", &s), 5);
}

TEST(EventLog, WritersAtOnceNumberEveryRecordOnce) {
    pyxtest::PlatformSandbox sandbox;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i)
                report("Probe", kEventLogInformation, 1, {std::string(300, 'x')});
        });
    for (auto& t : threads)
        t.join();
    std::vector<EventRecord> records;
    ASSERT_EQ(event_log_read(&records), 0);
    ASSERT_EQ(records.size(), 200u);
    for (size_t i = 0; i < records.size(); ++i)
        ASSERT_EQ(records[i].number, i + 1);
}

TEST(Messages, SystemAndModuleTexts) {
    struct Case {
        const char* name;
        std::uint32_t id;
        std::vector<std::string> inserts;
        int rc;
        std::string text;
    };
    void* module = nullptr;
    ASSERT_EQ(load_library("platformmsgtable.dll", &module), 0);
    const Case cases[] = {
        {"both inserts", 0x40000001u, {"x", "y"}, 0, "Probe\r\nstarted x on y\r\n"},
        {"missing insert stays", 0x40000001u, {"x"}, 0, "Probe\r\nstarted x on %2\r\n"},
        {"percent doubled", 0xC0000002u, {"a", "b", "c"}, 0, "Probe\r\nfailed 100% of c\r\n"},
        {"no such id", 0x40000003u, {}, kErrorMessageNotFound, ""},
        {"end marker is no message", 0, {}, kErrorMessageNotFound, ""},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(format_module_message(module, c.id, c.inserts, &text), c.rc) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
    free_library(module);
    std::string text;
    ASSERT_EQ(format_system_message(2, &text), 0);
    EXPECT_EQ(text, "The system cannot find the file specified.\r\n");
    EXPECT_EQ(format_system_message(0x7FFF1234u, &text), kErrorMessageNotFound);
}

TEST(EventViewer, RendersFromTheRegisteredMessageFile) {
    pyxtest::PlatformSandbox sandbox;
    report("Probe", kEventLogInformation, 0x40000001u, {"x", "y"});
    report("Plain", kEventLogWarning, 9, {"one", "two"});
    report("Probe", kEventLogError, 0xC0000002u, {"a", "b", "c"});
    const std::string tool = pyxtest::bin_dir() + "/evtview";
    std::string out;
    ASSERT_EQ(pyxtest::run(tool + " --add-source Probe platformmsgtable.dll", &out), 0) << out;
    ASSERT_EQ(pyxtest::run(tool + " | cut -d' ' -f1,3-", &out), 0);
    EXPECT_EQ(out,
              "1 Probe information 0x40000001 Probe started x on y \n"
              "2 Plain warning 0x00000009 one two\n"
              "3 Probe error 0xc0000002 Probe failed 100% of c \n");
    ASSERT_EQ(pyxtest::run(tool + " -s Plain | cut -d' ' -f1,3-", &out), 0);
    EXPECT_EQ(out, "2 Plain warning 0x00000009 one two\n");
}

}  // namespace
