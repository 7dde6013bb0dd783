// Builders of names, requests, certificates and validity periods.
#include "kmbuild.h"

#include <stdio.h>

#include <algorithm>
#include <ctime>

#include "asnpkcs10.h"
#include "asnpkcs8.h"
#include "asnx509certificate.h"
#include "kmcrypto.h"
#include "kmdb.h"
#include "kmrecords.h"
#include "kmstrings.h"
#include "pyxasnoid.h"
#include "pyxasnutility.h"
#include "pyxkryutility.h"
#include "pyxsystem.h"
#include "pyxtrace.h"

#define KM_TRACE(text) PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, text)

namespace {

constexpr long kDay = 86400;
constexpr long kYear = 365 * kDay;
constexpr unsigned int kDefaultDays = 365;

void asnOrThrow(int rc, const char* what) {
    if (rc != 0)
        throw PYXASNException(__FILE_NAME__, __LINE__, rc, what);
}

long secondsOf(const PYXASNMarritTime& t) {
    std::time_t value = 0;
    asnOrThrow(t.get_value(value), "time not readable");
    return static_cast<long>(value);
}

long now() {
    return static_cast<long>(std::time(nullptr));
}

void traceRestriction(long issuerFrom, long issuerTo, long from, long to) {
    PYXTrace* trace = PYXTrace::s_defaultTracePtr;
    if (!trace || !trace->isActive(PYXTRACE_KM, PYXTRACE_ENTRY))
        return;
    char text[160];
    snprintf(text, sizeof text,
             "KMCMS_MakeValidity: restrict validity from %ld to %ld, issued from %d, to %ld",
             issuerFrom, issuerTo, static_cast<int>(from), to);
    trace->write(__FILE_NAME__, __LINE__, PYXTRACE_KM, PYXTRACE_ENTRY, text);
}

}  // namespace

void KMCMS_MakeX500Name(const PYXKM_DNItem& subject, PYXASNx500Name& out) {
    char* text = nullptr;
    int rc = KMCMS_ConvertDNItemTo2253String(&subject, &text);
    if (rc != 0)
        throw rc;
    rc = out.set_rdn_bigendian(false);
    if (rc == 0)
        rc = out.set_value_C(text, '?');
    PYXKM_Free(text);
    asnOrThrow(rc, "name not set");
}

void KMCMS_MakeCertReqInfo(const PYXASNx500Name& subject, const PYXASNSubjectPublicKeyInfo& keyInfo,
                           const PYXBuffer& attributesDER, PYXASNCertificationRequestInfo& out) {
    asnOrThrow(out.version.set_value(0), "request version not set");
    KMCMS_CopyAsnObject(subject, out.subject);
    KMCMS_CopyAsnObject(keyInfo, out.subjectPublicKeyInfo);
    if (attributesDER.getLength() != 0)
        PYXASNUtility::setDEREncoding(attributesDER.get(), out.attributes);
}

void KMCMS_MakeCertReq(const PYXASNCertificationRequestInfo& info,
                       const PYXASNAlgorithmID& signatureAlgorithm,
                       const PYXASNBitString& signature, PYXASNCertificationRequest& out) {
    KMCMS_CopyAsnObject(info, out.certificationRequestInfo);
    KMCMS_CopyAsnObject(signatureAlgorithm, out.signatureAlgorithm);
    KMCMS_CopyAsnObject(signature, out.signature);
}

void KMCMS_MakeTBSCertificate(int version, const PYXASNInteger& serial,
                              const PYXASNAlgorithmID& signatureAlgorithm,
                              const PYXASNx500Name& issuer, const PYXASNValidity& validity,
                              const PYXASNx500Name& subject,
                              const PYXASNSubjectPublicKeyInfo& keyInfo,
                              const PYXBuffer& extensionsDER, PYXASNTBSCertificate& out) {
    asnOrThrow(out.version.set_value(static_cast<PYXASNx509VersionType>(version)),
               "version not set");
    KMCMS_CopyAsnObject(serial, out.serialNumber);
    KMCMS_CopyAsnObject(signatureAlgorithm, out.signature);
    KMCMS_CopyAsnObject(issuer, out.issuer);
    KMCMS_CopyAsnObject(validity, out.validity);
    KMCMS_CopyAsnObject(subject, out.subject);
    KMCMS_CopyAsnObject(keyInfo, out.subjectPublicKeyInfo);
    if (extensionsDER.getLength() != 0)
        PYXASNUtility::setDEREncoding(extensionsDER.get(), out.extensions.inner);
    else
        asnOrThrow(out.extensions.empty(), "extensions not emptied");
}

