// The leaf types of the ASN.1 object model.
#include "asnprimitive.h"
#include "asntime.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <typeinfo>

#include "asncodeset.h"
#include "asnoidnames.h"
#include "pyxsystem.h"

namespace {

// The object-identifier encoder's own codes, which have no symbolic names.
const int kOidTooFewArcs = 0x04E8001C;
const int kOidBadFirstArc = 0x04E8001D;
const int kOidBadSecondArc = 0x04E8001E;

// Crafted input can nest constructed strings without end; each level costs stack.
const int kMaxSegmentNesting = 32;
thread_local int t_segmentDepth = 0;

class SegmentNesting {
public:
    SegmentNesting() { ++t_segmentDepth; }
    ~SegmentNesting() { --t_segmentDepth; }
    bool too_deep() const { return t_segmentDepth > kMaxSegmentNesting; }
};

void advance(PYXASNCBuffer& in, std::uint32_t n) {
    in.current += n;
    in.remaining -= n;
}

// The contents of a constructed string: up to its length, or up to the
// end-of-contents pair that the read driver then consumes.
bool segments_end(const PYXASNCBuffer& contents, bool indefinite) {
    if (contents.remaining == 0)
        return true;
    return indefinite && PYXASNCBuffer::check_EOC(contents);
}

void finish_segments(PYXASNCBuffer& in, const PYXASNCBuffer& contents, std::uint32_t length,
                     bool indefinite) {
    if (indefinite) {
        in.current = contents.current;
        in.remaining = contents.remaining;
    } else {
        advance(in, length);
    }
}

void append_base128(PYXASNBuffer& out, std::uint32_t v) {
    unsigned char groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<unsigned char>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out.append(static_cast<unsigned char>(0x80 | groups[--n]));
    out.append(groups[0]);
}

}  // namespace

// ---------------------------------------------------------------------------
// The value bytes

namespace {

// The contents octets of these exact classes are their value bytes, so the
// cache can be those bytes; a class derived from them may encode otherwise.
bool contents_are_value(const PYXASNObject& o) {
    const std::type_info& t = typeid(o);
    // The same class has the same record as a rule: compared by address
    // first, and by name (a compare of strings) only when none matches.
    if (&t == &typeid(PYXASNInteger) || &t == &typeid(PYXASNOctetString) ||
        &t == &typeid(PYXASNUTCTime) || &t == &typeid(PYXASNGeneralizedTime) ||
        &t == &typeid(PYXASNEnumerated))
        return true;
    return t == typeid(PYXASNInteger) || t == typeid(PYXASNEnumerated) ||
           t == typeid(PYXASNOctetString) || t == typeid(PYXASNUTCTime) ||
           t == typeid(PYXASNGeneralizedTime);
}

}  // namespace

PYXASNValueBytes::~PYXASNValueBytes() {
    wipe();
    if (!is_inline())
        pyx_free(m_block);
}

void PYXASNValueBytes::wipe() {
    if (m_sensitive)
        explicit_bzero(data(), m_capacity);
}

int PYXASNValueBytes::clear() {
    wipe();
    remaining = 0;
    return 0;
}

void PYXASNValueBytes::reallocate(std::uint64_t capacity) {
    if (capacity > 0x7FFFFFFFu)
        throw PYXBadAlloc();
    unsigned char* block;
    if (m_sensitive || is_inline()) {
        // A fresh block, so no copy of a secret stays behind in freed memory.
        block = static_cast<unsigned char*>(pyx_malloc(static_cast<unsigned>(capacity)));
        if (!block)
            throw PYXBadAlloc();
        std::memcpy(block, data(), remaining);
        if (m_sensitive)
            explicit_bzero(data(), m_capacity);
        if (!is_inline())
            pyx_free(m_block);
    } else {
        block =
            static_cast<unsigned char*>(pyx_realloc(m_block, static_cast<unsigned>(capacity)));
        if (!block)
            throw PYXBadAlloc();
    }
    m_block = block;
    m_capacity = static_cast<std::uint32_t>(capacity);
}

