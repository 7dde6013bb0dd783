// X.500 names: structure, syntax characters and orderings. The text forms
// are in asnx500text.cpp.
#include "asnx500name.h"

#include <cstring>
#include <memory>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "asncharstring.h"
#include "asncodeset.h"
#include "asnstringvalue.h"
#include "asnx500print.h"

namespace {

constexpr unsigned char kBlank = 0x20;

// The offset of the first byte in which the two differ, or the shorter length.
// A last step overlaps the one before rather than falling back to single bytes.
inline std::size_t first_difference(const unsigned char* pa, std::size_t na,
                                    const unsigned char* pb, std::size_t nb) {
    const std::size_t n = na < nb ? na : nb;
#ifdef __SSE2__
    if (n >= 16) {
        auto eq16 = [&](std::size_t at) {
            return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + at)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + at)));
        };
        auto same16 = [&](std::size_t at) {
            return static_cast<std::uint32_t>(_mm_movemask_epi8(eq16(at)));
        };
        // 32 bytes a step while they last, as equal leading RDNs are read
        // whole: one test for both blocks; the step that differs tells where
        // from its own compares.
        std::size_t i = 0;
        for (; i + 32 <= n; i += 32) {
            __m128i lo = eq16(i), hi = eq16(i + 16);
            if (_mm_movemask_epi8(_mm_and_si128(lo, hi)) != 0xFFFF) {
                std::uint32_t same = static_cast<std::uint32_t>(_mm_movemask_epi8(lo)) |
                                     static_cast<std::uint32_t>(_mm_movemask_epi8(hi)) << 16;
                return i + static_cast<std::size_t>(__builtin_ctz(~same));
            }
        }
        if (i == n)
            return n;
        // Fewer than 32 left: the first 16 of them, then the last 16, which
        // may overlap bytes already found equal.
        if (n - i > 16) {
            std::uint32_t same = same16(i);
            if (same != 0xFFFFu)
                return i + static_cast<std::size_t>(__builtin_ctz(~same));
        }
        std::uint32_t same = same16(n - 16);
        if (same != 0xFFFFu)
            return n - 16 + static_cast<std::size_t>(__builtin_ctz(~same));
        return n;
    }
#endif
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, pa + i, 8);
        std::memcpy(&y, pb + i, 8);
        if (x != y)
            return i + static_cast<std::size_t>(__builtin_ctzll(x ^ y) / 8);
    }
    while (i < n && pa[i] == pb[i]) ++i;
    return i;
}

inline std::size_t first_difference(const std::vector<unsigned char>& a,
                                    const std::vector<unsigned char>& b) {
    return first_difference(a.data(), a.size(), b.data(), b.size());
}

unsigned char ia5_of(char c) {
    return static_cast<unsigned char>(pyxasn_hostToIA5(c));
}

// The value as a DirectoryString; false when it is no string one reads.
bool read_string(const PYXASNAny& value, PYXASNDirectoryString& s) {
    PYXASNBuffer der(value.get_secure());
    if (value.write(der) != 0)
        return false;
    PYXASNCBuffer view(der);
    return s.read(view) == 0;
}

// Leading and trailing blanks never count and a run of blanks equals one,
// but a blank never equals no blank; letters compare as capitals.
int compare_printable(const PYXASNStringBytes& a, const PYXASNStringBytes& b) {
    std::uint32_t i = 0, j = 0;
    const std::uint32_t na = a.n, nb = b.n;
    while (i < na && a.p[i] == kBlank) ++i;
    while (j < nb && b.p[j] == kBlank) ++j;
    while (i < na && j < nb) {
        if (a.p[i] == kBlank && b.p[j] == kBlank) {
            while (i < na && a.p[i] == kBlank) ++i;
            while (j < nb && b.p[j] == kBlank) ++j;
            continue;
        }
        int d = int(PYXASNIA5String::toUpper(a.p[i])) - int(PYXASNIA5String::toUpper(b.p[j]));
        if (d != 0)
            return d;
        ++i, ++j;
    }
    while (i < na && a.p[i] == kBlank) ++i;
    while (j < nb && b.p[j] == kBlank) ++j;
    if (i < na)
        return 1;
    if (j < nb)
        return -1;
    return 0;
}

// Byte order; a prefix is less.
int compare_bytes(const PYXASNStringBytes& a, const PYXASNStringBytes& b) {
    const std::size_t at = first_difference(a.p, a.n, b.p, b.n);
    if (at < a.n && at < b.n)
        return a.p[at] < b.p[at] ? -1 : 1;
    if (a.n != b.n)
        return a.n < b.n ? -1 : 1;
    return 0;
}

