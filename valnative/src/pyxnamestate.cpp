// The name-constraint state (pyxnamestate.h).
#include "pyxnamestate.h"

#include <memory>

#include "asncharstring.h"
#include "pyxasnutility.h"
#include "pyxexception.h"
#include "pyxtrace.h"

namespace {

const char kSource[] = __FILE_NAME__;

void throwIf(int rc, unsigned line) {
    if (rc != 0) {
        throw PYXASNException(kSource, static_cast<int>(line), rc, "");
    }
}

// The IA5 bytes of a string into out; a failure raises PYXASNException.
void ia5(const PYXASNCharString& s, std::string& out) {
    PYXASNBuffer bytes;
    throwIf(s.get_value_IA5(bytes), __LINE__);
    out.assign(reinterpret_cast<const char*>(bytes.current), bytes.remaining);
}

PYXASNCBuffer view(const std::string& s) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                         static_cast<std::uint32_t>(s.size()));
}

}  // namespace

PYXNameState::PYXNameState(bool unbounded)
    : m_set(std::make_shared<PYXSubtreeSet>(unbounded)), m_shared(false), m_comparisons(0) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXNameState::ctor");
}

PYXNameState::~PYXNameState() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXNameState::dtor");
}

bool PYXNameState::haveConstraints() const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "haveConstraints");
    return m_set->unbounded || !m_set->names.empty();
}

bool PYXNameState::unboundedConstraints() const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "unboundedConstraints");
    return m_set->unbounded;
}

PYXSubtreeSet& PYXNameState::writable() {
    if (m_shared) {
        std::shared_ptr<PYXSubtreeSet> copy = std::make_shared<PYXSubtreeSet>(*m_set);
        copy->holders.push_back(m_set);
        m_set = std::move(copy);
        m_shared = false;
    }
    return *m_set;
}

void PYXNameState::unionWith(const PYXGeneralSubtrees& subtrees) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "unionWith");
    if (m_set->unbounded) {
        return;
    }
    for (unsigned int i = 0; i < subtrees.get_child_count(); ++i) {
        std::shared_ptr<PYXASNGeneralName> copy(new PYXASNGeneralName());
        PYXBuffer der = PYXASNUtility::getDEREncoding(subtrees.get_child(i)->base);
        PYXASNUtility::setDEREncoding(der.get(), *copy);
        PYXSubtreeSet& set = writable();
        if (set.names.emplace(copy.get(), PYXSubtreeValue()).second) {
            set.holders.push_back(std::move(copy));
        }
    }
}

void PYXNameState::intersectWith(const PYXGeneralSubtrees& subtrees) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "intersectWith");
    writable().unbounded = false;
    unionWith(subtrees);
}

void PYXNameState::merge(const std::shared_ptr<const PYXSubtreeSet>& prepared) {
    if (m_set->names.empty()) {
        m_set = std::const_pointer_cast<PYXSubtreeSet>(prepared);
        m_shared = true;
        return;
    }
    PYXSubtreeSet& set = writable();
    bool added = false;
    for (const auto& base : prepared->names) {
        added = set.names.emplace(base.first, base.second).second || added;
    }
    if (added) {
        set.holders.push_back(prepared);
    }
}

void PYXNameState::unionWith(const std::shared_ptr<const PYXSubtreeSet>& prepared) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "unionWith");
    if (m_set->unbounded) {
        return;
    }
    merge(prepared);
}

void PYXNameState::intersectWith(const std::shared_ptr<const PYXSubtreeSet>& prepared) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "intersectWith");
    if (m_set->unbounded) {
        writable().unbounded = false;
    }
    unionWith(prepared);
}

std::shared_ptr<PYXSubtreeSet> PYXNameState::prepare(const PYXGeneralSubtrees& subtrees) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "prepare");
    std::shared_ptr<PYXSubtreeSet> set = std::make_shared<PYXSubtreeSet>(false);
    try {
        for (unsigned int i = 0; i < subtrees.get_child_count(); ++i) {
            PYXASNGeneralName* base = &subtrees.get_child(i)->base;
            auto placed = set->names.emplace(base, PYXSubtreeValue());
            if (placed.second) {
                textValue(*base, placed.first->second.bytes);
                placed.first->second.read = true;
            }
        }
    } catch (const PYXException&) {
        return nullptr;
    }
    return set;
}

