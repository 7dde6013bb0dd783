// The PKIX certificate checks (pyxvalpkixcert.h).
#include "pyxvalpkixcert.h"

#include <memory>

#include "asncharstring.h"
#include "pyxasnoid.h"
#include "pyxasnutility.h"
#include "pyxchainstate.h"
#include "pyxexception.h"
#include "pyxtrace.h"

namespace {

const char kSource[] = __FILE_NAME__;

const std::uint64_t kMaxNameComparisons = std::uint64_t(1) << 20;

typedef PYXASNSequenceOf<PYXASNPolicyInformation> PolicyList;
typedef PYXASNSequenceOf<PYXASNPolicyMapping> MappingList;

void throwIf(int rc, unsigned line) {
    if (rc != 0) {
        throw PYXASNException(kSource, static_cast<int>(line), rc, "");
    }
}

// The bytes of a unique identifier, its bits rounded up to whole bytes.
PYXASNCBuffer uniqueId(const PYXASNBitString& id) {
    unsigned char* bytes = nullptr;
    std::uint32_t bits = 0;
    throwIf(id.get_value(bytes, bits), __LINE__);
    return PYXASNCBuffer(bytes, (bits + 7) / 8);
}

std::int32_t intValue(const PYXASNInteger& i) {
    std::int32_t v = 0;
    throwIf(i.get_value(v), __LINE__);
    return v;
}

// The bases of a decoded NameConstraints value, made once for everyone who
// shares the value.
struct PreparedBases {
    std::shared_ptr<PYXSubtreeSet> permitted;
    std::shared_ptr<PYXSubtreeSet> excluded;
    // What validateGeneralSubtrees answered for each list; -1 before.
    std::atomic<int> permittedVerdict{-1};
    std::atomic<int> excludedVerdict{-1};
};

std::shared_ptr<void> prepareBases(const PYXASNObject& value) {
    const PYXASNXNameConstraints& nc = static_cast<const PYXASNXNameConstraints&>(value);
    std::shared_ptr<PreparedBases> bases = std::make_shared<PreparedBases>();
    if (nc.permittedSubtrees.is_present()) {
        bases->permitted = PYXNameState::prepare(nc.permittedSubtrees.inner);
        if (!bases->permitted) {
            return nullptr;
        }
    }
    if (nc.excludedSubtrees.is_present()) {
        bases->excluded = PYXNameState::prepare(nc.excludedSubtrees.inner);
        if (!bases->excluded) {
            return nullptr;
        }
    }
    return bases;
}

// Whether name holds an emailAddress attribute at all: most subjects do
// not, and the general name to test one in is costly to make.
bool hasEmailAttribute(const PYXASNx500Name& name) {
    for (unsigned int i = 0; i < name.get_child_count(); ++i) {
        const PYXASNRDN& rdn = *name.get_child(i);
        for (unsigned int j = 0; j < rdn.get_child_count(); ++j) {
            if (rdn.get_child(j)->type.is_equal(PYXASNOID::VALUE_EmailAddress, 7)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

PYXValPKIXCert::PYXValPKIXCert(PYXASNx509Certificate* certificate)
    : PYXValCert(certificate, false) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXValPKIXCert::ctor");
    fillExtensionCache();
}

PYXValPKIXCert::PYXValPKIXCert(const PYXASNx509Certificate& borrowed)
    : PYXValCert(borrowed, false) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXValPKIXCert::ctor");
    fillExtensionCache();
}

PYXValPKIXCert::~PYXValPKIXCert() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXValPKIXCert::dtor");
}

int PYXValPKIXCert::mapExtension(const PYXASNx509Extension& extension,
                                 PYXValExtensionFactory& factory) const {
    const PYXASNObjectID& id = extension.extnID;
    struct Row {
        const std::uint32_t* oid;
        int key;
        PYXValExtensionFactory factory;
    };
    static const Row rows[] = {
        {PYXASNOID::VALUE_CertificatePolicies, KEY_CERTIFICATE_POLICIES,
         &pyxValMakeExtension<PolicyList>},
        {PYXASNOID::VALUE_PolicyMappings, KEY_POLICY_MAPPINGS, &pyxValMakeExtension<MappingList>},
        {PYXASNOID::VALUE_NameConstraints, KEY_NAME_CONSTRAINTS,
         &pyxValMakeExtension<PYXASNXNameConstraints>},
        {PYXASNOID::VALUE_PolicyConstraints, KEY_POLICY_CONSTRAINTS,
         &pyxValMakeExtension<PYXASNXPolicyConstraints>},
    };
    for (const Row& row : rows) {
        if (id.is_equal(row.oid, 4)) {
            factory = row.factory;
            return row.key;
        }
    }
    return PYXValCert::mapExtension(extension, factory);
}

int PYXValPKIXCert::validateNameChaining(PYXValCert& issuer, PYXChainState& state) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateNameChaining");
    int rc = PYXValCert::validateNameChaining(issuer, state);
    if (rc != 0) {
        return rc;
    }
    const PYXASNTBSCertificate& tbs = getCertificate().tbsCertificate;
    if (tbs.subject.get_child_count() == 0) {
        std::pair<bool, PYXASNObject*> san = getExtension(KEY_SUBJECT_ALT_NAME);
        if (!san.second || !san.first) {
            return PYXVAL_ERR_MISSING_SUBJECTALTNAME;
        }
    }
    const PYXASNTBSCertificate& itbs = issuer.getCertificate().tbsCertificate;
    if (tbs.issuerUniqueID.is_present() && itbs.subjectUniqueID.is_present()) {
        if (PYXASNCBuffer::compare(uniqueId(tbs.issuerUniqueID.inner),
                                   uniqueId(itbs.subjectUniqueID.inner)) != 0) {
            return PYXVAL_ERR_UNIQUEID_MISMATCH;
        }
    }
    return 0;
}

int PYXValPKIXCert::validateExtensions(PYXValCert&, PYXChainState& state) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateExtensions");
    if (unrecognisedCritical()) {
        return PYXVAL_ERR_UNKNOWN_CRIT_XTNS;
    }
    if (duplicateSeen()) {
        return PYXVAL_ERR_DUP_XTNS;
    }
    bool last = state.getPosition() == state.getPathLength();
    int rc = validateSubjectAltName();
    if (rc == 0)
        rc = enforceNameConstraints(state);
    if (rc == 0 && !last)
        rc = validateIssuerAltName();
    if (rc == 0 && !last)
        rc = validateBasicConstraints(state);
    if (rc == 0 && !last)
        rc = validateKeyUsage();
    if (rc == 0 && !last)
        rc = validatePolicyConstraints(state);
    if (rc == 0)
        rc = validateCertificatePolicies(state);
    if (rc == 0 && !last)
        rc = validatePolicyMappings(state);
    if (rc == 0 && !last)
        rc = updateNameConstraintsState(state);
    return rc;
}

