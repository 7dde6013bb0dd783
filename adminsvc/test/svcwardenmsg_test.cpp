#include <string>

#include <gtest/gtest.h>

#include "platlibrary.h"
#include "platmessage.h"
#include "svcwardenmsg.h"
#include "testsupport.h"

using namespace pyxplat;

namespace {

TEST(EventMessages, EveryIdRendersItsText) {
    struct Case {
        std::uint32_t id;
        std::uint16_t type;
        const char* text;
    };
    const Case cases[] = {
        {svcwardenmsg::kStopReceived, 4, "ORVO HV AdminServer\r\nsvcwarden stop recieved\r\n"},
        {svcwardenmsg::kStartedWithCommandLine, 4,
         "ORVO HV AdminServer\r\nAdminServer started with command line : <1>\r\n"},
        {svcwardenmsg::kStartedOnPort, 4,
         "ORVO HV AdminServer\r\nHalvane Administration Server started on port <1>\r\n"},
        {svcwardenmsg::kRestartingImmediately, 4,
         "ORVO HV AdminServer\r\nHalvane Administration Server restarting immediately\r\n"},
        {svcwardenmsg::kStoppedCleanly, 4,
         "ORVO HV AdminServer\r\nHalvane Administration Server stopped cleanly\r\n"},
        {svcwardenmsg::kStopping, 4, "ORVO HV AdminServer\r\nStopping svcwarden...\r\n"},
        {svcwardenmsg::kShuttingDown, 4,
         "ORVO HV AdminServer\r\nHalvane Administration server is shutting down\r\n"},
        {svcwardenmsg::kPropertiesFileFailed, 1,
         "ORVO HV AdminServer\r\nFailed to open/validate the properties file <1> Error: <2>\r\n"},
        {svcwardenmsg::kCouldNotCreateSocket, 1, "ORVO HV AdminServer\r\nCould not create socket <1>\r\n"},
        {svcwardenmsg::kCouldNotBindSocket, 1, "ORVO HV AdminServer\r\nCould not bind socket <1>\r\n"},
        {svcwardenmsg::kStartTimedOut, 1,
         "ORVO HV AdminServer\r\nService timed out waiting for Halvane Administration Server to start\r\n"},
        {svcwardenmsg::kExitedRestarting, 1,
         "ORVO HV AdminServer\r\nHalvane Administration Server exited with exitcode <1> restarting\r\n"},
        {svcwardenmsg::kThreeTriesFailed, 1,
         "ORVO HV AdminServer\r\nUnable to start Halvane Administration Server in 3 tries, service exiting\r\n"},
        {svcwardenmsg::kInconsistentConfiguration, 1,
         "ORVO HV AdminServer\r\nHalvane Administration Server has detected an inconsistent configuration "
         "service exiting\r\n"},
        {svcwardenmsg::kInvalidSocket, 1, "ORVO HV AdminServer\r\nInvalid socket <1>\r\n"},
        {svcwardenmsg::kConnectOnSocket, 1, "ORVO HV AdminServer\r\nConnect on socket <1>\r\n"},
        {svcwardenmsg::kHandlerRegistrationFailed, 1,
         "ORVO HV AdminServer\r\nFailed to register service control handler : <1>\r\n"},
    };
    void* module = nullptr;
    ASSERT_EQ(load_library("svcwardenmsg.dll", &module), 0) << last_library_error();
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(format_module_message(module, c.id, {"<1>", "<2>"}, &text), 0) << std::hex << c.id;
        EXPECT_EQ(text, c.text) << std::hex << c.id;
        EXPECT_EQ(svcwardenmsg::event_type(c.id), c.type) << std::hex << c.id;
    }
    void* address = nullptr;
    ASSERT_EQ(get_proc_address(module, "pyx_message_table", &address), 0);
    const auto* table = static_cast<const MessageEntry*>(address);
    size_t n = 0;
    while (table[n].id)
        ++n;
    EXPECT_EQ(n, 17u);
    std::string text;
    EXPECT_EQ(format_module_message(module, svcwardenmsg::kForcedStop, {}, &text),
              kErrorMessageNotFound);
    free_library(module);
}

TEST(EventMessages, TheTableIsTheOnlyExport) {
    std::string out;
    ASSERT_EQ(pyxtest::run("nm -D --defined-only '" + pyxtest::bin_dir() +
                               "/libsvcwardenmsg.so' | awk '{print $3}' | grep -v '^$'",
                           &out),
              0);
    EXPECT_EQ(out, "pyx_message_table\n");
}

}  // namespace