// Two steps of Universal readers in the order of the Universal bytes: the
// first differing byte decides, and a cut-short last unit that is a prefix
// of the other step ends a shorter text.
int compare_steps(std::uint32_t ua, std::uint32_t sa, std::uint32_t ub, std::uint32_t sb) {
    if (sa == 4 && sb == 4)
        return ua == ub ? 0 : ua < ub ? -1 : 1;
    std::uint32_t k = sa < sb ? sa : sb;
    std::uint32_t mask = ~0u << (8 * (4 - k));
    if ((ua & mask) != (ub & mask))
        return (ua & mask) < (ub & mask) ? -1 : 1;
    return sa == sb ? 0 : sa < sb ? -1 : 1;
}

bool ascii_is_itself(std::uint32_t codeset) {
    return codeset == PYXASN_CODESET_UTF8 || codeset == PYXASN_CODESET_PRINTABLE ||
           codeset == PYXASN_CODESET_IA5 || codeset == PYXASN_CODESET_VISIBLE;
}

PYXASNStringBytes rest_of(const PYXASNStringBytes& v, std::uint32_t from) {
    if (from == 0)
        return v;
    PYXASNStringBytes rest;
    rest.p = v.p + from;
    rest.n = v.n - from;
    return rest;
}

// The order of the two values as Universal text; false when either does not
// convert. Where both hold one code set whose widening keeps the byte order,
// the stored bytes are compared as they are; otherwise the characters are
// read from both in step, and once the order is known the rest of each must
// still convert.
bool compare_universal(std::uint32_t ca, const PYXASNStringBytes& va, std::uint32_t cb,
                       const PYXASNStringBytes& vb, int& result) {
    if (ca == cb) {
        bool sameOrder = ca == PYXASN_CODESET_PRINTABLE || ca == PYXASN_CODESET_IA5 ||
                         ca == PYXASN_CODESET_UNIVERSAL ||
                         (ca == PYXASN_CODESET_BMP && va.n % 2 == 0 && vb.n % 2 == 0);
        if (sameOrder) {
            result = compare_bytes(va, vb);
            return true;
        }
        if (compare_bytes(va, vb) == 0) {
            result = 0;
            return PYXASNUniversalReader(ca, va).rest_converts();
        }
    }
    // Equal bytes below 0x80 at the start are equal characters wherever a
    // byte is a character and UTF-8 has them too; the readers start after them.
    std::uint32_t same = 0;
    if (ascii_is_itself(ca) && ascii_is_itself(cb)) {
        std::uint32_t n = va.n < vb.n ? va.n : vb.n;
        while (same < n && va.p[same] == vb.p[same] && va.p[same] < 0x80) ++same;
    }
    PYXASNUniversalReader ra(ca, rest_of(va, same)), rb(cb, rest_of(vb, same));
    std::uint32_t ua = 0, sa = 0, ub = 0, sb = 0;
    result = 0;
    for (;;) {
        bool more_a = ra.next(ua, sa);
        bool more_b = rb.next(ub, sb);
        if (ra.failed() || rb.failed())
            return false;
        if (!more_a || !more_b) {
            result = more_a ? 1 : more_b ? -1 : 0;
            break;
        }
        result = compare_steps(ua, sa, ub, sb);
        if (result != 0)
            break;
    }
    return ra.rest_converts() && rb.rest_converts();
}

// Identical contents octets hold identical parts, which every rule of the
// orderings finds equal.
bool same_bytes(const PYXASNCBuffer& a, const PYXASNCBuffer& b) {
    return a.remaining == b.remaining &&
           (a.remaining == 0 || std::memcmp(a.current, b.current, a.remaining) == 0);
}

}  // namespace

bool pyxasn_directoryStringValueOfDER(const PYXASNAny& value,
                                      std::unique_ptr<PYXASNDirectoryString>& scratch,
                                      std::uint32_t& codeset, PYXASNStringBytes& bytes) {
    scratch = std::make_unique<PYXASNDirectoryString>(value.get_secure());
    if (!read_string(value, *scratch))
        return false;
    codeset = scratch->get_codeset();
    unsigned char* p = nullptr;
    std::uint32_t n = 0;
    if (scratch->get_value(p, n) != 0)
        return false;
    bytes.p = p;
    bytes.n = n;
    return true;
}

// ---- The comparison key ----

