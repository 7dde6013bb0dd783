// PYXChainState: what one path validation carries from the trust anchor to
// the end certificate: the position, the name-constraint states and the
// certificate-policy state. PYXCertPolicy and PYXPolicySet are its values.
#ifndef PYXCHAINSTATE_H
#define PYXCHAINSTATE_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "asntime.h"
#include "pyxnamestate.h"

class PYXASNObjectID;

// One policy identifier; ordered arc by arc, a prefix first.
class PYXCertPolicy {
public:
    explicit PYXCertPolicy(const PYXASNObjectID& oid);
    explicit PYXCertPolicy(std::vector<unsigned long> arcs) : m_arcs(std::move(arcs)) {}

    const std::vector<unsigned long>& arcs() const { return m_arcs; }
    bool operator<(const PYXCertPolicy& o) const { return m_arcs < o.m_arcs; }
    bool operator==(const PYXCertPolicy& o) const { return m_arcs == o.m_arcs; }

private:
    std::vector<unsigned long> m_arcs;
};

class PYXPolicySet;
typedef std::map<PYXCertPolicy, PYXPolicySet> PYXPolicyMappingTable;

// A set of policies that can also stand for any policy.
class PYXPolicySet {
public:
    typedef std::set<PYXCertPolicy>::iterator iterator;
    typedef std::set<PYXCertPolicy>::const_iterator const_iterator;

    explicit PYXPolicySet(bool any) : m_any(any) {}

    bool isAny() const { return m_any; }
    bool empty() const { return m_set.empty(); }
    std::size_t size() const { return m_set.size(); }
    const_iterator begin() const { return m_set.begin(); }
    const_iterator end() const { return m_set.end(); }
    iterator begin() { return m_set.begin(); }
    iterator end() { return m_set.end(); }
    bool insert(const PYXCertPolicy& p) {
        m_any = false;
        return m_set.insert(p).second;
    }
    const_iterator find(const PYXCertPolicy& p) const { return m_set.find(p); }
    bool contains(const PYXCertPolicy& p) const { return m_set.count(p) != 0; }
    iterator erase(const_iterator it) { return m_set.erase(it); }
    iterator erase(const_iterator first, const_iterator last) { return m_set.erase(first, last); }
    std::size_t erase(const PYXCertPolicy& p) { return m_set.erase(p); }
    void clear() { m_set.clear(); }

    // Adds the subject-domain policies of every entry whose issuer-domain
    // policy is in the set when the walk reaches it; nothing when any.
    void unionMap(const PYXPolicyMappingTable& table);
    bool intersects(const PYXPolicySet& other) const;

private:
    std::set<PYXCertPolicy> m_set;
    bool m_any;
};

class PYXChainState {
public:
    // n is the path length, the anchor included; 0 raises PYXException 571002.
    explicit PYXChainState(std::uint32_t n);
    ~PYXChainState();
    PYXChainState(const PYXChainState&) = delete;
    PYXChainState& operator=(const PYXChainState&) = delete;

    std::uint32_t getPathLength() const { return m_pathLength; }
    std::uint32_t getPosition() const { return m_position; }
    // 1 is the anchor, n the end certificate; 0 or above n is ignored.
    void setPosition(std::uint32_t p);
    // The validator's clock, read once for the whole path.
    const PYXASNMarritTime& now();

    void updateExplicitPolicyState(std::uint32_t v);
    void updatePolicyMappingState(std::uint32_t v);

private:
    std::uint32_t m_pathLength;
    std::uint32_t m_position;
    std::unique_ptr<PYXASNMarritTime> m_now;

public:
    PYXNameState permitted;
    PYXNameState excluded;
    PYXPolicySet initialPolicies;
    PYXPolicySet acceptablePolicies;
    bool explicitPolicySet;
    std::uint32_t explicitPolicyPosition;
    bool policyMappingSet;
    std::uint32_t policyMappingPosition;
    PYXPolicyMappingTable mappings;
};

#endif
