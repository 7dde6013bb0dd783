// Walks a decoded certificate or CRL and reads every field through its
// accessors, and finds the value type of an extension. Shared by the tests,
// the fuzz targets and the benchmark; what is read is folded into a number
// so that nothing is optimised away.
#ifndef X509WALK_H
#define X509WALK_H

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "asncrl.h"
#include "asngeneralname.h"
#include "asnx509certificate.h"
#include "asnx509extensions.h"
#include "pyxasnoid.h"

namespace x509walk {

struct Reader {
    std::uint64_t sum = 0;

    void add(std::uint64_t v) { sum = sum * 31 + v; }
    void add(const PYXASNBuffer& b) {
        add(b.remaining);
        if (b.remaining != 0)
            add(b.current[0]);
    }
    void add_result(int r) { add(static_cast<std::uint32_t>(r)); }

    void integer(const PYXASNInteger& i) {
        std::int32_t v = 0;
        add_result(i.get_value(v));
        add(static_cast<std::uint32_t>(v));
        unsigned char* bytes = nullptr;
        std::uint32_t n = 0;
        add_result(i.get_value(bytes, n));
        add(n);
    }
    void oid(const PYXASNObjectID& o) {
        PYXASNBuffer text;
        add_result(o.display(text));
        add(text);
    }
    void boolean(const PYXASNBoolean& b) {
        bool v = false;
        add_result(b.get_value(v));
        add(v);
    }
    void bits(const PYXASNBitString& b) {
        unsigned char* bytes = nullptr;
        std::uint32_t n = 0;
        add_result(b.get_value(bytes, n));
        add(n);
    }
    void octets(const PYXASNOctetString& o) {
        unsigned char* bytes = nullptr;
        std::uint32_t n = 0;
        add_result(o.get_value(bytes, n));
        add(n);
    }
    void text(const PYXASNCharString& s) {
        PYXASNBuffer a, b;
        add_result(s.get_value_UTF8(a));
        add(a);
        add_result(s.get_value_BMP(b));
        add(b);
        add(s.get_codeset());
    }
    void time(const PYXASNMarritTime& t) {
        std::time_t v = 0;
        add_result(t.get_value(v));
        add(static_cast<std::uint64_t>(v));
    }
    void name(const PYXASNx500Name& n) {
        PYXASNBuffer text;
        add_result(n.get_value_UTF8(text));
        add(text);
        add(static_cast<std::uint32_t>(PYXASNx500Name::compare(n, n)));
    }
    void algorithm(const PYXASNAlgorithmID& a) {
        oid(a.algorithm);
        add(a.parameters.is_present());
        unsigned char* bytes = nullptr;
        std::uint32_t n = 0;
        if (a.parameters.is_present())
            add_result(a.parameters.get_value(bytes, n));
        add(a.parameters.get_tag());
    }
    void general_name(const PYXASNGeneralName& g) {
        add(static_cast<std::uint32_t>(g.selected()));
        add(static_cast<std::uint32_t>(PYXASNGeneralName::compare(g, g)));
        switch (g.selected()) {
            case PYXASNGeneralName::OTHER_NAME: {
                oid(g.otherName.inner.typeID);
                unsigned char* bytes = nullptr;
                std::uint32_t n = 0;
                add_result(g.otherName.inner.value.inner.get_value(bytes, n));
                break;
            }
            case PYXASNGeneralName::RFC822_NAME:
                text(g.rfc822Name.inner);
                break;
            case PYXASNGeneralName::DNS_NAME:
                text(g.dNSName.inner);
                break;
            case PYXASNGeneralName::DIRECTORY_NAME:
                name(g.directoryName.inner);
                break;
            case PYXASNGeneralName::EDI_PARTY_NAME:
                if (g.ediPartyName.inner.nameAssigner.is_present())
                    text(g.ediPartyName.inner.nameAssigner.inner);
                text(g.ediPartyName.inner.partyName.inner);
                break;
            case PYXASNGeneralName::URI:
                text(g.uniformResourceIdentifier.inner);
                add(static_cast<std::uint32_t>(PYXASNGeneralName::compareURI(
                    g.uniformResourceIdentifier.inner, g.uniformResourceIdentifier.inner)));
                break;
            case PYXASNGeneralName::IP_ADDRESS:
                octets(g.iPAddress.inner);
                break;
            case PYXASNGeneralName::REGISTERED_ID:
                oid(g.registeredID.inner);
                break;
        }
    }
    void general_names(const PYXASNSequenceOf<PYXASNGeneralName>& list) {
        for (unsigned i = 0; i < list.get_child_count(); ++i) general_name(*list[i]);
    }
    void point_name(const PYXASNDistributionPointName& n) {
        add(static_cast<std::uint32_t>(n.selected()));
        if (n.selected() == PYXASNDistributionPointName::FULL_NAME) {
            general_names(n.fullName.inner);
        } else if (n.selected() == PYXASNDistributionPointName::NAME_RELATIVE_TO_CRL_ISSUER) {
            PYXASNBuffer text;
            add_result(n.nameRelativeToCRLIssuer.inner.get_value_UTF8(text));
            add(text);
        }
    }
    void reasons(const PYXASNReasonFlags& f) {
        std::int32_t v = 0;
        add_result(f.get_value(v));
        add(static_cast<std::uint32_t>(v));
        bool on = false;
        add_result(f.get_bit(8, on));
        add(on);
    }

