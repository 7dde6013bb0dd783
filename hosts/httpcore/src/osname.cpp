// File names in their canonical form, and the core's string patterns.
#include <cctype>
#include <cstring>

#include "httpd.h"

namespace {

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
    char* name = ap_pstrdup(p, file ? file : "");
    for (char* c = name; *c; ++c)
        if (*c == '\\')
            *c = '/';
    ap_no2slash(name);
    ap_getparents(name);
    size_t n = std::strlen(name);
    if (n > 1 && name[n - 1] == '/')
        name[n - 1] = '\0';
    return name;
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
