// The key-database interface: connect information, the binder and the
// index-key helpers.
#include "pyxdbmanager.h"

#include <cstdio>
#include <cstring>

#include "asncrl.h"
#include "asnkeyrecord.h"
#include "asnpkcs7.h"
#include "asnx500name.h"
#include "asnx509certificate.h"
#include "pyxasnutility.h"
#include "pyxexception.h"
#include "pyxkryalgorithmfactory.h"
#include "pyxkryutility.h"
#include "pyxlibrarymanager.h"
#include "pyxtrace.h"
#include "pyxutility.h"

namespace {

PYXKRYAlgorithmFactory* duplicateFactory(const PYXKRYAlgorithmFactory* factory) {
    if (!factory)
        factory = &PYXKRYUtility::getDefaultAlgorithmFactory();
    return factory->duplicate();
}

PYXBuffer sensitiveCopy(const PYXASNCBuffer& bytes) {
    PYXBuffer out;
    out.setSensitiveData();
    if (bytes.remaining != 0)
        out.assign(bytes.remaining, bytes.current);
    return out;
}

void checkASN(int result) {
    if (result != 0)
        throw PYXASNException(__FILE_NAME__, __LINE__, result, "");
}

template <typename T>
const T& downcast(const PYXASNObject& o, const char* className) {
    if (!T::isSameClass(o))
        throw PYXDBException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                             PYXString("asnObj type does not match index type - ") + className);
    return static_cast<const T&>(o);
}

}  // namespace

// ---------------------------------------------------------------------------
// Connect information

PYXDBConnectInfo::OBJECT::OBJECT(const PYXConstString& name, const PYXASNCBuffer& password,
                                 ConnectType connectType, AccessMode accessMode,
                                 const PYXKRYAlgorithmFactory* factory)
    : m_name(name),
      m_password(sensitiveCopy(password)),
      m_connectType(connectType),
      m_accessMode(accessMode),
      m_factory(duplicateFactory(factory)) {}

PYXDBConnectInfo::OBJECT::OBJECT(const OBJECT& other)
    : m_name(other.m_name),
      m_password(other.m_password),
      m_connectType(other.m_connectType),
      m_accessMode(other.m_accessMode),
      m_factory(other.m_factory->duplicate()) {}

PYXDBConnectInfo::OBJECT::~OBJECT() {
    delete m_factory;
}

PYXDBConnectInfo::OBJECT& PYXDBConnectInfo::OBJECT::operator=(const OBJECT& other) {
    if (this == &other)
        return *this;
    m_name = other.m_name;
    m_password = other.m_password;
    m_connectType = other.m_connectType;
    m_accessMode = other.m_accessMode;
    setKRYAlgorithmFactory(other.m_factory);
    return *this;
}

bool PYXDBConnectInfo::OBJECT::isKindOf(const PYXString& name) const {
    return name == getClassName();
}

PYXString PYXDBConnectInfo::OBJECT::getInstanceName() const {
    return getClassName();
}

PYXString PYXDBConnectInfo::OBJECT::getClassName() {
    return "PYXDBConnectInfo::OBJECT";
}

const PYXConstString& PYXDBConnectInfo::OBJECT::getLogicalDBName() const {
    return m_name;
}

const PYXBuffer& PYXDBConnectInfo::OBJECT::getLogicalDBPassword() const {
    return m_password;
}

PYXDBConnectInfo::ConnectType PYXDBConnectInfo::OBJECT::getConnectType() const {
    return m_connectType;
}

PYXDBConnectInfo::AccessMode PYXDBConnectInfo::OBJECT::getAccessMode() const {
    return m_accessMode;
}

const PYXKRYAlgorithmFactory& PYXDBConnectInfo::OBJECT::getKRYAlgorithmFactory() const {
    return *m_factory;
}

void PYXDBConnectInfo::OBJECT::setLogicalDBName(const PYXConstString& name) {
    m_name = name;
}

// A new body, so that copies sharing the old one keep their password and an
// empty password really empties it.
void PYXDBConnectInfo::OBJECT::setLogicalDBPassword(const PYXASNCBuffer& password) {
    m_password = sensitiveCopy(password);
}

void PYXDBConnectInfo::OBJECT::setConnectType(ConnectType connectType) {
    m_connectType = connectType;
}

void PYXDBConnectInfo::OBJECT::setAccessMode(AccessMode accessMode) {
    m_accessMode = accessMode;
}