    void value(const PYXASNXAuthorityKeyID& v) {
        if (v.keyIdentifier.is_present())
            octets(v.keyIdentifier.inner);
        if (v.authorityCertIssuer.is_present())
            general_names(v.authorityCertIssuer.inner);
        if (v.authorityCertSerialNumber.is_present())
            integer(v.authorityCertSerialNumber.inner);
    }
    void value(const PYXASNXKeyUsage& v) {
        std::int32_t bits = 0;
        add_result(v.get_value(bits));
        add(static_cast<std::uint32_t>(bits));
    }
    void value(const PYXASNXPrivateKeyUsagePeriod& v) {
        unsigned y, mo, d, h, mi, s, ms;
        int zh, zm;
        if (v.notBefore.is_present())
            add_result(v.notBefore.inner.get_value(y, mo, d, h, mi, s, ms, zh, zm));
        if (v.notAfter.is_present())
            add_result(v.notAfter.inner.get_value(y, mo, d, h, mi, s, ms, zh, zm));
    }
    void value(const PYXASNSequenceOf<PYXASNGeneralName>& v) { general_names(v); }
    void value(const PYXASNXBasicConstraints& v) {
        boolean(v.cA);
        if (v.pathLenConstraint.is_present())
            integer(v.pathLenConstraint);
    }
    void value(const PYXASNSequenceOf<PYXASNPolicyInformation>& v) {
        for (unsigned i = 0; i < v.get_child_count(); ++i) {
            const PYXASNPolicyInformation& p = *v[i];
            oid(p.policyIdentifier);
            if (!p.policyQualifiers.is_present())
                continue;
            for (unsigned k = 0; k < p.policyQualifiers.get_child_count(); ++k) {
                const PYXASNPolicyQualifierInfo& q = *p.policyQualifiers[k];
                oid(q.policyQualifierId);
                if (q.qualifier.selected() == PYXASNPolicyQualifier::CPS_URI) {
                    text(q.qualifier.cPSuri);
                    continue;
                }
                const PYXASNUserNotice& n = q.qualifier.userNotice;
                if (n.noticeRef.is_present()) {
                    text(n.noticeRef.organization);
                    for (unsigned j = 0; j < n.noticeRef.noticeNumbers.get_child_count(); ++j)
                        integer(*n.noticeRef.noticeNumbers[j]);
                }
                if (n.explicitText.is_present())
                    text(n.explicitText);
            }
        }
    }
    void value(const PYXASNSequenceOf<PYXASNPolicyMapping>& v) {
        for (unsigned i = 0; i < v.get_child_count(); ++i) {
            oid(v[i]->issuerDomainPolicy);
            oid(v[i]->subjectDomainPolicy);
        }
    }
    void subtrees(const PYXASNSequenceOf<PYXASNGeneralSubtree>& list) {
        for (unsigned i = 0; i < list.get_child_count(); ++i) {
            general_name(list[i]->base);
            integer(list[i]->minimum.inner);
            if (list[i]->maximum.is_present())
                integer(list[i]->maximum.inner);
        }
    }
    void value(const PYXASNXNameConstraints& v) {
        if (v.permittedSubtrees.is_present())
            subtrees(v.permittedSubtrees.inner);
        if (v.excludedSubtrees.is_present())
            subtrees(v.excludedSubtrees.inner);
    }
    void value(const PYXASNXPolicyConstraints& v) {
        if (v.requireExplicitPolicy.is_present())
            integer(v.requireExplicitPolicy.inner);
        if (v.inhibitPolicyMapping.is_present())
            integer(v.inhibitPolicyMapping.inner);
    }
    void value(const PYXASNSequenceOf<PYXASNDistributionPoint>& v) {
        for (unsigned i = 0; i < v.get_child_count(); ++i) {
            const PYXASNDistributionPoint& p = *v[i];
            if (p.distributionPoint.is_present())
                point_name(p.distributionPoint.inner);
            if (p.reasons.is_present())
                reasons(p.reasons.inner);
            if (p.cRLIssuer.is_present())
                general_names(p.cRLIssuer.inner);
        }
    }
    void value(const PYXASNSequenceOf<PYXASNAccessDescription>& v) {
        for (unsigned i = 0; i < v.get_child_count(); ++i) {
            oid(v[i]->accessMethod);
            general_name(v[i]->accessLocation);
        }
    }
    void value(const PYXASNXIssuingDistributionPoint& v) {
        if (v.distributionPoint.is_present())
            point_name(v.distributionPoint.inner);
        boolean(v.onlyContainsUserCerts.inner);
        boolean(v.onlyContainsCACerts.inner);
        if (v.onlySomeReasons.is_present())
            reasons(v.onlySomeReasons.inner);
        boolean(v.indirectCRL.inner);
    }

