// Helpers shared by the ASN.1 tests: hex input, views and encodings as strings.
#ifndef ASNTESTUTIL_H
#define ASNTESTUTIL_H

#include <cctype>
#include <string>

#include "asnbase.h"
#include "testsupport.h"

namespace asntest {

// "30 03 02 01 05" to bytes; blanks are ignored.
inline std::string bytes(const std::string& hexText) {
    std::string out;
    int nibble = -1;
    for (char c : hexText) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        int v = std::isdigit(static_cast<unsigned char>(c))
                    ? c - '0'
                    : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (nibble < 0) {
            nibble = v;
        } else {
            out.push_back(static_cast<char>(nibble * 16 + v));
            nibble = -1;
        }
    }
    return out;
}

inline PYXASNCBuffer view(std::string& s) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(&s[0]),
                         static_cast<std::uint32_t>(s.size()));
}

inline std::string str(const PYXASNCBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.current), b.remaining);
}

// The DER of o, or "error 0x..." when it cannot be written.
inline std::string der(const PYXASNObject& o, int* result = nullptr) {
    PYXASNBuffer out(PYXASN_ORDINARY);
    int r = o.write(out);
    if (result)
        *result = r;
    return r == 0 ? str(out) : std::string();
}

inline std::string hex(const std::string& s) {
    return pyxtest::hex(s);
}

// What o displays, or with flags its state flags, and the error that ended it, if any.
inline std::string shown(const PYXASNObject& o, bool flags = false) {
    PYXASNBuffer out(PYXASN_ORDINARY);
    int r = flags ? o.display_state_flags(out, 0) : o.display(out);
    return str(out) + (r == 0 ? "" : " / error " + std::to_string(r));
}

// Reads the hex input into o; answers the result and how many bytes it consumed.
inline int read_hex(PYXASNObject& o, const std::string& hexText,
                    std::uint32_t* consumed = nullptr) {
    std::string in = bytes(hexText);
    PYXASNCBuffer v = view(in);
    int r = o.read(v);
    if (consumed)
        *consumed = static_cast<std::uint32_t>(in.size()) - v.remaining;
    return r;
}

}  // namespace asntest

#endif
