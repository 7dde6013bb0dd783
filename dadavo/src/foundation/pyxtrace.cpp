// The binary trace.
#include "pyxtrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <new>

#include "pyxstrstream.h"
#include "pyxsystem.h"

namespace {

constexpr unsigned kBufferSize = 2048;
constexpr unsigned kPathSize = 256;
constexpr unsigned kMaxFileCount = 1000;
constexpr std::size_t kRecordOverhead = 36;
constexpr std::size_t kCopyChunk = 4096;

const char kSwitchFileName[] = "pyxit.trace";
const char kTurnedOnAtStartup[] = ">>>>> PYXTrace turned on (static initialization) <<<<<";
const char kTurnedOn[] = ">>>>> PYXTrace turned on  <<<<<";
const char kTurnedOff[] = ">>>>> PYXTrace turned off <<<<<";

}  // namespace

struct PYXTraceImpl {
    int fd = -1;
    unsigned long options = 0;
    unsigned maxSize = 0;
    unsigned count = 1;
    std::map<unsigned long, unsigned long> depths;  // thread -> nesting depth
    unsigned long owner = 0;
    void* lock = nullptr;
    unsigned fill = 0;
    unsigned char buffer[kBufferSize];
    char path[kPathSize] = "";
};

const unsigned PYXTrace::defaultFileSize = 1048576;
const unsigned PYXTrace::defaultFileCount = 25;
PYXTrace* PYXTrace::s_defaultTracePtr = nullptr;

