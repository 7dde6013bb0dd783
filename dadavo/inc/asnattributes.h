// The attribute and the attribute set that signer infos, private-key infos,
// certification requests and bags carry.
#ifndef ASNATTRIBUTES_H
#define ASNATTRIBUTES_H

#include "asnbase.h"
#include "asnprimitive.h"

// Attribute ::= SEQUENCE { type, values SET OF AttributeValue }. The values
// stay one raw element (identifier and length included): the caller encodes
// and decodes them with the syntax the type names.
class PYX_EXPORT PYXASNAttribute : public PYXASNSequence {
public:
    PYXASNObjectID type;
    PYXASNAny values;

    explicit PYXASNAttribute(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNAttribute() override;
};

class PYX_EXPORT PYXASNAttributes : public PYXASNSetOf<PYXASNAttribute> {
public:
    explicit PYXASNAttributes(PYXASNSecurityType t = PYXASN_ORDINARY);
    PYXASNAttributes(unsigned int n, PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNAttributes() override;

    // An optional set without attributes is left out; a required one is
    // written even when empty.
    int write(PYXASNBuffer& out) const override;
};

#endif
