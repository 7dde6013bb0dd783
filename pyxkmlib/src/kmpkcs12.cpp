// Keys and certificates moved through personal-information-exchange
// (PKCS #12) files: a file read, checked and decrypted whole before any
// record is stored, and a file written under the legacy SHA-1 schemes.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "asnkeyrecord.h"
#include "asnpkcs12.h"
#include "asnpkcs7.h"
#include "asnpkcs8.h"
#include "asnx509certificate.h"
#include "kmcerts.h"
#include "kmcrypto.h"
#include "kmdb.h"
#include "kmengines.h"
#include "kmerrors.h"
#include "kmglobal.h"
#include "kmops.h"
#include "kmpkcs12.h"
#include "kmrecords.h"
#include "kmstrings.h"
#include "pyxasnoid.h"
#include "pyxasnutility.h"
#include "pyxdbmanager.h"
#include "pyxkryutility.h"
#include "pyxtrace.h"

#define KM_TRACE(text) PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, text)

std::int32_t kmPfxMaxIterations = 5000000;

namespace {

// What an export writes.
constexpr unsigned kPfxIterations = 2048;
constexpr unsigned kPfxSaltLength = 8;
// What an import accepts: a file size.
constexpr long kPfxMaxFileSize = 16L << 20;

const std::uint32_t kData[] = {1, 2, 840, 113549, 1, 7, 1};
const std::uint32_t kEncryptedData[] = {1, 2, 840, 113549, 1, 7, 6};
const std::uint32_t kKeyBag[] = {1, 2, 840, 113549, 1, 12, 10, 1, 1};
const std::uint32_t kShroudedKeyBag[] = {1, 2, 840, 113549, 1, 12, 10, 1, 2};
const std::uint32_t kCertBag[] = {1, 2, 840, 113549, 1, 12, 10, 1, 3};
const std::uint32_t kX509Certificate[] = {1, 2, 840, 113549, 1, 9, 22, 1};
const std::uint32_t kFriendlyName[] = {1, 2, 840, 113549, 1, 9, 20};
const std::uint32_t kLocalKeyId[] = {1, 2, 840, 113549, 1, 9, 21};
const std::uint32_t kDSAKey[] = {1, 2, 840, 10040, 4, 1};

// The password-based schemes of the files, under their last arc of
// 1.2.840.113549.1.12.1, with the ciphers of the toolkit.
enum class Cipher { RC4, RC2, DES3 };
struct PfxScheme {
    std::uint32_t arc;
    Cipher cipher;
    unsigned bits;
};
const PfxScheme kPfxSchemes[] = {
    {1, Cipher::RC4, 128}, {2, Cipher::RC4, 40}, {3, Cipher::DES3, 192},
    {5, Cipher::RC2, 128}, {6, Cipher::RC2, 40},
};
constexpr std::uint32_t kPfx3DES = 3;

// The failures of a file, thrown as codes.
[[noreturn]] void fail(int code) {
    throw code;
}

template <unsigned N>
bool is(const PYXASNObjectID& id, const std::uint32_t (&arcs)[N]) {
    return id.is_equal(arcs, N);
}

template <unsigned N>
void setOid(PYXASNObjectID& id, const std::uint32_t (&arcs)[N]) {
    if (id.set_value(arcs, N) != 0)
        throw PYXASNException(__FILE_NAME__, __LINE__, ASN_INVALID_VALUE, "identifier not set");
}

void asnOrThrow(int rc) {
    if (rc != 0)
        throw PYXASNException(__FILE_NAME__, __LINE__, rc, "value not set");
}

PYXBuffer derOf(const PYXASNObject& o) {
    return PYXASNUtility::getDEREncoding(o);
}

// The DER of a key, grown in wiped blocks only.
PYXBuffer sensitiveDer(const PYXASNObject& o) {
    PYXASNBuffer* store = new (std::nothrow) PYXASNBuffer(PYXASN_SENSITIVE);
    if (!store)
        throw PYXBadAlloc();
    PYXBuffer der(store);
    asnOrThrow(o.write(*store));
    return der;
}

// Decodes bytes of the file; anything malformed is 111.
void decodeFile(const PYXASNCBuffer& der, PYXASNObject& out) {
    try {
        PYXASNUtility::setDEREncoding(der, out);
    } catch (const PYXException&) {
        fail(PYXKM_ERR_INVALID_PKCS12_DATA);
    }
}

void decodeFile(const PYXBuffer& der, PYXASNObject& out) {
    decodeFile(der.get(), out);
}

// Reads bytes this module made.
void decodeOwn(const PYXBuffer& der, PYXASNObject& out) {
    PYXASNUtility::setDEREncoding(der.get(), out);
}

PYXBuffer octets(const PYXASNOctetString& s) {
    unsigned char* bytes = nullptr;
    std::uint32_t n = 0;
    if (s.get_value(bytes, n) != 0)
        fail(PYXKM_ERR_INVALID_PKCS12_DATA);
    return PYXBuffer(n, bytes);
}

PYXBuffer sha1(const PYXBuffer& data) {
    return PYXKRYUtility::digestData_SHA1(data.get(), kmglobal::factory());
}

// The derivation of RFC 7292 appendix B over the factory's SHA-1: n bytes
// of key material of the given purpose (1 key, 2 vector, 3 MAC key).
PYXBuffer pfxDerive(unsigned char id, const PYXBuffer& password, const PYXASNCBuffer& salt,
                    unsigned iterations, unsigned n) {
    constexpr unsigned u = 20;
    constexpr unsigned v = 64;
    std::vector<unsigned char> i;
    auto stretch = [&](const unsigned char* bytes, unsigned length) {
        if (length == 0)
            return;
        unsigned total = v * ((length + v - 1) / v);
        for (unsigned k = 0; k < total; ++k) i.push_back(bytes[k % length]);
    };
    stretch(salt.current, salt.remaining);
    stretch(password.getValue(), password.getLength());
    PYXBuffer out;
    out.setSensitiveData();
    unsigned char d[v];
    std::memset(d, id, v);
    for (;;) {
        PYXBuffer input(v, d);
        input.setSensitiveData();
        if (!i.empty())
            input.append(static_cast<unsigned>(i.size()), i.data());
        PYXBuffer a = sha1(input);
        for (unsigned k = 1; k < iterations; ++k) a = sha1(a);
        a.setSensitiveData();
        unsigned take = n - out.getLength() < u ? n - out.getLength() : u;
        out.append(take, a.getValue());
        if (out.getLength() >= n)
            break;
        // Each v-byte block of I becomes I + B + 1, B being A repeated.
        for (std::size_t block = 0; block < i.size(); block += v) {
            unsigned carry = 1;
            for (unsigned k = v; k-- > 0;) {
                carry += i[block + k] + a.getValue()[k % u];
                i[block + k] = static_cast<unsigned char>(carry);
                carry >>= 8;
            }
        }
    }
    std::fill(i.begin(), i.end(), 0);
    return out;
}

PYXBuffer macOf(const PYXBuffer& password, const PYXASNCBuffer& salt, unsigned iterations,
                const PYXBuffer& data) {
    PYXBuffer key = pfxDerive(3, password, salt, iterations, 20);
    return PYXKRYUtility::digestData_SHA1(key.get(), data.get(), kmglobal::factory());
}

// The password as a BMPString with its two zero bytes.
PYXBuffer bmpPassword(const char* password) {
    return PYXKRYUtility::getVirtualPassword(password, PYXASNCBuffer());
}

const PfxScheme* schemeOf(const PYXASNObjectID& id) {
    for (const PfxScheme& s : kPfxSchemes) {
        const std::uint32_t arcs[] = {1, 2, 840, 113549, 1, 12, 1, s.arc};
        if (is(id, arcs))
            return &s;
    }
    return nullptr;
}

PYXKRYKey keyOf(const PfxScheme& scheme, const PYXBuffer& password, const PYXASNCBuffer& salt,
                unsigned iterations) {
    PYXBuffer bytes = pfxDerive(1, password, salt, iterations, scheme.bits / 8);
    PYXKRYKey::Algorithm algorithm = scheme.cipher == Cipher::DES3  ? PYXKRYKey::ALGORITHM_DES3KEY
                                     : scheme.cipher == Cipher::RC2 ? PYXKRYKey::ALGORITHM_RC2
                                                                    : PYXKRYKey::ALGORITHM_RC4;
    return PYXKRYKey(PYXKRYKey::TYPE_SECRET, algorithm, PYXKRYKey::FORMAT_CLEAR_BUFFER,
                     bytes.get());
}

PYXBuffer vectorOf(const PYXBuffer& password, const PYXASNCBuffer& salt, unsigned iterations) {
    return pfxDerive(2, password, salt, iterations, 8);
}

// The salt and count of a scheme's parameters, within the bounds.
void readParams(const PYXASNAlgorithmID& algorithm, PYXBuffer& salt, unsigned& iterations) {
    PYXASNPKCS12PBEParams params;
    decodeFile(derOf(algorithm.parameters), params);
    salt = octets(params.salt);
    std::int32_t n = 0;
    if (params.iterations.get_value(n) != 0 || n < 1 || n > kmPfxMaxIterations)
        fail(PYXKM_ERR_INVALID_PKCS12_DATA);
    iterations = static_cast<unsigned>(n);
}

// Plain bytes under a scheme of the file: 114 for a scheme the toolkit
// lacks, 112 (or 111 after a good MAC) when it does not decrypt.
PYXBuffer pfxDecrypt(const PYXASNAlgorithmID& algorithm, const PYXBuffer& cipher,
                     const PYXBuffer& password, int decryptFailure) {
    const PfxScheme* scheme = schemeOf(algorithm.algorithm);
    if (!scheme)
        fail(PYXKM_ERR_PBE_ALG_UNSUPPORT);
    PYXBuffer salt;
    unsigned iterations = 0;
    readParams(algorithm, salt, iterations);
    PYXKRYUtility::Factory f = kmglobal::factory();
    try {
        PYXKRYKey key = keyOf(*scheme, password, salt.get(), iterations);
        PYXBuffer plain;
        switch (scheme->cipher) {
            case Cipher::DES3:
                plain = PYXKRYUtility::decryptData_DES3KEYEDECBCIV8(
                    key, vectorOf(password, salt.get(), iterations).get(), true, cipher.get(),
                    nullptr, f);
                break;
            case Cipher::RC2:
                plain = PYXKRYUtility::decryptData_RC2CBCIV8(
                    key, vectorOf(password, salt.get(), iterations).get(), true, cipher.get(),
                    nullptr, f);
                break;
            case Cipher::RC4:
                plain = PYXKRYUtility::decryptData_RC4(key, cipher.get(), nullptr, f);
                break;
        }
        plain.setSensitiveData();
        return plain;
    } catch (const PYXException&) {
        fail(decryptFailure);
    }
}

// Bytes under pbeWithSHAAnd3-KeyTripleDES-CBC with a fresh salt.
PYXBuffer pfxEncrypt(const PYXBuffer& plain, const PYXBuffer& password,
                     PYXASNAlgorithmID& algorithm) {
    PYXKRYUtility::Factory f = kmglobal::factory();
    PYXBuffer salt = KMCMS_GenerateRandomData(kPfxSaltLength, nullptr);
    const PfxScheme& scheme = kPfxSchemes[2];
    PYXKRYKey key = keyOf(scheme, password, salt.get(), kPfxIterations);
    PYXBuffer iv = vectorOf(password, salt.get(), kPfxIterations);
    PYXBuffer cipher =
        PYXKRYUtility::encryptData_DES3KEYEDECBCIV8(key, iv.get(), true, plain.get(), nullptr, f);
    const std::uint32_t arcs[] = {1, 2, 840, 113549, 1, 12, 1, kPfx3DES};
    setOid(algorithm.algorithm, arcs);
    PYXASNPKCS12PBEParams params;
    asnOrThrow(params.salt.set_value(salt.getValue(), salt.getLength()));
    asnOrThrow(params.iterations.set_value(static_cast<std::int32_t>(kPfxIterations)));
    decodeOwn(derOf(params), algorithm.parameters);
    return cipher;
}

// PFX ::= SEQUENCE { version INTEGER, authSafe ContentInfo, macData MacData OPTIONAL }
class PFX : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXASNContentInfo authSafe;
    PYXASNMACData macData;

