// The two byte buffers under every ASN.1 value: PYXASNCBuffer, a read view
// that decoders walk forward, and PYXASNBuffer, the growable output buffer
// that encoders append to and that can wipe its memory when it holds secrets.
// Also the helpers that parse BER identifier and length octets and copy BIT
// STRING and OCTET STRING contents out of a view.
#ifndef ASNBUFFER_H
#define ASNBUFFER_H

#include <cstdint>
#include <cstring>

#include "pyxerrcodes.h"
#include "pyxexport.h"
#include "pyxstdexcept.h"

// A sensitive buffer overwrites its whole block with zero bytes when it
// clears, grows (the old block) or is destroyed.
enum PYXASNSecurityType { PYXASN_ORDINARY = 0, PYXASN_SENSITIVE = 1 };

// A view of bytes it does not own. (current, remaining) is the view every
// reader consumes; (start, length) is where reset() returns to.
class PYX_EXPORT PYXASNCBuffer {
public:
    PYXASNCBuffer() : start(nullptr), current(nullptr), length(0), remaining(0), spare(0) {}
    PYXASNCBuffer(unsigned char* p, std::uint32_t n);
    PYXASNCBuffer(const PYXASNCBuffer& other);
    // Copies the four positions, not the spare byte.
    PYXASNCBuffer& operator=(const PYXASNCBuffer& other);

    virtual void set(unsigned char* p, std::uint32_t n);
    virtual void reset();

    // The byte at current + i; beyond the view a spare byte that reads 0.
    unsigned char& operator[](unsigned int i);
    unsigned char operator[](unsigned int i) const;

    // Two end-of-contents bytes (00 00) come next; they are not consumed.
    static bool check_EOC(const PYXASNCBuffer& v);
    // Fewer remaining bytes first, then the first differing byte as unsigned.
    static int compare(const PYXASNCBuffer& a, const PYXASNCBuffer& b);

    // Pointers first and the spare byte last, so that a derived buffer's
    // small members fill the padding after it.
    unsigned char* start;
    unsigned char* current;
    std::uint32_t length;
    std::uint32_t remaining;
    unsigned char spare;
};

// A growable buffer that owns its block (pyx_malloc). Its view is the written
// bytes: current is their start, remaining their count. extend() grows the
// capacity in steps of 64 bytes above what is asked; appends that outgrow the
// block ask for at least the capacity again, so a run of appends is linear.
class PYX_EXPORT PYXASNBuffer : public PYXASNCBuffer {
public:
    explicit PYXASNBuffer(PYXASNSecurityType t = PYXASN_ORDINARY)
        : m_security(t), m_capacity(0), m_block(nullptr) {}
    explicit PYXASNBuffer(std::uint32_t n, PYXASNSecurityType t = PYXASN_ORDINARY);
    virtual ~PYXASNBuffer();
    PYXASNBuffer(const PYXASNBuffer&) = delete;
    PYXASNBuffer& operator=(const PYXASNBuffer&) = delete;

    // Written length 0 and the view back at the block; the block is kept.
    int clear();
    // Forgets the block without freeing it: whoever took get_block() owns it.
    void detach();
    // Grows the capacity to the next multiple of 64 above capacity + n.
    // PYXBadAlloc when the block cannot be had; the buffer is then unchanged.
    int extend(std::uint32_t n);
    // Inline while the bytes fit the block; the rest out of line.
    int append(unsigned char c) {
        std::uint32_t n = remaining;
        // Laid out as the path taken, as filling a byte at a time mostly is.
        if (__builtin_expect(current == m_block && n < m_capacity, 1)) {
            remaining = n + 1;
            current[n] = c;
            return 0;
        }
        return append_growing(c);
    }
    int append(const unsigned char* p, std::uint32_t n) {
        std::uint32_t have = remaining;
        if (!p || n == 0 || !room_for(have, n))
            return append_growing(p, n);
        remaining = have + n;
        if (n == 1)
            current[have] = *p;  // a byte appended as bytes: no call
        else if (n <= 16)
            move_few(current + have, p, n);  // a word or two: no call either
        else
            move_bytes(current + have, p, n);
        return 0;
    }
    int append(const char* s);
    int append_int(long v);
    // The buffer holds the n bytes at p and nothing else, with room for spare
    // bytes more; a block too small is replaced by one of about that size, so
    // a value that is set once keeps no growth slack.
    int assign(const unsigned char* p, std::uint32_t n, std::uint32_t spare);
    int append(const PYXASNCBuffer& v);

