// The core system layer: the free functions through which every toolkit
// library reaches the heap, files, paths, time, byte order, libraries,
// threads and the Windows version. None of them throws; failures come back as
// a null pointer or a non-zero number (the system's error number, or a code of
// the general family when the system gives none).
#ifndef PYXSYSTEM_H
#define PYXSYSTEM_H

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iosfwd>

#include "pyxerrcodes.h"
#include "pyxexport.h"

// Path buffers handed to the path functions hold this many characters plus a terminator.
constexpr unsigned PYX_MAX_PATH = 260;

// Flags of pyx_lockfile.
constexpr int PYX_LOCK_FAIL_IMMEDIATELY = 0x1;
constexpr int PYX_LOCK_EXCLUSIVE = 0x2;

enum WinOSVersion {
    WinOSUnknown = 0,
    WinOSNT = 1,
    WinOS98 = 2,
    WinOS95 = 3,
    WinOSWin32s = 4,
    WinOS2000 = 5
};

// Memory, locks and version: forwarded to the system library through the
// system function table.
PYX_EXPORT void* pyx_malloc(unsigned size, void* context = nullptr);
PYX_EXPORT void* pyx_calloc(unsigned count, unsigned size, void* context = nullptr);
PYX_EXPORT void* pyx_realloc(void* p, unsigned size, void* context = nullptr);
PYX_EXPORT void pyx_free(void* p, void* context = nullptr);
PYX_EXPORT char* pyx_strdup(const char* text, void* context = nullptr);
PYX_EXPORT int pyx_src_create(void** lock, void* context = nullptr);
PYX_EXPORT int pyx_src_lock(void* lock, void* context = nullptr);
PYX_EXPORT int pyx_src_unlock(void* lock, void* context = nullptr);
PYX_EXPORT int pyx_src_destroy(void* lock, void* context = nullptr);
PYX_EXPORT const char* pyx_version(void* context = nullptr);

// File descriptors.
PYX_EXPORT int pyx_open(const char* path, int flags);
PYX_EXPORT int pyx_open(const char* path, int flags, int mode);
PYX_EXPORT int pyx_close(int fd);
PYX_EXPORT long pyx_read(int fd, void* buf, unsigned n);
PYX_EXPORT long pyx_write(int fd, const void* buf, unsigned n);
PYX_EXPORT int pyx_umask(int mask);
PYX_EXPORT int pyx_dup(int fd);
PYX_EXPORT int pyx_dup2(int fd, int fd2);
PYX_EXPORT long pyx_lseek(int fd, long offset, int origin);
PYX_EXPORT int pyx_unlink(const char* path);
PYX_EXPORT int pyx_chsize(int fd, unsigned size);
PYX_EXPORT long pyx_filesize(int fd);
PYX_EXPORT int pyx_fileno(FILE* stream);
PYX_EXPORT int pyx_access(const char* path, int mode);

// Moves a file, replacing an existing target, across file systems too, and
// flushed before it returns. 0 on success, 1 on failure.
PYX_EXPORT int pyx_rename(const char* from, const char* to);

// Byte-range locks and locked opens.
PYX_EXPORT int pyx_lockfile(int fd, unsigned offset, unsigned length, int flags);
PYX_EXPORT int pyx_unlockfile(int fd, unsigned offset, unsigned length);
PYX_EXPORT int pyx_openSharedRead(int& fd, const char* path, int flags);
PYX_EXPORT int pyx_openExclusive(int& fd, const char* path, int flags, int mode);

// Paths: both "\\" and "/" separate; "/" is what these functions write.
PYX_EXPORT char* pyx_getcwd(char* const buf);
PYX_EXPORT int pyx_chdir(const char* path);
PYX_EXPORT char* pyx_fullpath(char* out, const char* path);
PYX_EXPORT char* pyx_tmpdir(char* const buf);
PYX_EXPORT char* pyx_filename(char* out, const char* path);
PYX_EXPORT char* pyx_dirname(char* out, const char* path);
PYX_EXPORT char* pyx_basename(char* out, const char* path);
PYX_EXPORT char* pyx_extnname(char* out, const char* path);

// Time: copies of the C library's results, so callers share no static buffer.
PYX_EXPORT void pyx_sleep(unsigned milliseconds);
PYX_EXPORT char* pyx_ctime(time_t t, char* const buf);
PYX_EXPORT char* pyx_asctime(const tm* t, char* const buf);
PYX_EXPORT tm* pyx_localtime(time_t t, tm* out);
PYX_EXPORT tm* pyx_gmtime(time_t t, tm* out);

// Byte order. The unsigned long forms work on exactly 4 bytes, as on the
// system's 32-bit platform: the value's low 32 bits are swapped and stored.
PYX_EXPORT unsigned short pyx_hton(unsigned short v);
PYX_EXPORT std::uint32_t pyx_hton(std::uint32_t v);
PYX_EXPORT unsigned long pyx_hton(unsigned long v);
PYX_EXPORT unsigned short pyx_ntoh(unsigned short v);
PYX_EXPORT std::uint32_t pyx_ntoh(std::uint32_t v);
PYX_EXPORT unsigned long pyx_ntoh(unsigned long v);
PYX_EXPORT void* pyx_hton(void* dst, unsigned short v);
PYX_EXPORT void* pyx_hton(void* dst, std::uint32_t v);
PYX_EXPORT void* pyx_hton(void* dst, unsigned long v);
PYX_EXPORT void* pyx_ntoh(void* dst, unsigned short v);
PYX_EXPORT void* pyx_ntoh(void* dst, std::uint32_t v);
PYX_EXPORT void* pyx_ntoh(void* dst, unsigned long v);
PYX_EXPORT void* pyx_hton16(void* dst, void* src, unsigned count);
PYX_EXPORT void* pyx_ntoh16(void* dst, void* src, unsigned count);
PYX_EXPORT void* pyx_hton32(void* dst, void* src, unsigned count);
PYX_EXPORT void* pyx_ntoh32(void* dst, void* src, unsigned count);
PYX_EXPORT void* pyx_htoncpy(void* dst, const void* src, unsigned n);
PYX_EXPORT void* pyx_ntohcpy(void* dst, const void* src, unsigned n);

// Dynamic libraries, by their Windows names ("pyxsoftcrypt.dll").
PYX_EXPORT int pyx_load_library(const char* file, void** module);
PYX_EXPORT int pyx_get_func_address(void* module, const char* name, void** address);
PYX_EXPORT int pyx_free_library(void* module);

// Processes, threads and counting.
typedef unsigned long (*PYXThreadEntry)(void*);
PYX_EXPORT unsigned long pyx_getpid();
PYX_EXPORT unsigned long pyx_gettid();
PYX_EXPORT int pyx_thread_create(void** holder, PYXThreadEntry entry, void* argument);
PYX_EXPORT int pyx_thread_waitforexit(void* holder, unsigned long* exitCode);
PYX_EXPORT int pyx_thread_destroy(void* holder);
PYX_EXPORT long pyx_atomic_swap(long* target, long delta);

// The Windows version.
PYX_EXPORT WinOSVersion getWindowsOSVersion();
PYX_EXPORT bool getWindowsOSVersionString(std::ostream& out);

#endif
