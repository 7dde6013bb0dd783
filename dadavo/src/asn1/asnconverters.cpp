// The code-set converters and the T.61 tables.
#include "asnconverters.h"

#include <array>
#include <cstdint>

#include "asncharstring.h"
#include "asnstringvalue.h"

namespace {

// ---- Output ----

// Collects output bytes in a small block so that a converter appends to the
// caller's buffer in runs, not byte by byte.
class Sink {
public:
    explicit Sink(PYXASNBuffer& out) : out_(out), entry_(out.remaining) {}
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    void put(unsigned char b) {
        if (n_ == sizeof block_)
            flush();
        block_[n_++] = b;
    }
    void put16(std::uint32_t u) {
        put(static_cast<unsigned char>(u >> 8));
        put(static_cast<unsigned char>(u));
    }
    void put32(std::uint32_t u) {
        put16(u >> 16);
        put16(u);
    }
    // Writes what is held; the buffer layer's own error, if any, wins over
    // the converter's result.
    int finish(int rc) {
        flush();
        return error_ ? error_ : rc;
    }
    // Failure that leaves the caller's buffer as it was on entry.
    int refuse() {
        n_ = 0;
        out_.set_length(entry_);
        return error_ ? error_ : ASN_CANT_CONVERT;
    }

private:
    void flush() {
        if (n_ && !error_)
            error_ = out_.append(block_, n_);
        n_ = 0;
    }

    PYXASNBuffer& out_;
    std::uint32_t entry_;
    int error_ = 0;
    std::uint32_t n_ = 0;
    unsigned char block_[256];
};

// ---- Units ----

// A view of whole units of `size` bytes; false when the last one is cut short.
bool whole_units(const PYXASNCBuffer& in, std::uint32_t size) {
    return in.remaining % size == 0;
}

const unsigned char* bytes_of(const PYXASNCBuffer& in) {
    return in.remaining ? in.current : nullptr;
}

std::uint32_t unit16(const unsigned char* p) {
    return std::uint32_t(p[0]) << 8 | p[1];
}

std::uint32_t unit32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// ---- UTF-8 ----

// Text below 0x80 reads the same in UTF-8 and IA5, so it is copied in one run.
bool all_ascii(const PYXASNCBuffer& in) {
    const unsigned char* p = bytes_of(in);
    unsigned char any = 0;
    for (std::uint32_t i = 0; i < in.remaining; ++i) any |= p[i];
    return any < 0x80;
}

constexpr std::uint32_t kUtf8Limit = 0x80000000u;

void put_utf8(Sink& sink, std::uint32_t c) {
    if (c < 0x80) {
        sink.put(static_cast<unsigned char>(c));
        return;
    }
    if (c >= kUtf8Limit)
        return;  // no UTF-8 form: dropped
    int follow;
    unsigned char lead;
    if (c < 0x800) {
        follow = 1, lead = 0xC0;
    } else if (c < 0x10000) {
        follow = 2, lead = 0xE0;
    } else if (c < 0x200000) {
        follow = 3, lead = 0xF0;
    } else if (c < 0x4000000) {
        follow = 4, lead = 0xF8;
    } else {
        follow = 5, lead = 0xFC;
    }
    sink.put(static_cast<unsigned char>(lead | (c >> (6 * follow))));
    for (int k = follow - 1; k >= 0; --k)
        sink.put(static_cast<unsigned char>(0x80 | ((c >> (6 * k)) & 0x3F)));
}

constexpr int kBadLead = -1;

// How many bytes follow a lead byte.
int utf8_follow(unsigned char lead) {
    if (lead < 0x80)
        return 0;
    if (lead < 0xC0)
        return kBadLead;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC)
        return 4;
    if (lead < 0xFE)
        return 5;
    return kBadLead;
}

// What the marker bits of a sequence with that many following bytes add to
// the shifted sum of its bytes.
constexpr std::uint32_t kUtf8Marks[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                         0x03C82080u, 0xFA082080u, 0x82082080u};

