// The small templates of the validation framework: the priority set (an
// ordered set of pointers, first inserted asked first), the pointer container
// that may own what it holds, and the pair of a value and a result code.
#ifndef PYXVALTEMPLATES_H
#define PYXVALTEMPLATES_H

#include <algorithm>
#include <deque>
#include <functional>

// Keeps insertion order as priority; a value already present (under Eq) is
// not inserted again. Never owns what its pointers point at.
template <class T, class Eq = std::equal_to<T>>
class PYXPrioritySet {
public:
    typedef typename std::deque<T>::iterator iterator;
    typedef typename std::deque<T>::const_iterator const_iterator;

    PYXPrioritySet() {}

    // False, with the set unchanged, when an equal value is already present.
    bool insert(const T& value) {
        Eq eq;
        for (const T& held : m_values)
            if (eq(held, value))
                return false;
        m_values.push_back(value);
        return true;
    }

    iterator begin() { return m_values.begin(); }
    iterator end() { return m_values.end(); }
    const_iterator begin() const { return m_values.begin(); }
    const_iterator end() const { return m_values.end(); }
    unsigned int size() const { return static_cast<unsigned int>(m_values.size()); }
    bool empty() const { return m_values.empty(); }
    const T& operator[](unsigned int i) const { return m_values[i]; }
    void clear() { m_values.clear(); }

private:
    std::deque<T> m_values;
};

// A container of pointers that deletes its elements, in container order,
// when its ownership flag is exactly 1.
template <class C>
class PYXPtrContainer {
public:
    explicit PYXPtrContainer(int ownership = 1) : m_container(), m_ownership(ownership) {}
    PYXPtrContainer(const PYXPtrContainer&) = delete;
    PYXPtrContainer& operator=(const PYXPtrContainer&) = delete;
    virtual ~PYXPtrContainer() {
        if (m_ownership == 1)
            for (auto& element : m_container) delete element;
    }

    C& getContainer() { return m_container; }
    const C& getContainer() const { return m_container; }
    int getOwnership() const { return m_ownership; }

private:
    C m_container;
    int m_ownership;
};

// A value and a result code (0 = success).
template <class T>
struct PYXRCPair {
    PYXRCPair() : value(nullptr), rc(0) {}
    PYXRCPair(const T& v, int code) : value(v), rc(code) {}
    PYXRCPair(const PYXRCPair& other) = default;
    PYXRCPair& operator=(const PYXRCPair& other) = default;

    T value;
    int rc;
};

#endif
