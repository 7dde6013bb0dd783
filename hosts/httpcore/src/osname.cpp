// File names in their canonical form, and the core's string patterns.
#include <cctype>
#include <string>
#include <vector>

#include "httpd.h"

namespace {

std::string canonical(const char* name) {
    std::string in(name ? name : "");
    for (char& c : in)
        if (c == '\\')
            c = '/';
    bool absolute = !in.empty() && in[0] == '/';
    std::vector<std::string> segs;
    size_t i = 0;
    while (i <= in.size()) {
        size_t j = in.find('/', i);
        if (j == std::string::npos)
            j = in.size();
        std::string seg = in.substr(i, j - i);
        if (seg == "..") {
            // Above the root stays at the root; a relative name keeps a leading "..".
            if (!segs.empty() && segs.back() != "..")
                segs.pop_back();
            else if (!absolute)
                segs.push_back(seg);
        } else if (!seg.empty() && seg != ".") {
            segs.push_back(seg);
        }
        i = j + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < segs.size(); ++k) out += (k ? "/" : "") + segs[k];
    if (out.empty() && !absolute)
        out = ".";
    return out;
}

int match(const char* str, const char* exp, bool nocase) {
    // 0 on a match, 1 on none, -1 when the text ran out first (stops the backtracking).
    int x = 0, y = 0;
    for (; exp[y]; ++y, ++x) {
        if (!str[x] && exp[y] != '*')
            return -1;
        if (exp[y] == '*') {
            while (exp[++y] == '*') {
            }
            if (!exp[y])
                return 0;
            while (str[x]) {
                int ret = match(&str[x++], &exp[y], nocase);
                if (ret != 1)
                    return ret;
            }
            return -1;
        }
        if (exp[y] != '?') {
            unsigned char a = static_cast<unsigned char>(str[x]);
            unsigned char b = static_cast<unsigned char>(exp[y]);
            if (nocase ? std::tolower(a) != std::tolower(b) : a != b)
                return 1;
        }
    }
    return str[x] != '\0';
}

}  // namespace

extern "C" {

API_EXPORT(char*) ap_os_canonical_filename(pool* p, const char* file) {
    return ap_pstrdup(p, canonical(file).c_str());
}

// Names on this platform differ by case, so the case stays.
API_EXPORT(char*) ap_os_case_canonical_filename(pool* p, const char* file) {
    return ap_os_canonical_filename(p, file);
}

API_EXPORT(int) ap_strcmp_match(const char* str, const char* exp) {
    return match(str, exp, false);
}

API_EXPORT(int) ap_strcasecmp_match(const char* str, const char* exp) {
    return match(str, exp, true);
}
}
