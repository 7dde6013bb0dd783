// The CRL and distribution-point schema classes.
#include "asncrl.h"

#include <algorithm>
#include <cstddef>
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
    register_child(&userCertificate);
    register_child(&revocationDate);
    reserve_unmade(1, true);
}

PYXASNRevokedCertificate::~PYXASNRevokedCertificate() {
    // The extensions, if made, go first, as the last member declared; the
    // slot is read directly, because a list that deletes its elements has
    // let go of their members already.
    static_assert(kExtensions < kInlineChildren, "the members live in the object");
    delete __atomic_load_n(&m_inlineChildren[kExtensions], __ATOMIC_ACQUIRE);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
PYXASNRevokedCertificate* PYXASNRevokedCertificate::owner_of(const Extensions* e) {
    std::size_t at = offsetof(PYXASNRevokedCertificate, crlEntryExtensions);
    return reinterpret_cast<PYXASNRevokedCertificate*>(
        const_cast<char*>(reinterpret_cast<const char*>(e)) - at);
}
#pragma GCC diagnostic pop

// Asked for under const, perhaps by two threads at once: the list placed
// second is undone.
PYXASNObject* PYXASNRevokedCertificate::build_child(unsigned int i) const {
    if (i != kExtensions)
        return nullptr;
    auto* list = new PYXASNx509Extensions(PYXASN_ORDINARY);
    list->set_optional(true);
    PYXASNObject* placed = place_unmade(i, list, m_secure == PYXASN_SENSITIVE);
    if (placed != list)
        delete list;
    return placed;
}

bool PYXASNRevokedCertificate::unmade_accepts(unsigned int i, std::uint32_t tag, int cls) const {
    return i == kExtensions && tag == 16 && cls == 0;
}

PYXASNx509Extensions& PYXASNRevokedCertificate::Extensions::get() const {
    return *static_cast<PYXASNx509Extensions*>(owner_of(this)->get_child(kExtensions));
}

const PYXASNx509Extensions* PYXASNRevokedCertificate::Extensions::made() const {
    PYXASNRevokedCertificate* owner = owner_of(this);
    return owner->get_child_count() > kExtensions
               ? static_cast<const PYXASNx509Extensions*>(owner->made_child(kExtensions))
               : nullptr;
}

bool PYXASNRevokedCertificate::Extensions::is_present() const {
    const PYXASNx509Extensions* list = made();
    return list && list->is_present();
}

unsigned int PYXASNRevokedCertificate::Extensions::get_child_count() const {
    const PYXASNx509Extensions* list = made();
    return list ? list->get_child_count() : 0;
}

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
