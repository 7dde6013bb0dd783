// The PKI interface over one IDUP environment: every lookup forwards to
// the environment manager with the stored handle.
#include "pyxzephsign.h"
#include "zephsignint.h"

namespace {

const char kSource[] = "zeph_pkcs7/src/gssenvpki";

}  // namespace

PYXZEPHPKIInterface::~PYXZEPHPKIInterface() {}

PYXZEPHGSSEnvPKI::PYXZEPHGSSEnvPKI() : m_envHandle(0) {}

PYXZEPHGSSEnvPKI::~PYXZEPHGSSEnvPKI() {}

void PYXZEPHGSSEnvPKI::setEnvHandle(const unsigned long* handle) {
    if (handle)
        m_envHandle = *handle;
}

void PYXZEPHGSSEnvPKI::setEnvHandle(void* const* handle) {
    if (handle)
        m_envHandle = reinterpret_cast<unsigned long>(*handle);
}

unsigned PYXZEPHGSSEnvPKI::getSignerInfoFromCred(PYXASNx509Certificate*& certificate,
                                                 PYXKRYKey*& key) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHGSSEnvPKI::getSignerInfoFromCred()");
    certificate = nullptr;
    key = nullptr;
    return m_global.getENMgr().getSignerInfoFromCred(static_cast<std::uint32_t>(m_envHandle),
                                                     certificate, key);
}

unsigned PYXZEPHGSSEnvPKI::getInfoByIssuerAndSNFromCred(const PYXASNx500Name& issuer,
                                                        const PYXASNInteger& serial,
                                                        PYXASNx509Certificate*& certificate,
                                                        PYXKRYKey*& key, PYXASNBuffer*& label) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHGSSEnvPKI::getInfoByIssuerAndSNFromCred()");
    certificate = nullptr;
    key = nullptr;
    label = nullptr;
    return m_global.getENMgr().getInfoByIssuerAndSNFromCred(
        static_cast<std::uint32_t>(m_envHandle), issuer, serial, certificate, key, label);
}

unsigned PYXZEPHGSSEnvPKI::getCertByIssuerAndSNFromAllCert(const PYXASNx500Name& issuer,
                                                           const PYXASNInteger& serial,
                                                           PYXASNx509Certificate& certificate) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHGSSEnvPKI::getCertByIssuerAndSNFromAllCert()");
    return m_global.getENMgr().getCertByIssuerAndSNFromAllCert(
        static_cast<std::uint32_t>(m_envHandle), issuer, serial, certificate);
}

unsigned PYXZEPHGSSEnvPKI::getInfoByLabelFromAllCert(PYXZEPHInternalName* name,
                                                     PYXASNx509Certificate*& certificate,
                                                     PYXKRYKey*& key) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHGSSEnvPKI::getInfoByLabelFromAllCert()");
    certificate = nullptr;
    key = nullptr;
    return m_global.getENMgr().getInfoByLabelFromAllCert(static_cast<std::uint32_t>(m_envHandle),
                                                         name, certificate, key);
}

unsigned PYXZEPHGSSEnvPKI::readCertByLabelFromAllCert(
    PYXZEPHInternalName* name, const std::function<unsigned(const PYXASNx509Certificate&)>& use) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHGSSEnvPKI::readCertByLabelFromAllCert()");
    return m_global.getENMgr().readCertByLabelFromAllCert(static_cast<std::uint32_t>(m_envHandle),
                                                          name, use);
}

unsigned PYXZEPHGSSEnvPKI::useRecipientState(
    PYXZEPHInternalName* name,
    const std::function<PYXZEPHRecipientState*(const PYXASNx509Certificate&, unsigned&)>& make,
    const std::function<unsigned(PYXZEPHRecipientState&)>& use) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHGSSEnvPKI::useRecipientState()");
    return m_global.getENMgr().useRecipientState(static_cast<std::uint32_t>(m_envHandle), name,
                                                 make, use);
}

unsigned PYXZEPHGSSEnvPKI::validateCert(const PYXASNx509Certificate& certificate, bool* valid) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "PYXZEPHGSSEnvPKI::validateCert()");
    bool ok = m_global.getENMgr().certIsValid(static_cast<std::uint32_t>(m_envHandle), certificate);
    if (valid)
        *valid = ok;
    return PYXZEPH_OK;
}

const PYXZEPHSignerCallbacks* PYXZEPHGSSEnvPKI::getSignerCertCallback() {
    return m_global.getENMgr().getSignerCertCallback(static_cast<std::uint32_t>(m_envHandle));
}
