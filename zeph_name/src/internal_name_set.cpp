#include "pyxmutex.h"
#include "pyxstdexcept.h"
#include "pyxtrace.h"
#include "pyxzephnames.h"

namespace {

const char kSource[] = "zeph_name/src/internal_name_set";

void deleteChain(PYXZEPHInternalName* n) {
    while (n) {
        PYXZEPHInternalName* next = n->GetNextMember();
        delete n;
        n = next;
    }
}

}  // namespace

#define ZEPH_SET_SENTRY(op) \
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "PYXZEPHInternalNameSet::" op "()")

PYXZEPHInternalNameSet::PYXZEPHInternalNameSet() : m_first(nullptr), m_mutex(new PYXMutex) {
    ZEPH_SET_SENTRY("PYXZEPHInternalNameSet");
}

PYXZEPHInternalNameSet::PYXZEPHInternalNameSet(PYXZEPHInternalName* first)
    : m_first(first), m_mutex(new PYXMutex) {
    ZEPH_SET_SENTRY("PYXZEPHInternalNameSet");
}

PYXZEPHInternalNameSet::~PYXZEPHInternalNameSet() {
    ZEPH_SET_SENTRY("~PYXZEPHInternalNameSet");
    delete m_mutex;
}

unsigned PYXZEPHInternalNameSet::AddMember(PYXZEPHInternalName* name, int& index) {
    ZEPH_SET_SENTRY("AddMember");
    if (!name)
        return PYXZEPH_NOT_FOUND;
    PYXMutexLocker lock(*m_mutex);
    int position = 1;
    PYXZEPHInternalName* last = nullptr;
    for (PYXZEPHInternalName* m = m_first; m; m = m->GetNextMember(), ++position) {
        if (*m == *name) {
            index = position;
            return PYXZEPH_OK;
        }
        last = m;
    }
    PYXZEPHInternalName* copy = nullptr;
    try {
        copy = new PYXZEPHInternalName;
        *copy = *name;
    } catch (...) {
        // Reported, not hidden behind a success.
        delete copy;
        return PYXZEPH_NO_MEMORY;
    }
    if (last)
        last->SetNextMember(copy);
    else
        m_first = copy;
    index = position;
    return PYXZEPH_OK;
}

unsigned PYXZEPHInternalNameSet::RemoveMember(PYXZEPHInternalName* name) {
    ZEPH_SET_SENTRY("RemoveMember");
    if (!name)
        return PYXZEPH_NOT_FOUND;
    PYXMutexLocker lock(*m_mutex);
    PYXZEPHInternalName* previous = nullptr;
    for (PYXZEPHInternalName* m = m_first; m; previous = m, m = m->GetNextMember()) {
        if (*m == *name) {
            PYXZEPHInternalName* next = m->GetNextMember();
            if (previous)
                previous->SetNextMember(next);
            else
                m_first = next;
            delete m;
            return PYXZEPH_OK;
        }
    }
    return PYXZEPH_NOT_FOUND;
}

unsigned PYXZEPHInternalNameSet::RemoveAllMembers() {
    ZEPH_SET_SENTRY("RemoveAllMembers");
    PYXMutexLocker lock(*m_mutex);
    deleteChain(m_first);
    m_first = nullptr;
    return PYXZEPH_OK;
}

unsigned PYXZEPHInternalNameSet::GetCount() {
    ZEPH_SET_SENTRY("GetCount");
    PYXMutexLocker lock(*m_mutex);
    unsigned n = 0;
    for (PYXZEPHInternalName* m = m_first; m; m = m->GetNextMember())
        ++n;
    return n;
}

PYXZEPHInternalName* PYXZEPHInternalNameSet::GetMember(PYXZEPHInternalName* previous) {
    ZEPH_SET_SENTRY("GetMember");
    PYXMutexLocker lock(*m_mutex);
    return previous ? previous->GetNextMember() : m_first;
}

unsigned PYXZEPHInternalNameSet::CopyExpandedNameSet(PYXZEPHInternalNameSet* out) {
    ZEPH_SET_SENTRY("CopyExpandedNameSet");
    if (!out)
        return PYXZEPH_NULL_ARGUMENT;
    PYXMutexLocker lock(*m_mutex);
    for (PYXZEPHInternalName* m = m_first; m; m = m->GetNextMember()) {
        PYXZEPHInternalName* chain = m->CopyExpandedName();
        if (!chain)
            return PYXZEPH_NO_MEMORY;
        unsigned status = PYXZEPH_OK;
        for (PYXZEPHInternalName* n = chain; n && status == PYXZEPH_OK; n = n->GetNextMember()) {
            int index = 0;
            status = out->AddMember(n, index);
        }
        deleteChain(chain);
        if (status != PYXZEPH_OK)
            return status;
    }
    return PYXZEPH_OK;
}
