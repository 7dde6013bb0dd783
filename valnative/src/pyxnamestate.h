// PYXNameState: the permitted or the excluded name subtrees of one path
// validation. A handle on a heap set of owned base names.
#ifndef PYXNAMESTATE_H
#define PYXNAMESTATE_H

#include <cstdint>
#include <set>

#include "asngeneralname.h"
#include "asnx509extensions.h"

struct PYXGeneralNameLess {
    bool operator()(const PYXASNGeneralName* a, const PYXASNGeneralName* b) const {
        return PYXASNGeneralName::compare(*a, *b) < 0;
    }
};

class PYXSubtreeSet {
public:
    PYXSubtreeSet(bool unbounded) : unbounded(unbounded), ownsNames(true) {}
    virtual ~PYXSubtreeSet();
    PYXSubtreeSet(const PYXSubtreeSet&) = delete;
    PYXSubtreeSet& operator=(const PYXSubtreeSet&) = delete;

    std::set<PYXASNGeneralName*, PYXGeneralNameLess> names;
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

    // The stored bases, for inspection.
    const PYXSubtreeSet& subtrees() const { return *m_set; }

private:
    static bool patternMatches(const PYXASNGeneralName& name, const PYXASNGeneralName& base);
    static bool matchRFC822(const PYXASNCBuffer& name, const PYXASNCBuffer& pattern);
    static bool matchDNS(const PYXASNCBuffer& name, const PYXASNCBuffer& pattern);
    static bool matchDN(const PYXASNx500Name& name, const PYXASNx500Name& pattern);
    static bool matchURI(const PYXASNCBuffer& name, const PYXASNCBuffer& pattern);
    static bool matchIPAddress(const PYXASNOctetString& name, const PYXASNOctetString& pattern);
    static bool matchPattern(const unsigned char* host, std::uint32_t hostLen,
                             const PYXASNCBuffer& pattern);
    static bool strnIA5cmp(const unsigned char* a, const unsigned char* b, std::uint32_t n);

    PYXSubtreeSet* m_set;
};

#endif
