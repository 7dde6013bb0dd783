// Key rings turned into new key databases and key databases into key rings,
// with the keys re-encrypted on the way.
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "asncrl.h"
#include "asnkeyrecord.h"
#include "asnpkcs10.h"
#include "asnpkcs8.h"
#include "asnx509certificate.h"
#include "kmbuild.h"
#include "kmcerts.h"
#include "kmcrypto.h"
#include "kmdb.h"
#include "kmengines.h"
#include "kmerrors.h"
#include "kmkeyring.h"
#include "kmrecords.h"
#include "pyxasnutility.h"
#include "pyxdbmanager.h"
#include "pyxkryutility.h"
#include "pyxtrace.h"

#define KM_TRACE(text) PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, text)

namespace {

constexpr std::int32_t kExpiryGrace = 5184000;  // 60 days

// The authority entries every written key ring ends with.
struct Authority {
    const char* label;
    const char* rdns[3][2];  // attribute (C, O, OU) and value, in order
    const char* modulus;
    unsigned exponent;
};
const Authority kAuthorities[] = {
    {"Netscape Test Certificate Authority",
     {{"C", "US"}, {"OU", "Test CA"}, {"O", "Netscape Communications Corp."}},
     "b46c8aecba187b72a13ccbe981152ddf9bb2825b1350022afe7c5107e614c360ad1556def0a732c1a03495a36a"
     "4ebf21484a4a217d6b3712598ab8c965ffa745a016b7e1b8cb520e16bde016dddda736673e09b9db33bd74fcde"
     "5894cf28b396d58e33611fcb403f2a292d0b68871568fd0900e0774ed2401a3e5f9cd3cc1663",
     3},
    {"RSA Low Assurance Certificate Authority",
     {{"C", "US"}, {"O", "RSA Data Security, Inc."}, {"OU", "Low Assurance Certification Authority"}},
     "b0b40e9a3a464e8703ffb8dbcad8af41f3c3f4131cf6571e39a53549b42094dc92f8ee1ea1035f94212b751a3b"
     "07445dbdd6ef4d7e2300f42cf5734790bce8ba517fa819eef75f1746dce5ffd123fe642e6894b381de5a40288d"
     "d6d714af84ef",
     65537},
    {"Verisign Persona Certificate Authority",
     {{"C", "US"}, {"O", "RSA Data Security, Inc."}, {"OU", "Persona Certificate"}},
     "06aa08500daf578bfdb301d604a895487188652cdd45a48f6d5d0d66eb3677f4f6172bc521a23d04b3b91646ff"
     "210b4e2faa438ac277566f356dbe81d03a63fc9ce924b818be010be016845c80e5",
     65537},
};

PYXBuffer bytesOf(const void* p, unsigned n) {
    return PYXBuffer(n, static_cast<const unsigned char*>(p));
}

PYXBuffer join(std::initializer_list<PYXBuffer> parts) {
    PYXBuffer out;
    for (const PYXBuffer& p : parts) out += p;
    return out;
}

// An INTEGER of unsigned big-endian bytes.
PYXBuffer unsignedInteger(const PYXBuffer& magnitude) {
    PYXBuffer content;
    if (magnitude.getLength() != 0 && (magnitude.getValue()[0] & 0x80)) {
        const unsigned char zero = 0;
        content.append(1, &zero);
    }
    content += magnitude;
    return kmDerElement(0x02, content);
}

PYXBuffer fromHex(const char* hex) {
    PYXBuffer out;
    for (const char* p = hex; p[0] && p[1]; p += 2) {
        auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        unsigned char b = static_cast<unsigned char>(nibble(p[0]) << 4 | nibble(p[1]));
        out.append(1, &b);
    }
    return out;
}

PYXBuffer authorityName(const Authority& a) {
    PYXBuffer rdns;
    for (const auto& rdn : a.rdns) {
        unsigned char arc = std::strcmp(rdn[0], "C") == 0 ? 6 : std::strcmp(rdn[0], "O") == 0 ? 10 : 11;
        const unsigned char oid[] = {0x55, 0x04, arc};
        PYXBuffer attribute = kmDerElement(
            0x30, join({kmDerElement(0x06, bytesOf(oid, 3)),
                        kmDerElement(0x13, bytesOf(rdn[1], static_cast<unsigned>(std::strlen(rdn[1]))))}));
        rdns += kmDerElement(0x31, attribute);
    }
    return kmDerElement(0x30, rdns);
}

PYXBuffer authorityKey(const Authority& a) {
    const unsigned char rsa[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
    const unsigned char null[] = {0x05, 0x00};
    PYXBuffer algorithm =
        kmDerElement(0x30, join({kmDerElement(0x06, bytesOf(rsa, 9)), bytesOf(null, 2)}));
    unsigned char e[4];
    unsigned n = 0;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (n || (a.exponent >> shift) & 0xFF)
            e[n++] = static_cast<unsigned char>(a.exponent >> shift);
    PYXBuffer key = kmDerElement(
        0x30, join({unsignedInteger(fromHex(a.modulus)), unsignedInteger(bytesOf(e, n))}));
    const unsigned char noUnusedBits = 0;
    return kmDerElement(0x30,
                        join({algorithm, kmDerElement(0x03, join({bytesOf(&noUnusedBits, 1), key}))}));
}

std::int32_t carriedExpiry(std::int32_t expiry) {
    if (expiry == 0)
        return 0;
    std::int32_t now = static_cast<std::int32_t>(std::time(nullptr));
    return expiry <= now ? now + kExpiryGrace : expiry;
}

// ---- Entries ----

struct EntryPtr {
    KMWEBDB_Entry* p = nullptr;
    ~EntryPtr() { KMWEBDB_FreeEntry(p); }
};

KMWEBDB_Entry* newEntry() {
    auto* e = static_cast<KMWEBDB_Entry*>(PYXKM_Calloc(1, sizeof(KMWEBDB_Entry)));
    if (!e)
        throw PYXBadAlloc();
    return e;
}

void setField(KMWEBDB_Entry& e, unsigned field, const PYXBuffer& bytes) {
    unsigned n = bytes.getLength();
    if (n == 0)
        return;
    auto* copy = static_cast<unsigned char*>(PYXKM_Malloc(n));
    if (!copy)
        throw PYXBadAlloc();
    std::memcpy(copy, bytes.getValue(), n);
    e.fields[field] = {copy, n};
}

void setLabel(KMWEBDB_Entry& e, const PYXASNLabelString& label) {
    char* text = KMCMS_GetLabelText(label);
    if (!text)
        throw PYXBadAlloc();
    PYXBuffer bytes(static_cast<unsigned>(std::strlen(text) + 1), reinterpret_cast<unsigned char*>(text));
    PYXKM_Free(text);
    setField(e, KMWEBDB_LABEL, bytes);
}

void setKey(KMWEBDB_Entry& e, const PYXASNEncryptedPrivateKeyInfo& stored, const PYXBuffer& password) {
    PYXASNPrivateKeyInfo key(PYXASN_SENSITIVE);
    KMCMS_GetPrivateKeyInfo(stored, password, key);
    PYXASNEncryptedPrivateKeyInfo epki;
    KMCMS_GetEncryptedPrivateKeyInfoWithPBE_DESCBC_MD2(key, password, epki);
    setField(e, KMWEBDB_PRIVATE_KEY, PYXASNUtility::getDEREncoding(epki));
}

void append(KMWEBDB_KeyRing& ring, EntryPtr& entry) {
    if (KMWEBDB_AppendEntry(&ring, entry.p) != 0)
        throw PYXBadAlloc();
    entry.p = nullptr;
}

void keyRecordEntry(const PYXASNKeyRecord& record, const PYXBuffer& password, KMWEBDB_KeyRing& ring) {
    EntryPtr e{newEntry()};
    setLabel(*e.p, record.label);
    const PYXASNx509Certificate& certificate = record.getCertificate();
    setField(*e.p, KMWEBDB_SUBJECT, PYXASNUtility::getDEREncoding(certificate.tbsCertificate.subject));
    setField(*e.p, KMWEBDB_PUBLIC_KEY,
             PYXASNUtility::getDEREncoding(certificate.tbsCertificate.subjectPublicKeyInfo));
    if (const PYXASNEncryptedPrivateKeyInfo* epki = record.getEncryptedPrivateKeyInfo())
        setKey(*e.p, *epki, password);
    setField(*e.p, KMWEBDB_CERTIFICATES, PYXASNUtility::getDEREncoding(certificate));
    e.p->trust = KMCMS_KeyRecIsTrusted(record) ? 1 : 0;
    append(ring, e);
}

void keyPairEntry(const PYXASNKeyPairRecord& record, const PYXBuffer& password, KMWEBDB_KeyRing& ring) {
    EntryPtr e{newEntry()};
    setLabel(*e.p, record.label);
    const PYXASNKeyPair& pair = record.getKeyPair();
    const PYXASNCertificationRequestInfo& info = pair.certificationRequest.certificationRequestInfo;
    setField(*e.p, KMWEBDB_SUBJECT, PYXASNUtility::getDEREncoding(info.subject));
    setField(*e.p, KMWEBDB_PUBLIC_KEY, PYXASNUtility::getDEREncoding(info.subjectPublicKeyInfo));
    setKey(*e.p, pair.encryptedPrivateKeyInfo, password);
    append(ring, e);
}

void crlEntry(const PYXASNCRLRecord& record, KMWEBDB_KeyRing& ring) {
    EntryPtr e{newEntry()};
    setLabel(*e.p, record.label);
    setField(*e.p, KMWEBDB_CRL, PYXASNUtility::getDEREncoding(record.crl));
    append(ring, e);
}

struct RingHolder {
    KMWEBDB_KeyRing ring{};
    ~RingHolder() { KMWEBDB_FreeKeyRing(&ring); }
};

// ---- Records from entries ----

PYXASNCBuffer viewOf(const KMWEBDB_Bytes& b) {
    return PYXASNCBuffer(b.data, b.length);
}

void labelOf(const KMWEBDB_Entry& e, PYXASNLabelString& label) {
    const KMWEBDB_Bytes& f = e.fields[KMWEBDB_LABEL];
    if (!f.data)
        throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT, "entry without label");
    std::string text(reinterpret_cast<const char*>(f.data), strnlen(reinterpret_cast<const char*>(f.data), f.length));
    KMCMS_SetLabel(text.c_str(), label);
}

// The first certificate of field 6; 119 when the elements overrun it.
void firstCertificate(const KMWEBDB_Bytes& f, PYXASNx509Certificate& out) {
    if (!f.data || f.length == 0)
        throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT, "no certificate");
    std::uint32_t at = 0, firstEnd = 0;
    while (at < f.length) {
        std::uint32_t i = at + 1;
        if (i >= f.length)
            throw static_cast<int>(PYXKM_ERR_WEBDB_DATA_BAD_FORMAT);
        std::uint32_t length = f.data[i++];
        if (length == 0x81 || length == 0x82) {
            unsigned bytes = length - 0x80;
            if (i + bytes > f.length)
                throw static_cast<int>(PYXKM_ERR_WEBDB_DATA_BAD_FORMAT);
            length = 0;
            for (unsigned k = 0; k < bytes; ++k) length = (length << 8) | f.data[i++];
        } else if (length > 0x80) {
            throw static_cast<int>(PYXKM_ERR_WEBDB_DATA_BAD_FORMAT);
        } else if (length == 0x80) {
            length = 0;
        }
        if (length > f.length - i)
            throw static_cast<int>(PYXKM_ERR_WEBDB_DATA_BAD_FORMAT);
        at = i + length;
        if (firstEnd == 0)
            firstEnd = at;
    }
    PYXASNUtility::setDEREncoding(PYXASNCBuffer(f.data, firstEnd), out);
}

