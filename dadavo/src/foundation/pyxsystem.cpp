// The core system layer.
#include "pyxsystem.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platerror.h"
#include "platfilelock.h"
#include "platlibrary.h"
#include "platpath.h"
#include "platregistry.h"
#include "platthread.h"
#include "platversion.h"
#include "pyxsys.h"
#include "pyxsystable.h"

// Constant-initialised, so the wrappers work before start-up refills it.
PYXSystemFunctionTable g_pyxSystemTable = {
    &pyxbase::pyx_malloc,   &pyxbase::pyx_calloc,     &pyxbase::pyx_realloc,
    &pyxbase::pyx_free,     &pyxbase::pyx_strdup,     &pyxbase::pyx_src_create,
    &pyxbase::pyx_src_lock, &pyxbase::pyx_src_unlock, &pyxbase::pyx_src_destroy,
    &pyxbase::pyx_version,
};

void pyx_fill_system_table() {
    g_pyxSystemTable.malloc = &pyxbase::pyx_malloc;
    g_pyxSystemTable.calloc = &pyxbase::pyx_calloc;
    g_pyxSystemTable.realloc = &pyxbase::pyx_realloc;
    g_pyxSystemTable.free = &pyxbase::pyx_free;
    g_pyxSystemTable.strdup = &pyxbase::pyx_strdup;
    g_pyxSystemTable.src_create = &pyxbase::pyx_src_create;
    g_pyxSystemTable.src_lock = &pyxbase::pyx_src_lock;
    g_pyxSystemTable.src_unlock = &pyxbase::pyx_src_unlock;
    g_pyxSystemTable.src_destroy = &pyxbase::pyx_src_destroy;
    g_pyxSystemTable.version = &pyxbase::pyx_version;
}

// ---- Memory, locks and version ----

void* pyx_malloc(unsigned size, void* context) {
    return g_pyxSystemTable.malloc(size, context);
}

void* pyx_calloc(unsigned count, unsigned size, void* context) {
    return g_pyxSystemTable.calloc(count, size, context);
}

void* pyx_realloc(void* p, unsigned size, void* context) {
    return g_pyxSystemTable.realloc(p, size, context);
}

void pyx_free(void* p, void* context) {
    g_pyxSystemTable.free(p, context);
}

char* pyx_strdup(const char* text, void* context) {
    return g_pyxSystemTable.strdup(text, context);
}

int pyx_src_create(void** lock, void* context) {
    return g_pyxSystemTable.src_create(lock, context);
}

int pyx_src_lock(void* lock, void* context) {
    return g_pyxSystemTable.src_lock(lock, context);
}

int pyx_src_unlock(void* lock, void* context) {
    return g_pyxSystemTable.src_unlock(lock, context);
}

int pyx_src_destroy(void* lock, void* context) {
    return g_pyxSystemTable.src_destroy(lock, context);
}

const char* pyx_version(void* context) {
    return g_pyxSystemTable.version(context);
}

// ---- File descriptors ----

int pyx_open(const char* path, int flags) {
    return open(path, flags);
}

int pyx_open(const char* path, int flags, int mode) {
    return open(path, flags, static_cast<mode_t>(mode));
}

int pyx_close(int fd) {
    return close(fd);
}

long pyx_read(int fd, void* buf, unsigned n) {
    return read(fd, buf, n);
}

long pyx_write(int fd, const void* buf, unsigned n) {
    return write(fd, buf, n);
}

int pyx_umask(int mask) {
    return static_cast<int>(umask(static_cast<mode_t>(mask)));
}

int pyx_dup(int fd) {
    return dup(fd);
}

int pyx_dup2(int fd, int fd2) {
    return dup2(fd, fd2);
}

long pyx_lseek(int fd, long offset, int origin) {
    return lseek(fd, offset, origin);
}

int pyx_unlink(const char* path) {
    return unlink(path);
}

int pyx_chsize(int fd, unsigned size) {
    return ftruncate(fd, static_cast<off_t>(size));
}