    // Room for total bytes in all, sized as appends size it: a first block
    // is the smallest multiple of 64 that holds them.
    void reserve(std::uint32_t total);

    // Sets the written length after bytes were filled in place (up to the
    // capacity); ASN_INVALID_LENGTH when that much does not fit the block.
    int set_length(std::uint32_t n);

    unsigned char* get_block() const { return m_block; }
    std::uint32_t get_capacity() const { return m_capacity; }
    PYXASNSecurityType get_security_type() const { return m_security; }
    void set_security_type(PYXASNSecurityType t);

protected:
    PYXASNSecurityType m_security : 8;
    std::uint32_t m_capacity;
    unsigned char* m_block;

private:
    // The written bytes (have of them) start the block and leave n bytes of
    // room after them. Bytes a caller moved elsewhere with set() take the
    // out-of-line path, which checks where they lie.
    bool room_for(std::uint32_t have, std::uint32_t n) const {
        return current == m_block && std::uint64_t(have) + n <= m_capacity;
    }
    // memmove out of line, where the compiler does not guess at the source's size.
    static void move_bytes(unsigned char* to, const unsigned char* from, std::uint32_t n);
    // memmove of 1 to 16 bytes: every byte is loaded before any is stored.
    static void move_few(unsigned char* to, const unsigned char* from, std::uint32_t n) {
        if (n >= 8) {
            std::uint64_t head, tail;
            std::memcpy(&head, from, 8);
            std::memcpy(&tail, from + n - 8, 8);
            std::memcpy(to, &head, 8);
            std::memcpy(to + n - 8, &tail, 8);
        } else if (n >= 4) {
            std::uint32_t head, tail;
            std::memcpy(&head, from, 4);
            std::memcpy(&tail, from + n - 4, 4);
            std::memcpy(to, &head, 4);
            std::memcpy(to + n - 4, &tail, 4);
        } else {
            unsigned char first = from[0], middle = from[n / 2], last = from[n - 1];
            to[0] = first;
            to[n / 2] = middle;
            to[n - 1] = last;
        }
    }
    int append_growing(unsigned char c);
    int append_growing(const unsigned char* p, std::uint32_t n);
    void grow_for(std::uint32_t n);
    void grow_to_hold(std::uint64_t need, std::uint32_t n);
    bool written_offset(std::uint64_t* offset) const;
    void wipe();
};

// The codec helpers answer 0 or an ASN.1 code and never throw. pos and
// remaining are a view's current position and remaining length, which they
// advance on success and leave unchanged on failure.
extern "C" {
// Identifier octets: class (0-3), constructed (0/1) and tag number; a tag
// number that does not fit 32 bits is ASN_INVALID_ENCODING.
PYX_EXPORT int pyxasn_GetType(unsigned char** pos, std::uint32_t* remaining, std::uint32_t* tag,
                              std::uint32_t* constructed, std::uint32_t* cls);
// Length octets: definite 0 for the indefinite form. More than four length
// octets are ASN_INVALID_LENGTH. The length is not checked against remaining.
PYX_EXPORT int pyxasn_GetLength(unsigned char** pos, std::uint32_t* remaining,
                                std::uint32_t* definite, std::uint32_t* length);
// BIT STRING contents of at most 4 bytes: a pyx_malloc copy of the value
// bytes with the unused bits cleared, and the number of bits.
PYX_EXPORT int pyxasn_GetBitstringValue(unsigned char** pos, std::uint32_t* remaining,
                                        std::uint32_t length, unsigned char** out,
                                        std::uint32_t* bits);
// OCTET STRING contents: a pyx_malloc copy of the length bytes.
PYX_EXPORT int pyxasn_GetOctetstringValue(unsigned char** pos, std::uint32_t* remaining,
                                          std::uint32_t length, unsigned char** out,
                                          std::uint32_t* count);
}

#endif
