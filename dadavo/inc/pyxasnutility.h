// Static functions that move ASN.1 objects in and out of DER bytes, copy
// objects, write DER to files and set the byte-valued primitives from buffers.
// Unlike the object model's own operations they throw: a failed decode or
// encode becomes a PYXASNException carrying the ASN error code.
#ifndef PYXASNUTILITY_H
#define PYXASNUTILITY_H

#include <cstdint>

#include "asnbase.h"
#include "asnprimitive.h"
#include "pyxbuffer.h"
#include "pyxexport.h"
#include "pyxstring.h"

class PYX_EXPORT PYXASNUtility {
public:
    static PYXBuffer getDEREncoding(const PYXASNObject& o);
    // Reads o from a copy of the view; bytes after the first element are ignored.
    static void setDEREncoding(const PYXASNCBuffer& der, PYXASNObject& o);
    static PYXASNObject& asncpy(PYXASNObject& dst, const PYXASNObject& src);
    // The write and the close are checked, so a full disk raises PYXException 571015.
    static void writeDEREncodingToFile(const PYXString& path, const PYXASNCBuffer& der);
    static void writeDEREncodingToFile(const PYXString& path, const PYXASNObject& o);
    static void setASNInteger(PYXASNInteger& i, const PYXBuffer& b);
    static void setASNBitString(PYXASNBitString& s, const PYXBuffer& b);
    static void setASNOctetString(PYXASNOctetString& s, const PYXBuffer& b);

private:
    PYXASNUtility() = delete;
};

// The ASN.1 layer's allocation wrappers over the toolkit heap.
PYX_EXPORT void* pyxasn_malloc(std::uint32_t size);
PYX_EXPORT void* pyxasn_calloc(std::uint32_t count, std::uint32_t size);
PYX_EXPORT void* pyxasn_realloc(void* p, std::uint32_t size);
PYX_EXPORT void pyxasn_free(void* p);

#endif
