// PYXDERReader and PYXDERHeader: a bounded reader over DER bytes and the
// header of an element to write, for the quick paths that read or build a few
// known shapes without the ASN.1 object model. Header-only, nothing exported,
// nothing allocated. Tags are single bytes. Each caller names the length forms
// it accepts, so a reader takes exactly what its callers took before.
#ifndef PYXDER_H
#define PYXDER_H

#include <cstddef>
#include <cstring>

// Which length octets a reader accepts beside the short form (below 0x80).
struct PYXDERLengthRule {
    // The long form with 1 to this many length bytes.
    unsigned char maxLengthBytes;
    // The long form only where the short one cannot serve, without a
    // leading zero byte.
    bool minimal;
    // 0x80 (indefinite): the contents run to the end of the input.
    bool indefiniteToEnd;
};

// Any long form of up to four length bytes.
constexpr PYXDERLengthRule kPYXDERUpTo4Bytes = {4, false, false};
// Definite, minimal lengths of up to four length bytes: DER as written.
constexpr PYXDERLengthRule kPYXDERMinimal = {4, true, false};

class PYXDERReader {
public:
    PYXDERReader() : m_p(nullptr), m_end(nullptr), m_rule(kPYXDERUpTo4Bytes) {}
    PYXDERReader(const unsigned char* p, std::size_t n, PYXDERLengthRule rule)
        : m_p(p), m_end(p + n), m_rule(rule) {}

    bool done() const { return m_p == m_end; }
    const unsigned char* data() const { return m_p; }
    std::size_t size() const { return static_cast<std::size_t>(m_end - m_p); }

    // The next element, whatever its tag: the tag in tag, its contents in
    // contents (under the same rule). A failed call changes nothing.
    bool nextAny(unsigned char& tag, PYXDERReader& contents) {
        std::size_t left = size();
        if (left < 2)
            return false;
        const unsigned char* at = m_p + 2;
        std::size_t n = m_p[1];
        if (n & 0x80) {
            std::size_t count = n & 0x7F;
            if (count == 0) {
                if (!m_rule.indefiniteToEnd)
                    return false;
                n = left - 2;
            } else {
                if (count > m_rule.maxLengthBytes || left - 2 < count ||
                    (m_rule.minimal && at[0] == 0))
                    return false;
                n = 0;
                for (std::size_t i = 0; i < count; ++i) n = n << 8 | at[i];
                at += count;
                if (m_rule.minimal && n < 0x80)
                    return false;
            }
        }
        if (static_cast<std::size_t>(m_end - at) < n)
            return false;
        tag = m_p[0];
        contents = PYXDERReader(at, n, m_rule);
        m_p = at + n;
        return true;
    }

    // The next element, which must have this tag.
    bool next(unsigned char tag, PYXDERReader& contents) {
        if (done() || m_p[0] != tag)
            return false;
        unsigned char found;
        return nextAny(found, contents);
    }

    // The next element, byte for byte this one.
    bool skip(const unsigned char* element, std::size_t n) {
        if (size() < n || std::memcmp(m_p, element, n) != 0)
            return false;
        m_p += n;
        return true;
    }

private:
    const unsigned char* m_p;
    const unsigned char* m_end;
    PYXDERLengthRule m_rule;
};

// The tag and the shortest length octets of an element of length content
// bytes, ready to be copied out ahead of the contents.
class PYXDERHeader {
public:
    static constexpr std::size_t kMaxSize = 2 + sizeof(std::size_t);

    PYXDERHeader(unsigned char tag, std::size_t length) {
        m_bytes[0] = tag;
        if (length < 0x80) {
            m_bytes[1] = static_cast<unsigned char>(length);
            m_size = 2;
            return;
        }
        unsigned char count = 0;
        for (std::size_t rest = length; rest != 0; rest >>= 8) ++count;
        m_bytes[1] = static_cast<unsigned char>(0x80 | count);
        for (unsigned char i = 0; i < count; ++i)
            m_bytes[2 + i] = static_cast<unsigned char>(length >> (8 * (count - 1 - i)));
        m_size = static_cast<unsigned char>(2 + count);
    }

    const unsigned char* data() const { return m_bytes; }
    std::size_t size() const { return m_size; }

private:
    unsigned char m_bytes[kMaxSize];
    unsigned char m_size;
};

#endif