    void extensions(const PYXASNx509Extensions& list) {
        for (unsigned i = 0; i < list.get_child_count(); ++i) {
            const PYXASNx509Extension& e = *list[i];
            oid(e.extnID);
            boolean(e.critical);
            octets(e.extnValue);
        }
    }

    void certificate(const PYXASNx509Certificate& c) {
        const PYXASNTBSCertificate& t = c.tbsCertificate;
        PYXASNx509VersionType v = X509_V1;
        add_result(t.version.get_value(v));
        add(v);
        integer(t.serialNumber);
        algorithm(t.signature);
        name(t.issuer);
        time(t.validity.notBefore);
        time(t.validity.notAfter);
        name(t.subject);
        algorithm(t.subjectPublicKeyInfo.algorithm);
        bits(t.subjectPublicKeyInfo.subjectPublicKey);
        if (t.issuerUniqueID.is_present())
            bits(t.issuerUniqueID.inner);
        if (t.subjectUniqueID.is_present())
            bits(t.subjectUniqueID.inner);
        if (t.extensions.is_present())
            extensions(t.extensions.inner);
        algorithm(c.signatureAlgorithm);
        bits(c.signatureValue);
    }

    void crl(const PYXASNCertificateList& c) {
        const PYXASNTBSCertList& t = c.tbsCertList;
        if (t.version.is_present())
            integer(t.version);
        algorithm(t.signature);
        name(t.issuer);
        time(t.thisUpdate);
        if (t.nextUpdate.is_present())
            time(t.nextUpdate);
        if (t.revokedCertificates.is_present()) {
            const PYXASNRevokedCertificates& list = t.revokedCertificates;
            for (unsigned i = 0; i < list.get_child_count(); ++i) {
                integer(list[i]->userCertificate);
                time(list[i]->revocationDate);
                if (list[i]->crlEntryExtensions.is_present())
                    extensions(list[i]->crlEntryExtensions);
            }
        }
        if (t.crlExtensions.is_present())
            extensions(t.crlExtensions.inner);
        algorithm(c.signatureAlgorithm);
        bits(c.signatureValue);
    }
};

// The value type of an extension and a way to read its fields.
struct ValueType {
    const char* name;
    std::unique_ptr<PYXASNObject> object;
    void (*read)(Reader&, const PYXASNObject&);
};

template <class T>
ValueType make_value(const char* name) {
    return ValueType{name, std::make_unique<T>(),
                     [](Reader& r, const PYXASNObject& o) { r.value(static_cast<const T&>(o)); }};
}

// The value type that goes with the identifier; a null object when there is none here.
inline ValueType value_type(const PYXASNObjectID& id) {
    if (id.is_equal(PYXASNOID::VALUE_AuthorityKeyIdentifier, 4))
        return make_value<PYXASNXAuthorityKeyID>("authority key identifier");
    if (id.is_equal(PYXASNOID::VALUE_KeyUsage, 4))
        return make_value<PYXASNXKeyUsage>("key usage");
    if (id.is_equal(PYXASNOID::VALUE_PrivateKeyUsagePeriod, 4))
        return make_value<PYXASNXPrivateKeyUsagePeriod>("private key usage period");
    if (id.is_equal(PYXASNOID::VALUE_SubjectAlternativeName, 4))
        return make_value<PYXASNSequenceOf<PYXASNGeneralName>>("subject alternative name");
    if (id.is_equal(PYXASNOID::VALUE_IssuerAlternativeName, 4))
        return make_value<PYXASNSequenceOf<PYXASNGeneralName>>("issuer alternative name");
    if (id.is_equal(PYXASNOID::VALUE_BasicConstraints, 4))
        return make_value<PYXASNXBasicConstraints>("basic constraints");
    if (id.is_equal(PYXASNOID::VALUE_CertificatePolicies, 4))
        return make_value<PYXASNSequenceOf<PYXASNPolicyInformation>>("certificate policies");
    if (id.is_equal(PYXASNOID::VALUE_PolicyMappings, 4))
        return make_value<PYXASNSequenceOf<PYXASNPolicyMapping>>("policy mappings");
    if (id.is_equal(PYXASNOID::VALUE_NameConstraints, 4))
        return make_value<PYXASNXNameConstraints>("name constraints");
    if (id.is_equal(PYXASNOID::VALUE_PolicyConstraints, 4))
        return make_value<PYXASNXPolicyConstraints>("policy constraints");
    if (id.is_equal(PYXASNOID::VALUE_CRLDistributionPoints, 4))
        return make_value<PYXASNSequenceOf<PYXASNDistributionPoint>>("CRL distribution points");
    if (id.is_equal(PYXASNOID::VALUE_AuthorityInfoAccess, 9))
        return make_value<PYXASNSequenceOf<PYXASNAccessDescription>>(
            "authority information access");
    if (id.is_equal(PYXASNOID::VALUE_IssuingDistributionPoint, 4))
        return make_value<PYXASNXIssuingDistributionPoint>("issuing distribution point");
    return ValueType{nullptr, nullptr, nullptr};
}

// DER of o; empty when it cannot be written.
inline std::vector<unsigned char> encode(const PYXASNObject& o) {
    PYXASNBuffer out;
    if (o.write(out) != 0)
        return {};
    return std::vector<unsigned char>(out.current, out.current + out.remaining);
}

// Whether the DER written for a decoded value decodes again, completely, to
// an object that writes the same bytes.
template <class T>
bool stable(const T& decoded, T& fresh) {
    std::vector<unsigned char> first = encode(decoded);
    if (first.empty())
        return true;
    PYXASNCBuffer v(first.data(), static_cast<std::uint32_t>(first.size()));
    return fresh.read(v) == 0 && v.remaining == 0 && encode(fresh) == first;
}

// Decodes every extension value of the list that has a type here and reads
// its fields; false when one of them is not stable.
inline bool read_values(Reader& reader, const PYXASNx509Extensions& list) {
    for (unsigned i = 0; i < list.get_child_count(); ++i) {
        ValueType type = value_type(list[i]->extnID);
        if (!type.object)
            continue;
        unsigned char* bytes = nullptr;
        std::uint32_t n = 0;
        if (list[i]->extnValue.get_value(bytes, n) != 0)
            continue;
        PYXASNCBuffer v(bytes, n);
        if (type.object->read(v) != 0)
            continue;
        type.read(reader, *type.object);
        ValueType again = value_type(list[i]->extnID);
        if (!stable<PYXASNObject>(*type.object, *again.object))
            return false;
    }
    return true;
}

}  // namespace x509walk

#endif
