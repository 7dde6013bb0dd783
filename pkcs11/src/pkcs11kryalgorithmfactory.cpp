#include "pkcs11kryalgorithmfactory.h"

#include <algorithm>
#include <cstring>

#include "pkcs11kryalgorithm.h"
#include "pyxerrcodes.h"
#include "pyxexception.h"
#include "pyxkrycompositealgorithmfactory.h"
#include "pyxpkcs11.h"
#include "pyxtrace.h"

namespace pyxtoken {

namespace {

const char kSource[] = "pkcs11kryalgorithmfactory";

// Longest mechanism list read from a token.
constexpr CK_ULONG kMaxMechanisms = 4096;

std::vector<CK_MECHANISM_TYPE> mechanism_list(CK_FUNCTION_LIST* fn, CK_SLOT_ID slot) {
    CK_ULONG count = 0;
    CK_RV rv = fn->C_GetMechanismList(slot, nullptr, &count);
    if (rv != CKR_OK)
        raise(kSource, __LINE__, FAMILY_TOKEN, "C_GetMechanismList", rv);
    if (count > kMaxMechanisms)
        raise(kSource, __LINE__, FAMILY_TOKEN, "C_GetMechanismList", CKR_BUFFER_TOO_SMALL);
    std::vector<CK_MECHANISM_TYPE> list(count + 1);
    CK_ULONG got = count;
    rv = fn->C_GetMechanismList(slot, list.data(), &got);
    if (rv != CKR_OK)
        raise(kSource, __LINE__, FAMILY_TOKEN, "C_GetMechanismList", rv);
    if (got > count)
        raise(kSource, __LINE__, FAMILY_TOKEN, "C_GetMechanismList", CKR_BUFFER_TOO_SMALL);
    list.resize(got);
    return list;
}

}  // namespace

PKCS11KRYAlgorithmFactory::PKCS11KRYAlgorithmFactory(const LibraryRef& lib, CK_SLOT_ID slot,
                                                     const PYXString& label)
    : m_lib(lib), m_slot(slot), m_label(label) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "PKCS11KRYAlgorithmFactory::ctor");
    m_mechanisms = mechanism_list(m_lib.fn(), m_slot);
    m_keepAlive.reset(new Session(m_lib, m_slot));
}

PKCS11KRYAlgorithmFactory::PKCS11KRYAlgorithmFactory(const PKCS11KRYAlgorithmFactory& other)
    : PYXKRYAlgorithmFactory(),
      m_lib(other.m_lib),
      m_slot(other.m_slot),
      m_label(other.m_label),
      m_mechanisms(other.m_mechanisms) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "PKCS11KRYAlgorithmFactory::ctor");
    m_keepAlive.reset(new Session(m_lib, m_slot));
}

PKCS11KRYAlgorithmFactory::~PKCS11KRYAlgorithmFactory() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "PKCS11KRYAlgorithmFactory::dtor");
}

PYXKRYAlgorithmFactory* PKCS11KRYAlgorithmFactory::duplicate() const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYAlgorithmFactory::duplicate");
    return new PKCS11KRYAlgorithmFactory(*this);
}

namespace {

PYXKRYSignatureAlgorithm* make_signature(std::unique_ptr<Session> session, CK_OBJECT_HANDLE key,
                                         CK_MECHANISM_TYPE mechanism, DigestKind kind) {
    std::unique_ptr<PYXKRYDigestAlgorithm> digest;
    if (!mechanism) {
        const PYXKRYAlgorithmFactory* soft = PYXKRYCompositeAlgorithmFactory::getDefaultImpl();
        if (!soft)
            return nullptr;
        if (kind == DigestKind::MD2)
            digest.reset(soft->make_MD2_DigestAlgorithm());
        else if (kind == DigestKind::MD5)
            digest.reset(soft->make_MD5_DigestAlgorithm());
        else
            digest.reset(soft->make_SHA1_DigestAlgorithm());
        if (!digest)
            return nullptr;
    }
    return new PKCS11KRYSignatureAlgorithm(std::move(session), key, mechanism, kind,
                                           std::move(digest));
}

}  // namespace

PYXKRYSignatureAlgorithm* PKCS11KRYAlgorithmFactory::make_MD2WithRSA_SignatureAlgorithm(
    const PYXKRYKey& privateKey) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYAlgorithmFactory::make_MD2WithRSA_SignatureAlgorithm");
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    std::unique_ptr<Session> session = keySession(privateKey, &key);
    if (!session)
        return nullptr;
    return make_signature(std::move(session), key, 0, DigestKind::MD2);
}

PYXKRYSignatureAlgorithm* PKCS11KRYAlgorithmFactory::make_MD5WithRSA_SignatureAlgorithm(
    const PYXKRYKey& privateKey) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYAlgorithmFactory::make_MD5WithRSA_SignatureAlgorithm");
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    std::unique_ptr<Session> session = keySession(privateKey, &key);
    if (!session)
        return nullptr;
    CK_MECHANISM_TYPE mechanism = offers(CKM_MD5_RSA_PKCS) ? CKM_MD5_RSA_PKCS : 0;
    return make_signature(std::move(session), key, mechanism, DigestKind::MD5);
}

