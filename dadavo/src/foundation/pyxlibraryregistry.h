// Inside pyxcore: the provider registry and its mutex, which DADAVOGlobal
// creates at start-up and destroys at shutdown.
#ifndef PYXLIBRARYREGISTRY_H
#define PYXLIBRARYREGISTRY_H

#include <vector>

#include "pyxlibrarymanager.h"
#include "pyxmutex.h"

extern PYXMutex* g_pyxRegistryMutex;
extern std::vector<PYXLibraryManagerInfo>* g_pyxRegistry;

// Start-up: the registry mutex and the empty registry (null when they cannot be had).
void pyx_create_library_registry();
// Shutdown: frees the libraries that loadLibrary loaded, last registered
// first. A failing free is traced and skipped; nothing raises.
void pyx_free_registered_libraries() noexcept;
void pyx_destroy_library_registry() noexcept;

#endif
