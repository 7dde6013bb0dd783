// The character-string classes.
#include "asncharstring.h"

#include <functional>

#include "asncodeset.h"
#include "asnconverters.h"
#include "asnstringvalue.h"

namespace {

typedef int (*Converter)(const PYXASNCBuffer&, PYXASNBuffer&);

// The candidates of a text's code set, in the order they are tried.
constexpr std::uint32_t kCandidates[] = {
    PYXASN_CODESET_PRINTABLE, PYXASN_CODESET_T61,  PYXASN_CODESET_VISIBLE,  PYXASN_CODESET_IA5,
    PYXASN_CODESET_BMP,       PYXASN_CODESET_UTF8, PYXASN_CODESET_UNIVERSAL};

// ---- Conversion routes ----

// One or two converters from the current code set to a target; none copies.
struct Route {
    Converter first;
    Converter second;
};

constexpr Route kCopy = {nullptr, nullptr};

enum Column { TO_IA5, TO_PRINTABLE, TO_VISIBLE, TO_T61, TO_BMP, TO_UNIV, TO_UTF8, COLUMNS };

constexpr std::uint32_t kColumnCodeSets[COLUMNS] = {
    PYXASN_CODESET_IA5, PYXASN_CODESET_PRINTABLE, PYXASN_CODESET_VISIBLE, PYXASN_CODESET_T61,
    PYXASN_CODESET_BMP, PYXASN_CODESET_UNIVERSAL, PYXASN_CODESET_UTF8};

struct RouteRow {
    std::uint32_t from;
    Route to[COLUMNS];
};

// clang-format off
const RouteRow kRoutes[] = {
    {PYXASN_CODESET_UTF8,
     {{pyxasn_UTF82IA5, nullptr}, {pyxasn_IA52P, nullptr}, {pyxasn_IA52V, nullptr},
      {pyxasn_UTF82BMP, pyxasn_BMP2T61}, {pyxasn_UTF82BMP, nullptr}, {pyxasn_UTF82U, nullptr},
      kCopy}},
    {PYXASN_CODESET_PRINTABLE,
     {kCopy, kCopy, kCopy, kCopy, {pyxasn_IA52BMP, nullptr}, {pyxasn_IA52U, nullptr}, kCopy}},
    {PYXASN_CODESET_T61,
     {{pyxasn_T612IA5, nullptr}, {pyxasn_IA52P, nullptr}, {pyxasn_T612IA5, pyxasn_IA52V}, kCopy,
      {pyxasn_T612BMP, nullptr}, {pyxasn_T612BMP, pyxasn_BMP2U},
      {pyxasn_T612BMP, pyxasn_BMP2UTF8}}},
    {PYXASN_CODESET_IA5,
     {kCopy, {pyxasn_IA52P, nullptr}, {pyxasn_IA52V, nullptr}, {pyxasn_IA52BMP, pyxasn_BMP2T61},
      {pyxasn_IA52BMP, nullptr}, {pyxasn_IA52U, nullptr}, {pyxasn_IA52UTF8, nullptr}}},
    {PYXASN_CODESET_VISIBLE,
     {kCopy, {pyxasn_IA52P, nullptr}, kCopy, {pyxasn_IA52BMP, pyxasn_BMP2T61},
      {pyxasn_IA52BMP, nullptr}, {pyxasn_IA52U, nullptr}, kCopy}},
    {PYXASN_CODESET_UNIVERSAL,
     {{pyxasn_U2IA5, nullptr}, {pyxasn_U2IA5, pyxasn_IA52P}, {pyxasn_U2IA5, pyxasn_IA52V},
      {pyxasn_U2BMP, pyxasn_BMP2T61}, {pyxasn_U2BMP, nullptr}, kCopy, {pyxasn_U2UTF8, nullptr}}},
    {PYXASN_CODESET_BMP,
     {{pyxasn_BMP2IA5, nullptr}, {pyxasn_BMP2IA5, pyxasn_IA52P}, {pyxasn_BMP2IA5, pyxasn_IA52V},
      {pyxasn_BMP2T61, nullptr}, kCopy, {pyxasn_BMP2U, nullptr}, {pyxasn_BMP2UTF8, nullptr}}},
};
// clang-format on

const Route* find_route(std::uint32_t from, std::uint32_t to) {
    for (const RouteRow& row : kRoutes) {
        if (row.from != from)
            continue;
        for (int c = 0; c < COLUMNS; ++c)
            if (kColumnCodeSets[c] == to)
                return &row.to[c];
    }
    return nullptr;
}

template <class Allowed>
bool all_bytes(const PYXASNCBuffer& v, Allowed allowed) {
    for (std::uint32_t i = 0; i < v.remaining; ++i)
        if (!allowed(v.current[i]))
            return false;
    return true;
}

bool one_of(std::uint32_t cs, std::initializer_list<std::uint32_t> sets) {
    for (std::uint32_t s : sets)
        if (s == cs)
            return true;
    return false;
}

PYXASNCBuffer view_of(const char* s) {
    std::uint32_t n = 0;
    if (s)
        while (s[n]) ++n;
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(s)), n);
}

}  // namespace

