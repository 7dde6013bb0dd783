// Signed data: one signer with three authenticated attributes on build;
// every signer checked on parse, over the bytes as received.
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "asntime.h"
#include "pyxasnutility.h"
#include "pyxexception.h"
#include "pyxstdexcept.h"
#include "pyxzephsign.h"
#include "pyxzephutil.h"
#include "zephsignint.h"

namespace {

const char* const kSource = kZephBuilderSource;

typedef PYXASNImplicit<PYXASNExtendedCertsAndCertificates, 2, 0> Certificates;

// An attribute of one value: the value's SET OF encoded into the raw values.
template <class T, class Fill>
bool addAttribute(PYXASNAttributes& attributes, int row, Fill fill) {
    PYXASNAttribute* a = attributes.add_child();
    if (!a)
        return false;
    zephsign::setOID(a->type, row);
    PYXASNSetOf<T> values;
    T* v = values.add_child();
    if (!v || !fill(*v))
        return false;
    PYXASNBuffer der;
    return zephsign::encode(values, der) && zephsign::decode(der, a->values);
}

// The one value of an attribute's SET OF; false when there is not exactly one.
template <class T>
bool attributeValue(const PYXASNAttribute& attribute, PYXASNSetOf<T>& values) {
    PYXASNBuffer der;
    return zephsign::encode(attribute.values, der) && zephsign::decode(der, values) &&
           values.get_child_count() == 1;
}

// The signer's certificate search key: the issuer's DER, then the serial's.
bool searchKey(const PYXASNx500Name& issuer, const PYXASNInteger& serial, PYXASNBuffer& key) {
    PYXASNBuffer s;
    if (!zephsign::encode(issuer, key) || !zephsign::encode(serial, s))
        return false;
    return key.append(s.current, s.remaining) == 0;
}

bool sameBytes(const PYXASNCBuffer& a, const PYXASNCBuffer& b) {
    return a.remaining == b.remaining && std::memcmp(a.current, b.current, a.remaining) == 0;
}

// The contents octets of a content choice: for data its value, else the
// DER of the alternative without identifier and length.
bool contentOctets(const PYXASNChoice& content, const PYXASNOctetString* data, PYXASNBuffer& der,
                   PYXASNCBuffer& out) {
    if (content.selected() == 0 && data) {
        unsigned char* bytes = nullptr;
        std::uint32_t n = 0;
        if (data->get_value(bytes, n) != 0)
            return false;
        out.set(bytes, n);
        return true;
    }
    return zephsign::encode(content, der) && zephsign::contentsOf(der, out);
}

}  // namespace

unsigned PYXZEPHPKCS7Builder::digestBy(unsigned quality, const PYXASNCBuffer& data,
                                       PYXASNBuffer*& out) {
    out = nullptr;
    switch (quality) {
    case 1:
        return m_kry->digestData_MD5(data, out);
    case 2:
        return m_kry->digestData_MD2(data, out);
    case 3:
        return m_kry->digestData_SHA1(data, out);
    default:
        return PYXZEPH_BAD_QOS;
    }
}

