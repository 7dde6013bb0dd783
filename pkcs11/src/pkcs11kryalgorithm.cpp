#include "pkcs11kryalgorithm.h"

#include <cstring>

#include "pyxexception.h"
#include "pyxtrace.h"

namespace pyxtoken {

namespace {

const char kSource[] = "pkcs11kryalgorithm";

// Longest signature or plaintext taken from a token (an RSA key of 64 Kibit).
constexpr CK_ULONG kMaxOutput = 8192;

const unsigned char kMD2Prefix[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                    0x86, 0xf7, 0x0d, 0x02, 0x02, 0x05, 0x00, 0x04, 0x10};
const unsigned char kMD5Prefix[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                    0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
const unsigned char kSHA1Prefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                     0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};

std::vector<unsigned char> digest_info(DigestKind kind, const PYXBuffer& digest) {
    const unsigned char* prefix = kSHA1Prefix;
    std::size_t n = sizeof kSHA1Prefix;
    if (kind == DigestKind::MD2) {
        prefix = kMD2Prefix;
        n = sizeof kMD2Prefix;
    } else if (kind == DigestKind::MD5) {
        prefix = kMD5Prefix;
        n = sizeof kMD5Prefix;
    }
    std::vector<unsigned char> info(prefix, prefix + n);
    info.insert(info.end(), digest.getValue(), digest.getValue() + digest.getLength());
    return info;
}

unsigned char* bytes(const PYXASNCBuffer& data) {
    return data.remaining ? data.current : nullptr;
}

// The call into a buffer that holds the output of any usual key; when the
// token answers that it is too small, a second call into the length it names.
template <typename Call>
PYXBuffer two_step(int family, const char* function, Call call) {
    std::vector<unsigned char> out(1024);
    CK_ULONG got = out.size();
    CK_RV rv = call(out.data(), &got);
    if (rv == CKR_BUFFER_TOO_SMALL) {
        if (got > kMaxOutput || got <= out.size())
            raise(kSource, __LINE__, family, function, CKR_DATA_LEN_RANGE);
        out.assign(got, 0);
        rv = call(out.data(), &got);
    }
    if (rv != CKR_OK)
        raise(kSource, __LINE__, family, function, rv);
    if (got > out.size())
        raise(kSource, __LINE__, family, function, CKR_DATA_LEN_RANGE);
    PYXBuffer result(static_cast<unsigned>(got), out.data());
    // A plaintext may be key material.
    explicit_bzero(out.data(), out.size());
    return result;
}

PYXBuffer sign_once(const Session& s, CK_OBJECT_HANDLE key, CK_MECHANISM_TYPE type,
                    std::vector<unsigned char>& data) {
    CK_MECHANISM mechanism = {type, nullptr, 0};
    CK_FUNCTION_LIST* fn = s.fn();
    CK_RV rv = fn->C_SignInit(s.handle(), &mechanism, key);
    if (rv != CKR_OK)
        raise(kSource, __LINE__, FAMILY_SIGNATURE, "C_SignInit", rv);
    unsigned char* p = data.empty() ? nullptr : data.data();
    return two_step(FAMILY_SIGNATURE, "C_Sign", [&](CK_BYTE* out, CK_ULONG* len) {
        return fn->C_Sign(s.handle(), p, data.size(), out, len);
    });
}

}  // namespace

// ---- Signature ----

PKCS11KRYSignatureAlgorithm::PKCS11KRYSignatureAlgorithm(
    std::unique_ptr<Session> session, CK_OBJECT_HANDLE key, CK_MECHANISM_TYPE mechanism,
    DigestKind kind, std::unique_ptr<PYXKRYDigestAlgorithm> digest)
    : m_session(std::move(session)),
      m_key(key),
      m_mechanism(mechanism),
      m_kind(kind),
      m_digest(std::move(digest)) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "PKCS11KRYSignatureAlgorithm::ctor");
}

PKCS11KRYSignatureAlgorithm::~PKCS11KRYSignatureAlgorithm() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "PKCS11KRYSignatureAlgorithm::dtor");
    if (m_active && m_mechanism) {
        // Ends the open operation so the session closes cleanly.
        CK_ULONG length = 0;
        m_session->fn()->C_SignFinal(m_session->handle(), nullptr, &length);
    }
}

PYXBuffer PKCS11KRYSignatureAlgorithm::signData(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYSignatureAlgorithm::signData");
    if (m_mechanism) {
        if (m_active)
            signDataFinal();
        std::vector<unsigned char> all(bytes(data), bytes(data) + data.remaining);
        return sign_once(*m_session, m_key, m_mechanism, all);
    }
    signDataInit();
    signDataUpdate(data);
    return signDataFinal();
}

void PKCS11KRYSignatureAlgorithm::signDataInit() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYSignatureAlgorithm::signDataInit");
    if (!m_mechanism) {
        m_digest->digestDataInit();
        m_active = true;
        return;
    }
    if (m_active) {
        CK_ULONG length = 0;
        m_session->fn()->C_SignFinal(m_session->handle(), nullptr, &length);
        m_active = false;
    }
    CK_MECHANISM mechanism = {m_mechanism, nullptr, 0};
    CK_RV rv = m_session->fn()->C_SignInit(m_session->handle(), &mechanism, m_key);
    if (rv != CKR_OK)
        raise(kSource, __LINE__, FAMILY_SIGNATURE, "C_SignInit", rv);
    m_active = true;
}

