// The text forms of X.500 names: parsing and printing in the IA5, BMP,
// Universal and UTF-8 forms, and host characters on the way in. One set of
// algorithms runs on every form; a form gives the unit size, how a type is
// narrowed to IA5 and which string type a value becomes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "asncharstring.h"
#include "asncodeset.h"
#include "asnconverters.h"
#include "asnoidnames.h"
#include "asnstringvalue.h"
#include "asnx500name.h"
#include "asnx500print.h"
#include "pyxasnoid.h"

namespace {

constexpr std::uint32_t kBlank = 0x20;
constexpr unsigned char kNoMapping = 0xFF;

// ---- Forms ----

// Bytes below 0x80 read the same in IA5 and UTF-8.
bool ascii(const PYXASNStringBytes& v) {
    unsigned char any = 0;
    for (std::uint32_t i = 0; i < v.n; ++i) any |= v.p[i];
    return any < 0x80;
}

struct FormIA5 {
    static constexpr std::uint32_t kCodeSet = PYXASN_CODESET_IA5;
    static constexpr std::uint32_t kUnit = 1;
    static int narrow(const PYXASNCBuffer& in, PYXASNBuffer& out) { return out.append(in); }
    static int set_string(PYXASNDirectoryString& s, const PYXASNCBuffer& text) {
        return s.set_value_IA5(text, true);
    }
    // Values whose bytes are already the text of the form.
    static bool as_is(std::uint32_t cs, const PYXASNStringBytes& v) {
        return cs == PYXASN_CODESET_PRINTABLE || cs == PYXASN_CODESET_IA5 ||
               cs == PYXASN_CODESET_VISIBLE || (cs == PYXASN_CODESET_UTF8 && ascii(v));
    }
};

struct FormUTF8 {
    static constexpr std::uint32_t kCodeSet = PYXASN_CODESET_UTF8;
    static constexpr std::uint32_t kUnit = 1;
    static int narrow(const PYXASNCBuffer& in, PYXASNBuffer& out) { return out.append(in); }
    static int set_string(PYXASNDirectoryString& s, const PYXASNCBuffer& text) {
        return s.set_value_UTF8(text);
    }
    static bool as_is(std::uint32_t cs, const PYXASNStringBytes& v) {
        return cs == PYXASN_CODESET_UTF8 || cs == PYXASN_CODESET_PRINTABLE ||
               cs == PYXASN_CODESET_VISIBLE || (cs == PYXASN_CODESET_IA5 && ascii(v));
    }
};

struct FormBMP {
    static constexpr std::uint32_t kCodeSet = PYXASN_CODESET_BMP;
    static constexpr std::uint32_t kUnit = 2;
    static int narrow(const PYXASNCBuffer& in, PYXASNBuffer& out) {
        return pyxasn_BMP2IA5(in, out);
    }
    static int set_string(PYXASNDirectoryString& s, const PYXASNCBuffer& text) {
        return s.set_value_BMP(text);
    }
    static bool as_is(std::uint32_t cs, const PYXASNStringBytes&) {
        return cs == PYXASN_CODESET_BMP;
    }
};

struct FormUniv {
    static constexpr std::uint32_t kCodeSet = PYXASN_CODESET_UNIVERSAL;
    static constexpr std::uint32_t kUnit = 4;
    static int narrow(const PYXASNCBuffer& in, PYXASNBuffer& out) { return pyxasn_U2IA5(in, out); }
    static int set_string(PYXASNDirectoryString& s, const PYXASNCBuffer& text) {
        return s.set_value_Univ(text);
    }
    static bool as_is(std::uint32_t cs, const PYXASNStringBytes&) {
        return cs == PYXASN_CODESET_UNIVERSAL;
    }
};

// A text as units of its form. Only whole units are ever read.
template <class Form>
class Units {
public:
    explicit Units(const PYXASNCBuffer& v)
        : p_(v.remaining ? v.current : nullptr), n_(v.remaining / Form::kUnit) {}
    Units(const unsigned char* p, std::uint32_t n) : p_(p), n_(n) {}

    static bool whole(const PYXASNCBuffer& v) { return v.remaining % Form::kUnit == 0; }

