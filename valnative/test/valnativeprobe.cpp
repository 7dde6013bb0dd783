// A program linked only to libpyxcore.so, as the toolkit's callers are, for
// the tests that load and unload the validator library.
//   valnativeprobe create    PYXValidator::create with an X.509 method
//   valnativeprobe entry     asks for the entry, frees the library and asks again
#include <cstdio>
#include <cstring>
#include <memory>

#include "pyxexception.h"
#include "pyxlibrarymanager.h"
#include "pyxsystem.h"
#include "pyxvalidator.h"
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

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc == 2 && std::strcmp(argv[1], "create") == 0)
        return create();
    if (argc == 2 && std::strcmp(argv[1], "entry") == 0)
        return entry();
    std::fprintf(stderr, "usage: valnativeprobe create|entry\n");
    return 2;
}