void PYXDBConnectInfo::OBJECT::setKRYAlgorithmFactory(const PYXKRYAlgorithmFactory* factory) {
    if (!factory)
        throw PYXDBException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT, "");
    PYXKRYAlgorithmFactory* copy = factory->duplicate();
    delete m_factory;
    m_factory = copy;
}

PYXDBConnectInfo::FILE::FILE(const PYXConstString& name, const PYXASNCBuffer& password,
                             ConnectType connectType, AccessMode accessMode,
                             const PYXKRYAlgorithmFactory* factory,
                             const PYXConstString& keyFileExt, const PYXConstString& keyPairFileExt,
                             const PYXConstString& crlFileExt)
    : OBJECT(name, password, connectType, accessMode, factory),
      m_keyFileExt(keyFileExt),
      m_keyPairFileExt(keyPairFileExt),
      m_crlFileExt(crlFileExt) {}

PYXDBConnectInfo::FILE::FILE(const FILE& other)
    : OBJECT(other),
      m_keyFileExt(other.m_keyFileExt),
      m_keyPairFileExt(other.m_keyPairFileExt),
      m_crlFileExt(other.m_crlFileExt) {}

PYXDBConnectInfo::FILE::~FILE() {}

PYXDBConnectInfo::FILE& PYXDBConnectInfo::FILE::operator=(const FILE& other) {
    OBJECT::operator=(other);
    m_keyFileExt = other.m_keyFileExt;
    m_keyPairFileExt = other.m_keyPairFileExt;
    m_crlFileExt = other.m_crlFileExt;
    return *this;
}

PYXDBConnectInfo::OBJECT* PYXDBConnectInfo::FILE::duplicate() const {
    return new FILE(*this);
}

bool PYXDBConnectInfo::FILE::isKindOf(const PYXString& name) const {
    return name == getClassName() || OBJECT::isKindOf(name);
}

PYXString PYXDBConnectInfo::FILE::getInstanceName() const {
    return getClassName();
}

PYXString PYXDBConnectInfo::FILE::getClassName() {
    return "PYXDBConnectInfo::FILE";
}

const PYXConstString& PYXDBConnectInfo::FILE::getKeyFileExt() const {
    return m_keyFileExt;
}

const PYXConstString& PYXDBConnectInfo::FILE::getKeyPairFileExt() const {
    return m_keyPairFileExt;
}

const PYXConstString& PYXDBConnectInfo::FILE::getCRLFileExt() const {
    return m_crlFileExt;
}

void PYXDBConnectInfo::FILE::setKeyFileExt(const PYXConstString& ext) {
    m_keyFileExt = ext;
}

void PYXDBConnectInfo::FILE::setKeyPairFileExt(const PYXConstString& ext) {
    m_keyPairFileExt = ext;
}

void PYXDBConnectInfo::FILE::setCRLFileExt(const PYXConstString& ext) {
    m_crlFileExt = ext;
}

// ---------------------------------------------------------------------------
// Iterator and manager

PYXDBIterator::PYXDBIterator() {}

PYXDBIterator::~PYXDBIterator() {}

bool PYXDBIterator::isKindOf(const PYXString& name) const {
    return name == getClassName();
}

PYXString PYXDBIterator::getInstanceName() const {
    return getClassName();
}

PYXString PYXDBIterator::getClassName() {
    return "PYXDBIterator";
}

PYXDBManager::PYXDBManager() {}

PYXDBManager::~PYXDBManager() {}

bool PYXDBManager::isKindOf(const PYXString& name) const {
    return name == getClassName();
}

PYXString PYXDBManager::getInstanceName() const {
    return getClassName();
}

PYXString PYXDBManager::getClassName() {
    return "PYXDBManager";
}

PYXDBManager* PYXDBManager::connectDB(const PYXDBConnectInfo::FILE& info) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "connectDB");
    PYXLibraryEntry entry = PYXLibraryManager::loadLibrary("pyxdbfile", "pyxkeyfile.dll");
    if (!entry)
        throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_INVALID_IMPL_LIBRARY, "");
    auto* manager = static_cast<PYXDBManager*>(entry(const_cast<PYXDBConnectInfo::FILE*>(&info)));
    if (!manager)
        throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_INVALID_IMPL_LIBRARY, "");
    return manager;
}

// ---------------------------------------------------------------------------
// Index-key helpers

