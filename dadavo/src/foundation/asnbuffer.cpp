// ASN.1 buffers and the identifier/length codec.
#include "asnbuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "pyxsystem.h"

// ---- PYXASNCBuffer ----

PYXASNCBuffer::PYXASNCBuffer(unsigned char* p, std::uint32_t n)
    : start(p), current(p), length(n), remaining(n), spare(0) {}

PYXASNCBuffer::PYXASNCBuffer(const PYXASNCBuffer& other)
    : start(other.start),
      current(other.current),
      length(other.length),
      remaining(other.remaining),
      spare(other.spare) {}

PYXASNCBuffer& PYXASNCBuffer::operator=(const PYXASNCBuffer& other) {
    start = other.start;
    length = other.length;
    current = other.current;
    remaining = other.remaining;
    return *this;
}

void PYXASNCBuffer::set(unsigned char* p, std::uint32_t n) {
    start = current = p;
    length = remaining = n;
}

void PYXASNCBuffer::reset() {
    current = start;
    remaining = length;
}

unsigned char& PYXASNCBuffer::operator[](unsigned int i) {
    if (i < remaining)
        return current[i];
    spare = 0;  // so that a write through it is never read back
    return spare;
}

unsigned char PYXASNCBuffer::operator[](unsigned int i) const {
    return i < remaining ? current[i] : 0;
}

bool PYXASNCBuffer::check_EOC(const PYXASNCBuffer& v) {
    return v.remaining >= 2 && v.current[0] == 0x00 && v.current[1] == 0x00;
}

int PYXASNCBuffer::compare(const PYXASNCBuffer& a, const PYXASNCBuffer& b) {
    if (a.remaining != b.remaining)
        return a.remaining < b.remaining ? -1 : 1;
    for (std::uint32_t i = 0; i < a.remaining; ++i)
        if (a.current[i] != b.current[i])
            return a.current[i] < b.current[i] ? -1 : 1;
    return 0;
}

// ---- PYXASNBuffer ----

namespace {

constexpr std::uint64_t kMaxCapacity = 0xFFFFFFFFu;
constexpr std::uint32_t kGrowthStep = 64;

}  // namespace

PYXASNBuffer::PYXASNBuffer(std::uint32_t n, PYXASNSecurityType t) : PYXASNBuffer(t) {
    extend(n);
}

PYXASNBuffer::~PYXASNBuffer() {
    wipe();
    pyx_free(m_block);
}

void PYXASNBuffer::wipe() {
    if (m_security == PYXASN_SENSITIVE && m_block)
        explicit_bzero(m_block, m_capacity);
}

int PYXASNBuffer::clear() {
    wipe();
    start = current = m_block;
    length = m_capacity;
    remaining = 0;
    return 0;
}

void PYXASNBuffer::detach() {
    m_block = nullptr;
    m_capacity = 0;
    clear();
}

// Where the written bytes start within the block. False when a caller moved
// the view out of the block with set(), where nothing may be written.
bool PYXASNBuffer::written_offset(std::uint64_t* offset) const {
    if (!m_block) {
        *offset = 0;
        return current == nullptr && remaining == 0;
    }
    std::less<const unsigned char*> before;
    if (before(current, m_block) || before(m_block + m_capacity, current))
        return false;
    *offset = static_cast<std::uint64_t>(current - m_block);
    return *offset + remaining <= m_capacity;
}

int PYXASNBuffer::extend(std::uint32_t n) {
    std::uint64_t offset = 0;
    bool inBlock = written_offset(&offset);
    std::uint64_t capacity = ((std::uint64_t(m_capacity) + n) / kGrowthStep + 1) * kGrowthStep;
    if (capacity > kMaxCapacity)
        throw PYXBadAlloc();
    unsigned char* block;
    if (m_security == PYXASN_SENSITIVE) {
        // A fresh block, so no copy of a secret stays behind in freed memory.
        block = static_cast<unsigned char*>(pyx_malloc(static_cast<unsigned>(capacity)));
        if (!block)
            throw PYXBadAlloc();
        if (m_block) {
            std::memcpy(block, m_block, m_capacity);
            explicit_bzero(m_block, m_capacity);
            pyx_free(m_block);
        }
    } else {
        block = static_cast<unsigned char*>(pyx_realloc(m_block, static_cast<unsigned>(capacity)));
        if (!block)
            throw PYXBadAlloc();
    }
    m_block = block;
    m_capacity = static_cast<std::uint32_t>(capacity);
    start = m_block;
    length = m_capacity;
    if (inBlock)
        current = m_block + offset;
    return 0;
}

