#include "slotmanager.h"

#include "asnbuffer.h"
#include "asnx509certificate.h"
#include "pkcs11kryalgorithmfactory.h"
#include "pyxasnutility.h"
#include "pyxerrcodes.h"
#include "pyxexception.h"
#include "pyxtrace.h"

namespace pyxtoken {

namespace {

const char kSource[] = "slotmanager";

[[noreturn]] void unsupported(int line, const char* operation) {
    PYXString text(operation);
    text += " is not supported.";
    throw PYXPKCS11Exception(kSource, line, PYX_ERR_NOT_SUPPORTED, text);
}

}  // namespace

// ---- The certificate walk ----

CertIterator::CertIterator(std::vector<CK_OBJECT_HANDLE> found) : objects(std::move(found)) {}

CertIterator::~CertIterator() = default;

bool CertIterator::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXSlotManager::Iterator::isKindOf(name);
}

PYXString CertIterator::getInstanceName() const {
    return getClassName();
}

PYXString CertIterator::getClassName() {
    return PYXString("CertIterator");
}

// ---- The slot manager ----

SlotManager::SlotManager(const LibraryRef& lib, CK_SLOT_ID slot) : m_lib(lib), m_slot(slot) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "SlotManager::ctor");
    m_session.reset(new Session(m_lib, m_slot));
}

SlotManager::~SlotManager() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "SlotManager::dtor");
}

PYXSlotManager* SlotManager::duplicate() const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "SlotManager::duplicate");
    return new SlotManager(m_lib, m_slot);
}

bool SlotManager::isReadOnly() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "SlotManager::isReadOnly");
    return (tokenInfo().flags & CKF_WRITE_PROTECTED) != 0;
}

bool SlotManager::isTokenPresent() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "SlotManager::isTokenPresent");
    CK_SLOT_INFO info = {};
    CK_RV rv = m_lib.fn()->C_GetSlotInfo(m_slot, &info);
    if (rv != CKR_OK)
        raise(kSource, __LINE__, FAMILY_SLOT, "C_GetSlotInfo", rv);
    return (info.flags & CKF_TOKEN_PRESENT) != 0;
}

bool SlotManager::isLogInRequired() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "SlotManager::isLogInRequired");
    return (tokenInfo().flags & CKF_LOGIN_REQUIRED) != 0;
}

PYXSlotManager::Iterator* SlotManager::getKeyIterator() {
    unsupported(__LINE__, "getKeyIterator");
}

PYXSlotManager::Iterator* SlotManager::getCertIterator() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "SlotManager::getCertIterator");
    return new CertIterator(matching(CERT_ALL, PYXASNNull()));
}

PYXSlotManager::Iterator* SlotManager::getKeyCertIterator() {
    unsupported(__LINE__, "getKeyCertIterator");
}

PYXKeyItem* SlotManager::getNextKeyItem(Iterator&) {
    unsupported(__LINE__, "getNextKeyItem");
}

PYXCertItem* SlotManager::getNextCertItem(Iterator& it) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "SlotManager::getNextCertItem");
    if (!it.isKindOf(CertIterator::getClassName()))
        throw PYXPKCS11Exception(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT, "it is invalid");
    CertIterator& walk = static_cast<CertIterator&>(it);
    if (walk.next >= walk.objects.size())
        return nullptr;
    return certItem(walk.objects[walk.next++]);
}

PYXKeyCertItem* SlotManager::getNextKeyCertItem(Iterator&) {
    unsupported(__LINE__, "getNextKeyCertItem");
}

PYXKeyCertItem* SlotManager::getItem(KeyCertUniqueIndex, const PYXASNObject&) {
    unsupported(__LINE__, "getItem");
}

PYXCertItem* SlotManager::getItem(CertUniqueIndex, const PYXASNObject&) {
    unsupported(__LINE__, "getItem");
}

PYXKeyItem* SlotManager::getItem(KeyUniqueIndex, const PYXASNObject&) {
    unsupported(__LINE__, "getItem");
}

PYXKeyCertItemContainer* SlotManager::getItem(KeyCertMultiIndex, const PYXASNObject&) {
    unsupported(__LINE__, "getItem");
}

PYXCertItemContainer* SlotManager::getItem(CertMultiIndex index, const PYXASNObject& key) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "SlotManager::getItem");
    std::vector<CK_OBJECT_HANDLE> objects = matching(index, key);
    std::unique_ptr<PYXCertItemContainer> items(new PYXCertItemContainer());
    for (CK_OBJECT_HANDLE object : objects)
        items->push_back(certItem(object));
    return items.release();
}

