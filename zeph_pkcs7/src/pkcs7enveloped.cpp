// Enveloped data: a new content key per message, encrypted for each
// recipient; on parse the first recipient the environment holds a key for
// opens it.
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>

#include "pyxasnutility.h"
#include "pyxder.h"
#include "pyxexception.h"
#include "pyxkryalgorithm.h"
#include "pyxkryutility.h"
#include "pyxstdexcept.h"
#include "pyxzephsign.h"
#include "pyxzephutil.h"
#include "zephsignint.h"

namespace {

const char* const kSource = kZephBuilderSource;

// The key length in bytes the content algorithm takes; 0 when any will do.
std::uint32_t contentKeyLength(unsigned quality, const PYXASNAlgorithmID& algorithm) {
    switch (quality) {
    case 1: {
        unsigned bits = zephsign::rc2ParameterBits(algorithm);
        return bits ? (bits + 7) / 8 : 0;
    }
    case 3:
        return 8;
    case 4:
        return 24;
    default:
        return 0;
    }
}

// The key transport to one recipient, made from its certificate and kept by
// the environment: the RecipientInfo's issuer and serial (DER) and the RSA
// encryption to its public key.
struct RecipientKey : PYXZEPHRecipientState {
    PYXASNBuffer issuerAndSerial;
    std::unique_ptr<PYXKRYEncryptionAlgorithm> cipher;
};

// Made from the certificate in place; only its public key is used, so the
// record's private key stays encrypted.
PYXZEPHRecipientState* makeRecipientKey(PYXZEPHKry& kry, const PYXASNx509Certificate& certificate,
                                        unsigned& status) {
    std::unique_ptr<RecipientKey> made(new (std::nothrow) RecipientKey());
    if (!made) {
        status = PYXZEPH_NO_MEMORY;
        return nullptr;
    }
    status = zephsign::guard(PYXZEPH_ASN_FAILURE, [&] {
        PYXASNIssuerAndSerialNumber issuerAndSerial;
        PYXASNUtility::getIssuerAndSerialNumber(certificate.tbsCertificate.issuer,
                                                certificate.tbsCertificate.serialNumber,
                                                issuerAndSerial);
        return zephsign::encode(issuerAndSerial, made->issuerAndSerial)
                   ? 0u
                   : unsigned(PYXZEPH_NO_MEMORY);
    });
    if (status != 0)
        return nullptr;
    PYXKRYEncryptionAlgorithm* cipher = nullptr;
    status = kry.makeEncryption_RSAPKCS(certificate.tbsCertificate.subjectPublicKeyInfo, cipher);
    made->cipher.reset(cipher);
    return status == 0 ? made.release() : nullptr;
}

// Appends one DER element of the tag around the pieces; false without memory.
bool putElement(PYXASNBuffer& out, unsigned char tag, std::initializer_list<PYXASNCBuffer> pieces) {
    std::uint64_t length = 0;
    for (const PYXASNCBuffer& piece : pieces)
        length += piece.remaining;
    const PYXDERHeader header(tag, length);
    if (header.size() + length + out.remaining > 0xFFFFFFFFu ||
        out.append(header.data(), static_cast<std::uint32_t>(header.size())) != 0)
        return false;
    for (const PYXASNCBuffer& piece : pieces)
        if (piece.remaining && out.append(piece.current, piece.remaining) != 0)
            return false;
    return true;
}

// rsaEncryption with NULL parameters, as setAlgorithmIDParametersToNull leaves it.
bool putRSAEncryption(PYXASNBuffer& out) {
    static const unsigned char kNull[] = {0x05, 0x00};
    const gss_OID oid = ZEPHGetOID(ZEPH_OID_RSA_ENCRYPTION);
    PYXASNBuffer id;
    return putElement(id, 0x06,
                      {PYXASNCBuffer(static_cast<unsigned char*>(oid->elements),
                                     static_cast<std::uint32_t>(oid->length))}) &&
           putElement(out, 0x30,
                      {id, PYXASNCBuffer(const_cast<unsigned char*>(kNull), sizeof kNull)});
}

// Each member of the recipient set in order; the first failing status.
unsigned eachRecipient(PYXZEPHInternalNameSet* recipients,
                       const std::function<unsigned(PYXZEPHInternalName*)>& add) {
    for (PYXZEPHInternalName* member = recipients ? recipients->GetMember(nullptr) : nullptr;
         member; member = recipients->GetMember(member))
        if (unsigned rc = add(member))
            return rc;
    return 0;
}

}  // namespace

