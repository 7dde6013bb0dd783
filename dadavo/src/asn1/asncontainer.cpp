// The generic object container.
#include "asncontainer.h"

#include <deque>

struct PYXASNObjectContainerImpl {
    std::deque<PYXASNObject*> elements;
    bool owns;
};

PYXASNObjectContainer::PYXASNObjectContainer(const PYXOwnership& ownership)
    : m_impl(new PYXASNObjectContainerImpl{{}, ownership == 1}) {}

PYXASNObjectContainer::~PYXASNObjectContainer() {
    if (m_impl->owns) {
        for (PYXASNObject* e : m_impl->elements) delete e;
    }
    delete m_impl;
}

bool PYXASNObjectContainer::push_back(PYXASNObject* e) {
    if (!e)
        return false;
    m_impl->elements.push_back(e);
    return true;
}

bool PYXASNObjectContainer::push_front(PYXASNObject* e) {
    if (!e)
        return false;
    m_impl->elements.push_front(e);
    return true;
}

bool PYXASNObjectContainer::insert(unsigned int i, PYXASNObject* e) {
    if (!e || i >= m_impl->elements.size())
        return false;
    m_impl->elements.insert(m_impl->elements.begin() + i, e);
    return true;
}

PYXASNObject* PYXASNObjectContainer::erase(unsigned int i) {
    if (i >= m_impl->elements.size())
        return nullptr;
    PYXASNObject* e = m_impl->elements[i];
    m_impl->elements.erase(m_impl->elements.begin() + i);
    return e;
}

PYXASNObject* PYXASNObjectContainer::pop_front() {
    if (m_impl->elements.empty())
        return nullptr;
    PYXASNObject* e = m_impl->elements.front();
    m_impl->elements.pop_front();
    return e;
}

PYXASNObject* PYXASNObjectContainer::pop_back() {
    if (m_impl->elements.empty())
        return nullptr;
    PYXASNObject* e = m_impl->elements.back();
    m_impl->elements.pop_back();
    return e;
}

PYXASNObject* PYXASNObjectContainer::front() const {
    return m_impl->elements.empty() ? nullptr : m_impl->elements.front();
}

PYXASNObject* PYXASNObjectContainer::back() const {
    return m_impl->elements.empty() ? nullptr : m_impl->elements.back();
}

PYXASNObject* PYXASNObjectContainer::at(unsigned int i) const {
    return i < m_impl->elements.size() ? m_impl->elements[i] : nullptr;
}

unsigned int PYXASNObjectContainer::size() const {
    return static_cast<unsigned int>(m_impl->elements.size());
}