bool PYXNameState::isPermitted(const PYXASNGeneralName& name) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "isPermitted");
    std::string value;
    bool read = false;
    for (auto& base : m_set->names) {
        if (base.first->selected() != name.selected()) {
            continue;
        }
        if (!read) {
            textValue(name, value);
            read = true;
        }
        if (!patternMatches(name, view(value), *base.first, base.second)) {
            return false;
        }
    }
    return true;
}

bool PYXNameState::isExcluded(const PYXASNGeneralName& name) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "isExcluded");
    std::string value;
    bool read = false;
    for (auto& base : m_set->names) {
        if (base.first->selected() != name.selected()) {
            continue;
        }
        if (!read) {
            textValue(name, value);
            read = true;
        }
        if (patternMatches(name, view(value), *base.first, base.second)) {
            return true;
        }
    }
    return false;
}

bool PYXNameState::isPermitted(const PYXASNx500Name& name) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "isPermitted");
    return !someDirectoryBase(name, false);
}

bool PYXNameState::isExcluded(const PYXASNx500Name& name) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "isExcluded");
    return someDirectoryBase(name, true);
}

bool PYXNameState::someDirectoryBase(const PYXASNx500Name& name, bool matching) const {
    for (auto& base : m_set->names) {
        if (base.first->selected() != PYXASNGeneralName::DIRECTORY_NAME) {
            continue;
        }
        ++m_comparisons;
        if (matchDN(name, base.first->directoryName.inner) == matching) {
            return true;
        }
    }
    return false;
}

std::size_t PYXNameState::size() const {
    return m_set->names.size();
}

void PYXNameState::textValue(const PYXASNGeneralName& name, std::string& out) {
    switch (name.selected()) {
        case PYXASNGeneralName::RFC822_NAME:
            ia5(name.rfc822Name.inner, out);
            break;
        case PYXASNGeneralName::DNS_NAME:
            ia5(name.dNSName.inner, out);
            break;
        case PYXASNGeneralName::URI:
            ia5(name.uniformResourceIdentifier.inner, out);
            break;
        default:
            break;
    }
}

bool PYXNameState::patternMatches(const PYXASNGeneralName& name, const PYXASNCBuffer& nameValue,
                                  const PYXASNGeneralName& base, PYXSubtreeValue& baseValue) const {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "patternMatches");
    ++m_comparisons;
    if (!baseValue.read) {
        textValue(base, baseValue.bytes);
        baseValue.read = true;
    }
    PYXASNCBuffer b = view(baseValue.bytes);
    switch (base.selected()) {
        case PYXASNGeneralName::RFC822_NAME:
            return matchRFC822(nameValue, b);
        case PYXASNGeneralName::DNS_NAME:
            return matchDNS(nameValue, b);
        case PYXASNGeneralName::DIRECTORY_NAME:
            return matchDN(name.directoryName.inner, base.directoryName.inner);
        case PYXASNGeneralName::URI:
            return matchURI(nameValue, b);
        case PYXASNGeneralName::IP_ADDRESS:
            return matchIPAddress(name.iPAddress.inner, base.iPAddress.inner);
        default:
            throw PYXVALException(kSource, __LINE__, PYX_ERR_NOT_SUPPORTED,
                                  "Unknown PYXASNGeneralName constraint type.");
    }
}

bool PYXNameState::strnIA5cmp(const unsigned char* a, const unsigned char* b, std::uint32_t n) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "strnIA5cmp");
    for (std::uint32_t i = 0; i < n; ++i) {
        if (PYXASNIA5String::toUpper(a[i]) != PYXASNIA5String::toUpper(b[i])) {
            return false;
        }
    }
    return true;
}

bool PYXNameState::matchPattern(const unsigned char* host, std::uint32_t hostLen,
                                const PYXASNCBuffer& pattern) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "matchPattern");
    std::uint32_t n = pattern.remaining;
    if (n == 0 || pattern.current[0] != '.') {
        return hostLen == n && strnIA5cmp(host, pattern.current, n);
    }
    return hostLen > n && strnIA5cmp(host + (hostLen - n), pattern.current, n);
}

