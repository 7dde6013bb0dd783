// The library's process-wide objects, in construction order; they are
// destroyed in the reverse order at unload.
#include "dbfileglobal.h"

#include <new>

#include "dadavoglobal.h"
#include "filedbmanager.h"
#include "filedbstorage.h"
#include "pyxexception.h"
#include "pyxlibrarymanager.h"
#include "pyxmutex.h"
#include "pyxtrace.h"

namespace {

const char kEntryName[] = "pyxdbfile";

// Keeps the core started while this library is loaded.
DADAVOGlobal s_dadavoGlobal PYX_INIT_FIRST;

}  // namespace

std::uint32_t DBFileGlobal::s_refCount = 0;

namespace {

// The mutex is built before the entry is registered: once it is, another
// thread can reach a manager, which locks it.
PYXMutex s_databaseMutex __attribute__((init_priority(PYX_INIT_PRIORITY_GLOBAL + 1)));
// Registers the entry on load and removes it on unload.
DBFileGlobal s_dbFileGlobal __attribute__((init_priority(PYX_INIT_PRIORITY_GLOBAL + 2)));

}  // namespace

PYXMutex& dbfile::globalMutex() {
    return s_databaseMutex;
}

DBFileGlobal::DBFileGlobal() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "DBFileGlobal::ctor");
    // The open-file table is made before this object is complete, so that it
    // outlives fini, which empties it.
    FileDBStorage::findFileMap(PYXConstString());
    if (++s_refCount == 1)
        init();
}

DBFileGlobal::~DBFileGlobal() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "DBFileGlobal::dtor");
    if (--s_refCount == 0)
        fini();
}

void DBFileGlobal::init() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "init");
    try {
        PYXLibraryManager::addLibEntry(kEntryName, &dbfile::libraryFunction);
    } catch (const PYXException&) {
        // Without the entry the core reports the library as unusable.
    }
}

void DBFileGlobal::fini() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "fini");
    try {
        PYXLibraryManager::removeLibEntries(&dbfile::libraryFunction);
    } catch (const PYXException&) {
    }
    // The entries go; the storages they name are not touched.
    FileDBStorage::clearFileMap();
}

void* dbfile::libraryFunction(void* args) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_DB, "libraryFunction");
    if (!args)
        throw PYXDBException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT,
                             "args cannot be NULL");
    const PYXDBConnectInfo::OBJECT* info = static_cast<const PYXDBConnectInfo::OBJECT*>(args);
    if (!info->isKindOf(PYXDBConnectInfo::FILE::getClassName()))
        throw PYXDBException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT, "args is invalid");
    FileDBManager* manager =
        new (std::nothrow) FileDBManager(*static_cast<const PYXDBConnectInfo::FILE*>(info));
    if (!manager)
        throw PYXBadAlloc();
    return static_cast<PYXDBManager*>(manager);
}
