// Ordered collections of ASN.1 objects that the toolkit's interfaces pass
// around (key records, certificates, CRLs), optionally owning their elements.
#ifndef ASNCONTAINER_H
#define ASNCONTAINER_H

#include "asnbase.h"
#include "pyxexport.h"

// 1: the container owns its elements and deletes them when it is destroyed;
// any other value: it does not.
typedef int PYXOwnership;

struct PYXASNObjectContainerImpl;

class PYX_EXPORT PYXASNObjectContainer {
public:
    virtual ~PYXASNObjectContainer();
    PYXASNObjectContainer(const PYXASNObjectContainer&) = delete;
    PYXASNObjectContainer& operator=(const PYXASNObjectContainer&) = delete;

protected:
    explicit PYXASNObjectContainer(const PYXOwnership& ownership);

    // False, with nothing added, for a null element; insert also for an index
    // that names no element.
    bool push_back(PYXASNObject* e);
    bool push_front(PYXASNObject* e);
    bool insert(unsigned int i, PYXASNObject* e);
    // Removed elements belong to the caller; null when there is no such element.
    PYXASNObject* erase(unsigned int i);
    PYXASNObject* pop_front();
    PYXASNObject* pop_back();
    PYXASNObject* front() const;
    PYXASNObject* back() const;
    PYXASNObject* at(unsigned int i) const;
    unsigned int size() const;

private:
    PYXASNObjectContainerImpl* m_impl;
};

template <class T>
class PYXASNTemplateContainer : public PYXASNObjectContainer {
public:
    explicit PYXASNTemplateContainer(const PYXOwnership& ownership = 1)
        : PYXASNObjectContainer(ownership) {}
    ~PYXASNTemplateContainer() override {}

    bool push_back(T* e) { return PYXASNObjectContainer::push_back(e); }
    bool push_front(T* e) { return PYXASNObjectContainer::push_front(e); }
    bool insert(unsigned int i, T* e) { return PYXASNObjectContainer::insert(i, e); }
    T* erase(unsigned int i) { return static_cast<T*>(PYXASNObjectContainer::erase(i)); }
    T* front() { return static_cast<T*>(PYXASNObjectContainer::front()); }
    T* back() { return static_cast<T*>(PYXASNObjectContainer::back()); }
    const T* front() const { return static_cast<const T*>(PYXASNObjectContainer::front()); }
    const T* back() const { return static_cast<const T*>(PYXASNObjectContainer::back()); }
    T* pop_front() { return static_cast<T*>(PYXASNObjectContainer::pop_front()); }
    T* pop_back() { return static_cast<T*>(PYXASNObjectContainer::pop_back()); }
    T* operator[](unsigned int i) { return static_cast<T*>(at(i)); }
    const T* operator[](unsigned int i) const { return static_cast<const T*>(at(i)); }
    unsigned int size() const { return PYXASNObjectContainer::size(); }
};

#endif
