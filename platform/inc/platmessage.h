// FormatMessage: texts of Win32 error codes, and of the message tables that
// message libraries carry. A message library exports its table as the array
// pyx_message_table of MessageEntry, ended by an entry with id 0.
//
// Every call answers 0 or an error number, also recorded as the last error:
// 317 when there is no text for the id, 127 for a module without a table.
#ifndef PLATMESSAGE_H
#define PLATMESSAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace pyxplat {

constexpr int kErrorMessageNotFound = 317;

struct MessageEntry {
    std::uint32_t id;
    const char* text;
};

#define PYX_MESSAGE_TABLE_SYMBOL "pyx_message_table"

// The system's text for a Win32 error code, ending in "\r\n".
int format_system_message(std::uint32_t code, std::string* text);

// The text of id in the table of a module loaded with load_library, with
// %1 to %9 replaced by the insertion strings (a missing one stays as it is)
// and "%%" by "%".
int format_module_message(void* module, std::uint32_t id, const std::vector<std::string>& inserts,
                          std::string* text);

// The same over a table at hand.
int format_table_message(const MessageEntry* table, std::uint32_t id,
                         const std::vector<std::string>& inserts, std::string* text);

}  // namespace pyxplat

#endif