int PYXASNValueBytes::append(const unsigned char* p, std::uint32_t n) {
    if (n == 0)
        return 0;
    if (!p)
        return ASN_INVALID_PARAMETER;
    if (std::uint64_t(remaining) + n > m_capacity) {
        unsigned char* current = data();
        std::less<const unsigned char*> before;
        bool own = !before(p, current) && before(p, current + m_capacity);
        std::uint64_t from = own ? static_cast<std::uint64_t>(p - current) : 0;
        std::uint64_t need = std::uint64_t(remaining) + n;
        std::uint64_t doubled = std::uint64_t(m_capacity) * 2;
        reallocate(std::max(need, doubled));
        if (own)
            p = data() + from;
    }
    std::memmove(data() + remaining, p, n);
    remaining += n;
    return 0;
}

int PYXASNValueBytes::assign(const unsigned char* p, std::uint32_t n, std::uint32_t spare) {
    if (n != 0 && !p)
        return ASN_INVALID_PARAMETER;
    clear();
    std::uint64_t need = std::uint64_t(n) + spare;
    if (need > m_capacity) {
        if (!is_inline())
            pyx_free(m_block);  // wiped by clear()
        m_capacity = kInline;
        reallocate((need + 7) & ~std::uint64_t(7));
    }
    if (n != 0)
        std::memmove(data(), p, n);
    remaining = n;
    return 0;
}

int PYXASNValueBytes::extend(std::uint32_t n) {
    reallocate(std::uint64_t(m_capacity) + n);
    return 0;
}

int PYXASNValueBytes::set_length(std::uint32_t n) {
    if (n > m_capacity)
        return ASN_INVALID_LENGTH;
    remaining = n;
    return 0;
}

// ---------------------------------------------------------------------------
// INTEGER and ENUMERATED

PYXASNInteger::PYXASNInteger(PYXASNSecurityType t)
    : PYXASNPrimitive(t), m_bytes(t) {
    m_tag = 2;
}

PYXASNInteger::~PYXASNInteger() {}

int PYXASNInteger::get_value(std::int32_t& v) const {
    if (!is_present()) {
        if (!is_defaultable() || !default_object())
            return ASN_VALUE_NOT_SET;
        return static_cast<const PYXASNInteger*>(default_object())->get_value(v);
    }
    return derive_long(v) ? 0 : ASN_VALUE_OVERFLOW;
}

int PYXASNInteger::set_value(std::int32_t v) {
    invalidate_value(PYXASN_INVALIDATE_ALL);
    std::uint32_t u = static_cast<std::uint32_t>(v);
    unsigned char b[4] = {static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
                          static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
    // Minimal two's complement: drop a leading byte that only repeats the sign.
    int first = 0;
    while (first < 3 && ((b[first] == 0x00 && !(b[first + 1] & 0x80)) ||
                         (b[first] == 0xFF && (b[first + 1] & 0x80)))) {
        ++first;
    }
    m_bytes.clear();
    m_bytes.append(b + first, static_cast<std::uint32_t>(4 - first));
    set_value_valid();
    return 0;
}

int PYXASNInteger::get_value(unsigned char*& bytes, std::uint32_t& n) const {
    if (!is_present()) {
        if (!is_defaultable() || !default_object())
            return ASN_VALUE_NOT_SET;
        return static_cast<const PYXASNInteger*>(default_object())->get_value(bytes, n);
    }
    bytes = m_bytes.data();
    n = m_bytes.remaining;
    return 0;
}

int PYXASNInteger::set_value(const unsigned char* bytes, std::uint32_t n) {
    invalidate_value(PYXASN_INVALIDATE_ALL);
    m_bytes.clear();
    if (n != 0)
        m_bytes.append(bytes, n);
    set_value_valid();
    return 0;
}

int PYXASNInteger::set_default_value(std::int32_t v) {
    PYXASNInteger* d = new PYXASNInteger(PYXASN_ORDINARY);
    d->m_tag = m_tag;
    d->m_class = m_class;
    d->set_value(v);
    return PYXASNObject::set_default_value(d);
}

int PYXASNInteger::set_default_value(const unsigned char* bytes, std::uint32_t n) {
    PYXASNInteger* d = new PYXASNInteger(PYXASN_ORDINARY);
    d->m_tag = m_tag;
    d->m_class = m_class;
    d->set_value(bytes, n);
    return PYXASNObject::set_default_value(d);
}

int PYXASNInteger::decode_value(PYXASNCBuffer& in, std::uint32_t length) {
    m_bytes.assign(in.current, length, 0);
    advance(in, length);
    return 0;
}

int PYXASNInteger::encode_value(PYXASNBuffer& out) const {
    return out.append(m_bytes);
}

void PYXASNInteger::set_secure(PYXASNSecurityType t) {
    m_bytes.set_security_type(t);
    PYXASNObject::set_secure(t);
}

int PYXASNPrimitive::value_bytes_encoding() const {
    if (!is_present() || !contents_are_value(*this))
        return PYXASNObject::get_encoding();
    m_encoding.mark_alone(PYXASNEncodingCache::kValid | PYXASNEncodingCache::kIsValue);
    return 0;
}

int PYXASNInteger::get_encoding() const {
    return value_bytes_encoding();
}

PYXASNCBuffer PYXASNInteger::value_contents() const {
    return PYXASNCBuffer(m_bytes.data(), m_bytes.remaining);
}

PYXASNRTTI PYXASNInteger::getRTTI() const {
    return &PYXASNInteger::isSameClass;
}

bool PYXASNInteger::isSameClass(const PYXASNObject& o) {
    return o.getRTTI() == &PYXASNInteger::isSameClass;
}

int PYXASNInteger::emptyi() {
    m_bytes.clear();
    return 0;
}

// The value as 32 bits, worked out from the bytes when asked for: four bytes
// are taken as they stand (so a set top bit is negative), shorter contents
// are sign-extended. False when the value needs more than four bytes.
bool PYXASNInteger::derive_long(std::int32_t& out) const {
    std::uint32_t n = m_bytes.remaining;
    if (n > 4)
        return false;
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < n; ++i) v = (v << 8) | m_bytes.data()[i];
    if (n >= 1 && n <= 3 && m_bytes.data()[0] > 0x7F)
        v |= 0xFFFFFFFFu << (8 * n);
    out = static_cast<std::int32_t>(v);
    return true;
}

