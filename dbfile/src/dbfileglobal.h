// The file store's start-up and shutdown: its one DBFileGlobal registers the
// entry "pyxdbfile" when the library is loaded and removes it, then frees the
// process-wide table of open files, when the library is unloaded.
#ifndef DBFILEGLOBAL_H
#define DBFILEGLOBAL_H

#include <cstdint>

class PYXMutex;

class DBFileGlobal {
public:
    DBFileGlobal();
    ~DBFileGlobal();
    DBFileGlobal(const DBFileGlobal&) = delete;
    DBFileGlobal& operator=(const DBFileGlobal&) = delete;

private:
    static void init();
    static void fini();

    // Changed only while the loader runs static constructors and destructors.
    static std::uint32_t s_refCount;
};

namespace dbfile {

// The entry function: a PYXDBConnectInfo::FILE in, a new FileDBManager out,
// owned by the caller.
void* libraryFunction(void* args);

// Held while a manager is constructed, copied, destroyed or enables a table.
PYXMutex& globalMutex();

}  // namespace dbfile

#endif