PYXKeyItemContainer* SlotManager::getItems(KeyMultiIndex, const PYXASNObject&) {
    unsupported(__LINE__, "getItems");
}

std::uint32_t SlotManager::getItemCount(KeyCertMultiIndex, const PYXASNObject&) {
    unsupported(__LINE__, "getItemCount");
}

std::uint32_t SlotManager::getItemCount(CertMultiIndex index, const PYXASNObject& key) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "SlotManager::getItemCount");
    return static_cast<std::uint32_t>(matching(index, key).size());
}

std::uint32_t SlotManager::getItemCount(KeyMultiIndex, const PYXASNObject&) {
    unsupported(__LINE__, "getItemCount");
}

void SlotManager::insertItem(const PYXKeyCertItem&) {
    unsupported(__LINE__, "insertItem");
}

void SlotManager::insertItem(const PYXCertItem&) {
    unsupported(__LINE__, "insertItem");
}

void SlotManager::insertItem(const PYXKeyItem&) {
    unsupported(__LINE__, "insertItem");
}

void SlotManager::updateItem(const PYXKeyCertItem&, const PYXKeyCertItem&) {
    unsupported(__LINE__, "updateItem");
}

void SlotManager::updateItem(const PYXCertItem&, const PYXCertItem&) {
    unsupported(__LINE__, "updateItem");
}

void SlotManager::updateItem(const PYXKeyItem&, const PYXKeyItem&) {
    unsupported(__LINE__, "updateItem");
}

void SlotManager::deleteItem(KeyCertUniqueIndex, const PYXASNObject&) {
    unsupported(__LINE__, "deleteItem");
}

void SlotManager::deleteItem(CertUniqueIndex, const PYXASNObject&) {
    unsupported(__LINE__, "deleteItem");
}

void SlotManager::deleteItem(KeyUniqueIndex, const PYXASNObject&) {
    unsupported(__LINE__, "deleteItem");
}

void SlotManager::deleteItem(const PYXKeyCertItem&) {
    unsupported(__LINE__, "deleteItem");
}

void SlotManager::deleteItem(const PYXCertItem&) {
    unsupported(__LINE__, "deleteItem");
}

void SlotManager::deleteItem(const PYXKeyItem&) {
    unsupported(__LINE__, "deleteItem");
}

void SlotManager::deleteItems(KeyCertMultiIndex, const PYXASNObject&, bool) {
    unsupported(__LINE__, "deleteItems");
}

void SlotManager::deleteItems(CertMultiIndex, const PYXASNObject&, bool) {
    unsupported(__LINE__, "deleteItems");
}

void SlotManager::deleteItems(KeyMultiIndex, const PYXASNObject&, bool) {
    unsupported(__LINE__, "deleteItems");
}

PYXKRYAlgorithmFactory* SlotManager::getPYXKRYAlgorithmFactory() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "SlotManager::getPYXKRYAlgorithmFactory");
    return new PKCS11KRYAlgorithmFactory(m_lib, m_slot, getLabel());
}

PYXKRYKeyPair SlotManager::generateRSAKeyPair(std::uint32_t) {
    unsupported(__LINE__, "generateRSAKeyPair");
}

PYXKRYKeyPair SlotManager::generateDSAKeyPair(std::uint32_t) {
    unsupported(__LINE__, "generateDSAKeyPair");
}

void SlotManager::login(const PYXBuffer& pin) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "SlotManager::login");
    CK_RV rv;
    {
        // The PIN's only copy of ours; wiped when the block goes.
        PYXASNBuffer secret(PYXASN_SENSITIVE);
        secret.append(pin.getValue(), pin.getLength());
        rv = m_lib.fn()->C_Login(m_session->handle(), CKU_USER,
                                 secret.get_block(), secret.remaining);
    }
    if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN)
        raise(kSource, __LINE__, FAMILY_SESSION, "C_Login", rv);
}

void SlotManager::logout() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "SlotManager::logout");
    CK_RV rv = m_lib.fn()->C_Logout(m_session->handle());
    if (rv != CKR_OK && rv != CKR_USER_NOT_LOGGED_IN)
        raise(kSource, __LINE__, FAMILY_SESSION, "C_Logout", rv);
}

