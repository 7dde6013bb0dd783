// A program linked to libpyxcore.so, as the toolkit's callers are, for the
// tests of start-up, shutdown and the library manager.
//   pyxcoreprobe startup            the default trace's state after start-up
//   pyxcoreprobe manager <trace>    library-manager scenarios, traced into <trace>
//   pyxcoreprobe version            the library's version block
#include <cstdio>
#include <cstring>
#include <string>

#include "pyxexception.h"
#include "pyxlibrarymanager.h"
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
    std::fprintf(stderr, "usage: pyxcoreprobe startup | manager <trace file> | version\n");
    return 2;
}