struct Collected {
    PYXASNKeyRecordContainer keys{1};
    PYXASNKeyPairRecordContainer pairs{1};
    PYXASNCRLRecordContainer crls{1};
};

void collect(const KMWEBDB_KeyRing& ring, const PYXBuffer& password, Collected& out) {
    for (const KMWEBDB_Entry* e = ring.first; e; e = e->next) {
        bool key = e->fields[KMWEBDB_PRIVATE_KEY].data != nullptr;
        bool certs = e->fields[KMWEBDB_CERTIFICATES].data != nullptr;
        if (certs) {
            PYXASNLabelString label;
            labelOf(*e, label);
            PYXASNx509Certificate certificate;
            firstCertificate(e->fields[KMWEBDB_CERTIFICATES], certificate);
            std::unique_ptr<PYXASNKeyRecord> r(new PYXASNKeyRecord);
            if (key) {
                PYXASNEncryptedPrivateKeyInfo epki;
                PYXASNUtility::setDEREncoding(viewOf(e->fields[KMWEBDB_PRIVATE_KEY]), epki);
                KMCMS_MakePrivateKeyRecord(certificate, epki, label, *r, e->trust & 1, 0);
            } else {
                KMCMS_MakeCertKeyRecord(certificate, label, *r, e->trust & 1, 0);
            }
            if (!out.keys.push_back(r.get()))
                throw PYXBadAlloc();
            r.release();
        }
    }
    for (const KMWEBDB_Entry* e = ring.first; e; e = e->next) {
        if (!e->fields[KMWEBDB_PRIVATE_KEY].data || e->fields[KMWEBDB_CERTIFICATES].data)
            continue;
        try {
            PYXASNLabelString label;
            labelOf(*e, label);
            PYXASNEncryptedPrivateKeyInfo epki;
            PYXASNUtility::setDEREncoding(viewOf(e->fields[KMWEBDB_PRIVATE_KEY]), epki);
            PYXASNPrivateKeyInfo key(PYXASN_SENSITIVE);
            KMCMS_GetPrivateKeyInfo(epki, password, key);
            PYXASNx500Name subject;
            PYXASNUtility::setDEREncoding(viewOf(e->fields[KMWEBDB_SUBJECT]), subject);
            PYXASNSubjectPublicKeyInfo keyInfo;
            PYXASNUtility::setDEREncoding(viewOf(e->fields[KMWEBDB_PUBLIC_KEY]), keyInfo);
            PYXASNCertificationRequestInfo info;
            KMCMS_MakeCertReqInfo(subject, keyInfo, PYXBuffer(), info);
            PYXASNAlgorithmID algorithm;
            kmSetMD5WithRSA(algorithm);
            PYXASNBitString signature;
            KMCMS_SignData(key, PYXASNUtility::getDEREncoding(info), algorithm, signature);
            PYXASNCertificationRequest request;
            KMCMS_MakeCertReq(info, algorithm, signature, request);
            std::unique_ptr<PYXASNKeyPairRecord> r(new PYXASNKeyPairRecord);
            KMCMS_MakeKeyPairRecord(request, epki, label, *r);
            if (!out.pairs.push_back(r.get()))
                throw PYXBadAlloc();
            r.release();
        } catch (const PYXException&) {
            throw static_cast<int>(PYXKM_ERR_WEBDB_DATA_BAD_FORMAT);
        }
    }
    for (const KMWEBDB_Entry* e = ring.first; e; e = e->next) {
        if (!e->fields[KMWEBDB_CRL].data)
            continue;
        try {
            PYXASNLabelString label;
            labelOf(*e, label);
            PYXASNCertificateList crl;
            PYXASNUtility::setDEREncoding(viewOf(e->fields[KMWEBDB_CRL]), crl);
            std::unique_ptr<PYXASNCRLRecord> r(new PYXASNCRLRecord);
            KMCMS_MakeCRLRecord(crl, label, *r);
            if (!out.crls.push_back(r.get()))
                throw PYXBadAlloc();
            r.release();
        } catch (const PYXException&) {
            throw static_cast<int>(PYXKM_ERR_WEBDB_DATA_BAD_FORMAT);
        }
    }
}

}  // namespace