struct PYXZEPHPKCS7Builder::ContentKey {
    PYXASNAlgorithmID algorithm;
    unsigned keyBits = 0;
    unsigned quality = 0;
    PYXASNBuffer key{PYXASN_SENSITIVE};
};

unsigned PYXZEPHPKCS7Builder::buildRecipientInfo(PYXZEPHInternalName* recipient,
                                                 const PYXASNAlgorithmID&, unsigned,
                                                 const PYXASNCBuffer& contentKey,
                                                 PYXASNRecipientInfo& info) {
    // The traced steps are writeRecipientInfo's.
    PYXASNBuffer der;
    unsigned rc = writeRecipientInfo(recipient, contentKey, der);
    if (rc != 0)
        return rc;
    return zephsign::decode(der, info) ? 0u : unsigned(PYXZEPH_NO_MEMORY);
}

unsigned PYXZEPHPKCS7Builder::writeRecipientInfo(PYXZEPHInternalName* recipient,
                                                 const PYXASNCBuffer& contentKey,
                                                 PYXASNBuffer& out) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHPKCS7Builder::buildRecipientInfo()");
    auto make = [&](const PYXASNx509Certificate& certificate, unsigned& status) {
        return makeRecipientKey(*m_kry, certificate, status);
    };
    auto use = [&](PYXZEPHRecipientState& state) {
        // Only this builder makes the environment's recipient states.
        RecipientKey& key = static_cast<RecipientKey&>(state);
        return zephsign::guard(PYXZEPH_ASN_FAILURE, [&]() -> unsigned {
            static const unsigned char kVersion0[] = {0x02, 0x01, 0x00};
            PYXASNBuffer algorithm, encrypted, encryptedKey;
            if (!putRSAEncryption(algorithm))
                return PYXZEPH_NO_MEMORY;
            unsigned rc = m_kry->encryptData(*key.cipher, contentKey, encrypted);
            if (rc != 0)
                return rc;
            if (!putElement(encryptedKey, 0x04, {encrypted}) ||
                !putElement(out, 0x30,
                            {PYXASNCBuffer(const_cast<unsigned char*>(kVersion0), sizeof kVersion0),
                             key.issuerAndSerial, algorithm, encryptedKey}))
                return PYXZEPH_NO_MEMORY;
            return 0u;
        });
    };
    return m_pki->useRecipientState(recipient, make, use);
}

unsigned PYXZEPHPKCS7Builder::makeContentKey(unsigned qop, ContentKey& k) {
    PYXASNAlgorithmID& algorithm = k.algorithm;
    unsigned& keyBits = k.keyBits;
    unsigned& quality = k.quality;
    PYXASNBuffer& key = k.key;
    unsigned rc = determineQOPAndKeySize(qop, algorithm, keyBits);
    if (rc != 0)
        return rc;
    quality = determineQualityOfProtection(&algorithm);
    if (quality == 0)
        return PYXZEPH_BAD_QOP;
    PYXASNBuffer iv;
    switch (quality) {
    case 1:
        rc = m_kry->generateKey_RC2(keyBits, iv, key);
        break;
    case 2:
        rc = m_kry->generateKey_RC4(keyBits, key);
        break;
    case 3:
        rc = m_kry->generateKey_DES(key, iv);
        break;
    default:
        rc = m_kry->generateKey_DES3KEY(key, iv);
        break;
    }
    if (rc != 0)
        return rc;
    PYXASNBuffer parameters;
    if (quality == 1) {
        PYXZEPHRC2CBCParameter rc2;
        buildRC2Parms(rc2, iv, keyBits);
        if (!zephsign::encode(rc2, parameters))
            return PYXZEPH_NO_MEMORY;
    } else if (quality != 2) {
        PYXASNOctetString value;
        value.set_value(iv.current, iv.remaining);
        if (!zephsign::encode(value, parameters))
            return PYXZEPH_NO_MEMORY;
    }
    if (parameters.remaining && !zephsign::decode(parameters, algorithm.parameters))
        return PYXZEPH_NO_MEMORY;
    return 0;
}

