// Static functions that move ASN.1 objects in and out of DER bytes, copy
// objects, write DER to files, set the byte-valued primitives from buffers,
// give the text of strings and read and write names as RFC 2253 text.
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

class PYXASNIssuerAndSerialNumber;
class PYXASNLabelString;
class PYXASNPrintableString;
class PYXASNVisibleString;
class PYXASNx500Name;
enum PYXASNStrRepType : int;

class PYX_EXPORT PYXASNUtility {
public:
    static PYXBuffer getDEREncoding(const PYXASNObject& o);
    // Reads o from a copy of the view; bytes after the first element are ignored.
    static void setDEREncoding(const PYXASNCBuffer& der, PYXASNObject& o);
    static PYXASNObject& asncpy(PYXASNObject& dst, const PYXASNObject& src);
    // The write and the close are checked, so a full disk raises PYXException 571015.
    static void writeDEREncodingToFile(const PYXString& path, const PYXASNCBuffer& der);
    static void writeDEREncodingToFile(const PYXString& path, const PYXASNObject& o);
    // Copies issuer and serial into out by DER.
    static void getIssuerAndSerialNumber(const PYXASNx500Name& issuer, const PYXASNInteger& serial,
                                         PYXASNIssuerAndSerialNumber& out);
    static void setASNInteger(PYXASNInteger& i, const PYXBuffer& b);
    static void setASNBitString(PYXASNBitString& s, const PYXBuffer& b);
    static void setASNOctetString(PYXASNOctetString& s, const PYXBuffer& b);

    // The whole text: a zero byte inside the value does not end it.
    // The label's text through the function of its selected alternative.
    static PYXString getAsString(const PYXASNLabelString& label);
    static PYXString getAsString(const PYXASNPrintableString& s);
    static PYXString getAsString(const PYXASNVisibleString& s);

    // Parses RFC 2253 text (RDNs separated by commas, AVAs by plus signs)
    // into name; bigEndian false takes the text's first RDN as the last of
    // the encoding, as RFC 2253 lists them. The other syntax characters are
    // the name's own.
    static PYXASNx500Name& setRFC2253Name(PYXASNx500Name& name, const PYXASNCBuffer& text,
                                          const PYXASNStrRepType& form, bool bigEndian);
    // Host characters; one without an IA5 form becomes a question mark.
    static PYXASNx500Name& setRFC2253CName(PYXASNx500Name& name, const PYXString& text,
                                           bool bigEndian);
    static PYXASNx500Name& setRFC2253IA5Name(PYXASNx500Name& name, const PYXBuffer& text,
                                             bool bigEndian);
    static PYXASNx500Name& setRFC2253BMPName(PYXASNx500Name& name, const PYXBuffer& text,
                                             bool bigEndian);
    static PYXASNx500Name& setRFC2253UnivName(PYXASNx500Name& name, const PYXBuffer& text,
                                              bool bigEndian);
    static PYXASNx500Name& setRFC2253UTF8Name(PYXASNx500Name& name, const PYXBuffer& text,
                                              bool bigEndian);
    // The name as UTF-8 RFC 2253 text with every byte from 0x80 written as
    // a backslash and two lower-case hex digits; nothing else is escaped.
    static PYXString getRFC2253String(const PYXASNx500Name& name, bool bigEndian);

private:
    PYXASNUtility() = delete;
};

// The ASN.1 layer's allocation wrappers over the toolkit heap.
PYX_EXPORT void* pyxasn_malloc(std::uint32_t size);
PYX_EXPORT void* pyxasn_calloc(std::uint32_t count, std::uint32_t size);
PYX_EXPORT void* pyxasn_realloc(void* p, std::uint32_t size);
PYX_EXPORT void pyxasn_free(void* p);

#endif