// Decodes one character after another and hands each to `take`, which
// answers false for a character the target cannot hold. Continuation bytes
// are taken as they come.
template <class Take>
int decode_utf8(const PYXASNCBuffer& in, Sink& sink, Take take) {
    const unsigned char* p = bytes_of(in);
    std::uint32_t n = in.remaining;
    for (std::uint32_t i = 0; i < n;) {
        int follow = utf8_follow(p[i]);
        if (follow == kBadLead || std::uint32_t(follow) >= n - i)
            return sink.finish(ASN_CANT_CONVERT);
        std::uint32_t c = 0;
        for (int k = 0; k <= follow; ++k) c = (c << 6) + p[i + k];
        c -= kUtf8Marks[follow];
        if (!take(sink, c))
            return sink.finish(ASN_CANT_CONVERT);
        i += follow + 1;
    }
    return sink.finish(0);
}

// ---- T.61 ----

// Characters U+00A4 to U+017F: the T.61 bytes, the first in the high half
// and the second, when there is one, in the low half; 0 where T.61 has no
// form.
constexpr std::uint32_t kT61TableFirst = 0xA4;
constexpr std::uint32_t kT61TableEnd = 0x180;
constexpr std::uint16_t kBmpToT61[kT61TableEnd - kT61TableFirst] = {
    0xA800, 0xA500, 0x0000, 0xA700, 0xC820, 0x0000, 0xE300, 0xAB00,  // U+00A4
    0x0000, 0x0000, 0x0000, 0x0000, 0xB000, 0xB100, 0xB200, 0xB300,  // U+00AC
    0xC220, 0xB500, 0xB600, 0xB700, 0xCB20, 0x0000, 0xEB00, 0xBB00,  // U+00B4
    0xBC00, 0xBD00, 0xBE00, 0xBF00, 0xC141, 0xC241, 0xC341, 0xC441,  // U+00BC
    0xC841, 0xCA41, 0xE100, 0xCB43, 0xC145, 0xC245, 0xC345, 0xC845,  // U+00C4
    0xC149, 0xC249, 0xC349, 0xC849, 0xE200, 0xC44E, 0xC14F, 0xC24F,  // U+00CC
    0xC34F, 0xC44F, 0xC84F, 0xB400, 0xE900, 0xC155, 0xC255, 0xC355,  // U+00D4
    0xC855, 0xC259, 0xEC00, 0xFB00, 0xC161, 0xC261, 0xC361, 0xC461,  // U+00DC
    0xC861, 0xCA61, 0xF100, 0xCB63, 0xC165, 0xC265, 0xC365, 0xC865,  // U+00E4
    0xC169, 0xC269, 0xC369, 0xC869, 0xF300, 0xC46E, 0xC16F, 0xC26F,  // U+00EC
    0xC36F, 0xC46F, 0xC86F, 0xB800, 0xF900, 0xC175, 0xC275, 0xC375,  // U+00F4
    0xC875, 0xC279, 0xFC00, 0xC879, 0xC541, 0xC561, 0xC641, 0xC661,  // U+00FC
    0xCE41, 0xCE61, 0xC243, 0xC263, 0xC343, 0xC363, 0xC743, 0xC763,  // U+0104
    0xCF43, 0xCF63, 0xCF44, 0xCF64, 0x0000, 0xF200, 0xC545, 0xC565,  // U+010C
    0x0000, 0x0000, 0xC745, 0xC765, 0xCE45, 0xCE65, 0xCF45, 0xCF65,  // U+0114
    0xC347, 0xC367, 0xC647, 0xC667, 0xC747, 0xC767, 0xCB47, 0xCB67,  // U+011C
    0xC348, 0xC368, 0xE400, 0xF400, 0xC449, 0xC469, 0xC549, 0xC569,  // U+0124
    0x0000, 0x0000, 0xCE49, 0xCE69, 0xC749, 0xF500, 0xE600, 0xF600,  // U+012C
    0xC34A, 0xC36A, 0xCB4B, 0xCB6B, 0xF000, 0xC24C, 0xC26C, 0xCB4C,  // U+0134
    0xCB6C, 0xCF4C, 0xCF6C, 0xE700, 0xF700, 0xE800, 0xF800, 0xC24E,  // U+013C
    0xC26E, 0xCB4E, 0xCB6E, 0xCF4E, 0xCF6E, 0xEF00, 0xEE00, 0xFE00,  // U+0144
    0xC54F, 0xC56F, 0x0000, 0x0000, 0xCD4F, 0xCD6F, 0xEA00, 0xFA00,  // U+014C
    0xC252, 0xC272, 0xCB52, 0xCB72, 0xCF52, 0xCF72, 0xC253, 0xC273,  // U+0154
    0xC353, 0xC373, 0xCB53, 0xCB73, 0xCF53, 0xCF73, 0xCB54, 0xCB74,  // U+015C
    0xCF54, 0xCF74, 0xED00, 0xFD00, 0xC455, 0xC475, 0xC555, 0xC575,  // U+0164
    0xC655, 0xC675, 0xCA55, 0xCA75, 0xCD55, 0xCD75, 0xCE55, 0xCE75,  // U+016C
    0xC357, 0xC377, 0xC359, 0xC379, 0xC859, 0xC25A, 0xC27A, 0xC75A,  // U+0174
    0xC77A, 0xCF5A, 0xCF7A, 0x0000,                                  // U+017C
};
static_assert(sizeof kBmpToT61 / sizeof kBmpToT61[0] == 220, "U+00A4 to U+017F");