PYXASNEnumerated::PYXASNEnumerated(PYXASNSecurityType t) : PYXASNInteger(t) {
    m_tag = 10;
}

PYXASNEnumerated::~PYXASNEnumerated() {}

// ---------------------------------------------------------------------------
// BIT STRING and named bits

PYXASNBitString::PYXASNBitString(PYXASNSecurityType t)
    : PYXASNPrimitive(t), m_bytes(t), m_unused(0) {
    m_tag = 3;
    m_constructedPermitted = true;
}

PYXASNBitString::~PYXASNBitString() {}

int PYXASNBitString::get_value(unsigned char*& bytes, std::uint32_t& bits) const {
    if (!is_present()) {
        if (!is_defaultable() || !default_object())
            return ASN_VALUE_NOT_SET;
        return static_cast<const PYXASNBitString*>(default_object())->get_value(bytes, bits);
    }
    bytes = m_bytes.data();
    bits = m_bytes.remaining * 8 - m_unused;
    return 0;
}

int PYXASNBitString::set_value(const unsigned char* bytes, std::uint32_t bits) {
    invalidate_value(PYXASN_INVALIDATE_ALL);
    m_bytes.clear();
    std::uint32_t n = static_cast<std::uint32_t>((std::uint64_t(bits) + 7) / 8);
    if (n != 0)
        m_bytes.append(bytes, n);
    std::uint32_t partial = bits % 8;
    if (partial != 0)
        m_bytes.data()[n - 1] &= static_cast<unsigned char>(0xFF << (8 - partial));
    m_unused = static_cast<std::uint8_t>((8 - partial) % 8);
    set_value_valid();
    return 0;
}

int PYXASNBitString::set_default_value(const unsigned char* bytes, std::uint32_t bits) {
    PYXASNBitString* d = new PYXASNBitString(PYXASN_ORDINARY);
    d->m_tag = m_tag;
    d->m_class = m_class;
    d->set_value(bytes, bits);
    return PYXASNObject::set_default_value(d);
}

int PYXASNBitString::decode_value(PYXASNCBuffer& in, std::uint32_t length) {
    if (m_constructed)
        return decode_segments(in, length);
    if (length == 0)
        return ASN_BAD_UNUSED_BITCOUNT;
    unsigned char unused = in.current[0];
    if (unused > 7 || (unused != 0 && length == 1))
        return ASN_BAD_UNUSED_BITCOUNT;
    m_bytes.clear();
    if (length > 1) {
        m_bytes.append(in.current + 1, length - 1);
        m_bytes.data()[length - 2] &= static_cast<unsigned char>(0xFF << unused);
    }
    m_unused = unused;
    advance(in, length);
    return 0;
}

