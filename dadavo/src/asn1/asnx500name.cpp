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

// What the orderings read from a name, copied out once into one block. Its
// bytes hold the RDN count, then per RDN its AVA count (unless it is one, as
// mostly) and per AVA its code set, type and value, a PrintableString's value
// folded as its rule reads it; so two keys with the same bytes come from
// names every rule finds equal (when no entry is left to the objects). Where
// two keys first differ, the byte's table entry tells the AVA that holds it
// and whether the two bytes there order the names by themselves.
struct PYXASNx500NameKey {
    enum Kind : unsigned char {
        kPrintable,  // a PrintableString: compared without case and blanks
        kString,     // another DirectoryString that converts to Universal text
        kOther,      // compared through the objects, as the rules fall back
    };
    struct Ava {
        const PYXASNAVA* ava;
        const std::uint32_t* arcs;
        PYXASNStringBytes value;   // as the value holds it
        PYXASNStringBytes folded;  // a PrintableString as its entry holds it
        std::uint32_t arcCount;
        std::uint32_t codeset;
        std::uint32_t begin, end;  // its entry in bytes
        std::uint32_t rdn;
        Kind kind;
        bool ascii;  // a code set whose bytes below 0x80 are characters, and only those
        // Folding dropped blanks after the text, which the rule still reads
        // against a longer text's next character.
        bool trailingBlank;
    };
    struct RdnEnd {
        std::uint32_t ava;   // one past the RDN's last AVA
        std::uint32_t byte;  // one past the RDN's part of bytes
    };

    std::uint32_t size;     // the bytes; zeros follow them up to padded
    std::uint32_t padded;   // a whole number of scan steps; the table follows
    std::uint32_t otherAt;  // the first entry left to the objects, or size
    std::uint32_t rdnCount;
    Ava* avas;
    RdnEnd* rdnEnds;

    static constexpr std::size_t kHeader = 32;
    const unsigned char* bytes() const {
        return reinterpret_cast<const unsigned char*>(this) + kHeader;
    }
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(this) + kHeader; }
    const unsigned char* table() const { return bytes() + padded; }
    bool exact() const { return otherAt == size; }
};

namespace {

using Key = PYXASNx500NameKey;
static_assert(sizeof(Key) <= Key::kHeader, "the bytes follow the header");

constexpr std::uint32_t kScanStep = 32;

// Table entries: the AVA whose entry holds the byte in the low bits (kNoAva
// for the counts and past the AVAs the bits can tell), and whether the byte
// orders the names where the keys first differ: as a smaller byte is less
// (counts, values whose bytes are their characters' order) or as the
// difference of two folded characters.
constexpr unsigned char kNoAva = 0x3F;
constexpr unsigned char kOrdered = 0x40;
constexpr unsigned char kFolded = 0x80;

// No code set's first byte: the entry of a value the objects compare. The
// code set byte also tells a value ended by a 0 byte it does not hold, and a
// UTF8String of ASCII alone.
constexpr unsigned char kOtherMark = 0xFF;
// Nor this: an RDN of another AVA count than one, the count next.
constexpr unsigned char kCountMark = 0xFE;
constexpr unsigned char kTerminated = 0x40;
constexpr unsigned char kAsciiUTF8 = 0x80;

// The offset of the first byte in which two keys differ, or n or more when
// their first n bytes are equal; both hold n rounded up to kScanStep bytes,
// 16-aligned, and a key holds one byte at least.
inline std::uint32_t first_key_difference(const unsigned char* a, const unsigned char* b,
                                          std::uint32_t n) {
#ifdef __SSE2__
    std::size_t i = 0;
    do {
        __m128i lo = _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(a + i)),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(b + i)));
        __m128i hi = _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(a + i + 16)),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(b + i + 16)));
        if (_mm_movemask_epi8(_mm_and_si128(lo, hi)) != 0xFFFF) {
            std::uint32_t same = static_cast<std::uint32_t>(_mm_movemask_epi8(lo)) |
                                 static_cast<std::uint32_t>(_mm_movemask_epi8(hi)) << 16;
            return static_cast<std::uint32_t>(i) + static_cast<std::uint32_t>(__builtin_ctz(~same));
        }
        i += kScanStep;
    } while (i < n);
    return n;