unsigned PYXZEPHPKCS7Builder::encryptContent(const ContentKey& k, const PYXASNCBuffer& plain,
                                             PYXASNBuffer& cipher) {
    switch (k.quality) {
    case 1:
        return m_kry->encryptData_RC2CBCIV8(plain, k.algorithm, k.key, cipher);
    case 2:
        return m_kry->encryptData_RC4(plain, k.algorithm, k.key, cipher);
    case 3:
        return m_kry->encryptData_DESCBCIV8(plain, k.algorithm, k.key, cipher);
    default:
        return m_kry->encryptData_DES3KEYEDECBCIV8(plain, k.algorithm, k.key, cipher);
    }
}

unsigned PYXZEPHPKCS7Builder::buildEnvelopedContent(unsigned qop,
                                                    PYXZEPHInternalNameSet* recipients,
                                                    const PYXASNObjectID& innerType,
                                                    const PYXASNCBuffer& plain,
                                                    PYXZEPHEnvelopedData& ed) {
    ContentKey k;
    unsigned rc = makeContentKey(qop, k);
    if (rc != 0)
        return rc;
    ed.version.set_value(pyxzeph_get_entrust_interop() ? 0 : 1);
    rc = eachRecipient(recipients, [&](PYXZEPHInternalName* member) -> unsigned {
        PYXASNRecipientInfo* info = ed.recipientInfos.add_child();
        if (!info)
            return PYXZEPH_NO_MEMORY;
        return buildRecipientInfo(member, k.algorithm, k.keyBits, k.key, *info);
    });
    if (rc != 0)
        return rc;
    PYXASNEncryptedContentInfo& eci = ed.encryptedContentInfo;
    if (!zephsign::copy(innerType, eci.contentType) ||
        !zephsign::copy(k.algorithm, eci.contentEncryptionAlgorithm))
        return PYXZEPH_NO_MEMORY;
    PYXASNBuffer cipher;
    rc = encryptContent(k, plain, cipher);
    if (rc != 0)
        return rc;
    if (eci.encryptedContent.inner.set_value(cipher.current, cipher.remaining) != 0)
        return PYXZEPH_NO_MEMORY;
    return 0;
}

unsigned PYXZEPHPKCS7Builder::writeEnvelopedContent(unsigned qop,
                                                    PYXZEPHInternalNameSet* recipients,
                                                    const PYXASNObjectID& innerType,
                                                    const PYXASNCBuffer& plain,
                                                    PYXASNBuffer& out) {
    ContentKey k;
    unsigned rc = makeContentKey(qop, k);
    if (rc != 0)
        return rc;
    // The recipients in set order: the SET OF keeps the order it is given.
    PYXASNBuffer infos;
    rc = eachRecipient(recipients, [&](PYXZEPHInternalName* member) {
        return writeRecipientInfo(member, k.key, infos);
    });
    if (rc != 0)
        return rc;
    PYXASNBuffer type, algorithmDer, cipher;
    if (!zephsign::encode(innerType, type) || !zephsign::encode(k.algorithm, algorithmDer))
        return PYXZEPH_NO_MEMORY;
    rc = encryptContent(k, plain, cipher);
    if (rc != 0)
        return rc;
    // Written once into room of the whole length: the content may be large.
    const unsigned char version[] = {0x02, 0x01,
                                     static_cast<unsigned char>(pyxzeph_get_entrust_interop() ? 0 : 1)};
    const gss_OID envelopedType = ZEPHGetOID(ZEPH_OID_PKCS7_ENVELOPED);
    const PYXDERHeader content(0x80, cipher.remaining);
    const std::uint64_t eciLength =
        std::uint64_t(type.remaining) + algorithmDer.remaining + content.size() + cipher.remaining;
    const PYXDERHeader eci(0x30, eciLength);
    const PYXDERHeader set(0x31, infos.remaining);
    const std::uint64_t edLength =
        sizeof version + set.size() + infos.remaining + eci.size() + eciLength;
    const PYXDERHeader ed(0x30, edLength);
    const PYXDERHeader explicitTag(0xA0, ed.size() + edLength);
    const PYXDERHeader typeHeader(0x06, envelopedType->length);
    const std::uint64_t bodyLength = typeHeader.size() + envelopedType->length +
                                     explicitTag.size() + ed.size() + edLength;
    const PYXDERHeader sequence(0x30, bodyLength);
    if (sequence.size() + bodyLength > 0xFFFFFFFFu || out.clear() != 0 ||
        out.extend(static_cast<std::uint32_t>(sequence.size() + bodyLength)) != 0)
        return PYXZEPH_NO_MEMORY;
    auto header = [&](const PYXDERHeader& h) {
        return out.append(h.data(), static_cast<std::uint32_t>(h.size())) == 0;
    };
    auto bytes = [&](const PYXASNCBuffer& b) {
        return !b.remaining || out.append(b.current, b.remaining) == 0;
    };
    bool ok = header(sequence) && header(typeHeader) &&
              bytes(PYXASNCBuffer(static_cast<unsigned char*>(envelopedType->elements),
                                  static_cast<std::uint32_t>(envelopedType->length))) &&
              header(explicitTag) && header(ed) &&
              bytes(PYXASNCBuffer(const_cast<unsigned char*>(version), sizeof version)) &&
              header(set) && bytes(infos) && header(eci) && bytes(type) && bytes(algorithmDer) &&
              header(content) && bytes(cipher);
    return ok ? 0u : unsigned(PYXZEPH_NO_MEMORY);
}