PYXKRYSignatureAlgorithm* PKCS11KRYAlgorithmFactory::make_SHA1WithRSA_SignatureAlgorithm(
    const PYXKRYKey& privateKey) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYAlgorithmFactory::make_SHA1WithRSA_SignatureAlgorithm");
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    std::unique_ptr<Session> session = keySession(privateKey, &key);
    if (!session)
        return nullptr;
    CK_MECHANISM_TYPE mechanism = offers(CKM_SHA1_RSA_PKCS) ? CKM_SHA1_RSA_PKCS : 0;
    return make_signature(std::move(session), key, mechanism, DigestKind::SHA1);
}

PYXKRYEncryptionAlgorithm* PKCS11KRYAlgorithmFactory::make_RSAPKCS_EncryptionAlgorithm(
    const PYXKRYKey& key) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYAlgorithmFactory::make_RSAPKCS_EncryptionAlgorithm");
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    std::unique_ptr<Session> session = keySession(key, &object);
    if (!session)
        return nullptr;
    return new PKCS11KRYEncryptionAlgorithm(std::move(session), object);
}

PYXKRYDecryptionAlgorithm* PKCS11KRYAlgorithmFactory::make_RSAPKCS_DecryptionAlgorithm(
    const PYXKRYKey& key, const PYXASNCBuffer*) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11KRYAlgorithmFactory::make_RSAPKCS_DecryptionAlgorithm");
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    std::unique_ptr<Session> session = keySession(key, &object);
    if (!session)
        return nullptr;
    return new PKCS11KRYDecryptionAlgorithm(std::move(session), object);
}

bool PKCS11KRYAlgorithmFactory::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYAlgorithmFactory::isKindOf(name);
}

PYXString PKCS11KRYAlgorithmFactory::getInstanceName() const {
    return getClassName();
}

PYXString PKCS11KRYAlgorithmFactory::getClassName() {
    return PYXString("PKCS11KRYAlgorithmFactory");
}

std::unique_ptr<Session> PKCS11KRYAlgorithmFactory::keySession(const PYXKRYKey& key,
                                                              CK_OBJECT_HANDLE* object) const {
    if (key.getFormat() != PYXKRYKey::FORMAT_PKCS11 || key.getKeyBlob().getLength() == 0)
        return nullptr;
    // Every operation here works with the private key.
    if (key.getType() == PYXKRYKey::TYPE_PUBLIC || key.getType() == PYXKRYKey::TYPE_SECRET)
        return nullptr;
    PYXBuffer id;
    try {
        PYXPKCS11ASNKeyRecord record(key.getKeyBlob());
        if (!(record.getTokenLabel() == m_label))
            return nullptr;
        id = record.getObjectId();
    } catch (const PYXASNException&) {
        // Not a token reference: another provider's key.
        return nullptr;
    }
    CK_FUNCTION_LIST* fn = m_lib.fn();
    CK_SLOT_INFO slotInfo = {};
    CK_RV rv = fn->C_GetSlotInfo(m_slot, &slotInfo);
    if (rv != CKR_OK)
        raise(kSource, __LINE__, FAMILY_SLOT, "C_GetSlotInfo", rv);
    if (!(slotInfo.flags & CKF_TOKEN_PRESENT))
        throw PYXPKCS11Exception(kSource, __LINE__, PYXPKCS11_ERR_TOKEN_NOT_PRESENT, "");
    std::unique_ptr<Session> session(new Session(m_lib, m_slot));
    CK_TOKEN_INFO tokenInfo = {};
    rv = fn->C_GetTokenInfo(m_slot, &tokenInfo);
    if (rv != CKR_OK)
        raise(kSource, __LINE__, FAMILY_TOKEN, "C_GetTokenInfo", rv);
    if (tokenInfo.flags & CKF_LOGIN_REQUIRED) {
        CK_SESSION_INFO sessionInfo = {};
        rv = fn->C_GetSessionInfo(session->handle(), &sessionInfo);
        if (rv != CKR_OK)
            raise(kSource, __LINE__, FAMILY_SESSION, "C_GetSessionInfo", rv);
        if (sessionInfo.state == CKS_RO_PUBLIC_SESSION ||
            sessionInfo.state == CKS_RW_PUBLIC_SESSION)
            throw PYXPKCS11Exception(kSource, __LINE__, PYXPKCS11_ERR_LOGIN_REQUIRED, "");
    }
    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE templ[2] = {
        {CKA_CLASS, &privateClass, sizeof privateClass},
        {CKA_ID, const_cast<unsigned char*>(id.getValue()), id.getLength()},
    };
    std::vector<CK_OBJECT_HANDLE> found = find_objects(fn, session->handle(), templ, 2);
    if (found.empty())
        throw PYXPKCS11Exception(kSource, __LINE__, PYXPKCS11_ERR_INVALID_OBJECTID, "");
    std::vector<unsigned char> type = read_attribute(fn, session->handle(), found[0], CKA_KEY_TYPE);
    CK_KEY_TYPE keyType = CKK_VENDOR_DEFINED;
    if (type.size() == sizeof keyType)
        std::memcpy(&keyType, type.data(), sizeof keyType);
    if (keyType != CKK_RSA)
        throw PYXPKCS11Exception(kSource, __LINE__, PYXPKCS11_ERR_INVALID_KEY, "");
    *object = found[0];
    return session;
}

bool PKCS11KRYAlgorithmFactory::offers(CK_MECHANISM_TYPE mechanism) const {
    return std::find(m_mechanisms.begin(), m_mechanisms.end(), mechanism) != m_mechanisms.end();
}

}  // namespace pyxtoken