namespace {

// ---- The file ----

bool write_all(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Keeps the live file's contents as the file numbered 1 after shifting the
// older ones up. The live file is copied, not renamed: other processes keep
// writing to it through their own descriptors.
void shift_older_files(PYXTraceImpl* t) {
    char older[kPathSize + 16], newer[kPathSize + 16];
    std::snprintf(older, sizeof older, "%s.%u", t->path, t->count - 1);
    ::unlink(older);
    for (unsigned k = t->count - 2; k >= 1; --k) {
        std::snprintf(older, sizeof older, "%s.%u", t->path, k);
        std::snprintf(newer, sizeof newer, "%s.%u", t->path, k + 1);
        ::rename(older, newer);
    }
    std::snprintf(newer, sizeof newer, "%s.1", t->path);
    ::unlink(newer);
    int out = ::open(newer, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return;
    unsigned char chunk[kCopyChunk];
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(t->fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !write_all(out, chunk, static_cast<std::size_t>(n)))
            break;
        at += n;
    }
    ::close(out);
}

// Writes bytes under the exclusive lock on bytes 0-3, rotating first when
// they would take the file past its maximum size.
bool write_bytes(PYXTraceImpl* t, const unsigned char* p, std::size_t n) {
    if (n == 0)
        return true;
    if (pyx_lockfile(t->fd, 0, 4, PYX_LOCK_EXCLUSIVE) != 0)
        return false;
    long size = pyx_filesize(t->fd);
    if (size > 0 && static_cast<unsigned long>(size) + n > t->maxSize) {
        if (t->count >= 2 && std::strlen(t->path) <= kPathSize - 1)
            shift_older_files(t);
        pyx_chsize(t->fd, 0);
        pyx_lseek(t->fd, 0, SEEK_SET);
    }
    bool ok = write_all(t->fd, p, n);
    // The bytes are out (or lost): they must not be written a second time.
    t->fill = 0;
    if (pyx_unlockfile(t->fd, 0, 4) != 0) {
        pyx_close(t->fd);
        t->fd = -1;
        return false;
    }
    return ok;
}

bool flush(PYXTraceImpl* t) {
    return write_bytes(t, t->buffer, t->fill);
}

void close_file(PYXTraceImpl* t) {
    if (t->fd == -1)
        return;
    flush(t);
    if (t->fd != -1)
        pyx_close(t->fd);
    t->fd = -1;
    t->fill = 0;
}

// ---- Records ----

unsigned char* put32(unsigned char* at, std::uint32_t v) {
    pyx_hton(at, v);
    return at + 4;
}

const char* last_component(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

struct Record {
    std::uint32_t options, event, depth, line;
    const char* file;
    std::size_t fileLength;
    const char* text;
    std::size_t textLength;

    std::size_t size() const { return kRecordOverhead + fileLength + textLength; }

    void build(unsigned char* at) const {
        at = put32(at, options);
        at = put32(at, static_cast<std::uint32_t>(std::time(nullptr)));
        at = put32(at, static_cast<std::uint32_t>(pyx_getpid()));
        at = put32(at, static_cast<std::uint32_t>(pyx_gettid()));
        at = put32(at, event);
        at = put32(at, depth);
        at = put32(at, static_cast<std::uint32_t>(fileLength));
        if (fileLength)
            std::memcpy(at, file, fileLength);
        at = put32(at + fileLength, line);
        at = put32(at, static_cast<std::uint32_t>(textLength));
        if (textLength)
            std::memcpy(at, text, textLength);
    }
};

bool place(PYXTraceImpl* t, const Record& r) {
    std::size_t size = r.size();
    if (size > 0xFFFFFFFFu)
        return false;
    if (size > kBufferSize - t->fill && !flush(t))
        return false;
    if (size > kBufferSize) {
        unsigned char* block = static_cast<unsigned char*>(pyx_malloc(static_cast<unsigned>(size)));
        if (!block)
            return false;
        r.build(block);
        bool ok = write_bytes(t, block, size);
        pyx_free(block);
        return ok;
    }
    r.build(t->buffer + t->fill);
    t->fill += static_cast<unsigned>(size);
    // With immediate writes the whole buffer goes, so that bytes held back
    // by an earlier failed write are not dropped.
    if (t->fill > t->maxSize || (t->options & PYXTRACE_OPTION_FLUSH))
        return flush(t);
    return true;
}

Record make_record(const PYXTraceImpl* t, const char* file, unsigned line, unsigned long event,
                   unsigned long depth, const char* text, std::size_t textLength) {
    const char* name = file ? last_component(file) : "";
    return Record{static_cast<std::uint32_t>(t->options),
                  static_cast<std::uint32_t>(event),
                  static_cast<std::uint32_t>(depth),
                  line,
                  name,
                  std::strlen(name),
                  text,
                  textLength};
}

// The trace's own message records: depth 0, no source file.
bool message(PYXTraceImpl* t, const char* text) {
    return place(t, make_record(t, nullptr, 0, PYXTRACE_MESSAGE, 0, text, std::strlen(text)));
}

bool locked(PYXTraceImpl* t) {
    return pyx_src_lock(t->lock) == 0;
}

bool unlocked(PYXTraceImpl* t) {
    return pyx_src_unlock(t->lock) == 0;
}

// A setting of t read under its lock; 0 when the lock fails.
unsigned read_locked(PYXTraceImpl* t, const unsigned& setting) {
    if (!locked(t))
        return 0;
    unsigned v = setting;
    return unlocked(t) ? v : 0;
}

// A setting of t replaced under its lock: the new value, 0 when the lock
// cannot be taken, the old value (put back) when it cannot be released.
unsigned write_locked(PYXTraceImpl* t, unsigned& setting, unsigned value) {
    if (!locked(t))
        return 0;
    unsigned old = setting;
    setting = value;
    if (!unlocked(t))
        return setting = old;
    return value;
}

PYXTraceImpl* new_impl() {
    PYXTraceImpl* t = new (std::nothrow) PYXTraceImpl;
    if (!t)
        throw PYXBadAlloc();
    t->owner = pyx_gettid();
    return t;
}

// The start-up switch counts only as a regular file of ours that nobody else
// may write; links are not followed.
int open_switch_file(const char* path) {
    int fd = pyx_open(path, O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        pyx_close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// ---- Construction ----

PYXTrace::PYXTrace(const unsigned long& options, const unsigned long& component,
                   const unsigned long& event, const char* const file, const unsigned& size,
                   const unsigned& count)
    : m_on(false), m_componentFilter(component), m_eventFilter(event), m_impl(new_impl()) {
    m_impl->options = options;
    m_impl->maxSize = size;
    m_impl->count = count;
    if (pyx_src_create(&m_impl->lock) != 0) {
        delete m_impl;
        throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_MUTEX_CREATE_FAILED, "");
    }
    turnOn(options, component, event, file, size, count);
}

PYXTrace::PYXTrace()
    : m_on(false),
      m_componentFilter(0xFFFFFFFFul),
      m_eventFilter(0xFFFFFFFFul),
      m_impl(new_impl()) {
    m_impl->maxSize = defaultFileSize;
    m_impl->count = 1;
    if (pyx_src_create(&m_impl->lock) != 0) {
        std::fputs("Failed to create resource for PYXTrace, it is impossible to continue.\n",
                   stderr);
        std::exit(1);
    }
    char dir[PYX_MAX_PATH + 1];
    char full[PYX_MAX_PATH + 1];
    if (!pyx_tmpdir(dir))
        return;
    PYXString path(dir);
    path += kSwitchFileName;
    if (!pyx_fullpath(full, path.c_str()) || std::strlen(full) >= kPathSize)
        return;
    int fd = open_switch_file(full);
    if (fd < 0)
        return;
    std::strcpy(m_impl->path, full);
    m_impl->fd = fd;
    m_on = true;
    message(m_impl, kTurnedOnAtStartup);
    m_on = m_impl->fd != -1;
}

PYXTrace::PYXTrace(OffTag)
    : m_on(false), m_componentFilter(0), m_eventFilter(0), m_impl(new_impl()) {
    if (pyx_src_create(&m_impl->lock) != 0)
        m_impl->lock = nullptr;
}

PYXTrace::~PYXTrace() {
    turnOff();
    close_file(m_impl);
    if (m_impl->lock)
        pyx_src_destroy(m_impl->lock);
    delete m_impl;
}

PYXTrace& PYXTrace::globalTrace() {
    if (s_defaultTracePtr)
        return *s_defaultTracePtr;
    // Kept for the life of the process, so late callers never see it go.
    static PYXTrace* off = new PYXTrace(OffTag());
    return *off;
}

// ---- On and off ----

bool PYXTrace::turnOn(const unsigned long& options, const unsigned long& component,
                      const unsigned long& event, const char* const file, const unsigned& size,
                      const unsigned& count) {
    if (!file)
        return false;
    char full[PYX_MAX_PATH + 1];
    // A path that does not fit the record's path field is never used.
    if (!pyx_fullpath(full, file) || std::strlen(full) >= kPathSize)
        return false;
    int fd = pyx_open(full, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (!locked(m_impl)) {
        pyx_close(fd);
        return false;
    }
    if (m_on)
        message(m_impl, kTurnedOff);
    close_file(m_impl);
    m_componentFilter = component;
    m_eventFilter = event;
    std::strcpy(m_impl->path, full);
    m_impl->fd = fd;
    m_impl->options = options;
    m_impl->maxSize = size;
    m_impl->count = count == 0 ? 1 : (count > kMaxFileCount ? kMaxFileCount : count);
    bool written = message(m_impl, kTurnedOn);
    m_on = m_impl->fd != -1;
    if (!unlocked(m_impl)) {
        close_file(m_impl);
        m_on = false;
        return false;
    }
    return written;
}

bool PYXTrace::turnOff() {
    if (!locked(m_impl))
        return false;
    if (m_on) {
        message(m_impl, kTurnedOff);
        close_file(m_impl);
        m_on = false;
        m_componentFilter = 0;
        m_eventFilter = 0;
        m_impl->options = 0;
        m_impl->maxSize = 0;
        m_impl->count = 0;
        m_impl->path[0] = '\0';
    }
    return unlocked(m_impl);
}

// ---- Settings ----

bool PYXTrace::isOn() const {
    if (!locked(m_impl))
        return false;
    bool on = m_on;
    return unlocked(m_impl) && on;
}

unsigned long PYXTrace::getOptions() const {
    if (!locked(m_impl))
        return 0;
    unsigned long v = m_impl->options;
    return unlocked(m_impl) ? v : 0;
}

unsigned PYXTrace::getFileSize() const {
    return read_locked(m_impl, m_impl->maxSize);
}

unsigned PYXTrace::getFileCount() const {
    return read_locked(m_impl, m_impl->count);
}

PYXString PYXTrace::getFileName() const {
    if (!locked(m_impl))
        return PYXString("");
    PYXString v;
    try {
        v = m_impl->path;
    } catch (...) {
        unlocked(m_impl);
        throw;
    }
    return unlocked(m_impl) ? v : PYXString("");
}

unsigned PYXTrace::setFileSize(const unsigned& size) {
    return write_locked(m_impl, m_impl->maxSize, size);
}

unsigned PYXTrace::setFileCount(const unsigned& count) {
    return write_locked(m_impl, m_impl->count, count);
}

bool PYXTrace::setFilter(const unsigned long& component, const unsigned long& event) {
    if (!locked(m_impl))
        return false;
    unsigned long oldComponent = m_componentFilter, oldEvent = m_eventFilter;
    m_componentFilter = component;
    m_eventFilter = event;
    if (!unlocked(m_impl)) {
        m_componentFilter = oldComponent;
        m_eventFilter = oldEvent;
        return false;
    }
    return true;
}

unsigned long PYXTrace::getComponentFilter() const {
    return m_componentFilter;
}

unsigned long PYXTrace::getEventFilter() const {
    return m_eventFilter;
}

// ---- Writing ----

bool PYXTrace::write(const char* file, unsigned line, const unsigned long& component,
                     const unsigned long& event, const char* text) {
    if (!isActive(component, event) || !text)
        return false;
    return record(file, line, event, text, std::strlen(text));
}

bool PYXTrace::write(const char* file, unsigned line, const unsigned long& component,
                     const unsigned long& event, const PYXString& text) {
    if (!isActive(component, event) || text.empty())
        return false;
    return record(file, line, event, text.data(), text.length());
}

bool PYXTrace::write(const char* file, unsigned line, const unsigned long& component,
                     const unsigned long& event, std::ostrstream& text) {
    bool written = false;
    if (isActive(component, event)) {
        std::streamsize n = text.pcount();
        if (n > 0)
            written = record(file, line, event, text.str(), static_cast<unsigned long>(n));
    }
    text.freeze(false);
    return written;
}

bool PYXTrace::record(const char* file, unsigned line, const unsigned long& event, const char* text,
                      unsigned long textLength) {
    if (!locked(m_impl))
        return false;
    bool written = false;
    if (m_on) {
        try {
            unsigned long thread = pyx_gettid();
            auto at = m_impl->depths.emplace(thread, 0).first;
            if (event & PYXTRACE_ENTRY)
                ++at->second;
            unsigned long depth = at->second;
            if ((event & PYXTRACE_EXIT) && at->second > 0)
                --at->second;
            if (at->second == 0 && thread != m_impl->owner)
                m_impl->depths.erase(at);
            written =
                place(m_impl, make_record(m_impl, file, line, event, depth, text, textLength));
        } catch (...) {
            written = false;
        }
        m_on = m_impl->fd != -1;
    }
    if (!unlocked(m_impl)) {
        close_file(m_impl);
        m_on = false;
        return false;
    }
    return written;
}

// ---- PYXTraceSentry ----

void PYXTraceSentry::enter(PYXTrace* trace, const char* file, unsigned line,
                           const char* functionName) {
    if (trace->write(file, line, m_component, PYXTRACE_ENTRY, functionName))
        m_functionName = functionName;
}

void PYXTraceSentry::leave() {
    PYXTrace* t = PYXTrace::s_defaultTracePtr;
    if (t && t->isActive(m_component, PYXTRACE_EXIT))
        t->write(nullptr, 0, m_component, PYXTRACE_EXIT, m_functionName);
}