    PFX() : PYXASNSequence(PYXASN_ORDINARY) {
        register_child(&version);
        register_child(&authSafe);
        register_child(&macData);
        macData.set_optional(true);
    }
};

void setData(PYXASNContentInfo& info, const PYXBuffer& bytes) {
    setOid(info.contentType, kData);
    asnOrThrow(info.content.inner.select(0));
    asnOrThrow(info.content.inner.data.set_value(bytes.getValue(), bytes.getLength()));
}

// ---- Reading ----

struct FileKey {
    std::unique_ptr<PYXASNPrivateKeyInfo> key;
    PYXBuffer localKeyId;
    std::string name;
};

struct FileCert {
    std::unique_ptr<PYXASNx509Certificate> certificate;
    PYXBuffer localKeyId;
    std::string name;
    bool paired = false;
};

// The characters of a BMPString; those VisibleString cannot hold become '?'.
std::string visibleName(const PYXBuffer& bmp) {
    std::string out;
    const unsigned char* p = bmp.getValue();
    for (unsigned i = 0; i + 1 < bmp.getLength(); i += 2) {
        unsigned c = (p[i] << 8) | p[i + 1];
        if (c == 0)
            break;
        out += c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?';
    }
    return out;
}

// The content bytes of the single value of SET { value } with the tag.
PYXBuffer singleValue(const PYXASNAny& values, unsigned char tag) {
    PYXBuffer der = derOf(values);
    const unsigned char* p = der.getValue();
    unsigned n = der.getLength();
    auto header = [&](unsigned at, unsigned char want, unsigned& start, unsigned& length) {
        if (at + 2 > n || p[at] != want)
            return false;
        unsigned l = p[at + 1];
        unsigned i = at + 2;
        if (l & 0x80) {
            unsigned bytes = l & 0x7F;
            if (bytes == 0 || bytes > 3 || i + bytes > n)
                return false;
            l = 0;
            for (unsigned k = 0; k < bytes; ++k) l = (l << 8) | p[i++];
        }
        if (l > n - i)
            return false;
        start = i;
        length = l;
        return true;
    };
    unsigned start = 0, length = 0, inner = 0, innerLength = 0;
    if (!header(0, 0x31, start, length) || !header(start, tag, inner, innerLength))
        return PYXBuffer();
    return PYXBuffer(innerLength, p + inner);
}

