// PYXNameState: the permitted or the excluded name subtrees of one path
// validation. A handle on a heap set of owned base names.
#ifndef PYXNAMESTATE_H
#define PYXNAMESTATE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "asngeneralname.h"
#include "asnx509extensions.h"

struct PYXGeneralNameLess {
    bool operator()(const PYXASNGeneralName* a, const PYXASNGeneralName* b) const {
        return PYXASNGeneralName::compare(*a, *b) < 0;
    }
};

// A stored base's text value, read from it once on first comparison.
struct PYXSubtreeValue {
    std::string bytes;
    bool read = false;
};

// Base names, each once, with their values. The names are not owned: the
// holders keep them alive (copies the set made, or the shared decoded
// extensions they live in).
class PYXSubtreeSet {
public:
    explicit PYXSubtreeSet(bool unbounded) : unbounded(unbounded) {}
    virtual ~PYXSubtreeSet() = default;
    PYXSubtreeSet(const PYXSubtreeSet&) = default;
    PYXSubtreeSet& operator=(const PYXSubtreeSet&) = delete;

    std::map<PYXASNGeneralName*, PYXSubtreeValue, PYXGeneralNameLess> names;
    bool unbounded;
    std::vector<std::shared_ptr<const void>> holders;
};

typedef PYXASNSequenceOf<PYXASNGeneralSubtree> PYXGeneralSubtrees;

class PYXNameState {
public:
    explicit PYXNameState(bool unbounded);
    ~PYXNameState();
    PYXNameState(const PYXNameState&) = delete;
    PYXNameState& operator=(const PYXNameState&) = delete;

    bool haveConstraints() const;
    bool unboundedConstraints() const;
    void unionWith(const PYXGeneralSubtrees& subtrees);
    // Adds the new bases: a name must match every stored base of its form,
    // so the stored set stands for the intersection of the name spaces.
    void intersectWith(const PYXGeneralSubtrees& subtrees);
    // The same with a set made by prepare, which must not change while it is
    // held: no base is copied, and into an empty state the set is taken as
    // it is.
    void unionWith(const std::shared_ptr<const PYXSubtreeSet>& prepared);
    void intersectWith(const std::shared_ptr<const PYXSubtreeSet>& prepared);
    // The bases of subtrees, each once and with its value read, pointing into
    // subtrees, for states to share; null when a value cannot be read (the
    // copying forms then answer as they always did).
    static std::shared_ptr<PYXSubtreeSet> prepare(const PYXGeneralSubtrees& subtrees);
    bool isPermitted(const PYXASNGeneralName& name) const;
    bool isExcluded(const PYXASNGeneralName& name) const;
    // The same for a subject name, as a directoryName.
    bool isPermitted(const PYXASNx500Name& name) const;
    bool isExcluded(const PYXASNx500Name& name) const;
    std::size_t size() const;
    // Names compared with a stored base so far.
    std::uint64_t comparisons() const { return m_comparisons; }

    // The stored bases, for inspection.
    const PYXSubtreeSet& subtrees() const { return *m_set; }

private:
    // name's text value once per question, base's once per set.
    bool patternMatches(const PYXASNGeneralName& name, const PYXASNCBuffer& nameValue,
                        const PYXASNGeneralName& base, PYXSubtreeValue& baseValue) const;
    // Whether a directoryName base matches name (matching) or fails to.
    bool someDirectoryBase(const PYXASNx500Name& name, bool matching) const;
    static void textValue(const PYXASNGeneralName& name, std::string& out);
    static bool matchRFC822(const PYXASNCBuffer& name, const PYXASNCBuffer& pattern);
    static bool matchDNS(const PYXASNCBuffer& name, const PYXASNCBuffer& pattern);
    static bool matchDN(const PYXASNx500Name& name, const PYXASNx500Name& pattern);
    static bool matchURI(const PYXASNCBuffer& name, const PYXASNCBuffer& pattern);
    static bool matchIPAddress(const PYXASNOctetString& name, const PYXASNOctetString& pattern);
    static bool matchPattern(const unsigned char* host, std::uint32_t hostLen,
                             const PYXASNCBuffer& pattern);
    static bool strnIA5cmp(const unsigned char* a, const unsigned char* b, std::uint32_t n);

    // A set about to change: a shared one is copied first.
    PYXSubtreeSet& writable();
    void merge(const std::shared_ptr<const PYXSubtreeSet>& prepared);

    std::shared_ptr<PYXSubtreeSet> m_set;
    // m_set is a prepared set that others hold too.
    bool m_shared;
    mutable std::uint64_t m_comparisons;
};

#endif