unsigned PYXZEPHPKCS7Builder::buildSignedData(const PYXASNAlgorithmID* digest,
                                              const PYXZEPHContentInfo& inner,
                                              unsigned char detached, PYXZEPHContentInfo*& out) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHPKCS7Builder::buildSignedData()");
    out = nullptr;
    if (!m_pki)
        return PYXZEPH_NULL_ARGUMENT;
    PYXASNx509Certificate* c = nullptr;
    PYXKRYKey* k = nullptr;
    unsigned rc = m_pki->getSignerInfoFromCred(c, k);
    std::unique_ptr<PYXASNx509Certificate> certificate(c);
    std::unique_ptr<PYXKRYKey> key(k);
    if (rc != 0)
        return rc;
    if (!certificate || !key)
        return PYXZEPH_NO_CERTIFICATE;
    return zephsign::guard(PYXZEPH_ASN_FAILURE, [&]() -> unsigned {
        std::unique_ptr<PYXZEPHContentInfo> outer(new (std::nothrow) PYXZEPHContentInfo());
        if (!outer)
            return PYXZEPH_NO_MEMORY;
        zephsign::setOID(outer->contentType, ZEPH_OID_PKCS7_SIGNED);
        PYXZEPHSignedData& sd = outer->content.inner.signedData;
        sd.version.set_value(1);
        outer->content.inner.select(3);
        unsigned quality = determineQualityOfSigning(digest);
        if (quality == 0) {
            zephsign::message(kSource, __LINE__,
                              "pkcs7BUILDER::buildSignedData invalid quality of signing paramter.");
            return PYXZEPH_BAD_QOS;
        }
        PYXASNAlgorithmID* listed = sd.digestAlgorithms.add_child();
        if (!listed || !zephsign::copy(digest->algorithm, listed->algorithm) ||
            setAlgorithmIDParametersToNull(*listed) != 0)
            return PYXZEPH_NO_MEMORY;

        PYXASNBuffer innerDer;
        if (!zephsign::encode(inner, innerDer))
            return PYXZEPH_NO_MEMORY;
        if (detached) {
            if (!zephsign::copy(inner.contentType, sd.contentInfo.contentType))
                return PYXZEPH_NO_MEMORY;
        } else if (!zephsign::decode(innerDer, sd.contentInfo)) {
            return PYXZEPH_NO_MEMORY;
        }
        if (m_sendCerts) {
            PYXASNx509Certificate* carried = sd.certificates.inner.add_child();
            if (!carried || !zephsign::copy(*certificate, *carried))
                return PYXZEPH_NO_MEMORY;
        }

        PYXZEPHSignerInfo* si = sd.signerInfos.add_child();
        if (!si)
            return PYXZEPH_NO_MEMORY;
        si->version.set_value(1);
        PYXASNUtility::getIssuerAndSerialNumber(certificate->tbsCertificate.issuer,
                                                certificate->tbsCertificate.serialNumber,
                                                si->issuerAndSerialNumber);
        if (!zephsign::copy(*listed, si->digestAlgorithm) ||
            !zephsign::copy(certificate->tbsCertificate.subjectPublicKeyInfo.algorithm.algorithm,
                            si->digestEncryptionAlgorithm.algorithm) ||
            setAlgorithmIDParametersToNull(si->digestEncryptionAlgorithm) != 0)
            return PYXZEPH_NO_MEMORY;

        PYXASNBuffer contentDer;
        PYXASNCBuffer octets;
        if (!contentOctets(inner.content.inner, &inner.content.inner.data, contentDer, octets))
            return PYXZEPH_NO_MEMORY;
        PYXASNBuffer* hash = nullptr;
        rc = digestBy(quality, octets, hash);
        std::unique_ptr<PYXASNBuffer> ownedHash(hash);
        if (rc != 0)
            return rc;

        // contentType, signingTime, messageDigest: the DER order of the SET OF.
        PYXASNAttributes& attributes = si->authenticatedAttributes.inner;
        std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        bool added =
            addAttribute<PYXASNObjectID>(
                attributes, ZEPH_OID_PKCS9_CONTENT_TYPE,
                [&](PYXASNObjectID& v) { return zephsign::copy(inner.contentType, v); }) &&
            addAttribute<PYXASNUTCTime>(attributes, ZEPH_OID_PKCS9_SIGNING_TIME,
                                        [&](PYXASNUTCTime& v) {
                                            return v.set_value(utc.tm_year + 1900, utc.tm_mon + 1,
                                                               utc.tm_mday, utc.tm_hour,
                                                               utc.tm_min, utc.tm_sec, 0, 0) == 0;
                                        }) &&
            addAttribute<PYXASNOctetString>(attributes, ZEPH_OID_PKCS9_MESSAGE_DIGEST,
                                            [&](PYXASNOctetString& v) {
                                                return v.set_value(hash->current,
                                                                   hash->remaining) == 0;
                                            });
        if (!added)
            return PYXZEPH_NO_MEMORY;
        PYXASNBuffer signedBytes;
        if (!zephsign::encode(si->authenticatedAttributes, signedBytes) || !signedBytes.remaining)
            return PYXZEPH_NO_MEMORY;
        signedBytes.current[0] = 0x31;
        PYXASNBuffer* signature = nullptr;
        rc = m_kry->sign(si->digestAlgorithm, si->digestEncryptionAlgorithm, *key, signedBytes,
                         signature);
        std::unique_ptr<PYXASNBuffer> ownedSignature(signature);
        if (rc != 0)
            return rc;
        if (si->encryptedDigest.set_value(signature->current, signature->remaining) != 0)
            return PYXZEPH_NO_MEMORY;
        out = outer.release();
        return 0;
    });
}