int PYXASNBuffer::assign(const unsigned char* p, std::uint32_t n, std::uint32_t spare) {
    if (n != 0 && !p)
        return ASN_INVALID_PARAMETER;
    clear();
    std::uint64_t need = std::uint64_t(n) + spare;
    if (need > m_capacity) {
        std::uint64_t capacity = (need + 7) & ~std::uint64_t(7);
        if (capacity > kMaxCapacity)
            throw PYXBadAlloc();
        auto* block = static_cast<unsigned char*>(pyx_malloc(static_cast<unsigned>(capacity)));
        if (!block)
            throw PYXBadAlloc();
        // clear() has wiped a sensitive block already.
        pyx_free(m_block);
        m_block = block;
        m_capacity = static_cast<std::uint32_t>(capacity);
        start = current = m_block;
        length = m_capacity;
    }
    if (n != 0)
        std::memmove(current, p, n);
    remaining = n;
    return 0;
}

// Single bytes that outgrow the block ask for at least the capacity again,
// so the capacity doubles and n appends copy each byte a bounded number of times.
void PYXASNBuffer::grow_for(std::uint32_t n) {
    std::uint32_t step = std::max(n, m_capacity);
    if (std::uint64_t(m_capacity) + step >= kMaxCapacity)
        step = n;  // no doubling past 32 bits: only what was asked
    extend(step);
}

// Room for need bytes in all, n of them new. A first block is the smallest
// multiple of 64 that holds them; a block that is outgrown is replaced by
// one of twice the bytes it will hold, so that pieces of one size need a new
// block only every other time. Sized so, a block for a power of two is one.
void PYXASNBuffer::grow_to_hold(std::uint64_t need, std::uint32_t n) {
    std::uint64_t target = m_capacity == 0 ? need : 2 * need;
    target = (target + kGrowthStep - 1) & ~std::uint64_t(kGrowthStep - 1);
    // extend gives the next multiple of 64 strictly above capacity + its
    // argument, so target is asked for as 64 less.
    if (target > kMaxCapacity || target < std::uint64_t(m_capacity) + kGrowthStep)
        extend(n);
    else
        extend(static_cast<std::uint32_t>(target - kGrowthStep - m_capacity));
}

void PYXASNBuffer::reserve(std::uint32_t total) {
    if (total > m_capacity)
        grow_to_hold(total, total - m_capacity);
}

void PYXASNBuffer::move_bytes(unsigned char* to, const unsigned char* from, std::uint32_t n) {
    std::memmove(to, from, n);
}

int PYXASNBuffer::append_growing(unsigned char c) {
    std::uint64_t offset;
    if (!written_offset(&offset))
        return ASN_INVALID_PARAMETER;
    if (offset + remaining >= m_capacity)
        grow_for(kGrowthStep);
    current[remaining++] = c;
    return 0;
}

int PYXASNBuffer::append_growing(const unsigned char* p, std::uint32_t n) {
    if (n == 0)
        return 0;
    if (!p)
        return ASN_INVALID_PARAMETER;
    std::uint64_t offset;
    if (!written_offset(&offset))
        return ASN_INVALID_PARAMETER;
    const std::uint64_t need = offset + remaining + n;
    if (need > m_capacity) {
        std::less<const unsigned char*> before;
        if (m_block && !before(p, m_block) && before(p, m_block + m_capacity)) {
            // The source lies in our own block, which growing may move.
            std::uint64_t from = static_cast<std::uint64_t>(p - m_block);
            grow_to_hold(need, n);
            p = m_block + from;
        } else {
            grow_to_hold(need, n);
        }
    }
    std::memmove(current + remaining, p, n);
    remaining += n;
    return 0;
}

int PYXASNBuffer::append(const char* s) {
    if (!s)
        return 0;
    size_t n = std::strlen(s);
    if (n > kMaxCapacity)
        throw PYXBadAlloc();
    return append(reinterpret_cast<const unsigned char*>(s), static_cast<std::uint32_t>(n));
}

int PYXASNBuffer::append_int(long v) {
    char text[32];
    int n = std::snprintf(text, sizeof text, "%ld", v);
    return append(reinterpret_cast<const unsigned char*>(text), static_cast<std::uint32_t>(n));
}

int PYXASNBuffer::append(const PYXASNCBuffer& v) {
    return append(v.current, v.remaining);
}

