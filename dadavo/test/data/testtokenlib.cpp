// The test PKCS #11 provider library: the in-memory token registered under
// the provider's entry name when the library starts.
#include "dadavoglobal.h"
#include "pyxlibrarymanager.h"
#include "testtoken.h"

namespace {

DADAVOGlobal s_global PYX_INIT_FIRST;

struct Registrar {
    Registrar() { PYXLibraryManager::addLibEntry("pyxpkcs11", &testtoken::pkcs11_entry); }
    ~Registrar() { PYXLibraryManager::removeLibEntries(&testtoken::pkcs11_entry); }
} s_registrar;

}  // namespace
