// Certificate revocation lists and distribution points: the reason flags,
// the distribution-point name, the distribution point (element of the CRL
// distribution points extension), the issuing distribution point CRL
// extension, the revoked-certificate entries, the to-be-signed and the
// signed CRL, and the CRL container.
#ifndef ASNCRL_H
#define ASNCRL_H

#include <cstdint>

#include "asnbase.h"
#include "asnprimitive.h"
#include "asntime.h"
#include "asnx509certificate.h"

// ReasonFlags. Value bit i of the long forms is named bit i, for bits 0
// (unused) to 6 (certificateHold); bits 7 and 8 are reached through get_bit
// and set_bit only.
class PYX_EXPORT PYXASNReasonFlags : public PYXASNNamedBits {
public:
    explicit PYXASNReasonFlags(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNReasonFlags() override;

    virtual int set_value(std::int32_t v);
    virtual int get_value(std::int32_t& v) const;

    using PYXASNNamedBits::get_value;
    using PYXASNNamedBits::set_value;
};

// One CRL entry.
class PYX_EXPORT PYXASNRevokedCertificate : public PYXASNSequence {
public:
    PYXASNInteger userCertificate;
    PYXASNMarritTime revocationDate;
    PYXASNx509Extensions crlEntryExtensions;

    explicit PYXASNRevokedCertificate(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNRevokedCertificate() override;
};

class PYX_EXPORT PYXASNRevokedCertificates : public PYXASNSequenceOf<PYXASNRevokedCertificate> {
public:
    explicit PYXASNRevokedCertificates(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNRevokedCertificates() override;
};

#endif
