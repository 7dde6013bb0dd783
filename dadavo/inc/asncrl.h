// Certificate revocation lists and distribution points: the reason flags,
// the distribution-point name, the distribution point (element of the CRL
// distribution points extension), the issuing distribution point CRL
// extension, the revoked-certificate entries, the to-be-signed and the
// signed CRL, and the CRL container.
#ifndef ASNCRL_H
#define ASNCRL_H

#include <atomic>
#include <cstdint>
#include <ctime>
#include <utility>

#include "asnbase.h"
#include "asngeneralname.h"
#include "asnprimitive.h"
#include "asntime.h"
#include "asnx500name.h"
#include "asnx509certificate.h"

// ReasonFlags. Value bit i of the long forms is named bit i, for bits 0
// (unused) to 6 (certificateHold); bits 7 and 8 are reached through get_bit
// and set_bit only.
class PYX_EXPORT PYXASNReasonFlags : public PYXASNNamedBits {
public:
    explicit PYXASNReasonFlags(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNReasonFlags() override;

    virtual int set_value(std::int32_t v);
    virtual int get_value(std::int32_t& v) const;

    using PYXASNNamedBits::get_value;
    using PYXASNNamedBits::set_value;
};

class PYX_EXPORT PYXASNDistributionPointName : public PYXASNChoice {
public:
    enum { FULL_NAME = 0, NAME_RELATIVE_TO_CRL_ISSUER = 1 };

    PYXASNImplicit<PYXASNSequenceOf<PYXASNGeneralName>, 2, 0> fullName;
    PYXASNImplicit<PYXASNRDN, 2, 1> nameRelativeToCRLIssuer;

    explicit PYXASNDistributionPointName(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNDistributionPointName() override;
};

// One element of the CRL distribution points value.
class PYX_EXPORT PYXASNDistributionPoint : public PYXASNSequence {
public:
    PYXASNExplicit<PYXASNDistributionPointName, 2, 0> distributionPoint;
    PYXASNImplicit<PYXASNReasonFlags, 2, 1> reasons;
    PYXASNImplicit<PYXASNSequenceOf<PYXASNGeneralName>, 2, 2> cRLIssuer;

    explicit PYXASNDistributionPoint(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNDistributionPoint() override;
};

class PYX_EXPORT PYXASNXIssuingDistributionPoint : public PYXASNSequence {
public:
    PYXASNExplicit<PYXASNDistributionPointName, 2, 0> distributionPoint;
    PYXASNImplicit<PYXASNBoolean, 2, 1> onlyContainsUserCerts;
    PYXASNImplicit<PYXASNBoolean, 2, 2> onlyContainsCACerts;
    PYXASNImplicit<PYXASNReasonFlags, 2, 3> onlySomeReasons;
    PYXASNImplicit<PYXASNBoolean, 2, 4> indirectCRL;

    explicit PYXASNXIssuingDistributionPoint(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNXIssuingDistributionPoint() override;
};

// One CRL entry.
class PYX_EXPORT PYXASNRevokedCertificate : public PYXASNSequence {
public:
    // The entry's extensions, reached like the list itself. Most entries
    // carry none, so the list is made only when it is read or asked for;
    // is_present and get_child_count answer without making it.
    class PYX_EXPORT Extensions {
    public:
        Extensions() {}
        Extensions(const Extensions&) = delete;
        Extensions& operator=(const Extensions&) = delete;

        PYXASNx509Extensions& get() const;
        PYXASNx509Extensions* operator->() const { return &get(); }
        PYXASNx509Extensions& operator*() const { return get(); }
        operator PYXASNx509Extensions&() const { return get(); }
        PYXASNx509Extensions* operator&() const { return &get(); }
        PYXASNx509Extension* operator[](unsigned int i) const { return get()[i]; }
        PYXASNx509Extension* get_child(unsigned int i) const { return get().get_child(i); }
        PYXASNx509Extension* add_child() const { return get().add_child(); }
        bool is_present() const;
        unsigned int get_child_count() const;

    private:
        const PYXASNx509Extensions* made() const;
    };

    PYXASNInteger userCertificate;
    PYXASNMarritTime revocationDate;
    // Takes no room of its own.
    [[no_unique_address]] Extensions crlEntryExtensions;

    explicit PYXASNRevokedCertificate(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNRevokedCertificate() override;

protected:
    PYXASNObject* build_child(unsigned int i) const override;
    bool unmade_accepts(unsigned int i, std::uint32_t tag, int cls) const override;

private:
    static const unsigned int kExtensions = 2;
    static PYXASNRevokedCertificate* owner_of(const Extensions* e);
};

// One entry of the serial index: the content octets of an entry's serial
// number, the entry's position in the list, and its revocation date in
// seconds when seconds hold it (dated).
struct PYXASNSerialIndexEntry {
    const unsigned char* serial;
    std::uint32_t length;
    unsigned int position;
    bool dated;
    std::time_t revokedAt;
};

class PYX_EXPORT PYXASNRevokedCertificates : public PYXASNSequenceOf<PYXASNRevokedCertificate> {
public:
    explicit PYXASNRevokedCertificates(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNRevokedCertificates() override;

    // The entries whose serial number has these content octets, in list
    // order, valid until the list changes. The index of sorted serials is
    // built on the first call after a change; concurrent callers share one.
    std::pair<const PYXASNSerialIndexEntry*, const PYXASNSerialIndexEntry*> find_serial(
        const unsigned char* serial, std::uint32_t length) const;

protected:
    void invalidate_encoding() const override;

private:
    struct SerialIndex;
    const SerialIndex* serial_index() const;

    mutable std::atomic<SerialIndex*> m_serialIndex;
};

class PYX_EXPORT PYXASNTBSCertList : public PYXASNSequence {
public:
    // A plain INTEGER without default: 1 for a version 2 CRL, absent for v1.
    PYXASNInteger version;
    PYXASNAlgorithmID signature;
    PYXASNx500Name issuer;
    PYXASNMarritTime thisUpdate;
    PYXASNMarritTime nextUpdate;
    PYXASNRevokedCertificates revokedCertificates;
    PYXASNExplicit<PYXASNx509Extensions, 2, 0> crlExtensions;

    explicit PYXASNTBSCertList(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNTBSCertList() override;

    PYXASNRTTI getRTTI() const override;
    static bool isSameClass(const PYXASNObject& o);
};

// The signed CRL.
class PYX_EXPORT PYXASNCertificateList : public PYXASNSequence {
public:
    PYXASNTBSCertList tbsCertList;
    PYXASNAlgorithmID signatureAlgorithm;
    PYXASNBitString signatureValue;

    explicit PYXASNCertificateList(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNCertificateList() override;
};

class PYX_EXPORT PYXASNCRLContainer : public PYXASNTemplateContainer<PYXASNCertificateList> {
public:
    explicit PYXASNCRLContainer(const PYXOwnership& ownership = 1);
    ~PYXASNCRLContainer() override;
};

#endif
