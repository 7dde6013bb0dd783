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

// The code set and bytes the value would have when read into a
// DirectoryString; false when no DirectoryString reads it. bytes point into
// the value, or into scratch, which is made only when the value must be read
// through its DER.
bool pyxasn_directoryStringValue(const PYXASNAny& value,
                                 std::unique_ptr<PYXASNDirectoryString>& scratch,
                                 std::uint32_t& codeset, PYXASNCBuffer& bytes);

#endif
