// The PKCS #11 interfaces, their binder and the token key record.
#include "pyxpkcs11.h"

#include "pyxasnutility.h"
#include "pyxexception.h"
#include "pyxlibrarymanager.h"
#include "pyxtrace.h"

PYXPKCS11ConnectInfo::PYXPKCS11ConnectInfo() {}

PYXPKCS11ConnectInfo::PYXPKCS11ConnectInfo(const PYXPKCS11ConnectInfo& other)
    : m_dllName(other.m_dllName) {}

PYXPKCS11ConnectInfo::~PYXPKCS11ConnectInfo() {}

PYXPKCS11ConnectInfo& PYXPKCS11ConnectInfo::operator=(const PYXPKCS11ConnectInfo& other) {
    m_dllName = other.m_dllName;
    return *this;
}

void PYXPKCS11ConnectInfo::setDLLName(const PYXConstString& dllName) {
    m_dllName = dllName;
}

const PYXConstString& PYXPKCS11ConnectInfo::getDLLName() const {
    return m_dllName;
}

PYXPKCS11ConnectInfo* PYXPKCS11ConnectInfo::duplicate() const {
    return new PYXPKCS11ConnectInfo(*this);
}

bool PYXPKCS11ConnectInfo::isKindOf(const PYXString& name) const {
    return name == getClassName();
}

PYXString PYXPKCS11ConnectInfo::getInstanceName() const {
    return getClassName();
}

PYXString PYXPKCS11ConnectInfo::getClassName() {
    return "PYXPKCS11ConnectInfo";
}

PYXPKCS11Manager::PYXPKCS11Manager() {}

PYXPKCS11Manager::~PYXPKCS11Manager() {}

bool PYXPKCS11Manager::isKindOf(const PYXString& name) const {
    return name == getClassName();
}

PYXString PYXPKCS11Manager::getInstanceName() const {
    return getClassName();
}

PYXString PYXPKCS11Manager::getClassName() {
    return "PYXPKCS11Manager";
}

PYXPKCS11Manager* PYXPKCS11Manager::connectPKCS11(const PYXString& dllName) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DIR, "connectPKCS11");
    PYXPKCS11ConnectInfo info;
    info.setDLLName(dllName);
    PYXLibraryEntry entry = PYXLibraryManager::loadLibrary("pyxpkcs11", "pyxtoken.dll");
    if (!entry)
        throw PYXPKCS11Exception(__FILE_NAME__, __LINE__, PYXPKCS11_ERR_INVALID_IMPL_LIBRARY, "");
    PYXPKCS11Manager* manager = static_cast<PYXPKCS11Manager*>(entry(&info));
    if (!manager)
        throw PYXPKCS11Exception(__FILE_NAME__, __LINE__, PYXPKCS11_ERR_INVALID_IMPL_LIBRARY, "");
    return manager;
}

PYXSlotManager::PYXSlotManager() {}

PYXSlotManager::~PYXSlotManager() {}

bool PYXSlotManager::isKindOf(const PYXString& name) const {
    return name == getClassName();
}

PYXString PYXSlotManager::getInstanceName() const {
    return getClassName();
}

PYXString PYXSlotManager::getClassName() {
    return "PYXSlotManager";
}

PYXSlotManager::Iterator::Iterator() {}

PYXSlotManager::Iterator::~Iterator() {}

bool PYXSlotManager::Iterator::isKindOf(const PYXString& name) const {
    return name == getClassName();
}

PYXString PYXSlotManager::Iterator::getInstanceName() const {
    return getClassName();
}

PYXString PYXSlotManager::Iterator::getClassName() {
    return "PYXSlotManager::Iterator";
}

namespace {

void check(int result) {
    if (result != 0)
        throw PYXASNException(__FILE_NAME__, __LINE__, result, "");
}

}  // namespace

PYXPKCS11ASNKeyRecord::PYXPKCS11ASNKeyRecord()
    : PYXASNSequence(PYXASN_ORDINARY), objectId(PYXASN_ORDINARY), tokenLabel(PYXASN_ORDINARY) {
    register_child(&objectId);
    register_child(&tokenLabel);
}

PYXPKCS11ASNKeyRecord::PYXPKCS11ASNKeyRecord(const PYXBuffer& der) : PYXPKCS11ASNKeyRecord() {
    setBuffer(der);
}

PYXPKCS11ASNKeyRecord::PYXPKCS11ASNKeyRecord(const PYXString& label, const PYXBuffer& id)
    : PYXPKCS11ASNKeyRecord() {
    setTokenLabel(label);
    setObjectId(id);
}

PYXPKCS11ASNKeyRecord::~PYXPKCS11ASNKeyRecord() {}

PYXBuffer PYXPKCS11ASNKeyRecord::getBuffer() const {
    return PYXASNUtility::getDEREncoding(*this);
}

void PYXPKCS11ASNKeyRecord::setBuffer(const PYXBuffer& der) {
    PYXASNUtility::setDEREncoding(der.get(), *this);
}

PYXBuffer PYXPKCS11ASNKeyRecord::getObjectId() const {
    unsigned char* bytes = nullptr;
    std::uint32_t n = 0;
    check(objectId.get_value(bytes, n));
    return PYXBuffer(n, bytes);
}

void PYXPKCS11ASNKeyRecord::setObjectId(const PYXBuffer& id) {
    PYXASNUtility::setASNOctetString(objectId, id);
}

PYXString PYXPKCS11ASNKeyRecord::getTokenLabel() const {
    return PYXASNUtility::getAsString(tokenLabel);
}

void PYXPKCS11ASNKeyRecord::setTokenLabel(const PYXString& label) {
    setTokenLabel(label.c_str());
}

void PYXPKCS11ASNKeyRecord::setTokenLabel(const char* label) {
    check(tokenLabel.set_value_C(label ? label : ""));
}
