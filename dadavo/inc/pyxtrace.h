// The binary trace. Every toolkit library writes records into one trace file
// through PYXTrace; a record passes when its component shares a bit with the
// component filter and its event a bit with the event filter. Records are
// big-endian and back to back:
//   options, time, process, thread, event, depth, n, file name (n bytes),
//   line, m, text (m bytes)
// Several traces and several processes may share one file: writes and
// rotations hold an exclusive lock on its bytes 0-3, always taken after the
// trace's own lock.
#ifndef PYXTRACE_H
#define PYXTRACE_H

#include <atomic>

#include "pyxexception.h"
#include "pyxexport.h"
#include "pyxstring.h"

// Components.
#define PYXTRACE_COMMON 0x1UL
#define PYXTRACE_ASN 0x2UL
#define PYXTRACE_KRY 0x4UL
#define PYXTRACE_DB 0x8UL
#define PYXTRACE_VAL 0x10UL
#define PYXTRACE_CMS 0x20UL
#define PYXTRACE_SSL 0x40UL
#define PYXTRACE_KM 0x80UL
#define PYXTRACE_DIR 0x100UL
#define PYXTRACE_PKCS11 0x200UL
#define PYXTRACE_ZEPH 0x400UL

// Events.
#define PYXTRACE_ENTRY 0x80000000UL
#define PYXTRACE_EXIT 0x40000000UL
#define PYXTRACE_MESSAGE 0x1UL
#define PYXTRACE_EXCEPTION 0x2UL
#define PYXTRACE_KRYALGORITHM 0x4UL
#define PYXTRACE_VALCHAIN 0x8UL

// Options: write every record to the file at once.
#define PYXTRACE_OPTION_FLUSH 0x1UL

// The ostrstream form of write: callers that use it include "pyxstrstream.h".
namespace std {
class ostrstream;
}

struct PYXTraceImpl;
class DADAVOGlobal;

class PYX_EXPORT PYXTrace {
public:
    static const unsigned defaultFileSize;   // 1048576
    static const unsigned defaultFileCount;  // 25

    // The process-wide trace, made at start-up; null before and after.
    static PYXTrace* s_defaultTracePtr;

    // Starts off, then turnOn with the same arguments (its answer is not
    // reported). PYXException 571005 when the lock cannot be created.
    PYXTrace(const unsigned long& options, const unsigned long& component,
             const unsigned long& event, const char* const file, const unsigned& size,
             const unsigned& count);
    ~PYXTrace();
    PYXTrace(const PYXTrace&) = delete;
    PYXTrace& operator=(const PYXTrace&) = delete;

    // (Re)starts tracing into file, rotating through count files of at most
    // size bytes. False when the file cannot be opened; the trace is then unchanged.
    bool turnOn(const unsigned long& options, const unsigned long& component,
                const unsigned long& event, const char* const file, const unsigned& size,
                const unsigned& count);
    bool turnOff();

    bool isOn() const;
    unsigned long getOptions() const;
    unsigned getFileSize() const;
    unsigned getFileCount() const;
    PYXString getFileName() const;
    unsigned setFileSize(const unsigned& size);
    unsigned setFileCount(const unsigned& count);
    bool setFilter(const unsigned long& component, const unsigned long& event);
    unsigned long getComponentFilter() const;
    unsigned long getEventFilter() const;

    // Lock-free: on, and both filters let the record pass.
    bool isActive(const unsigned long& component, const unsigned long& event) const {
        return m_on.load(std::memory_order_relaxed) &&
               (component & m_componentFilter.load(std::memory_order_relaxed)) != 0 &&
               (event & m_eventFilter.load(std::memory_order_relaxed)) != 0;
    }

    // Each answers whether a record was produced; none raises.
    bool write(const char* file, unsigned line, const unsigned long& component,
               const unsigned long& event, const char* text);
    bool write(const char* file, unsigned line, const unsigned long& component,
               const unsigned long& event, const PYXString& text);
    // The stream's written characters; its buffer is always unfrozen afterwards.
    bool write(const char* file, unsigned line, const unsigned long& component,
               const unsigned long& event, std::ostrstream& text);

    // The default trace; an off trace when there is none.
    static PYXTrace& globalTrace();

private:
    friend class DADAVOGlobal;
    struct OffTag {};
    // The default trace: on only when the start-up switch file exists.
    PYXTrace();
    explicit PYXTrace(OffTag);

    bool record(const char* file, unsigned line, const unsigned long& event, const char* text,
                unsigned long textLength);

    // Read without the lock by isActive; changed only under it.
    std::atomic<bool> m_on;
    std::atomic<unsigned long> m_componentFilter;
    std::atomic<unsigned long> m_eventFilter;
    PYXTraceImpl* m_impl;
};

// Writes the entry record of a traced function through the default trace and,
// when that was written, the exit record when it goes out of scope.
class PYX_EXPORT PYXTraceSentry {
public:
    // The checks are inline, so that a traced function costs a few loads
    // while the trace is off.
    PYXTraceSentry(const char* file, unsigned line, const unsigned long& component,
                   const char* functionName)
        : m_component(component), m_functionName(nullptr) {
        PYXTrace* t = PYXTrace::s_defaultTracePtr;
        if (t && functionName && t->isActive(component, PYXTRACE_ENTRY))
            enter(t, file, line, functionName);
    }
    ~PYXTraceSentry() {
        if (m_functionName)
            leave();
    }
    PYXTraceSentry(const PYXTraceSentry&) = delete;
    PYXTraceSentry& operator=(const PYXTraceSentry&) = delete;

private:
    void enter(PYXTrace* trace, const char* file, unsigned line, const char* functionName);
    void leave();

    unsigned long m_component;
    const char* m_functionName;  // kept only when the entry record was written
};

#endif