// The lone non-spacing diacritics, for U+E006 to U+E013.
constexpr unsigned char kPrivateDiacritics[14] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                                                  0xC8, 0xCA, 0xCD, 0xCF, 0xCB, 0xCE, 0xCC};
constexpr std::uint32_t kPrivateFirst = 0xE006;

// Spacing accents written as a diacritic followed by a blank.
struct SpacingAccent {
    std::uint16_t bmp;
    unsigned char diacritic;
};
constexpr SpacingAccent kSpacingAccents[7] = {{0x203E, 0xC5}, {0x02D8, 0xC6}, {0x02D9, 0xC7},
                                              {0x02DA, 0xCA}, {0x02DD, 0xCD}, {0x02DB, 0xCE},
                                              {0x02C7, 0xCF}};

constexpr unsigned char kDiacriticFirst = 0xC1;
constexpr unsigned char kDiacriticLast = 0xCF;
constexpr std::uint16_t kNoForm = 0xFFFF;

// T.61 bytes from 0xA4 on, read alone.
constexpr std::uint16_t kT61HighToBmp[0x100 - kT61TableFirst] = {
    // 0xA4
    0x0024, 0x00A5, 0x0023, 0x00A7, 0x00A4, kNoForm, kNoForm, 0x00AB,
    // 0xAC
    kNoForm, kNoForm, kNoForm, kNoForm, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    // 0xB4
    0x00D7, 0x00B5, 0x00B6, 0x00B7, 0x00F7, kNoForm, kNoForm, 0x00BB,
    // 0xBC
    0x00BC, 0x00BD, 0x00BE, 0x00BF, kNoForm, 0xE006, 0xE007, 0xE008,
    // 0xC4
    0xE009, 0xE00A, 0xE00B, 0xE00C, 0xE00D, kNoForm, 0xE00E, 0xE011,
    // 0xCC
    0xE013, 0xE00F, 0xE012, 0xE010, kNoForm, kNoForm, kNoForm, kNoForm,
    // 0xD4
    kNoForm, kNoForm, kNoForm, kNoForm, kNoForm, kNoForm, kNoForm, kNoForm,
    // 0xDC
    kNoForm, kNoForm, kNoForm, kNoForm, 0x2126, 0x00C6, 0x00D0, 0x00AA,
    // 0xE4
    0x0126, kNoForm, 0x0132, 0x013F, 0x0141, 0x00D8, 0x0152, 0x00BA,
    // 0xEC
    0x00DE, 0x0166, 0x014A, 0x0149, 0x0138, 0x00E6, 0x0111, 0x00F0,
    // 0xF4
    0x0127, 0x0131, 0x0133, 0x0140, 0x0142, 0x00F8, 0x0153, 0x00DF,
    // 0xFC
    0x00FE, 0x0167, 0x014B, kNoForm};