int PYXASNBitString::decode_segments(PYXASNCBuffer& in, std::uint32_t length) {
    SegmentNesting nesting;
    if (nesting.too_deep())
        return ASN_INVALID_ENCODING;
    PYXASNCBuffer contents(in);
    if (!m_indefinite)
        contents.remaining = length;
    m_bytes.clear();
    m_unused = 0;
    bool any = false;
    PYXASNBitString segment(m_secure);
    while (!segments_end(contents, m_indefinite)) {
        // Only the last segment may end in the middle of a byte.
        if (m_unused != 0)
            return ASN_SEGMENTED_BITCOUNT_ERROR;
        int r = segment.read(contents);
        if (r != 0)
            return r;
        m_bytes.append(segment.m_bytes);
        m_unused = segment.m_unused;
        any = true;
    }
    if (!any)
        return ASN_BAD_UNUSED_BITCOUNT;
    finish_segments(in, contents, length, m_indefinite);
    return 0;
}

int PYXASNBitString::encode_value(PYXASNBuffer& out) const {
    if (!is_present())
        return ASN_VALUE_NOT_SET;
    out.append(m_unused);
    return out.append(m_bytes);
}

void PYXASNBitString::set_secure(PYXASNSecurityType t) {
    m_bytes.set_security_type(t);
    PYXASNObject::set_secure(t);
}

PYXASNRTTI PYXASNBitString::getRTTI() const {
    return &PYXASNBitString::isSameClass;
}

bool PYXASNBitString::isSameClass(const PYXASNObject& o) {
    return o.getRTTI() == &PYXASNBitString::isSameClass;
}

int PYXASNBitString::emptyi() {
    m_bytes.clear();
    m_unused = 0;
    return 0;
}

PYXASNNamedBits::PYXASNNamedBits(PYXASNSecurityType t) : PYXASNBitString(t) {}

PYXASNNamedBits::~PYXASNNamedBits() {}

int PYXASNNamedBits::set_bit(unsigned int i, bool on) {
    if (!is_present()) {
        m_bytes.clear();
        m_unused = 0;
    }
    invalidate_value(PYXASN_INVALIDATE_ALL);
    std::uint32_t byte = i / 8;
    unsigned char mask = static_cast<unsigned char>(0x80 >> (i % 8));
    std::uint8_t unused = static_cast<std::uint8_t>(7 - i % 8);
    std::uint32_t n = m_bytes.remaining;
    if (byte >= n) {
        if (on) {
            while (m_bytes.remaining <= byte) m_bytes.append(static_cast<unsigned char>(0));
            m_bytes.data()[byte] |= mask;
            m_unused = unused;
        }
    } else if (on) {
        m_bytes.data()[byte] |= mask;
        // The unused count describes the last byte only.
        if (byte == n - 1 && unused < m_unused)
            m_unused = unused;
    } else {
        m_bytes.data()[byte] &= static_cast<unsigned char>(~mask);
    }
    set_value_valid();
    return 0;
}

int PYXASNNamedBits::clear_bit(unsigned int i) {
    return set_bit(i, false);
}

int PYXASNNamedBits::get_bit(unsigned int i, bool& on) const {
    unsigned char* bytes;
    std::uint32_t bits;
    int r = get_value(bytes, bits);
    if (r != 0)
        return r;
    std::uint32_t n = static_cast<std::uint32_t>((std::uint64_t(bits) + 7) / 8);
    on = i / 8 < n && (bytes[i / 8] & (0x80 >> (i % 8))) != 0;
    return 0;
}

int PYXASNNamedBits::write(PYXASNBuffer& out) const {
    return PYXASNBitString::write(out);
}

// The DER form is written without touching the value: a value shared between
// threads is only read by encoding.
int PYXASNNamedBits::encode_value(PYXASNBuffer& out) const {
    if (!is_present())
        return ASN_VALUE_NOT_SET;
    std::uint32_t n;
    std::uint8_t unused;
    trimmed(n, unused);
    out.append(unused);
    return out.append(PYXASNCBuffer(m_bytes.data(), n));
}