int PYXValPKIXCert::validateBasicConstraints(PYXChainState& state) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateBasicConstraints");
    std::pair<bool, PYXASNObject*> e = getExtension(KEY_BASIC_CONSTRAINTS);
    if (!e.second || !e.first) {
        return PYXVAL_ERR_CA_MISSING_CRITICAL_BASIC_CONSTRAINT;
    }
    return PYXValCert::validateBasicConstraints(state);
}

int PYXValPKIXCert::enforceNameConstraints(PYXChainState& state) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "enforceNameConstraints");
    PYXNameState& p = state.permitted;
    PYXNameState& x = state.excluded;
    if ((p.unboundedConstraints() || !p.haveConstraints()) && !x.haveConstraints()) {
        return 0;
    }
    auto check = [&](const PYXASNGeneralName& name) {
        if (!p.isPermitted(name))
            return PYXVAL_ERR_NAME_NOT_PERMITTED;
        if (x.isExcluded(name))
            return PYXVAL_ERR_NAME_EXCLUDED;
        return 0;
    };
    std::pair<bool, PYXASNObject*> san = getExtension(KEY_SUBJECT_ALT_NAME);
    const PYXASNx500Name& subject = getCertificate().tbsCertificate.subject;
    // Names times bases bounds the work; a certificate past it is refused
    // before any comparison.
    std::uint64_t names =
        san.second ? static_cast<PYXValGeneralNames*>(san.second)->get_child_count() : 0;
    if (subject.get_child_count() > 0) {
        names += san.second ? 1 : 2;
    }
    if (names * (p.size() + x.size()) > kMaxNameComparisons) {
        return PYXVAL_ERR_NAME_CONSTRAINTS_MIN_NOT_ZERO;
    }
    int rc = 0;
    if (subject.get_child_count() > 0) {
        if (!san.second && hasEmailAttribute(subject)) {
            PYXASNGeneralName mail;
            mail.select(PYXASNGeneralName::RFC822_NAME);
            if (extractEmailAddress(subject, mail.rfc822Name.inner)) {
                rc = check(mail);
            }
        }
        if (rc == 0) {
            if (!p.isPermitted(subject))
                rc = PYXVAL_ERR_NAME_NOT_PERMITTED;
            else if (x.isExcluded(subject))
                rc = PYXVAL_ERR_NAME_EXCLUDED;
        }
    }
    if (rc == 0 && san.second) {
        const PYXValGeneralNames& names = *static_cast<PYXValGeneralNames*>(san.second);
        for (unsigned int i = 0; rc == 0 && i < names.get_child_count(); ++i) {
            rc = check(*names.get_child(i));
        }
    }
    return rc;
}

