// Helpers of the name and string tests: hex, views and a readable picture of a name.
#ifndef X500TESTUTIL_H
#define X500TESTUTIL_H

#include <cstdint>
#include <string>

#include "asnx500name.h"
#include "testsupport.h"

namespace x500test {

inline std::string unhex(const std::string& h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size();) {
        if (h[i] == ' ') {
            ++i;
            continue;
        }
        out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
        i += 2;
    }
    return out;
}

inline std::string bytes(const PYXASNCBuffer& v) {
    return v.remaining ? std::string(reinterpret_cast<const char*>(v.current), v.remaining)
                       : std::string();
}

inline PYXASNCBuffer view(const std::string& s) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                         static_cast<std::uint32_t>(s.size()));
}

inline std::string der(const PYXASNObject& o) {
    PYXASNBuffer out;
    int r = o.write(out);
    return r == 0 ? bytes(out) : "error " + std::to_string(r);
}

inline int read(PYXASNObject& o, const std::string& der) {
    PYXASNCBuffer in = view(der);
    return o.read(in);
}

// One AVA as "type=tag'contents'", the type dotted and the contents raw.
inline std::string describe(const PYXASNAVA& ava) {
    PYXASNBuffer type;
    ava.type.display(type);
    PYXASNBuffer element;
    if (ava.value.write(element) != 0)
        return bytes(type) + "=?";
    unsigned char* p = element.current;
    std::uint32_t n = element.remaining, tag = 0, constructed = 0, cls = 0, definite = 0,
                  length = 0;
    pyxasn_GetType(&p, &n, &tag, &constructed, &cls);
    pyxasn_GetLength(&p, &n, &definite, &length);
    return bytes(type) + "=" + std::to_string(tag) + "'" +
           std::string(reinterpret_cast<char*>(p), length) + "'";
}

// RDNs in encoding order as {ava,ava}.
inline std::string describe(const PYXASNx500Name& name) {
    std::string out;
    for (unsigned int i = 0; i < name.get_child_count(); ++i) {
        const PYXASNRDN* rdn = name.get_child(i);
        out += "{";
        for (unsigned int k = 0; k < rdn->get_child_count(); ++k) {
            if (k)
                out += ",";
            out += describe(*rdn->get_child(k));
        }
        out += "}";
    }
    return out;
}

}  // namespace x500test

#endif
