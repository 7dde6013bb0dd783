// The extension cache (pyxvalwrapper.h).
#include "pyxvalwrapper.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pyxexception.h"
#include "pyxtrace.h"

namespace {

const char kSource[] = __FILE_NAME__;

// Decoded extension values by their type and DER, for the whole process:
// the same certificates are checked again and again, and their extensions
// (thousands of names in some) decode alike every time. A value is shared
// only for reading; one the cache drops lives on with its users.
class DecodedValues {
public:
    std::shared_ptr<PYXValDecoded> find(PYXValExtensionFactory factory, const char* bytes,
                                        std::size_t length) {
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_values.find(View{factory, std::string_view(bytes, length)});
        return found == m_values.end() ? nullptr : found->second->value;
    }

    void keep(PYXValExtensionFactory factory, const char* bytes, std::size_t length,
              const std::shared_ptr<PYXValDecoded>& value) {
        if (length > kMaxBytes / 4) {
            return;
        }
        std::unique_ptr<Stored> stored(new Stored{std::string(bytes, length), value});
        View key{factory, std::string_view(stored->bytes)};
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_values.size() >= kMaxValues || m_bytes + length > kMaxBytes) {
            m_values.clear();
            m_bytes = 0;
        }
        if (m_values.emplace(key, std::move(stored)).second) {
            m_bytes += length;
        }
    }

private:
    static const std::size_t kMaxValues = 4096;
    static const std::size_t kMaxBytes = std::size_t(16) << 20;

    struct View {
        PYXValExtensionFactory factory;
        std::string_view bytes;
        bool operator==(const View& o) const { return factory == o.factory && bytes == o.bytes; }
    };
    // Some bytes spread over the value: one of thousands of names is hashed
    // in constant time, and equality decides.
    struct Hash {
        std::size_t operator()(const View& v) const {
            std::uint64_t h = 1469598103934665603ull ^ v.bytes.size();
            std::size_t n = v.bytes.size();
            std::size_t step = n / 16 + 1;
            for (std::size_t i = 0; i < n; i += step) {
                h = (h ^ static_cast<unsigned char>(v.bytes[i])) * 1099511628211ull;
            }
            if (n > 0) {
                h = (h ^ static_cast<unsigned char>(v.bytes[n - 1])) * 1099511628211ull;
            }
            return static_cast<std::size_t>(h) ^
                   std::hash<const void*>()(reinterpret_cast<const void*>(v.factory));
        }
    };
    struct Stored {
        std::string bytes;
        std::shared_ptr<PYXValDecoded> value;
    };

    std::mutex m_lock;
    // Keys view the bytes of their own entry.
    std::unordered_map<View, std::unique_ptr<Stored>, Hash> m_values;
    std::size_t m_bytes = 0;
};

DecodedValues& decodedValues() {
    static DecodedValues* values = new DecodedValues;
    return *values;
}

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

PYXValExtensionEntry* PYXValWrapper::entryFor(int key, bool make) {
    if (key >= 0 && key < kDirectKeys) {
        PYXValExtensionEntry* entry = &m_direct[key];
        return make || entry->factory ? entry : nullptr;
    }
    auto found = m_cache.find(key);
    if (found != m_cache.end()) {
        return found->second;
    }
    return make ? m_cache.emplace(key, new PYXValExtensionEntry).first->second : nullptr;
}

void PYXValWrapper::cacheExtensions(const PYXASNx509Extensions& list, bool present) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "cacheExtensions");
    m_extensionsPresent = present;
    if (!present) {
        return;
    }
    // A handful of extensions: a list walked is cheaper than a tree.
    std::vector<const PYXASNObjectID*> seen;
    seen.reserve(list.get_child_count());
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
        bool duplicate = false;
        for (const PYXASNObjectID* id : seen) {
            if (PYXASNObjectID::compare(*id, ext->extnID) == 0) {
                duplicate = true;
                break;
            }
        }
        if (duplicate) {
            m_duplicate = true;
            continue;
        }
        seen.push_back(&ext->extnID);
        if (factory) {
            PYXValExtensionEntry* entry = entryFor(key, true);
            // Two OIDs under one key: the first one answers for it.
            if (!entry->factory) {
                entry->critical = critical;
                entry->factory = factory;
                entry->extension = ext;
            }
        }
    }
}

std::pair<bool, PYXASNObject*> PYXValWrapper::getExtension(int key) {
    PYXValExtensionEntry* entry = entryFor(key, false);
    if (!entry || !entry->factory) {
        return std::make_pair(false, static_cast<PYXASNObject*>(nullptr));
    }
    if (!entry->decoded) {
        unsigned char* bytes = nullptr;
        std::uint32_t length = 0;
        int rc = entry->extension->extnValue.get_value(bytes, length);
        if (rc != 0) {
            throw PYXASNException(kSource, __LINE__, rc, "");
        }
        const char* text = reinterpret_cast<const char*>(bytes);
        std::shared_ptr<PYXValDecoded> decoded = decodedValues().find(entry->factory, text, length);
        if (!decoded) {
            decoded = std::make_shared<PYXValDecoded>();
            decoded->value.reset(entry->factory());
            PYXASNCBuffer in(bytes, length);
            rc = decoded->value->read(in);
            if (rc != 0) {
                throw PYXASNException(kSource, __LINE__, rc, "");
            }
            decodedValues().keep(entry->factory, text, length, decoded);
        }
        entry->decoded = std::move(decoded);
    }
    return std::make_pair(entry->critical, entry->decoded->value.get());
}

std::shared_ptr<const void> PYXValWrapper::getDerived(int key, PYXValDeriveFn make) {
    if (!getExtension(key).second) {
        return nullptr;
    }
    const std::shared_ptr<PYXValDecoded>& decoded = entryFor(key, false)->decoded;
    std::lock_guard<std::mutex> hold(decoded->lock);
    if (!decoded->derivedMade) {
        decoded->derived = make(*decoded->value);
        decoded->derivedMade = true;
    }
    if (!decoded->derived) {
        return nullptr;
    }
    // Shares the value's ownership, so that what points into it stays valid.
    return std::shared_ptr<const void>(decoded, decoded->derived.get());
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