bool PYXValPKIXCert::extractEmailAddress(const PYXASNx500Name& name, PYXASNIA5String& out) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "extractEmailAddress");
    bool found = false;
    for (unsigned int i = 0; i < name.get_child_count(); ++i) {
        const PYXASNRDN& rdn = *name.get_child(i);
        for (unsigned int j = 0; j < rdn.get_child_count(); ++j) {
            const PYXASNAVA& ava = *rdn.get_child(j);
            if (!ava.type.is_equal(PYXASNOID::VALUE_EmailAddress, 7)) {
                continue;
            }
            PYXBuffer der = PYXASNUtility::getDEREncoding(ava.value);
            PYXASNDirectoryString value;
            PYXASNUtility::setDEREncoding(der.get(), value);
            if (value.get_codeset() != PYXASN_CODESET_IA5) {
                continue;
            }
            PYXASNBuffer bytes;
            throwIf(value.get_value_IA5(bytes), __LINE__);
            throwIf(out.set_value(bytes.current, bytes.remaining), __LINE__);
            found = true;
        }
    }
    return found;
}

int PYXValPKIXCert::updateNameConstraintsState(PYXChainState& state) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "updateNameConstraintsState");
    std::pair<bool, PYXASNObject*> e = getExtension(KEY_NAME_CONSTRAINTS);
    if (!e.second) {
        return 0;
    }
    if (!e.first) {
        return PYXVAL_ERR_NAME_CONSTRAINTS_NOT_CRITICAL;
    }
    const PYXASNXNameConstraints& nc = *static_cast<PYXASNXNameConstraints*>(e.second);
    std::shared_ptr<const void> held = getDerived(KEY_NAME_CONSTRAINTS, &prepareBases);
    PreparedBases* prepared = static_cast<PreparedBases*>(const_cast<void*>(held.get()));
    // A list of thousands of subtrees costs a pass over scattered objects on
    // every validation; the shared value keeps the answer.
    auto check = [&](const PYXGeneralSubtrees& list, std::atomic<int>* verdict) {
        m_sharedList = prepared ? &list : nullptr;
        m_sharedVerdict = prepared ? verdict : nullptr;
        struct Reset {
            PYXValPKIXCert* c;
            ~Reset() {
                c->m_sharedList = nullptr;
                c->m_sharedVerdict = nullptr;
            }
        } reset{this};
        return validateGeneralSubtrees(list);
    };
    int rc = 0;
    if (nc.permittedSubtrees.is_present()) {
        rc = check(nc.permittedSubtrees.inner, prepared ? &prepared->permittedVerdict : nullptr);
        if (rc == 0 && prepared) {
            state.permitted.intersectWith(
                std::shared_ptr<const PYXSubtreeSet>(held, prepared->permitted.get()));
        } else if (rc == 0) {
            state.permitted.intersectWith(nc.permittedSubtrees.inner);
        }
    }
    if (rc == 0 && nc.excludedSubtrees.is_present()) {
        rc = check(nc.excludedSubtrees.inner, prepared ? &prepared->excludedVerdict : nullptr);
        if (rc == 0 && prepared) {
            state.excluded.unionWith(
                std::shared_ptr<const PYXSubtreeSet>(held, prepared->excluded.get()));
        } else if (rc == 0) {
            state.excluded.unionWith(nc.excludedSubtrees.inner);
        }
    }
    return rc;
}

int PYXValPKIXCert::validateGeneralSubtrees(const PYXGeneralSubtrees& subtrees) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateGeneralSubtrees");
    std::atomic<int>* kept = &subtrees == m_sharedList ? m_sharedVerdict : nullptr;
    if (kept && kept->load(std::memory_order_acquire) >= 0) {
        return kept->load(std::memory_order_acquire);
    }
    int verdict = checkGeneralSubtrees(subtrees);
    if (kept) {
        kept->store(verdict, std::memory_order_release);
    }
    return verdict;
}

