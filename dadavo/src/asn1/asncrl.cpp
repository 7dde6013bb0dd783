// The CRL and distribution-point schema classes.
#include "asncrl.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "asnflagbits.h"

namespace {

// unused (0) to certificateHold (6).
const unsigned int kReasonBits = 7;

}  // namespace

PYXASNReasonFlags::PYXASNReasonFlags(PYXASNSecurityType t) : PYXASNNamedBits(t) {}

PYXASNReasonFlags::~PYXASNReasonFlags() {}

int PYXASNReasonFlags::set_value(std::int32_t v) {
    return pyxasn_set_flag_bits(*this, v, kReasonBits);
}

int PYXASNReasonFlags::get_value(std::int32_t& v) const {
    return pyxasn_get_flag_bits(*this, v, kReasonBits);
}

PYXASNDistributionPointName::PYXASNDistributionPointName(PYXASNSecurityType t) : PYXASNChoice(t) {
    register_child(&fullName);
    register_child(&nameRelativeToCRLIssuer);
}

PYXASNDistributionPointName::~PYXASNDistributionPointName() {}

PYXASNDistributionPoint::PYXASNDistributionPoint(PYXASNSecurityType t) : PYXASNSequence(t) {
    distributionPoint.set_optional(true);
    reasons.set_optional(true);
    cRLIssuer.set_optional(true);
    register_child(&distributionPoint);
    register_child(&reasons);
    register_child(&cRLIssuer);
}

PYXASNDistributionPoint::~PYXASNDistributionPoint() {}

PYXASNXIssuingDistributionPoint::PYXASNXIssuingDistributionPoint(PYXASNSecurityType t)
    : PYXASNSequence(t) {
    distributionPoint.set_optional(true);
    onlyContainsUserCerts.inner.set_default_value(false);
    onlyContainsCACerts.inner.set_default_value(false);
    onlySomeReasons.set_optional(true);
    indirectCRL.inner.set_default_value(false);
    register_child(&distributionPoint);
    register_child(&onlyContainsUserCerts);
    register_child(&onlyContainsCACerts);
    register_child(&onlySomeReasons);
    register_child(&indirectCRL);
}

PYXASNXIssuingDistributionPoint::~PYXASNXIssuingDistributionPoint() {}

PYXASNRevokedCertificate::PYXASNRevokedCertificate(PYXASNSecurityType t) : PYXASNSequence(t) {
    crlEntryExtensions.set_optional(true);
    register_child(&userCertificate);
    register_child(&revocationDate);
    register_child(&crlEntryExtensions);
}

PYXASNRevokedCertificate::~PYXASNRevokedCertificate() {}

struct PYXASNRevokedCertificates::SerialIndex {
    std::vector<PYXASNSerialIndexEntry> entries;
};

namespace {

// By length, then bytes, then list position.
bool serial_less(const PYXASNSerialIndexEntry& a, const PYXASNSerialIndexEntry& b) {
    if (a.length != b.length)
        return a.length < b.length;
    int c = std::memcmp(a.serial, b.serial, a.length);
    return c != 0 ? c < 0 : a.position < b.position;
}

bool serial_before(const PYXASNSerialIndexEntry& a, const PYXASNSerialIndexEntry& b) {
    if (a.length != b.length)
        return a.length < b.length;
    return std::memcmp(a.serial, b.serial, a.length) < 0;
}

}  // namespace

PYXASNRevokedCertificates::PYXASNRevokedCertificates(PYXASNSecurityType t)
    : PYXASNSequenceOf<PYXASNRevokedCertificate>(t), m_serialIndex(nullptr) {}

PYXASNRevokedCertificates::~PYXASNRevokedCertificates() {
    delete m_serialIndex.exchange(nullptr);
}

void PYXASNRevokedCertificates::invalidate_encoding() const {
    // Every change of an entry reaches the list here: the index goes with it.
    delete m_serialIndex.exchange(nullptr, std::memory_order_acq_rel);
    PYXASNSequenceOf<PYXASNRevokedCertificate>::invalidate_encoding();
}

const PYXASNRevokedCertificates::SerialIndex* PYXASNRevokedCertificates::serial_index() const {
    SerialIndex* index = m_serialIndex.load(std::memory_order_acquire);
    if (index)
        return index;
    std::unique_ptr<SerialIndex> built(new SerialIndex);
    unsigned int n = get_child_count();
    built->entries.reserve(n);
    for (unsigned int i = 0; i < n; ++i) {
        unsigned char* bytes = nullptr;
        std::uint32_t length = 0;
        // An entry whose serial cannot be read matches no certificate.
        const PYXASNRevokedCertificate* entry = get_child(i);
        if (entry->userCertificate.get_value(bytes, length) != 0)
            continue;
        std::time_t revokedAt = 0;
        bool dated = entry->revocationDate.get_value(revokedAt) == 0;
        built->entries.push_back(PYXASNSerialIndexEntry{bytes, length, i, dated, revokedAt});
    }
    std::sort(built->entries.begin(), built->entries.end(), serial_less);
    if (m_serialIndex.compare_exchange_strong(index, built.get(), std::memory_order_acq_rel,
                                              std::memory_order_acquire))
        return built.release();
    return index;
}

std::pair<const PYXASNSerialIndexEntry*, const PYXASNSerialIndexEntry*>
PYXASNRevokedCertificates::find_serial(const unsigned char* serial, std::uint32_t length) const {
    const std::vector<PYXASNSerialIndexEntry>& entries = serial_index()->entries;
    PYXASNSerialIndexEntry key{serial, length, 0, false, 0};
    auto range = std::equal_range(entries.begin(), entries.end(), key, serial_before);
    const PYXASNSerialIndexEntry* first = entries.data() + (range.first - entries.begin());
    const PYXASNSerialIndexEntry* last = entries.data() + (range.second - entries.begin());
    return std::make_pair(first, last);
}

PYXASNTBSCertList::PYXASNTBSCertList(PYXASNSecurityType t) : PYXASNSequence(t) {
    version.set_optional(true);
    nextUpdate.set_optional(true);
    revokedCertificates.set_optional(true);
    crlExtensions.set_optional(true);
    register_child(&version);
    register_child(&signature);
    register_child(&issuer);
    register_child(&thisUpdate);
    register_child(&nextUpdate);
    register_child(&revokedCertificates);
    register_child(&crlExtensions);
}

PYXASNTBSCertList::~PYXASNTBSCertList() {}

PYXASNRTTI PYXASNTBSCertList::getRTTI() const {
    return &PYXASNTBSCertList::isSameClass;
}

bool PYXASNTBSCertList::isSameClass(const PYXASNObject& o) {
    return o.getRTTI() == &PYXASNTBSCertList::isSameClass;
}

PYXASNCertificateList::PYXASNCertificateList(PYXASNSecurityType t) : PYXASNSequence(t) {
    register_child(&tbsCertList);
    register_child(&signatureAlgorithm);
    register_child(&signatureValue);
}

PYXASNCertificateList::~PYXASNCertificateList() {}

PYXASNCRLContainer::PYXASNCRLContainer(const PYXOwnership& ownership)
    : PYXASNTemplateContainer<PYXASNCertificateList>(ownership) {}

PYXASNCRLContainer::~PYXASNCRLContainer() {}