void KMCMS_AssembleCertificate(const PYXASNTBSCertificate& tbs,
                               const PYXASNAlgorithmID& signatureAlgorithm,
                               const PYXASNBitString& signature, PYXASNx509Certificate& out) {
    KMCMS_CopyAsnObject(tbs, out.tbsCertificate);
    KMCMS_CopyAsnObject(signatureAlgorithm, out.signatureAlgorithm);
    KMCMS_CopyAsnObject(signature, out.signatureValue);
}

void KMCMS_SetTime(long time, PYXASNMarritTime& out) {
    tm broken{};
    if (!pyx_gmtime(static_cast<time_t>(time), &broken))
        throw static_cast<int>(PYXKM_ERR_GET_TIME);
    asnOrThrow(out.set_value(&broken), "time not set");
}

void KMCMS_MakeValidityFromNow(unsigned int numValidDays, PYXASNValidity& out) {
    if (numValidDays == 0)
        numValidDays = kDefaultDays;
    long t = now();
    KMCMS_SetTime(t - kDay, out.notBefore);
    KMCMS_SetTime(t + static_cast<long>(numValidDays) * kDay, out.notAfter);
}

void KMCMS_MakeValidity(unsigned int numValidDays, const PYXASNValidity& issuerValidity,
                        PYXASNValidity& out) {
    if (!KMCMS_IsValidityCurrent(issuerValidity))
        throw static_cast<int>(PYXKM_ERR_VALIDATION_KEY_VALIDITY);
    long t = now();
    long issuerFrom = secondsOf(issuerValidity.notBefore);
    long issuerTo = secondsOf(issuerValidity.notAfter);
    long age = t - issuerFrom;
    long from = age > kDay ? t - kDay : t - (age - 1);
    long to = numValidDays != 0 ? t + static_cast<long>(numValidDays) * kDay
                                : t + std::min(kYear, issuerTo - t - 1);
    KMCMS_SetTime(from, out.notBefore);
    KMCMS_SetTime(to, out.notAfter);
    if (!KMCMS_IsValidityWithin(out, issuerValidity)) {
        traceRestriction(issuerFrom, issuerTo, secondsOf(out.notBefore), secondsOf(out.notAfter));
        throw static_cast<int>(PYXKM_ERR_VALIDATION_KEY_VALIDITY_PERIOD);
    }
}

void KMCMS_MakeCertificate(int version, const PYXASNInteger& serial,
                           const PYXASNx500Name& issuer, const PYXASNx500Name& subject,
                           unsigned int numValidDays, const PYXBuffer& issuerValidityDER,
                           const PYXBuffer& extensionsDER, const PYXASNPrivateKeyInfo& signerKey,
                           const PYXASNSubjectPublicKeyInfo& subjectKeyInfo,
                           const PYXASNAlgorithmID& signatureAlgorithm,
                           PYXASNx509Certificate& out) {
    KM_TRACE("KMCMS_MakeCertificate()");
    if (numValidDays > kKMMaxValidDays)
        throw static_cast<int>(PYXKM_ERR_EXPIRE_DAYS_TOO_LARGE);
    if (version < X509_V1 || version > X509_V3)
        throw static_cast<int>(PYXKM_ERR_VALIDATION_KEY_WRONG_VERSION);
    PYXASNValidity validity;
    if (issuerValidityDER.getLength() == 0) {
        KMCMS_MakeValidityFromNow(numValidDays, validity);
    } else {
        PYXASNValidity issuerValidity;
        PYXASNUtility::setDEREncoding(issuerValidityDER.get(), issuerValidity);
        KMCMS_MakeValidity(numValidDays, issuerValidity, validity);
    }
    PYXASNTBSCertificate tbs;
    KMCMS_MakeTBSCertificate(version, serial, signatureAlgorithm, issuer, validity, subject,
                             subjectKeyInfo, extensionsDER, tbs);
    PYXASNBitString signature;
    KMCMS_SignData(signerKey, PYXASNUtility::getDEREncoding(tbs), signatureAlgorithm, signature);
    KMCMS_AssembleCertificate(tbs, signatureAlgorithm, signature, out);
}