static_assert(sizeof kT61HighToBmp / sizeof kT61HighToBmp[0] == 92, "0xA4 to 0xFF");

// Diacritic and base byte to the precomposed character (0: no pair): the
// two-byte entries of the table above read backwards, and the spacing
// accents.
using PairTable = std::array<std::array<std::uint16_t, 256>, kDiacriticLast - kDiacriticFirst + 1>;

constexpr PairTable make_pairs() {
    PairTable pairs{};
    for (std::uint32_t c = kT61TableFirst; c < kT61TableEnd; ++c) {
        std::uint16_t t = kBmpToT61[c - kT61TableFirst];
        if (t & 0xFF)
            pairs[(t >> 8) - kDiacriticFirst][t & 0xFF] = static_cast<std::uint16_t>(c);
    }
    for (const SpacingAccent& a : kSpacingAccents)
        pairs[a.diacritic - kDiacriticFirst][0x20] = a.bmp;
    return pairs;
}

constexpr PairTable kT61Pairs = make_pairs();

// Characters below U+00A4 that T.61 leaves out or moves.
constexpr std::uint32_t kNumberSign = 0x23;
constexpr std::uint32_t kDollarSign = 0x24;
constexpr unsigned char kT61NumberSign = 0xA6;
constexpr unsigned char kT61DollarSign = 0xA4;

bool missing_from_t61(std::uint32_t c) {
    switch (c) {
        case 0x5C:
        case 0x5E:
        case 0x60:
        case 0x7B:
        case 0x7D:
        case 0x7E:
            return true;
        default:
            return false;
    }
}

// Writes one character in T.61; false when it has no form.
bool put_t61(Sink& sink, std::uint32_t c) {
    if (c < kT61TableFirst) {
        if (c == kNumberSign) {
            sink.put(kT61NumberSign);
        } else if (c == kDollarSign) {
            sink.put(kT61DollarSign);
        } else if (missing_from_t61(c)) {
            return false;
        } else {
            sink.put(static_cast<unsigned char>(c));
        }
        return true;
    }
    if (c < kT61TableEnd) {
        std::uint16_t t = kBmpToT61[c - kT61TableFirst];
        if (t == 0)
            return false;
        sink.put(static_cast<unsigned char>(t >> 8));
        if (t & 0xFF)
            sink.put(static_cast<unsigned char>(t));
        return true;
    }
    if (c >= kPrivateFirst && c < kPrivateFirst + sizeof kPrivateDiacritics) {
        sink.put(kPrivateDiacritics[c - kPrivateFirst]);
        return true;
    }
    if (c == 0x2126) {
        sink.put(0xE0);
        return true;
    }
    for (const SpacingAccent& a : kSpacingAccents) {
        if (a.bmp == c) {
            sink.put(a.diacritic);
            sink.put(0x20);
            return true;
        }
    }
    return false;
}

