// A program linked to libpyxcore.so, as the toolkit's callers are, for the
// tests of start-up, shutdown and the library manager.
//   pyxcoreprobe startup            the default trace's state after start-up
//   pyxcoreprobe manager <trace>    library-manager scenarios, traced into <trace>
//   pyxcoreprobe version            the library's version block
//   pyxcoreprobe binders <case> <trace> <component filter>
//                                   the PKCS #11 and directory binders
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>

#include "pyxdbmanager.h"
#include "pyxdirmanager.h"
#include "pyxexception.h"
#include "pyxkryalgorithmfactory.h"
#include "pyxlibrarymanager.h"
#include "pyxpkcs11.h"
#include "pyxtrace.h"

extern "C" const char dadavo_SCCSInfo[];

namespace {

void* first_entry(void*) {
    return nullptr;
}
void* second_entry(void*) {
    return nullptr;
}

int startup() {
    PYXTrace* t = PYXTrace::s_defaultTracePtr;
    std::printf("default trace: %s\n", !t ? "none" : (t->isOn() ? "on" : "off"));
    return 0;
}

int manager(const char* tracePath) {
    PYXTrace::s_defaultTracePtr->turnOn(PYXTRACE_OPTION_FLUSH, 0xFFFFFFFFul, 0xFFFFFFFFul,
                                        tracePath, 1 << 20, 1);

    PYXLibraryManager::addLibEntry("pyxtest.dup", &first_entry);
    PYXLibraryManager::addLibEntry("pyxtest.dup", &second_entry);
    PYXLibraryEntry dup = PYXLibraryManager::loadLibrary("pyxtest.dup", "pyxtestmissing.dll");
    std::printf("dup: %s\n", dup == &first_entry ? "first" : "not first");

    PYXLibraryEntry alpha = PYXLibraryManager::loadLibrary("pyxtest.alpha", "pyxtestalpha.dll");
    std::printf("alpha: %s\n", alpha ? static_cast<const char*>(alpha(nullptr)) : "null");
    PYXLibraryEntry again = PYXLibraryManager::loadLibrary("pyxtest.alpha", "pyxtestmissing.dll");
    std::printf("alpha again: %s\n", again == alpha ? "same" : "different");

    PYXLibraryEntry beta = PYXLibraryManager::loadLibrary("pyxtest.beta", "pyxtestbeta.dll");
    std::printf("beta: %s\n", beta ? "entry" : "null");
    PYXLibraryEntry other = PYXLibraryManager::loadLibrary("pyxtest.other", "pyxtestmissing.dll");
    std::printf("other: %s\n", other ? static_cast<const char*>(other(nullptr)) : "null");

    try {
        PYXLibraryManager::loadLibrary("pyxtest.none", "pyxtestmissing.dll");
        std::printf("missing: loaded\n");
    } catch (const PYXException& e) {
        std::printf("missing: %d %s\n", e.getError(), e.getMessage().c_str());
    }

    // An exception raised in a loaded library is caught here by its base.
    try {
        alpha(const_cast<char*>("throw"));
        std::printf("throw: nothing\n");
    } catch (const PYXException& e) {
        std::printf("throw: %s %d %s %s\n", e.getInstanceName().c_str(), e.getError(),
                    e.getMessage().c_str(), e.isKindOf("PYXDBException") ? "kind" : "no kind");
    }
    std::fflush(stdout);
    return 0;
}

void print_error(const char* what, const PYXException& e) {
    std::printf("%s: %s %d [%s]\n", what, e.getInstanceName().c_str(), e.getError(),
                e.getMessage().c_str());
}

void pkcs11(const std::string& c) {
    if (c == "pkcs11-null")
        PYXLibraryManager::addLibEntry("pyxpkcs11", &first_entry);
    if (c == "pkcs11-token")
        PYXLibraryManager::loadLibrary("pyxpkcs11", "pyxtesttoken.dll");
    try {
        std::unique_ptr<PYXPKCS11Manager> m(PYXPKCS11Manager::connectPKCS11("vendor/cryptoki.so"));
        std::printf("connectPKCS11: %s %s %u\n", m->getInstanceName().c_str(),
                    m->getDllName().c_str(), m->getSlotCount());
    } catch (const PYXException& e) {
        print_error("connectPKCS11", e);
    }
}

void dir(const std::string& c) {
    if (c == "dir-null")
        PYXLibraryManager::addLibEntry("pyxdirldap", &first_entry);
    unsigned char secret[] = {'s', 'e', 'c', 'r', 'e', 't'};
    PYXDIRConnectInfo::LDAP info("ldap.invalid", 389, "cn=probe", PYXASNCBuffer(secret, 6),
                                 PYXDIRConnectInfo::LDAP_VERSION_DEFAULT,
                                 PYXDIRConnectInfo::LDAP_ERRORLEVEL_DEFAULT);
    try {
        std::unique_ptr<PYXDIRManager> m(PYXDIRManager::connectDIR(info));
        PYXASNx500Name name;
        std::unique_ptr<PYXASNCertificateContainer> ca(m->getCACertificates(name));
        std::unique_ptr<PYXASNCertificateContainer> user(m->getUserCertificates(name));
        std::unique_ptr<PYXASNCRLContainer> arls(m->getARLs(name));
        std::unique_ptr<PYXASNCRLContainer> crls(m->getCRLs(name));
        std::printf("connectDIR: %s %u %u %u %u %s\n", m->getInstanceName().c_str(), ca->size(),
                    user->size(), arls->size(), crls->size(),
                    m->validateConnection() ? "valid" : "invalid");
    } catch (const PYXException& e) {
        print_error("connectDIR", e);
    }
}

class ProbeFactory : public PYXKRYAlgorithmFactory {
public:
    PYXKRYAlgorithmFactory* duplicate() const override { return new ProbeFactory; }
};

const PYXKRYAlgorithmFactory& probe_factory() {
    static ProbeFactory factory;
    return factory;
}

void db(const std::string& c) {
    if (c == "db-null")
        PYXLibraryManager::addLibEntry("pyxdbfile", &first_entry);
    unsigned char secret[] = {'p', 'w'};
    try {
        // Any factory spares the load of the software provider.
        PYXDBConnectInfo::FILE info("db", PYXASNCBuffer(secret, 2), PYXDBConnectInfo::CONNECT_OPEN,
                                    PYXDBConnectInfo::ACCESS_READONLY, &probe_factory(), ".kdb",
                                    ".rdb", ".crl");
        std::unique_ptr<PYXDBManager> m(PYXDBManager::connectDB(info));
        std::printf("connectDB: %s\n", m->getInstanceName().c_str());
    } catch (const PYXException& e) {
        print_error("connectDB", e);
    }
}

int binders(const std::string& c, const char* tracePath, const char* filter) {
    PYXTrace::s_defaultTracePtr->turnOn(PYXTRACE_OPTION_FLUSH, std::strtoul(filter, nullptr, 0),
                                        0xFFFFFFFFul, tracePath, 1 << 20, 1);
    if (c.compare(0, 6, "pkcs11") == 0)
        pkcs11(c);
    else if (c.compare(0, 2, "db") == 0)
        db(c);
    else
        dir(c);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "startup") == 0)
        return startup();
    if (argc >= 3 && std::strcmp(argv[1], "manager") == 0)
        return manager(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "version") == 0) {
        std::fputs(dadavo_SCCSInfo, stdout);
        return 0;
    }
    if (argc >= 5 && std::strcmp(argv[1], "binders") == 0)
        return binders(argv[2], argv[3], argv[4]);
    std::fprintf(stderr,
                 "usage: pyxcoreprobe startup | manager <trace file> | version"
                 " | binders <case> <trace file> <component filter>\n");
    return 2;
}
