// The CRL and distribution-point schema classes.
#include "asncrl.h"

#include "asnflagbits.h"

namespace {

// unused (0) to certificateHold (6).
const unsigned int kReasonBits = 7;

}  // namespace

PYXASNReasonFlags::PYXASNReasonFlags(PYXASNSecurityType t) : PYXASNNamedBits(t) {}

PYXASNReasonFlags::~PYXASNReasonFlags() {}

int PYXASNReasonFlags::set_value(std::int32_t v) {
    return pyxasn_set_flag_bits(*this, v, kReasonBits);
}

int PYXASNReasonFlags::get_value(std::int32_t& v) const {
    return pyxasn_get_flag_bits(*this, v, kReasonBits);
}

PYXASNRevokedCertificate::PYXASNRevokedCertificate(PYXASNSecurityType t) : PYXASNSequence(t) {
    crlEntryExtensions.set_optional(true);
    register_child(&userCertificate);
    register_child(&revocationDate);
    register_child(&crlEntryExtensions);
}

PYXASNRevokedCertificate::~PYXASNRevokedCertificate() {}

PYXASNRevokedCertificates::PYXASNRevokedCertificates(PYXASNSecurityType t)
    : PYXASNSequenceOf<PYXASNRevokedCertificate>(t) {}

PYXASNRevokedCertificates::~PYXASNRevokedCertificates() {}