void readAttributes(const PYXASNAttributes& attributes, PYXBuffer& localKeyId, std::string& name) {
    for (unsigned i = 0; i < attributes.get_child_count(); ++i) {
        const PYXASNAttribute* a = attributes[i];
        if (is(a->type, kFriendlyName))
            name = visibleName(singleValue(a->values, 0x1E));
        else if (is(a->type, kLocalKeyId))
            localKeyId = singleValue(a->values, 0x04);
    }
}

struct FileContents {
    std::vector<FileKey> keys;
    std::vector<FileCert> certs;
};

void readBags(const PYXBuffer& safeContentsDER, const PYXBuffer& password, int decryptFailure,
              FileContents& out) {
    PYXASNSafeContents contents(PYXASN_SENSITIVE);
    decodeFile(safeContentsDER, contents);
    for (unsigned i = 0; i < contents.get_child_count(); ++i) {
        const PYXASNSafeBag* bag = contents[i];
        PYXBuffer value = derOf(bag->bagValue.inner);
        PYXBuffer localKeyId;
        std::string name;
        readAttributes(bag->bagAttributes, localKeyId, name);
        if (is(bag->bagId, kShroudedKeyBag) || is(bag->bagId, kKeyBag)) {
            FileKey key;
            key.key.reset(new PYXASNPrivateKeyInfo(PYXASN_SENSITIVE));
            if (is(bag->bagId, kKeyBag)) {
                decodeFile(value, *key.key);
            } else {
                PYXASNEncryptedPrivateKeyInfo epki;
                decodeFile(value, epki);
                PYXBuffer plain = pfxDecrypt(epki.encryptionAlgorithm, octets(epki.encryptedData),
                                             password, decryptFailure);
                decodeFile(plain, *key.key);
            }
            const PYXASNObjectID& kind = key.key->privateKeyAlgorithm.algorithm;
            if (!kind.is_equal(PYXASNOID::VALUE_RSA, 7) && !is(kind, kDSAKey) &&
                !kind.is_equal(PYXASNOID::VALUE_DSA, 6))
                fail(PYXKM_ERR_UNDEFINED_KEY_TYPE);
            key.localKeyId = localKeyId;
            key.name = name;
            out.keys.push_back(std::move(key));
        } else if (is(bag->bagId, kCertBag)) {
            PYXASNCertBag certBag;
            decodeFile(value, certBag);
            if (!is(certBag.certId, kX509Certificate))
                continue;
            PYXASNOctetString wrapped;
            decodeFile(derOf(certBag.certValue.inner), wrapped);
            FileCert cert;
            cert.certificate.reset(new PYXASNx509Certificate);
            decodeFile(octets(wrapped), *cert.certificate);
            cert.localKeyId = localKeyId;
            cert.name = name;
            out.certs.push_back(std::move(cert));
        }
    }
}

