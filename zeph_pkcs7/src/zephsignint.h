// What the sources of libpyxzephsign.so share and do not export.
#ifndef ZEPHSIGNINT_H
#define ZEPHSIGNINT_H

#include <new>

#include "asnbase.h"
#include "asnprimitive.h"
#include "pyxexception.h"
#include "pyxstdexcept.h"
#include "pyxtrace.h"
#include "pyxzephsign.h"
#include "pyxzephutil.h"

// RC2-CBC parameter (RFC 2268): the IV alone, or the version and the IV.
class PYXZEPHRC2CBCParameterSequence : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXASNOctetString iv;

    explicit PYXZEPHRC2CBCParameterSequence(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXZEPHRC2CBCParameterSequence() override;
};

class PYXZEPHRC2CBCParameter : public PYXASNChoice {
public:
    PYXASNOctetString iv;
    PYXZEPHRC2CBCParameterSequence versionAndIV;

    explicit PYXZEPHRC2CBCParameter(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXZEPHRC2CBCParameter() override;
};

namespace zephsign {

inline void message(const char* source, unsigned line, const char* text) {
    PYXTrace::globalTrace().write(source, line, PYXTRACE_ZEPH, PYXTRACE_MESSAGE, text);
}

// Runs the body; a toolkit exception is dumped and becomes failure, no
// memory becomes PYXZEPH_NO_MEMORY. No exception leaves the library.
template <class Body>
unsigned guard(unsigned failure, Body body) {
    try {
        return body();
    } catch (PYXException& e) {
        pyxzephDumpException(e);
        return failure;
    } catch (const PYXBadAlloc&) {
        return PYXZEPH_NO_MEMORY;
    } catch (const std::bad_alloc&) {
        return PYXZEPH_NO_MEMORY;
    }
}

// A table row as the core's object identifier.
void setOID(PYXASNObjectID& oid, int row);
bool isOID(const PYXASNObjectID& oid, int row);
// 1 md5, 2 md2, 3 sha1, 0 anything else.
unsigned qualityOfSigning(const PYXASNAlgorithmID* algorithm);
// The parameters become the DER NULL: false when they cannot.
bool setNullParameters(PYXASNAlgorithmID& algorithm);
// The IV of an algorithm identifier's parameters: an OCTET STRING, or for
// rc2-cbc either alternative of the RC2 parameter. False when there is none.
bool parameterIV(const PYXASNAlgorithmID& algorithm, bool rc2, PYXASNBuffer& iv);
// The effective key bits an RC2 parameter names; 0 when it names none.
unsigned rc2ParameterBits(const PYXASNAlgorithmID& algorithm);

}  // namespace zephsign


namespace zephsign {

// Rows of the table without a name of their own.
const int kRowSignedAndEnveloped = 11;
const int kRowDigested = 12;

// The contents octets of one DER element: its identifier and length
// skipped. False when the bytes are no element.
bool contentsOf(const PYXASNCBuffer& element, PYXASNCBuffer& contents);
// An object's DER into out; false when it cannot be written.
bool encode(const PYXASNObject& object, PYXASNBuffer& out);
// Reads the bytes into object; false when they are not one.
bool decode(const PYXASNCBuffer& bytes, PYXASNObject& object);
// A copy through DER; false when it fails.
bool copy(const PYXASNObject& from, PYXASNObject& to);
// A ContentInfo of the type row around one element: content as it stands,
// or with a tag, content as that element's contents. False without memory.
bool writeContentInfo(int row, unsigned char tag, const PYXASNCBuffer& content,
                      PYXASNBuffer& out);

}  // namespace zephsign

// The builder's trace source, shared by its three sources.
extern const char kZephBuilderSource[];

#endif
