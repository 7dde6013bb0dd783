// The PKCS #7 classes of the GSS family: members registered in encoding
// order, tags and optional marks set here.
#include "pyxzephsign.h"
#include "zephsignint.h"

PYXZEPHRecipientInfos::PYXZEPHRecipientInfos(PYXASNSecurityType t)
    : PYXASNSetOf<PYXASNRecipientInfo>(t) {}

PYXZEPHRecipientInfos::~PYXZEPHRecipientInfos() {}

PYXZEPHEnvelopedData::PYXZEPHEnvelopedData(PYXASNSecurityType t)
    : PYXASNSequence(t), version(t), recipientInfos(t), encryptedContentInfo(t) {
    register_child(&version);
    register_child(&recipientInfos);
    register_child(&encryptedContentInfo);
}

PYXZEPHEnvelopedData::~PYXZEPHEnvelopedData() {}

PYXZEPHSignerInfo::PYXZEPHSignerInfo(PYXASNSecurityType t)
    : PYXASNSequence(t),
      version(t),
      issuerAndSerialNumber(t),
      digestAlgorithm(t),
      authenticatedAttributes(t),
      digestEncryptionAlgorithm(t),
      encryptedDigest(t),
      m_received(t),
      m_readStart(nullptr) {
    register_child(&version);
    register_child(&issuerAndSerialNumber);
    register_child(&digestAlgorithm);
    register_child(&authenticatedAttributes);
    authenticatedAttributes.set_optional(true);
    register_child(&digestEncryptionAlgorithm);
    register_child(&encryptedDigest);
    authenticatedAttributes.set_preread(&attributesStart);
    authenticatedAttributes.set_postread(&attributesEnd);
}

PYXZEPHSignerInfo::~PYXZEPHSignerInfo() {}

// The signature covers the attributes as they were sent, so their bytes
// are kept as read rather than encoded again.
void PYXZEPHSignerInfo::attributesStart(PYXASNObject* o, PYXASNCBuffer& in) {
    auto* self = static_cast<PYXZEPHSignerInfo*>(o->get_parent());
    self->m_received.clear();
    self->m_readStart = in.current;
}

void PYXZEPHSignerInfo::attributesEnd(PYXASNObject* o, PYXASNCBuffer& in, int result) {
    auto* self = static_cast<PYXZEPHSignerInfo*>(o->get_parent());
    unsigned char* start = self->m_readStart;
    self->m_readStart = nullptr;
    if (result != 0 || !start || in.current <= start)
        return;
    self->m_received.append(start, static_cast<std::uint32_t>(in.current - start));
}

PYXZEPHSignerInfos::PYXZEPHSignerInfos(PYXASNSecurityType t) : PYXASNSetOf<PYXZEPHSignerInfo>(t) {}

PYXZEPHSignerInfos::~PYXZEPHSignerInfos() {}

PYXZEPHSignedContent::PYXZEPHSignedContent(PYXASNSecurityType t)
    : PYXASNChoice(t), data(t), digestedData(t), encryptedData(t), envelopedData(t) {
    register_child(&data);
    register_child(&digestedData);
    register_child(&encryptedData);
    register_child(&envelopedData);
}

PYXZEPHSignedContent::~PYXZEPHSignedContent() {}

PYXZEPHSignedContentInfo::PYXZEPHSignedContentInfo(PYXASNSecurityType t)
    : PYXASNSequence(t), contentType(t), content(t) {
    register_child(&contentType);
    register_child(&content);
    content.set_optional(true);
}

PYXZEPHSignedContentInfo::~PYXZEPHSignedContentInfo() {}

PYXZEPHSignedData::PYXZEPHSignedData(PYXASNSecurityType t)
    : PYXASNSequence(t),
      version(t),
      digestAlgorithms(t),
      contentInfo(t),
      certificates(t),
      signerInfos(t) {
    register_child(&version);
    register_child(&digestAlgorithms);
    register_child(&contentInfo);
    register_child(&certificates);
    certificates.set_optional(true);
    // No certificates: no [0] at all, not an empty one.
    certificates.inner.set_empty_permitted(false);
    register_child(&signerInfos);
}

PYXZEPHSignedData::~PYXZEPHSignedData() {}

PYXZEPHContent::PYXZEPHContent(PYXASNSecurityType t)
    : PYXASNChoice(t), data(t), encryptedData(t), digestedData(t), signedData(t), envelopedData(t) {
    register_child(&data);
    register_child(&encryptedData);
    register_child(&digestedData);
    register_child(&signedData);
    register_child(&envelopedData);
}

PYXZEPHContent::~PYXZEPHContent() {}

PYXZEPHContentInfo::PYXZEPHContentInfo(PYXASNSecurityType t)
    : PYXASNSequence(t), contentType(t), content(t) {
    register_child(&contentType);
    register_child(&content);
    content.set_optional(true);
}

PYXZEPHContentInfo::~PYXZEPHContentInfo() {}