void SlotManager::setPassword(const PYXBuffer&, const PYXBuffer&) {
    unsupported(__LINE__, "setPassword");
}

void SlotManager::setSessionType(SessionType) {
    unsupported(__LINE__, "setSessionType");
}

PYXString SlotManager::getLabel() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "SlotManager::getLabel");
    CK_TOKEN_INFO info = tokenInfo();
    return trimmed(info.label, sizeof info.label);
}

bool SlotManager::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXSlotManager::isKindOf(name);
}

PYXString SlotManager::getInstanceName() const {
    return getClassName();
}

PYXString SlotManager::getClassName() {
    return PYXString("SlotManager");
}

CK_TOKEN_INFO SlotManager::tokenInfo() {
    CK_TOKEN_INFO info = {};
    CK_RV rv = m_lib.fn()->C_GetTokenInfo(m_slot, &info);
    if (rv != CKR_OK)
        raise(kSource, __LINE__, FAMILY_TOKEN, "C_GetTokenInfo", rv);
    return info;
}

std::vector<CK_OBJECT_HANDLE> SlotManager::matching(CertMultiIndex index,
                                                    const PYXASNObject& key) {
    CK_OBJECT_CLASS certClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE x509 = CKC_X_509;
    CK_ATTRIBUTE templ[3] = {
        {CKA_CLASS, &certClass, sizeof certClass},
        {CKA_CERTIFICATE_TYPE, &x509, sizeof x509},
        {CKA_SUBJECT, nullptr, 0},
    };
    CK_FUNCTION_LIST* fn = m_lib.fn();
    CK_SESSION_HANDLE session = m_session->handle();
    switch (index) {
    case CERT_ALL:
        return find_objects(fn, session, templ, 2);
    case CERT_SUBJECT_NAME: {
        PYXBuffer name = PYXASNUtility::getDEREncoding(key);
        templ[2].pValue = const_cast<unsigned char*>(name.getValue());
        templ[2].ulValueLen = name.getLength();
        std::vector<CK_OBJECT_HANDLE> found;
        // The token's CKA_SUBJECT may differ from the certificate's own
        // subject, so each answer is checked against the decoded certificate.
        for (CK_OBJECT_HANDLE object : find_objects(fn, session, templ, 3)) {
            std::vector<unsigned char> der = read_attribute(fn, session, object, CKA_VALUE);
            PYXASNx509Certificate cert;
            PYXASNCBuffer view(der.data(), static_cast<std::uint32_t>(der.size()));
            if (cert.read(view) != 0)
                continue;
            if (PYXASNUtility::getDEREncoding(cert.tbsCertificate.subject).compare(name) == 0)
                found.push_back(object);
        }
        return found;
    }
    case CERT_SUBJECT_PUBLIC_KEY_INFO: {
        PYXBuffer info = PYXASNUtility::getDEREncoding(key);
        std::vector<CK_OBJECT_HANDLE> found;
        for (CK_OBJECT_HANDLE object : find_objects(fn, session, templ, 2)) {
            std::vector<unsigned char> der = read_attribute(fn, session, object, CKA_VALUE);
            PYXASNx509Certificate cert;
            PYXASNCBuffer view(der.data(), static_cast<std::uint32_t>(der.size()));
            if (cert.read(view) != 0)
                continue;
            PYXBuffer own = PYXASNUtility::getDEREncoding(cert.tbsCertificate.subjectPublicKeyInfo);
            if (own.compare(info) == 0)
                found.push_back(object);
        }
        return found;
    }
    }
    throw PYXPKCS11Exception(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT, "index is invalid");
}

PYXCertItem* SlotManager::certItem(CK_OBJECT_HANDLE object) {
    CK_FUNCTION_LIST* fn = m_lib.fn();
    CK_SESSION_HANDLE session = m_session->handle();
    std::vector<unsigned char> der = read_attribute(fn, session, object, CKA_VALUE);
    std::vector<unsigned char> labelBytes = read_attribute(fn, session, object, CKA_LABEL);
    PYXASNUTF8String label;
    PYXASNCBuffer text(labelBytes.data(), static_cast<std::uint32_t>(labelBytes.size()));
    // A label that is not UTF-8 is left empty rather than refusing the item.
    if (labelBytes.empty() || label.set_value_UTF8(text) != 0)
        label.set_value_UTF8("");
    return new PYXCertItem(PYXBuffer(static_cast<unsigned>(der.size()), der.data()), label);
}

}  // namespace pyxtoken