// The whole file, or 81, 79 or 111.
PYXBuffer readWholeFile(const char* fileName) {
    struct stat st;
    if (stat(fileName, &st) != 0)
        fail(errno == ENOENT ? PYXKM_ERR_FILE_OPEN_NOT_EXIST : PYXKM_ERR_FILE_OPEN_TO_READ);
    if (!S_ISREG(st.st_mode))
        fail(PYXKM_ERR_FILE_OPEN_TO_READ);
    if (st.st_size > kPfxMaxFileSize)
        fail(PYXKM_ERR_INVALID_PKCS12_DATA);
    int fd = open(fileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(PYXKM_ERR_FILE_OPEN_TO_READ);
    PYXBuffer out;
    unsigned char block[65536];
    long total = 0;
    for (;;) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            fail(PYXKM_ERR_FILE_OPEN_TO_READ);
        }
        if (n == 0)
            break;
        total += n;
        if (total > kPfxMaxFileSize) {
            close(fd);
            fail(PYXKM_ERR_INVALID_PKCS12_DATA);
        }
        out.append(static_cast<unsigned>(n), block);
    }
    close(fd);
    return out;
}

// Everything the file holds, decrypted and checked; keys paired with their
// certificates. Raises the codes of the file's failures.
void kmReadPfx(const PYXBuffer& file, const char* password, FileContents& out) {
    PFX pfx;
    decodeFile(file, pfx);
    std::int32_t version = 0;
    if (pfx.version.get_value(version) != 0 || version != 3)
        fail(PYXKM_ERR_INVALID_PKCS12_DATA);
    // A signed file (public-key integrity) is not taken.
    if (!is(pfx.authSafe.contentType, kData) || !pfx.authSafe.content.is_present() ||
        pfx.authSafe.content.inner.selected() != 0)
        fail(PYXKM_ERR_INVALID_PKCS12_DATA);
    PYXBuffer authSafe = octets(pfx.authSafe.content.inner.data);
    PYXBuffer bmp = bmpPassword(password);
    int decryptFailure = PYXKM_ERR_PKCS12_PWD_CORRUPTION;
    if (pfx.macData.is_present()) {
        const PYXASNMACData& mac = pfx.macData;
        if (!mac.mac.digestAlgorithm.algorithm.is_equal(PYXASNOID::VALUE_SHA1DigestAlgorithm, 6))
            fail(PYXKM_ERR_PBE_ALG_UNSUPPORT);
        std::int32_t n = 1;
        if (mac.iterations.get_value(n) != 0 || n < 1 || n > kmPfxMaxIterations)
            fail(PYXKM_ERR_INVALID_PKCS12_DATA);
        PYXBuffer salt = octets(mac.macSalt);
        PYXBuffer expected = octets(mac.mac.digest);
        PYXBuffer got = macOf(bmp, salt.get(), static_cast<unsigned>(n), authSafe);
        if (got.compare(expected) != 0)
            fail(PYXKM_ERR_PKCS12_PWD_CORRUPTION);
        // After a good MAC a content that does not decrypt is damage.
        decryptFailure = PYXKM_ERR_INVALID_PKCS12_DATA;
    }
    PYXASNAuthenticatedSafes safes;
    decodeFile(authSafe, safes);
    for (unsigned i = 0; i < safes.get_child_count(); ++i) {
        const PYXASNContentInfo* info = safes[i];
        if (!info->content.is_present())
            fail(PYXKM_ERR_INVALID_PKCS12_DATA);
        if (is(info->contentType, kData) && info->content.inner.selected() == 0) {
            readBags(octets(info->content.inner.data), bmp, decryptFailure, out);
        } else if (is(info->contentType, kEncryptedData) &&
                   info->content.inner.selected() == 1) {
            const PYXASNEncryptedContentInfo& eci =
                info->content.inner.encryptedData.encryptedContentInfo;
            if (!eci.encryptedContent.is_present())
                fail(PYXKM_ERR_INVALID_PKCS12_DATA);
            PYXBuffer plain = pfxDecrypt(eci.contentEncryptionAlgorithm,
                                         octets(eci.encryptedContent.inner), bmp, decryptFailure);
            readBags(plain, bmp, decryptFailure, out);
        } else {
            fail(PYXKM_ERR_INVALID_PKCS12_DATA);
        }
    }
    for (FileKey& key : out.keys) {
        FileCert* match = nullptr;
        for (FileCert& cert : out.certs)
            if (!cert.paired && key.localKeyId.getLength() != 0 &&
                cert.localKeyId.compare(key.localKeyId) == 0) {
                match = &cert;
                break;
            }
        if (!match)
            fail(PYXKM_ERR_INVALID_PKCS12_DATA);
        match->paired = true;
        if (key.name.empty())
            key.name = match->name;
        // The certificate travels with its key: the same index.
        std::swap(*match, out.certs[&key - &out.keys[0]]);
    }
}

