// A program linked to libpyxcore.so that binds the path library found beside
// it through PYXValidator::create and runs the validation manager over what
// it answers. Lines of the probe and of the library interleave in order.
//   pyxvalprobe create <x509|pkix>     one validator, asked each question once
//   pyxvalprobe manager <n>            n validators in one manager, and its duplicate
//   pyxvalprobe defaults               an X.509 method built with nulls
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pyxdatasource.h"
#include "pyxkrycompositealgorithmfactory.h"
#include "pyxkryutility.h"
#include "pyxvalmanager.h"

namespace {

void print_error(const PYXException& e) {
    std::printf("error %d %s\n", e.getError(), e.getMessage().c_str());
}

void ask(PYXVALManager& manager, const char* who) {
    PYXASNx509Certificate cert;
    PYXASNCertificateContainer chain;
    try {
        std::printf("%s validateCertificate = %d\n", who,
                    manager.validateCertificate(cert, nullptr));
        std::printf("%s validateCertificateChain = %d\n", who,
                    manager.validateCertificateChain(chain));
        PYXRCPair<PYXASNCertificateContainer*> built = manager.buildCertificateChain(cert, nullptr);
        std::printf("%s buildCertificateChain = %d %s\n", who, built.rc,
                    built.value ? "chain" : "null");
        delete built.value;
    } catch (const PYXException& e) {
        std::printf("%s ", who);
        print_error(e);
    }
}

int create(const char* kind) {
    PYXKRYCompositeAlgorithmFactory factory;
    int a = 0;
    PYXDataSourceSet trust;
    trust.insert(reinterpret_cast<PYXDataSource*>(&a));
    std::unique_ptr<PYXVALMethod::X509> method;
    if (std::strcmp(kind, "pkix") == 0)
        method.reset(new PYXVALMethod::PKIX(&trust, nullptr, nullptr, &factory));
    else
        method.reset(new PYXVALMethod::X509(&trust, &trust, nullptr, &factory));
    try {
        std::unique_ptr<PYXValidator> v(PYXValidator::create(*method));
        method.reset();  // the validator does not need the method any more
        std::printf("validator %s\n", v->getInstanceName().c_str());
        PYXASNx509Certificate cert;
        std::printf("validateCertificate = %d\n", v->validateCertificate(cert, nullptr));
    } catch (const PYXException& e) {
        print_error(e);
    }
    return 0;
}

int manager(int n) {
    PYXKRYCompositeAlgorithmFactory factory;
    PYXVALMethod::X509 method(nullptr, nullptr, nullptr, &factory);
    PYXValidatorContainer* container = new PYXValidatorContainer(1);
    try {
        for (int i = 0; i < n; ++i) container->getContainer().insert(PYXValidator::create(method));
    } catch (const PYXException& e) {
        print_error(e);
        delete container;
        return 0;
    }
    PYXVALManager* original = new PYXVALManager(container, 1);
    ask(*original, "original");
    PYXVALManager* copy = original->duplicate();
    ask(*copy, "copy");
    std::printf("delete copy\n");
    delete copy;
    ask(*original, "original");
    std::printf("delete original\n");
    delete original;
    return 0;
}

int defaults() {
    PYXVALMethod::X509 method;
    std::printf("sets %u %u %u\n", method.getTrustPointList().size(), method.getCertDSList().size(),
                method.getCrlDSList().size());
    std::printf(
        "default factory %s\n",
        &method.getKryAlgFactory() == &PYXKRYUtility::getDefaultAlgorithmFactory() ? "yes" : "no");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc == 3 && std::strcmp(argv[1], "create") == 0)
        return create(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "manager") == 0)
        return manager(std::atoi(argv[2]));
    if (argc == 2 && std::strcmp(argv[1], "defaults") == 0)
        return defaults();
    std::fprintf(stderr, "usage: pyxvalprobe create|manager|defaults ...\n");
    return 2;
}
