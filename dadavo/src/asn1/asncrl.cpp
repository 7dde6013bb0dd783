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

namespace {

// Whether one extension's element is in the form its own write gives back,
// so that keeping the bytes answers as the decoded extension would: short
// lengths, an identifier of at least two subidentifiers the decoder takes
// and can write, critical only when true, a primitive value.
bool written_as_read(const unsigned char* p, std::uint32_t n) {
    if (n < 4 || p[0] != 0x30 || p[1] != n - 2 || p[2] != 0x06)
        return false;
    std::uint32_t oid = p[3], at = 4;
    if (oid == 0 || oid > n - at)
        return false;
    unsigned int run = 0, subidentifiers = 0;
    for (std::uint32_t k = at; k < at + oid; ++k) {
        if (run == 0 && p[k] == 0x80)
            return false;
        // Four bytes at most: 28 bits, well inside an arc.
        if (p[k] & 0x80) {
            if (++run == 4)
                return false;
        } else {
            run = 0;
            ++subidentifiers;
        }
    }
    if (run != 0 || subidentifiers < 2)
        return false;
    at += oid;
    if (at < n && p[at] == 0x01) {
        // FALSE is the default, which a write leaves out.
        if (n - at < 3 || p[at + 1] != 1 || p[at + 2] != 0xFF)
            return false;
        at += 3;
    }
    return n - at >= 2 && p[at] == 0x04 && p[at + 1] == n - at - 2;
}

// An entry's extension list that, read with one short extension (most
// entries of a long CRL carry only a reason code), keeps its bytes in the
// room beside the element's slot and makes the element on the first ask that
// needs it; writing and presence answer from the bytes.
class HeldExtensions final : public PYXASNx509Extensions {
public:
    explicit HeldExtensions(PYXASNSecurityType t) : PYXASNx509Extensions(t) {}
    ~HeldExtensions() override {
        if (held())
            m_count = 0;
        wipe_spare();
    }

    int decode_value(PYXASNCBuffer& in, std::uint32_t length) override {
        if (m_indefinite || m_childrenOut || length > kRoom - 1 ||
            !written_as_read(in.current, length))
            return PYXASNx509Extensions::decode_value(in, length);
        empty();
        unsigned char room[kRoom] = {static_cast<unsigned char>(length)};
        std::memcpy(room + 1, in.current, length);
        std::memcpy(&m_inlineChildren[1], room, kRoom);
        if (m_secure == PYXASN_SENSITIVE)
            explicit_bzero(room, sizeof room);
        m_inlineChildren[0] = nullptr;
        m_count = 1;
        m_countsValid = false;
        in.current += length;
        in.remaining -= length;
        return 0;
    }
    int encode_value(PYXASNBuffer& out) const override {
        if (!held())
            return PYXASNx509Extensions::encode_value(out);
        return out.append(held_bytes());
    }
    PYXASNx509Extension* add_child() override {
        make();
        return PYXASNx509Extensions::add_child();
    }
    PYXASNx509Extension* add_child_before() override {
        make();
        return PYXASNx509Extensions::add_child_before();
    }
    int delete_child(unsigned int i) override {
        make();
        return PYXASNx509Extensions::delete_child(i);
    }
    bool check_encode_flags() const override {
        make();
        return PYXASNx509Extensions::check_encode_flags();
    }

protected:
    void check_valid(bool check_children) override {
        make();
        PYXASNx509Extensions::check_valid(check_children);
    }
    void invalidate_value(PYXASNInvalidateType t) override {
        if (t != PYXASN_INVALIDATE_NOTIFY)
            make();
        PYXASNx509Extensions::invalidate_value(t);
    }
    int emptyi() override {
        if (held())
            m_count = 0;
        int r = PYXASNx509Extensions::emptyi();
        wipe_spare();
        return r;
    }
    // Under const, perhaps by two threads at once: the element placed second
    // is undone. An element of a list already written is written too, as it
    // would have been with the list.
    PYXASNObject* build_child(unsigned int i) const override {
        if (i != 0 || !held())
            return made_child(i);
        auto* e = new PYXASNx509Extension(m_secure);
        PYXASNCBuffer bytes = held_bytes();
        e->read(bytes);
        if (m_encoding.state() != 0) {
            PYXASNBuffer scratch(m_secure);
            e->write(scratch);
        }
        PYXASNObject* placed = place_unmade(0, e, m_secure == PYXASN_SENSITIVE);
        if (placed != e)
            delete e;
        return placed;
    }

private:
    // The inline slots after the first: a length byte and the element.
    static const std::uint32_t kRoom = (kInlineChildren - 1) * sizeof(PYXASNObject*);

    bool held() const { return !m_childrenOut && m_count == 1 && !made_child(0); }
    PYXASNCBuffer held_bytes() const {
        auto* room =
            reinterpret_cast<unsigned char*>(const_cast<PYXASNObject**>(&m_inlineChildren[1]));
        return PYXASNCBuffer(room + 1, room[0]);
    }
    void make() const {
        if (held())
            get_child(0);
    }
    // Slots past the elements may still carry a sensitive list's bytes.
    void wipe_spare() {
        if (m_secure == PYXASN_SENSITIVE && !m_childrenOut && m_count < kInlineChildren)
            explicit_bzero(&m_inlineChildren[m_count],
                           (kInlineChildren - m_count) * sizeof(PYXASNObject*));
    }
};

}  // namespace

// Asked for under const, perhaps by two threads at once: the list placed
// second is undone.
PYXASNObject* PYXASNRevokedCertificate::build_child(unsigned int i) const {
    if (i != kExtensions)
        return nullptr;
    auto* list = new HeldExtensions(PYXASN_ORDINARY);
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
