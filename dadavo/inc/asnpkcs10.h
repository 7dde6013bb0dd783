// The certificate list (a SEQUENCE OF certificates) and the certification
// request with its to-be-signed info.
#ifndef ASNPKCS10_H
#define ASNPKCS10_H

#include "asnattributes.h"
#include "asnbase.h"
#include "asnprimitive.h"
#include "asnx500name.h"
#include "asnx509certificate.h"

// Optional, it also counts as absent while empty.
class PYX_EXPORT PYXASNCertList : public PYXASNSequenceOf<PYXASNx509Certificate> {
public:
    explicit PYXASNCertList(PYXASNSecurityType t = PYXASN_ORDINARY);
    PYXASNCertList(unsigned int n, PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNCertList() override;
};

class PYX_EXPORT PYXASNCertificationRequestInfo : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXASNx500Name subject;
    PYXASNSubjectPublicKeyInfo subjectPublicKeyInfo;
    // Required: a request without attributes carries an empty [0].
    PYXASNImplicit<PYXASNAttributes, 2, 0> attributes;

    explicit PYXASNCertificationRequestInfo(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNCertificationRequestInfo() override;
};

class PYX_EXPORT PYXASNCertificationRequest : public PYXASNSequence {
public:
    PYXASNCertificationRequestInfo certificationRequestInfo;
    PYXASNAlgorithmID signatureAlgorithm;
    PYXASNBitString signature;

    explicit PYXASNCertificationRequest(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNCertificationRequest() override;
};

#endif
