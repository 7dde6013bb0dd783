// The DSA (DSS) structures: domain parameters, the signature value, and a
// private key's parameters and value. Each is a SEQUENCE of INTEGERs whose
// reading and writing are the object model's.
#ifndef ASNDSS_H
#define ASNDSS_H

#include "asnbase.h"
#include "asnprimitive.h"

// Dss-Parms ::= SEQUENCE { p, q, g }
class PYX_EXPORT PYXASNDssParms : public PYXASNSequence {
public:
    PYXASNInteger p;
    PYXASNInteger q;
    PYXASNInteger g;

    explicit PYXASNDssParms(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNDssParms() override;
};

// Dss-Sig-Value ::= SEQUENCE { r, s }
class PYX_EXPORT PYXASNDssSigValue : public PYXASNSequence {
public:
    PYXASNInteger r;
    PYXASNInteger s;

    explicit PYXASNDssSigValue(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNDssSigValue() override;
};

// The parameters kept with a private key: a version, then the domain
// parameters, so the prime is the second INTEGER.
class PYX_EXPORT PYXASNDssPrivateParms : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXASNInteger p;
    PYXASNInteger q;
    PYXASNInteger g;

    explicit PYXASNDssPrivateParms(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNDssPrivateParms() override;
};

// The private value x.
class PYX_EXPORT PYXASNDssPrivateKey : public PYXASNSequence {
public:
    PYXASNInteger x;

    explicit PYXASNDssPrivateKey(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNDssPrivateKey() override;
};

#endif
