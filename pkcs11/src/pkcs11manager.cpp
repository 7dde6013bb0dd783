#include "pkcs11manager.h"

#include <cstdio>

#include "pyxerrcodes.h"
#include "pyxexception.h"
#include "pyxtrace.h"
#include "slotmanager.h"

namespace pyxtoken {

namespace {

const char kSource[] = "pkcs11manager";

}  // namespace

PKCS11Manager::PKCS11Manager(const PYXString& dllName) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "PKCS11Manager::ctor");
    m_lib = LibraryRef::acquire(dllName);
}

PKCS11Manager::PKCS11Manager(const PKCS11Manager& other) : PYXPKCS11Manager(), m_lib(other.m_lib) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "PKCS11Manager::ctor");
}

PKCS11Manager::~PKCS11Manager() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "PKCS11Manager::dtor");
}

PYXPKCS11Manager* PKCS11Manager::duplicate() const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "PKCS11Manager::duplicate");
    return new PKCS11Manager(*this);
}

PYXSlotManager* PKCS11Manager::getSlotManager(std::uint32_t slotId) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "PKCS11Manager::getSlotManager");
    for (CK_SLOT_ID id : slot_list(m_lib.fn())) {
        if (id == slotId)
            return new SlotManager(m_lib, id);
    }
    throw PYXPKCS11Exception(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT, "Invalid Slot Id");
}

std::uint32_t PKCS11Manager::getSlotCount() const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "PKCS11Manager::getSlotCount");
    return static_cast<std::uint32_t>(getSlotList().size());
}

std::vector<std::uint32_t> PKCS11Manager::getSlotList() const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "PKCS11Manager::getSlotList");
    std::vector<std::uint32_t> ids;
    for (CK_SLOT_ID id : slot_list(m_lib.fn())) {
        // A slot id beyond 32 bits cannot be named through the interface.
        if (id <= 0xFFFFFFFFUL)
            ids.push_back(static_cast<std::uint32_t>(id));
    }
    return ids;
}

PYXString PKCS11Manager::getLibraryDescription() const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11,
                          "PKCS11Manager::getLibraryDescription");
    CK_INFO i = info();
    return trimmed(i.libraryDescription, sizeof i.libraryDescription);
}

PYXString PKCS11Manager::getManufacturer() const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "PKCS11Manager::getManufacturer");
    CK_INFO i = info();
    return trimmed(i.manufacturerID, sizeof i.manufacturerID);
}

PYXString PKCS11Manager::getDllName() const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "PKCS11Manager::getDllName");
    return m_lib.path();
}

PYXString PKCS11Manager::getVersion() const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_PKCS11, "PKCS11Manager::getVersion");
    CK_INFO i = info();
    char text[64];
    std::snprintf(text, sizeof text, "cryptoki %u.%u, library %u.%u",
                  unsigned(i.cryptokiVersion.major), unsigned(i.cryptokiVersion.minor),
                  unsigned(i.libraryVersion.major), unsigned(i.libraryVersion.minor));
    return PYXString(text);
}

bool PKCS11Manager::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXPKCS11Manager::isKindOf(name);
}

PYXString PKCS11Manager::getInstanceName() const {
    return getClassName();
}

PYXString PKCS11Manager::getClassName() {
    return PYXString("PKCS11Manager");
}

CK_INFO PKCS11Manager::info() const {
    CK_INFO i = {};
    CK_RV rv = m_lib.fn()->C_GetInfo(&i);
    if (rv != CKR_OK)
        raise(kSource, __LINE__, FAMILY_GENERAL, "C_GetInfo", rv);
    return i;
}

}  // namespace pyxtoken