int PYXValPKIXCert::checkGeneralSubtrees(const PYXGeneralSubtrees& subtrees) {
    for (unsigned int i = 0; i < subtrees.get_child_count(); ++i) {
        const PYXASNGeneralSubtree& s = *subtrees.get_child(i);
        if (s.minimum.is_present() && intValue(s.minimum.inner) != 0) {
            return PYXVAL_ERR_NAME_CONSTRAINTS_MIN_NOT_ZERO;
        }
        if (s.maximum.is_present()) {
            return PYXVAL_ERR_NAME_CONSTRAINTS_MAX_PRESENT;
        }
        switch (s.base.selected()) {
            case PYXASNGeneralName::RFC822_NAME:
            case PYXASNGeneralName::DNS_NAME:
            case PYXASNGeneralName::DIRECTORY_NAME:
            case PYXASNGeneralName::URI:
            case PYXASNGeneralName::IP_ADDRESS:
                break;
            default:
                return PYXVAL_ERR_UNSUPPORTED_NAME_CONSTRAINT;
        }
    }
    return 0;
}

int PYXValPKIXCert::validatePolicyConstraints(PYXChainState& state) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validatePolicyConstraints");
    std::pair<bool, PYXASNObject*> e = getExtension(KEY_POLICY_CONSTRAINTS);
    if (!e.second) {
        return 0;
    }
    const PYXASNXPolicyConstraints& pc = *static_cast<PYXASNXPolicyConstraints*>(e.second);
    bool explicitPresent = pc.requireExplicitPolicy.is_present();
    bool inhibitPresent = pc.inhibitPolicyMapping.is_present();
    if (!explicitPresent && !inhibitPresent) {
        return PYXVAL_ERR_EMPTY_POLICY_CONSTRAINTS;
    }
    std::uint32_t pos = state.getPosition();
    if (explicitPresent) {
        std::int32_t r = intValue(pc.requireExplicitPolicy.inner);
        state.updateExplicitPolicyState(pos + static_cast<std::uint32_t>(r));
    }
    if (inhibitPresent) {
        std::int32_t q = intValue(pc.inhibitPolicyMapping.inner);
        state.updatePolicyMappingState(pos + static_cast<std::uint32_t>(q));
    }
    return 0;
}

int PYXValPKIXCert::validateCertificatePolicies(PYXChainState& state) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validateCertificatePolicies");
    std::uint32_t pos = state.getPosition();
    PYXPolicySet& a = state.initialPolicies;
    PYXPolicySet& b = state.acceptablePolicies;
    std::pair<bool, PYXASNObject*> e = getExtension(KEY_CERTIFICATE_POLICIES);
    PYXPolicySet c(false);
    if (e.second) {
        const PolicyList& list = *static_cast<PolicyList*>(e.second);
        for (unsigned int i = 0; i < list.get_child_count(); ++i) {
            c.insert(PYXCertPolicy(list.get_child(i)->policyIdentifier));
        }
    }
    if (!state.policyMappingSet || state.policyMappingPosition > pos) {
        a.unionMap(state.mappings);
        b.unionMap(state.mappings);
    }
    if (state.explicitPolicySet && state.explicitPolicyPosition < pos) {
        bool acceptable = false;
        if (a.isAny()) {
            acceptable = !c.empty();
        } else {
            for (const PYXCertPolicy& p : c) {
                if (a.contains(p)) {
                    acceptable = true;
                    break;
                }
            }
        }
        if (!acceptable) {
            return PYXVAL_ERR_BAD_CERT_POLICIES;
        }
    }
    if (e.second && e.first) {
        if (b.isAny()) {
            b = c;
        } else {
            for (auto it = b.begin(); it != b.end();) {
                it = c.contains(*it) ? std::next(it) : b.erase(it);
            }
        }
        if (!b.isAny() && b.empty()) {
            return PYXVAL_ERR_CERT_POLICIES_NOT_ACCEPTABLE;
        }
    }
    if (!b.intersects(a)) {
        return PYXVAL_ERR_BAD_ACCEPTABLE_POLICIES;
    }
    return 0;
}

int PYXValPKIXCert::validatePolicyMappings(PYXChainState& state) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "validatePolicyMappings");
    std::pair<bool, PYXASNObject*> e = getExtension(KEY_POLICY_MAPPINGS);
    if (e.second && e.first) {
        return PYXVAL_ERR_POLICY_MAPPINGS_CRITICAL;
    }
    state.mappings.clear();
    std::uint32_t pos = state.getPosition();
    if (e.second && (!state.policyMappingSet || state.policyMappingPosition > pos)) {
        const MappingList& list = *static_cast<MappingList*>(e.second);
        for (unsigned int i = 0; i < list.get_child_count(); ++i) {
            const PYXASNPolicyMapping& m = *list.get_child(i);
            auto it =
                state.mappings.emplace(PYXCertPolicy(m.issuerDomainPolicy), PYXPolicySet(true))
                    .first;
            it->second.insert(PYXCertPolicy(m.subjectDomainPolicy));
        }
    }
    return 0;
}