unsigned PYXZEPHPKCS7Builder::buildEnvelopedData(unsigned qop, PYXZEPHInternalNameSet* recipients,
                                                 const PYXZEPHContentInfo& inner,
                                                 PYXZEPHContentInfo*& out) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHPKCS7Builder::buildEnvelopedData()");
    out = nullptr;
    if (!m_pki)
        return PYXZEPH_NULL_ARGUMENT;
    return zephsign::guard(PYXZEPH_ASN_FAILURE, [&]() -> unsigned {
        std::unique_ptr<PYXZEPHContentInfo> outer(new (std::nothrow) PYXZEPHContentInfo());
        if (!outer)
            return PYXZEPH_NO_MEMORY;
        zephsign::setOID(outer->contentType, ZEPH_OID_PKCS7_ENVELOPED);
        outer->content.inner.select(4);
        PYXASNBuffer innerDer;
        PYXASNCBuffer plain;
        unsigned char* bytes = nullptr;
        std::uint32_t n = 0;
        if (pyxzeph_get_entrust_interop() && zephsign::isOID(inner.contentType, ZEPH_OID_PKCS7_DATA) &&
            inner.content.is_present() && inner.content.inner.selected() == 0 &&
            inner.content.inner.data.get_value(bytes, n) == 0) {
            plain.set(bytes, n);
        } else {
            if (!zephsign::encode(inner, innerDer))
                return PYXZEPH_NO_MEMORY;
            plain = innerDer;
        }
        unsigned rc = buildEnvelopedContent(qop, recipients, inner.contentType, plain,
                                            outer->content.inner.envelopedData);
        if (rc != 0)
            return rc;
        out = outer.release();
        return 0;
    });
}

unsigned PYXZEPHPKCS7Builder::buildEnvelopedToken(unsigned qop,
                                                  PYXZEPHInternalNameSet* recipients,
                                                  const PYXZEPHContentInfo* inner,
                                                  const PYXASNCBuffer& data, PYXASNBuffer& out) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHPKCS7Builder::buildEnvelopedData()");
    if (!m_pki)
        return PYXZEPH_NULL_ARGUMENT;
    return zephsign::guard(PYXZEPH_ASN_FAILURE, [&]() -> unsigned {
        // The envelope is written as DER directly: a ContentInfo object
        // builds every alternative of its content.
        PYXASNObjectID dataType;
        PYXASNBuffer innerDer;
        PYXASNCBuffer plain;
        if (inner) {
            if (!zephsign::encode(*inner, innerDer))
                return PYXZEPH_NO_MEMORY;
            plain = innerDer;
        } else {
            zephsign::setOID(dataType, ZEPH_OID_PKCS7_DATA);
            if (pyxzeph_get_entrust_interop())
                plain = data;
            else if (!zephsign::writeContentInfo(ZEPH_OID_PKCS7_DATA, 0x04, data, innerDer))
                return PYXZEPH_NO_MEMORY;
            else
                plain = innerDer;
        }
        return writeEnvelopedContent(qop, recipients, inner ? inner->contentType : dataType,
                                     plain, out);
    });
}

