// Seams for the tests: a process stopped at its Nth write, rename or
// removal, a lock granted late, and the clock. Compiled only into the tests' copy of the objects.
#ifndef FILEDBTESTHOOKS_H
#define FILEDBTESTHOOKS_H

#include <cstdint>
#include <ctime>
#include <functional>

#ifdef PYX_DBFILE_TEST_HOOKS
namespace filedbtest {
// 0: no stop. Otherwise the process kills itself with SIGKILL just before
// its Nth write or rename from now.
void setStopAtWrite(std::uint64_t n);
void beforeWrite();
// 0: the real clock.
void setNow(std::time_t now);
std::time_t now();
// False: changes are written without the undo journal and its syncs, as
// the plain format does (for the benchmark beside it).
void setJournal(bool on);
bool journal();
// Set: an open gives up its fresh lock on byte 0, runs the function and
// only then takes the lock again, as when the lock is granted late.
void setLateLock(std::function<void()> meanwhile);
// 0 or the error of taking the lock again.
int lateLock(int fd, bool exclusive);
}  // namespace filedbtest
#define FILEDB_BEFORE_WRITE() filedbtest::beforeWrite()
#define FILEDB_NOW() filedbtest::now()
#define FILEDB_JOURNAL() filedbtest::journal()
#define FILEDB_LATE_LOCK(fd, exclusive) filedbtest::lateLock(fd, exclusive)
#else
#define FILEDB_BEFORE_WRITE() ((void)0)
#define FILEDB_NOW() std::time(nullptr)
#define FILEDB_JOURNAL() true
#define FILEDB_LATE_LOCK(fd, exclusive) 0
#endif

#endif