int pyxasn_convertValue(std::uint32_t from, const PYXASNCBuffer& value, std::uint32_t to,
                        PYXASNBuffer& out, PYXASNSecurityType t) {
    const Route* route = find_route(from, to);
    if (!route)
        return ASN_CANT_CONVERT;
    if (!route->first)
        return out.append(value);
    if (!route->second)
        return route->first(value, out);
    PYXASNBuffer middle(t);
    int r = route->first(value, middle);
    if (r != 0)
        return r;
    return route->second(middle, out);
}

// ---- PYXASNCharString ----

PYXASNCharString::PYXASNCharString(PYXASNSecurityType t)
    : PYXASNOctetString(t), m_codeset(PYXASN_CODESET_NONE) {
    m_tag = PYXASN_CODESET_NONE;
}

PYXASNCharString::~PYXASNCharString() {}

bool PYXASNCharString::check_preferred_codeset(std::uint32_t cs) const {
    return check_accepted_codeset(cs);
}

int PYXASNCharString::set_codeset(std::uint32_t cs) {
    if (!check_accepted_codeset(cs))
        return ASN_CODESET_NOT_PERMITTED;
    invalidate_encoding();
    m_codeset = cs;
    return PYXASNObject::set_tag(cs);
}

int PYXASNCharString::set_tag(std::uint32_t tag) {
    return set_codeset(tag);
}

bool PYXASNCharString::is_polymorphic() const {
    return true;
}

std::uint32_t PYXASNCharString::get_codeset() const {
    return m_codeset;
}

// ---- Setters ----

int PYXASNCharString::set_value_C(const char* s) {
    PYXASNCBuffer chars = view_of(s);
    PYXASNBuffer text(chars.remaining, m_secure);
    for (std::uint32_t i = 0; i < chars.remaining; ++i) {
        int c = pyxasn_hostToIA5(static_cast<char>(chars.current[i]));
        if (c < 0)
            return ASN_CANT_CONVERT;
        text.append(static_cast<unsigned char>(c));
    }
    return set_value_IA5(text, true);
}

