// Comparisons of the family's configuration words: ASCII only, whatever locale
// the host server has set.
#ifndef QVLASCII_H
#define QVLASCII_H

namespace qvl {

inline char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

inline bool equal_nocase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (ascii_lower(*a) != ascii_lower(*b))
            return false;
    return *a == *b;
}

}  // namespace qvl

#endif
