// PYXBuffer.
#include "pyxbuffer.h"

#include <cstring>
#include <new>
#include <ostream>

#include "pyxexception.h"
#include "pyxsystem.h"

namespace {

// A new body of count 1 that owns store (deleted if the body cannot be had).
PYXBufferBody* adopt(PYXASNBuffer* store) {
    PYXBufferBody* b = new (std::nothrow) PYXBufferBody(store);
    if (!b) {
        delete store;
        throw PYXBadAlloc();
    }
    return b;
}

// A new body of count 1 with an empty store of its own of at least capacity bytes.
PYXBufferBody* new_own_body(std::uint64_t capacity, PYXASNSecurityType t) {
    if (capacity > 0xFFFFFFFFu)
        throw PYXBadAlloc();
    PYXBufferBody* b = new (std::nothrow) PYXBufferBody(t);
    if (!b)
        throw PYXBadAlloc();
    try {
        if (capacity)
            b->own.reserve(static_cast<std::uint32_t>(capacity));
    } catch (...) {
        delete b;
        throw;
    }
    return b;
}

void put(PYXBufferBody* b, const unsigned char* data, std::uint32_t n) {
    int rc = b->store->append(data, n);
    if (rc != 0) {
        delete b;
        throw PYXASNException(__FILE_NAME__, __LINE__, rc, "");
    }
}

// A new body holding the given parts, with security t.
PYXBufferBody* new_body(PYXASNSecurityType t, const unsigned char* a, std::uint32_t an,
                        const unsigned char* b = nullptr, std::uint32_t bn = 0) {
    PYXBufferBody* body = new_own_body(std::uint64_t(an) + bn, t);
    if (an)
        put(body, a, an);
    if (bn)
        put(body, b, bn);
    body->writable = 1;
    return body;
}

// An ordinary empty value needs no body.
PYXBufferBody* ordinary_body(const unsigned char* data, std::uint32_t n) {
    return data && n ? new_body(PYXASN_ORDINARY, data, n) : nullptr;
}

PYXBufferBody* share(PYXBufferBody* b) {
    if (b) {
        // Before any other handle can see the body. Copies of one handle may
        // run at once, hence the atomic access.
        if (__atomic_load_n(&b->writable, __ATOMIC_RELAXED))
            __atomic_store_n(&b->writable, 0u, __ATOMIC_RELAXED);
        pyx_atomic_swap(&b->count, 1);
    }
    return b;
}

PYXASNSecurityType security_of(const PYXBufferBody* b) {
    return b ? b->store->get_security_type() : PYXASN_ORDINARY;
}

void drop(PYXBufferBody* b) {
    // The last handle is the only one that could copy it: no other thread
    // can raise the count, so the body goes without a locked decrement.
    if (b && (__atomic_load_n(&b->count, __ATOMIC_ACQUIRE) == 1 ||
              pyx_atomic_swap(&b->count, -1) == 1))
        delete b;  // its store wipes a sensitive block first
}

const unsigned char kNoBytes[1] = {0};

// The store doubles as it grows and knows that bytes from its own block move.
void append_in_place(PYXASNBuffer& s, std::uint32_t n, const unsigned char* data) {
    int rc = s.append(data, n);
    if (rc != 0)
        throw PYXASNException(__FILE_NAME__, __LINE__, rc, "");
}

}  // namespace

PYXBuffer::PYXBuffer(const PYXBuffer& other) : m_body(share(other.m_body)) {}

PYXBuffer::PYXBuffer(unsigned length, const unsigned char* data)
    : m_body(ordinary_body(data, length)) {}

PYXBuffer::PYXBuffer(const PYXASNCBuffer& view)
    : m_body(ordinary_body(view.current, view.remaining)) {}

PYXBuffer::PYXBuffer(PYXASNBuffer* store)
    : m_body(store ? adopt(store) : nullptr) {}

PYXBuffer::PYXBuffer(const PYXString& text) : m_body(nullptr) {
    const void* nul = std::memchr(text.data(), '\0', text.length());
    unsigned n =
        nul ? static_cast<unsigned>(static_cast<const char*>(nul) - text.data()) : text.length();
    m_body = ordinary_body(reinterpret_cast<const unsigned char*>(text.data()), n);
}

void PYXBuffer::release(PYXBufferBody* b) noexcept {
    drop(b);
}

const unsigned char* PYXBuffer::no_bytes() noexcept {
    return kNoBytes;
}

PYXBuffer& PYXBuffer::operator=(const PYXBuffer& other) {
    if (m_body != other.m_body) {
        PYXBufferBody* old = m_body;
        m_body = share(other.m_body);
        drop(old);
    }
    return *this;
}

const PYXASNCBuffer& PYXBuffer::get() const {
    // A store like any body's, so callers may still read it as one.
    static const PYXASNBuffer empty;
    return m_body ? *m_body->store : empty;
}

int PYXBuffer::compare(const PYXBuffer& other) const {
    return compare(other.getLength(), other.getValue());
}

int PYXBuffer::compare(unsigned length, const unsigned char* data) const {
    if (!data)
        length = 0;
    unsigned mine = getLength();
    if (mine != length)
        return mine < length ? -1 : 1;
    int c = length ? std::memcmp(getValue(), data, length) : 0;
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::ostream& PYXBuffer::dump(std::ostream& out) const {
    static const char digits[] = "0123456789abcdef";
    char fill = out.fill();
    unsigned n = getLength();
    if (n) {
        const unsigned char* p = getValue();
        out << "0x";
        for (unsigned i = 0; i < n; ++i) {
            char pair[2] = {digits[p[i] >> 4], digits[p[i] & 0xF]};
            out.write(pair, 2);
        }
    }
    out.fill(fill);
    out.unsetf(std::ios::hex);
    return out;
}

void PYXBuffer::assign(unsigned length, const unsigned char* data) {
    if (!length || !data)
        return;
    PYXBufferBody* b = new_body(security_of(m_body), data, length);
    drop(m_body);
    m_body = b;
}

PYXBufferBody* PYXBuffer::appended(PYXBufferBody* b, unsigned length,
                                   const unsigned char* data) {
    if (!b) {
        // The block is new: the bytes fit and cannot lie in it.
        b = new_own_body(length, PYXASN_ORDINARY);
        std::memcpy(b->own.current, data, length);
        b->own.remaining = length;
        b->writable = 1;
        return b;
    }
    if (__atomic_load_n(&b->count, __ATOMIC_ACQUIRE) == 1) {
        append_in_place(*b->store, length, data);
        if (b->store == &b->own)
            __atomic_store_n(&b->writable, 1u, __ATOMIC_RELAXED);
        return b;
    }
    PYXBufferBody* grown = new_body(b->store->get_security_type(), b->store->current,
                                    b->store->remaining, data, length);
    drop(b);
    return grown;
}

PYXBufferBody* PYXBuffer::appended_byte(PYXBufferBody* b, unsigned c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return appended(b, 1, &byte);
}

PYXBuffer& PYXBuffer::operator+=(const PYXBuffer& other) {
    append(other.getLength(), other.getValue());
    return *this;
}

void PYXBuffer::clear() {
    drop(m_body);
    m_body = nullptr;
}

void PYXBuffer::setSensitiveData() {
    if (!m_body)
        m_body = new_body(PYXASN_SENSITIVE, nullptr, 0);
    else
        m_body->store->set_security_type(PYXASN_SENSITIVE);
}