#else
    for (std::uint32_t i = 0; i < n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            return i + static_cast<std::uint32_t>(__builtin_ctzll(x ^ y) / 8);
    }
    return n;
#endif
}

// The writers below count when out is null.

// Base 128, high bit set on all but the last byte: short, and one text per value.
std::uint32_t put_u32(unsigned char* out, std::uint32_t v) {
    unsigned char b[5];
    std::uint32_t n = 0;
    do {
        b[4 - n] = static_cast<unsigned char>((v & 0x7F) | (n ? 0x80 : 0));
        v >>= 7;
        ++n;
    } while (v);
    if (out)
        std::memcpy(out, b + 5 - n, n);
    return n;
}

// A count whose bytes are in the order of the counts: one byte below 0xFF,
// else 0xFF and four bytes, high first.
std::uint32_t put_count(unsigned char* out, std::uint32_t v) {
    if (v < 0xFF) {
        if (out)
            out[0] = static_cast<unsigned char>(v);
        return 1;
    }
    if (out) {
        out[0] = 0xFF;
        for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    }
    return 5;
}

// The attribute types of most names in one byte each, any other in full:
// one text per type either way.
std::uint32_t put_type(unsigned char* out, const std::uint32_t* arcs, std::uint32_t n) {
    if (n == 4 && arcs[0] == 2 && arcs[1] == 5 && arcs[2] == 4 && arcs[3] < 0x40) {
        if (out)
            out[0] = static_cast<unsigned char>(0x80 | arcs[3]);  // 2.5.4.x
        return 1;
    }
    if (n == 7 && arcs[0] == 0 && arcs[1] == 9 && arcs[2] == 2342 && arcs[3] == 19200300 &&
        arcs[4] == 100 && arcs[5] == 1 && arcs[6] < 0x40) {
        if (out)
            out[0] = static_cast<unsigned char>(0x40 | arcs[6]);  // 0.9.2342.19200300.100.1.x
        return 1;
    }
    std::uint32_t k = 0;
    if (out)
        out[0] = 0;
    ++k;
    k += put_u32(out ? out + k : nullptr, n);
    for (std::uint32_t i = 0; i < n; ++i) k += put_u32(out ? out + k : nullptr, arcs[i]);
    return k;
}

// The text the case- and blank-insensitive rule reads: no blanks before or
// after, one for each inner run, capitals. Tells whether blanks followed the
// text.
std::uint32_t fold_printable(const PYXASNStringBytes& v, unsigned char* out, bool& trailing) {
    std::uint32_t i = 0, n = 0;
    while (i < v.n && v.p[i] == kBlank) ++i;
    bool blank = false;
    for (; i < v.n; ++i) {
        const unsigned char c = v.p[i];
        if (c == kBlank) {
            blank = true;
            continue;
        }
        if (blank) {
            if (out)
                out[n] = kBlank;
            ++n;
            blank = false;
        }
        if (out)
            out[n] = PYXASNIA5String::toUpper(c);
        ++n;
    }
    trailing = blank;
    return n;
}

