#include "plateventlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platerror.h"
#include "platfilelock.h"
#include "platinternal.h"
#include "platregistry.h"
#include "platsettings.h"

namespace pyxplat {

struct EventSource {
    std::string name;
};

namespace {

std::string log_dir() {
    return settings().runtimeDir + "/eventlog";
}

std::string log_path() {
    return log_dir() + "/Application.log";
}

std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    }
    return out;
}

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        size_t t = line.find('\t', start);
        f.push_back(line.substr(start, t == std::string::npos ? std::string::npos : t - start));
        if (t == std::string::npos)
            return f;
        start = t + 1;
    }
}

std::string read_all(int fd) {
    std::string data;
    char buf[65536];
    ssize_t n;
    if (lseek(fd, 0, SEEK_SET) < 0)
        return data;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        data.append(buf, static_cast<size_t>(n));
    return data;
}

// The number of the last record in the log's text, 0 when there is none.
std::uint64_t last_number(const std::string& data) {
    size_t end = data.size();
    while (end > 0) {
        size_t nl = end > 1 ? data.rfind('\n', end - 2) : std::string::npos;
        size_t begin = nl == std::string::npos ? 0 : nl + 1;
        std::uint64_t n = std::strtoull(data.c_str() + begin, nullptr, 10);
        if (n)
            return n;
        if (begin == 0)
            break;
        end = begin;
    }
    return 0;
}

}  // namespace

int event_source_register(const char* server, const char* source, EventSource** out) {
    if (!out || !source || !*source || std::strpbrk(source, "\t\r\n"))
        return record(kErrorInvalidParameter);
    *out = nullptr;
    if (server && *server)
        return record(kErrorAccessDenied);
    *out = new EventSource{source};
    return record(0);
}

int event_source_deregister(EventSource* source) {
    if (!source)
        return record(kErrorInvalidHandle);
    delete source;
    return record(0);
}

int event_report(EventSource* source, std::uint16_t type, std::uint32_t id,
                 const std::vector<std::string>& strings) {
    if (!source)
        return record(kErrorInvalidHandle);
    if (int rc = ensure_private_directory(log_dir()))
        return record(rc);
    int fd = open_descriptor([] {
        return open(log_path().c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    });
    if (fd < 0)
        return set_last_error_from_errno();
    // Numbers follow one another across every process that writes.
    int rc = lock_range(fd, 0, 1, true, true);
    if (rc == 0) {
        std::uint64_t number = last_number(read_all(fd)) + 1;
        std::string line = std::to_string(number) + "\t" +
                           std::to_string(static_cast<long long>(std::time(nullptr))) + "\t" +
                           escape(source->name) + "\t" + std::to_string(type) + "\t" +
                           std::to_string(id);
        for (const std::string& s : strings)
            line += "\t" + escape(s);
        line += "\n";
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            rc = errno ? errno : EIO;
        unlock_range(fd, 0, 1);
    }
    close(fd);
    return record(rc);
}

int event_log_read(std::vector<EventRecord>* records) {
    if (!records)
        return record(kErrorInvalidParameter);
    records->clear();
    int fd = open(log_path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return record(errno == ENOENT ? 0 : errno);
    std::string data = read_all(fd);
    close(fd);
    size_t start = 0;
    while (start < data.size()) {
        size_t nl = data.find('\n', start);
        if (nl == std::string::npos)
            break;  // a record still being written
        std::vector<std::string> f = split_tabs(data.substr(start, nl - start));
        start = nl + 1;
        if (f.size() < 5)
            continue;
        EventRecord r;
        r.number = std::strtoull(f[0].c_str(), nullptr, 10);
        r.time = std::strtoll(f[1].c_str(), nullptr, 10);
        r.source = unescape(f[2]);
        r.type = static_cast<std::uint16_t>(std::strtoul(f[3].c_str(), nullptr, 10));
        r.id = static_cast<std::uint32_t>(std::strtoul(f[4].c_str(), nullptr, 10));
        for (size_t i = 5; i < f.size(); ++i)
            r.strings.push_back(unescape(f[i]));
        records->push_back(r);
    }
    return record(0);
}

int event_source_add(const char* source, const char* messageFile) {
    if (!source || !*source || !messageFile)
        return record(kErrorInvalidParameter);
    std::string path = std::string(kEventLogSourcesKey) + "\\" + source;
    reg::Key key = nullptr;
    if (long rc = reg::create_key(reg::local_machine(), path.c_str(), &key))
        return record(static_cast<int>(rc));
    const std::uint32_t types = 7;
    long rc = reg::set_value(key, "EventMessageFile", reg::kTypeString, messageFile,
                             static_cast<std::uint32_t>(std::strlen(messageFile) + 1));
    if (rc == 0)
        rc = reg::set_value(key, "TypesSupported", reg::kTypeDword, &types, sizeof types);
    reg::close_key(key);
    return record(static_cast<int>(rc));
}

int event_source_message_file(const char* source, std::string* file) {
    if (!source || !file)
        return record(kErrorInvalidParameter);
    std::string path = std::string(kEventLogSourcesKey) + "\\" + source;
    reg::Key key = nullptr;
    if (long rc = reg::open_key(reg::local_machine(), path.c_str(), &key))
        return record(static_cast<int>(rc));
    char buf[1024];
    std::uint32_t type = 0, size = sizeof buf;
    long rc = reg::query_value(key, "EventMessageFile", &type, buf, &size);
    reg::close_key(key);
    if (rc)
        return record(static_cast<int>(rc));
    if (type != reg::kTypeString || size == 0)
        return record(kErrorFileNotFound);
    *file = std::string(buf, strnlen(buf, size));
    return record(0);
}

}  // namespace pyxplat