void KMCMS_MakeSelfSignedCertificate(int version, unsigned int keySize, const PYXASNx500Name& name,
                                     unsigned int numValidDays,
                                     const unsigned char* extensionsData,
                                     unsigned int extensionsLength, PYXBuffer& certificateDER,
                                     PYXBuffer& privateKeyInfoDER) {
    PYXASNSubjectPublicKeyInfo keyInfo;
    PYXASNPrivateKeyInfo privateKeyInfo(PYXASN_SENSITIVE);
    kmNewRSAKey(keySize, keyInfo, privateKeyInfo);
    PYXASNAlgorithmID algorithm;
    kmSetMD5WithRSA(algorithm);
    PYXASNInteger serial;
    asnOrThrow(serial.set_value(static_cast<std::int32_t>(now())), "serial not set");
    PYXBuffer extensions(extensionsLength, extensionsData);
    PYXASNx509Certificate certificate;
    KMCMS_MakeCertificate(version, serial, name, name, numValidDays, PYXBuffer(), extensions,
                          privateKeyInfo, keyInfo, algorithm, certificate);
    certificateDER = PYXASNUtility::getDEREncoding(certificate);
    privateKeyInfoDER = PYXASNUtility::getDEREncoding(privateKeyInfo);
    privateKeyInfoDER.setSensitiveData();
}

void kmNewRSAKey(unsigned int bits, PYXASNSubjectPublicKeyInfo& publicKey,
                 PYXASNPrivateKeyInfo& privateKey) {
    PYXKRYKeyPair pair = KMCMS_RSA_GenerateKeyPair(bits);
    PYXKRYUtility::convertPublicKey(pair.getPublicKey(), publicKey);
    PYXKRYUtility::convertPrivateKey(pair.getPrivateKey(), privateKey);
}

void kmSetMD5WithRSA(PYXASNAlgorithmID& out) {
    static const unsigned char kNull[] = {0x05, 0x00};
    asnOrThrow(out.algorithm.set_value(PYXASNOID::VALUE_MD5WithRSASignature, 7),
               "algorithm not set");
    PYXASNUtility::setDEREncoding(PYXASNCBuffer(const_cast<unsigned char*>(kNull), sizeof kNull),
                                  out.parameters);
}

PYXBuffer kmSignedRequest(const PYXASNx500Name& subject, const PYXASNSubjectPublicKeyInfo& keyInfo,
                          const PYXASNPrivateKeyInfo& key) {
    PYXASNCertificationRequestInfo info;
    KMCMS_MakeCertReqInfo(subject, keyInfo, PYXBuffer(), info);
    PYXASNAlgorithmID algorithm;
    kmSetMD5WithRSA(algorithm);
    PYXASNBitString signature;
    KMCMS_SignData(key, PYXASNUtility::getDEREncoding(info), algorithm, signature);
    PYXASNCertificationRequest request;
    KMCMS_MakeCertReq(info, algorithm, signature, request);
    return PYXASNUtility::getDEREncoding(request);
}

void kmMinimalInteger(const unsigned char*& bytes, std::uint32_t& length) {
    while (length > 1 && ((bytes[0] == 0x00 && bytes[1] < 0x80) ||
                          (bytes[0] == 0xFF && bytes[1] >= 0x80))) {
        ++bytes;
        --length;
    }
}