// The label of an entry: its friendly name, else its subject's CN, else
// the store's default label.
void labelFor(const std::string& name, const PYXASNx509Certificate& certificate,
              PYXASNLabelString& label) {
    if (!name.empty()) {
        KMCMS_SetLabel(name.c_str(), label);
        return;
    }
    char* parts[8] = {};
    KMCMS_TakeApartDN(certificate.tbsCertificate.subject, &parts[0], &parts[1], &parts[2],
                      &parts[3], &parts[4], &parts[5], &parts[6], &parts[7]);
    std::string cn = parts[0] ? parts[0] : "";
    for (char* p : parts) PYXKM_Free(p);
    if (!cn.empty()) {
        KMCMS_SetLabel(cn.c_str(), label);
        return;
    }
    PYXDBUtility::setDefaultLabel(label, kmglobal::factory());
}

}  // namespace

int KMCMS_ImportKeysFromPFXFile(PYXKM_DB_HANDLE handle, const char* srcPFXFileName,
                                const char* srcPFXFilePwd) {
    KM_TRACE("KMCMS_ImportKeysFromPFXFile(): undefined in new ASN!!!");
    return kmGuard([&] {
        if (!handle)
            return PYXKM_ERR_INVALID_DB_HANDLE;
        if (!srcPFXFileName || !srcPFXFilePwd)
            return PYXKM_ERR_NULL_PARAMETER;
        const kmglobal::DbEntry& entry = kmOpenEntry(handle);
        FileContents contents;
        kmReadPfx(readWholeFile(srcPFXFileName), srcPFXFilePwd, contents);
        PYXBuffer dbPassword = kmPassword(entry);
        PYXASNKeyRecordContainer records(1);
        for (unsigned i = 0; i < contents.certs.size(); ++i) {
            const FileCert& cert = contents.certs[i];
            std::unique_ptr<PYXASNKeyRecord> record(new PYXASNKeyRecord);
            PYXASNLabelString label;
            if (i < contents.keys.size()) {
                const FileKey& key = contents.keys[i];
                labelFor(key.name, *cert.certificate, label);
                PYXASNEncryptedPrivateKeyInfo epki;
                KMCMS_GetEncryptedPrivateKeyInfo(*key.key, dbPassword, epki);
                KMCMS_MakePrivateKeyRecord(*cert.certificate, epki, label, *record, 1, 0);
            } else {
                labelFor(cert.name, *cert.certificate, label);
                // A file from outside adds no trust anchor.
                KMCMS_MakeCertKeyRecord(*cert.certificate, label, *record, 0, 0);
            }
            if (!records.push_back(record.get()))
                throw PYXBadAlloc();
            record.release();
        }
        // Stored in the file's order.
        PYXASNKeyRecordContainer reversed(0);
        for (unsigned i = records.size(); i-- > 0;) reversed.push_back(records[i]);
        return KMCMS_InsertKeyRecords(handle, reversed, 0, 1, 0);
    });
}

