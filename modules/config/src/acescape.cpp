#include "acescape.h"

#include <cstdio>
#include <string>

#include "httpd.h"

namespace {

void hex(std::string& out, unsigned char c) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    out += buf;
}

}  // namespace

char* ac_escape_js(pool* p, const char* text) {
    std::string out;
    for (const char* s = text ? text : ""; *s; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (c == '\\') {
            if (s[1] == '"') {
                hex(out, '"');
                ++s;
            } else if (s[1] == '\\' || s[1] == '{' || s[1] == '}') {
                out += '\\';
                out += *++s;
            } else {
                out += "\\\\";
            }
        } else if (c == '"' || c == '\'' || c == '<' || c == '>' || c == '&') {
            hex(out, c);
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            hex(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return ap_pstrdup(p, out.c_str());
}

char* ac_escape_label(pool* p, const char* text) {
    return ac_escape_js(p, ap_escape_html(p, text ? text : ""));
}
