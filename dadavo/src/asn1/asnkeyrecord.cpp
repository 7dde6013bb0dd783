// The key-database record schema.
#include "asnkeyrecord.h"

#include "asnflagbits.h"
#include "pyxexception.h"

namespace {

const unsigned int kFlagBits = 7;

[[noreturn]] void wrong_entry(int line) {
    throw PYXASNException(__FILE_NAME__, line, ASN_WRONG_TYPE, "");
}

}  // namespace

PYXASNLabelString::PYXASNLabelString(PYXASNSecurityType t)
    : PYXASNChoice(t), printableString(PYXASN_ORDINARY), visibleString(PYXASN_ORDINARY) {
    register_child(&printableString);
    register_child(&visibleString);
}

PYXASNLabelString::~PYXASNLabelString() {}

PYXASNRTTI PYXASNLabelString::getRTTI() const {
    return &PYXASNLabelString::isSameClass;
}

bool PYXASNLabelString::isSameClass(const PYXASNObject& o) {
    return o.getRTTI() == &PYXASNLabelString::isSameClass;
}

PYXASNUserField::PYXASNUserField(PYXASNSecurityType t)
    : PYXASNSequence(t), type(PYXASN_ORDINARY), value(PYXASN_ORDINARY) {
    register_child(&type);
    register_child(&value);
}

PYXASNUserField::~PYXASNUserField() {}

PYXASNUserFields::PYXASNUserFields(PYXASNSecurityType t) : PYXASNSequenceOf<PYXASNUserField>(t) {}

PYXASNUserFields::PYXASNUserFields(unsigned int n, PYXASNSecurityType t)
    : PYXASNSequenceOf<PYXASNUserField>(n, t) {}

PYXASNUserFields::~PYXASNUserFields() {}

PYXASNKeyRecordFlags::PYXASNKeyRecordFlags(PYXASNSecurityType t) : PYXASNNamedBits(t) {}

PYXASNKeyRecordFlags::~PYXASNKeyRecordFlags() {}

int PYXASNKeyRecordFlags::set_value(std::int32_t v) {
    return pyxasn_set_flag_bits(*this, v, kFlagBits);
}

int PYXASNKeyRecordFlags::get_value(std::int32_t& v) const {
    return pyxasn_get_flag_bits(*this, v, kFlagBits);
}

PYXASNKeyPair::PYXASNKeyPair(PYXASNSecurityType t)
    : PYXASNSequence(t),
      certificationRequest(PYXASN_ORDINARY),
      encryptedPrivateKeyInfo(PYXASN_ORDINARY) {
    register_child(&certificationRequest);
    register_child(&encryptedPrivateKeyInfo);
}

PYXASNKeyPair::~PYXASNKeyPair() {}

PYXASNCertificateWithPrivateKey::PYXASNCertificateWithPrivateKey(PYXASNSecurityType t)
    : PYXASNSequence(t), certificate(PYXASN_ORDINARY), encryptedPrivateKeyInfo(PYXASN_ORDINARY) {
    register_child(&certificate);
    register_child(&encryptedPrivateKeyInfo);
}

PYXASNCertificateWithPrivateKey::~PYXASNCertificateWithPrivateKey() {}

PYXASNKeyRecordEntry::PYXASNKeyRecordEntry(PYXASNSecurityType t)
    : PYXASNChoice(t),
      keyPair(PYXASN_ORDINARY),
      certificate(PYXASN_ORDINARY),
      certificateWithPrivateKey(PYXASN_ORDINARY) {
    register_child(&keyPair);
    register_child(&certificate);
    register_child(&certificateWithPrivateKey);
}

PYXASNKeyRecordEntry::~PYXASNKeyRecordEntry() {}

PYXASNKeyRecord::PYXASNKeyRecord(PYXASNSecurityType t)
    : PYXASNSequence(t),
      recordID(PYXASN_ORDINARY),
      entry(PYXASN_ORDINARY),
      label(PYXASN_ORDINARY),
      flags(PYXASN_ORDINARY),
      userFields(PYXASN_ORDINARY) {
    register_child(&recordID);
    register_child(&entry);
    register_child(&label);
    register_child(&flags);
    register_child(&userFields);
    userFields.set_optional(true);
}

