// Converters between the byte forms of the ASN.1 character strings: UTF-8,
// eight-bit IA5, PrintableString and VisibleString bytes, T.61 (Teletex),
// two-byte big-endian BMP units and four-byte big-endian Universal units.
//
// Each converter reads `in` from its current position to its end without
// moving it, appends to `out` (never clearing it) and answers 0 or
// ASN_CANT_CONVERT. None reads past its input: a last BMP or Universal unit
// or UTF-8 sequence that the input cuts short is refused. On failure the
// narrowing and T.61 converters leave `out` as it was; the UTF-8 decoders
// leave what they wrote before the character that failed.
#ifndef ASNCONVERTERS_H
#define ASNCONVERTERS_H

#include "asnbuffer.h"
#include "pyxexport.h"

PYX_EXPORT int pyxasn_U2UTF8(const PYXASNCBuffer& in, PYXASNBuffer& out);
PYX_EXPORT int pyxasn_BMP2UTF8(const PYXASNCBuffer& in, PYXASNBuffer& out);
PYX_EXPORT int pyxasn_IA52UTF8(const PYXASNCBuffer& in, PYXASNBuffer& out);
PYX_EXPORT int pyxasn_UTF82U(const PYXASNCBuffer& in, PYXASNBuffer& out);
PYX_EXPORT int pyxasn_UTF82BMP(const PYXASNCBuffer& in, PYXASNBuffer& out);
PYX_EXPORT int pyxasn_UTF82IA5(const PYXASNCBuffer& in, PYXASNBuffer& out);
PYX_EXPORT int pyxasn_U2BMP(const PYXASNCBuffer& in, PYXASNBuffer& out);
PYX_EXPORT int pyxasn_U2IA5(const PYXASNCBuffer& in, PYXASNBuffer& out);
PYX_EXPORT int pyxasn_BMP2U(const PYXASNCBuffer& in, PYXASNBuffer& out);
PYX_EXPORT int pyxasn_BMP2IA5(const PYXASNCBuffer& in, PYXASNBuffer& out);
PYX_EXPORT int pyxasn_IA52BMP(const PYXASNCBuffer& in, PYXASNBuffer& out);
PYX_EXPORT int pyxasn_IA52U(const PYXASNCBuffer& in, PYXASNBuffer& out);
// Checks every byte before it copies any.
PYX_EXPORT int pyxasn_IA52P(const PYXASNCBuffer& in, PYXASNBuffer& out);
PYX_EXPORT int pyxasn_IA52V(const PYXASNCBuffer& in, PYXASNBuffer& out);
PYX_EXPORT int pyxasn_P2IA5(const PYXASNCBuffer& in, PYXASNBuffer& out);
PYX_EXPORT int pyxasn_IA52T61(const PYXASNCBuffer& in, PYXASNBuffer& out);
PYX_EXPORT int pyxasn_T612IA5(const PYXASNCBuffer& in, PYXASNBuffer& out);
PYX_EXPORT int pyxasn_BMP2T61(const PYXASNCBuffer& in, PYXASNBuffer& out);
PYX_EXPORT int pyxasn_T612BMP(const PYXASNCBuffer& in, PYXASNBuffer& out);

// The 74 characters of PrintableString: 1 for a member, else 0.
extern PYX_EXPORT const unsigned char pyxasn_printableTable[256];

inline bool pyxasn_isPrintable(unsigned char c) {
    return pyxasn_printableTable[c] != 0;
}

inline bool pyxasn_isVisible(unsigned char c) {
    return c >= 0x20 && c <= 0x7E;
}

#endif
