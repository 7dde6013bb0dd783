// The extension cache (pyxvalwrapper.h).
#include "pyxvalwrapper.h"

#include <set>

#include "pyxexception.h"
#include "pyxtrace.h"

namespace {

const char kSource[] = __FILE_NAME__;

struct OidLess {
    bool operator()(const PYXASNObjectID* a, const PYXASNObjectID* b) const {
        return PYXASNObjectID::compare(*a, *b) < 0;
    }
};

}  // namespace

PYXValWrapper::PYXValWrapper()
    : m_extensionsPresent(false),
      m_criticalSeen(false),
      m_duplicate(false),
      m_unrecognisedCritical(false) {}

PYXValWrapper::~PYXValWrapper() {
    for (auto& entry : m_cache) {
        delete entry.second;
    }
}

void PYXValWrapper::cacheExtensions(const PYXASNx509Extensions& list, bool present) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "cacheExtensions");
    m_extensionsPresent = present;
    if (!present) {
        return;
    }
    std::set<const PYXASNObjectID*, OidLess> seen;
    for (unsigned int i = 0; i < list.get_child_count(); ++i) {
        const PYXASNx509Extension* ext = list.get_child(i);
        bool critical = false;
        int rc = ext->critical.get_value(critical);
        if (rc != 0) {
            throw PYXASNException(kSource, __LINE__, rc, "");
        }
        if (critical) {
            m_criticalSeen = true;
        }
        PYXValExtensionFactory factory = nullptr;
        int key = mapExtension(*ext, factory);
        if (critical && !factory) {
            m_unrecognisedCritical = true;
            continue;
        }
        if (!seen.insert(&ext->extnID).second) {
            m_duplicate = true;
            continue;
        }
        if (factory) {
            PYXValExtensionEntry* entry = new PYXValExtensionEntry;
            entry->critical = critical;
            entry->factory = factory;
            entry->extension = ext;
            auto placed = m_cache.emplace(key, entry);
            if (!placed.second) {
                // Two OIDs under one key: the first one answers for it.
                delete entry;
            }
        }
    }
}

std::pair<bool, PYXASNObject*> PYXValWrapper::getExtension(int key) {
    auto found = m_cache.find(key);
    if (found == m_cache.end()) {
        return std::make_pair(false, static_cast<PYXASNObject*>(nullptr));
    }
    PYXValExtensionEntry* entry = found->second;
    if (!entry->value) {
        PYXASNObject* value = entry->factory();
        unsigned char* bytes = nullptr;
        std::uint32_t length = 0;
        int rc = entry->extension->extnValue.get_value(bytes, length);
        if (rc == 0) {
            PYXASNCBuffer in(bytes, length);
            rc = value->read(in);
        }
        if (rc != 0) {
            delete value;
            throw PYXASNException(kSource, __LINE__, rc, "");
        }
        entry->value = value;
    }
    return std::make_pair(entry->critical, entry->value);
}

int PYXValWrapper::checkCriticalGeneralNames(int key, int error) {
    std::pair<bool, PYXASNObject*> e = getExtension(key);
    if (e.second && e.first &&
        !recogniseGeneralNameForm(*static_cast<PYXValGeneralNames*>(e.second))) {
        return error;
    }
    return 0;
}

bool PYXValWrapper::recogniseGeneralNameForm(const PYXValGeneralNames& names) {
    for (unsigned int i = 0; i < names.get_child_count(); ++i) {
        switch (names.get_child(i)->selected()) {
            case PYXASNGeneralName::RFC822_NAME:
            case PYXASNGeneralName::DNS_NAME:
            case PYXASNGeneralName::DIRECTORY_NAME:
            case PYXASNGeneralName::URI:
            case PYXASNGeneralName::IP_ADDRESS:
                return true;
            default:
                break;
        }
    }
    return false;
}
