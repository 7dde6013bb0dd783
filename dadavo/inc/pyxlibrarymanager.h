// PYXLibraryManager: the registry of provider libraries. A provider registers
// its entry function under an entry name from its own start-up code
// (addLibEntry) and withdraws it when it unloads (removeLibEntries). A caller
// asks for an entry by name and library file: the first time, the manager
// loads the file, whose start-up registers the entry, and answers its function.
// The entry function takes the caller's connect, attach or method object and
// answers a new provider object that the caller owns, or null.
#ifndef PYXLIBRARYMANAGER_H
#define PYXLIBRARYMANAGER_H

#include "pyxexception.h"
#include "pyxexport.h"
#include "pyxstring.h"

typedef void* (*PYXLibraryEntry)(void*);

// One registry entry. The module handle stays null until loadLibrary loads
// the library for this entry.
class PYX_EXPORT PYXLibraryManagerInfo {
public:
    PYXLibraryManagerInfo();
    PYXLibraryManagerInfo(const PYXString& name, PYXLibraryEntry function);

    bool operator==(const PYXLibraryManagerInfo& other) const;
    bool operator<(const PYXLibraryManagerInfo& other) const;

    PYXString name;
    PYXLibraryEntry function;
    void* module;
};

class PYX_EXPORT PYXLibraryManager {
public:
    // The registered entry's function; otherwise loads libraryFile (raising
    // PYXException 571011 when it cannot be loaded) and answers the entry it
    // registered, or null when it registered none of that name.
    static PYXLibraryEntry loadLibrary(const PYXString& entryName, const PYXString& libraryFile);
    // The first registration of a name wins.
    static void addLibEntry(const PYXString& entryName, PYXLibraryEntry function);
    // Removes every entry of function; their libraries are not freed.
    static void removeLibEntries(PYXLibraryEntry function);

private:
    PYXLibraryManager();
    ~PYXLibraryManager();
};

#endif