int KMCMS_Kyr2Kdb(const char* kyrFileName, const char* kyrPwd, const char* keyDbFileName,
                  const char* keyDbPwd) {
    KM_TRACE("KMCMS_Kyr2Kdb()");
    if (!kyrFileName || !kyrPwd || !keyDbFileName || !keyDbPwd)
        return PYXKM_ERR_NULL_PARAMETER;
    RingHolder held;
    if (int rc = KMWEBDB_ReadKeyRing(kyrFileName, kyrPwd, &held.ring))
        return rc;
    Collected collected;
    int rc = kmGuard([&] {
        collect(held.ring, PYXKRYUtility::getPasswordAsBuffer(kyrPwd), collected);
        return 0;
    });
    if (rc != 0)
        return rc;
    std::int32_t expiry = carriedExpiry(held.ring.expiry);
    KMWEBDB_FreeKeyRing(&held.ring);
    PYXASNKeyRecordContainer keys(1);
    if ((rc = KMCMS_UpdateKeysWithPasswd(collected.keys, keyDbPwd, keys, kyrPwd)) != 0)
        return rc;
    PYXKM_DB_HANDLE handle = nullptr;
    if ((rc = KMCMS_CreateNewKeyDb(keyDbFileName, keyDbPwd, expiry, &handle)) != 0)
        return rc;
    rc = KMCMS_InsertKeyRecords(handle, keys, 0, 1, 1);
    if (rc == 0 && collected.pairs.size() != 0) {
        PYXASNKeyPairRecordContainer pairs(1);
        rc = KMCMS_UpdateKeypairsWithPasswd(collected.pairs, keyDbPwd, pairs, kyrPwd);
        if (rc == 0)
            rc = KMCMS_InsertKeyPairRecords(handle, pairs);
    }
    if (rc == 0 && collected.crls.size() != 0)
        rc = KMCMS_InsertCRLRecords(handle, collected.crls);
    PYXKM_CloseKeyDb(handle);
    return rc;
}