int PYXASNCharString::set_value_IA5(const PYXASNCBuffer& text, bool convert) {
    if (!convert) {
        if (!check_accepted_codeset(PYXASN_CODESET_IA5))
            return ASN_CODESET_NOT_PERMITTED;
        return store(PYXASN_CODESET_IA5, text.current, text.remaining);
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t cs : kCandidates) {
            bool allowed = pass == 0 ? check_preferred_codeset(cs) : check_accepted_codeset(cs);
            if (!allowed)
                continue;
            PYXASNBuffer converted(m_secure);
            switch (cs) {
                case PYXASN_CODESET_PRINTABLE:
                    if (all_bytes(text, pyxasn_isPrintable))
                        return set_value_printable(text);
                    break;
                case PYXASN_CODESET_T61:
                    if (pyxasn_IA52T61(text, converted) == 0)
                        return set_value_T61(converted);
                    break;
                case PYXASN_CODESET_VISIBLE:
                    if (all_bytes(text, pyxasn_isVisible))
                        return set_value_visible(text);
                    break;
                case PYXASN_CODESET_IA5:
                    return store(PYXASN_CODESET_IA5, text.current, text.remaining);
                case PYXASN_CODESET_BMP:
                    pyxasn_IA52BMP(text, converted);
                    return set_value_BMP(converted);
                case PYXASN_CODESET_UTF8:
                    pyxasn_IA52UTF8(text, converted);
                    return set_value_UTF8(converted);
                case PYXASN_CODESET_UNIVERSAL:
                    pyxasn_IA52U(text, converted);
                    return set_value_Univ(converted);
            }
        }
    }
    return ASN_CODESET_NOT_PERMITTED;
}

int PYXASNCharString::set_value_IA5(const char* s, bool convert) {
    return set_value_IA5(view_of(s), convert);
}

int PYXASNCharString::set_value_printable(const PYXASNCBuffer& text) {
    return store(PYXASN_CODESET_PRINTABLE, text.current, text.remaining);
}

int PYXASNCharString::set_value_printable(const char* s) {
    return set_value_printable(view_of(s));
}

int PYXASNCharString::set_value_visible(const PYXASNCBuffer& text) {
    return store(PYXASN_CODESET_VISIBLE, text.current, text.remaining);
}

int PYXASNCharString::set_value_visible(const char* s) {
    return set_value_visible(view_of(s));
}

int PYXASNCharString::set_value_T61(const PYXASNCBuffer& text) {
    return store(PYXASN_CODESET_T61, text.current, text.remaining);
}

int PYXASNCharString::set_value_T61(const char* s) {
    return set_value_T61(view_of(s));
}

int PYXASNCharString::set_value_BMP(const PYXASNCBuffer& text) {
    return store(PYXASN_CODESET_BMP, text.current, text.remaining);
}

int PYXASNCharString::set_value_BMP(const std::uint16_t* s) {
    PYXASNBuffer units(m_secure);
    for (; s && *s; ++s) {
        units.append(static_cast<unsigned char>(*s >> 8));
        units.append(static_cast<unsigned char>(*s));
    }
    return set_value_BMP(units);
}

int PYXASNCharString::set_value_Univ(const PYXASNCBuffer& text) {
    return store(PYXASN_CODESET_UNIVERSAL, text.current, text.remaining);
}

int PYXASNCharString::set_value_Univ(const std::uint32_t* s) {
    PYXASNBuffer units(m_secure);
    for (; s && *s; ++s)
        for (int shift = 24; shift >= 0; shift -= 8)
            units.append(static_cast<unsigned char>(*s >> shift));
    return set_value_Univ(units);
}

int PYXASNCharString::set_value_UTF8(const PYXASNCBuffer& text) {
    return store(PYXASN_CODESET_UTF8, text.current, text.remaining);
}

int PYXASNCharString::set_value_UTF8(const char* s) {
    return set_value_UTF8(view_of(s));
}

// Replaces the value with the bytes, in code set cs.
int PYXASNCharString::store(std::uint32_t cs, const unsigned char* bytes, std::uint32_t n) {
    if (!check_accepted_codeset(cs))
        return ASN_CODESET_NOT_PERMITTED;
    std::less<const unsigned char*> before;
    const unsigned char* block = m_bytes.get_block();
    if (n != 0 && block && !before(bytes, block) && before(bytes, block + m_bytes.get_capacity())) {
        // Our own bytes, which the set would clear before it copies them.
        PYXASNBuffer copy(m_secure);
        copy.append(bytes, n);
        return store(cs, copy.current, copy.remaining);
    }
    set_value(bytes, n);
    return set_codeset(cs);
}

