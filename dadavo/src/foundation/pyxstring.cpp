// PYXString.
#include "pyxstring.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <istream>
#include <new>
#include <ostream>
#include <string_view>

#include "pyxconststring.h"
#include "pyxsystem.h"

// The string record: three pointers into one block; the text is always
// followed by a NUL, so the capacity is the block length minus 1.
struct PYXStringRep {
    char* start;
    char* finish;
    char* limit;
};

namespace {

// The largest block is 0xFFFFFFFF bytes, so the longest text is one less.
constexpr std::uint64_t kMaxLength = 0xFFFFFFFEu;
constexpr unsigned kDefaultCapacity = 7;

unsigned size_of(const PYXStringRep* r) {
    return static_cast<unsigned>(r->finish - r->start);
}

unsigned capacity_of(const PYXStringRep* r) {
    return static_cast<unsigned>(r->limit - r->start) - 1;
}

char* new_block(std::uint64_t capacity) {
    if (capacity > kMaxLength)
        throw PYXLengthError();
    char* block = static_cast<char*>(pyx_malloc(static_cast<unsigned>(capacity + 1)));
    if (!block)
        throw PYXBadAlloc();
    return block;
}

// A record holding a copy of n characters in a block of exactly that capacity.
PYXStringRep* new_rep(const char* chars, std::uint64_t n, std::uint64_t capacity) {
    char* block = new_block(capacity);
    PYXStringRep* r = static_cast<PYXStringRep*>(pyx_malloc(sizeof(PYXStringRep)));
    if (!r) {
        pyx_free(block);
        throw PYXBadAlloc();
    }
    if (n)
        std::memcpy(block, chars, n);
    block[n] = '\0';
    r->start = block;
    r->finish = block + n;
    r->limit = block + capacity + 1;
    return r;
}

void free_rep(PYXStringRep* r) {
    if (!r)
        return;
    pyx_free(r->start);
    pyx_free(r);
}

unsigned safe_strlen(const char* text) {
    if (!text)
        return 0;
    size_t n = std::strlen(text);
    if (n > kMaxLength)
        throw PYXLengthError();
    return static_cast<unsigned>(n);
}

// The rest of a string from pos, at most n characters.
unsigned clamp(unsigned size, unsigned pos, unsigned n) {
    return std::min(n, size - pos);
}

void check_pos(unsigned pos, unsigned size) {
    if (pos > size)
        throw PYXOutOfRange();
}

unsigned to_pos(size_t p) {
    return p == std::string_view::npos ? PYXString::npos : static_cast<unsigned>(p);
}

int sign(int c) {
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_views(std::string_view a, std::string_view b) {
    return sign(a.compare(b));
}

bool aliases(const PYXStringRep* r, const char* p) {
    return p && std::less_equal<const char*>()(r->start, p) &&
           std::less<const char*>()(p, r->limit);
}

}  // namespace

// ---- Construction and assignment ----

PYXString::PYXString() : m_rep(new_rep(nullptr, 0, kDefaultCapacity)) {}

PYXString::PYXString(const PYXConstString& s) : m_rep(new_rep(s.data(), s.length(), s.length())) {}

PYXString::PYXString(const PYXString& s, unsigned pos, unsigned n) : m_rep(nullptr) {
    unsigned size = s.size();
    check_pos(pos, size);
    n = clamp(size, pos, n);
    m_rep = new_rep(s.data() + pos, n, n);
}

PYXString::PYXString(const char* chars, unsigned n)
    : m_rep(new_rep(chars, chars ? n : 0, chars ? n : 0)) {}

PYXString::PYXString(const char* text) : m_rep(nullptr) {
    unsigned n = safe_strlen(text);
    m_rep = new_rep(text, n, n);
}

PYXString::PYXString(unsigned n, char c) : m_rep(new_rep(nullptr, 0, n)) {
    std::memset(m_rep->start, c, n);
    m_rep->finish = m_rep->start + n;
    *m_rep->finish = '\0';
}

PYXString::~PYXString() {
    free_rep(m_rep);
}

PYXString& PYXString::operator=(const PYXString& s) {
    if (this != &s)
        assign(s);
    return *this;
}

PYXString& PYXString::operator=(const PYXConstString& s) {
    return assign(s.data(), s.length());
}

PYXString& PYXString::operator=(const char* text) {
    return assign(text);
}

PYXString& PYXString::operator=(char c) {
    return assign(1, c);
}

PYXString& PYXString::assign(const PYXString& s) {
    return splice(0, size(), s.data(), s.size());
}

PYXString& PYXString::assign(const PYXString& s, unsigned pos, unsigned n) {
    check_pos(pos, s.size());
    return splice(0, size(), s.data() + pos, clamp(s.size(), pos, n));
}

PYXString& PYXString::assign(const char* chars, unsigned n) {
    return splice(0, size(), chars, chars ? n : 0);
}

PYXString& PYXString::assign(const char* text) {
    return splice(0, size(), text, safe_strlen(text));
}

PYXString& PYXString::assign(unsigned n, char c) {
    return splice(0, size(), n, c);
}

// ---- Size ----

unsigned PYXString::size() const {
    return size_of(m_rep);
}

unsigned PYXString::length() const {
    return size_of(m_rep);
}

unsigned PYXString::max_size() const {
    return npos;
}

unsigned PYXString::capacity() const {
    return capacity_of(m_rep);
}

bool PYXString::empty() const {
    return m_rep->finish == m_rep->start;
}

void PYXString::resize(unsigned n, char c) {
    unsigned size = this->size();
    if (n <= size) {
        m_rep->finish = m_rep->start + n;
        *m_rep->finish = '\0';
    } else {
        append(n - size, c);
    }
}

void PYXString::resize(unsigned n) {
    resize(n, '\0');
}

void PYXString::reserve(unsigned n) {
    if (n > kMaxLength)
        throw PYXLengthError();
    unsigned size = this->size();
    unsigned capacity = std::max(n, size);
    if (capacity == this->capacity())
        return;
    PYXStringRep* r = new_rep(m_rep->start, size, capacity);
    std::swap(r, m_rep);
    free_rep(r);
}

void PYXString::clear() {
    m_rep->finish = m_rep->start;
    *m_rep->start = '\0';
}

// ---- Access ----

const char& PYXString::operator[](unsigned pos) const {
    return m_rep->start[pos];
}

char& PYXString::operator[](unsigned pos) {
    return m_rep->start[pos];
}

const char& PYXString::at(unsigned pos) const {
    if (pos >= size())
        throw PYXOutOfRange();
    return m_rep->start[pos];
}

char& PYXString::at(unsigned pos) {
    if (pos >= size())
        throw PYXOutOfRange();
    return m_rep->start[pos];
}

const char* PYXString::data() const {
    return m_rep->start;
}

const char* PYXString::c_str() const {
    return m_rep->start;
}

// ---- Appending ----

PYXString& PYXString::operator+=(char c) {
    return splice(size(), 0, 1, c);
}

PYXString& PYXString::operator+=(const PYXString& s) {
    return append(s);
}

PYXString& PYXString::operator+=(const char* text) {
    return append(text);
}

PYXString& PYXString::append(const PYXString& s) {
    return splice(size(), 0, s.data(), s.size());
}

PYXString& PYXString::append(const PYXString& s, unsigned pos, unsigned n) {
    check_pos(pos, s.size());
    return splice(size(), 0, s.data() + pos, clamp(s.size(), pos, n));
}

PYXString& PYXString::append(const char* chars, unsigned n) {
    return splice(size(), 0, chars, chars ? n : 0);
}

PYXString& PYXString::append(const char* text) {
    return splice(size(), 0, text, safe_strlen(text));
}

PYXString& PYXString::append(unsigned n, char c) {
    return splice(size(), 0, n, c);
}

void PYXString::push_back(char c) {
    splice(size(), 0, 1, c);
}

// ---- Editing ----

PYXString& PYXString::insert(unsigned pos, const PYXString& s) {
    check_pos(pos, size());
    return splice(pos, 0, s.data(), s.size());
}

PYXString& PYXString::insert(unsigned pos, const PYXString& s, unsigned pos2, unsigned n) {
    check_pos(pos, size());
    check_pos(pos2, s.size());
    return splice(pos, 0, s.data() + pos2, clamp(s.size(), pos2, n));
}

PYXString& PYXString::insert(unsigned pos, const char* chars, unsigned n) {
    check_pos(pos, size());
    return splice(pos, 0, chars, chars ? n : 0);
}

PYXString& PYXString::insert(unsigned pos, const char* text) {
    check_pos(pos, size());
    return splice(pos, 0, text, safe_strlen(text));
}

PYXString& PYXString::insert(unsigned pos, unsigned n, char c) {
    check_pos(pos, size());
    return splice(pos, 0, n, c);
}

PYXString& PYXString::erase(unsigned pos, unsigned n) {
    check_pos(pos, size());
    return splice(pos, clamp(size(), pos, n), nullptr, 0);
}

PYXString& PYXString::replace(unsigned pos, unsigned n, const PYXString& s) {
    check_pos(pos, size());
    return splice(pos, clamp(size(), pos, n), s.data(), s.size());
}

PYXString& PYXString::replace(unsigned pos, unsigned n, const PYXString& s, unsigned pos2,
                              unsigned n2) {
    check_pos(pos, size());
    check_pos(pos2, s.size());
    return splice(pos, clamp(size(), pos, n), s.data() + pos2, clamp(s.size(), pos2, n2));
}

PYXString& PYXString::replace(unsigned pos, unsigned n, const char* chars, unsigned n2) {
    check_pos(pos, size());
    return splice(pos, clamp(size(), pos, n), chars, chars ? n2 : 0);
}

PYXString& PYXString::replace(unsigned pos, unsigned n, const char* text) {
    check_pos(pos, size());
    return splice(pos, clamp(size(), pos, n), text, safe_strlen(text));
}

PYXString& PYXString::replace(unsigned pos, unsigned n, unsigned n2, char c) {
    check_pos(pos, size());
    return splice(pos, clamp(size(), pos, n), n2, c);
}

unsigned PYXString::copy(char* buf, unsigned n, unsigned pos) const {
    check_pos(pos, size());
    n = clamp(size(), pos, n);
    if (n && buf)
        std::memcpy(buf, m_rep->start + pos, n);
    return buf ? n : 0;
}

void PYXString::swap(PYXString& other) {
    std::swap(m_rep, other.m_rep);
}

// ---- Searching ----

#define PYX_STRING_SEARCH(name)                                                                \
    unsigned PYXString::name(const PYXString& s, unsigned pos) const {                         \
        return to_pos(                                                                         \
            std::string_view(data(), size()).name(std::string_view(s.data(), s.size()), pos)); \
    }                                                                                          \
    unsigned PYXString::name(const char* chars, unsigned pos, unsigned n) const {              \
        return to_pos(std::string_view(data(), size()).name(chars, pos, n));                   \
    }                                                                                          \
    unsigned PYXString::name(const char* text, unsigned pos) const {                           \
        return name(text, pos, safe_strlen(text));                                             \
    }                                                                                          \
    unsigned PYXString::name(char c, unsigned pos) const {                                     \
        return to_pos(std::string_view(data(), size()).name(c, pos));                          \
    }

PYX_STRING_SEARCH(find)
PYX_STRING_SEARCH(rfind)
PYX_STRING_SEARCH(find_first_of)
PYX_STRING_SEARCH(find_last_of)
PYX_STRING_SEARCH(find_first_not_of)
PYX_STRING_SEARCH(find_last_not_of)

#undef PYX_STRING_SEARCH

// ---- Pieces and comparing ----

PYXString PYXString::substr(unsigned pos, unsigned n) const {
    return PYXString(*this, pos, n);
}

PYXString* PYXString::duplicate() const {
    PYXString* copy = new (std::nothrow) PYXString(*this);
    if (!copy)
        throw PYXBadAlloc();
    return copy;
}

int PYXString::compare(const PYXString& s) const {
    return compare_views(std::string_view(data(), size()), std::string_view(s.data(), s.size()));
}

int PYXString::compare(unsigned pos, unsigned n, const PYXString& s) const {
    check_pos(pos, size());
    return compare_views(std::string_view(data() + pos, clamp(size(), pos, n)),
                         std::string_view(s.data(), s.size()));
}

int PYXString::compare(unsigned pos, unsigned n, const PYXString& s, unsigned pos2,
                       unsigned m) const {
    check_pos(pos, size());
    check_pos(pos2, s.size());
    return compare_views(std::string_view(data() + pos, clamp(size(), pos, n)),
                         std::string_view(s.data() + pos2, clamp(s.size(), pos2, m)));
}

int PYXString::compare(const char* text) const {
    return compare_views(std::string_view(data(), size()),
                         std::string_view(text ? text : "", safe_strlen(text)));
}

int PYXString::compare(unsigned pos, unsigned n, const char* chars, unsigned m) const {
    check_pos(pos, size());
    return compare_views(std::string_view(data() + pos, clamp(size(), pos, n)),
                         std::string_view(chars ? chars : "", chars ? m : 0));
}

// ---- Streams ----

std::ostream& PYXString::display(std::ostream& out) const {
    std::streambuf* sb = out.rdbuf();
    if (!sb) {
        out.setstate(std::ios::badbit);
        return out;
    }
    std::streamsize width = out.width();
    std::streamsize offered = 0, taken = 0;
    auto pad = [&](std::streamsize count) {
        for (std::streamsize i = 0; i < count; ++i, ++offered)
            if (sb->sputc(out.fill()) != std::char_traits<char>::eof())
                ++taken;
    };
    if (width > 0) {
        std::streamsize n = std::min<std::streamsize>(width, size());
        bool left = (out.flags() & std::ios::adjustfield) == std::ios::left;
        if (!left)
            pad(width - n);
        offered += n;
        taken += sb->sputn(data(), n);
        if (left)
            pad(width - n);
    } else {
        offered = size();
        taken = sb->sputn(data(), offered);
    }
    out.width(0);
    if (taken < offered)
        out.setstate(std::ios::failbit);
    return out;
}

std::istream& PYXString::getstring(std::istream& in) {
    typedef std::char_traits<char> traits;
    if (in.fail())
        return in;
    std::streambuf* sb = in.rdbuf();
    if (!sb) {
        in.setstate(std::ios::badbit);
        return in;
    }
    std::ios::iostate state = std::ios::goodbit;
    if (in.flags() & std::ios::skipws) {
        for (;;) {
            int c = sb->sbumpc();
            if (traits::eq_int_type(c, traits::eof())) {
                state |= std::ios::eofbit | std::ios::failbit;
                break;
            }
            if (!std::isspace(c)) {
                if (traits::eq_int_type(sb->sputbackc(traits::to_char_type(c)), traits::eof()))
                    state |= std::ios::failbit;
                break;
            }
        }
    }
    if (state & (std::ios::failbit | std::ios::badbit)) {
        in.width(0);
        in.setstate(state);
        return in;
    }
    clear();
    std::uint64_t limit = kMaxLength;
    if (in.width() > 0) {
        limit = std::min<std::uint64_t>(static_cast<std::uint64_t>(in.width()), kMaxLength);
        reserve(static_cast<unsigned>(limit));
    }
    std::uint64_t stored = 0;
    while (stored < limit) {
        int c = sb->sbumpc();
        if (traits::eq_int_type(c, traits::eof())) {
            state |= std::ios::eofbit;
            break;
        }
        if (std::isspace(c)) {
            if (traits::eq_int_type(sb->sputbackc(traits::to_char_type(c)), traits::eof()))
                state |= std::ios::failbit;
            break;
        }
        push_back(traits::to_char_type(c));
        ++stored;
    }
    if (stored == 0)
        state |= std::ios::failbit;
    in.width(0);
    in.setstate(state);
    return in;
}

std::istream& PYXString::getline(std::istream& in, char delimiter) {
    typedef std::char_traits<char> traits;
    std::streambuf* sb = in.rdbuf();
    if (!sb) {
        in.setstate(std::ios::badbit);
        return in;
    }
    if (!in.good()) {
        in.setstate(std::ios::failbit);
        return in;
    }
    clear();
    std::ios::iostate state = std::ios::goodbit;
    std::uint64_t consumed = 0, stored = 0;
    for (;;) {
        if (stored >= kMaxLength) {
            state |= std::ios::failbit;
            break;
        }
        int c = sb->sbumpc();
        if (traits::eq_int_type(c, traits::eof())) {
            state |= std::ios::eofbit;
            break;
        }
        ++consumed;
        if (traits::eq(traits::to_char_type(c), delimiter))
            break;
        push_back(traits::to_char_type(c));
        ++stored;
    }
    if (consumed == 0)
        state |= std::ios::failbit;
    in.setstate(state);
    return in;
}

// ---- The one editing primitive ----

namespace {

// Replaces n1 characters at pos by n2 written through fill. When the text no
// longer fits, the new block's capacity is the old size plus the larger of the
// old size and the growth; the old block is freed only after the new one is
// complete, so the string is unchanged if anything raises.
template <class Fill>
void splice_into(PYXStringRep*& rep, unsigned pos, unsigned n1, std::uint64_t n2, Fill fill) {
    std::uint64_t size = size_of(rep);
    std::uint64_t newSize = size - n1 + n2;
    if (newSize > kMaxLength)
        throw PYXLengthError();
    std::uint64_t tail = size - pos - n1;
    if (newSize <= capacity_of(rep)) {
        if (n1 != n2 && tail)
            std::memmove(rep->start + pos + n2, rep->start + pos + n1, tail);
        fill(rep->start + pos);
        rep->finish = rep->start + newSize;
        *rep->finish = '\0';
        return;
    }
    std::uint64_t growth = newSize - size;
    std::uint64_t capacity = std::min(size + std::max(size, growth), kMaxLength);
    PYXStringRep* r = new_rep(rep->start, pos, capacity);
    fill(r->start + pos);
    if (tail)
        std::memcpy(r->start + pos + n2, rep->start + pos + n1, tail);
    r->finish = r->start + newSize;
    *r->finish = '\0';
    std::swap(r, rep);
    free_rep(r);
}

}  // namespace

PYXString& PYXString::splice(unsigned pos, unsigned n1, const char* chars, unsigned n2) {
    if (n2 && aliases(m_rep, chars)) {
        // The source lies in this very block: take it out before moving anything.
        PYXString copy(chars, n2);
        return splice(pos, n1, copy.data(), n2);
    }
    splice_into(m_rep, pos, n1, n2, [&](char* at) {
        if (n2)
            std::memcpy(at, chars, n2);
    });
    return *this;
}

PYXString& PYXString::splice(unsigned pos, unsigned n1, unsigned n2, char c) {
    splice_into(m_rep, pos, n1, n2, [&](char* at) { std::memset(at, c, n2); });
    return *this;
}

// ---- Free operators ----

std::ostream& operator<<(std::ostream& out, const PYXString& s) {
    return s.display(out);
}

std::istream& operator>>(std::istream& in, PYXString& s) {
    return s.getstring(in);
}

bool operator==(const PYXString& a, const PYXString& b) {
    return a.compare(b) == 0;
}

bool operator==(const PYXString& a, const char* b) {
    return a.compare(b) == 0;
}

bool operator==(const char* a, const PYXString& b) {
    return b.compare(a) == 0;
}

bool operator!=(const PYXString& a, const PYXString& b) {
    return a.compare(b) != 0;
}

bool operator!=(const PYXString& a, const char* b) {
    return a.compare(b) != 0;
}

bool operator!=(const char* a, const PYXString& b) {
    return b.compare(a) != 0;
}

bool operator<(const PYXString& a, const PYXString& b) {
    return a.compare(b) < 0;
}

PYXString operator+(const PYXString& a, const PYXString& b) {
    PYXString r(a);
    r += b;
    return r;
}

PYXString operator+(const PYXString& a, const char* b) {
    PYXString r(a);
    r += b;
    return r;
}

PYXString operator+(const char* a, const PYXString& b) {
    PYXString r(a);
    r += b;
    return r;
}
