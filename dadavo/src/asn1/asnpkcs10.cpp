// The certificate list and the certification request.
#include "asnpkcs10.h"

PYXASNCertList::PYXASNCertList(PYXASNSecurityType t) : PYXASNSequenceOf<PYXASNx509Certificate>(t) {}

PYXASNCertList::PYXASNCertList(unsigned int n, PYXASNSecurityType t)
    : PYXASNSequenceOf<PYXASNx509Certificate>(n, t) {}

PYXASNCertList::~PYXASNCertList() {}

PYXASNCertificationRequestInfo::PYXASNCertificationRequestInfo(PYXASNSecurityType)
    : PYXASNSequence(PYXASN_ORDINARY),
      version(PYXASN_ORDINARY),
      subject(PYXASN_ORDINARY),
      subjectPublicKeyInfo(PYXASN_ORDINARY),
      attributes(PYXASN_ORDINARY) {
    register_child(&version);
    register_child(&subject);
    register_child(&subjectPublicKeyInfo);
    register_child(&attributes);
}

PYXASNCertificationRequestInfo::~PYXASNCertificationRequestInfo() {}

PYXASNCertificationRequest::PYXASNCertificationRequest(PYXASNSecurityType)
    : PYXASNSequence(PYXASN_ORDINARY),
      certificationRequestInfo(PYXASN_ORDINARY),
      signatureAlgorithm(PYXASN_ORDINARY),
      signature(PYXASN_ORDINARY) {
    register_child(&certificationRequestInfo);
    register_child(&signatureAlgorithm);
    register_child(&signature);
}

PYXASNCertificationRequest::~PYXASNCertificationRequest() {}