// Decodes T.61 character by character and hands each to `take`; refuses
// (leaving the caller's buffer as it was) a byte without form or a
// character `take` cannot hold.
template <class Take>
int decode_t61(const PYXASNCBuffer& in, Sink& sink, Take take) {
    const unsigned char* p = bytes_of(in);
    std::uint32_t n = in.remaining;
    for (std::uint32_t i = 0; i < n; ++i) {
        unsigned char b = p[i];
        std::uint32_t c;
        if (b < kT61TableFirst) {
            if (b == kNumberSign || b == kDollarSign || missing_from_t61(b))
                return sink.refuse();
            c = b;
        } else if (b >= kDiacriticFirst && b <= kDiacriticLast && i + 1 < n &&
                   kT61Pairs[b - kDiacriticFirst][p[i + 1]] != 0) {
            c = kT61Pairs[b - kDiacriticFirst][p[++i]];
        } else {
            c = kT61HighToBmp[b - kT61TableFirst];
            if (c == kNoForm)
                return sink.refuse();
        }
        if (!take(sink, c))
            return sink.refuse();
    }
    return sink.finish(0);
}

// ---- Fixed-width narrowing ----

// Copies the low `keep` bytes of every unit of `size` bytes whose other bytes
// are zero; refuses a unit that does not narrow or a cut-short last unit.
int narrow(const PYXASNCBuffer& in, PYXASNBuffer& out, std::uint32_t size, std::uint32_t keep) {
    Sink sink(out);
    if (!whole_units(in, size))
        return sink.refuse();
    const unsigned char* p = bytes_of(in);
    for (std::uint32_t i = 0; i < in.remaining; i += size) {
        for (std::uint32_t k = 0; k < size - keep; ++k)
            if (p[i + k] != 0)
                return sink.refuse();
        for (std::uint32_t k = size - keep; k < size; ++k) sink.put(p[i + k]);
    }
    return sink.finish(0);
}

// Copies every byte after checking all of them; nothing is written on failure.
template <class Allowed>
int checked_copy(const PYXASNCBuffer& in, PYXASNBuffer& out, Allowed allowed) {
    const unsigned char* p = bytes_of(in);
    for (std::uint32_t i = 0; i < in.remaining; ++i)
        if (!allowed(p[i]))
            return ASN_CANT_CONVERT;
    return out.append(in);
}

}  // namespace

// clang-format off
const unsigned char pyxasn_printableTable[256] = {
    // 0x00-0x1F: none
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // blank ' ( ) + , - . / 0-9 : = ?
    1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1,
    // A-Z
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
    // a-z
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
    // 0x80-0xFF: none
};
// clang-format on

// ---- To UTF-8 ----

int pyxasn_U2UTF8(const PYXASNCBuffer& in, PYXASNBuffer& out) {
    Sink sink(out);
    if (!whole_units(in, 4))
        return sink.refuse();
    const unsigned char* p = bytes_of(in);
    for (std::uint32_t i = 0; i < in.remaining; i += 4) put_utf8(sink, unit32(p + i));
    return sink.finish(0);
}

int pyxasn_BMP2UTF8(const PYXASNCBuffer& in, PYXASNBuffer& out) {
    Sink sink(out);
    if (!whole_units(in, 2))
        return sink.refuse();
    const unsigned char* p = bytes_of(in);
    for (std::uint32_t i = 0; i < in.remaining; i += 2) put_utf8(sink, unit16(p + i));
    return sink.finish(0);
}

int pyxasn_IA52UTF8(const PYXASNCBuffer& in, PYXASNBuffer& out) {
    if (all_ascii(in))
        return out.append(in);
    Sink sink(out);
    const unsigned char* p = bytes_of(in);
    for (std::uint32_t i = 0; i < in.remaining; ++i) put_utf8(sink, p[i]);
    return sink.finish(0);
}

// ---- From UTF-8 ----

int pyxasn_UTF82U(const PYXASNCBuffer& in, PYXASNBuffer& out) {
    Sink sink(out);
    return decode_utf8(in, sink, [](Sink& s, std::uint32_t c) {
        s.put32(c);
        return true;
    });
}