long pyx_filesize(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : -1L;
}

int pyx_fileno(FILE* stream) {
    return fileno(stream);
}

int pyx_access(const char* path, int mode) {
    return path ? access(path, mode) : -1;
}

namespace {

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool sync_directory(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The move across file systems: copy beside the target, flush, then rename
// over it, so the target is never seen half written.
bool copy_then_replace(const char* from, const char* to) {
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return false;
    }
    std::string tmp = std::string(to) + ".pyxmove-" + std::to_string(getpid());
    int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        if (!write_all(out, buf, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    close(in);
    ok = fsync(out) == 0 && ok;
    ok = close(out) == 0 && ok;
    if (!ok || rename(tmp.c_str(), to) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    sync_directory(directory_of(to));
    return unlink(from) == 0;
}

}  // namespace

int pyx_rename(const char* from, const char* to) {
    if (!from || !to)
        return 1;
    if (rename(from, to) == 0) {
        sync_directory(directory_of(to));
        return 0;
    }
    if (errno == EXDEV && copy_then_replace(from, to))
        return 0;
    return 1;
}

// ---- File locks ----

int pyx_lockfile(int fd, unsigned offset, unsigned length, int flags) {
    bool exclusive = (flags & PYX_LOCK_EXCLUSIVE) != 0;
    switch (getWindowsOSVersion()) {
        case WinOSNT:
        case WinOS2000:
            return pyxplat::lock_range(fd, offset, length, exclusive,
                                       (flags & PYX_LOCK_FAIL_IMMEDIATELY) == 0);
        case WinOS95:
        case WinOS98:
            // The plain lock of that family is exclusive and never waits.
            if (!exclusive)
                return pyxplat::kErrorCallNotImplemented;
            return pyxplat::lock_range(fd, offset, length, true, false);
        default:
            return pyxplat::kErrorCallNotImplemented;
    }
}

int pyx_unlockfile(int fd, unsigned offset, unsigned length) {
    switch (getWindowsOSVersion()) {
        case WinOSNT:
        case WinOS2000:
        case WinOS95:
        case WinOS98:
            return pyxplat::unlock_range(fd, offset, length);
        default:
            return pyxplat::kErrorCallNotImplemented;
    }
}

int pyx_openSharedRead(int& fd, const char* path, int flags) {
    flags &= ~(O_WRONLY | O_RDWR | O_APPEND | O_CREAT | O_TRUNC | O_EXCL);
    WinOSVersion os = getWindowsOSVersion();
    fd = open(path, flags);
    if (fd < 0)
        return errno;
    // The 95/98 family denied writers through the open's share mode, which
    // has no counterpart here; elsewhere a shared lock on byte 0 does it.
    if (os == WinOS95 || os == WinOS98)
        return 0;
    int rc = pyx_lockfile(fd, 0, 1, PYX_LOCK_FAIL_IMMEDIATELY);
    if (rc != 0) {
        close(fd);
        fd = -1;
    }
    return rc;
}

int pyx_openExclusive(int& fd, const char* path, int flags, int mode) {
    fd = open(path, flags, static_cast<mode_t>(mode));
    if (fd < 0)
        return errno;
    int rc = pyx_lockfile(fd, 0, 1, PYX_LOCK_EXCLUSIVE | PYX_LOCK_FAIL_IMMEDIATELY);
    if (rc != 0) {
        close(fd);
        fd = -1;
    }
    return rc;
}

// ---- Paths ----

namespace {

inline bool is_sep(char c) {
    return c == '/' || c == '\\';
}

// Index of the later of the two separators, or -1.
long last_sep(const char* path) {
    long at = -1;
    for (long i = 0; path[i]; ++i)
        if (is_sep(path[i]))
            at = i;
    return at;
}

// Copies n bytes of text (which may overlap out) and terminates; null when
// the result would not fit the 260-character buffer.
char* put(char* out, const char* text, size_t n) {
    if (n > PYX_MAX_PATH)
        return nullptr;
    std::memmove(out, text, n);
    out[n] = '\0';
    return out;
}

char* put(char* out, const std::string& text) {
    return put(out, text.data(), text.size());
}

}  // namespace

char* pyx_getcwd(char* const buf) {
    if (!buf)
        return nullptr;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return nullptr;
    std::string dir = cwd;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return put(buf, dir);
}

int pyx_chdir(const char* path) {
    return path ? chdir(path) : -1;
}

char* pyx_fullpath(char* out, const char* path) {
    if (!out || !path || !*path)
        return nullptr;
    std::string p = path;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    if (p[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return nullptr;
        p = std::string(cwd) + "/" + p;
    }
    // Built lexically: the file need not exist and links are not followed.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= p.size()) {
        size_t slash = p.find('/', start);
        if (slash == std::string::npos)
            slash = p.size();
        std::string part = p.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string full;
    for (const std::string& part : parts) full += "/" + part;
    if (full.empty() || p.back() == '/')
        full += '/';
    return put(out, full);
}

char* pyx_tmpdir(char* const buf) {
    if (!buf)
        return nullptr;
    std::string dir = pyxplat::temp_directory(PYX_MAX_PATH);
    return put(buf, dir.empty() ? std::string("./") : dir);
}

char* pyx_filename(char* out, const char* path) {
    if (!out || !path)
        return nullptr;
    const char* name = path + last_sep(path) + 1;
    return put(out, name, std::strlen(name));
}

char* pyx_dirname(char* out, const char* path) {
    if (!out || !path)
        return nullptr;
    long sep = last_sep(path);
    if (sep < 0)
        return put(out, "./", 2);
    return put(out, path, static_cast<size_t>(sep) + 1);
}

char* pyx_basename(char* out, const char* path) {
    if (!out || !path)
        return nullptr;
    const char* dot = std::strrchr(path + last_sep(path) + 1, '.');
    size_t n = dot ? static_cast<size_t>(dot - path) : std::strlen(path);
    return put(out, path, n);
}

char* pyx_extnname(char* out, const char* path) {
    if (!out || !path)
        return nullptr;
    const char* dot = std::strrchr(path + last_sep(path) + 1, '.');
    return dot ? put(out, dot, std::strlen(dot)) : put(out, "", 0);
}

// ---- Time ----

void pyx_sleep(unsigned milliseconds) {
    struct timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

char* pyx_ctime(time_t t, char* const buf) {
    if (!buf)
        return nullptr;
    struct tm local;
    if (!localtime_r(&t, &local))
        return nullptr;
    return pyx_asctime(&local, buf);
}

char* pyx_asctime(const tm* t, char* const buf) {
    if (!t || !buf)
        return nullptr;
    // Years past 9999 would not fit the 26-byte text.
    if (t->tm_year < -1900 || t->tm_year > 9999 - 1900)
        return nullptr;
    return asctime_r(t, buf);
}

tm* pyx_localtime(time_t t, tm* out) {
    return out ? localtime_r(&t, out) : nullptr;
}

tm* pyx_gmtime(time_t t, tm* out) {
    return out ? gmtime_r(&t, out) : nullptr;
}

// ---- Byte order ----

unsigned short pyx_hton(unsigned short v) {
    return static_cast<unsigned short>((v >> 8) | (v << 8));
}

std::uint32_t pyx_hton(std::uint32_t v) {
    return __builtin_bswap32(v);
}

unsigned long pyx_hton(unsigned long v) {
    return __builtin_bswap32(static_cast<std::uint32_t>(v));
}

unsigned short pyx_ntoh(unsigned short v) {
    return pyx_hton(v);
}

std::uint32_t pyx_ntoh(std::uint32_t v) {
    return pyx_hton(v);
}

unsigned long pyx_ntoh(unsigned long v) {
    return pyx_hton(v);
}

void* pyx_hton(void* dst, unsigned short v) {
    if (dst) {
        unsigned char* d = static_cast<unsigned char*>(dst);
        d[0] = static_cast<unsigned char>(v >> 8);
        d[1] = static_cast<unsigned char>(v);
    }
    return dst;
}

void* pyx_hton(void* dst, std::uint32_t v) {
    if (dst) {
        unsigned char* d = static_cast<unsigned char*>(dst);
        d[0] = static_cast<unsigned char>(v >> 24);
        d[1] = static_cast<unsigned char>(v >> 16);
        d[2] = static_cast<unsigned char>(v >> 8);
        d[3] = static_cast<unsigned char>(v);
    }
    return dst;
}

void* pyx_hton(void* dst, unsigned long v) {
    return pyx_hton(dst, static_cast<std::uint32_t>(v));
}

void* pyx_ntoh(void* dst, unsigned short v) {
    return pyx_hton(dst, v);
}

void* pyx_ntoh(void* dst, std::uint32_t v) {
    return pyx_hton(dst, v);
}

void* pyx_ntoh(void* dst, unsigned long v) {
    return pyx_hton(dst, v);
}

void* pyx_hton16(void* dst, void* src, unsigned count) {
    if (!dst || !src)
        return dst;
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    for (unsigned i = 0; i < count; ++i) {
        unsigned char a = s[2 * i], b = s[2 * i + 1];
        d[2 * i] = b;
        d[2 * i + 1] = a;
    }
    return dst;
}

void* pyx_ntoh16(void* dst, void* src, unsigned count) {
    return pyx_hton16(dst, src, count);
}

void* pyx_hton32(void* dst, void* src, unsigned count) {
    if (!dst || !src)
        return dst;
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    for (unsigned i = 0; i < count; ++i) {
        unsigned char a = s[4 * i], b = s[4 * i + 1], c = s[4 * i + 2], e = s[4 * i + 3];
        d[4 * i] = e;
        d[4 * i + 1] = c;
        d[4 * i + 2] = b;
        d[4 * i + 3] = a;
    }
    return dst;
}

void* pyx_ntoh32(void* dst, void* src, unsigned count) {
    return pyx_hton32(dst, src, count);
}

void* pyx_htoncpy(void* dst, const void* src, unsigned n) {
    if (!dst || !src)
        return nullptr;
    return std::memmove(dst, src, n);
}

void* pyx_ntohcpy(void* dst, const void* src, unsigned n) {
    return pyx_htoncpy(dst, src, n);
}

// ---- Dynamic libraries ----

namespace {

int last_error_or(int fallback) {
    int e = pyxplat::last_error();
    return e != 0 ? e : fallback;
}

}  // namespace

int pyx_load_library(const char* file, void** module) {
    pyxplat::set_last_error(0);
    if (pyxplat::load_library(file, module) != 0)
        return last_error_or(PYX_ERR_LOAD_LIBRARY_FAILED);
    return 0;
}

int pyx_get_func_address(void* module, const char* name, void** address) {
    pyxplat::set_last_error(0);
    if (pyxplat::get_proc_address(module, name, address) != 0)
        return last_error_or(PYX_ERR_GET_FUNC_ADDRESS_FAILED);
    return 0;
}

int pyx_free_library(void* module) {
    pyxplat::set_last_error(0);
    if (pyxplat::free_library(module) != 0)
        return last_error_or(PYX_ERR_FREE_LIBRARY_FAILED);
    return 0;
}

// ---- Processes, threads and counting ----

unsigned long pyx_getpid() {
    return pyxplat::current_process_id();
}

unsigned long pyx_gettid() {
    return pyxplat::current_thread_id();
}

namespace {

// The thread holder: one handle-sized word.
struct ThreadHolder {
    pyxplat::Thread* thread;
};

}  // namespace

int pyx_thread_create(void** holder, PYXThreadEntry entry, void* argument) {
    if (!holder)
        return PYX_ERR_INVALID_ARGUMENT;
    *holder = nullptr;
    ThreadHolder* h = static_cast<ThreadHolder*>(pyx_malloc(sizeof(ThreadHolder)));
    if (!h)
        return PYX_ERR_BAD_ALLOC;
    pyxplat::set_last_error(0);
    if (pyxplat::thread_create(&h->thread, entry, argument) != 0) {
        pyx_free(h);
        return last_error_or(PYX_ERR_THREAD_CREATE_FAILED);
    }
    *holder = h;
    return 0;
}

int pyx_thread_waitforexit(void* holder, unsigned long* exitCode) {
    if (!holder)
        return PYX_ERR_INVALID_ARGUMENT;
    // Joining waits for the real end, so an exit code of 259 ("still
    // active") cannot make the wait go on for ever.
    unsigned long code = 0;
    pyxplat::set_last_error(0);
    if (pyxplat::thread_join(static_cast<ThreadHolder*>(holder)->thread, &code) != 0)
        return last_error_or(PYX_ERR_WAIT_FOR_THREAD_EXIT_FAILED);
    if (exitCode)
        *exitCode = code;
    return 0;
}

int pyx_thread_destroy(void* holder) {
    if (!holder)
        return 0;
    pyxplat::thread_release(static_cast<ThreadHolder*>(holder)->thread);
    pyx_free(holder);
    return 0;
}

long pyx_atomic_swap(long* target, long delta) {
    return __atomic_fetch_add(target, delta, __ATOMIC_SEQ_CST);
}

// ---- Windows version ----

WinOSVersion getWindowsOSVersion() {
    pyxplat::OsVersion v;
    if (!pyxplat::query_os_version(v))
        return WinOSUnknown;
    switch (v.platformId) {
        case pyxplat::kPlatformWin32s:
            return WinOSWin32s;
        case pyxplat::kPlatformWindows:
            return (v.major > 4 || (v.major == 4 && v.minor > 0)) ? WinOS98 : WinOS95;
        case pyxplat::kPlatformNT:
            if (v.major <= 4)
                return WinOSNT;
            return v.major == 5 ? WinOS2000 : WinOSUnknown;
        default:
            return WinOSUnknown;
    }
}

namespace {

// " Workstation", " Server" or nothing, from the product type in the registry.
const char* nt_edition() {
    pyxplat::reg::Key key = nullptr;
    if (pyxplat::reg::open_key(pyxplat::reg::local_machine(),
                               "SYSTEM\\CurrentControlSet\\Control\\ProductOptions", &key) != 0)
        return "";
    char type[80] = {0};
    std::uint32_t size = sizeof type;
    long rc = pyxplat::reg::query_value(key, "ProductType", nullptr, type, &size);
    pyxplat::reg::close_key(key);
    if (rc != 0)
        return "";
    type[sizeof type - 1] = '\0';
    if (strcasecmp(type, "WINNT") == 0)
        return " Workstation";
    if (strcasecmp(type, "SERVERNT") == 0)
        return " Server";
    return "";
}

}  // namespace

bool getWindowsOSVersionString(std::ostream& out) {
    pyxplat::OsVersion v;
    if (!pyxplat::query_os_version(v))
        return false;
    switch (v.platformId) {
        case pyxplat::kPlatformWin32s:
            out << "Microsoft Win32s";
            break;
        case pyxplat::kPlatformWindows:
            out << ((v.major < 4 || (v.major == 4 && v.minor == 0)) ? "Microsoft Windows 95"
                                                                    : "Microsoft Windows 98");
            break;
        case pyxplat::kPlatformNT:
            if (v.major < 5) {
                out << "Microsoft Windows NT";
            } else if (v.major == 5) {
                out << "Microsoft Windows 2000";
            }
            out << nt_edition() << " version " << v.major << "." << v.minor << " " << v.servicePack
                << " (Build " << (v.build & 0xFFFF) << ")";
            break;
        default:
            break;
    }
    out << std::endl;
    return true;
}
