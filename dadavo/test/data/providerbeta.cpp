// A provider library for the library-manager tests. It registers
// "pyxtest.other", whatever name it was loaded for, and withdraws on unload.
#include <unistd.h>

#include "dadavoglobal.h"
#include "pyxlibrarymanager.h"

namespace {

DADAVOGlobal s_global PYX_INIT_FIRST;

void* other_entry(void*) {
    return const_cast<char*>("other answered");
}

struct Registrar {
    Registrar() { PYXLibraryManager::addLibEntry("pyxtest.other", &other_entry); }
    ~Registrar() {
        PYXLibraryManager::removeLibEntries(&other_entry);
        static const char text[] = "unload beta\n";
        if (write(1, text, sizeof text - 1) < 0)
            _exit(3);
    }
} s_registrar;

}  // namespace
