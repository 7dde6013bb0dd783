#include "platversion.h"

#include <strings.h>

#include <cstdlib>
#include <vector>

#include "platerror.h"
#include "platsettings.h"

namespace pyxplat {

namespace {

std::vector<std::string> split(const std::string& text, char sep, size_t max) {
    std::vector<std::string> out;
    size_t start = 0;
    while (out.size() + 1 < max) {
        size_t at = text.find(sep, start);
        if (at == std::string::npos)
            break;
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

bool parse_unsigned(const std::string& s, unsigned& out) {
    if (s.empty())
        return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 10);
    if (*end != '\0' || v > 0xFFFFFFFFul)
        return false;
    out = static_cast<unsigned>(v);
    return true;
}

}  // namespace

bool query_os_version(OsVersion& out) {
    // The service pack is the rest of the text, so it may hold commas.
    std::vector<std::string> f = split(settings().osVersion, ',', 5);
    const std::string& family = f[0];
    OsVersion v;
    if (strcasecmp(family.c_str(), "FAIL") == 0) {
        set_last_error(kErrorInvalidParameter);
        return false;
    }
    if (strcasecmp(family.c_str(), "NT") == 0) {
        v.platformId = kPlatformNT;
    } else if (strcasecmp(family.c_str(), "WINDOWS") == 0 || family == "95" || family == "98") {
        v.platformId = kPlatformWindows;
    } else if (strcasecmp(family.c_str(), "WIN32S") == 0) {
        v.platformId = kPlatformWin32s;
    } else if (!parse_unsigned(family, v.platformId)) {
        set_last_error(kErrorInvalidParameter);
        return false;
    }
    if (f.size() > 1 && !parse_unsigned(f[1], v.major))
        return false;
    if (f.size() > 2 && !parse_unsigned(f[2], v.minor))
        return false;
    if (f.size() > 3 && !parse_unsigned(f[3], v.build))
        return false;
    v.servicePack = f.size() > 4 ? f[4] : std::string();
    out = v;
    return true;
}

}  // namespace pyxplat