// compare_printable of two values from their folded texts: the same walk,
// except that a text followed by blanks still sets a blank against the
// longer one's next character.
int compare_folded(const Key::Ava& a, const Key::Ava& b) {
    const PYXASNStringBytes &fa = a.folded, &fb = b.folded;
    const std::size_t at = first_difference(fa.p, fa.n, fb.p, fb.n);
    if (at < fa.n && at < fb.n)
        return int(fa.p[at]) - int(fb.p[at]);
    if (fa.n == fb.n)
        return 0;
    if (at == fa.n) {
        const int c = fb.p[at];
        return a.trailingBlank && c != kBlank ? int(kBlank) - c : -1;
    }
    const int c = fa.p[at];
    return b.trailingBlank && c != kBlank ? c - int(kBlank) : 1;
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

// An AVA as the key will hold it, its value still where the AVA keeps it.
struct AvaDraft {
    Key::Ava e;
    bool terminated;  // no 0 byte in the value: a 0 byte ends it instead of a length
    bool folds;       // a PrintableString that folding changes
    std::uint32_t valueSize;
    std::uint32_t entrySize;
};

// A value that is no string, or whose text does not convert, is left to the
// objects; scratch keeps a value that had to be read through its DER.
void draft_ava(AvaDraft& d, const PYXASNAVA& ava, std::uint32_t rdn,
               std::unique_ptr<PYXASNDirectoryString>& scratch) {
    Key::Ava& e = d.e;
    e = Key::Ava{&ava, nullptr, {}, {}, 0, 0, 0, 0, rdn, Key::kOther, false, false};
    d.terminated = d.folds = false;
    d.valueSize = 0;
    d.entrySize = 1;
    std::uint32_t* arcs = nullptr;
    unsigned int n = 0;
    PYXASNStringBytes v;
    if (!ava.type.is_present() || ava.type.get_value(arcs, n) != 0 ||
        !pyxasn_directoryStringValue(ava.value, scratch, e.codeset, v) || e.codeset >= 0x3F ||
        !(same_order_codeset(e.codeset, v) || PYXASNUniversalReader(e.codeset, v).rest_converts()))
        return;
    e.kind = e.codeset == PYXASN_CODESET_PRINTABLE ? Key::kPrintable : Key::kString;
    e.arcs = arcs;
    e.arcCount = n;
    e.value = v;
    e.ascii = ascii_is_itself(e.codeset) && all_ascii(v);
    d.terminated = v.n == 0 || std::memchr(v.p, 0, v.n) == nullptr;
    d.valueSize = v.n;
    if (e.kind == Key::kPrintable) {
        d.valueSize = fold_printable(v, nullptr, e.trailingBlank);
        bool changes = d.valueSize != v.n;
        for (std::uint32_t i = 0; !changes && i < v.n; ++i)
            changes = PYXASNIA5String::toUpper(v.p[i]) != v.p[i];
        d.folds = changes;
    }
    d.entrySize = 1 + put_type(nullptr, arcs, n) +
                  (d.terminated ? d.valueSize + 1 : put_u32(nullptr, d.valueSize) + d.valueSize);
}

inline bool bytes_equal(const unsigned char* a, const unsigned char* b, std::size_t n) {
    return first_difference(a, n, b, n) == n;
}

// The order of two AVAs as PYXASNAVA::compare gives it, from their entries.
int compare_entries(const Key::Ava& a, const Key::Ava& b, const Key& ka, const Key& kb) {
    if (a.kind == Key::kOther || b.kind == Key::kOther)
        return PYXASNAVA::compare(*a.ava, *b.ava);
    const std::uint32_t na = a.end - a.begin;
    if (na == b.end - b.begin && bytes_equal(ka.bytes() + a.begin, kb.bytes() + b.begin, na))
        return 0;
    // The type's order: fewer arcs first, then arc by arc.
    if (a.arcCount != b.arcCount)
        return a.arcCount < b.arcCount ? -1 : 1;
    for (std::uint32_t i = 0; i < a.arcCount; ++i)
        if (a.arcs[i] != b.arcs[i])
            return a.arcs[i] < b.arcs[i] ? -1 : 1;
    if (a.kind == Key::kPrintable && b.kind == Key::kPrintable)
        return compare_folded(a, b);
    // Such characters are their own Universal units, in the same order.
    if (a.ascii && b.ascii)
        return compare_bytes(a.value, b.value);
    int result;
    if (compare_universal(a.codeset, a.value, b.codeset, b.value, result))
        return result;
    return PYXASNObject::compare(*a.ava, *b.ava);
}

// The order of RDN i of two names as PYXASNRDN::compare gives it, from AVA
// from of the RDN on when the ones before are known equal.
int compare_rdn_entries(const Key& ka, const Key& kb, std::uint32_t i, std::uint32_t from = 0) {
    const std::uint32_t fa = i ? ka.rdnEnds[i - 1].ava : 0, fb = i ? kb.rdnEnds[i - 1].ava : 0;
    const std::uint32_t ca = ka.rdnEnds[i].ava - fa, cb = kb.rdnEnds[i].ava - fb;
    if (ca != cb)
        return ca < cb ? -1 : 1;
    for (std::uint32_t j = from; j < ca; ++j) {
        int r = compare_entries(ka.avas[fa + j], kb.avas[fb + j], ka, kb);
        if (r != 0)
            return r;
    }
    return 0;
}

// The order of two names of as many RDNs whose keys are equal before byte at
// (or wholly, when at is their size) and whose bytes there do not tell.
int compare_keys_from(const Key& ka, const Key& kb, std::uint32_t at) {
    // The same bytes hold the same entries in both keys, equal up to the
    // first one left to the objects.
    const std::uint32_t from = at < ka.otherAt ? at : ka.otherAt;
    std::uint32_t rdn = 0, ava = 0;
    const unsigned int k = from < ka.size ? ka.table()[from] & kNoAva : kNoAva;
    if (k != kNoAva) {
        rdn = ka.avas[k].rdn;
        ava = k - (rdn ? ka.rdnEnds[rdn - 1].ava : 0);
    } else {
        while (rdn < ka.rdnCount && ka.rdnEnds[rdn].byte <= from) ++rdn;
    }
    for (; rdn < ka.rdnCount; ++rdn, ava = 0) {
        int r = compare_rdn_entries(ka, kb, rdn, ava);
        if (r != 0)
            return r;
    }
    return 0;
}

// The order of two names of as many RDNs from their keys, whose first
// differing byte is at, or at least n, the shorter size, when there is none.
inline int compare_keys_at(const Key& ka, const Key& kb, std::uint32_t at, std::uint32_t n) {
    if (at >= n)  // equal through the shorter, so equal in length too
        return ka.exact() ? 0 : compare_keys_from(ka, kb, n);
    const unsigned char t = ka.table()[at];
    const int x = ka.bytes()[at], y = kb.bytes()[at];
    if (t & kOrdered)
        return x < y ? -1 : 1;
    // Two folded characters; a 0 ends the other text.
    if ((t & kFolded) && y != 0)
        return x - y;
    return compare_keys_from(ka, kb, at);
}

inline int compare_keys(const Key& ka, const Key& kb) {
    const std::uint32_t n = ka.size < kb.size ? ka.size : kb.size;
    return compare_keys_at(ka, kb, first_key_difference(ka.bytes(), kb.bytes(), n), n);
}

// Made once per name; one block, freed with operator delete.
Key* make_key(const PYXASNx500Name& name) {
    const unsigned int rdnCount = name.get_child_count();
    std::uint32_t avaCount = 0;
    for (unsigned int i = 0; i < rdnCount; ++i) avaCount += name.get_child(i)->get_child_count();

    // The AVAs are read first, to size the block.
    AvaDraft local[16];
    std::unique_ptr<AvaDraft[]> many;
    AvaDraft* drafts = local;
    if (avaCount > 16) {
        many.reset(new AvaDraft[avaCount]);
        drafts = many.get();
    }
    std::vector<std::unique_ptr<PYXASNDirectoryString>> kept;
    std::uint32_t size = put_count(nullptr, rdnCount), raw = 0;
    for (unsigned int i = 0, k = 0; i < rdnCount; ++i) {
        const PYXASNRDN& rdn = *name.get_child(i);
        if (rdn.get_child_count() != 1)
            size += 1 + put_count(nullptr, rdn.get_child_count());
        for (unsigned int j = 0; j < rdn.get_child_count(); ++j, ++k) {
            std::unique_ptr<PYXASNDirectoryString> scratch;
            AvaDraft& d = drafts[k];
            draft_ava(d, *rdn.get_child(j), i, scratch);
            if (scratch)
                kept.push_back(std::move(scratch));
            size += d.entrySize;
            if (d.folds)
                raw += d.e.value.n;  // the value's own bytes, which its entry does not hold
        }
    }
    const std::uint32_t padded = (size + kScanStep - 1) / kScanStep * kScanStep;
    const std::size_t tableAt = Key::kHeader + padded;
    const std::size_t avasAt = (tableAt + size + 7) / 8 * 8;
    const std::size_t endsAt = avasAt + sizeof(Key::Ava) * avaCount;
    const std::size_t rawAt = endsAt + sizeof(Key::RdnEnd) * rdnCount;
    void* block = ::operator new(rawAt + raw);
    Key* key = new (block) Key{};
    unsigned char* base = static_cast<unsigned char*>(block);
    std::memset(base + Key::kHeader, 0, padded);
    key->size = size;
    key->padded = padded;
    key->otherAt = size;
    key->rdnCount = rdnCount;
    key->avas = reinterpret_cast<Key::Ava*>(base + avasAt);
    key->rdnEnds = reinterpret_cast<Key::RdnEnd*>(base + endsAt);
    unsigned char* b = key->bytes();
    unsigned char* table = base + tableAt;
    unsigned char* side = base + rawAt;
    // Bytes before the first entry left to the objects may order names.
    auto mark = [&](std::uint32_t from, std::uint32_t to, unsigned char t) {
        if (to > from)
            std::memset(table + from, key->otherAt == size ? t : (t & kNoAva), to - from);
    };
    std::uint32_t at = put_count(b, rdnCount);
    mark(0, at, kNoAva | kOrdered);
    for (unsigned int i = 0, k = 0; i < rdnCount; ++i) {
        const PYXASNRDN& rdn = *name.get_child(i);
        if (rdn.get_child_count() != 1) {
            // The other RDN may start with an AVA here: the counts order only after the mark.
            b[at] = kCountMark;
            mark(at, at + 1, kNoAva);
            ++at;
            std::uint32_t c = put_count(b + at, rdn.get_child_count());
            mark(at, at + c, kNoAva | kOrdered);
            at += c;
        }
        for (unsigned int j = 0; j < rdn.get_child_count(); ++j, ++k) {
            const AvaDraft& d = drafts[k];
            Key::Ava& e = key->avas[k];
            e = d.e;
            e.begin = at;
            const unsigned char index = k < kNoAva ? static_cast<unsigned char>(k) : kNoAva;
            if (e.kind == Key::kOther) {
                b[at++] = kOtherMark;
                if (key->otherAt == size)
                    key->otherAt = e.begin;
                e.end = at;
                mark(e.begin, at, index);
                continue;
            }
            const bool asciiUTF8 = e.ascii && e.codeset == PYXASN_CODESET_UTF8;
            b[at++] = static_cast<unsigned char>(e.codeset | (d.terminated ? kTerminated : 0) |
                                                 (asciiUTF8 ? kAsciiUTF8 : 0));
            at += put_type(b + at, e.arcs, e.arcCount);
            if (!d.terminated)
                at += put_u32(b + at, d.valueSize);
            const std::uint32_t valueAt = at;
            if (e.kind == Key::kPrintable) {
                bool trailing;
                fold_printable(d.e.value, b + at, trailing);
                e.folded.p = b + at;
                e.folded.n = d.valueSize;
            } else if (d.valueSize) {
                std::memcpy(b + at, d.e.value.p, d.valueSize);
            }
            at += d.valueSize;
            if (d.terminated)
                b[at++] = 0;
            e.end = at;
            // A folded text's end is read with the blanks that followed it.
            const std::uint32_t last = e.kind == Key::kPrintable && d.terminated ? at - 1 : at;
            unsigned char order = 0;
            if (d.terminated && e.kind == Key::kPrintable)
                order = kFolded;
            else if (d.terminated && (e.codeset == PYXASN_CODESET_IA5 || asciiUTF8))
                order = kOrdered;
            mark(e.begin, valueAt, index);
            mark(valueAt, last, index | order);
            mark(last, at, index);
            // The value's own bytes: its entry's, unless folding changed them.
            if (d.folds) {
                std::memcpy(side, d.e.value.p, e.value.n);
                e.value.p = side;
                side += e.value.n;
            } else {
                e.value.p = b + valueAt;
            }
        }
        key->rdnEnds[i] = {k, at};
    }
    return key;
}

void free_key(Key* k) {
    k->~Key();
    ::operator delete(k);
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
        free_key(k);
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

// A key is kept only for a name that was present when it was made and whose
// encoding has been kept since: any change, absence included, drops it, so
// a kept key is all the check there is.
int PYXASNx500Name::compare(const PYXASNx500Name& a, const PYXASNx500Name& b) {
    const PYXASNx500NameKey* ka = a.m_key.load(std::memory_order_acquire);
    const PYXASNx500NameKey* kb = b.m_key.load(std::memory_order_acquire);
    if (ka && kb)
        return compare_keys(*ka, *kb);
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
        return compare_keys(*ka, *kb);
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
    std::unique_ptr<PYXASNx500NameKey, void (*)(PYXASNx500NameKey*)> key(make_key(*this), free_key);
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