bool PYXNameState::matchRFC822(const PYXASNCBuffer& name, const PYXASNCBuffer& pattern) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "matchRFC822");
    for (std::uint32_t i = 0; i < pattern.remaining; ++i) {
        if (pattern.current[i] == '@') {
            return name.remaining == pattern.remaining &&
                   strnIA5cmp(name.current, pattern.current, name.remaining);
        }
    }
    std::uint32_t at = 0;
    while (at < name.remaining && name.current[at] != '@') {
        ++at;
    }
    if (at == name.remaining || at == 0 || at + 1 == name.remaining) {
        return false;
    }
    return matchPattern(name.current + at + 1, name.remaining - at - 1, pattern);
}

bool PYXNameState::matchDNS(const PYXASNCBuffer& name, const PYXASNCBuffer& pattern) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "matchDNS");
    std::uint32_t n = name.remaining;
    std::uint32_t p = pattern.remaining;
    if (n == p && strnIA5cmp(name.current, pattern.current, n)) {
        return true;
    }
    return n >= p + 2 && name.current[n - p - 1] == '.' &&
           strnIA5cmp(name.current + (n - p), pattern.current, p);
}

bool PYXNameState::matchDN(const PYXASNx500Name& name, const PYXASNx500Name& pattern) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "matchDN");
    unsigned int count = pattern.get_child_count();
    if (name.get_child_count() < count) {
        return false;
    }
    for (unsigned int i = 0; i < count; ++i) {
        if (PYXASNRDN::compare(*name.get_child(i), *pattern.get_child(i)) != 0) {
            return false;
        }
    }
    return true;
}

bool PYXNameState::matchURI(const PYXASNCBuffer& name, const PYXASNCBuffer& pattern) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "matchURI");
    const unsigned char* s = name.current;
    std::uint32_t n = name.remaining;
    std::uint32_t i = 0;
    while (i < n && s[i] != ':') {
        ++i;
    }
    if (i == n) {
        return false;
    }
    ++i;
    while (i < n && s[i] == '/') {
        ++i;
    }
    std::uint32_t start = i;
    while (i < n && s[i] != '/' && s[i] != ':') {
        ++i;
    }
    if (i == start) {
        return false;
    }
    return matchPattern(s + start, i - start, pattern);
}

namespace {
// Four network-order words; an IPv4 value is mapped into IPv6.
void words(const unsigned char* p, bool v4, std::uint32_t out[4], std::uint32_t fill) {
    if (v4) {
        out[0] = fill;
        out[1] = fill;
        out[2] = fill ? fill : 0xFFFFu;
        out[3] = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                 (std::uint32_t(p[2]) << 8) | p[3];
        return;
    }
    for (int w = 0; w < 4; ++w) {
        const unsigned char* q = p + 4 * w;
        out[w] = (std::uint32_t(q[0]) << 24) | (std::uint32_t(q[1]) << 16) |
                 (std::uint32_t(q[2]) << 8) | q[3];
    }
}
}  // namespace

bool PYXNameState::matchIPAddress(const PYXASNOctetString& name, const PYXASNOctetString& pattern) {
    unsigned char* nb = nullptr;
    std::uint32_t nn = 0;
    unsigned char* pb = nullptr;
    std::uint32_t pn = 0;
    throwIf(name.get_value(nb, nn), __LINE__);
    throwIf(pattern.get_value(pb, pn), __LINE__);
    if (nn != 4 && nn != 16) {
        throw PYXVALException(kSource, __LINE__, PYX_ERR_INVALID_DATA,
                              "IPAddress size must be 4 (IPv4) or 16 (IPv6).");
    }
    if (pn != 8 && pn != 32) {
        throw PYXVALException(kSource, __LINE__, PYX_ERR_INVALID_DATA,
                              "IPAddress and mask size must be 8 (IPv4) or 32 (IPv6).");
    }
    std::uint32_t addr[4], base[4], mask[4];
    words(nb, nn == 4, addr, 0);
    words(pb, pn == 8, base, 0);
    words(pb + pn / 2, pn == 8, mask, 0xFFFFFFFFu);
    for (int w = 0; w < 4; ++w) {
        if ((addr[w] & mask[w]) != base[w]) {
            return false;
        }
    }
    return true;
}