// ---- Getters ----

int PYXASNCharString::get_value_C(PYXASNBuffer& out, char subst) const {
    std::uint32_t entry = out.remaining;
    int r = convert2IA5(out);
    if (r != 0)
        return r;
    // Only what this call appended is translated: the caller's earlier bytes
    // are not ours to change.
    for (std::uint32_t i = entry; i < out.remaining; ++i) {
        int c = pyxasn_IA5ToHost(out.current[i]);
        if (c >= 0) {
            out.current[i] = static_cast<unsigned char>(c);
        } else if (subst != 0) {
            out.current[i] = static_cast<unsigned char>(subst);
        } else {
            out.set_length(i);
            return ASN_CANT_CONVERT;
        }
    }
    return 0;
}

int PYXASNCharString::get_value_IA5(PYXASNBuffer& out) const {
    return convert2IA5(out);
}

int PYXASNCharString::get_value_printable(PYXASNBuffer& out) const {
    return convert2printable(out);
}

int PYXASNCharString::get_value_visible(PYXASNBuffer& out) const {
    return convert2visible(out);
}

int PYXASNCharString::get_value_T61(PYXASNBuffer& out) const {
    return convert2T61(out);
}

int PYXASNCharString::get_value_BMP(PYXASNBuffer& out) const {
    return convert2BMP(out);
}

int PYXASNCharString::get_value_Univ(PYXASNBuffer& out) const {
    return convert2Univ(out);
}

int PYXASNCharString::get_value_UTF8(PYXASNBuffer& out) const {
    return convert2UTF8(out);
}

// ---- Conversions ----

int PYXASNCharString::convert2IA5(PYXASNBuffer& out) const {
    return convert_to(PYXASN_CODESET_IA5, out);
}

int PYXASNCharString::convert2printable(PYXASNBuffer& out) const {
    return convert_to(PYXASN_CODESET_PRINTABLE, out);
}

int PYXASNCharString::convert2visible(PYXASNBuffer& out) const {
    return convert_to(PYXASN_CODESET_VISIBLE, out);
}

int PYXASNCharString::convert2T61(PYXASNBuffer& out) const {
    return convert_to(PYXASN_CODESET_T61, out);
}

int PYXASNCharString::convert2BMP(PYXASNBuffer& out) const {
    return convert_to(PYXASN_CODESET_BMP, out);
}

int PYXASNCharString::convert2Univ(PYXASNBuffer& out) const {
    return convert_to(PYXASN_CODESET_UNIVERSAL, out);
}

int PYXASNCharString::convert2UTF8(PYXASNBuffer& out) const {
    return convert_to(PYXASN_CODESET_UTF8, out);
}

int PYXASNCharString::convert2IA5() {
    return convert_in_place(PYXASN_CODESET_IA5);
}

int PYXASNCharString::convert2printable() {
    return convert_in_place(PYXASN_CODESET_PRINTABLE);
}

int PYXASNCharString::convert2visible() {
    return convert_in_place(PYXASN_CODESET_VISIBLE);
}

int PYXASNCharString::convert2T61() {
    return convert_in_place(PYXASN_CODESET_T61);
}

int PYXASNCharString::convert2BMP() {
    return convert_in_place(PYXASN_CODESET_BMP);
}

int PYXASNCharString::convert2Univ() {
    return convert_in_place(PYXASN_CODESET_UNIVERSAL);
}

int PYXASNCharString::convert2UTF8() {
    return convert_in_place(PYXASN_CODESET_UTF8);
}

// The stored bytes, or the default's when the value is absent.
int PYXASNCharString::value_view(PYXASNCBuffer& v) const {
    if (!is_present() && !is_defaultable())
        return ASN_VALUE_NOT_SET;
    unsigned char* bytes = nullptr;
    std::uint32_t n = 0;
    int r = get_value(bytes, n);
    if (r != 0)
        return r;
    v.set(bytes, n);
    return 0;
}

