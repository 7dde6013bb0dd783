#include "bootprops.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace svcwarden {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

bool line_end(char c) {
    return c == '\n' || c == '\r';
}

// Runs of backslashes split a token; the pieces are joined by two, except
// before a piece that begins with ":".
std::string join_pieces(const std::string& token) {
    std::string out;
    size_t i = 0;
    bool first = true;
    while (i < token.size()) {
        while (i < token.size() && token[i] == '\\')
            ++i;
        if (i == token.size())
            break;
        size_t end = token.find('\\', i);
        if (end == std::string::npos)
            end = token.size();
        std::string piece = token.substr(i, end - i);
        if (!first && piece[0] != ':')
            out += "\\\\";
        out += piece;
        first = false;
        i = end;
    }
    return out;
}

}  // namespace

std::string NormalizePropertyValue(const std::string& rest) {
    std::string out;
    size_t i = 0;
    const size_t n = rest.size();
    while (i < n && (blank(rest[i]) || rest[i] == '='))
        ++i;
    bool first = true;
    while (i < n && !line_end(rest[i])) {
        bool separated = false;
        while (i < n && blank(rest[i])) {
            separated = true;
            ++i;
        }
        while (i < n && (blank(rest[i]) || rest[i] == '='))
            ++i;
        if (i >= n || line_end(rest[i]))
            break;
        size_t end = i;
        while (end < n && !blank(rest[end]) && !line_end(rest[end]))
            ++end;
        if (!first && separated)
            out += ' ';
        out += join_pieces(rest.substr(i, end - i));
        first = false;
        i = end;
    }
    return out;
}

std::uint32_t LeadingNumber(const std::string& text) {
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull)
            return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(v);
}

ServiceBootConfig ParseBootProperties(const std::string& text) {
    ServiceBootConfig c;
    struct Key {
        const char* text;
        std::optional<std::string>* value;
    };
    std::optional<std::string> jvmArgs, nannyPort, maxWait, jdk;
    const Key keys[] = {
        {"com.orvo.vko.sm.adminserver.classpath", &c.classPath},
        {"com.orvo.hv.jdk.path", &jdk},
        {"com.orvo.vko.sm.util.process.Nanny.path", &c.childPath},
        {"com.orvo.vko.sm.util.process.Nanny.errtraceFile", &c.stderrFile},
        {"com.orvo.vko.sm.adminServer.traceFile", &c.stdoutFile},
        {"com.orvo.vko.sm.util.process.Nanny.adminServerJvmArgs", &jvmArgs},
        {"com.orvo.vko.sm.adminServer.nannyPort", &nannyPort},
        {"com.orvo.vko.sm.adminServer.waitForStop", &c.waitForStop},
        {"com.orvo.vko.sm.adminServer.maxWaitTime", &maxWait},
    };
    size_t pos = 0;
    while (pos < text.size()) {
        // A line of at most kMaxBootLine characters; the rest reads as the next line.
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        if (end - pos > kMaxBootLine)
            end = pos + kMaxBootLine;
        std::string line = text.substr(pos, end - pos);
        pos = end;
        size_t s = 0;
        while (s < line.size() && blank(line[s]))
            ++s;
        for (const Key& k : keys) {
            size_t len = std::strlen(k.text);
            if (line.compare(s, len, k.text) == 0) {
                *k.value = NormalizePropertyValue(line.substr(s + len));
                break;
            }
        }
    }
    if (jdk)
        c.javaProgram = *jdk + "/bin/java.exe";
    if (jvmArgs)
        c.jvmArgs = *jvmArgs;
    if (nannyPort)
        c.nannyPort = LeadingNumber(*nannyPort);
    if (maxWait)
        c.maxWaitSeconds = LeadingNumber(*maxWait);
    return c;
}

bool ReadBootPropertiesFile(const char* path, ServiceBootConfig* config) {
    if (!path) {
        errno = ENOENT;
        return false;
    }
    FILE* f = std::fopen(path, "re");
    if (!f)
        return false;
    std::string text;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    *config = ParseBootProperties(text);
    return true;
}

bool WaitForStopEnabled(const ServiceBootConfig& config) {
    return config.waitForStop && *config.waitForStop != "false";
}

}  // namespace svcwarden
