// The state of one path validation (pyxchainstate.h).
#include "pyxchainstate.h"

#include <algorithm>

#include "asnprimitive.h"
#include "pyxexception.h"
#include "pyxtrace.h"
#include "valnativeclock.h"

namespace {
const char kSource[] = __FILE_NAME__;
}

PYXCertPolicy::PYXCertPolicy(const PYXASNObjectID& oid) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXCertPolicy::ctor");
    std::uint32_t* arcs = nullptr;
    unsigned int n = 0;
    int rc = oid.get_value(arcs, n);
    if (rc != 0) {
        throw PYXASNException(kSource, __LINE__, rc, "");
    }
    for (unsigned int i = 0; i < n; ++i) {
        m_arcs.push_back(arcs[i]);
    }
}

void PYXPolicySet::unionMap(const PYXPolicyMappingTable& table) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "unionMap");
    if (m_any) {
        return;
    }
    for (const auto& entry : table) {
        if (m_set.count(entry.first) != 0) {
            m_set.insert(entry.second.begin(), entry.second.end());
        }
    }
}

bool PYXPolicySet::intersects(const PYXPolicySet& other) const {
    if (m_any) {
        return other.m_any || !other.m_set.empty();
    }
    if (other.m_any) {
        return !m_set.empty();
    }
    for (const PYXCertPolicy& p : m_set) {
        if (other.m_set.count(p) != 0) {
            return true;
        }
    }
    return false;
}

PYXChainState::PYXChainState(std::uint32_t n)
    : m_pathLength(n),
      m_position(1),
      permitted(true),
      excluded(false),
      initialPolicies(true),
      acceptablePolicies(true),
      explicitPolicySet(false),
      explicitPolicyPosition(n + 1),
      policyMappingSet(false),
      policyMappingPosition(n + 1) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXChainState::ctor");
    if (n == 0) {
        throw PYXException(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT, "");
    }
}

PYXChainState::~PYXChainState() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXChainState::dtor");
}

void PYXChainState::setPosition(std::uint32_t p) {
    if (p != 0 && p <= m_pathLength) {
        m_position = p;
    }
}

void PYXChainState::updateExplicitPolicyState(std::uint32_t v) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "updateExplicitPolicyState");
    explicitPolicyPosition = std::min(explicitPolicyPosition, v);
    explicitPolicySet = true;
}

void PYXChainState::updatePolicyMappingState(std::uint32_t v) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "updatePolicyMappingState");
    policyMappingPosition = std::min(policyMappingPosition, v);
    policyMappingSet = true;
}

const PYXASNMarritTime& PYXChainState::now() {
    if (!m_now) {
        std::unique_ptr<PYXASNMarritTime> t(new PYXASNMarritTime());
        valnativeNow(*t);
        m_now = std::move(t);
    }
    return *m_now;
}