// What the orderings read from each AVA of a name, copied out once: the type's
// arcs, the value's code set and bytes. bytes holds, per RDN, its AVA count
// and then per AVA its code set, type and value, so two keys with the
// same bytes come from names every rule finds equal (when all are exact).
struct PYXASNx500NameKey {
    enum Kind : unsigned char {
        kPrintable,  // a PrintableString: compared without case and blanks
        kString,     // another DirectoryString that converts to Universal text
        kOther,      // compared through the objects, as the rules fall back
    };
    struct Ava {
        const PYXASNAVA* ava;
        std::uint32_t begin, end;  // its part of bytes
        const std::uint32_t* arcs;
        std::uint32_t arcCount;
        std::uint32_t codeset;
        PYXASNStringBytes value;  // points into bytes
        Kind kind;
        bool ascii;  // a code set whose bytes below 0x80 are characters, and only those
        // The value ends in a 0 byte that it does not hold, so that the bytes
        // of two such values are in the order the shorter-is-less rule gives;
        // otherwise its length comes first.
        bool terminated;
        std::uint32_t valueBegin;  // where in bytes the value's part starts
    };
    std::vector<unsigned char> bytes;
    std::vector<Ava> avas;
    // Per byte of bytes, the AVA whose entry holds it, kNoAva for an RDN's
    // count and in keys of too many AVAs; kByteOrdered marks value bytes.
    std::vector<unsigned char> avaAt;
    struct RdnEnd {
        std::uint32_t ava;   // one past the RDN's last AVA
        std::uint32_t byte;  // one past the RDN's part of bytes
    };
    std::vector<RdnEnd> rdnEnds;
    bool exact = true;                    // no kOther: equal bytes, equal names
};

namespace {

// Base 128, high bit set on all but the last byte: short, and one text per value.
void put_u32(std::vector<unsigned char>& out, std::uint32_t v) {
    unsigned char b[5];
    int n = 0;
    do {
        b[4 - n] = static_cast<unsigned char>((v & 0x7F) | (n ? 0x80 : 0));
        v >>= 7;
        ++n;
    } while (v);
    out.insert(out.end(), b + 5 - n, b + 5);
}

// No code set's first byte: the entry of a value the objects compare.
constexpr unsigned char kOtherMark = 0xFF;
// In avaAt, the bytes of no AVA's entry; and the flag of a byte in the
// value of an entry whose bytes alone order it (a terminated value of
// characters that are their own Universal units, no PrintableString).
constexpr unsigned char kNoAva = 0x7F;
constexpr unsigned char kByteOrdered = 0x80;

// The attribute types of most names in one byte each, any other in full:
// one text per type either way.
void put_type(std::vector<unsigned char>& out, const std::uint32_t* arcs, unsigned int n) {
    if (n == 4 && arcs[0] == 2 && arcs[1] == 5 && arcs[2] == 4 && arcs[3] < 0x40) {
        out.push_back(static_cast<unsigned char>(0x80 | arcs[3]));  // 2.5.4.x
        return;
    }
    if (n == 7 && arcs[0] == 0 && arcs[1] == 9 && arcs[2] == 2342 && arcs[3] == 19200300 &&
        arcs[4] == 100 && arcs[5] == 1 && arcs[6] < 0x40) {
        out.push_back(static_cast<unsigned char>(0x40 | arcs[6]));  // 0.9.2342.19200300.100.1.x
        return;
    }
    out.push_back(0);
    put_u32(out, n);
    for (unsigned int i = 0; i < n; ++i) put_u32(out, arcs[i]);
}

// Eight bytes a step: every value of a name is looked at when its key is made.
bool all_ascii(const PYXASNStringBytes& v) {
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    std::uint32_t i = 0;
    std::uint64_t high = 0;
    for (; i + 8 <= v.n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, v.p + i, 8);
        high |= w;
    }
    for (; i < v.n; ++i) high |= v.p[i];
    return (high & kHigh) == 0;
}

bool same_order_codeset(std::uint32_t c, const PYXASNStringBytes& v) {
    return c == PYXASN_CODESET_PRINTABLE || c == PYXASN_CODESET_IA5 ||
           c == PYXASN_CODESET_UNIVERSAL || (c == PYXASN_CODESET_BMP && v.n % 2 == 0);
}