void PKCS11KRYSignatureAlgorithm::signDataUpdate(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYSignatureAlgorithm::signDataUpdate");
    if (!m_active)
        signDataInit();
    if (!m_mechanism) {
        m_digest->digestDataUpdate(data);
        return;
    }
    if (data.remaining == 0)
        return;
    CK_RV rv = m_session->fn()->C_SignUpdate(m_session->handle(), bytes(data), data.remaining);
    if (rv != CKR_OK) {
        m_active = false;
        raise(kSource, __LINE__, FAMILY_SIGNATURE, "C_SignUpdate", rv);
    }
}

PYXBuffer PKCS11KRYSignatureAlgorithm::signDataFinal() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYSignatureAlgorithm::signDataFinal");
    if (!m_active)
        signDataInit();
    m_active = false;
    if (!m_mechanism) {
        std::vector<unsigned char> info = digest_info(m_kind, m_digest->digestDataFinal());
        return sign_once(*m_session, m_key, CKM_RSA_PKCS, info);
    }
    CK_FUNCTION_LIST* fn = m_session->fn();
    CK_SESSION_HANDLE h = m_session->handle();
    return two_step(FAMILY_SIGNATURE, "C_SignFinal",
                    [&](CK_BYTE* out, CK_ULONG* len) { return fn->C_SignFinal(h, out, len); });
}

bool PKCS11KRYSignatureAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYSignatureAlgorithm::isKindOf(name);
}

PYXString PKCS11KRYSignatureAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString PKCS11KRYSignatureAlgorithm::getClassName() {
    return PYXString("PKCS11KRYSignatureAlgorithm");
}

// ---- Type-1 block ----

PKCS11KRYEncryptionAlgorithm::PKCS11KRYEncryptionAlgorithm(std::unique_ptr<Session> session,
                                                           CK_OBJECT_HANDLE key)
    : m_session(std::move(session)), m_key(key) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYEncryptionAlgorithm::ctor");
}

PKCS11KRYEncryptionAlgorithm::~PKCS11KRYEncryptionAlgorithm() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYEncryptionAlgorithm::dtor");
}

PYXBuffer PKCS11KRYEncryptionAlgorithm::encryptData(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYEncryptionAlgorithm::encryptData");
    encryptDataInit();
    encryptDataUpdate(data);
    return encryptDataFinal();
}

void PKCS11KRYEncryptionAlgorithm::encryptDataInit() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYEncryptionAlgorithm::encryptDataInit");
    m_data.clear();
}

PYXBuffer PKCS11KRYEncryptionAlgorithm::encryptDataUpdate(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYEncryptionAlgorithm::encryptDataUpdate");
    m_data.insert(m_data.end(), bytes(data), bytes(data) + data.remaining);
    return PYXBuffer();
}

PYXBuffer PKCS11KRYEncryptionAlgorithm::encryptDataFinal() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYEncryptionAlgorithm::encryptDataFinal");
    std::vector<unsigned char> data;
    data.swap(m_data);
    return sign_once(*m_session, m_key, CKM_RSA_PKCS, data);
}

const PYXBuffer* PKCS11KRYEncryptionAlgorithm::getKeyRecoveryBlock() {
    return nullptr;
}

bool PKCS11KRYEncryptionAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYEncryptionAlgorithm::isKindOf(name);
}

PYXString PKCS11KRYEncryptionAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString PKCS11KRYEncryptionAlgorithm::getClassName() {
    return PYXString("PKCS11KRYEncryptionAlgorithm");
}

// ---- Decryption ----

PKCS11KRYDecryptionAlgorithm::PKCS11KRYDecryptionAlgorithm(std::unique_ptr<Session> session,
                                                           CK_OBJECT_HANDLE key)
    : m_session(std::move(session)), m_key(key) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYDecryptionAlgorithm::ctor");
}

PKCS11KRYDecryptionAlgorithm::~PKCS11KRYDecryptionAlgorithm() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYDecryptionAlgorithm::dtor");
}

PYXBuffer PKCS11KRYDecryptionAlgorithm::decryptData(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYDecryptionAlgorithm::decryptData");
    decryptDataInit();
    decryptDataUpdate(data);
    return decryptDataFinal();
}

void PKCS11KRYDecryptionAlgorithm::decryptDataInit() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYDecryptionAlgorithm::decryptDataInit");
    m_data.clear();
}

PYXBuffer PKCS11KRYDecryptionAlgorithm::decryptDataUpdate(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYDecryptionAlgorithm::decryptDataUpdate");
    m_data.insert(m_data.end(), bytes(data), bytes(data) + data.remaining);
    return PYXBuffer();
}

PYXBuffer PKCS11KRYDecryptionAlgorithm::decryptDataFinal() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYDecryptionAlgorithm::decryptDataFinal");
    std::vector<unsigned char> data;
    data.swap(m_data);
    CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
    CK_FUNCTION_LIST* fn = m_session->fn();
    CK_SESSION_HANDLE h = m_session->handle();
    CK_RV rv = fn->C_DecryptInit(h, &mechanism, m_key);
    if (rv != CKR_OK)
        raise(kSource, __LINE__, FAMILY_DECRYPTION, "C_DecryptInit", rv);
    unsigned char* p = data.empty() ? nullptr : data.data();
    PYXBuffer plain = two_step(FAMILY_DECRYPTION, "C_Decrypt", [&](CK_BYTE* out, CK_ULONG* len) {
        return fn->C_Decrypt(h, p, data.size(), out, len);
    });
    plain.setSensitiveData();
    return plain;
}

bool PKCS11KRYDecryptionAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYDecryptionAlgorithm::isKindOf(name);
}

PYXString PKCS11KRYDecryptionAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString PKCS11KRYDecryptionAlgorithm::getClassName() {
    return PYXString("PKCS11KRYDecryptionAlgorithm");
}

}  // namespace pyxtoken
