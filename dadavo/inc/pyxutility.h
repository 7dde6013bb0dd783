// PYXUtility: numbers and bytes to text and back, and the symbolic names of
// the toolkit's error codes.
#ifndef PYXUTILITY_H
#define PYXUTILITY_H

#include "asnbuffer.h"
#include "pyxbuffer.h"
#include "pyxexport.h"
#include "pyxstring.h"

class PYX_EXPORT PYXUtility {
public:
    // Decimal texts as the C library's formatted output writes them; a char
    // counts as signed.
    static PYXString numToString(char x);
    static PYXString numToString(short x);
    static PYXString numToString(int x);
    static PYXString numToString(long x);
    static PYXString numToString(unsigned char x);
    static PYXString numToString(unsigned short x);
    static PYXString numToString(unsigned int x);
    static PYXString numToString(unsigned long x);

    // The host and the network character sets are the same here.
    static PYXString hostStringToNetString(const PYXString& text);
    static PYXString netStringToHostString(const PYXString& text);

    // Two lowercase hex digits per byte of the view, from its current position.
    static PYXString binaryToHexString(const PYXASNCBuffer& bytes);
    // Each pair of characters read as strtol reads a base-16 text; an odd
    // length raises PYXException 571002.
    static PYXBuffer hexStringToBinary(const PYXString& hex);

    // The symbolic name of a code, or its decimal text when it has none.
    static PYXString getErrorString(int code);

private:
    PYXUtility() = delete;
};

#endif
