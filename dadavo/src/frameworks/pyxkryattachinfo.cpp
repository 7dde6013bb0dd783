// The attach information classes. Secrets (the token PIN, the CSP login
// password) are marked sensitive whenever an object takes hold of them.
#include "pyxkryattachinfo.h"

namespace {

PYXBuffer sensitive(const PYXBuffer& secret) {
    PYXBuffer held(secret);
    held.setSensitiveData();
    return held;
}

}  // namespace

PYXKRYAttachInfo::OBJECT::OBJECT() {}

PYXKRYAttachInfo::OBJECT::OBJECT(const OBJECT&) {}

PYXKRYAttachInfo::OBJECT::~OBJECT() {}

PYXKRYAttachInfo::OBJECT& PYXKRYAttachInfo::OBJECT::operator=(const OBJECT&) {
    return *this;
}

bool PYXKRYAttachInfo::OBJECT::isKindOf(const PYXString& name) const {
    return name == getClassName();
}

PYXString PYXKRYAttachInfo::OBJECT::getInstanceName() const {
    return getClassName();
}

PYXString PYXKRYAttachInfo::OBJECT::getClassName() {
    return "PYXKRYAttachInfo::OBJECT";
}

PYXKRYAttachInfo::SOFTWARE::SOFTWARE() {}

PYXKRYAttachInfo::SOFTWARE::SOFTWARE(const SOFTWARE& other) : OBJECT(other) {}

PYXKRYAttachInfo::SOFTWARE::~SOFTWARE() {}

PYXKRYAttachInfo::SOFTWARE& PYXKRYAttachInfo::SOFTWARE::operator=(const SOFTWARE& other) {
    OBJECT::operator=(other);
    return *this;
}

PYXKRYAttachInfo::OBJECT* PYXKRYAttachInfo::SOFTWARE::duplicate() const {
    return new SOFTWARE(*this);
}

bool PYXKRYAttachInfo::SOFTWARE::isKindOf(const PYXString& name) const {
    return name == getClassName() || OBJECT::isKindOf(name);
}

PYXString PYXKRYAttachInfo::SOFTWARE::getInstanceName() const {
    return getClassName();
}

PYXString PYXKRYAttachInfo::SOFTWARE::getClassName() {
    return "PYXKRYAttachInfo::SOFTWARE";
}

PYXKRYAttachInfo::PKCS11::PKCS11(const PYXString& dllName, unsigned int slotId,
                                 const PYXBuffer& pin)
    : m_dllName(dllName), m_slotId(slotId), m_pin(sensitive(pin)) {}

PYXKRYAttachInfo::PKCS11::PKCS11(const PKCS11& other)
    : OBJECT(other),
      m_dllName(other.m_dllName),
      m_slotId(other.m_slotId),
      m_pin(sensitive(other.m_pin)) {}

PYXKRYAttachInfo::PKCS11::~PKCS11() {}

PYXKRYAttachInfo::PKCS11& PYXKRYAttachInfo::PKCS11::operator=(const PKCS11& other) {
    if (this != &other) {
        OBJECT::operator=(other);
        m_dllName = other.m_dllName;
        m_slotId = other.m_slotId;
        m_pin = sensitive(other.m_pin);
    }
    return *this;
}

PYXKRYAttachInfo::OBJECT* PYXKRYAttachInfo::PKCS11::duplicate() const {
    return new PKCS11(*this);
}

bool PYXKRYAttachInfo::PKCS11::isKindOf(const PYXString& name) const {
    return name == getClassName() || OBJECT::isKindOf(name);
}

PYXString PYXKRYAttachInfo::PKCS11::getInstanceName() const {
    return getClassName();
}

PYXString PYXKRYAttachInfo::PKCS11::getClassName() {
    return "PYXKRYAttachInfo::PKCS11";
}

const PYXString& PYXKRYAttachInfo::PKCS11::getDllName() const {
    return m_dllName;
}

void PYXKRYAttachInfo::PKCS11::setDllName(const PYXString& dllName) {
    m_dllName = dllName;
}

std::uint32_t PYXKRYAttachInfo::PKCS11::getSlotId() const {
    return m_slotId;
}

void PYXKRYAttachInfo::PKCS11::setSlotId(std::uint32_t slotId) {
    m_slotId = slotId;
}

