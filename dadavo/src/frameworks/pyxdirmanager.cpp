// The directory connect information, the manager interface and its binder.
#include "pyxdirmanager.h"

#include "pyxexception.h"
#include "pyxlibrarymanager.h"
#include "pyxtrace.h"

namespace {

// A fresh sensitive body holding a copy of the bytes: the mark is set before
// the bytes arrive, so no unmarked copy exists.
PYXBuffer sensitive_copy(unsigned length, const unsigned char* bytes) {
    PYXBuffer b;
    b.setSensitiveData();
    b.assign(length, bytes);
    return b;
}

}  // namespace

PYXDIRConnectInfo::OBJECT::OBJECT(const PYXConstString& hostName, int portNumber,
                                  const PYXConstString& userDN, const PYXASNCBuffer& userPassword)
    : m_hostName(hostName),
      m_portNumber(portNumber),
      m_userDN(userDN),
      m_userPassword(sensitive_copy(userPassword.current ? userPassword.remaining : 0,
                                    userPassword.current)) {}

PYXDIRConnectInfo::OBJECT::OBJECT(const OBJECT& other)
    : m_hostName(other.m_hostName),
      m_portNumber(other.m_portNumber),
      m_userDN(other.m_userDN),
      m_userPassword(
          sensitive_copy(other.m_userPassword.getLength(), other.m_userPassword.getValue())) {}

PYXDIRConnectInfo::OBJECT::~OBJECT() {}

PYXDIRConnectInfo::OBJECT& PYXDIRConnectInfo::OBJECT::operator=(const OBJECT& other) {
    m_portNumber = other.m_portNumber;
    m_userPassword = other.m_userPassword;
    m_hostName = other.m_hostName;
    m_userDN = other.m_userDN;
    return *this;
}

bool PYXDIRConnectInfo::OBJECT::isKindOf(const PYXString& name) const {
    return name == getClassName();
}

PYXString PYXDIRConnectInfo::OBJECT::getInstanceName() const {
    return getClassName();
}

PYXString PYXDIRConnectInfo::OBJECT::getClassName() {
    return "PYXDIRConnectInfo::OBJECT";
}

const PYXConstString& PYXDIRConnectInfo::OBJECT::getHostName() const {
    return m_hostName;
}

int PYXDIRConnectInfo::OBJECT::getPortNumber() const {
    return m_portNumber;
}

const PYXConstString& PYXDIRConnectInfo::OBJECT::getUserDN() const {
    return m_userDN;
}

const PYXBuffer& PYXDIRConnectInfo::OBJECT::getUserPassword() const {
    return m_userPassword;
}

void PYXDIRConnectInfo::OBJECT::setHostName(const PYXConstString& hostName) {
    m_hostName = hostName;
}

void PYXDIRConnectInfo::OBJECT::setPortNumber(int portNumber) {
    m_portNumber = portNumber;
}

void PYXDIRConnectInfo::OBJECT::setUserDN(const PYXConstString& userDN) {
    m_userDN = userDN;
}

void PYXDIRConnectInfo::OBJECT::setUserPassword(const PYXASNCBuffer& userPassword) {
    m_userPassword.assign(userPassword.remaining, userPassword.current);
}

PYXDIRConnectInfo::LDAP::LDAP(const PYXConstString& hostName, int portNumber,
                              const PYXConstString& userDN, const PYXASNCBuffer& userPassword,
                              LDAPVersion version, LDAPErrorLevel errorLevel)
    : OBJECT(hostName, portNumber, userDN, userPassword),
      m_version(version),
      m_errorLevel(errorLevel) {}

PYXDIRConnectInfo::LDAP::LDAP(const LDAP& other)
    : OBJECT(other), m_version(other.m_version), m_errorLevel(other.m_errorLevel) {}

PYXDIRConnectInfo::LDAP::~LDAP() {}

PYXDIRConnectInfo::LDAP& PYXDIRConnectInfo::LDAP::operator=(const LDAP& other) {
    OBJECT::operator=(other);
    m_version = other.m_version;
    m_errorLevel = other.m_errorLevel;
    return *this;
}

PYXDIRConnectInfo::OBJECT* PYXDIRConnectInfo::LDAP::duplicate() const {
    return new LDAP(*this);
}

bool PYXDIRConnectInfo::LDAP::isKindOf(const PYXString& name) const {
    return name == getClassName() || OBJECT::isKindOf(name);
}

PYXString PYXDIRConnectInfo::LDAP::getInstanceName() const {
    return getClassName();
}

PYXString PYXDIRConnectInfo::LDAP::getClassName() {
    return "PYXDIRConnectInfo::LDAP";
}

PYXDIRConnectInfo::LDAPVersion PYXDIRConnectInfo::LDAP::getVersion() const {
    return m_version;
}

PYXDIRConnectInfo::LDAPErrorLevel PYXDIRConnectInfo::LDAP::getErrorLevel() const {
    return m_errorLevel;
}

void PYXDIRConnectInfo::LDAP::setVersion(LDAPVersion version) {
    m_version = version;
}

void PYXDIRConnectInfo::LDAP::setErrorLevel(LDAPErrorLevel errorLevel) {
    m_errorLevel = errorLevel;
}

PYXDIRManager::PYXDIRManager() {}

PYXDIRManager::~PYXDIRManager() {}

bool PYXDIRManager::validateConnection() {
    return true;
}

bool PYXDIRManager::isKindOf(const PYXString& name) const {
    return name == getClassName();
}

PYXString PYXDIRManager::getInstanceName() const {
    return getClassName();
}

PYXString PYXDIRManager::getClassName() {
    return "PYXDIRManager";
}

PYXDIRManager* PYXDIRManager::connectDIR(const PYXDIRConnectInfo::LDAP& info) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DIR, "connectDIR");
    PYXLibraryEntry entry = PYXLibraryManager::loadLibrary("pyxdirldap", "pyxldapdir.dll");
    if (!entry)
        throw PYXDIRException(__FILE_NAME__, __LINE__, PYXDIR_ERR_INVALID_IMPL_LIBRARY, "");
    PYXDIRManager* manager =
        static_cast<PYXDIRManager*>(entry(const_cast<PYXDIRConnectInfo::LDAP*>(&info)));
    if (!manager)
        throw PYXDIRException(__FILE_NAME__, __LINE__, PYXDIR_ERR_INVALID_IMPL_LIBRARY, "");
    return manager;
}