const PYXASNAttribute* PYXZEPHPKCS7Builder::findAttribute(const PYXASNAttributes& attributes,
                                                          gss_OID oid) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "PYXZEPHPKCS7Builder::findAttribute()");
    for (unsigned i = 0; i < attributes.get_child_count(); ++i) {
        const PYXASNAttribute* a = attributes.get_child(i);
        PYXASNBuffer der;
        if (a && a->type.get_value(der) == 0 && der.remaining == oid->length &&
            std::memcmp(der.current, oid->elements, oid->length) == 0) {
            zephsign::message(kSource, __LINE__, "attribute present");
            return a;
        }
    }
    zephsign::message(kSource, __LINE__, "attribute not present");
    return nullptr;
}

unsigned PYXZEPHPKCS7Builder::findSignerCertificate(const PYXZEPHSignerInfo& signer,
                                                    const Certificates& certificates,
                                                    PYXASNx509Certificate& certificate,
                                                    PYXASNBuffer& origin) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHPKCS7Builder::findSignerCertificate()");
    origin.clear();
    const PYXASNIssuerAndSerialNumber& wanted = signer.issuerAndSerialNumber;
    PYXASNBuffer key;
    if (!searchKey(wanted.issuer, wanted.serialNumber, key))
        return PYXZEPH_NO_MEMORY;
    PYXZEPHSignerCallbacks callbacks = {nullptr, nullptr, nullptr};
    if (const PYXZEPHSignerCallbacks* c = m_pki->getSignerCertCallback())
        callbacks = *c;
    gss_buffer_desc keyBuffer = {key.remaining, key.current};
    const char* line = nullptr;
    unsigned count = certificates.inner.get_child_count();
    if (count) {
        const PYXASNx509Certificate* match = nullptr;
        for (unsigned i = 0; i < count && !match; ++i) {
            const PYXASNx509Certificate* c = certificates.inner.get_child(i);
            PYXASNBuffer own;
            if (c && searchKey(c->tbsCertificate.issuer, c->tbsCertificate.serialNumber, own) &&
                sameBytes(own, key))
                match = c;
        }
        if (!match)
            return PYXZEPH_NO_CERTIFICATE;
        if (!zephsign::copy(*match, certificate))
            return PYXZEPH_NO_MEMORY;
        line = "retreived from cert";
        bool valid = false;
        m_pki->validateCert(certificate, &valid);
        if (!valid)
            return PYXZEPH_SIGNER_INVALID;
        if (callbacks.store_cert) {
            PYXASNBuffer der;
            if (!zephsign::encode(certificate, der))
                return PYXZEPH_NO_MEMORY;
            gss_buffer_desc certBuffer = {der.remaining, der.current};
            callbacks.store_cert(&keyBuffer, &certBuffer);
        }
    } else {
        gss_buffer_t answer = callbacks.lookup_cert ? callbacks.lookup_cert(&keyBuffer) : nullptr;
        if (answer) {
            bool read = answer->value && answer->length && answer->length <= 0xFFFFFFFFu &&
                        zephsign::decode(PYXASNCBuffer(static_cast<unsigned char*>(answer->value),
                                                       static_cast<std::uint32_t>(answer->length)),
                                         certificate);
            if (callbacks.free_cert)
                callbacks.free_cert(answer);
            if (read)
                line = "retreived from cache";
        }
        if (!line) {
            unsigned rc = m_pki->getCertByIssuerAndSNFromAllCert(wanted.issuer, wanted.serialNumber,
                                                                 certificate);
            if (rc != 0)
                return rc;
            line = "retreived from kdb";
            // A key-database certificate is checked like one that travelled.
            bool valid = false;
            m_pki->validateCert(certificate, &valid);
            if (!valid)
                return PYXZEPH_SIGNER_INVALID;
        }
    }
    PYXASNBuffer subject;
    if (origin.append(line) != 0 || origin.append('\n') != 0 ||
        certificate.tbsCertificate.subject.get_value_UTF8(subject) != 0 ||
        origin.append(subject.current, subject.remaining) != 0 || origin.append('\0') != 0)
        return PYXZEPH_NO_MEMORY;
    return 0;
}