// DER form of a named bit list: no trailing zero bits.
void PYXASNNamedBits::trimmed(std::uint32_t& n, std::uint8_t& unused) const {
    n = m_bytes.remaining;
    while (n > 0 && m_bytes.data()[n - 1] == 0) --n;
    unused = 0;
    if (n > 0) {
        unsigned char last = m_bytes.data()[n - 1];
        while (!(last & (1u << unused))) ++unused;
    }
}

// ---------------------------------------------------------------------------
// BOOLEAN

PYXASNBoolean::PYXASNBoolean(PYXASNSecurityType t)
    : PYXASNPrimitive(t),
      m_value(false),
      m_lazyDefault(false),
      m_lazyDefaultValue(false),
      m_lazyDefaultClass(0),
      m_lazyDefaultTag(0) {
    m_tag = 1;
}

PYXASNBoolean::~PYXASNBoolean() {}

int PYXASNBoolean::get_value(bool& v) const {
    if (!is_present()) {
        const PYXASNObject* d = is_defaultable() ? get_default_value() : nullptr;
        if (!d)
            return ASN_VALUE_NOT_SET;
        return static_cast<const PYXASNBoolean*>(d)->get_value(v);
    }
    v = m_value;
    return 0;
}

int PYXASNBoolean::set_value(bool v) {
    invalidate_value(PYXASN_INVALIDATE_ALL);
    m_value = v;
    set_value_valid();
    return 0;
}

int PYXASNBoolean::set_default_value(bool v) {
    // What the base does with a new default object, the object left for later.
    if (default_object())
        PYXASNObject::set_default_value(nullptr);
    m_defaultable = false;
    invalidate_encoding();
    m_lazyDefault = true;
    m_lazyDefaultValue = v;
    m_lazyDefaultTag = m_tag;
    m_lazyDefaultClass = m_class;
    m_defaultable = true;
    notify_parent();
    return 0;
}

int PYXASNBoolean::set_default_value(PYXASNObject* d) {
    m_lazyDefault = false;
    return PYXASNObject::set_default_value(d);
}

// Made on first use under const, perhaps by two threads at once: the first
// one published stays.
const PYXASNObject* PYXASNBoolean::get_default_value() const {
    if (!m_lazyDefault)
        return PYXASNPrimitive::get_default_value();
    PYXASNEncodingCache::Side* side = m_encoding.side();
    if (PYXASNObject* made = side ? side->defaultValue.load(std::memory_order_acquire) : nullptr)
        return made;
    auto* d = new PYXASNBoolean(PYXASN_ORDINARY);
    d->m_tag = m_lazyDefaultTag;
    d->m_class = m_lazyDefaultClass;
    d->set_value(m_lazyDefaultValue);
    d->m_parent = const_cast<PYXASNBoolean*>(this);
    PYXASNObject* none = nullptr;
    if (m_encoding.make_side().defaultValue.compare_exchange_strong(
            none, d, std::memory_order_acq_rel, std::memory_order_acquire))
        return d;
    d->m_parent = nullptr;
    delete d;
    return none;
}

int PYXASNBoolean::decode_value(PYXASNCBuffer& in, std::uint32_t length) {
    if (length != 1)
        return ASN_INVALID_ENCODING;
    m_value = in.current[0] != 0;
    advance(in, 1);
    return 0;
}

int PYXASNBoolean::encode_value(PYXASNBuffer& out) const {
    if (!is_present())
        return ASN_VALUE_NOT_SET;
    return out.append(static_cast<unsigned char>(m_value ? 0xFF : 0x00));
}

// ---------------------------------------------------------------------------
// OCTET STRING

PYXASNOctetString::PYXASNOctetString(PYXASNSecurityType t) : PYXASNPrimitive(t), m_bytes(t) {
    m_tag = 4;
    m_constructedPermitted = true;
    m_indefinitePermitted = true;
}

PYXASNOctetString::~PYXASNOctetString() {}

int PYXASNOctetString::get_value(unsigned char*& bytes, std::uint32_t& n) const {
    if (!is_present()) {
        if (!is_defaultable() || !default_object())
            return ASN_VALUE_NOT_SET;
        return static_cast<const PYXASNOctetString*>(default_object())->get_value(bytes, n);
    }
    bytes = m_bytes.data();
    n = m_bytes.remaining;
    return 0;
}