int KMCMS_Kdb2Kyr(const char* keyDbFileName, const char* keyDbPwd, const char* kyrFileName,
                  const char* kyrPwd) {
    KM_TRACE("KMCMS_Kdb2Kyr()");
    if (!keyDbFileName || !keyDbPwd || !kyrFileName || !kyrPwd)
        return PYXKM_ERR_NULL_PARAMETER;
    std::unique_ptr<PYXDBManager> manager;
    if (int rc = kmConnectKeyDb(keyDbFileName, keyDbPwd, manager))
        return rc;
    Collected stored;
    std::int32_t expiry = 0;
    int rc = kmGuard([&] {
        std::unique_ptr<PYXASNKeyRecord> byDefault(KMCMS_KeyDbGetDefaultKeyRec(*manager));
        std::unique_ptr<PYXDBIterator> it(manager->getKeyIterator());
        while (PYXASNKeyRecord* r = manager->getKeyNextRecord(*it)) {
            std::unique_ptr<PYXASNKeyRecord> record(r);
            if (byDefault && PYXASNObject::compare(*record, *byDefault) == 0)
                continue;
            if (!stored.keys.push_back(record.get()))
                throw PYXBadAlloc();
            record.release();
        }
        if (byDefault) {
            if (!stored.keys.push_back(byDefault.get()))
                throw PYXBadAlloc();
            byDefault.release();
        }
        if (manager->isKeyPairEnabled()) {
            std::unique_ptr<PYXDBIterator> pairs(manager->getKeyPairIterator());
            while (PYXASNKeyPairRecord* r = manager->getKeyPairNextRecord(*pairs))
                if (!stored.pairs.push_back(r)) {
                    delete r;
                    throw PYXBadAlloc();
                }
        }
        if (manager->isCRLEnabled()) {
            std::unique_ptr<PYXDBIterator> crls(manager->getCRLIterator());
            while (PYXASNCRLRecord* r = manager->getCRLNextRecord(*crls))
                if (!stored.crls.push_back(r)) {
                    delete r;
                    throw PYXBadAlloc();
                }
        }
        expiry = carriedExpiry(static_cast<std::int32_t>(manager->getDBPasswordExpirationTime()));
        return 0;
    });
    manager.reset();
    if (rc != 0)
        return rc;
    PYXASNKeyRecordContainer keys(1);
    if ((rc = KMCMS_UpdateKeysWithPasswd(stored.keys, kyrPwd, keys, keyDbPwd)) != 0)
        return rc;
    PYXASNKeyPairRecordContainer pairs(1);
    if ((rc = KMCMS_UpdateKeypairsWithPasswd(stored.pairs, kyrPwd, pairs, keyDbPwd)) != 0)
        return rc;
    RingHolder held;
    rc = kmGuard([&] {
        PYXBuffer password = PYXKRYUtility::getPasswordAsBuffer(kyrPwd);
        for (unsigned i = pairs.size(); i-- > 0;) keyPairEntry(*pairs[i], password, held.ring);
        for (unsigned i = keys.size(); i-- > 0;) keyRecordEntry(*keys[i], password, held.ring);
        for (unsigned i = stored.crls.size(); i-- > 0;) crlEntry(*stored.crls[i], held.ring);
        for (const Authority& a : kAuthorities) {
            EntryPtr e{newEntry()};
            setField(*e.p, KMWEBDB_LABEL,
                     bytesOf(a.label, static_cast<unsigned>(std::strlen(a.label) + 1)));
            setField(*e.p, KMWEBDB_SUBJECT, authorityName(a));
            setField(*e.p, KMWEBDB_PUBLIC_KEY, authorityKey(a));
            e.p->trust = 1;
            append(held.ring, e);
        }
        held.ring.expiry = expiry;
        return 0;
    });
    if (rc != 0)
        return rc;
    return KMWEBDB_WriteKeyRing(kyrFileName, kyrPwd, &held.ring);
}

int KMWEBDB_DetectRealPassword(const char* kyrFileName, const char* password, char* out,
                               unsigned int outSize) {
    if (!out || outSize == 0)
        return PYXKM_ERR_NULL_PARAMETER;
    std::memset(out, 0, outSize);
    if (!password)
        return PYXKM_ERR_NULL_PARAMETER;
    std::size_t length = std::strlen(password);
    const std::size_t forms[] = {length, 8, 32};
    int rc = PYXKM_ERR_DATABASE_PASSWORD_CORRUPTION;
    for (unsigned i = 0; i < 3; ++i) {
        std::size_t n = forms[i];
        if (i > 0 && (length <= n || outSize <= n))
            continue;
        std::memset(out, 0, outSize);
        std::memcpy(out, password, n < outSize - 1 ? n : outSize - 1);
        KMWEBDB_KeyRing ring{};
        rc = KMWEBDB_ReadKeyRing(kyrFileName, out, &ring);
        KMWEBDB_FreeKeyRing(&ring);
        if (rc == 0)
            return 0;
    }
    std::memset(out, 0, outSize);
    return rc;
}
