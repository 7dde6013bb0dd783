// PYXConstString: a read-only string whose copies share one reference-counted
// body. Its reading operations answer exactly what PYXString answers for the
// body's text. Handles sharing a body may be copied and destroyed on different
// threads at once; one handle must not be assigned while another thread uses it.
#ifndef PYXCONSTSTRING_H
#define PYXCONSTSTRING_H

#include <iosfwd>

#include "pyxexport.h"
#include "pyxstring.h"

struct PYXConstStringBody;

class PYX_EXPORT PYXConstString {
public:
    static constexpr unsigned npos = 0xFFFFFFFFu;

    PYXConstString();
    // Shares other's body when the part is the whole text, else copies the part.
    PYXConstString(const PYXConstString& other, unsigned pos = 0, unsigned n = npos);
    PYXConstString(const PYXString& s, unsigned pos = 0, unsigned n = npos);
    PYXConstString(const char* chars, unsigned n);
    PYXConstString(const char* text);
    PYXConstString(unsigned n, char c);
    ~PYXConstString();

    PYXConstString& operator=(const PYXConstString& other);
    PYXConstString& operator=(const PYXString& s);
    PYXConstString& operator=(const char* text);
    PYXConstString& operator=(char c);

    unsigned size() const;
    unsigned length() const;
    bool empty() const;
    unsigned max_size() const;
    const char* data() const;
    // Both test the position.
    const char& at(unsigned pos) const;
    const char& operator[](unsigned pos) const;

    unsigned find(const PYXConstString& s, unsigned pos = 0) const;
    unsigned find(const PYXString& s, unsigned pos = 0) const;
    unsigned find(const char* chars, unsigned pos, unsigned n) const;
    unsigned find(const char* text, unsigned pos = 0) const;
    unsigned find(char c, unsigned pos = 0) const;
    unsigned rfind(const PYXConstString& s, unsigned pos = npos) const;
    unsigned rfind(const PYXString& s, unsigned pos = npos) const;
    unsigned rfind(const char* chars, unsigned pos, unsigned n) const;
    unsigned rfind(const char* text, unsigned pos = npos) const;
    unsigned rfind(char c, unsigned pos = npos) const;
    unsigned find_first_of(const PYXConstString& s, unsigned pos = 0) const;
    unsigned find_first_of(const PYXString& s, unsigned pos = 0) const;
    unsigned find_first_of(const char* chars, unsigned pos, unsigned n) const;
    unsigned find_first_of(const char* text, unsigned pos = 0) const;
    unsigned find_first_of(char c, unsigned pos = 0) const;
    unsigned find_last_of(const PYXConstString& s, unsigned pos = npos) const;
    unsigned find_last_of(const PYXString& s, unsigned pos = npos) const;
    unsigned find_last_of(const char* chars, unsigned pos, unsigned n) const;
    unsigned find_last_of(const char* text, unsigned pos = npos) const;
    unsigned find_last_of(char c, unsigned pos = npos) const;
    unsigned find_first_not_of(const PYXConstString& s, unsigned pos = 0) const;
    unsigned find_first_not_of(const PYXString& s, unsigned pos = 0) const;
    unsigned find_first_not_of(const char* chars, unsigned pos, unsigned n) const;
    unsigned find_first_not_of(const char* text, unsigned pos = 0) const;
    unsigned find_first_not_of(char c, unsigned pos = 0) const;
    unsigned find_last_not_of(const PYXConstString& s, unsigned pos = npos) const;
    unsigned find_last_not_of(const PYXString& s, unsigned pos = npos) const;
    unsigned find_last_not_of(const char* chars, unsigned pos, unsigned n) const;
    unsigned find_last_not_of(const char* text, unsigned pos = npos) const;
    unsigned find_last_not_of(char c, unsigned pos = npos) const;

    int compare(const PYXConstString& s) const;
    int compare(unsigned pos, unsigned n, const PYXConstString& s) const;
    int compare(unsigned pos, unsigned n, const PYXConstString& s, unsigned pos2, unsigned m) const;
    int compare(const PYXString& s) const;
    int compare(unsigned pos, unsigned n, const PYXString& s) const;
    int compare(unsigned pos, unsigned n, const PYXString& s, unsigned pos2, unsigned m) const;
    int compare(const char* text) const;
    int compare(unsigned pos, unsigned n, const char* chars, unsigned m) const;

    PYXString substr(unsigned pos = 0, unsigned n = npos) const;
    std::ostream& display(std::ostream& out) const;

    // Copy the text (or at most n characters from pos) and a NUL into buffer,
    // which must be large enough; a null buffer raises PYXException 571002.
    char* asCString(char* buffer) const;
    char* asCString(char* buffer, unsigned n, unsigned pos) const;

private:
    const PYXString& text() const;

    PYXConstStringBody* m_body;
};

PYX_EXPORT std::ostream& operator<<(std::ostream& out, const PYXConstString& s);

#endif
