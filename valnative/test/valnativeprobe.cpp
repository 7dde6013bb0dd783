// A program linked only to libpyxcore.so, as the toolkit's callers are, for
// the tests that load and unload the validator library.
//   valnativeprobe create    PYXValidator::create with an X.509 method
//   valnativeprobe entry     asks for the entry, frees the library and asks again
//   valnativeprobe search <database> <leaf.der>[,<extra.der>...]...
//                            both validators over a key database (password on
//                            stdin), in a manager; one line per leaf
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pyxasnutility.h"
#include "pyxdatasource.h"
#include "pyxdbmanager.h"
#include "pyxexception.h"
#include "pyxkryattachinfo.h"
#include "pyxkrycompositealgorithmfactory.h"
#include "pyxlibrarymanager.h"
#include "pyxsystem.h"
#include "pyxvalidator.h"
#include "pyxvalmanager.h"
#include "pyxvalmethod.h"

namespace {

int create() {
    PYXVALMethod::X509 method;
    try {
        std::unique_ptr<PYXValidator> v(PYXValidator::create(method));
        std::printf("validator %s\n", v->getInstanceName().c_str());
        PYXASNCertificateContainer empty;
        std::printf("empty chain %d\n", v->validateCertificateChain(empty));
    } catch (const PYXException& e) {
        std::printf("error %d %s\n", e.getError(), e.getMessage().c_str());
    }
    return 0;
}

int entry() {
    void* module = nullptr;
    std::printf("load: %d\n", pyx_load_library("pyxpathcheck.dll", &module));
    PYXLibraryEntry first = PYXLibraryManager::loadLibrary("pyxvalnative", "pyxpathcheck.dll");
    std::printf("entry while loaded: %s\n", first ? "found" : "none");
    std::printf("free: %d\n", pyx_free_library(module));
    // A registered entry would be answered without loading the named file;
    // a file that does not exist shows whether the entry went with the library.
    try {
        PYXLibraryEntry after = PYXLibraryManager::loadLibrary("pyxvalnative", "nosuchlib.dll");
        std::printf("entry after free: %s\n", after ? "found" : "none");
    } catch (const PYXException& e) {
        std::printf("entry after free: gone %d\n", e.getError());
    }
    return 0;
}

PYXASNx509Certificate* readCertificate(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream bytes;
    bytes << f.rdbuf();
    std::string der = bytes.str();
    std::unique_ptr<PYXASNx509Certificate> c(new PYXASNx509Certificate());
    PYXASNUtility::setDEREncoding(PYXASNCBuffer(reinterpret_cast<unsigned char*>(&der[0]),
                                                static_cast<std::uint32_t>(der.size())),
                                  *c);
    return c.release();
}

std::string pathText(const PYXASNCertificateContainer* path) {
    if (!path)
        return "none";
    std::string out;
    for (unsigned int i = 0; i < path->size(); ++i) {
        PYXString name = PYXASNUtility::getRFC2253String((*path)[i]->tbsCertificate.subject, false);
        out += (i ? "|" : "") + std::string(name.c_str(), name.length());
    }
    return out;
}

int search(const char* base, int count, char** leaves) {
    std::string password;
    std::getline(std::cin, password);
    try {
        PYXDBConnectInfo::FILE info(base,
                                    PYXASNCBuffer(reinterpret_cast<unsigned char*>(&password[0]),
                                                  static_cast<std::uint32_t>(password.size())),
                                    PYXDBConnectInfo::CONNECT_OPEN,
                                    PYXDBConnectInfo::ACCESS_READONLY, nullptr, ".kdb", ".rdb",
                                    ".crl");
        std::unique_ptr<PYXDBManager> db(PYXDBManager::connectDB(info));
        std::fill(password.begin(), password.end(), '\0');

        std::unique_ptr<PYXKRYCompositeAlgorithmFactory> factory(
            new PYXKRYCompositeAlgorithmFactory());
        if (!factory->attachImpl(PYXKRYAttachInfo::SOFTWARE())) {
            std::printf("software provider not attached\n");
            return 1;
        }
        // Trust points are the self-signed trusted records; every trusted
        // record and list is a candidate issuer or a CRL.
        std::unique_ptr<PYXDBTrustPoints> trust(new PYXDBTrustPoints(*db, factory.get()));
        std::unique_ptr<PYXDBDataSource> store(new PYXDBDataSource(*db));
        PYXDataSourceSet trustSet, storeSet;
        trustSet.insert(trust.get());
        storeSet.insert(store.get());
        std::unique_ptr<PYXValidatorContainer> validators(new PYXValidatorContainer(1));
        PYXValidator* x509 = nullptr;
        PYXValidator* pkix = nullptr;
        {
            std::unique_ptr<PYXVALMethod::X509> m(
                new PYXVALMethod::X509(&trustSet, &storeSet, &storeSet, factory.get()));
            std::unique_ptr<PYXVALMethod::PKIX> p(
                new PYXVALMethod::PKIX(&trustSet, &storeSet, &storeSet, factory.get()));
            x509 = PYXValidator::create(*m);
            validators->getContainer().insert(x509);
            pkix = PYXValidator::create(*p);
            validators->getContainer().insert(pkix);
            std::printf("validators %s %s\n", x509->getInstanceName().c_str(),
                        pkix->getInstanceName().c_str());
        }
        // The methods are gone; the validators hold duplicates of what they need.
        std::unique_ptr<PYXVALManager> manager(new PYXVALManager(validators.release(), 1));
        for (int i = 0; i < count; ++i) {
            std::vector<std::string> files;
            std::stringstream list(leaves[i]);
            std::string file;
            while (std::getline(list, file, ',')) files.push_back(file);
            std::unique_ptr<PYXASNx509Certificate> leaf(readCertificate(files[0]));
            std::unique_ptr<PYXASNCertificateContainer> extra;
            if (files.size() > 1) {
                extra.reset(new PYXASNCertificateContainer(1));
                for (std::size_t k = 1; k < files.size(); ++k)
                    extra->push_back(readCertificate(files[k]));
            }
            int a = x509->validateCertificate(*leaf, extra.get());
            int b = pkix->validateCertificate(*leaf, extra.get());
            PYXRCPair<PYXASNCertificateContainer*> built =
                manager->buildCertificateChain(*leaf, extra.get());
            std::unique_ptr<PYXASNCertificateContainer> path(built.value);
            std::printf("%s x509 %d pkix %d manager %d path %s\n", files[0].c_str(), a, b, built.rc,
                        pathText(path.get()).c_str());
        }
        manager.reset();
        // The caller's sources and factory outlive the validators.
        std::string firstLeaf(leaves[0]);
        std::unique_ptr<PYXASNx509Certificate> first(
            readCertificate(firstLeaf.substr(0, firstLeaf.find(','))));
        std::unique_ptr<PYXASNCertificateContainer> left(
            store->getCACertificates(first->tbsCertificate.issuer));
        std::printf("caller's source after the validators: %u\n", left->size());
    } catch (const PYXException& e) {
        std::printf("error %d %s\n", e.getError(), e.getMessage().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc == 2 && std::strcmp(argv[1], "create") == 0)
        return create();
    if (argc == 2 && std::strcmp(argv[1], "entry") == 0)
        return entry();
    if (argc >= 4 && std::strcmp(argv[1], "search") == 0)
        return search(argv[2], argc - 3, argv + 3);
    std::fprintf(stderr, "usage: valnativeprobe create|entry|search\n");
    return 2;
}