const PYXBuffer& PYXKRYAttachInfo::PKCS11::getPin() const {
    return m_pin;
}

void PYXKRYAttachInfo::PKCS11::setPin(const PYXBuffer& pin) {
    m_pin = sensitive(pin);
}

PYXKRYAttachInfo::CDSA_CSP::CDSA_CSP(const PYXBuffer& guid, const PYXBuffer& loginUserID,
                                     const PYXBuffer& loginPassword)
    : m_guid(guid), m_loginUserID(loginUserID), m_loginPassword(sensitive(loginPassword)) {}

PYXKRYAttachInfo::CDSA_CSP::CDSA_CSP(const CDSA_CSP& other)
    : OBJECT(other),
      m_guid(other.m_guid),
      m_loginUserID(other.m_loginUserID),
      m_loginPassword(sensitive(other.m_loginPassword)) {}

PYXKRYAttachInfo::CDSA_CSP::~CDSA_CSP() {}

PYXKRYAttachInfo::CDSA_CSP& PYXKRYAttachInfo::CDSA_CSP::operator=(const CDSA_CSP& other) {
    if (this != &other) {
        OBJECT::operator=(other);
        m_guid = other.m_guid;
        m_loginUserID = other.m_loginUserID;
        m_loginPassword = sensitive(other.m_loginPassword);
    }
    return *this;
}

PYXKRYAttachInfo::OBJECT* PYXKRYAttachInfo::CDSA_CSP::duplicate() const {
    return new CDSA_CSP(*this);
}

bool PYXKRYAttachInfo::CDSA_CSP::isKindOf(const PYXString& name) const {
    return name == getClassName() || OBJECT::isKindOf(name);
}

PYXString PYXKRYAttachInfo::CDSA_CSP::getInstanceName() const {
    return getClassName();
}

PYXString PYXKRYAttachInfo::CDSA_CSP::getClassName() {
    return "PYXKRYAttachInfo::CDSA_CSP";
}

const PYXBuffer& PYXKRYAttachInfo::CDSA_CSP::getGUID() const {
    return m_guid;
}

const PYXBuffer& PYXKRYAttachInfo::CDSA_CSP::getLoginUserID() const {
    return m_loginUserID;
}

const PYXBuffer& PYXKRYAttachInfo::CDSA_CSP::getLoginPassword() const {
    return m_loginPassword;
}

void PYXKRYAttachInfo::CDSA_CSP::setGUID(const PYXBuffer& guid) {
    m_guid = guid;
}

void PYXKRYAttachInfo::CDSA_CSP::setLoginUserID(const PYXBuffer& loginUserID) {
    m_loginUserID = loginUserID;
}

void PYXKRYAttachInfo::CDSA_CSP::setLoginPassword(const PYXBuffer& loginPassword) {
    m_loginPassword = sensitive(loginPassword);
}

PYXKRYAttachInfo::ORVO_SOFTWARE_CSP::ORVO_SOFTWARE_CSP()
    : CDSA_CSP(PYXBuffer(), PYXBuffer(), PYXBuffer()) {}

PYXKRYAttachInfo::ORVO_SOFTWARE_CSP::ORVO_SOFTWARE_CSP(const ORVO_SOFTWARE_CSP& other)
    : CDSA_CSP(other) {}

PYXKRYAttachInfo::ORVO_SOFTWARE_CSP::~ORVO_SOFTWARE_CSP() {}

PYXKRYAttachInfo::ORVO_SOFTWARE_CSP& PYXKRYAttachInfo::ORVO_SOFTWARE_CSP::operator=(
    const ORVO_SOFTWARE_CSP& other) {
    CDSA_CSP::operator=(other);
    return *this;
}

bool PYXKRYAttachInfo::ORVO_SOFTWARE_CSP::isKindOf(const PYXString& name) const {
    return name == getClassName() || CDSA_CSP::isKindOf(name);
}

PYXString PYXKRYAttachInfo::ORVO_SOFTWARE_CSP::getInstanceName() const {
    return getClassName();
}

PYXString PYXKRYAttachInfo::ORVO_SOFTWARE_CSP::getClassName() {
    return "PYXKRYAttachInfo::ORVO_SOFTWARE_CSP";
}