int PYXASNOctetString::set_value(const unsigned char* bytes, std::uint32_t n) {
    invalidate_value(PYXASN_INVALIDATE_ALL);
    m_bytes.clear();
    if (n != 0)
        m_bytes.append(bytes, n);
    terminate();
    set_value_valid();
    return 0;
}

int PYXASNOctetString::set_default_value(const unsigned char* bytes, std::uint32_t n) {
    PYXASNOctetString* d = new PYXASNOctetString(PYXASN_ORDINARY);
    d->m_tag = m_tag;
    d->m_class = m_class;
    d->set_value(bytes, n);
    return PYXASNObject::set_default_value(d);
}

int PYXASNOctetString::decode_value(PYXASNCBuffer& in, std::uint32_t length) {
    if (m_constructed)
        return decode_segments(in, length);
    // Room for the terminating zero.
    m_bytes.assign(in.current, length, 1);
    advance(in, length);
    terminate();
    return 0;
}

int PYXASNOctetString::decode_segments(PYXASNCBuffer& in, std::uint32_t length) {
    SegmentNesting nesting;
    if (nesting.too_deep())
        return ASN_INVALID_ENCODING;
    PYXASNCBuffer contents(in);
    if (!m_indefinite)
        contents.remaining = length;
    m_bytes.clear();
    // Segments are OCTET STRINGs whatever string type they make up.
    PYXASNOctetString segment(m_secure);
    while (!segments_end(contents, m_indefinite)) {
        int r = segment.read(contents);
        if (r != 0)
            return r;
        m_bytes.append(segment.m_bytes);
    }
    finish_segments(in, contents, length, m_indefinite);
    terminate();
    return 0;
}

int PYXASNOctetString::get_encoding() const {
    return value_bytes_encoding();
}

PYXASNCBuffer PYXASNOctetString::value_contents() const {
    return PYXASNCBuffer(m_bytes.data(), m_bytes.remaining);
}

int PYXASNOctetString::encode_value(PYXASNBuffer& out) const {
    if (!is_present())
        return ASN_VALUE_NOT_SET;
    return out.append(m_bytes);
}

void PYXASNOctetString::set_secure(PYXASNSecurityType t) {
    m_bytes.set_security_type(t);
    PYXASNObject::set_secure(t);
}

int PYXASNOctetString::emptyi() {
    m_bytes.clear();
    return 0;
}

void PYXASNOctetString::terminate() {
    if (m_bytes.get_capacity() <= m_bytes.remaining)
        m_bytes.extend(1);
    m_bytes.data()[m_bytes.remaining] = 0;
}

// ---------------------------------------------------------------------------
// NULL and the placeholder

PYXASNNull::PYXASNNull(PYXASNSecurityType t) : PYXASNPrimitive(t) {
    m_tag = 5;
    m_present = true;
}

PYXASNNull::~PYXASNNull() {}

int PYXASNNull::decode_value(PYXASNCBuffer&, std::uint32_t length) {
    return length == 0 ? 0 : ASN_INVALID_ENCODING;
}

int PYXASNNull::encode_value(PYXASNBuffer&) const {
    return 0;
}
bool PYXASNNull::is_valid(bool) const {
    return true;
}
bool PYXASNNull::is_present() const {
    return true;
}

PYXASNNothing::PYXASNNothing(PYXASNSecurityType t) : PYXASNPrimitive(t) {
    m_present = true;
}

PYXASNNothing::~PYXASNNothing() {}

int PYXASNNothing::decode_value(PYXASNCBuffer&, std::uint32_t) {
    return 0;
}
int PYXASNNothing::encode_value(PYXASNBuffer&) const {
    return 0;
}
bool PYXASNNothing::is_valid(bool) const {
    return true;
}
bool PYXASNNothing::is_present() const {
    return true;
}
int PYXASNNothing::read(PYXASNCBuffer&) {
    return 0;
}
int PYXASNNothing::write(PYXASNBuffer&) const {
    return 0;
}

// ---------------------------------------------------------------------------
// OBJECT IDENTIFIER

PYXASNObjectID::PYXASNObjectID(PYXASNSecurityType t)
    : PYXASNPrimitive(t), m_count(0), m_capacity(kInlineArcs) {
    m_tag = 6;
}