// One AVA's entry; a value that is no string, or whose text does not convert,
// is left to the objects.
void add_ava(PYXASNx500NameKey& key, const PYXASNAVA& ava) {
    PYXASNx500NameKey::Ava e{&ava,  0,     0, nullptr, 0, 0, {}, PYXASNx500NameKey::kOther,
                             false, false, 0};
    std::uint32_t* arcs = nullptr;
    unsigned int n = 0;
    std::unique_ptr<PYXASNDirectoryString> scratch;
    PYXASNStringBytes v;
    if (ava.type.is_present() && ava.type.get_value(arcs, n) == 0 &&
        pyxasn_directoryStringValue(ava.value, scratch, e.codeset, v) && e.codeset < 0x40 &&
        (same_order_codeset(e.codeset, v) || PYXASNUniversalReader(e.codeset, v).rest_converts())) {
        e.kind = e.codeset == PYXASN_CODESET_PRINTABLE ? PYXASNx500NameKey::kPrintable
                                                       : PYXASNx500NameKey::kString;
        e.arcs = arcs;
        e.arcCount = n;
        e.ascii = ascii_is_itself(e.codeset) && all_ascii(v);
    }
    std::vector<unsigned char>& b = key.bytes;
    e.begin = static_cast<std::uint32_t>(b.size());
    if (e.kind == PYXASNx500NameKey::kOther) {
        b.push_back(kOtherMark);
        key.exact = false;
    } else {
        // The code set gives the kind. Fewer bytes make a shorter pass.
        e.terminated = v.n == 0 || std::memchr(v.p, 0, v.n) == nullptr;
        b.push_back(static_cast<unsigned char>(e.codeset | (e.terminated ? 0x40 : 0)));
        put_type(b, arcs, n);
        e.valueBegin = static_cast<std::uint32_t>(b.size());
        if (!e.terminated)
            put_u32(b, v.n);
        b.insert(b.end(), v.p, v.p + v.n);
        if (e.terminated)
            b.push_back(0);
        e.value.n = v.n;
    }
    e.end = static_cast<std::uint32_t>(b.size());
    key.avas.push_back(e);
}

// Whether two blocks of n bytes are equal; the last step overlaps the one
// before rather than falling back to single bytes.
inline bool bytes_equal(const unsigned char* a, const unsigned char* b, std::size_t n) {
#ifdef __SSE2__
    if (n >= 16) {
        // Differences are gathered and tested once: equal keys are read whole anyway.
        __m128i diff = _mm_setzero_si128();
        for (std::size_t i = 0; i + 16 < n; i += 16)
            diff = _mm_or_si128(
                diff, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
        diff = _mm_or_si128(
            diff, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n - 16)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + n - 16))));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) == 0xFFFF;
    }
#endif
    if (n >= 8) {
        std::uint64_t x, y, u, v;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        std::memcpy(&u, a + n - 8, 8);
        std::memcpy(&v, b + n - 8, 8);
        return ((x ^ y) | (u ^ v)) == 0;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The order of two AVAs as PYXASNAVA::compare gives it, from their entries.
int compare_entries(const PYXASNx500NameKey::Ava& a, const PYXASNx500NameKey::Ava& b,
                    const PYXASNx500NameKey& ka, const PYXASNx500NameKey& kb) {
    if (a.kind == PYXASNx500NameKey::kOther || b.kind == PYXASNx500NameKey::kOther)
        return PYXASNAVA::compare(*a.ava, *b.ava);
    std::uint32_t na = a.end - a.begin;
    if (na == b.end - b.begin && bytes_equal(&ka.bytes[a.begin], &kb.bytes[b.begin], na))
        return 0;
    // The type's order: fewer arcs first, then arc by arc.
    if (a.arcCount != b.arcCount)
        return a.arcCount < b.arcCount ? -1 : 1;
    for (std::uint32_t i = 0; i < a.arcCount; ++i)
        if (a.arcs[i] != b.arcs[i])
            return a.arcs[i] < b.arcs[i] ? -1 : 1;
    if (a.kind == PYXASNx500NameKey::kPrintable && b.kind == PYXASNx500NameKey::kPrintable)
        return compare_printable(a.value, b.value);
    // Such characters are their own Universal units, in the same order.
    if (a.ascii && b.ascii)
        return compare_bytes(a.value, b.value);
    int result;
    if (compare_universal(a.codeset, a.value, b.codeset, b.value, result))
        return result;
    return PYXASNObject::compare(*a.ava, *b.ava);
}

// The order of RDN i of two names as PYXASNRDN::compare gives it.
int compare_rdn_entries(const PYXASNx500NameKey& ka, const PYXASNx500NameKey& kb, unsigned int i) {
    std::uint32_t fa = i ? ka.rdnEnds[i - 1].ava : 0, fb = i ? kb.rdnEnds[i - 1].ava : 0;
    std::uint32_t ca = ka.rdnEnds[i].ava - fa, cb = kb.rdnEnds[i].ava - fb;
    if (ca != cb)
        return ca < cb ? -1 : 1;
    for (std::uint32_t j = 0; j < ca; ++j) {
        int r = compare_entries(ka.avas[fa + j], kb.avas[fb + j], ka, kb);
        if (r != 0)
            return r;
    }
    return 0;
}

// The order of two names with count RDNs each, from their keys; at is the
// first differing byte of two exact keys, as first_difference gives it.
int compare_keys(const PYXASNx500NameKey& ka, const PYXASNx500NameKey& kb, unsigned int count,
                 std::size_t at) {
    unsigned int from = 0;
    if (ka.exact && kb.exact) {
        if (at == ka.bytes.size() && at == kb.bytes.size())
            return 0;
        // The entries before the first differing byte are equal, and the one
        // holding it starts at one offset in both keys. Once past the code
        // set and type, its values alone decide.
        if (at < ka.bytes.size() && at < kb.bytes.size()) {
            const unsigned int k = ka.avaAt[at] & ~kByteOrdered;
            if (k != kNoAva) {
                const PYXASNx500NameKey::Ava& ea = ka.avas[k];
                const PYXASNx500NameKey::Ava& eb = kb.avas[k];
                if (ea.terminated && at >= ea.valueBegin) {
                    if (ea.kind == PYXASNx500NameKey::kPrintable) {
                        int r = compare_printable(ea.value, eb.value);
                        if (r != 0)
                            return r;
                    } else if (ea.ascii && eb.ascii) {
                        return ka.bytes[at] < kb.bytes[at] ? -1 : 1;
                    }
                }
            }
        }
        // Entries are read from their bytes, so the RDNs wholly before the
        // first differing byte are the same in both keys, and equal.
        const PYXASNx500NameKey::RdnEnd* ends = ka.rdnEnds.data();
        while (from < count && ends[from].byte <= at) ++from;
    }
    for (unsigned int i = from; i < count; ++i) {
        int r = compare_rdn_entries(ka, kb, i);
        if (r != 0)
            return r;
    }
    return 0;
}

int compare_keys(const PYXASNx500NameKey& ka, const PYXASNx500NameKey& kb, unsigned int count) {
    const bool exact = ka.exact && kb.exact;
    return compare_keys(ka, kb, count, exact ? first_difference(ka.bytes, kb.bytes) : 0);
}

}  // namespace

