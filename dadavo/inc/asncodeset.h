// The host character tables of the ASN.1 string layer: host C characters to
// IA5 bytes and back. An entry of -1 means the character has no mapping.
#ifndef ASNCODESET_H
#define ASNCODESET_H

#include "pyxexport.h"

// Indexed by the host character taken as a signed value, -128..127, at +128.
extern PYX_EXPORT const int pyxasn_hostToIA5Table[256];
// Indexed by the IA5 byte, 0..255.
extern PYX_EXPORT const int pyxasn_IA5ToHostTable[256];

inline int pyxasn_hostToIA5(char c) {
    return pyxasn_hostToIA5Table[static_cast<signed char>(c) + 128];
}

inline int pyxasn_IA5ToHost(unsigned char b) {
    return pyxasn_IA5ToHostTable[b];
}

#endif
