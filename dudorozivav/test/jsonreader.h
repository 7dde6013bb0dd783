// A small reader of JSON documents for test vectors: objects, arrays,
// strings (with \u escapes of ASCII only), numbers, true, false and null.
#ifndef JSONREADER_H
#define JSONREADER_H

#include <string>
#include <utility>
#include <vector>

namespace jsonreader {

struct Value {
    enum Kind { NONE, OBJECT, ARRAY, STRING, NUMBER, BOOLEAN } kind = NONE;
    std::string text;  // a string's characters, a number's spelling, "true" or "false"
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    // The member of that name, or an empty value.
    const Value& operator[](const std::string& name) const {
        static const Value none;
        for (const auto& m : members) {
            if (m.first == name) {
                return m.second;
            }
        }
        return none;
    }
};

// False, with the offset in *error, when the text is not one JSON value.
bool parse(const std::string& text, Value* out, size_t* error);

}  // namespace jsonreader

#endif
