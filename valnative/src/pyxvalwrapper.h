// PYXValWrapper: the extension cache under every certificate and CRL object
// of the validator. The extensions list is sorted out once; a value is
// decoded only when a check first asks for it.
#ifndef PYXVALWRAPPER_H
#define PYXVALWRAPPER_H

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "asngeneralname.h"
#include "asnx509certificate.h"
#include "asnx509extensions.h"

// Makes a new, empty value object of one extension's type.
typedef PYXASNObject* (*PYXValExtensionFactory)();

template <class T>
PYXASNObject* pyxValMakeExtension() {
    return new T();
}

// A decoded extension value, shared by every certificate object whose
// extension has the same type and bytes, and only read; beside it what a
// check works out from it once.
struct PYXValDecoded {
    std::unique_ptr<PYXASNObject> value;
    std::mutex lock;
    bool derivedMade = false;
    std::shared_ptr<void> derived;
};

struct PYXValExtensionEntry {
    bool critical = false;
    std::shared_ptr<PYXValDecoded> decoded;  // null until first asked for
    PYXValExtensionFactory factory = nullptr;
    const PYXASNx509Extension* extension = nullptr;  // not owned

    PYXValExtensionEntry() = default;
    ~PYXValExtensionEntry() = default;
    PYXValExtensionEntry(const PYXValExtensionEntry&) = delete;
    PYXValExtensionEntry& operator=(const PYXValExtensionEntry&) = delete;
};

typedef PYXASNSequenceOf<PYXASNGeneralName> PYXValGeneralNames;

class PYXValWrapper {
public:
    PYXValWrapper();
    virtual ~PYXValWrapper();
    PYXValWrapper(const PYXValWrapper&) = delete;
    PYXValWrapper& operator=(const PYXValWrapper&) = delete;

    // The key of an extension and the factory of its value; -1 and null
    // for an extension the wrapping class does not know.
    virtual int mapExtension(const PYXASNx509Extension& extension,
                             PYXValExtensionFactory& factory) const = 0;

    // The critical flag and the decoded value (owned by the cache, shared
    // and read only) of the extension under key; (false, null) when there is
    // none. A failed decode raises PYXASNException and keeps no value, so
    // every later call fails alike.
    std::pair<bool, PYXASNObject*> getExtension(int key);

    // What make works out from the decoded value under key, made once for
    // all who share the value and kept with it; null when there is no such
    // extension or make answers null. The answer keeps the value alive.
    typedef std::shared_ptr<void> (*PYXValDeriveFn)(const PYXASNObject& value);
    std::shared_ptr<const void> getDerived(int key, PYXValDeriveFn make);

    static bool recogniseGeneralNameForm(const PYXValGeneralNames& names);
    // error when the extension under key is critical and holds a general
    // name form that is not recognised; 0 otherwise.
    int checkCriticalGeneralNames(int key, int error);

    bool extensionsPresent() const { return m_extensionsPresent; }
    bool criticalSeen() const { return m_criticalSeen; }
    bool duplicateSeen() const { return m_duplicate; }
    bool unrecognisedCritical() const { return m_unrecognisedCritical; }

protected:
    // present: whether the list field is there at all.
    void cacheExtensions(const PYXASNx509Extensions& list, bool present);

private:
    // The entry of key, made when asked to; null when there is none.
    PYXValExtensionEntry* entryFor(int key, bool make);

    // The keys the validator's classes use live in place; others in the map.
    static const int kDirectKeys = 16;
    PYXValExtensionEntry m_direct[kDirectKeys];
    std::map<int, PYXValExtensionEntry*> m_cache;
    bool m_extensionsPresent;
    bool m_criticalSeen;
    bool m_duplicate;
    bool m_unrecognisedCritical;
};

#endif
