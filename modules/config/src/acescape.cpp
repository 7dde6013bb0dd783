// Context escaping of values written into administration pages.
#include "acescape.h"

#include <cstdio>
#include <string>

#include "adminconf.h"

namespace {

void hex_byte(std::string& out, unsigned char c) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    out += buf;
}

}  // namespace

char* ac_escape_js(pool* p, const char* text) {
    const char* s = ac_escape_backslashes(p, text ? text : "");
    std::string out;
    for (; *s; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (c == '\\') {
            // The pairs ac_escape_backslashes kept: an escaped quote becomes
            // its hex form whole, the others stay as they are.
            if (s[1] == '"') {
                hex_byte(out, '"');
                ++s;
            } else if (s[1] != '\0') {
                out += *s++;
                out += *s;
            } else {
                out += "\\\\";
            }
            continue;
        }
        switch (c) {
            case '"':
            case '\'':
            case '<':
            case '>':
            case '&':
                hex_byte(out, c);
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                if (c < 0x20 || c == 0x7f)
                    hex_byte(out, c);
                else
                    out += static_cast<char>(c);
        }
    }
    return ap_pstrdup(p, out.c_str());
}

char* ac_escape_label(pool* p, const char* text) {
    return ac_escape_js(p, ap_escape_html(p, text ? text : ""));
}