int pyxasn_UTF82BMP(const PYXASNCBuffer& in, PYXASNBuffer& out) {
    Sink sink(out);
    return decode_utf8(in, sink, [](Sink& s, std::uint32_t c) {
        if (c > 0xFFFF)
            return false;
        s.put16(c);
        return true;
    });
}

int pyxasn_UTF82IA5(const PYXASNCBuffer& in, PYXASNBuffer& out) {
    if (all_ascii(in))
        return out.append(in);
    Sink sink(out);
    return decode_utf8(in, sink, [](Sink& s, std::uint32_t c) {
        if (c > 0xFF)
            return false;
        s.put(static_cast<unsigned char>(c));
        return true;
    });
}

// ---- Between the fixed-width forms ----

int pyxasn_U2BMP(const PYXASNCBuffer& in, PYXASNBuffer& out) {
    return narrow(in, out, 4, 2);
}

int pyxasn_U2IA5(const PYXASNCBuffer& in, PYXASNBuffer& out) {
    return narrow(in, out, 4, 1);
}

int pyxasn_BMP2IA5(const PYXASNCBuffer& in, PYXASNBuffer& out) {
    return narrow(in, out, 2, 1);
}

int pyxasn_BMP2U(const PYXASNCBuffer& in, PYXASNBuffer& out) {
    Sink sink(out);
    if (!whole_units(in, 2))
        return sink.refuse();
    const unsigned char* p = bytes_of(in);
    for (std::uint32_t i = 0; i < in.remaining; i += 2) sink.put32(unit16(p + i));
    return sink.finish(0);
}

int pyxasn_IA52BMP(const PYXASNCBuffer& in, PYXASNBuffer& out) {
    Sink sink(out);
    const unsigned char* p = bytes_of(in);
    for (std::uint32_t i = 0; i < in.remaining; ++i) sink.put16(p[i]);
    return sink.finish(0);
}

int pyxasn_IA52U(const PYXASNCBuffer& in, PYXASNBuffer& out) {
    Sink sink(out);
    const unsigned char* p = bytes_of(in);
    for (std::uint32_t i = 0; i < in.remaining; ++i) sink.put32(p[i]);
    return sink.finish(0);
}

// ---- Byte checks ----

int pyxasn_IA52P(const PYXASNCBuffer& in, PYXASNBuffer& out) {
    return checked_copy(in, out, pyxasn_isPrintable);
}

int pyxasn_IA52V(const PYXASNCBuffer& in, PYXASNBuffer& out) {
    return checked_copy(in, out, pyxasn_isVisible);
}

int pyxasn_P2IA5(const PYXASNCBuffer& in, PYXASNBuffer& out) {
    return out.append(in);
}

// ---- T.61 ----

int pyxasn_BMP2T61(const PYXASNCBuffer& in, PYXASNBuffer& out) {
    Sink sink(out);
    if (!whole_units(in, 2))
        return sink.refuse();
    const unsigned char* p = bytes_of(in);
    for (std::uint32_t i = 0; i < in.remaining; i += 2)
        if (!put_t61(sink, unit16(p + i)))
            return sink.refuse();
    return sink.finish(0);
}

int pyxasn_T612BMP(const PYXASNCBuffer& in, PYXASNBuffer& out) {
    Sink sink(out);
    return decode_t61(in, sink, [](Sink& s, std::uint32_t c) {
        s.put16(c);
        return true;
    });
}

// The same as widening to BMP and converting that, without the middle copy.
int pyxasn_IA52T61(const PYXASNCBuffer& in, PYXASNBuffer& out) {
    Sink sink(out);
    const unsigned char* p = bytes_of(in);
    for (std::uint32_t i = 0; i < in.remaining; ++i)
        if (!put_t61(sink, p[i]))
            return sink.refuse();
    return sink.finish(0);
}

