// PYXBuffer: the toolkit's value type for byte strings. Copies share one
// reference-counted body whose bytes never change once shared: every change
// builds a new body. A sensitive body is wiped when its last handle goes.
// Handles may be copied and destroyed on different threads (and libraries) at
// once; one handle must not be changed by two threads at once. An empty
// ordinary buffer has no body until something is stored.
#ifndef PYXBUFFER_H
#define PYXBUFFER_H

#include <iosfwd>

#include "asnbuffer.h"
#include "pyxexport.h"
#include "pyxstring.h"

// Shared by the handles; made and released only in pyxcore.
struct PYXBufferBody {
    explicit PYXBufferBody(PYXASNSecurityType t) : store(&own), count(1), writable(0), own(t) {}
    explicit PYXBufferBody(PYXASNBuffer* adopted) : store(adopted), count(1), writable(0) {}
    ~PYXBufferBody() {
        if (store != &own)
            delete store;
    }
    PYXBufferBody(const PYXBufferBody&) = delete;
    PYXBufferBody& operator=(const PYXBufferBody&) = delete;

    PYXASNBuffer* store;  // its written bytes are the value: own, or one taken over
    long count;           // changed only through pyx_atomic_swap
    // Nonzero: own may be filled and grown in place, as the one handle that
    // had the body alone last saw. Copying the handle clears it (copies of
    // one handle may run at once, hence atomic access); only that handle's
    // slow path sets it.
    std::uint32_t writable;
    PYXASNBuffer own;     // in the body's own allocation, so a body is one block
};

// The constructor, destructor, reads and appends are inline and never hand
// the handle's address out, so a handle in a caller's frame can stay in a
// register while it is filled; the rest is out of line, in pyxcore.
class PYX_EXPORT PYXBuffer {
public:
    PYXBuffer() : m_body(nullptr) {}
    PYXBuffer(const PYXBuffer& other);
    // A copy of the bytes; a zero length or null data gives an empty buffer.
    PYXBuffer(unsigned length, const unsigned char* data);
    // A copy of the view's bytes from its current position.
    explicit PYXBuffer(const PYXASNCBuffer& view);
    // Takes the store over (it must come from new); null gives an empty buffer.
    explicit PYXBuffer(PYXASNBuffer* store);
    // The characters of text up to its first NUL, without a terminator.
    explicit PYXBuffer(const PYXString& text);
    ~PYXBuffer() {
        if (m_body)
            release(m_body);
    }

    PYXBuffer& operator=(const PYXBuffer& other);

    unsigned getLength() const { return m_body ? m_body->store->remaining : 0; }
    // Valid while any handle of the body lives.
    const unsigned char* getValue() const {
        const unsigned char* p = m_body ? m_body->store->current : nullptr;
        return p ? p : no_bytes();
    }
    const PYXASNCBuffer& get() const;
    // The shorter value is the smaller; equal lengths compare byte by byte.
    int compare(const PYXBuffer& other) const;
    int compare(unsigned length, const unsigned char* data) const;
    // "0x" and two lowercase hex digits per byte; nothing for an empty buffer.
    std::ostream& dump(std::ostream& out) const;

    // These keep the sensitive flag; a zero length or null data changes nothing.
    // A refused store raises PYXASNException; the old value stays.
    void assign(unsigned length, const unsigned char* data);
    void append(unsigned length, const unsigned char* data) {
        if (!data || !length)
            return;
        if (length == 1) {
            // By value: the caller's byte need not stay in memory.
            append_byte(*data);
            return;
        }
        // A body no other handle shares cannot be seen changing: its own
        // store takes the bytes, inline while they fit, and grows itself.
        PYXBufferBody* b = m_body;
        if (b && __atomic_load_n(&b->writable, __ATOMIC_RELAXED) &&
            __builtin_expect(b->own.append(data, length) == 0, 1))
            return;
        m_body = appended(b, length, data);
    }
    PYXBuffer& operator+=(const PYXBuffer& other);
    // A new empty body that is not sensitive.
    void clear();
    // Marks the shared body, so every handle sharing it becomes sensitive.
    void setSensitiveData();

private:
    // append of one byte, as append does it.
    void append_byte(unsigned char c) {
        // Through the store's own inline check: a run of bytes took less time
        // so than against a limit kept in the body, though it reads more.
        PYXBufferBody* b = m_body;
        if (b && __atomic_load_n(&b->writable, __ATOMIC_RELAXED) &&
            __builtin_expect(b->own.append(c) == 0, 1))
            return;
        m_body = appended_byte(b, c);
    }
    // b (null: none) with length > 0 bytes of data after its own: b grown in
    // place while no other handle has it, else a new body and b released.
    // b is untouched when this throws.
    static PYXBufferBody* appended(PYXBufferBody* b, unsigned length, const unsigned char* data)
        __attribute__((returns_nonnull));
    // The byte passed widened, so that the inline caller needs no second copy of it.
    static PYXBufferBody* appended_byte(PYXBufferBody* b, unsigned c)
        __attribute__((returns_nonnull));
    static void release(PYXBufferBody* b) noexcept;
    static const unsigned char* no_bytes() noexcept;

    PYXBufferBody* m_body;  // null: empty and ordinary
};

#endif
