// Items from ASN.1 objects.
#include "kmconvert.h"

#include <string.h>

#include <cstdint>
#include <ctime>
#include <limits>

#include "asnkeyrecord.h"
#include "asnpkcs10.h"
#include "asnpkcs8.h"
#include "asnx509certificate.h"
#include "kmcrypto.h"
#include "kmitems.h"
#include "kmrecords.h"
#include "kmstrings.h"
#include "pyxasnoid.h"
#include "pyxkryutility.h"
#include "pyxstdexcept.h"
#include "pyxtrace.h"

namespace {

#define KM_TRACE(text) PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, text)

template <class T>
T* newItem(void (*init)(T**)) {
    T* item = static_cast<T*>(PYXKM_Malloc(sizeof(T)));
    if (!item)
        throw PYXBadAlloc();
    init(&item);
    return item;
}

template <class T>
void zeroInit(T** item) {
    memset(*item, 0, sizeof(T));
}

// Fills item with build; on any failure frees it with release and rethrows.
template <class T, class Build>
T* buildItem(T* item, void (*release)(T*), Build build) {
    try {
        build(*item);
    } catch (...) {
        release(item);
        throw;
    }
    return item;
}

void copyBytes(const unsigned char* bytes, std::uint32_t n, unsigned char*& out,
               unsigned int& outLength) {
    if (n == 0)
        return;
    out = static_cast<unsigned char*>(PYXKM_Malloc(n));
    if (!out)
        throw PYXBadAlloc();
    memcpy(out, bytes, n);
    outLength = n;
}

void throwIfFailed(int rc, const char* what) {
    if (rc != 0)
        throw PYXASNException(__FILE_NAME__, __LINE__, rc, what);
}

// The DER of o, written through a buffer of the given kind (a sensitive one
// is wiped when it goes).
void copyDER(const PYXASNObject& o, unsigned char*& out, unsigned int& outLength,
             PYXASNSecurityType kind = PYXASN_ORDINARY) {
    PYXASNBuffer der(kind);
    throwIfFailed(o.write(der), "no encoding");
    copyBytes(der.current, der.remaining, out, outLength);
}

void copyOID(const PYXASNObjectID& oid, char*& dotted, char*& name) {
    dotted = KMCMS_GetOIDString(oid);
    name = KMCMS_GetOIDNameString(oid);
}

// Signatures as whole bytes: the bit count divided by 8.
void copyBits(const PYXASNBitString& bits, unsigned char*& out, unsigned int& outLength) {
    unsigned char* bytes = nullptr;
    std::uint32_t count = 0;
    throwIfFailed(bits.get_value(bytes, count), "bit string not readable");
    copyBytes(bytes, count / 8, out, outLength);
}

char* hexText(const unsigned char* bytes, std::uint32_t n) {
    if (n == 0)
        return nullptr;
    static const char digits[] = "0123456789abcdef";
    char* text = static_cast<char*>(PYXKM_Malloc(2 * n + 1));
    if (!text)
        throw PYXBadAlloc();
    memset(text, 0, 2 * n + 1);
    for (std::uint32_t i = 0; i < n; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    return text;
}

// Items hold times as signed 32-bit words: later and earlier times stop at
// the ends of the range instead of wrapping.
int timeWord(const PYXASNMarritTime& time) {
    std::time_t t = 0;
    throwIfFailed(time.get_value(t), "time not readable");
    if (t > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (t < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<int>(t);
}

unsigned int publicKeyBits(const PYXASNSubjectPublicKeyInfo& spki) {
    return KMCMS_GetKeySizeInBits(PYXKRYUtility::convertPublicKey(spki));
}

std::uint32_t integerWord(const PYXASNInteger& i) {
    std::int32_t v = 0;
    throwIfFailed(i.get_value(v), "integer not readable");
    return static_cast<std::uint32_t>(v);
}

struct KnownExtension {
    const std::uint32_t* arcs;
    unsigned int count;
};
// Positions 0 to 7 of the presence and critical flags.
const KnownExtension kKnownExtensions[] = {
    {PYXASNOID::VALUE_AuthorityKeyIdentifier, 4}, {PYXASNOID::VALUE_BasicConstraints, 4},
    {PYXASNOID::VALUE_CertificatePolicies, 4},    {PYXASNOID::VALUE_CRLNumber, 4},
    {PYXASNOID::VALUE_IssuerAlternativeName, 4},  {PYXASNOID::VALUE_KeyUsage, 4},
    {PYXASNOID::VALUE_PrivateKeyUsagePeriod, 4},  {PYXASNOID::VALUE_SubjectAlternativeName, 4},
};

bool criticalOf(const PYXASNx509Extension& extension) {
    bool critical = false;
    throwIfFailed(extension.critical.get_value(critical), "critical flag not readable");
    return critical;
}

}  // namespace

PYXKM_EPKIItem* KMCMS_GetEPKIItemFromAsnEPKI(const PYXASNEncryptedPrivateKeyInfo& epki) {
    KM_TRACE("KMCMS_GetEPKIItemFromAsnEPKI()");
    return buildItem(newItem(&PYXKM_InitEPKIItem), &PYXKM_FreeEPKIItem, [&](PYXKM_EPKIItem& i) {
        copyDER(epki, i.der, i.derLen);
        copyDER(epki.encryptionAlgorithm, i.alg, i.algLen);
        copyDER(epki.encryptedData, i.data, i.dataLen);
        copyOID(epki.encryptionAlgorithm.algorithm, i.algOID, i.algName);
    });
}

PYXKM_PrivKeyInfoItem* KMCMS_GetPrivKeyInfoItemFromAsnPrivKeyInfo(
    const PYXASNPrivateKeyInfo& privateKeyInfo) {
    KM_TRACE("KMCMS_GetPrivKeyInfoItemFromAsnPrivKeyInfo()");
    return buildItem(
        newItem(&KMCMS_InitPrivKeyInfoItem), &PYXKM_FreePrivKeyInfoItem,
        [&](PYXKM_PrivKeyInfoItem& i) {
            copyDER(privateKeyInfo, i.der, i.derLen, PYXASN_SENSITIVE);
            i.keyType = 1;
            i.version = integerWord(privateKeyInfo.version);
            i.keySize =
                KMCMS_GetKeySizeInBits(PYXKRYUtility::convertPrivateKey(privateKeyInfo));
            copyDER(privateKeyInfo.privateKeyAlgorithm, i.alg, i.algLen);
            copyOID(privateKeyInfo.privateKeyAlgorithm.algorithm, i.algOID, i.algName);
            copyDER(privateKeyInfo.privateKey, i.privateKey, i.privateKeyLen, PYXASN_SENSITIVE);
        });
}

PYXKM_CertReqInfoItem* KMCMS_GetCertReqInfoItemFromAsnCertReqInfo(
    const PYXASNCertificationRequestInfo& info) {
    KM_TRACE("KMCMS_GetCertReqInfoItemFromAsnCertReqInfo()");
    return buildItem(newItem(&KMCMS_InitCertReqInfoItem), &PYXKM_FreeCertReqInfoItem,
                     [&](PYXKM_CertReqInfoItem& i) {
                         copyDER(info, i.der, i.derLen);
                         i.keySize = publicKeyBits(info.subjectPublicKeyInfo);
                         i.subject = KMCMS_GetDNFromAsnName(info.subject);
                         copyDER(info.subjectPublicKeyInfo, i.spki, i.spkiLen);
                     });
}

PYXKM_CertReqItem* KMCMS_GetCertReqItemFromAsnCertReq(const PYXASNCertificationRequest& request) {
    KM_TRACE("KMCMS_GetCertReqItemFromAsnCertReq()");
    return buildItem(newItem(&KMCMS_InitCertReqItem), &PYXKM_FreeCertReqItem,
                     [&](PYXKM_CertReqItem& i) {
                         copyDER(request, i.der, i.derLen);
                         copyBits(request.signature, i.sig, i.sigLen);
                         copyDER(request.signatureAlgorithm, i.sigAlg, i.sigAlgLen);
                         copyOID(request.signatureAlgorithm.algorithm, i.sigAlgOID, i.sigAlgName);
                         i.certReqInfoItem = KMCMS_GetCertReqInfoItemFromAsnCertReqInfo(
                             request.certificationRequestInfo);
                     });
}

PYXKM_CertExtItem* KMCMS_GetCertExtItemFromAsnExtension(const PYXASNx509Extension& extension) {
    KM_TRACE("KMCMS_GetCertExtItemFromAsnExtension()");
    return buildItem(newItem(&KMCMS_InitCertExtItem), &KMCMS_FreeCertExtItem,
                     [&](PYXKM_CertExtItem& i) {
                         copyDER(extension, i.der, i.derLen);
                         unsigned char* value = nullptr;
                         std::uint32_t n = 0;
                         throwIfFailed(extension.extnValue.get_value(value, n),
                                       "extension value not readable");
                         copyBytes(value, n, i.value, i.valueLen);
                         copyOID(extension.extnID, i.extnOID, i.extnName);
                         i.critical = criticalOf(extension) ? 1 : 0;
                     });
}

PYXKM_CertExtItemList* KMCMS_BuildCertExtListFromAsnExtensions(
    const PYXASNx509Extensions& extensions) {
    KM_TRACE("KMCMS_BuildCertExtListFromAsnExtensions()");
    PYXKM_CertExtItemList* head = nullptr;
    PYXKM_CertExtItemList** tail = &head;
    try {
        for (unsigned int e = 0; e < extensions.get_child_count(); ++e) {
            PYXKM_CertExtItemList* node = nullptr;
            node = newItem<PYXKM_CertExtItemList>(&zeroInit);
            *tail = node;
            tail = &node->next;
            node->item = KMCMS_GetCertExtItemFromAsnExtension(*extensions.get_child(e));
        }
    } catch (...) {
        KMCMS_FreeCertExtItemList(head);
        throw;
    }
    return head;
}

PYXKM_CertExtensionsItem* KMCMS_GetCertExtensionsFromAsnExtensions(
    const PYXASNx509Extensions& extensions) {
    KM_TRACE("KMCMS_GetCertExtensionsFromAsnExtensions()");
    return buildItem(
        newItem(&KMCMS_InitCertExtensionsItem), &KMCMS_FreeCertExtensionsItem,
        [&](PYXKM_CertExtensionsItem& i) {
            copyDER(extensions, i.der, i.derLen);
            i.count = extensions.get_child_count();
            for (unsigned int e = 0; e < i.count; ++e) {
                const PYXASNx509Extension& extension = *extensions.get_child(e);
                bool critical = criticalOf(extension);
                for (unsigned int k = 0; k < sizeof kKnownExtensions / sizeof *kKnownExtensions;
                     ++k) {
                    if (extension.extnID.is_equal(kKnownExtensions[k].arcs,
                                                  kKnownExtensions[k].count)) {
                        i.present[k] = 1;
                        i.critical[k] = critical ? 1 : 0;
                        break;
                    }
                }
            }
            if (i.count > 0)
                i.extList = KMCMS_BuildCertExtListFromAsnExtensions(extensions);
        });
}

PYXKM_CertItem* KMCMS_GetCertItemFromAsnCert(const PYXASNx509Certificate& certificate) {
    KM_TRACE("KMCMS_GetCertItemFromAsnCert()");
    const PYXASNTBSCertificate& tbs = certificate.tbsCertificate;
    return buildItem(
        newItem(&PYXKM_InitCertItem), &PYXKM_FreeCertItem, [&](PYXKM_CertItem& i) {
            copyDER(certificate, i.der, i.derLen);
            PYXASNx509VersionType version = X509_V1;
            throwIfFailed(tbs.version.get_value(version), "version not readable");
            i.version = static_cast<unsigned int>(version) + 1;
            i.keySize = publicKeyBits(tbs.subjectPublicKeyInfo);
            unsigned char* serial = nullptr;
            std::uint32_t serialLength = 0;
            throwIfFailed(tbs.serialNumber.get_value(serial, serialLength),
                          "serial number not readable");
            i.serial = hexText(serial, serialLength);
            i.issuer = KMCMS_GetDNFromAsnName(tbs.issuer);
            i.subject = KMCMS_GetDNFromAsnName(tbs.subject);
            i.notBefore = timeWord(tbs.validity.notBefore);
            i.notAfter = timeWord(tbs.validity.notAfter);
            copyBits(certificate.signatureValue, i.sig, i.sigLen);
            copyDER(certificate.signatureAlgorithm, i.sigAlg, i.sigAlgLen);
            copyOID(certificate.signatureAlgorithm.algorithm, i.sigAlgOID, i.sigAlgName);
            i.hasIssuerUID = tbs.issuerUniqueID.is_present() ? 1 : 0;
            i.hasSubjectUID = tbs.subjectUniqueID.is_present() ? 1 : 0;
            i.hasExtensions = tbs.extensions.is_present() ? 1 : 0;
            copyDER(tbs.subjectPublicKeyInfo, i.spki, i.spkiLen);
            if (i.hasExtensions)
                i.extensions = KMCMS_GetCertExtensionsFromAsnExtensions(tbs.extensions.inner);
        });
}

PYXKM_KeyItem* KMCMS_GetKeyItemFromKeyRec(const PYXASNKeyRecord& record, const char*) {
    KM_TRACE("KMCMS_GetKeyItemFromKeyRec()");
    return buildItem(newItem(&PYXKM_InitKeyItem), &PYXKM_FreeKeyItem, [&](PYXKM_KeyItem& i) {
        i.recordID = integerWord(record.recordID);
        i.label = KMCMS_GetLabelText(record.label);
        if (!i.label)
            throw PYXBadAlloc();
        i.keySize = KMCMS_GetKeySizeInBits(record);
        i.epkiPresent = KMCMS_KeyRecHasPrivateKey(record) ? 1 : 0;
        i.certPresent = 1;
        i.extraPresent = 0;
        i.isTrusted = KMCMS_KeyRecIsTrusted(record) ? 1 : 0;
        i.isDefault = KMCMS_KeyRecIsDefault(record) ? 1 : 0;
        if (i.epkiPresent)
            i.epki = KMCMS_GetEPKIItemFromAsnEPKI(*record.getEncryptedPrivateKeyInfo());
        i.certList = newItem<PYXKM_CertItemList>(&zeroInit);
        i.certList->item = KMCMS_GetCertItemFromAsnCert(record.getCertificate());
    });
}

PYXKM_ReqKeyItem* KMCMS_GetReqKeyItemFromKeyPairRec(const PYXASNKeyPairRecord& record,
                                                    const char*) {
    KM_TRACE("KMCMS_GetReqKeyItemFromKeyPairRec()");
    return buildItem(
        newItem(&PYXKM_InitReqKeyItem), &PYXKM_FreeReqKeyItem, [&](PYXKM_ReqKeyItem& i) {
            i.recordID = integerWord(record.recordID);
            i.label = KMCMS_GetLabelText(record.label);
            if (!i.label)
                throw PYXBadAlloc();
            const PYXASNKeyPair& keyPair = record.getKeyPair();
            i.certReq = KMCMS_GetCertReqItemFromAsnCertReq(keyPair.certificationRequest);
            i.keySize = i.certReq->certReqInfoItem->keySize;
            i.extraPresent = 0;
            i.epki = KMCMS_GetEPKIItemFromAsnEPKI(keyPair.encryptedPrivateKeyInfo);
        });
}
