// Small helpers of the name tests: buffers over literal bytes and the
// owned results of the name operations.
#ifndef NAMETESTUTIL_H
#define NAMETESTUTIL_H

#include <cstdlib>
#include <cstring>
#include <string>

#include "pyxzephnames.h"

namespace nametest {

// Over bytes that outlive the buffer: a string kept by the caller or a literal.
inline gss_buffer_desc view(const std::string& s) {
    return gss_buffer_desc{s.size(), const_cast<char*>(s.data())};
}
inline gss_buffer_desc view(const char* s) {
    return gss_buffer_desc{std::strlen(s), const_cast<char*>(s)};
}
inline gss_buffer_desc view(std::string&&) = delete;

// Takes over a buffer an operation filled.
inline std::string take(gss_buffer_desc& b) {
    std::string s(static_cast<const char*>(b.value), b.length);
    std::free(b.value);
    b.value = nullptr;
    b.length = 0;
    return s;
}

// A name Set from the text with a null type; null when Set refuses.
inline PYXZEPHInternalName* make_name(const std::string& text) {
    PYXZEPHInternalName* n = new PYXZEPHInternalName;
    gss_buffer_desc v = view(text);  // Set copies the bytes
    if (n->Set(nullptr, &v) != PYXZEPH_OK) {
        delete n;
        return nullptr;
    }
    return n;
}

inline void delete_chain(PYXZEPHInternalName* n) {
    while (n) {
        PYXZEPHInternalName* next = n->GetNextMember();
        delete n;
        n = next;
    }
}

// The texts of a chain as "a|b|c" (each without the NUL its length counts).
inline std::string chain_texts(PYXZEPHInternalName* n) {
    std::string out;
    for (; n; n = n->GetNextMember()) {
        gss_buffer_desc d = {0, nullptr};
        n->Display(&d, nullptr);
        std::string t = take(d);
        if (!t.empty() && t.back() == '\0')
            t.pop_back();
        out += (out.empty() ? "" : "|") + t;
    }
    return out;
}

}  // namespace nametest

#endif