unsigned PYXZEPHPKCS7Builder::findRecipientInfo(const PYXASNRecipientInfo& info,
                                                PYXASNBuffer*& label,
                                                PYXASNx509Certificate*& certificate,
                                                PYXKRYKey*& key) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHPKCS7Builder::findRecipientInfo()");
    label = nullptr;
    certificate = nullptr;
    key = nullptr;
    return m_pki->getInfoByIssuerAndSNFromCred(info.issuerAndSerialNumber.issuer,
                                               info.issuerAndSerialNumber.serialNumber,
                                               certificate, key, label);
}

unsigned PYXZEPHPKCS7Builder::parseEnvelopedData(PYXZEPHInternalNameSet*& recipients,
                                                 const PYXZEPHContentInfo& info,
                                                 PYXZEPHContentInfo*& inner,
                                                 PYXASNAlgorithmID*& contentAlgorithm) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHPKCS7Builder::parseEnvelopedData()");
    recipients = nullptr;
    inner = nullptr;
    contentAlgorithm = nullptr;
    if (!zephsign::isOID(info.contentType, ZEPH_OID_PKCS7_ENVELOPED))
        return PYXZEPH_BAD_CONTENT_TYPE;
    if (!m_pki)
        return PYXZEPH_NULL_ARGUMENT;
    if (!info.content.is_present() || info.content.inner.selected() != 4)
        return PYXZEPH_NOT_CONTENT_INFO;
    unsigned rc = PYXZEPH_NO_RECIPIENT_KEY;
    std::unique_ptr<PYXZEPHContentInfo> opened;
    try {
        const PYXZEPHEnvelopedData& ed = info.content.inner.envelopedData;
        unsigned count = ed.recipientInfos.get_child_count();
        if (count == 0) {
            zephsign::message(kSource, __LINE__, "0 recipients on the recipient list! Not good!");
            return PYXZEPH_NO_RECIPIENTS;
        }
        for (unsigned i = 0; i < count; ++i) {
            const PYXASNRecipientInfo* ri = ed.recipientInfos.get_child(i);
            PYXASNBuffer* l = nullptr;
            PYXASNx509Certificate* c = nullptr;
            PYXKRYKey* k = nullptr;
            if (!ri || findRecipientInfo(*ri, l, c, k) != 0) {
                delete l;
                delete c;
                delete k;
                continue;
            }
            std::unique_ptr<PYXASNBuffer> label(l);
            std::unique_ptr<PYXASNx509Certificate> certificate(c);
            std::unique_ptr<PYXKRYKey> key(k);
            if (!certificate || !key)
                continue;

            PYXASNBuffer text;
            std::uint32_t n = label ? label->remaining : 0;
            while (n && label->current[n - 1] == 0)
                --n;
            if (n) {
                text.append(label->current, n);
            } else if (certificate->tbsCertificate.subject.get_value_IA5(text) != 0) {
                rc = PYXZEPH_NO_MEMORY;
                break;
            }
            PYXZEPHInternalName name;
            int index = 0;
            if (!(recipients = new (std::nothrow) PYXZEPHInternalNameSet()) ||
                name.Set(ZEPHGetOID(ZEPH_OID_USER_NAME), &text) != 0 ||
                recipients->AddMember(&name, index) != 0) {
                rc = PYXZEPH_NO_MEMORY;
                break;
            }
            const PYXASNEncryptedContentInfo& eci = ed.encryptedContentInfo;
            if (!(contentAlgorithm = new (std::nothrow) PYXASNAlgorithmID()) ||
                !zephsign::copy(eci.contentEncryptionAlgorithm, *contentAlgorithm)) {
                rc = PYXZEPH_NO_MEMORY;
                break;
            }
            if (determineDigestEncryptionAlgorithm(&ri->keyEncryptionAlgorithm) != 1) {
                rc = PYXZEPH_KEY_DECRYPT;
                break;
            }
            unsigned quality = determineQualityOfProtection(&eci.contentEncryptionAlgorithm);
            unsigned char* wrapped = nullptr;
            std::uint32_t wrappedLength = 0;
            ri->encryptedKey.get_value(wrapped, wrappedLength);
            PYXASNBuffer* block = nullptr;
            unsigned krc = m_kry->decryptData_RSAPKCS(PYXASNCBuffer(wrapped, wrappedLength), *key,
                                                      block);
            std::unique_ptr<PYXASNBuffer> contentKey(block);
            // No padding oracle (RFC 3218): a key block that does not check
            // out, or of a length the cipher does not take, becomes random
            // bytes and the content fails to decrypt like any bad content.
            std::uint32_t want = contentKeyLength(quality, eci.contentEncryptionAlgorithm);
            if (krc != 0 || !contentKey || (want && contentKey->remaining != want)) {
                std::uint32_t length = want ? want : 16;
                PYXBuffer random = PYXKRYUtility::generateRandomData(length, nullptr, nullptr);
                random.setSensitiveData();
                contentKey.reset(new (std::nothrow) PYXASNBuffer(PYXASN_SENSITIVE));
                if (!contentKey || contentKey->append(random.getValue(), random.getLength()) != 0) {
                    rc = PYXZEPH_NO_MEMORY;
                    break;
                }
            }
            unsigned char* cipher = nullptr;
            std::uint32_t cipherLength = 0;
            if (eci.encryptedContent.is_present())
                eci.encryptedContent.inner.get_value(cipher, cipherLength);
            PYXASNCBuffer data(cipher, cipherLength);
            PYXASNBuffer plain;
            unsigned drc = PYXZEPH_CONTENT_DECRYPT;
            switch (quality) {
            case 1:
                drc = m_kry->decryptData_RC2CBCIV8(*contentKey, eci.contentEncryptionAlgorithm,
                                                   data, plain);
                break;
            case 2:
                drc = m_kry->decryptData_RC4(*contentKey, eci.contentEncryptionAlgorithm, data,
                                             plain);
                break;
            case 3:
                drc = m_kry->decryptData_DESCBCIV8(*contentKey, eci.contentEncryptionAlgorithm,
                                                   data, plain);
                break;
            case 4:
                drc = m_kry->decryptData_DES3KEYEDECBCIV8(
                    *contentKey, eci.contentEncryptionAlgorithm, data, plain);
                break;
            default:
                break;
            }
            if (drc != 0) {
                rc = drc == PYXZEPH_NO_MEMORY ? drc : PYXZEPH_CONTENT_DECRYPT;
                break;
            }
            if (pyxzeph_get_entrust_interop() && zephsign::isOID(eci.contentType, ZEPH_OID_PKCS7_DATA)) {
                PYXZEPHContentInfo* wrappedData = nullptr;
                rc = buildData(plain, wrappedData);
                opened.reset(wrappedData);
            } else {
                opened.reset(new (std::nothrow) PYXZEPHContentInfo());
                if (!opened)
                    rc = PYXZEPH_NO_MEMORY;
                else
                    rc = zephsign::decode(plain, *opened) ? 0u : unsigned(PYXZEPH_NOT_CONTENT_INFO);
            }
            break;
        }
    } catch (PYXException& e) {
        pyxzephDumpException(e);
        rc = PYXZEPH_ASN_FAILURE;
    } catch (const PYXBadAlloc&) {
        rc = PYXZEPH_NO_MEMORY;
    } catch (const std::bad_alloc&) {
        rc = PYXZEPH_NO_MEMORY;
    }
    if (rc != 0) {
        delete contentAlgorithm;
        contentAlgorithm = nullptr;
        deleteInternalNameSet(&recipients);
        return rc;
    }
    inner = opened.release();
    return 0;
}
