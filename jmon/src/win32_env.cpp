#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jmonproc.h"

extern char** environ;

namespace jmon {

namespace {

constexpr int kErrorInvalidBlock = 7;
constexpr char kPathSeparator = ':';  // the list separator of PATH here

bool less_nocase(const char* a, const char* b) {
    return strcasecmp(a, b) < 0;
}

std::string name_of(const char* entry) {
    const char* eq = std::strchr(entry, '=');
    return eq ? std::string(entry, static_cast<size_t>(eq - entry)) : std::string(entry);
}

// PATH is the one variable whose values add up.
bool additive(const std::string& name) {
    return strcasecmp(name.c_str(), "PATH") == 0;
}

}  // namespace

int win32_GenerateEnvBlock(const char* const* childList, char** block) {
    *block = nullptr;
    if (!childList)
        return 0;
    std::vector<const char*> child;
    for (const char* const* e = childList; *e; ++e)
        child.push_back(*e);
    std::vector<const char*> parent;
    for (char** e = environ; e && *e; ++e)
        if (**e != '=')
            parent.push_back(*e);
    std::stable_sort(child.begin(), child.end(), less_nocase);
    std::stable_sort(parent.begin(), parent.end(), less_nocase);
    std::string out;
    size_t c = 0, p = 0;
    while (c < child.size() || p < parent.size()) {
        int order;
        if (c == child.size())
            order = 1;
        else if (p == parent.size())
            order = -1;
        else
            order = strcasecmp(name_of(child[c]).c_str(), name_of(parent[p]).c_str());
        if (order < 0) {
            out += child[c++];
        } else if (order > 0) {
            out += parent[p++];
        } else {
            std::string entry = child[c];
            if (additive(name_of(child[c]))) {
                if (entry.empty() || entry.back() != kPathSeparator)
                    entry += kPathSeparator;
                const char* eq = std::strchr(parent[p], '=');
                entry += eq ? eq + 1 : "";
            }
            out += entry;
            ++c;
            ++p;
        }
        out += '\0';
    }
    out += '\0';
    char* b = static_cast<char*>(std::malloc(out.size() + 2));
    if (!b)
        return kErrorInvalidBlock;
    std::memcpy(b, out.data(), out.size());
    b[out.size()] = '\0';
    b[out.size() + 1] = '\0';
    *block = b;
    return 0;
}

}  // namespace jmon
