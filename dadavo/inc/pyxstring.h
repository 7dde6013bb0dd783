// PYXString: the toolkit's string of char. It behaves as the standard
// library's string, with 32-bit positions and lengths, npos 0xFFFFFFFF, and
// PYXOutOfRange / PYXLengthError / PYXBadAlloc instead of the standard
// exceptions. Every operation leaves the string unchanged when it raises.
#ifndef PYXSTRING_H
#define PYXSTRING_H

#include <iosfwd>

#include "pyxexport.h"
#include "pyxstdexcept.h"

class PYXConstString;
struct PYXStringRep;

class PYX_EXPORT PYXString {
public:
    static constexpr unsigned npos = 0xFFFFFFFFu;

    PYXString();
    PYXString(const PYXConstString& s);
    PYXString(const PYXString& s, unsigned pos = 0, unsigned n = npos);
    PYXString(const char* chars, unsigned n);
    PYXString(const char* text);
    PYXString(unsigned n, char c);
    ~PYXString();

    PYXString& operator=(const PYXString& s);
    PYXString& operator=(const PYXConstString& s);
    PYXString& operator=(const char* text);
    PYXString& operator=(char c);
    PYXString& assign(const PYXString& s);
    PYXString& assign(const PYXString& s, unsigned pos, unsigned n);
    PYXString& assign(const char* chars, unsigned n);
    PYXString& assign(const char* text);
    PYXString& assign(unsigned n, char c);

    unsigned size() const;
    unsigned length() const;
    unsigned max_size() const;
    unsigned capacity() const;
    bool empty() const;
    void resize(unsigned n, char c);
    void resize(unsigned n);
    void reserve(unsigned n = 0);
    void clear();

    // No bounds test: position size() reads the terminating NUL.
    const char& operator[](unsigned pos) const;
    char& operator[](unsigned pos);
    const char& at(unsigned pos) const;
    char& at(unsigned pos);
    const char* data() const;
    const char* c_str() const;

    PYXString& operator+=(char c);
    PYXString& operator+=(const PYXString& s);
    PYXString& operator+=(const char* text);
    PYXString& append(const PYXString& s);
    PYXString& append(const PYXString& s, unsigned pos, unsigned n);
    PYXString& append(const char* chars, unsigned n);
    PYXString& append(const char* text);
    PYXString& append(unsigned n, char c);
    void push_back(char c);

    PYXString& insert(unsigned pos, const PYXString& s);
    PYXString& insert(unsigned pos, const PYXString& s, unsigned pos2, unsigned n);
    PYXString& insert(unsigned pos, const char* chars, unsigned n);
    PYXString& insert(unsigned pos, const char* text);
    PYXString& insert(unsigned pos, unsigned n, char c);
    PYXString& erase(unsigned pos = 0, unsigned n = npos);
    PYXString& replace(unsigned pos, unsigned n, const PYXString& s);
    PYXString& replace(unsigned pos, unsigned n, const PYXString& s, unsigned pos2, unsigned n2);
    PYXString& replace(unsigned pos, unsigned n, const char* chars, unsigned n2);
    PYXString& replace(unsigned pos, unsigned n, const char* text);
    PYXString& replace(unsigned pos, unsigned n, unsigned n2, char c);
    // Copies without a terminator and answers the count copied.
    unsigned copy(char* buf, unsigned n, unsigned pos = 0) const;
    void swap(PYXString& other);

    unsigned find(const PYXString& s, unsigned pos = 0) const;
    unsigned find(const char* chars, unsigned pos, unsigned n) const;
    unsigned find(const char* text, unsigned pos = 0) const;
    unsigned find(char c, unsigned pos = 0) const;
    unsigned rfind(const PYXString& s, unsigned pos = npos) const;
    unsigned rfind(const char* chars, unsigned pos, unsigned n) const;
    unsigned rfind(const char* text, unsigned pos = npos) const;
    unsigned rfind(char c, unsigned pos = npos) const;
    unsigned find_first_of(const PYXString& s, unsigned pos = 0) const;
    unsigned find_first_of(const char* chars, unsigned pos, unsigned n) const;
    unsigned find_first_of(const char* text, unsigned pos = 0) const;
    unsigned find_first_of(char c, unsigned pos = 0) const;
    unsigned find_last_of(const PYXString& s, unsigned pos = npos) const;
    unsigned find_last_of(const char* chars, unsigned pos, unsigned n) const;
    unsigned find_last_of(const char* text, unsigned pos = npos) const;
    unsigned find_last_of(char c, unsigned pos = npos) const;
    unsigned find_first_not_of(const PYXString& s, unsigned pos = 0) const;
    unsigned find_first_not_of(const char* chars, unsigned pos, unsigned n) const;
    unsigned find_first_not_of(const char* text, unsigned pos = 0) const;
    unsigned find_first_not_of(char c, unsigned pos = 0) const;
    unsigned find_last_not_of(const PYXString& s, unsigned pos = npos) const;
    unsigned find_last_not_of(const char* chars, unsigned pos, unsigned n) const;
    unsigned find_last_not_of(const char* text, unsigned pos = npos) const;
    unsigned find_last_not_of(char c, unsigned pos = npos) const;

    PYXString substr(unsigned pos = 0, unsigned n = npos) const;
    // A new string with the same characters; the caller deletes it.
    PYXString* duplicate() const;

    // -1, 0 or 1; characters compare as unsigned bytes, a prefix is the smaller.
    int compare(const PYXString& s) const;
    int compare(unsigned pos, unsigned n, const PYXString& s) const;
    int compare(unsigned pos, unsigned n, const PYXString& s, unsigned pos2, unsigned m) const;
    int compare(const char* text) const;
    int compare(unsigned pos, unsigned n, const char* chars, unsigned m) const;

    // The output operator: honours width, fill and left adjustment, and cuts
    // the text to the width.
    std::ostream& display(std::ostream& out) const;
    // Reads one word delimited by white space.
    std::istream& getstring(std::istream& in);
    std::istream& getline(std::istream& in, char delimiter = '\n');

private:
    PYXString& splice(unsigned pos, unsigned n1, const char* chars, unsigned n2);
    PYXString& splice(unsigned pos, unsigned n1, unsigned n2, char c);

    PYXStringRep* m_rep;
};

PYX_EXPORT std::ostream& operator<<(std::ostream& out, const PYXString& s);
PYX_EXPORT std::istream& operator>>(std::istream& in, PYXString& s);

PYX_EXPORT bool operator==(const PYXString& a, const PYXString& b);
PYX_EXPORT bool operator==(const PYXString& a, const char* b);
PYX_EXPORT bool operator==(const char* a, const PYXString& b);
PYX_EXPORT bool operator!=(const PYXString& a, const PYXString& b);
PYX_EXPORT bool operator!=(const PYXString& a, const char* b);
PYX_EXPORT bool operator!=(const char* a, const PYXString& b);
PYX_EXPORT bool operator<(const PYXString& a, const PYXString& b);
PYX_EXPORT PYXString operator+(const PYXString& a, const PYXString& b);
PYX_EXPORT PYXString operator+(const PYXString& a, const char* b);
PYX_EXPORT PYXString operator+(const char* a, const PYXString& b);

#endif