// ---- PYXASNAVA ----

PYXASNAVA::PYXASNAVA(PYXASNSecurityType t)
    : PYXASNSequence(t),
      type(PYXASN_ORDINARY),
      value(PYXASN_ORDINARY),
      m_attrValueSeparator('='),
      m_quoteMark('\\'),
      m_openQuoteMark('"'),
      m_closeQuoteMark('"'),
      m_oidSubidentSeparator('.'),
      m_hexValueIntroducer('#') {
    register_child(&type);
    register_child(&value);
}

PYXASNAVA::~PYXASNAVA() {}

int PYXASNAVA::set_attr_value_separator(char c) {
    return set_attr_value_separator_IA5(ia5_of(c));
}

int PYXASNAVA::set_quote_mark(char c) {
    return set_quote_mark_IA5(ia5_of(c));
}

int PYXASNAVA::set_open_quote_mark(char c) {
    return set_open_quote_mark_IA5(ia5_of(c));
}

int PYXASNAVA::set_close_quote_mark(char c) {
    return set_close_quote_mark_IA5(ia5_of(c));
}

int PYXASNAVA::set_oid_subident_separator(char c) {
    return set_oid_subident_separator_IA5(ia5_of(c));
}

int PYXASNAVA::set_attr_value_separator_IA5(unsigned char c) {
    m_attrValueSeparator = c;
    return 0;
}

int PYXASNAVA::set_quote_mark_IA5(unsigned char c) {
    m_quoteMark = c;
    return 0;
}

int PYXASNAVA::set_open_quote_mark_IA5(unsigned char c) {
    m_openQuoteMark = c;
    return 0;
}

int PYXASNAVA::set_close_quote_mark_IA5(unsigned char c) {
    m_closeQuoteMark = c;
    return 0;
}

int PYXASNAVA::set_oid_subident_separator_IA5(unsigned char c) {
    m_oidSubidentSeparator = c;
    return 0;
}

int PYXASNAVA::compare(const PYXASNAVA& a, const PYXASNAVA& b) {
    int r = PYXASNObjectID::compare(a.type, b.type);
    if (r != 0)
        return r;
    std::unique_ptr<PYXASNDirectoryString> sa, sb;
    std::uint32_t ca, cb;
    PYXASNStringBytes va, vb;
    if (pyxasn_directoryStringValue(a.value, sa, ca, va) &&
        pyxasn_directoryStringValue(b.value, sb, cb, vb)) {
        // A PrintableString's printable text is its bytes.
        if (ca == PYXASN_CODESET_PRINTABLE && cb == PYXASN_CODESET_PRINTABLE)
            return compare_printable(va, vb);
        int result;
        if (compare_universal(ca, va, cb, vb, result))
            return result;
    }
    return PYXASNObject::compare(a, b);
}