// ---- Writing ----

namespace {

PYXBuffer attribute(const std::uint32_t* arcs, unsigned count, const PYXBuffer& valueSet,
                    PYXASNAttributes& out) {
    PYXASNAttribute* a = out.add_child();
    if (!a)
        throw PYXBadAlloc();
    if (a->type.set_value(arcs, count) != 0)
        throw PYXASNException(__FILE_NAME__, __LINE__, ASN_INVALID_VALUE, "identifier not set");
    decodeOwn(valueSet, a->values);
    return valueSet;
}

void nameAndId(const char* label, const PYXBuffer& localKeyId, PYXASNAttributes& out) {
    PYXBuffer bmp;
    for (const char* p = label; *p; ++p) {
        unsigned char c[2] = {0, static_cast<unsigned char>(*p)};
        bmp.append(2, c);
    }
    attribute(kFriendlyName, 7, kmDerElement(0x31, kmDerElement(0x1E, bmp)), out);
    if (localKeyId.getLength() != 0)
        attribute(kLocalKeyId, 7, kmDerElement(0x31, kmDerElement(0x04, localKeyId)), out);
}

void addCertBag(const PYXASNx509Certificate& certificate, const char* label,
                const PYXBuffer& localKeyId, PYXASNSafeContents& out) {
    PYXASNCertBag certBag;
    setOid(certBag.certId, kX509Certificate);
    decodeOwn(kmDerElement(0x04, derOf(certificate)), certBag.certValue.inner);
    PYXASNSafeBag* bag = out.add_child();
    if (!bag)
        throw PYXBadAlloc();
    setOid(bag->bagId, kCertBag);
    decodeOwn(derOf(certBag), bag->bagValue.inner);
    nameAndId(label, localKeyId, bag->bagAttributes);
}

}  // namespace

