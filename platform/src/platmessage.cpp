#include "platmessage.h"

#include "platerror.h"
#include "platinternal.h"
#include "platlibrary.h"

namespace pyxplat {

namespace {

// The Win32 texts of the codes the stand-ins and the system give.
const MessageEntry kSystemMessages[] = {
    {0, "The operation completed successfully.\r\n"},
    {1, "Incorrect function.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {4, "The system cannot open the file.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {7, "The storage control blocks were destroyed.\r\n"},
    {8, "Not enough storage is available to process this command.\r\n"},
    {14, "Not enough storage is available to complete this operation.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {109, "The pipe has been ended.\r\n"},
    {121, "The semaphore timeout period has expired.\r\n"},
    {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {126, "The specified module could not be found.\r\n"},
    {127, "The specified procedure could not be found.\r\n"},
    {183, "Cannot create a file when that file already exists.\r\n"},
    {193, "%1 is not a valid Win32 application.\r\n"},
    {206, "The filename or extension is too long.\r\n"},
    {231, "All pipe instances are busy.\r\n"},
    {232, "The pipe is being closed.\r\n"},
    {233, "No process is on the other end of the pipe.\r\n"},
    {258, "The wait operation timed out.\r\n"},
    {267, "The directory name is invalid.\r\n"},
    {1052, "The requested control is not valid for this service.\r\n"},
    {1053, "The service did not respond to the start or control request in a timely fashion.\r\n"},
    {1056, "An instance of the service is already running.\r\n"},
    {1060, "The specified service does not exist as an installed service.\r\n"},
    {1062, "The service has not been started.\r\n"},
    {1063, "The service process could not connect to the service controller.\r\n"},
    {1066, "The service has returned a service-specific error code.\r\n"},
    {1067, "The process terminated unexpectedly.\r\n"},
    {1069, "The service did not start due to a logon failure.\r\n"},
    {1072, "The specified service has been marked for deletion.\r\n"},
    {1073, "The specified service already exists.\r\n"},
    {0, nullptr},
};

std::string insert(const char* text, const std::vector<std::string>& inserts) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') {
            size_t k = static_cast<size_t>(p[1] - '1');
            if (k < inserts.size()) {
                out += inserts[k];
                ++p;
                continue;
            }
        } else if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        out += *p;
    }
    return out;
}

}  // namespace

int format_table_message(const MessageEntry* table, std::uint32_t id,
                         const std::vector<std::string>& inserts, std::string* text) {
    if (!table || !text)
        return record(kErrorInvalidParameter);
    for (const MessageEntry* e = table; e->id != 0; ++e) {
        if (e->id == id && e->text) {
            *text = insert(e->text, inserts);
            return record(0);
        }
    }
    return record(kErrorMessageNotFound);
}

int format_system_message(std::uint32_t code, std::string* text) {
    if (!text)
        return record(kErrorInvalidParameter);
    for (const MessageEntry* e = kSystemMessages; e->text; ++e) {
        if (e->id == code) {
            *text = e->text;
            return record(0);
        }
    }
    return record(kErrorMessageNotFound);
}

int format_module_message(void* module, std::uint32_t id, const std::vector<std::string>& inserts,
                          std::string* text) {
    void* table = nullptr;
    if (int rc = get_proc_address(module, PYX_MESSAGE_TABLE_SYMBOL, &table))
        return record(rc);
    return format_table_message(static_cast<const MessageEntry*>(table), id, inserts, text);
}

}  // namespace pyxplat