PYXASNObjectID::~PYXASNObjectID() {
    if (m_capacity != kInlineArcs)
        pyx_free(m_arcBlock);
}

void PYXASNObjectID::reserve_arcs(unsigned int n) {
    if (n <= m_capacity)
        return;
    void* p;
    if (m_capacity == kInlineArcs) {
        p = pyx_malloc(n * sizeof(std::uint32_t));
        if (p)
            std::memcpy(p, m_inlineArcs, m_count * sizeof(std::uint32_t));
    } else {
        p = pyx_realloc(m_arcBlock, n * sizeof(std::uint32_t));
    }
    if (!p)
        throw PYXBadAlloc();
    m_arcBlock = static_cast<std::uint32_t*>(p);
    m_capacity = n;
}

int PYXASNObjectID::get_value(std::uint32_t*& arcs, unsigned int& n) const {
    if (!is_present()) {
        if (!is_defaultable() || !default_object())
            return ASN_VALUE_NOT_SET;
        return static_cast<const PYXASNObjectID*>(default_object())->get_value(arcs, n);
    }
    arcs = arc_data();
    n = m_count;
    return 0;
}

int PYXASNObjectID::set_value(const std::uint32_t* arcs, unsigned int n) {
    invalidate_value(PYXASN_INVALIDATE_ALL);
    if (n + 1 > m_capacity) {
        std::uint32_t* copy =
            static_cast<std::uint32_t*>(pyx_malloc((n + 1) * sizeof(std::uint32_t)));
        if (!copy)
            throw PYXBadAlloc();
        if (n != 0)
            std::memcpy(copy, arcs, n * sizeof(std::uint32_t));
        if (m_capacity != kInlineArcs)
            pyx_free(m_arcBlock);
        m_arcBlock = copy;
        m_capacity = n + 1;
    } else if (n != 0) {
        // The arcs given may be this object's own.
        std::memmove(arc_data(), arcs, n * sizeof(std::uint32_t));
    }
    m_count = n;
    set_value_valid();
    return 0;
}

int PYXASNObjectID::set_value(const unsigned char* der, unsigned int n) {
    invalidate_value(PYXASN_INVALIDATE_ALL);
    PYXASNCBuffer view(const_cast<unsigned char*>(der), n);
    int r = decode_value(view, n);
    if (r == 0)
        set_value_valid();
    return r;
}

int PYXASNObjectID::set_value(const char* name) {
    std::uint32_t* arcs = nullptr;
    unsigned int n = 0;
    if (!name || pyxasn_oid_arcs_of(name, &arcs, &n) != 0)
        return ASN_CANT_CONVERT;
    return set_value(arcs, n);
}

int PYXASNObjectID::get_value(PYXASNBuffer& der) const {
    if (!is_present()) {
        if (!is_defaultable() || !default_object())
            return ASN_VALUE_NOT_SET;
        return static_cast<const PYXASNObjectID*>(default_object())->get_value(der);
    }
    return encode_value(der);
}

int PYXASNObjectID::set_default_value(const std::uint32_t* arcs, unsigned int n) {
    PYXASNObjectID* d = new PYXASNObjectID(PYXASN_ORDINARY);
    d->m_tag = m_tag;
    d->m_class = m_class;
    d->set_value(arcs, n);
    return PYXASNObject::set_default_value(d);
}

int PYXASNObjectID::append_subident(std::uint32_t arc) {
    if (m_count == m_capacity)
        reserve_arcs(m_capacity + 10);
    arc_data()[m_count++] = arc;
    invalidate_encoding();
    set_value_valid();
    return 0;
}

bool PYXASNObjectID::is_equal(const std::uint32_t* arcs, unsigned int n) const {
    if (!is_present() && !is_defaultable())
        return false;
    if (n != m_count)
        return false;
    return n == 0 || std::memcmp(arcs, arc_data(), n * sizeof(std::uint32_t)) == 0;
}

int PYXASNObjectID::compare(const PYXASNObjectID& a, const PYXASNObjectID& b) {
    if (!a.is_present() || !b.is_present())
        return PYXASNObject::compare(a, b);
    if (a.m_count != b.m_count)
        return a.m_count < b.m_count ? -1 : 1;
    for (unsigned int i = 0; i < a.m_count; ++i) {
        if (a.arc_data()[i] != b.arc_data()[i])
            return a.arc_data()[i] < b.arc_data()[i] ? -1 : 1;
    }
    return 0;
}