    std::uint32_t size() const { return n_; }
    std::uint32_t operator[](std::uint32_t i) const {
        const unsigned char* u = p_ + i * Form::kUnit;
        std::uint32_t c = 0;
        for (std::uint32_t k = 0; k < Form::kUnit; ++k) c = c << 8 | u[k];
        return c;
    }
    const unsigned char* at(std::uint32_t i) const { return p_ + i * Form::kUnit; }
    Units sub(std::uint32_t from, std::uint32_t to) const { return Units(at(from), to - from); }
    PYXASNCBuffer view() const {
        return PYXASNCBuffer(const_cast<unsigned char*>(p_), n_ * Form::kUnit);
    }

private:
    const unsigned char* p_;
    std::uint32_t n_;
};

// Appends as PYXASNBuffer::append does; the short pieces of a print mostly
// fit the room the print reserved, and are then copied in place.
int append_bytes(PYXASNBuffer& out, const unsigned char* p, std::uint32_t n) {
    const unsigned char* block = out.get_block();
    if (block && n != 0) {
        std::less<const unsigned char*> before;
        std::uint32_t capacity = out.get_capacity();
        if (!before(out.current, block) && !before(block + capacity, out.current) &&
            std::uint64_t(out.current - block) + out.remaining + n <= capacity) {
            std::memcpy(out.current + out.remaining, p, n);
            out.remaining += n;
            return 0;
        }
    }
    return out.append(p, n);
}

// Appends the unit of IA5 byte c: 00 c in BMP, 00 00 00 c in Universal.
template <class Form>
void put_unit(PYXASNBuffer& out, unsigned char c) {
    unsigned char unit[Form::kUnit] = {};
    unit[Form::kUnit - 1] = c;
    append_bytes(out, unit, Form::kUnit);
}

// ---- Cutting ----

struct Quoting {
    unsigned char escape;
    unsigned char open;
    unsigned char close;
};

// Cuts the text at separators outside quotes and hands each piece to take,
// which answers 0 or an error that ends the cutting. A piece keeps its quote
// and escape characters; a separator at the very end starts no new piece.
template <class Form, class Take>
int cut(const Units<Form>& text, std::uint32_t separator, const Quoting& q, Take take) {
    std::uint32_t start = 0;
    bool quoted = false;
    for (std::uint32_t i = 0; i < text.size(); ++i) {
        std::uint32_t u = text[i];
        if (u == q.escape && i + 1 < text.size() && text[i + 1] == separator) {
            ++i;
        } else if (!quoted && u == separator) {
            int r = take(text.sub(start, i));
            if (r != 0)
                return r;
            start = i + 1;
        } else if (!quoted && u == q.open) {
            quoted = true;
        } else if (quoted && u == q.close) {
            quoted = false;
        }
    }
    if (start < text.size())
        return take(text.sub(start, text.size()));
    return 0;
}

// ---- Values ----

// Leading blanks dropped, a run of blanks outside quotes kept as one, quotes
// removed, an escaped unit taken literally, trailing blanks removed.
template <class Form>
int unquote(const Units<Form>& text, const Quoting& q, PYXASNBuffer& out) {
    std::uint32_t i = 0, n = text.size();
    while (i < n && text[i] == kBlank) ++i;
    bool quoted = false;
    while (i < n) {
        std::uint32_t u = text[i];
        if (u == q.escape) {
            if (i + 1 == n)
                return ASN_VALUE_OVERFLOW;
            out.append(text.at(i + 1), Form::kUnit);
            i += 2;
        } else if (!quoted && u == kBlank) {
            out.append(text.at(i), Form::kUnit);
            while (i < n && text[i] == kBlank) ++i;
        } else if (quoted && u == q.close) {
            quoted = false;
            ++i;
        } else if (!quoted && u == q.open) {
            quoted = true;
            ++i;
        } else {
            out.append(text.at(i), Form::kUnit);
            ++i;
        }
    }
    Units<Form> result(out);
    std::uint32_t keep = result.size();
    while (keep > 0 && result[keep - 1] == kBlank) --keep;
    out.set_length(keep * Form::kUnit);
    return 0;
}

int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// An even, non-zero number of hex digits as bytes; false for anything else.
bool decode_hex(const PYXASNCBuffer& digits, PYXASNBuffer& out) {
    if (digits.remaining == 0 || digits.remaining % 2 != 0)
        return false;
    for (std::uint32_t i = 0; i < digits.remaining; i += 2) {
        int hi = hex_digit(digits.current[i]), lo = hex_digit(digits.current[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.append(static_cast<unsigned char>(hi << 4 | lo));
    }
    return true;
}

const char kHexDigits[] = "0123456789abcdef";

// ---- Keywords ----

const std::uint32_t kTitle[] = {2, 5, 4, 12};
const std::uint32_t kDomainComponent[] = {0, 9, 2342, 19200300, 100, 1, 25};
const std::uint32_t kStreetAddress[] = {2, 5, 4, 9};

struct Keyword {
    const char* keyword;
    const std::uint32_t* arcs;
    unsigned int count;
};

// Fifteen slots; the search stops at the first empty one.
const Keyword kKeywords[15] = {
    {"C", PYXASNOID::VALUE_CountryName, 4},
    {"O", PYXASNOID::VALUE_OrganizationName, 4},
    {"OU", PYXASNOID::VALUE_OrganizationUnitName, 4},
    {"CN", PYXASNOID::VALUE_CommonName, 4},
    {"L", PYXASNOID::VALUE_LocalityName, 4},
    {"ST", PYXASNOID::VALUE_StateOrProvinceName, 4},
    {"T", kTitle, 4},
    {"PC", PYXASNOID::VALUE_PostalCode, 4},
    {"MAIL", PYXASNOID::VALUE_EmailAddress, 7},
    {"DC", kDomainComponent, 7},
    {"STREET", kStreetAddress, 4},
};

const Keyword* keyword_of(const PYXASNCBuffer& type) {
    std::uint32_t i = 0;
    while (i < type.remaining && type.current[i] == kBlank) ++i;
    std::uint32_t n = type.remaining - i;
    for (const Keyword& k : kKeywords) {
        if (!k.keyword)
            break;
        std::uint32_t len = 0;
        while (k.keyword[len]) ++len;
        if (len == n && (n == 0 || std::equal(k.keyword, k.keyword + n, type.current + i)))
            return &k;
    }
    return nullptr;
}

// Arc by arc: the keywords' identifiers differ in their last arcs, too few
// for a library compare to pay.
bool same_arcs(const Keyword& k, const std::uint32_t* arcs, unsigned int n) {
    if (k.count != n)
        return false;
    for (unsigned int i = n; i-- > 0;)
        if (k.arcs[i] != arcs[i])
            return false;
    return true;
}

// The keywords of the X.520 types 2.5.4.x, by x: most of what names hold.
struct X520Keywords {
    static constexpr std::uint32_t kArcs = 32;
    const Keyword* byArc[kArcs] = {};
    X520Keywords() {
        for (const Keyword& k : kKeywords) {
            if (!k.keyword)
                break;
            if (k.count == 4 && k.arcs[0] == 2 && k.arcs[1] == 5 && k.arcs[2] == 4 &&
                k.arcs[3] < kArcs && !byArc[k.arcs[3]])
                byArc[k.arcs[3]] = &k;
        }
    }
};

// The keyword of the type; arcs and n are the type's own when present is
// true, else the type is asked arc by arc.
const Keyword* keyword_of(const PYXASNObjectID& type, bool present, const std::uint32_t* arcs,
                          unsigned int n) {
    if (present && n == 4 && arcs[0] == 2 && arcs[1] == 5 && arcs[2] == 4) {
        static const X520Keywords x520;
        return arcs[3] < X520Keywords::kArcs ? x520.byArc[arcs[3]] : nullptr;
    }
    for (const Keyword& k : kKeywords) {
        if (!k.keyword)
            break;
        if (present ? same_arcs(k, arcs, n) : type.is_equal(k.arcs, k.count))
            return &k;
    }
    return nullptr;
}

// ---- Host characters ----

// Every character through the host-to-IA5 table; one without a mapping
// becomes subst, itself through the table, or 0xFF.
void host_to_IA5(const unsigned char* s, std::uint32_t n, char subst, PYXASNBuffer& out) {
    int replacement = pyxasn_hostToIA5(subst);
    unsigned char fill = replacement < 0 ? kNoMapping : static_cast<unsigned char>(replacement);
    for (std::uint32_t i = 0; i < n; ++i) {
        int c = pyxasn_hostToIA5(static_cast<char>(s[i]));
        out.append(c < 0 ? fill : static_cast<unsigned char>(c));
    }
}

// Puts out back to its length on entry unless the print succeeded.
class PrintGuard {
public:
    explicit PrintGuard(PYXASNBuffer& out) : out_(out), entry_(out.remaining) {}
    int done(int r) {
        if (r != 0)
            out_.set_length(entry_);
        return r;
    }

private:
    PYXASNBuffer& out_;
    std::uint32_t entry_;
};

// Gathers the small parts of a print (types, separators, hex text) as units
// of the form and appends them in runs. Nothing reaches the output before
// flush, so a failed print has nothing of them to take back.
template <class Form>
class Pieces {
public:
    explicit Pieces(PYXASNBuffer& out) : out_(out) {}
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;

    void put(unsigned char c) {
        if (n_ + Form::kUnit > sizeof block_)
            flush();
        for (std::uint32_t k = 1; k < Form::kUnit; ++k) block_[n_++] = 0;
        block_[n_++] = c;
    }
    void put(const char* s) {
        for (; *s; ++s) put(static_cast<unsigned char>(*s));
    }
    void put(const PYXASNCBuffer& ia5) {
        for (std::uint32_t i = 0; i < ia5.remaining; ++i) put(ia5.current[i]);
    }
    // Decimal arcs joined by full stops.
    void put_arcs(const std::uint32_t* arcs, unsigned int n) {
        for (unsigned int i = 0; i < n; ++i) {
            if (i != 0)
                put('.');
            char digits[10];
            int d = 0;
            std::uint32_t v = arcs[i];
            do {
                digits[d++] = static_cast<char>('0' + v % 10);
                v /= 10;
            } while (v != 0);
            while (d > 0) put(static_cast<unsigned char>(digits[--d]));
        }
    }
    void put_bytes(const PYXASNStringBytes& bytes) {
        if (bytes.n > sizeof block_ - n_) {
            flush();
            if (bytes.n > sizeof block_) {
                append_bytes(out_, bytes.p, bytes.n);
                return;
            }
        }
        if (bytes.n != 0)
            std::memcpy(block_ + n_, bytes.p, bytes.n);
        n_ += bytes.n;
    }
    void put_hex(const PYXASNCBuffer& bytes) {
        for (std::uint32_t i = 0; i < bytes.remaining; ++i) {
            put(static_cast<unsigned char>(kHexDigits[bytes.current[i] >> 4]));
            put(static_cast<unsigned char>(kHexDigits[bytes.current[i] & 0xF]));
        }
    }
    // The buffer layer's error, for the callers that report it.
    int flush() {
        int r = n_ != 0 ? append_bytes(out_, block_, n_) : 0;
        n_ = 0;
        return r;
    }

private:
    PYXASNBuffer& out_;
    std::uint32_t n_ = 0;
    unsigned char block_[256];
};

// One block for a whole name where the buffer has less room, so that the
// print seldom grows it on the way; the guess allows for short values.
template <class Form>
void reserve_for_name(PYXASNBuffer& out, unsigned int rdns) {
    std::uint64_t need = (std::uint64_t(rdns) * 40 + 8) * Form::kUnit;
    const unsigned char* block = out.get_block();
    if (!block) {
        if (!out.current && !out.remaining && need < 0xFFFFFFFFu)
            out.extend(static_cast<std::uint32_t>(need));
        return;
    }
    std::less<const unsigned char*> before;
    if (before(out.current, block) || before(block + out.get_capacity(), out.current))
        return;
    std::uint64_t used = std::uint64_t(out.current - block) + out.remaining;
    if (used > out.get_capacity())
        return;
    std::uint64_t room = out.get_capacity() - used;
    if (room < need && need - room < 0xFFFFFFFFu - out.get_capacity())
        out.extend(static_cast<std::uint32_t>(need - room));
}

// Prints "type=value" with the given separator, after the unit before when
// that is not negative. The type is the registered display name, else the
// keyword, else the dotted form; a value that is no string is written as the
// hex of its DER.
template <class Form>
int print_ava(const PYXASNAVA& ava, int before, unsigned char separator,
              unsigned char hexIntroducer, PYXASNBuffer& out) {
    PrintGuard guard(out);
    Pieces<Form> pieces(out);
    if (before >= 0)
        pieces.put(static_cast<unsigned char>(before));
    bool named = false;
    // With no names registered the lookup would fail for every type.
    if (!pyxasn_oid_names_empty()) {
        PYXASNBuffer typeText(PYXASN_ORDINARY);
        named = ava.type.display_name_printable(typeText) == 0;
        if (named)
            pieces.put(typeText);
    }
    if (!named) {
        std::uint32_t* arcs = nullptr;
        unsigned int n = 0;
        bool present = ava.type.is_present() && ava.type.get_value(arcs, n) == 0;
        if (const Keyword* k = keyword_of(ava.type, present, arcs, n)) {
            pieces.put(k->keyword);
        } else if (present) {
            pieces.put_arcs(arcs, n);
        } else {
            PYXASNBuffer typeText(PYXASN_ORDINARY);
            int r = ava.type.display_printable(typeText);
            if (r != 0)
                return guard.done(r);
            pieces.put(typeText);
        }
    }
    pieces.put(separator);

    std::unique_ptr<PYXASNDirectoryString> scratch;
    std::uint32_t codeset;
    PYXASNStringBytes text;
    if (pyxasn_directoryStringValue(ava.value, scratch, codeset, text)) {
        int r;
        if (Form::as_is(codeset, text)) {
            // Only the value's own bytes count as a failure to put out the
            // value; the type and separators never did.
            pieces.put_bytes(text);
            r = pieces.flush();
            if (text.n == 0)
                r = 0;
        } else {
            pieces.flush();
            r = pyxasn_convertValue(codeset, text.view(), Form::kCodeSet, out, ava.get_secure());
        }
        return guard.done(r == 0 ? 0 : ASN_CANT_CONVERT);
    }
    PYXASNBuffer der(ava.get_secure());
    int r = ava.value.write(der);
    if (r != 0)
        return guard.done(r);
    pieces.put(hexIntroducer);
    pieces.put_hex(der);
    pieces.flush();
    return guard.done(0);
}

constexpr int kNothingBefore = -1;

}  // namespace

// ---- PYXASNAVA ----

template <class Form>
int PYXASNAVA::parse(const PYXASNCBuffer& input) {
    Units<Form> text(input);
    std::uint32_t sep = 0;
    while (sep < text.size() && text[sep] != m_attrValueSeparator) ++sep;
    if (sep == text.size())
        return ASN_X500_NO_AVA_SEP;
    if (sep + 1 == text.size())
        return ASN_X500_NO_VALUE;

    PYXASNBuffer typeText(PYXASN_ORDINARY);
    if (Form::narrow(text.sub(0, sep).view(), typeText) != 0)
        return ASN_CANT_CONVERT;
    if (typeText.remaining == 0)
        return ASN_X500_OID_SYNTAX_ERROR;
    const Keyword* keyword = keyword_of(typeText);
    if (keyword) {
        type.set_value(keyword->arcs, keyword->count);
    } else {
        type.empty();
        std::uint32_t arc = 0;
        for (std::uint32_t i = 0; i <= typeText.remaining; ++i) {
            if (i == typeText.remaining || typeText.current[i] == m_oidSubidentSeparator) {
                type.append_subident(arc);
                arc = 0;
                continue;
            }
            unsigned char c = typeText.current[i];
            // An arc beyond 32 bits would silently name another identifier.
            if (c < '0' || c > '9' || arc > (0xFFFFFFFFu - (c - '0')) / 10) {
                type.empty();
                return ASN_X500_OID_SYNTAX_ERROR;
            }
            arc = arc * 10 + (c - '0');
        }
    }

    PYXASNBuffer unquoted(m_secure);
    Quoting q = {m_quoteMark, m_openQuoteMark, m_closeQuoteMark};
    int r = unquote(text.sub(sep + 1, text.size()), q, unquoted);
    if (r != 0)
        return r;

    Units<Form> valueText(unquoted);
    if (!keyword && valueText.size() > 1 && valueText[0] == m_hexValueIntroducer) {
        PYXASNBuffer digits(PYXASN_ORDINARY), der(m_secure);
        if (Form::narrow(valueText.sub(1, valueText.size()).view(), digits) == 0 &&
            decode_hex(digits, der)) {
            // The element must be all of the bytes; what a parse cannot
            // place in the value would be lost.
            PYXASNCBuffer element(der);
            if (value.read(element) == 0 && element.remaining == 0)
                return 0;
        }
    }

    PYXASNDirectoryString s(m_secure);
    r = Form::set_string(s, unquoted);
    if (r != 0)
        return r;
    PYXASNBuffer der(m_secure);
    r = s.write(der);
    if (r != 0)
        return r;
    PYXASNCBuffer element(der);
    return value.read(element);
}

template <class Form>
int PYXASNAVA::print(PYXASNBuffer& out) const {
    return print_ava<Form>(*this, kNothingBefore, m_attrValueSeparator, m_hexValueIntroducer, out);
}

// A failed parse leaves the AVA empty, not half set.
int PYXASNAVA::set_value_IA5(const PYXASNCBuffer& text) {
    int r = parse<FormIA5>(text);
    if (r != 0)
        empty();
    return r;
}

int PYXASNAVA::set_value_BMP(const PYXASNCBuffer& text) {
    int r = Units<FormBMP>::whole(text) ? parse<FormBMP>(text) : ASN_CANT_CONVERT;
    if (r != 0)
        empty();
    return r;
}

int PYXASNAVA::set_value_Univ(const PYXASNCBuffer& text) {
    int r = Units<FormUniv>::whole(text) ? parse<FormUniv>(text) : ASN_CANT_CONVERT;
    if (r != 0)
        empty();
    return r;
}

int PYXASNAVA::set_value_UTF8(const PYXASNCBuffer& text) {
    int r = parse<FormUTF8>(text);
    if (r != 0)
        empty();
    return r;
}

int PYXASNAVA::get_value_IA5(PYXASNBuffer& out) const {
    return print<FormIA5>(out);
}

int PYXASNAVA::get_value_BMP(PYXASNBuffer& out) const {
    return print<FormBMP>(out);
}

int PYXASNAVA::get_value_Univ(PYXASNBuffer& out) const {
    return print<FormUniv>(out);
}

int PYXASNAVA::get_value_UTF8(PYXASNBuffer& out) const {
    return print<FormUTF8>(out);
}

// ---- PYXASNRDN ----

template <class Form>
int PYXASNRDN::parse(const PYXASNCBuffer& input) {
    empty();
    Quoting q = {m_quoteMark, m_openQuoteMark, m_closeQuoteMark};
    int r = cut(Units<Form>(input), m_avaSeparator, q, [this](const Units<Form>& piece) {
        PYXASNAVA* ava = add_child();
        if (!ava)
            return ASN_NO_MEMORY;
        ava->set_attr_value_separator_IA5(m_attrValueSeparator);
        ava->set_quote_mark_IA5(m_quoteMark);
        ava->set_open_quote_mark_IA5(m_openQuoteMark);
        ava->set_close_quote_mark_IA5(m_closeQuoteMark);
        return ava->parse<Form>(piece.view());
    });
    if (r != 0)
        empty();
    return r;
}

template <class Form>
int PYXASNRDN::print(PYXASNBuffer& out) const {
    if (!is_present())
        return ASN_VALUE_NOT_SET;
    PrintGuard guard(out);
    for (unsigned int i = 0; i < m_count; ++i) {
        const PYXASNAVA* ava = get_child(i);
        int r = print_ava<Form>(*ava, i == 0 ? kNothingBefore : m_avaSeparator,
                                ava->m_attrValueSeparator, ava->m_hexValueIntroducer, out);
        if (r != 0)
            return guard.done(r);
    }
    return 0;
}

int PYXASNRDN::set_value_IA5(const PYXASNCBuffer& text) {
    return parse<FormIA5>(text);
}

int PYXASNRDN::set_value_BMP(const PYXASNCBuffer& text) {
    if (!Units<FormBMP>::whole(text)) {
        empty();
        return ASN_CANT_CONVERT;
    }
    return parse<FormBMP>(text);
}

int PYXASNRDN::set_value_Univ(const PYXASNCBuffer& text) {
    if (!Units<FormUniv>::whole(text)) {
        empty();
        return ASN_CANT_CONVERT;
    }
    return parse<FormUniv>(text);
}

int PYXASNRDN::set_value_UTF8(const PYXASNCBuffer& text) {
    return parse<FormUTF8>(text);
}

int PYXASNRDN::get_value_IA5(PYXASNBuffer& out) const {
    return print<FormIA5>(out);
}

int PYXASNRDN::get_value_BMP(PYXASNBuffer& out) const {
    return print<FormBMP>(out);
}

int PYXASNRDN::get_value_Univ(PYXASNBuffer& out) const {
    return print<FormUniv>(out);
}

int PYXASNRDN::get_value_UTF8(PYXASNBuffer& out) const {
    return print<FormUTF8>(out);
}

// ---- PYXASNx500Name ----

template <class Form>
int PYXASNx500Name::parse(const PYXASNCBuffer& input) {
    empty();
    Units<Form> text(input);
    if (text.size() > 0 && text[0] == m_rdnSeparator)
        text = text.sub(1, text.size());
    Quoting q = {m_quoteMark, m_openQuoteMark, m_closeQuoteMark};
    // Pieces are parsed in text order and appended; a reversed text is turned
    // round once at the end rather than by inserting every RDN in front.
    int r = cut(text, m_rdnSeparator, q, [this](const Units<Form>& piece) {
        PYXASNRDN* rdn = add_child();
        if (!rdn)
            return ASN_NO_MEMORY;
        rdn->set_ava_separator_IA5(m_avaSeparator);
        rdn->set_attr_value_separator_IA5(m_attrValueSeparator);
        rdn->set_quote_mark_IA5(m_quoteMark);
        rdn->set_open_quote_mark_IA5(m_openQuoteMark);
        rdn->set_close_quote_mark_IA5(m_closeQuoteMark);
        return rdn->parse<Form>(piece.view());
    });
    if (r != 0) {
        empty();
        return r;
    }
    if (!m_rdnBigEndian) {
        std::reverse(children(), children() + m_count);
        invalidate_encoding();
    }
    set_value_valid();
    return 0;
}

template <class Form>
int PYXASNx500Name::print(PYXASNBuffer& out) const {
    if (!is_present())
        return ASN_VALUE_NOT_SET;
    PrintGuard guard(out);
    if (m_count == 0) {
        put_unit<Form>(out, m_rdnSeparator);
        return 0;
    }
    reserve_for_name<Form>(out, m_count);
    for (unsigned int k = 0; k < m_count; ++k) {
        if (k != 0 || m_leadingRdnSeparator)
            put_unit<Form>(out, m_rdnSeparator);
        unsigned int i = m_rdnBigEndian ? k : m_count - 1 - k;
        int r = get_child(i)->print<Form>(out);
        if (r != 0)
            return guard.done(r);
    }
    return 0;
}

int PYXASNx500Name::set_value_C(const char* s, char subst) {
    std::uint32_t n = 0;
    if (s)
        while (s[n]) ++n;
    PYXASNBuffer text(n, PYXASN_ORDINARY);
    host_to_IA5(reinterpret_cast<const unsigned char*>(s), n, subst, text);
    return set_value_IA5(text);
}

int PYXASNx500Name::set_value_IA5(const PYXASNCBuffer& text) {
    return parse<FormIA5>(text);
}

int PYXASNx500Name::set_value_BMP(const PYXASNCBuffer& text) {
    if (!Units<FormBMP>::whole(text)) {
        empty();
        return ASN_CANT_CONVERT;
    }
    return parse<FormBMP>(text);
}

int PYXASNx500Name::set_value_Univ(const PYXASNCBuffer& text) {
    if (!Units<FormUniv>::whole(text)) {
        empty();
        return ASN_CANT_CONVERT;
    }
    return parse<FormUniv>(text);
}

int PYXASNx500Name::set_value_UTF8(const PYXASNCBuffer& text) {
    return parse<FormUTF8>(text);
}

template <class Put>
bool PYXASNx500Name::print_options(Put put) const {
    // A sensitive value is never copied out of the objects that wipe it.
    if (!pyxasn_oid_names_empty() || !put(m_rdnSeparator) || !put(m_rdnBigEndian) ||
        !put(m_leadingRdnSeparator))
        return false;
    for (unsigned int i = 0; i < m_count; ++i) {
        const PYXASNRDN& rdn = *get_child(i);
        if (!put(rdn.m_avaSeparator))
            return false;
        for (unsigned int j = 0; j < rdn.m_count; ++j) {
            const PYXASNAVA& ava = *rdn.get_child(j);
            if (ava.get_secure() != PYXASN_ORDINARY || !put(ava.m_attrValueSeparator) ||
                !put(ava.m_hexValueIntroducer))
                return false;
        }
    }
    return true;
}

// An unchanged name (its encoding kept, the same separators as its first
// print) prints what it printed then.
int PYXASNx500Name::get_value_IA5(PYXASNBuffer& out) const {
    const PYXASNx500NamePrint* last = m_printed.load(std::memory_order_acquire);
    if (last && cache_valid()) {
        const std::vector<unsigned char>& kept = last->options;
        // Gathered, then compared at once; more than fit go the long way.
        unsigned char now[256];
        std::size_t n = 0;
        bool same = print_options([&](unsigned char c) {
                        if (n == sizeof now)
                            return false;
                        now[n++] = c;
                        return true;
                    }) &&
                    n == kept.size() && std::memcmp(now, kept.data(), n) == 0;
        // A refused append is left to the print, which answers it as always.
        if (same &&
            out.append(last->text.data(), static_cast<std::uint32_t>(last->text.size())) == 0)
            return 0;
    }
    // The print is kept only with the encoding, which any later change
    // below the name drops; it is made here as a comparison makes it.
    if (!cache_valid())
        get_encoding();
    // One print is kept: a kept one is never replaced while others may read it.
    const bool keep = cache_valid() && !last;
    const std::uint32_t entry = out.remaining;
    int r = print<FormIA5>(out);
    if (r != 0 || !keep || !cache_valid() || out.remaining < entry)
        return r;
    auto printed = std::make_unique<PYXASNx500NamePrint>();
    if (!print_options([&](unsigned char c) {
            printed->options.push_back(c);
            return true;
        }))
        return r;
    printed->text.assign(out.current + entry, out.current + out.remaining);
    PYXASNx500NamePrint* none = nullptr;
    if (m_printed.compare_exchange_strong(none, printed.get(), std::memory_order_acq_rel,
                                          std::memory_order_acquire))
        printed.release();
    return r;
}

int PYXASNx500Name::get_value_BMP(PYXASNBuffer& out) const {
    return print<FormBMP>(out);
}

int PYXASNx500Name::get_value_Univ(PYXASNBuffer& out) const {
    return print<FormUniv>(out);
}

int PYXASNx500Name::get_value_UTF8(PYXASNBuffer& out) const {
    return print<FormUTF8>(out);
}

// ---- The RFC 2253 text ----

namespace {

constexpr std::uint32_t kTagObjectID = 6;
constexpr std::uint32_t kTagSequence = 16;
constexpr std::uint32_t kTagSet = 17;

// Present, written whenever its parent is, and with the identifier a fresh
// object of its class reads.
bool plain_part(const PYXASNObject& o, std::uint32_t tag, bool constructed) {
    return o.is_present() && !o.is_defaultable() && o.get_class() == 0 && o.get_tag() == tag &&
           o.should_generate_constructed() == constructed;
}

// True when a fresh name read from this name's DER holds the same RDNs and
// AVAs in the same order, each with the same type and value. Anything out
// of the ordinary (a changed tag, a part left out of the encoding, a member
// added to an AVA) answers false.
bool copies_as_it_is(const PYXASNx500Name& name) {
    if (!plain_part(name, kTagSequence, true))
        return false;
    for (unsigned int i = 0, count = name.get_child_count(); i < count; ++i) {
        const PYXASNRDN* rdn = name.get_child(i);
        if (!plain_part(*rdn, kTagSet, true))
            return false;
        for (unsigned int j = 0, avas = rdn->get_child_count(); j < avas; ++j) {
            const PYXASNAVA* ava = rdn->get_child(j);
            if (!plain_part(*ava, kTagSequence, true) || ava->get_child_count() != 2 ||
                !plain_part(ava->type, kTagObjectID, false) || !ava->value.is_present() ||
                ava->value.is_defaultable())
                return false;
        }
    }
    return true;
}

}  // namespace

bool pyxasn_printRFC2253(const PYXASNx500Name& name, bool bigEndian, PYXASNBuffer& utf8) {
    if (!copies_as_it_is(name))
        return false;
    if (!name.is_encoding_valid()) {
        PYXASNBuffer der(PYXASN_ORDINARY);
        if (name.write(der) != 0)
            return false;
    }
    PrintGuard guard(utf8);
    unsigned int count = name.get_child_count();
    if (count == 0) {
        put_unit<FormUTF8>(utf8, ',');
        return true;
    }
    reserve_for_name<FormUTF8>(utf8, count);
    for (unsigned int k = 0; k < count; ++k) {
        const PYXASNRDN* rdn = name.get_child(bigEndian ? k : count - 1 - k);
        unsigned int avas = rdn->get_child_count();
        for (unsigned int j = 0; j < avas; ++j) {
            int before = j != 0 ? '+' : k != 0 ? ',' : kNothingBefore;
            int r = print_ava<FormUTF8>(*rdn->get_child(j), before, '=', '#', utf8);
            if (r != 0) {
                guard.done(r);
                return false;
            }
        }
        if (avas == 0 && k != 0)
            put_unit<FormUTF8>(utf8, ',');
    }
    return true;
}