unsigned PYXZEPHPKCS7Builder::verifyCurrentSigner(const PYXZEPHSignerInfo& signer,
                                                  const PYXASNx509Certificate& certificate,
                                                  const PYXASNCBuffer& data, bool* verified) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHPKCS7Builder::verifyCurrentSigner()");
    *verified = false;
    if (determineDigestEncryptionAlgorithm(&signer.digestEncryptionAlgorithm) != 1)
        return PYXZEPH_BAD_DIGEST_ENCRYPTION;
    unsigned char* sig = nullptr;
    std::uint32_t sigLength = 0;
    if (signer.encryptedDigest.get_value(sig, sigLength) != 0)
        return PYXZEPH_ASN_FAILURE;
    PYXASNBuffer* recovered = nullptr;
    unsigned rc = m_kry->decryptData_RSAPKCS(PYXASNCBuffer(sig, sigLength), certificate, recovered);
    std::unique_ptr<PYXASNBuffer> block(recovered);
    if (rc != 0)
        return rc;
    unsigned quality = determineQualityOfSigning(&signer.digestAlgorithm);
    if (quality == 0)
        return PYXZEPH_BAD_QOS;
    // Exactly one DER DigestInfo fills the block, for the signer's own
    // digest algorithm: a lax reader lets forged signatures through.
    PYXASNDigestInfo info;
    PYXASNCBuffer view(*block);
    if (info.read(view) != 0 || view.remaining != 0)
        return 0;
    PYXASNBuffer again;
    if (!zephsign::encode(info, again) || !sameBytes(again, *block))
        return 0;
    PYXASNBuffer mine, theirs;
    if (info.digestAlgorithm.algorithm.get_value(theirs) != 0 ||
        signer.digestAlgorithm.algorithm.get_value(mine) != 0 || !sameBytes(mine, theirs))
        return 0;
    if (info.digestAlgorithm.parameters.is_present()) {
        PYXASNBuffer parameters;
        static const unsigned char kNull[] = {0x05, 0x00};
        if (!zephsign::encode(info.digestAlgorithm.parameters, parameters) ||
            !sameBytes(parameters, PYXASNCBuffer(const_cast<unsigned char*>(kNull), 2)))
            return 0;
    }
    unsigned char* expected = nullptr;
    std::uint32_t expectedLength = 0;
    if (info.digest.get_value(expected, expectedLength) != 0)
        return 0;
    PYXASNBuffer* hash = nullptr;
    rc = digestBy(quality, data, hash);
    std::unique_ptr<PYXASNBuffer> ownedHash(hash);
    if (rc != 0)
        return rc;
    *verified = sameBytes(*hash, PYXASNCBuffer(expected, expectedLength));
    return 0;
}