// ---- PYXASNRDN ----

PYXASNRDN::PYXASNRDN(PYXASNSecurityType t)
    : PYXASNSetOf<PYXASNAVA>(t),
      m_avaSeparator(','),
      m_attrValueSeparator('='),
      m_quoteMark('\\'),
      m_openQuoteMark('"'),
      m_closeQuoteMark('"'),
      m_oidSubidentSeparator('.') {}

PYXASNRDN::~PYXASNRDN() {}

int PYXASNRDN::set_ava_separator(char c) {
    return set_ava_separator_IA5(ia5_of(c));
}

int PYXASNRDN::set_attr_value_separator(char c) {
    return set_attr_value_separator_IA5(ia5_of(c));
}

int PYXASNRDN::set_quote_mark(char c) {
    return set_quote_mark_IA5(ia5_of(c));
}

int PYXASNRDN::set_open_quote_mark(char c) {
    return set_open_quote_mark_IA5(ia5_of(c));
}

int PYXASNRDN::set_close_quote_mark(char c) {
    return set_close_quote_mark_IA5(ia5_of(c));
}

int PYXASNRDN::set_oid_subident_separator(char c) {
    return set_oid_subident_separator_IA5(ia5_of(c));
}

int PYXASNRDN::set_ava_separator_IA5(unsigned char c) {
    m_avaSeparator = c;
    propagate_syntax_options();
    return 0;
}

int PYXASNRDN::set_attr_value_separator_IA5(unsigned char c) {
    m_attrValueSeparator = c;
    propagate_syntax_options();
    return 0;
}

int PYXASNRDN::set_quote_mark_IA5(unsigned char c) {
    m_quoteMark = c;
    propagate_syntax_options();
    return 0;
}

int PYXASNRDN::set_open_quote_mark_IA5(unsigned char c) {
    m_openQuoteMark = c;
    propagate_syntax_options();
    return 0;
}

int PYXASNRDN::set_close_quote_mark_IA5(unsigned char c) {
    m_closeQuoteMark = c;
    propagate_syntax_options();
    return 0;
}

int PYXASNRDN::set_oid_subident_separator_IA5(unsigned char c) {
    m_oidSubidentSeparator = c;
    propagate_syntax_options();
    return 0;
}

void PYXASNRDN::propagate_syntax_options() {
    for (unsigned int i = 0; i < m_count; ++i) {
        PYXASNAVA* ava = get_child(i);
        ava->set_attr_value_separator_IA5(m_attrValueSeparator);
        ava->set_quote_mark_IA5(m_quoteMark);
        ava->set_open_quote_mark_IA5(m_openQuoteMark);
        ava->set_close_quote_mark_IA5(m_closeQuoteMark);
        ava->set_oid_subident_separator_IA5(m_oidSubidentSeparator);
    }
}

// The stored order is the order compared: two RDNs holding the same AVAs in
// another order differ.
int PYXASNRDN::compare(const PYXASNRDN& a, const PYXASNRDN& b) {
    if (!a.is_present() || !b.is_present())
        return PYXASNObject::compare(a, b);
    if (a.m_count != b.m_count)
        return a.m_count < b.m_count ? -1 : 1;
    // Encodings a name comparison has already made are used as they are.
    if (a.cache_valid() && b.cache_valid() && same_bytes(a.m_encoding, b.m_encoding))
        return 0;
    for (unsigned int i = 0; i < a.m_count; ++i) {
        int r = PYXASNAVA::compare(*a.get_child(i), *b.get_child(i));
        if (r != 0)
            return r;
    }
    return 0;
}

// ---- PYXASNx500Name ----

PYXASNx500Name::PYXASNx500Name(PYXASNSecurityType)
    : PYXASNSequenceOf<PYXASNRDN>(PYXASN_ORDINARY),
      m_rdnSeparator('/'),
      m_avaSeparator(','),
      m_attrValueSeparator('='),
      m_quoteMark('\\'),
      m_openQuoteMark('"'),
      m_closeQuoteMark('"'),
      m_oidSubidentSeparator('.'),
      m_rdnBigEndian(true),
      m_leadingRdnSeparator(true) {
    set_syntax_OSF();
}

PYXASNx500Name::~PYXASNx500Name() {
    drop_kept();
}

void PYXASNx500Name::drop_kept() const {
    if (PYXASNx500NameKey* k = m_key.load(std::memory_order_relaxed)) {
        m_key.store(nullptr, std::memory_order_relaxed);
        delete k;
    }
    if (PYXASNx500NamePrint* p = m_printed.load(std::memory_order_relaxed)) {
        m_printed.store(nullptr, std::memory_order_relaxed);
        delete p;
    }
}