int PYXASNObjectID::decode_value(PYXASNCBuffer& in, std::uint32_t length) {
    emptyi();
    if (length == 0)
        return ASN_NO_MORE_DATA;
    const unsigned char* p = in.current;
    std::uint64_t acc = 0;
    bool first = true;
    for (std::uint32_t i = 0; i < length; ++i) {
        // A subidentifier starting with 0x80 has a shorter form: refused, so
        // that one value has one encoding.
        if (p[i] == 0x80 && (i == 0 || !(p[i - 1] & 0x80))) {
            m_count = 0;
            return ASN_INVALID_ENCODING;
        }
        acc = (acc << 7) | (p[i] & 0x7F);
        // Arcs are 32 bits wide; a longer one could not be written back.
        if (acc > 0xFFFFFFFFu) {
            m_count = 0;
            return ASN_VALUE_OVERFLOW;
        }
        if (p[i] & 0x80)
            continue;
        std::uint32_t v = static_cast<std::uint32_t>(acc);
        acc = 0;
        if (m_count + 2 > m_capacity)
            reserve_arcs(m_capacity + 10);
        if (first) {
            std::uint32_t arc1 = v < 40 ? 0 : v < 80 ? 1 : 2;
            arc_data()[m_count++] = arc1;
            arc_data()[m_count++] = v - arc1 * 40;
            first = false;
        } else {
            arc_data()[m_count++] = v;
        }
    }
    if (p[length - 1] & 0x80) {
        m_count = 0;
        return ASN_INVALID_ENCODING;
    }
    advance(in, length);
    m_present = true;
    return 0;
}

int PYXASNObjectID::encode_value(PYXASNBuffer& out) const {
    if (!is_present())
        return ASN_VALUE_NOT_SET;
    if (m_count < 3)
        return kOidTooFewArcs;
    if (arc_data()[0] > 2)
        return kOidBadFirstArc;
    if (arc_data()[0] < 2 && arc_data()[1] > 39)
        return kOidBadSecondArc;
    std::uint64_t first = std::uint64_t(arc_data()[0]) * 40 + arc_data()[1];
    if (first > 0xFFFFFFFFu)
        return ASN_VALUE_OVERFLOW;
    append_base128(out, static_cast<std::uint32_t>(first));
    for (unsigned int i = 2; i < m_count; ++i) append_base128(out, arc_data()[i]);
    return 0;
}

int PYXASNObjectID::display(PYXASNBuffer& out) const {
    if (!is_present()) {
        if (!is_defaultable() || !default_object())
            return ASN_VALUE_NOT_SET;
        return default_object()->display(out);
    }
    for (unsigned int i = 0; i < m_count; ++i) {
        if (i != 0)
            out.append(static_cast<unsigned char>('.'));
        // Unsigned: arcs above 2^31 are not negative numbers.
        out.append_int(static_cast<long>(arc_data()[i]));
    }
    return 0;
}

int PYXASNObjectID::display_printable(PYXASNBuffer& out) const {
    PYXASNBuffer text(PYXASN_ORDINARY);
    int r = display(text);
    if (r != 0)
        return r;
    for (std::uint32_t i = 0; i < text.remaining; ++i) {
        int c = pyxasn_hostToIA5(static_cast<char>(text.current[i]));
        if (c < 0)
            return ASN_CANT_CONVERT;
        out.append(static_cast<unsigned char>(c));
    }
    return 0;
}

int PYXASNObjectID::display_name(PYXASNBuffer& out) const {
    if (!is_present())
        return ASN_CANT_CONVERT;
    return pyxasn_oid_name_of(arc_data(), m_count, out);
}

int PYXASNObjectID::display_name_printable(PYXASNBuffer& out) const {
    PYXASNBuffer name(PYXASN_ORDINARY);
    int r = display_name(name);
    if (r != 0)
        return r;
    for (std::uint32_t i = 0; i < name.remaining; ++i) {
        int c = pyxasn_hostToIA5(static_cast<char>(name.current[i]));
        if (c < 0)
            return ASN_CANT_CONVERT;
        out.append(static_cast<unsigned char>(c));
    }
    return 0;
}

int PYXASNObjectID::emptyi() {
    m_count = 0;
    return 0;
}