unsigned PYXZEPHPKCS7Builder::parseSignedData(std::deque<PYXASNAlgorithmID*>*& digests,
                                              PYXZEPHInternalNameSet*& signers,
                                              const PYXZEPHContentInfo& info,
                                              const PYXASNBuffer* detachedSignature,
                                              PYXZEPHContentInfo*& inner, std::tm& signingTime) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHPKCS7Builder::parseSignedData()");
    digests = nullptr;
    deleteInternalNameSet(&signers);
    inner = nullptr;
    std::memset(&signingTime, 0, sizeof signingTime);
    if (!m_pki)
        return PYXZEPH_NULL_ARGUMENT;
    return zephsign::guard(PYXZEPH_ASN_FAILURE, [&]() -> unsigned {
        std::unique_ptr<PYXZEPHContentInfo> detachedInfo;
        const PYXZEPHSignedData* sd = nullptr;
        PYXASNBuffer contentDer;
        PYXASNCBuffer octets;
        if (!detachedSignature) {
            if (!zephsign::isOID(info.contentType, ZEPH_OID_PKCS7_SIGNED)) {
                zephsign::message(kSource, __LINE__, "content type is not signedData");
                return 0;
            }
            if (!info.content.is_present() || info.content.inner.selected() != 3)
                return PYXZEPH_NOT_CONTENT_INFO;
            sd = &info.content.inner.signedData;
            const PYXZEPHSignedContentInfo& ci = sd->contentInfo;
            if (ci.content.is_present() &&
                !contentOctets(ci.content.inner, &ci.content.inner.data, contentDer, octets))
                return PYXZEPH_NOT_CONTENT_INFO;
        } else {
            detachedInfo.reset(new (std::nothrow) PYXZEPHContentInfo());
            if (!detachedInfo)
                return PYXZEPH_NO_MEMORY;
            if (!zephsign::decode(*detachedSignature, *detachedInfo))
                return PYXZEPH_NOT_CONTENT_INFO;
            if (!zephsign::isOID(detachedInfo->contentType, ZEPH_OID_PKCS7_SIGNED))
                return PYXZEPH_BAD_CONTENT_TYPE;
            if (!detachedInfo->content.is_present() || detachedInfo->content.inner.selected() != 3)
                return PYXZEPH_NOT_CONTENT_INFO;
            sd = &detachedInfo->content.inner.signedData;
            if (info.content.is_present() &&
                !contentOctets(info.content.inner, &info.content.inner.data, contentDer, octets))
                return PYXZEPH_NOT_CONTENT_INFO;
        }

        unsigned status = 0;
        for (unsigned i = 0; i < sd->signerInfos.get_child_count(); ++i) {
            const PYXZEPHSignerInfo* si = sd->signerInfos.get_child(i);
            if (!si)
                continue;
            PYXASNx509Certificate certificate;
            PYXASNBuffer origin;
            status = findSignerCertificate(*si, sd->certificates, certificate, origin);
            if (status == PYXZEPH_NO_CERTIFICATE || status == PYXZEPH_SIGNER_INVALID)
                continue;
            if (status != 0)
                break;
            unsigned quality = determineQualityOfSigning(&si->digestAlgorithm);
            PYXASNBuffer* hash = nullptr;
            status = digestBy(quality, octets, hash);
            std::unique_ptr<PYXASNBuffer> ownedHash(hash);
            if (status != 0)
                continue;

            const PYXASNAttributes& attributes = si->authenticatedAttributes.inner;
            bool withAttributes = si->receivedAttributes().remaining != 0 ||
                                  attributes.get_child_count() != 0;
            PYXASNBuffer signedBytes;
            PYXASNCBuffer toVerify = octets;
            const PYXASNAttribute* timeAttribute = nullptr;
            if (withAttributes) {
                const PYXASNAttribute* md =
                    findAttribute(attributes, ZEPHGetOID(ZEPH_OID_PKCS9_MESSAGE_DIGEST));
                PYXASNSetOf<PYXASNOctetString> values;
                unsigned char* sent = nullptr;
                std::uint32_t sentLength = 0;
                if (!md || !attributeValue(*md, values) ||
                    values.get_child(0)->get_value(sent, sentLength) != 0 ||
                    !sameBytes(*hash, PYXASNCBuffer(sent, sentLength)))
                    continue;
                if (si->receivedAttributes().remaining) {
                    if (signedBytes.append(si->receivedAttributes().current,
                                           si->receivedAttributes().remaining) != 0)
                        return PYXZEPH_NO_MEMORY;
                } else if (!zephsign::encode(si->authenticatedAttributes, signedBytes)) {
                    continue;
                }
                signedBytes.current[0] = 0x31;
                toVerify = signedBytes;
                timeAttribute = findAttribute(attributes, ZEPHGetOID(ZEPH_OID_PKCS9_SIGNING_TIME));
            }
            bool verified = false;
            status = verifyCurrentSigner(*si, certificate, toVerify, &verified);
            if (status != 0 || !verified)
                continue;

            PYXASNSetOf<PYXASNUTCTime> times;
            unsigned y, mo, d, h, mi, s;
            int zh, zm;
            if (timeAttribute && attributeValue(*timeAttribute, times) &&
                times.get_child(0)->get_value(y, mo, d, h, mi, s, zh, zm) == 0) {
                std::tm t{};
                t.tm_year = static_cast<int>(y) - 1900;
                t.tm_mon = static_cast<int>(mo) - 1;
                t.tm_mday = static_cast<int>(d);
                t.tm_hour = static_cast<int>(h);
                t.tm_min = static_cast<int>(mi);
                t.tm_sec = static_cast<int>(s);
                t.tm_isdst = -1;
                std::time_t when = std::mktime(&t);
                if (when != static_cast<std::time_t>(-1))
                    localtime_r(&when, &signingTime);
            }
            if (!signers && !(signers = new (std::nothrow) PYXZEPHInternalNameSet()))
                return PYXZEPH_NO_MEMORY;
            PYXZEPHInternalName name;
            if (name.Set(ZEPHGetOID(ZEPH_OID_USER_NAME), &origin) != 0)
                return PYXZEPH_NO_MEMORY;
            int index = 0;
            status = signers->AddMember(&name, index);
            if (status != 0)
                return status;
            if (!digests && !(digests = new (std::nothrow) std::deque<PYXASNAlgorithmID*>()))
                return PYXZEPH_NO_MEMORY;
            std::unique_ptr<PYXASNAlgorithmID> listed(new (std::nothrow) PYXASNAlgorithmID());
            if (!listed || !zephsign::copy(si->digestAlgorithm, *listed))
                return PYXZEPH_NO_MEMORY;
            digests->push_back(listed.release());
        }
        if (status == 0 && !detachedSignature) {
            std::unique_ptr<PYXZEPHContentInfo> copy(new (std::nothrow) PYXZEPHContentInfo());
            if (!copy || !zephsign::copy(sd->contentInfo, *copy))
                return PYXZEPH_NO_MEMORY;
            inner = copy.release();
        }
        return status;
    });
}