int PYXASNCharString::convert_to(std::uint32_t cs, PYXASNBuffer& out) const {
    PYXASNCBuffer value;
    int r = value_view(value);
    if (r != 0)
        return r;
    return pyxasn_convertValue(m_codeset, value, cs, out, m_secure);
}

int PYXASNCharString::convert_in_place(std::uint32_t cs) {
    if (!is_present() && !is_defaultable())
        return ASN_VALUE_NOT_SET;
    if (!check_accepted_codeset(cs))
        return ASN_CODESET_NOT_PERMITTED;
    std::uint32_t from = m_codeset;
    PYXASNCBuffer value;
    switch (cs) {
        case PYXASN_CODESET_IA5:
            if (one_of(from,
                       {PYXASN_CODESET_PRINTABLE, PYXASN_CODESET_IA5, PYXASN_CODESET_VISIBLE}))
                return set_codeset(cs);
            break;
        case PYXASN_CODESET_PRINTABLE:
            if (from == PYXASN_CODESET_PRINTABLE)
                return set_codeset(cs);
            if (one_of(from, {PYXASN_CODESET_UTF8, PYXASN_CODESET_T61, PYXASN_CODESET_IA5,
                              PYXASN_CODESET_VISIBLE})) {
                int r = value_view(value);
                if (r != 0)
                    return r;
                return all_bytes(value, pyxasn_isPrintable) ? set_codeset(cs) : ASN_CANT_CONVERT;
            }
            break;
        case PYXASN_CODESET_VISIBLE:
            if (one_of(from, {PYXASN_CODESET_PRINTABLE, PYXASN_CODESET_VISIBLE}))
                return set_codeset(cs);
            if (one_of(from, {PYXASN_CODESET_UTF8, PYXASN_CODESET_IA5})) {
                int r = value_view(value);
                if (r != 0)
                    return r;
                return all_bytes(value, pyxasn_isVisible) ? set_codeset(cs) : ASN_CANT_CONVERT;
            }
            break;
        case PYXASN_CODESET_T61:
            if (one_of(from, {PYXASN_CODESET_PRINTABLE, PYXASN_CODESET_T61}))
                return set_codeset(cs);
            break;
        case PYXASN_CODESET_BMP:
        case PYXASN_CODESET_UNIVERSAL:
            if (from == cs)
                return 0;
            break;
        case PYXASN_CODESET_UTF8:
            if (one_of(from,
                       {PYXASN_CODESET_UTF8, PYXASN_CODESET_PRINTABLE, PYXASN_CODESET_VISIBLE}))
                return set_codeset(cs);
            break;
    }
    PYXASNBuffer converted(m_secure);
    if (convert_to(cs, converted) != 0)
        return ASN_CANT_CONVERT;
    return store(cs, converted.current, converted.remaining);
}

// ---- PYXASNDirectoryString ----

PYXASNDirectoryString::PYXASNDirectoryString(PYXASNSecurityType t) : PYXASNCharString(t) {}

PYXASNDirectoryString::~PYXASNDirectoryString() {}

bool PYXASNDirectoryString::check_accepted_codeset(std::uint32_t cs) const {
    return one_of(cs, {PYXASN_CODESET_PRINTABLE, PYXASN_CODESET_VISIBLE, PYXASN_CODESET_T61,
                       PYXASN_CODESET_UNIVERSAL, PYXASN_CODESET_BMP, PYXASN_CODESET_IA5,
                       PYXASN_CODESET_UTF8});
}

bool PYXASNDirectoryString::check_preferred_codeset(std::uint32_t cs) const {
    return one_of(cs, {PYXASN_CODESET_PRINTABLE, PYXASN_CODESET_T61, PYXASN_CODESET_UNIVERSAL,
                       PYXASN_CODESET_UTF8});
}

