// The text forms of X.500 names: parsing and printing in the IA5, BMP,
// Universal and UTF-8 forms, and host characters on the way in. One set of
// algorithms runs on every form; a form gives the unit size, how a type is
// narrowed to IA5 and which string type a value becomes.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "asncharstring.h"
#include "asncodeset.h"
#include "asnconverters.h"
#include "asnstringvalue.h"
#include "asnx500name.h"
#include "pyxasnoid.h"

namespace {

constexpr std::uint32_t kBlank = 0x20;
constexpr unsigned char kNoMapping = 0xFF;

// ---- Forms ----

struct FormIA5 {
    static constexpr std::uint32_t kCodeSet = PYXASN_CODESET_IA5;
    static constexpr std::uint32_t kUnit = 1;
    static int narrow(const PYXASNCBuffer& in, PYXASNBuffer& out) { return out.append(in); }
    static int set_string(PYXASNDirectoryString& s, const PYXASNCBuffer& text) {
        return s.set_value_IA5(text, true);
    }
};

struct FormUTF8 {
    static constexpr std::uint32_t kCodeSet = PYXASN_CODESET_UTF8;
    static constexpr std::uint32_t kUnit = 1;
    static int narrow(const PYXASNCBuffer& in, PYXASNBuffer& out) { return out.append(in); }
    static int set_string(PYXASNDirectoryString& s, const PYXASNCBuffer& text) {
        return s.set_value_UTF8(text);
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
};

struct FormUniv {
    static constexpr std::uint32_t kCodeSet = PYXASN_CODESET_UNIVERSAL;
    static constexpr std::uint32_t kUnit = 4;
    static int narrow(const PYXASNCBuffer& in, PYXASNBuffer& out) { return pyxasn_U2IA5(in, out); }
    static int set_string(PYXASNDirectoryString& s, const PYXASNCBuffer& text) {
        return s.set_value_Univ(text);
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

// Appends the unit of IA5 byte c: 00 c in BMP, 00 00 00 c in Universal.
template <class Form>
void put_unit(PYXASNBuffer& out, unsigned char c) {
    for (std::uint32_t k = 1; k < Form::kUnit; ++k) out.append(static_cast<unsigned char>(0));
    out.append(c);
}

template <class Form>
void put_units(PYXASNBuffer& out, const PYXASNCBuffer& ia5) {
    if (Form::kUnit == 1) {
        out.append(ia5);
        return;
    }
    for (std::uint32_t i = 0; i < ia5.remaining; ++i) put_unit<Form>(out, ia5.current[i]);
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

void append_hex(PYXASNBuffer& out, const PYXASNCBuffer& bytes) {
    for (std::uint32_t i = 0; i < bytes.remaining; ++i) {
        out.append(static_cast<unsigned char>(kHexDigits[bytes.current[i] >> 4]));
        out.append(static_cast<unsigned char>(kHexDigits[bytes.current[i] & 0xF]));
    }
}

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

const Keyword* keyword_of(const PYXASNObjectID& type) {
    for (const Keyword& k : kKeywords) {
        if (!k.keyword)
            break;
        if (type.is_equal(k.arcs, k.count))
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
    PrintGuard guard(out);
    PYXASNBuffer typeText(PYXASN_ORDINARY);
    if (type.display_name_printable(typeText) != 0) {
        typeText.clear();
        if (const Keyword* k = keyword_of(type)) {
            typeText.append(k->keyword);
        } else {
            int r = type.display_printable(typeText);
            if (r != 0)
                return guard.done(r);
        }
    }
    put_units<Form>(out, typeText);
    put_unit<Form>(out, m_attrValueSeparator);

    std::unique_ptr<PYXASNDirectoryString> scratch;
    std::uint32_t codeset;
    PYXASNCBuffer text;
    if (pyxasn_directoryStringValue(value, scratch, codeset, text)) {
        int r = pyxasn_convertValue(codeset, text, Form::kCodeSet, out, m_secure);
        return guard.done(r == 0 ? 0 : ASN_CANT_CONVERT);
    }
    PYXASNBuffer der(m_secure);
    int r = value.write(der);
    if (r != 0)
        return guard.done(r);
    PYXASNBuffer hex(PYXASN_ORDINARY);
    hex.append(m_hexValueIntroducer);
    append_hex(hex, der);
    put_units<Form>(out, hex);
    return guard.done(0);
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
        if (i != 0)
            put_unit<Form>(out, m_avaSeparator);
        int r = get_child(i)->print<Form>(out);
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
        std::reverse(m_children, m_children + m_count);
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

int PYXASNx500Name::get_value_IA5(PYXASNBuffer& out) const {
    return print<FormIA5>(out);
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