PYXBuffer PYXDBUtility::getSHA1Digest(const PYXASNObject& o,
                                      const PYXKRYAlgorithmFactory* factory) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "getSHA1Digest");
    PYXBuffer der = PYXASNUtility::getDEREncoding(o);
    return PYXKRYUtility::digestData_SHA1(der.get(), factory);
}

#define PYXDB_DOWNCAST(Function, Type)                                          \
    const Type& PYXDBUtility::Function(const PYXASNObject& o) {                 \
        PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, #Function); \
        return downcast<Type>(o, #Type);                                        \
    }

PYXDB_DOWNCAST(downcastInteger, PYXASNInteger)
PYXDB_DOWNCAST(downcastLabelString, PYXASNLabelString)
PYXDB_DOWNCAST(downcastUTF8String, PYXASNUTF8String)
PYXDB_DOWNCAST(downcastBitString, PYXASNBitString)
PYXDB_DOWNCAST(downcastX500name, PYXASNx500Name)
PYXDB_DOWNCAST(downcastTBSCertificate, PYXASNTBSCertificate)
PYXDB_DOWNCAST(downcastIssuerAndSerialNumber, PYXASNIssuerAndSerialNumber)
PYXDB_DOWNCAST(downcastSubjectPublicKeyInfo, PYXASNSubjectPublicKeyInfo)
PYXDB_DOWNCAST(downcastTBSCertList, PYXASNTBSCertList)

#undef PYXDB_DOWNCAST

// The contents octets as an unsigned 32-bit number: a leading 00 before a
// set top bit is allowed, a negative value or one past 0xFFFFFFFF is not.
std::uint32_t PYXDBUtility::asnToRecordID(const PYXASNInteger& id) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "asnToRecordID");
    unsigned char* bytes = nullptr;
    std::uint32_t n = 0;
    checkASN(id.get_value(bytes, n));
    if (n == 0)
        checkASN(ASN_VALUE_OVERFLOW);
    if (bytes[0] & 0x80)
        checkASN(ASN_VALUE_OVERFLOW);
    std::uint32_t first = 0;
    while (first + 1 < n && bytes[first] == 0) ++first;
    if (n - first > 4)
        checkASN(ASN_VALUE_OVERFLOW);
    std::uint32_t v = 0;
    for (std::uint32_t i = first; i < n; ++i) v = (v << 8) | bytes[i];
    return v;
}

void PYXDBUtility::recordIDToASN(std::uint32_t id, PYXASNInteger& out) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "recordIDToASN");
    unsigned char b[5] = {0, static_cast<unsigned char>(id >> 24),
                          static_cast<unsigned char>(id >> 16), static_cast<unsigned char>(id >> 8),
                          static_cast<unsigned char>(id)};
    // Minimal non-negative form: drop a 00 that the next byte does not need.
    std::uint32_t first = 0;
    while (first < 4 && b[first] == 0 && !(b[first + 1] & 0x80)) ++first;
    checkASN(out.set_value(b + first, 5 - first));
}

PYXBuffer PYXDBUtility::asnToLabelBuffer(const PYXASNLabelString& label) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "asnToLabelBuffer");
    PYXString text = PYXUtility::hostStringToNetString(PYXASNUtility::getAsString(label));
    return PYXBuffer(text);
}

void PYXDBUtility::setDefaultLabel(PYXASNLabelString& label,
                                   const PYXKRYAlgorithmFactory* factory) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "setDefaultLabel");
    PYXBuffer random = PYXKRYUtility::generateRandomData(8, nullptr, factory);
    unsigned char b[8] = {0};
    std::memcpy(b, random.getValue(), random.getLength() < 8 ? random.getLength() : 8);
    std::uint32_t first = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                          static_cast<std::uint32_t>(b[2]) << 16 |
                          static_cast<std::uint32_t>(b[3]) << 24;
    std::uint32_t second =
        static_cast<std::uint32_t>(b[4]) | static_cast<std::uint32_t>(b[5]) << 8 |
        static_cast<std::uint32_t>(b[6]) << 16 | static_cast<std::uint32_t>(b[7]) << 24;
    char text[24];
    std::snprintf(text, sizeof text, "%lu%lu", static_cast<unsigned long>(first),
                  static_cast<unsigned long>(second));
    checkASN(label.select(1));
    checkASN(label.visibleString.set_value_C(text));
}