PYXASNKeyRecord::~PYXASNKeyRecord() {}

const PYXASNx509Certificate& PYXASNKeyRecord::getCertificate() const {
    switch (entry.selected()) {
        case 1:
            return entry.certificate.inner;
        case 2:
            return entry.certificateWithPrivateKey.inner.certificate;
        default:
            wrong_entry(__LINE__);
    }
}

PYXASNx509Certificate& PYXASNKeyRecord::getCertificate() {
    return const_cast<PYXASNx509Certificate&>(
        static_cast<const PYXASNKeyRecord*>(this)->getCertificate());
}

const PYXASNEncryptedPrivateKeyInfo* PYXASNKeyRecord::getEncryptedPrivateKeyInfo() const {
    switch (entry.selected()) {
        case 1:
            return nullptr;
        case 2:
            return &entry.certificateWithPrivateKey.inner.encryptedPrivateKeyInfo;
        default:
            wrong_entry(__LINE__);
    }
}

PYXASNEncryptedPrivateKeyInfo* PYXASNKeyRecord::getEncryptedPrivateKeyInfo() {
    return const_cast<PYXASNEncryptedPrivateKeyInfo*>(
        static_cast<const PYXASNKeyRecord*>(this)->getEncryptedPrivateKeyInfo());
}

PYXASNKeyPairRecord::PYXASNKeyPairRecord(PYXASNSecurityType t)
    : PYXASNSequence(t),
      recordID(PYXASN_ORDINARY),
      entry(PYXASN_ORDINARY),
      label(PYXASN_ORDINARY),
      flags(PYXASN_ORDINARY),
      userFields(PYXASN_ORDINARY) {
    register_child(&recordID);
    register_child(&entry);
    register_child(&label);
    register_child(&flags);
    register_child(&userFields);
    userFields.set_optional(true);
}

PYXASNKeyPairRecord::~PYXASNKeyPairRecord() {}

const PYXASNKeyPair& PYXASNKeyPairRecord::getKeyPair() const {
    if (entry.selected() != 0)
        wrong_entry(__LINE__);
    return entry.keyPair.inner;
}

PYXASNKeyPair& PYXASNKeyPairRecord::getKeyPair() {
    return const_cast<PYXASNKeyPair&>(static_cast<const PYXASNKeyPairRecord*>(this)->getKeyPair());
}

PYXASNCRLRecord::PYXASNCRLRecord(PYXASNSecurityType t)
    : PYXASNSequence(t),
      recordID(PYXASN_ORDINARY),
      crl(PYXASN_ORDINARY),
      label(PYXASN_ORDINARY),
      userFields(PYXASN_ORDINARY) {
    register_child(&recordID);
    register_child(&crl);
    register_child(&label);
    register_child(&userFields);
    userFields.set_optional(true);
}

PYXASNCRLRecord::~PYXASNCRLRecord() {}

PYXASNKeyRecordContainer::PYXASNKeyRecordContainer(const PYXOwnership& ownership)
    : PYXASNTemplateContainer<PYXASNKeyRecord>(ownership) {}

PYXASNKeyRecordContainer::~PYXASNKeyRecordContainer() {}

PYXASNKeyPairRecordContainer::PYXASNKeyPairRecordContainer(const PYXOwnership& ownership)
    : PYXASNTemplateContainer<PYXASNKeyPairRecord>(ownership) {}

PYXASNKeyPairRecordContainer::~PYXASNKeyPairRecordContainer() {}

PYXASNCRLRecordContainer::PYXASNCRLRecordContainer(const PYXOwnership& ownership)
    : PYXASNTemplateContainer<PYXASNCRLRecord>(ownership) {}

PYXASNCRLRecordContainer::~PYXASNCRLRecordContainer() {}
