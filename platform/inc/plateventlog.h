// The Application event log: RegisterEventSource, ReportEvent and
// DeregisterEventSource append one record per line, with one write each, to
// <PYX_PLATFORM_RUNTIME_DIR>/eventlog/Application.log. A record is
// "<number>\t<time>\t<source>\t<type>\t<id>" and one "\t<string>" per
// insertion string, with "\\", "\t", "\r" and "\n" escaped by a backslash.
//
// A source's message file is the EventMessageFile value of HKLM
// "SYSTEM\CurrentControlSet\Services\EventLog\Application\<source>".
//
// Every call answers 0 or an error number, also recorded as the last error.
#ifndef PLATEVENTLOG_H
#define PLATEVENTLOG_H

#include <cstdint>
#include <string>
#include <vector>

namespace pyxplat {

constexpr std::uint16_t kEventLogError = 1;
constexpr std::uint16_t kEventLogWarning = 2;
constexpr std::uint16_t kEventLogInformation = 4;

constexpr const char* kEventLogSourcesKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";

struct EventSource;

// The server name must be null or empty (the local machine).
int event_source_register(const char* server, const char* source, EventSource** out);
int event_report(EventSource* source, std::uint16_t type, std::uint32_t id,
                 const std::vector<std::string>& strings);
int event_source_deregister(EventSource* source);

struct EventRecord {
    std::uint64_t number = 0;
    std::int64_t time = 0;  // seconds since 1970
    std::string source;
    std::uint16_t type = 0;
    std::uint32_t id = 0;
    std::vector<std::string> strings;
};

// Every record of the log, oldest first; lines that are no record are skipped.
int event_log_read(std::vector<EventRecord>* records);

// Registers a source with its message file (what an installation does).
int event_source_add(const char* source, const char* messageFile);

// The message file of a source; 2 when none is registered.
int event_source_message_file(const char* source, std::string* file);

}  // namespace pyxplat

#endif