int PYXASNx500Name::set_rdn_separator(char c) {
    return set_rdn_separator_IA5(ia5_of(c));
}

int PYXASNx500Name::set_ava_separator(char c) {
    return set_ava_separator_IA5(ia5_of(c));
}

int PYXASNx500Name::set_attr_value_separator(char c) {
    return set_attr_value_separator_IA5(ia5_of(c));
}

int PYXASNx500Name::set_quote_mark(char c) {
    return set_quote_mark_IA5(ia5_of(c));
}

int PYXASNx500Name::set_open_quote_mark(char c) {
    return set_open_quote_mark_IA5(ia5_of(c));
}

int PYXASNx500Name::set_close_quote_mark(char c) {
    return set_close_quote_mark_IA5(ia5_of(c));
}

int PYXASNx500Name::set_oid_subident_separator(char c) {
    return set_oid_subident_separator_IA5(ia5_of(c));
}

int PYXASNx500Name::set_rdn_separator_IA5(unsigned char c) {
    m_rdnSeparator = c;
    propagate_syntax_options();
    return 0;
}

int PYXASNx500Name::set_ava_separator_IA5(unsigned char c) {
    m_avaSeparator = c;
    propagate_syntax_options();
    return 0;
}

int PYXASNx500Name::set_attr_value_separator_IA5(unsigned char c) {
    m_attrValueSeparator = c;
    propagate_syntax_options();
    return 0;
}

int PYXASNx500Name::set_quote_mark_IA5(unsigned char c) {
    m_quoteMark = c;
    propagate_syntax_options();
    return 0;
}

int PYXASNx500Name::set_open_quote_mark_IA5(unsigned char c) {
    m_openQuoteMark = c;
    propagate_syntax_options();
    return 0;
}

int PYXASNx500Name::set_close_quote_mark_IA5(unsigned char c) {
    m_closeQuoteMark = c;
    propagate_syntax_options();
    return 0;
}

int PYXASNx500Name::set_oid_subident_separator_IA5(unsigned char c) {
    m_oidSubidentSeparator = c;
    propagate_syntax_options();
    return 0;
}

int PYXASNx500Name::set_rdn_bigendian(bool on) {
    m_rdnBigEndian = on;
    return 0;
}

int PYXASNx500Name::set_leading_rdn_separator(bool on) {
    m_leadingRdnSeparator = on;
    return 0;
}

int PYXASNx500Name::set_syntax_OSF() {
    set_rdn_separator('/');
    set_ava_separator(',');
    set_quote_mark('\\');
    set_open_quote_mark('"');
    set_close_quote_mark('"');
    set_attr_value_separator('=');
    set_oid_subident_separator('.');
    set_rdn_bigendian(true);
    set_leading_rdn_separator(true);
    return 0;
}

int PYXASNx500Name::set_syntax_1779() {
    set_rdn_separator(';');
    set_ava_separator('+');
    set_quote_mark('\\');
    set_open_quote_mark('"');
    set_close_quote_mark('"');
    set_attr_value_separator('=');
    set_oid_subident_separator('.');
    set_rdn_bigendian(false);
    set_leading_rdn_separator(false);
    return 0;
}

void PYXASNx500Name::propagate_syntax_options() {
    for (unsigned int i = 0; i < m_count; ++i) {
        PYXASNRDN* rdn = get_child(i);
        rdn->set_quote_mark_IA5(m_quoteMark);
        rdn->set_attr_value_separator_IA5(m_attrValueSeparator);
        rdn->set_open_quote_mark_IA5(m_openQuoteMark);
        rdn->set_close_quote_mark_IA5(m_closeQuoteMark);
        rdn->set_oid_subident_separator_IA5(m_oidSubidentSeparator);
        rdn->set_ava_separator_IA5(m_avaSeparator);
    }
}

// A kept key belongs to a name that was present when it was made and whose
// encoding has been kept since: any change, absence included, drops both.
int PYXASNx500Name::compare(const PYXASNx500Name& a, const PYXASNx500Name& b) {
    const PYXASNx500NameKey* ka = a.m_key.load(std::memory_order_acquire);
    const PYXASNx500NameKey* kb = b.m_key.load(std::memory_order_acquire);
    if (ka && kb && a.cache_valid() && b.cache_valid() && a.m_count == b.m_count) {
        if (ka->exact && kb->exact) {
            const std::size_t na = ka->bytes.size(), nb = kb->bytes.size();
            if (na == nb && bytes_equal(ka->bytes.data(), kb->bytes.data(), na))
                return 0;
            const std::size_t at = first_difference(ka->bytes.data(), na, kb->bytes.data(), nb);
            // Everything before is equal, and the two values there order as bytes.
            if (at < na && at < nb && (ka->avaAt[at] & kb->avaAt[at] & kByteOrdered))
                return ka->bytes[at] < kb->bytes[at] ? -1 : 1;
            return compare_keys(*ka, *kb, a.m_count, at);
        }
        return compare_keys(*ka, *kb, a.m_count);
    }
    return compare_names(a, b);
}

