// Inside the core: string values held as a code set and bytes, converted by
// the route table of the character strings without a string object around
// them, and read straight from the ANY of an attribute value.
#ifndef ASNSTRINGVALUE_H
#define ASNSTRINGVALUE_H

#include <cstdint>
#include <memory>

#include "asnbase.h"
#include "asncharstring.h"

// Appends value, held in code set from, converted to code set to; temporary
// buffers take security type t.
int pyxasn_convertValue(std::uint32_t from, const PYXASNCBuffer& value, std::uint32_t to,
                        PYXASNBuffer& out, PYXASNSecurityType t);

// The bytes of a string value, pointed to and not owned.
struct PYXASNStringBytes {
    const unsigned char* p = nullptr;
    std::uint32_t n = 0;

    PYXASNCBuffer view() const { return PYXASNCBuffer(const_cast<unsigned char*>(p), n); }
};

inline bool pyxasn_isDirectoryCodeset(std::uint32_t tag) {
    switch (tag) {
        case PYXASN_CODESET_PRINTABLE:
        case PYXASN_CODESET_T61:
        case PYXASN_CODESET_BMP:
        case PYXASN_CODESET_UNIVERSAL:
        case PYXASN_CODESET_UTF8:
        case PYXASN_CODESET_IA5:
            return true;
        default:
            return false;
    }
}

// pyxasn_directoryStringValue for a value that is no primitive element.
bool pyxasn_directoryStringValueOfDER(const PYXASNAny& value,
                                      std::unique_ptr<PYXASNDirectoryString>& scratch,
                                      std::uint32_t& codeset, PYXASNStringBytes& bytes);

// The code set and bytes the value would have when read into a
// DirectoryString; false when no DirectoryString reads it. bytes point into
// the value, or into scratch, which is made only when the value must be read
// through its DER. A primitive universal element is read in place.
inline bool pyxasn_directoryStringValue(const PYXASNAny& value,
                                        std::unique_ptr<PYXASNDirectoryString>& scratch,
                                        std::uint32_t& codeset, PYXASNStringBytes& bytes) {
    unsigned char* p = nullptr;
    std::uint32_t n = 0;
    if (value.is_present() && !value.should_generate_constructed() && value.get_value(p, n) == 0) {
        if (value.get_class() != 0 || !pyxasn_isDirectoryCodeset(value.get_tag()))
            return false;
        codeset = value.get_tag();
        bytes.p = p;
        bytes.n = n;
        return true;
    }
    return pyxasn_directoryStringValueOfDER(value, scratch, codeset, bytes);
}

// A string value read as the characters of its Universal form, one at a time
// and without a buffer: the characters the route to code set 28 writes, and
// the failures it has. A step is a whole character (size 4) or, for a
// UniversalString whose length is no multiple of four, the 1 to 3 bytes of
// its cut-short last unit, kept in the high bytes of unit.
class PYXASNUniversalReader {
public:
    PYXASNUniversalReader(std::uint32_t codeset, const PYXASNStringBytes& value);

    // False at the end and when the value does not convert (failed() tells).
    bool next(std::uint32_t& unit, std::uint32_t& size);
    bool failed() const { return m_failed; }
    // Reads what is left; false when that does not convert.
    bool rest_converts();

private:
    std::uint32_t m_codeset;
    const unsigned char* m_p;
    std::uint32_t m_n;
    std::uint32_t m_i;
    bool m_failed;
};

#endif
