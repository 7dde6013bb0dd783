// A directory provider that holds nothing: it keeps a copy of the connect
// information it was given and answers each query with a new empty
// container. It keeps the base's validateConnection.
#include "dadavoglobal.h"
#include "pyxdirmanager.h"
#include "pyxlibrarymanager.h"

namespace {

DADAVOGlobal s_global PYX_INIT_FIRST;

class EmptyDirManager : public PYXDIRManager {
public:
    explicit EmptyDirManager(const PYXDIRConnectInfo::LDAP& info) : m_info(info) {}
    ~EmptyDirManager() override {}

    PYXDIRManager* duplicate() const override { return new EmptyDirManager(m_info); }
    PYXASNCertificateContainer* getCACertificates(const PYXASNx500Name&) override {
        return new PYXASNCertificateContainer(1);
    }
    PYXASNCertificateContainer* getUserCertificates(const PYXASNx500Name&) override {
        return new PYXASNCertificateContainer(1);
    }
    PYXASNCRLContainer* getARLs(const PYXASNx500Name&) override {
        return new PYXASNCRLContainer(1);
    }
    PYXASNCRLContainer* getCRLs(const PYXASNx500Name&) override {
        return new PYXASNCRLContainer(1);
    }

private:
    PYXDIRConnectInfo::LDAP m_info;
};

// Null for anything but an LDAP connect information.
void* ldapdir_entry(void* args) {
    if (!args)
        return nullptr;
    const PYXDIRConnectInfo::OBJECT* info = static_cast<const PYXDIRConnectInfo::OBJECT*>(args);
    if (!info->isKindOf(PYXDIRConnectInfo::LDAP::getClassName()))
        return nullptr;
    return new EmptyDirManager(*static_cast<const PYXDIRConnectInfo::LDAP*>(info));
}

struct Registrar {
    Registrar() { PYXLibraryManager::addLibEntry("pyxdirldap", &ldapdir_entry); }
    ~Registrar() { PYXLibraryManager::removeLibEntries(&ldapdir_entry); }
} s_registrar;

}  // namespace