PYXBuffer kmDerElement(unsigned char tag, const PYXBuffer& content) {
    unsigned n = content.getLength();
    unsigned char head[6] = {tag};
    unsigned used = 2;
    if (n < 0x80) {
        head[1] = static_cast<unsigned char>(n);
    } else {
        unsigned bytes = n > 0xFFFFFF ? 4 : n > 0xFFFF ? 3 : n > 0xFF ? 2 : 1;
        head[1] = static_cast<unsigned char>(0x80 | bytes);
        for (unsigned i = 0; i < bytes; ++i)
            head[2 + i] = static_cast<unsigned char>(n >> (8 * (bytes - 1 - i)));
        used = 2 + bytes;
    }
    PYXBuffer out(used, head);
    out += content;
    return out;
}

int kmWriteFileReplacing(const char* fileName, const PYXBuffer& bytes) {
    std::string temp = std::string(fileName) + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return PYXKM_ERR_FILE_OPEN_TO_WRITE;
    bool ok = fchmod(fd, 0600) == 0;
    const unsigned char* p = bytes.getValue();
    unsigned left = bytes.getLength();
    while (ok && left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<unsigned>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), fileName) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return PYXKM_ERR_FILE_WRITE;
    }
    return 0;
}

namespace {

bool sameCertificate(const PYXASNx509Certificate& a, const PYXASNx509Certificate& b) {
    return PYXASNObject::compare(a, b) == 0;
}

// The file's bytes for the labels' keys and certificates.
PYXBuffer kmWritePfx(PYXDBManager& manager, const PYXBuffer& dbPassword,
                     const PYXKM_LabelList* labels, const char* password) {
    PYXBuffer bmp = bmpPassword(password);
    PYXASNSafeContents keys(PYXASN_SENSITIVE);
    PYXASNSafeContents certs;
    std::vector<std::unique_ptr<PYXASNx509Certificate>> written;
    auto addOnce = [&](const PYXASNx509Certificate& certificate, const char* label,
                       const PYXBuffer& localKeyId) {
        for (const auto& w : written)
            if (sameCertificate(*w, certificate))
                return;
        std::unique_ptr<PYXASNx509Certificate> copy(new PYXASNx509Certificate);
        KMCMS_CopyAsnObject(certificate, *copy);
        written.push_back(std::move(copy));
        addCertBag(certificate, label, localKeyId, certs);
    };
    for (const PYXKM_LabelList* node = labels; node && node->label; node = node->next) {
        std::unique_ptr<PYXASNKeyRecord> record(
            KMCMS_KeyDbGetKeyRecByLabel(manager, node->label));
        if (!record)
            throw static_cast<int>(PYXKM_ERR_KEY_GET_BY_LABEL);
        const PYXASNx509Certificate& certificate = record->getCertificate();
        PYXBuffer localKeyId;
        if (const PYXASNEncryptedPrivateKeyInfo* stored = record->getEncryptedPrivateKeyInfo()) {
            localKeyId = sha1(derOf(certificate));
            PYXASNPrivateKeyInfo key(PYXASN_SENSITIVE);
            KMCMS_GetPrivateKeyInfo(*stored, dbPassword, key);
            PYXBuffer plain = sensitiveDer(key);
            PYXASNEncryptedPrivateKeyInfo epki;
            PYXBuffer cipher = pfxEncrypt(plain, bmp, epki.encryptionAlgorithm);
            asnOrThrow(epki.encryptedData.set_value(cipher.getValue(), cipher.getLength()));
            PYXASNSafeBag* bag = keys.add_child();
            if (!bag)
                throw PYXBadAlloc();
            setOid(bag->bagId, kShroudedKeyBag);
            decodeOwn(derOf(epki), bag->bagValue.inner);
            nameAndId(node->label, localKeyId, bag->bagAttributes);
        }
        addOnce(certificate, node->label, localKeyId);
        std::unique_ptr<PYXASNKeyRecordContainer> chain;
        try {
            chain.reset(KMCMS_FindIssuerKeyRecs(manager, *record, nullptr));
        } catch (const PYXVALException&) {
            chain.reset();
        }
        for (unsigned i = chain ? chain->size() : 0; i-- > 0;) {
            const PYXASNKeyRecord* issuer = (*chain)[i];
            char* text = KMCMS_GetLabelText(issuer->label);
            std::string issuerLabel = text ? text : "";
            PYXKM_Free(text);
            addOnce(issuer->getCertificate(), issuerLabel.c_str(), PYXBuffer());
        }
    }
    PYXASNAuthenticatedSafes safes;
    if (certs.get_child_count() != 0) {
        PYXASNContentInfo* info = safes.add_child();
        if (!info)
            throw PYXBadAlloc();
        setOid(info->contentType, kEncryptedData);
        asnOrThrow(info->content.inner.select(1));
        PYXASNEncryptedData& data = info->content.inner.encryptedData;
        asnOrThrow(data.version.set_value(0));
        PYXASNEncryptedContentInfo& eci = data.encryptedContentInfo;
        setOid(eci.contentType, kData);
        PYXBuffer cipher = pfxEncrypt(derOf(certs), bmp, eci.contentEncryptionAlgorithm);
        asnOrThrow(eci.encryptedContent.inner.set_value(cipher.getValue(), cipher.getLength()));
    }
    if (keys.get_child_count() != 0) {
        PYXASNContentInfo* info = safes.add_child();
        if (!info)
            throw PYXBadAlloc();
        setData(*info, derOf(keys));
    }
    PYXBuffer authSafe = derOf(safes);
    PFX pfx;
    asnOrThrow(pfx.version.set_value(3));
    setData(pfx.authSafe, authSafe);
    PYXBuffer salt = KMCMS_GenerateRandomData(kPfxSaltLength, nullptr);
    PYXBuffer mac = macOf(bmp, salt.get(), kPfxIterations, authSafe);
    PYXASNDigestInfo& digest = pfx.macData.mac;
    asnOrThrow(digest.digestAlgorithm.algorithm.set_value(PYXASNOID::VALUE_SHA1DigestAlgorithm, 6));
    const unsigned char null[] = {0x05, 0x00};
    decodeOwn(PYXBuffer(2, null), digest.digestAlgorithm.parameters);
    asnOrThrow(digest.digest.set_value(mac.getValue(), mac.getLength()));
    asnOrThrow(pfx.macData.macSalt.set_value(salt.getValue(), salt.getLength()));
    asnOrThrow(pfx.macData.iterations.set_value(static_cast<std::int32_t>(kPfxIterations)));
    return derOf(pfx);
}

}  // namespace

int KMCMS_ExportKeysToPFXFile(PYXKM_DB_HANDLE handle, const char* fileName, const char* password,
                              const PYXKM_LabelList* keyLabelList) {
    KM_TRACE("KMCMS_ExportKeysToPFXFile()");
    return kmGuard([&] {
        if (!handle)
            return PYXKM_ERR_INVALID_DB_HANDLE;
        if (!fileName || !password || !keyLabelList)
            return PYXKM_ERR_NULL_PARAMETER;
        const kmglobal::DbEntry& entry = kmOpenEntry(handle);
        PYXBuffer file = kmWritePfx(*entry.manager, kmPassword(entry), keyLabelList, password);
        return kmWriteFileReplacing(fileName, file);
    });
}
