// A provider library for the library-manager tests. It registers
// "pyxtest.alpha"; on unload it only reports, leaving its entry (and the
// handle the manager recorded) for the core's shutdown to free.
#include <unistd.h>

#include <cstring>

#include "dadavoglobal.h"
#include "pyxexception.h"
#include "pyxlibrarymanager.h"

namespace {

DADAVOGlobal s_global PYX_INIT_FIRST;

void* alpha_entry(void* argument) {
    const char* request = static_cast<const char*>(argument);
    if (request && std::strcmp(request, "throw") == 0)
        throw PYXDBException(__FILE_NAME__, __LINE__, PYXDB_ERR_DB_LOCK_FAILED, "alpha refused");
    return const_cast<char*>("alpha answered");
}

struct Registrar {
    Registrar() { PYXLibraryManager::addLibEntry("pyxtest.alpha", &alpha_entry); }
    ~Registrar() {
        static const char text[] = "unload alpha\n";
        if (write(1, text, sizeof text - 1) < 0)
            _exit(3);
    }
} s_registrar;

}  // namespace
