#include "iisparse.h"

#include <cctype>
#include <cstring>

int iis_parse_all_http(char* text, std::vector<const char*>* names,
                       std::vector<const char*>* values) {
    names->clear();
    values->clear();
    char* p = text;
    while (*p) {
        // Only lines that a line feed ends count.
        char* end = std::strchr(p, '\n');
        if (!end)
            break;
        char* line_end = end;
        char* colon = static_cast<char*>(std::memchr(p, ':', static_cast<size_t>(line_end - p)));
        if (line_end - p >= 5 && colon && colon >= p + 5) {
            char* name = p + 5;
            for (char* c = name; c < colon; ++c)
                *c = *c == '_' ? '-'
                               : static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
            *colon = '\0';
            char* v = colon + 1;
            while (v < line_end && (*v == ' ' || *v == '\t' || *v == '\v')) ++v;
            char* ve = v;
            while (ve < line_end && *ve != '\r') ++ve;
            *ve = '\0';
            if (std::strcmp(name, "x-orvo-old-url") != 0) {
                names->push_back(name);
                values->push_back(v);
            }
        }
        *end = '\0';
        p = end + 1;
        while (*p == '\r' || *p == '\n') ++p;
    }
    return static_cast<int>(names->size());
}

int iis_binding_port(const std::string& binding) {
    size_t last = binding.rfind(':');
    if (last == std::string::npos)
        return 80;
    std::string s = binding.substr(0, last);
    size_t first = s.find(':');
    if (first == std::string::npos)
        return 80;
    const char* p = s.c_str() + first + 1;
    if (!*p)
        return 0;
    long v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9' || v > 100000)
            return 0;
        v = v * 10 + (*p - '0');
    }
    return static_cast<int>(v);
}

void iis_add_virtual_root(std::string name, std::string data,
                          std::map<std::string, std::string>* urls) {
    data = data.substr(0, data.find(','));
    name = name.substr(0, name.find(','));
    if (name.size() > 1 && name.back() == '/')
        name.pop_back();
    urls->emplace(name, data);
}

void iis_add_mime_name(const std::string& n, std::map<std::string, std::string>* mimes) {
    size_t a = n.find_first_not_of(", \t\n\r");
    if (a == std::string::npos)
        return;
    size_t b = n.find_first_of(", \t\n\r", a);
    if (b == std::string::npos)
        return;
    std::string type = n.substr(a, b - a);
    size_t c = n.find_first_not_of(',', b + 1);
    if (c == std::string::npos)
        return;
    size_t e = n.find(',', c);
    mimes->emplace(n.substr(c, e == std::string::npos ? e : e - c), type);
}

void iis_add_mime_string(const std::string& s, std::map<std::string, std::string>* mimes) {
    size_t comma = s.find(',');
    if (comma != std::string::npos)
        mimes->emplace(s.substr(0, comma), s.substr(comma + 1));
}
