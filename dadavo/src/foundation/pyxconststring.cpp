// PYXConstString.
#include "pyxconststring.h"

#include <cstring>
#include <new>

#include "pyxexception.h"
#include "pyxsystem.h"

struct PYXConstStringBody {
    explicit PYXConstStringBody(const PYXString& t) : text(t) {}
    PYXString text;
    long count = 1;  // changed only through pyx_atomic_swap
};

namespace {

PYXConstStringBody* new_body(const PYXString& text) {
    PYXConstStringBody* b = new (std::nothrow) PYXConstStringBody(text);
    if (!b)
        throw PYXBadAlloc();
    return b;
}

PYXConstStringBody* share(PYXConstStringBody* b) {
    pyx_atomic_swap(&b->count, 1);
    return b;
}

void release(PYXConstStringBody* b) {
    if (b && pyx_atomic_swap(&b->count, -1) == 1)
        delete b;
}

}  // namespace

PYXConstString::PYXConstString() : m_body(new_body(PYXString(""))) {}

PYXConstString::PYXConstString(const PYXConstString& other, unsigned pos, unsigned n)
    : m_body(nullptr) {
    const PYXString& t = other.text();
    if (pos == 0 && n >= t.length())
        m_body = share(other.m_body);
    else
        m_body = new_body(PYXString(t, pos, n));
}

PYXConstString::PYXConstString(const PYXString& s, unsigned pos, unsigned n)
    : m_body(new_body(PYXString(s, pos, n))) {}

PYXConstString::PYXConstString(const char* chars, unsigned n)
    : m_body(new_body(PYXString(chars, n))) {}

PYXConstString::PYXConstString(const char* text) : m_body(new_body(PYXString(text))) {}

PYXConstString::PYXConstString(unsigned n, char c) : m_body(new_body(PYXString(n, c))) {}

PYXConstString::~PYXConstString() {
    release(m_body);
}

PYXConstString& PYXConstString::operator=(const PYXConstString& other) {
    if (m_body != other.m_body) {
        PYXConstStringBody* old = m_body;
        m_body = share(other.m_body);
        release(old);
    }
    return *this;
}

PYXConstString& PYXConstString::operator=(const PYXString& s) {
    PYXConstStringBody* b = new_body(s);
    release(m_body);
    m_body = b;
    return *this;
}

PYXConstString& PYXConstString::operator=(const char* text) {
    return *this = PYXString(text);
}

PYXConstString& PYXConstString::operator=(char c) {
    return *this = PYXString(1, c);
}

const PYXString& PYXConstString::text() const {
    return m_body->text;
}

unsigned PYXConstString::size() const {
    return text().size();
}

unsigned PYXConstString::length() const {
    return text().length();
}

bool PYXConstString::empty() const {
    return text().empty();
}

unsigned PYXConstString::max_size() const {
    return npos;
}

const char* PYXConstString::data() const {
    return text().data();
}

const char& PYXConstString::at(unsigned pos) const {
    return text().at(pos);
}

const char& PYXConstString::operator[](unsigned pos) const {
    return text().at(pos);
}

#define PYX_CONST_STRING_SEARCH(name)                                                  \
    unsigned PYXConstString::name(const PYXConstString& s, unsigned pos) const {       \
        return text().name(s.text(), pos);                                             \
    }                                                                                  \
    unsigned PYXConstString::name(const PYXString& s, unsigned pos) const {            \
        return text().name(s, pos);                                                    \
    }                                                                                  \
    unsigned PYXConstString::name(const char* chars, unsigned pos, unsigned n) const { \
        return text().name(chars, pos, n);                                             \
    }                                                                                  \
    unsigned PYXConstString::name(const char* s, unsigned pos) const {                 \
        return text().name(s, pos);                                                    \
    }                                                                                  \
    unsigned PYXConstString::name(char c, unsigned pos) const {                        \
        return text().name(c, pos);                                                    \
    }

PYX_CONST_STRING_SEARCH(find)
PYX_CONST_STRING_SEARCH(rfind)
PYX_CONST_STRING_SEARCH(find_first_of)
PYX_CONST_STRING_SEARCH(find_last_of)
PYX_CONST_STRING_SEARCH(find_first_not_of)
PYX_CONST_STRING_SEARCH(find_last_not_of)

#undef PYX_CONST_STRING_SEARCH

int PYXConstString::compare(const PYXConstString& s) const {
    return text().compare(s.text());
}

int PYXConstString::compare(unsigned pos, unsigned n, const PYXConstString& s) const {
    return text().compare(pos, n, s.text());
}

int PYXConstString::compare(unsigned pos, unsigned n, const PYXConstString& s, unsigned pos2,
                            unsigned m) const {
    return text().compare(pos, n, s.text(), pos2, m);
}

int PYXConstString::compare(const PYXString& s) const {
    return text().compare(s);
}

int PYXConstString::compare(unsigned pos, unsigned n, const PYXString& s) const {
    return text().compare(pos, n, s);
}

int PYXConstString::compare(unsigned pos, unsigned n, const PYXString& s, unsigned pos2,
                            unsigned m) const {
    return text().compare(pos, n, s, pos2, m);
}

int PYXConstString::compare(const char* s) const {
    return text().compare(s);
}

int PYXConstString::compare(unsigned pos, unsigned n, const char* chars, unsigned m) const {
    return text().compare(pos, n, chars, m);
}

PYXString PYXConstString::substr(unsigned pos, unsigned n) const {
    return text().substr(pos, n);
}

std::ostream& PYXConstString::display(std::ostream& out) const {
    return text().display(out);
}

char* PYXConstString::asCString(char* buffer) const {
    return asCString(buffer, npos, 0);
}

char* PYXConstString::asCString(char* buffer, unsigned n, unsigned pos) const {
    if (!buffer)
        throw PYXException(__FILE_NAME__, __LINE__, PYX_ERR_INVALID_ARGUMENT, "");
    unsigned copied = text().copy(buffer, n, pos);
    buffer[copied] = '\0';
    return buffer;
}

std::ostream& operator<<(std::ostream& out, const PYXConstString& s) {
    return s.display(out);
}
