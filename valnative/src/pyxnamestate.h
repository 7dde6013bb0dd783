// PYXNameState: the permitted or the excluded name subtrees of one path
// validation. A handle on a heap set of owned base names.
#ifndef PYXNAMESTATE_H
#define PYXNAMESTATE_H

#include <cstdint>
#include <map>
#include <string>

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

class PYXSubtreeSet {
public:
    PYXSubtreeSet(bool unbounded) : unbounded(unbounded), ownsNames(true) {}
    virtual ~PYXSubtreeSet();
    PYXSubtreeSet(const PYXSubtreeSet&) = delete;
    PYXSubtreeSet& operator=(const PYXSubtreeSet&) = delete;

    std::map<PYXASNGeneralName*, PYXSubtreeValue, PYXGeneralNameLess> names;
    bool unbounded;
    bool ownsNames;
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
    bool isPermitted(const PYXASNGeneralName& name) const;
    bool isExcluded(const PYXASNGeneralName& name) const;
    std::size_t size() const;
    // Names compared with a stored base so far.
    std::uint64_t comparisons() const { return m_comparisons; }

    // The stored bases, for inspection.
    const PYXSubtreeSet& subtrees() const { return *m_set; }

private:
    // name's text value once per question, base's once per set.
    bool patternMatches(const PYXASNGeneralName& name, const PYXASNCBuffer& nameValue,
                        const PYXASNGeneralName& base, PYXSubtreeValue& baseValue) const;
    static void textValue(const PYXASNGeneralName& name, std::string& out);
    static bool matchRFC822(const PYXASNCBuffer& name, const PYXASNCBuffer& pattern);
    static bool matchDNS(const PYXASNCBuffer& name, const PYXASNCBuffer& pattern);
    static bool matchDN(const PYXASNx500Name& name, const PYXASNx500Name& pattern);
    static bool matchURI(const PYXASNCBuffer& name, const PYXASNCBuffer& pattern);
    static bool matchIPAddress(const PYXASNOctetString& name, const PYXASNOctetString& pattern);
    static bool matchPattern(const unsigned char* host, std::uint32_t hostLen,
                             const PYXASNCBuffer& pattern);
    static bool strnIA5cmp(const unsigned char* a, const unsigned char* b, std::uint32_t n);

    PYXSubtreeSet* m_set;
    mutable std::uint64_t m_comparisons;
};

#endif