int pyxasn_T612IA5(const PYXASNCBuffer& in, PYXASNBuffer& out) {
    Sink sink(out);
    return decode_t61(in, sink, [](Sink& s, std::uint32_t c) {
        if (c > 0xFF)
            return false;
        s.put(static_cast<unsigned char>(c));
        return true;
    });
}

// ---- Reading as Universal text ----

PYXASNUniversalReader::PYXASNUniversalReader(std::uint32_t codeset, const PYXASNStringBytes& value)
    : m_codeset(codeset), m_p(value.p), m_n(value.n), m_i(0), m_failed(false) {
    switch (codeset) {
        case PYXASN_CODESET_PRINTABLE:
        case PYXASN_CODESET_IA5:
        case PYXASN_CODESET_VISIBLE:
        case PYXASN_CODESET_UNIVERSAL:
        case PYXASN_CODESET_UTF8:
        case PYXASN_CODESET_T61:
            break;
        case PYXASN_CODESET_BMP:
            // The widening refuses a cut-short last unit before it writes anything.
            m_failed = value.n % 2 != 0;
            break;
        default:
            m_failed = true;
    }
}

bool PYXASNUniversalReader::next(std::uint32_t& unit, std::uint32_t& size) {
    if (m_failed || m_i == m_n)
        return false;
    const unsigned char* p = m_p + m_i;
    std::uint32_t left = m_n - m_i;
    size = 4;
    switch (m_codeset) {
        case PYXASN_CODESET_PRINTABLE:
        case PYXASN_CODESET_IA5:
        case PYXASN_CODESET_VISIBLE:
            unit = p[0];
            m_i += 1;
            return true;
        case PYXASN_CODESET_BMP:
            unit = unit16(p);
            m_i += 2;
            return true;
        case PYXASN_CODESET_UNIVERSAL:
            // Copied as it is, a cut-short last unit included.
            if (left < 4) {
                unit = 0;
                for (std::uint32_t k = 0; k < left; ++k)
                    unit |= std::uint32_t(p[k]) << (24 - 8 * k);
                size = left;
                m_i = m_n;
                return true;
            }
            unit = unit32(p);
            m_i += 4;
            return true;
        case PYXASN_CODESET_UTF8: {
            int follow = utf8_follow(p[0]);
            if (follow == kBadLead || std::uint32_t(follow) >= left) {
                m_failed = true;
                return false;
            }
            std::uint32_t c = 0;
            for (int k = 0; k <= follow; ++k) c = (c << 6) + p[k];
            unit = c - kUtf8Marks[follow];
            m_i += follow + 1;
            return true;
        }
        case PYXASN_CODESET_T61: {
            unsigned char b = p[0];
            m_i += 1;
            if (b < kT61TableFirst) {
                if (b == kNumberSign || b == kDollarSign || missing_from_t61(b)) {
                    m_failed = true;
                    return false;
                }
                unit = b;
            } else if (b >= kDiacriticFirst && b <= kDiacriticLast && left > 1 &&
                       kT61Pairs[b - kDiacriticFirst][p[1]] != 0) {
                unit = kT61Pairs[b - kDiacriticFirst][p[1]];
                m_i += 1;
            } else {
                unit = kT61HighToBmp[b - kT61TableFirst];
                if (unit == kNoForm) {
                    m_failed = true;
                    return false;
                }
            }
            return true;
        }
        default:
            m_failed = true;
            return false;
    }
}

bool PYXASNUniversalReader::rest_converts() {
    switch (m_codeset) {
        case PYXASN_CODESET_UTF8: {
            // A byte below 0x80 is a character of its own.
            std::uint32_t i = m_i;
            while (i < m_n && m_p[i] < 0x80) ++i;
            m_i = i;
            break;
        }
        case PYXASN_CODESET_T61:
            break;
        default:
            // Every unit of the other code sets converts.
            return !m_failed;
    }
    std::uint32_t unit, size;
    while (next(unit, size)) {
    }
    return !m_failed;
}
