// The long-valued accessors shared by the flag types built on named bits
// (key usage, reason flags): value bit i is named bit i, for the first n bits.
#ifndef ASNFLAGBITS_H
#define ASNFLAGBITS_H

#include <cstdint>

#include "asnprimitive.h"

// Replaces the value by the bits of v below n; the first failure is returned
// with the bits set so far kept.
inline int pyxasn_set_flag_bits(PYXASNNamedBits& b, std::int32_t v, unsigned int n) {
    const unsigned char zero = 0;
    int r = b.PYXASNBitString::set_value(&zero, 1);
    if (r != 0)
        return r;
    for (unsigned int i = 0; i < n; ++i) {
        if ((static_cast<std::uint32_t>(v) >> i) & 1u) {
            r = b.set_bit(i, true);
            if (r != 0)
                return r;
        }
    }
    return 0;
}

// The first n named bits as a value; on failure v keeps the bits gathered so far.
inline int pyxasn_get_flag_bits(const PYXASNNamedBits& b, std::int32_t& v, unsigned int n) {
    v = 0;
    for (unsigned int i = 0; i < n; ++i) {
        bool on;
        int r = b.get_bit(i, on);
        if (r != 0)
            return r;
        if (on)
            v |= static_cast<std::int32_t>(1u << i);
    }
    return 0;
}

#endif