int PYXASNBuffer::set_length(std::uint32_t n) {
    std::uint64_t offset;
    if (!written_offset(&offset) || offset + n > m_capacity)
        return ASN_INVALID_LENGTH;
    remaining = n;
    return 0;
}

void PYXASNBuffer::set_security_type(PYXASNSecurityType t) {
    m_security = t;
}

// ---- The codec helpers ----

namespace {

constexpr unsigned char kHighTagForm = 0x1F;
constexpr unsigned char kMoreOctets = 0x80;
constexpr unsigned char kIndefinite = 0x80;
constexpr std::uint32_t kMaxLengthOctets = 4;
constexpr std::uint32_t kMaxBitstringContents = 4;

}  // namespace

int pyxasn_GetType(unsigned char** pos, std::uint32_t* remaining, std::uint32_t* tag,
                   std::uint32_t* constructed, std::uint32_t* cls) {
    if (*remaining == 0)
        return ASN_NO_MORE_DATA;
    const unsigned char* p = *pos;
    unsigned char b = p[0];
    std::uint32_t used = 1;
    std::uint32_t number = b & kHighTagForm;
    if (number == kHighTagForm) {
        number = 0;
        for (;;) {
            if (used >= *remaining)
                return ASN_NO_MORE_DATA;
            unsigned char o = p[used++];
            // X.690 forbids a leading 0x80, even in BER: the tag would have two forms.
            if (number > (0xFFFFFFFFu >> 7) || (used == 2 && o == kMoreOctets))
                return ASN_INVALID_ENCODING;
            number = (number << 7) | (o & 0x7F);
            if (!(o & kMoreOctets))
                break;
        }
        // Tags up to 30 have only the short form.
        if (number < kHighTagForm)
            return ASN_INVALID_ENCODING;
    }
    *cls = b >> 6;
    *constructed = (b & 0x20) ? 1 : 0;
    *tag = number;
    *pos += used;
    *remaining -= used;
    return 0;
}

int pyxasn_GetLength(unsigned char** pos, std::uint32_t* remaining, std::uint32_t* definite,
                     std::uint32_t* length) {
    if (*remaining == 0)
        return ASN_NO_MORE_DATA;
    const unsigned char* p = *pos;
    unsigned char b = p[0];
    std::uint32_t used = 1;
    std::uint32_t value = 0;
    if (b == kIndefinite) {
        *definite = 0;
    } else if (b < 0x80) {
        *definite = 1;
        value = b;
    } else {
        std::uint32_t n = b & 0x7F;
        if (n > kMaxLengthOctets)
            return ASN_INVALID_LENGTH;
        if (*remaining - 1 < n)
            return ASN_NO_MORE_DATA;
        for (std::uint32_t i = 0; i < n; ++i) value = (value << 8) | p[used++];
        *definite = 1;
    }
    *length = value;
    *pos += used;
    *remaining -= used;
    return 0;
}

int pyxasn_GetBitstringValue(unsigned char** pos, std::uint32_t* remaining, std::uint32_t length,
                             unsigned char** out, std::uint32_t* bits) {
    if (length > kMaxBitstringContents)
        return ASN_VALUE_OVERFLOW;
    if (length == 0)
        return ASN_INVALID_LENGTH;
    if (*remaining < length)
        return ASN_NO_MORE_DATA;
    const unsigned char* p = *pos;
    unsigned unused = p[0];
    if (unused > 7 || (length == 1 && unused != 0))
        return ASN_INVALID_ENCODING;
    std::uint32_t n = length - 1;
    unsigned char* copy = static_cast<unsigned char*>(pyx_malloc(n ? n : 1));
    if (!copy)
        return ASN_NO_MEMORY;
    if (n) {
        std::memcpy(copy, p + 1, n);
        copy[n - 1] &= static_cast<unsigned char>(0xFF << unused);
    }
    *out = copy;
    *bits = n * 8 - unused;
    *pos += length;
    *remaining -= length;
    return 0;
}

int pyxasn_GetOctetstringValue(unsigned char** pos, std::uint32_t* remaining, std::uint32_t length,
                               unsigned char** out, std::uint32_t* count) {
    if (length == 0)
        return ASN_INVALID_LENGTH;
    if (*remaining < length)
        return ASN_NO_MORE_DATA;
    unsigned char* copy = static_cast<unsigned char*>(pyx_malloc(length));
    if (!copy)
        return ASN_NO_MEMORY;
    std::memcpy(copy, *pos, length);
    *out = copy;
    *count = length;
    *pos += length;
    *remaining -= length;
    return 0;
}
