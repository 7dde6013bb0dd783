#include "jsonreader.h"

#include <cctype>

namespace jsonreader {

namespace {

struct Reader {
    const std::string& s;
    size_t at = 0;

    void blanks() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t')) {
            ++at;
        }
    }
    bool literal(const char* word) {
        size_t n = std::char_traits<char>::length(word);
        if (s.compare(at, n, word) != 0) {
            return false;
        }
        at += n;
        return true;
    }
    bool string(std::string* out) {
        if (at >= s.size() || s[at] != '"') {
            return false;
        }
        ++at;
        while (at < s.size() && s[at] != '"') {
            char c = s[at++];
            if (c != '\\') {
                *out += c;
                continue;
            }
            if (at >= s.size()) {
                return false;
            }
            char e = s[at++];
            switch (e) {
                case 'n':
                    *out += '\n';
                    break;
                case 't':
                    *out += '\t';
                    break;
                case 'r':
                    *out += '\r';
                    break;
                case 'b':
                    *out += '\b';
                    break;
                case 'f':
                    *out += '\f';
                    break;
                case 'u': {
                    if (at + 4 > s.size()) {
                        return false;
                    }
                    unsigned long code = std::stoul(s.substr(at, 4), nullptr, 16);
                    if (code > 0x7F) {
                        return false;
                    }
                    *out += static_cast<char>(code);
                    at += 4;
                    break;
                }
                default:
                    *out += e;
                    break;
            }
        }
        if (at >= s.size()) {
            return false;
        }
        ++at;
        return true;
    }
    bool value(Value* v) {
        blanks();
        if (at >= s.size()) {
            return false;
        }
        char c = s[at];
        if (c == '{') {
            v->kind = Value::OBJECT;
            ++at;
            blanks();
            if (at < s.size() && s[at] == '}') {
                ++at;
                return true;
            }
            for (;;) {
                blanks();
                std::pair<std::string, Value> m;
                if (!string(&m.first)) {
                    return false;
                }
                blanks();
                if (at >= s.size() || s[at++] != ':' || !value(&m.second)) {
                    return false;
                }
                v->members.push_back(std::move(m));
                blanks();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                return at < s.size() && s[at++] == '}';
            }
        }
        if (c == '[') {
            v->kind = Value::ARRAY;
            ++at;
            blanks();
            if (at < s.size() && s[at] == ']') {
                ++at;
                return true;
            }
            for (;;) {
                Value item;
                if (!value(&item)) {
                    return false;
                }
                v->items.push_back(std::move(item));
                blanks();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                return at < s.size() && s[at++] == ']';
            }
        }
        if (c == '"') {
            v->kind = Value::STRING;
            return string(&v->text);
        }
        if (literal("true") || literal("false")) {
            v->kind = Value::BOOLEAN;
            v->text = s[at - 1] == 'e' && s[at - 2] == 'u' ? "true" : "false";
            return true;
        }
        if (literal("null")) {
            v->kind = Value::NONE;
            return true;
        }
        size_t start = at;
        while (at < s.size() && (std::isdigit(static_cast<unsigned char>(s[at])) || s[at] == '-' ||
                                 s[at] == '+' || s[at] == '.' || s[at] == 'e' || s[at] == 'E')) {
            ++at;
        }
        v->kind = Value::NUMBER;
        v->text = s.substr(start, at - start);
        return at > start;
    }
};

}  // namespace

bool parse(const std::string& text, Value* out, size_t* error) {
    Reader r{text};
    *out = Value();
    bool ok = r.value(out);
    r.blanks();
    if (!ok || r.at != text.size()) {
        if (error) {
            *error = r.at;
        }
        return false;
    }
    return true;
}

}  // namespace jsonreader