bool PYXASNDirectoryString::check_type(std::uint32_t tag, int cls) const {
    return cls == m_class &&
           one_of(tag, {PYXASN_CODESET_PRINTABLE, PYXASN_CODESET_T61, PYXASN_CODESET_BMP,
                        PYXASN_CODESET_UNIVERSAL, PYXASN_CODESET_UTF8, PYXASN_CODESET_IA5});
}

int PYXASNDirectoryString::normalize() {
    if (!is_present() && !is_defaultable())
        return ASN_VALUE_NOT_SET;
    const std::uint32_t preferredOrder[] = {PYXASN_CODESET_PRINTABLE, PYXASN_CODESET_T61,
                                            PYXASN_CODESET_VISIBLE,   PYXASN_CODESET_IA5,
                                            PYXASN_CODESET_UTF8,      PYXASN_CODESET_BMP};
    for (std::uint32_t cs : preferredOrder)
        if (check_preferred_codeset(cs) && convert_in_place(cs) == 0)
            return 0;
    if (check_preferred_codeset(PYXASN_CODESET_UNIVERSAL))
        return convert2Univ();
    int (PYXASNCharString::*const fallbacks[])() = {
        &PYXASNCharString::convert2printable, &PYXASNCharString::convert2T61,
        &PYXASNCharString::convert2visible,   &PYXASNCharString::convert2IA5,
        &PYXASNCharString::convert2UTF8,      &PYXASNCharString::convert2BMP};
    for (auto convert : fallbacks)
        if ((this->*convert)() == 0)
            return 0;
    return convert2Univ();
}

// ---- The fixed types ----

PYXASNIA5String::PYXASNIA5String(PYXASNSecurityType t) : PYXASNCharString(t) {
    set_codeset(PYXASN_CODESET_IA5);
}

PYXASNIA5String::~PYXASNIA5String() {}

bool PYXASNIA5String::check_accepted_codeset(std::uint32_t cs) const {
    return cs == PYXASN_CODESET_IA5;
}

bool PYXASNIA5String::check_preferred_codeset(std::uint32_t cs) const {
    return cs == PYXASN_CODESET_IA5;
}

bool PYXASNIA5String::is_polymorphic() const {
    return false;
}

unsigned char PYXASNIA5String::toUpper(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFE))
        return static_cast<unsigned char>(c - 0x20);
    return c;
}

int PYXASNIA5String::compareCaseInsensitive(const PYXASNCBuffer& a, const PYXASNCBuffer& b) {
    std::uint32_t n = a.remaining < b.remaining ? a.remaining : b.remaining;
    for (std::uint32_t i = 0; i < n; ++i) {
        int d = int(toUpper(a.current[i])) - int(toUpper(b.current[i]));
        if (d != 0)
            return d;
    }
    if (a.remaining != b.remaining)
        return a.remaining < b.remaining ? -1 : 1;
    return 0;
}

int PYXASNIA5String::compareCaseInsensitive(const PYXASNIA5String& a, const PYXASNIA5String& b) {
    PYXASNBuffer ta(a.get_secure()), tb(b.get_secure());
    if (a.get_value_IA5(ta) != 0 || b.get_value_IA5(tb) != 0)
        return PYXASNObject::compare(a, b);
    return compareCaseInsensitive(ta, tb);
}

PYXASNPrintableString::PYXASNPrintableString(PYXASNSecurityType t) : PYXASNIA5String(t) {
    set_codeset(PYXASN_CODESET_PRINTABLE);
}

PYXASNPrintableString::~PYXASNPrintableString() {}

bool PYXASNPrintableString::check_accepted_codeset(std::uint32_t cs) const {
    return cs == PYXASN_CODESET_PRINTABLE;
}

bool PYXASNPrintableString::check_preferred_codeset(std::uint32_t cs) const {
    return cs == PYXASN_CODESET_PRINTABLE;
}

PYXASNVisibleString::PYXASNVisibleString(PYXASNSecurityType t) : PYXASNIA5String(t) {
    set_codeset(PYXASN_CODESET_VISIBLE);
}