int PYXASNx500Name::compare_names(const PYXASNx500Name& a, const PYXASNx500Name& b) {
    if (!a.is_present() || !b.is_present())
        return PYXASNObject::compare(a, b);
    if (a.m_count != b.m_count)
        return a.m_count < b.m_count ? -1 : 1;
    if (&a == &b)
        return 0;
    // A name is mostly compared again and again (a trusted name against every
    // issuer it signed): its key, made once, makes that a pass over bytes.
    const PYXASNx500NameKey* ka = a.comparison_key();
    const PYXASNx500NameKey* kb = ka ? b.comparison_key() : nullptr;
    if (ka && kb)
        return compare_keys(*ka, *kb, a.m_count);
    if (a.cache_valid() && b.cache_valid() && same_bytes(a.m_encoding, b.m_encoding))
        return 0;
    for (unsigned int i = 0; i < a.m_count; ++i) {
        int r = PYXASNRDN::compare(*a.get_child(i), *b.get_child(i));
        if (r != 0)
            return r;
    }
    a.get_encoding();
    b.get_encoding();
    return 0;
}

void PYXASNx500Name::invalidate_encoding() const {
    drop_kept();
    PYXASNSequenceOf<PYXASNRDN>::invalidate_encoding();
}

// Made only while the encoding is kept, so that any later change below the
// name, which drops the encoding, drops the key too.
const PYXASNx500NameKey* PYXASNx500Name::make_comparison_key() const {
    if (get_encoding() != 0 || !cache_valid())
        return nullptr;
    for (unsigned int i = 0; i < m_count; ++i)
        if (!get_child(i)->is_present())
            return nullptr;
    auto key = std::make_unique<PYXASNx500NameKey>();
    // Sized once: a key mostly takes fewer bytes than the DER it comes from.
    std::size_t avaCount = 0;
    for (unsigned int i = 0; i < m_count; ++i) avaCount += get_child(i)->get_child_count();
    key->avas.reserve(avaCount);
    key->rdnEnds.reserve(m_count);
    key->bytes.reserve(m_encoding.size() + 16);
    for (unsigned int i = 0; i < m_count; ++i) {
        const PYXASNRDN& rdn = *get_child(i);
        put_u32(key->bytes, rdn.get_child_count());
        for (unsigned int j = 0; j < rdn.get_child_count(); ++j) add_ava(*key, *rdn.get_child(j));
        key->rdnEnds.push_back({static_cast<std::uint32_t>(key->avas.size()),
                                static_cast<std::uint32_t>(key->bytes.size())});
    }
    // The value bytes are pointed to only once the key stopped growing: they
    // end its entry, before the terminating 0 where there is one.
    for (PYXASNx500NameKey::Ava& e : key->avas)
        if (e.kind != PYXASNx500NameKey::kOther)
            e.value.p = key->bytes.data() + (e.end - e.value.n - (e.terminated ? 1 : 0));
    key->avaAt.assign(key->bytes.size(), kNoAva);
    if (key->exact && key->avas.size() < kNoAva) {
        for (std::size_t k = 0; k < key->avas.size(); ++k) {
            const PYXASNx500NameKey::Ava& e = key->avas[k];
            std::memset(key->avaAt.data() + e.begin, static_cast<int>(k), e.end - e.begin);
            if (e.terminated && e.ascii && e.kind == PYXASNx500NameKey::kString)
                std::memset(key->avaAt.data() + e.valueBegin, static_cast<int>(k | kByteOrdered),
                            e.end - e.valueBegin);
        }
    }
    if (!cache_valid())
        return nullptr;  // reading the values changed something after all
    PYXASNx500NameKey* kept = nullptr;
    if (m_key.compare_exchange_strong(kept, key.get(), std::memory_order_acq_rel,
                                      std::memory_order_acquire))
        return key.release();
    return kept;
}

bool PYXASNx500Name::isSameClass(const PYXASNObject& o) {
    return o.getRTTI() == &PYXASNx500Name::isSameClass;
}

PYXASNRTTI PYXASNx500Name::getRTTI() const {
    return &PYXASNx500Name::isSameClass;
}