PYXASNVisibleString::~PYXASNVisibleString() {}

bool PYXASNVisibleString::check_accepted_codeset(std::uint32_t cs) const {
    return cs == PYXASN_CODESET_VISIBLE;
}

bool PYXASNVisibleString::check_preferred_codeset(std::uint32_t cs) const {
    return cs == PYXASN_CODESET_VISIBLE;
}

PYXASNTeletexString::PYXASNTeletexString(PYXASNSecurityType t) : PYXASNCharString(t) {
    set_codeset(PYXASN_CODESET_T61);
}

PYXASNTeletexString::~PYXASNTeletexString() {}

bool PYXASNTeletexString::check_accepted_codeset(std::uint32_t cs) const {
    return cs == PYXASN_CODESET_T61;
}

bool PYXASNTeletexString::check_preferred_codeset(std::uint32_t cs) const {
    return cs == PYXASN_CODESET_T61;
}

bool PYXASNTeletexString::is_polymorphic() const {
    return false;
}

PYXASNBMPString::PYXASNBMPString(PYXASNSecurityType t) : PYXASNCharString(t) {
    set_codeset(PYXASN_CODESET_BMP);
}

PYXASNBMPString::~PYXASNBMPString() {}

bool PYXASNBMPString::check_accepted_codeset(std::uint32_t cs) const {
    return cs == PYXASN_CODESET_BMP;
}

bool PYXASNBMPString::check_preferred_codeset(std::uint32_t cs) const {
    return cs == PYXASN_CODESET_BMP;
}

bool PYXASNBMPString::is_polymorphic() const {
    return false;
}

unsigned int PYXASNBMPString::toUpper(unsigned int c) {
    if (c == 0x00FF)
        return 0x0178;
    if (c < 0x0100)
        return PYXASNIA5String::toUpper(static_cast<unsigned char>(c));
    // Latin Extended-A pairs its letters capital first, except in two runs
    // where the capital comes second.
    if ((c >= 0x0100 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177))
        return c & ~1u;
    if ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E))
        return (c & 1u) ? c : c - 1;
    return c;
}

PYXASNUniversalString::PYXASNUniversalString(PYXASNSecurityType t) : PYXASNCharString(t) {
    set_codeset(PYXASN_CODESET_UNIVERSAL);
}

PYXASNUniversalString::~PYXASNUniversalString() {}

bool PYXASNUniversalString::check_accepted_codeset(std::uint32_t cs) const {
    return cs == PYXASN_CODESET_UNIVERSAL;
}

bool PYXASNUniversalString::check_preferred_codeset(std::uint32_t cs) const {
    return cs == PYXASN_CODESET_UNIVERSAL;
}

bool PYXASNUniversalString::is_polymorphic() const {
    return false;
}

std::uint32_t PYXASNUniversalString::toUpper(std::uint32_t c) {
    return c > 0xFFFF ? c : PYXASNBMPString::toUpper(c);
}

PYXASNUTF8String::PYXASNUTF8String(PYXASNSecurityType t) : PYXASNCharString(t) {
    set_codeset(PYXASN_CODESET_UTF8);
}

PYXASNUTF8String::~PYXASNUTF8String() {}

bool PYXASNUTF8String::check_accepted_codeset(std::uint32_t cs) const {
    return cs == PYXASN_CODESET_UTF8;
}

bool PYXASNUTF8String::check_preferred_codeset(std::uint32_t cs) const {
    return cs == PYXASN_CODESET_UTF8;
}

bool PYXASNUTF8String::is_polymorphic() const {
    return false;
}

PYXASNRTTI PYXASNUTF8String::getRTTI() const {
    return &PYXASNUTF8String::isSameClass;
}

bool PYXASNUTF8String::isSameClass(const PYXASNObject& o) {
    return o.getRTTI() == &PYXASNUTF8String::isSameClass;
}
