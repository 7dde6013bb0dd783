// The key-database record schema: key records, key-pair records and CRL
// records with their entries, labels, flags and user fields, and the
// containers that queries return them in. Records are stored as their DER,
// so the schema here is a file format: every later release must read it.
#ifndef ASNKEYRECORD_H
#define ASNKEYRECORD_H

#include <cstdint>

#include "asnbase.h"
#include "asncharstring.h"
#include "asncontainer.h"
#include "asncrl.h"
#include "asnpkcs10.h"
#include "asnpkcs8.h"
#include "asnprimitive.h"
#include "asnx509certificate.h"

// The record's name shown to users: PrintableString or VisibleString.
class PYX_EXPORT PYXASNLabelString : public PYXASNChoice {
public:
    PYXASNPrintableString printableString;
    PYXASNVisibleString visibleString;

    explicit PYXASNLabelString(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNLabelString() override;

    PYXASNRTTI getRTTI() const override;
    static bool isSameClass(const PYXASNObject& o);
};

class PYX_EXPORT PYXASNUserField : public PYXASNSequence {
public:
    PYXASNObjectID type;
    PYXASNAny value;

    explicit PYXASNUserField(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNUserField() override;
};

class PYX_EXPORT PYXASNUserFields : public PYXASNSequenceOf<PYXASNUserField> {
public:
    explicit PYXASNUserFields(PYXASNSecurityType t = PYXASN_ORDINARY);
    PYXASNUserFields(unsigned int n, PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNUserFields() override;
};

// Seven named bits; value bit i of the long forms is named bit i. Bits 2 to
// 6 mean nothing to the system and are kept as read.
class PYX_EXPORT PYXASNKeyRecordFlags : public PYXASNNamedBits {
public:
    static constexpr std::int32_t TRUSTED = 0x01;
    static constexpr std::int32_t DEFAULT_KEY = 0x02;

    explicit PYXASNKeyRecordFlags(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNKeyRecordFlags() override;

    // Replaces every flag; value bits above 0x40 are ignored.
    virtual int set_value(std::int32_t v);
    virtual int get_value(std::int32_t& v) const;

    using PYXASNNamedBits::get_value;
    using PYXASNNamedBits::set_value;
};

// A certification request with its private key, kept while the request is
// outstanding.
class PYX_EXPORT PYXASNKeyPair : public PYXASNSequence {
public:
    PYXASNCertificationRequest certificationRequest;
    PYXASNEncryptedPrivateKeyInfo encryptedPrivateKeyInfo;

    explicit PYXASNKeyPair(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNKeyPair() override;
};

class PYX_EXPORT PYXASNCertificateWithPrivateKey : public PYXASNSequence {
public:
    PYXASNx509Certificate certificate;
    PYXASNEncryptedPrivateKeyInfo encryptedPrivateKeyInfo;

    explicit PYXASNCertificateWithPrivateKey(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNCertificateWithPrivateKey() override;
};

// Alternative 0: a key pair; 1: a certificate; 2: a certificate with its key.
class PYX_EXPORT PYXASNKeyRecordEntry : public PYXASNChoice {
public:
    PYXASNExplicit<PYXASNKeyPair, 2, 0> keyPair;
    PYXASNExplicit<PYXASNx509Certificate, 2, 1> certificate;
    PYXASNExplicit<PYXASNCertificateWithPrivateKey, 2, 2> certificateWithPrivateKey;

    explicit PYXASNKeyRecordEntry(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNKeyRecordEntry() override;
};

// A certificate, with or without its encrypted private key. The accessors
// throw PYXASNException ASN_WRONG_TYPE when the entry holds something else.
class PYX_EXPORT PYXASNKeyRecord : public PYXASNSequence {
public:
    // An unsigned 32-bit number assigned by the database.
    PYXASNInteger recordID;
    PYXASNKeyRecordEntry entry;
    PYXASNLabelString label;
    PYXASNKeyRecordFlags flags;
    PYXASNUserFields userFields;

    explicit PYXASNKeyRecord(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNKeyRecord() override;

    const PYXASNx509Certificate& getCertificate() const;
    PYXASNx509Certificate& getCertificate();
    // Null for a certificate without a private key.
    const PYXASNEncryptedPrivateKeyInfo* getEncryptedPrivateKeyInfo() const;
    PYXASNEncryptedPrivateKeyInfo* getEncryptedPrivateKeyInfo();
};

// A pending certification request with its private key.
class PYX_EXPORT PYXASNKeyPairRecord : public PYXASNSequence {
public:
    PYXASNInteger recordID;
    PYXASNKeyRecordEntry entry;
    PYXASNLabelString label;
    PYXASNKeyRecordFlags flags;
    PYXASNUserFields userFields;

    explicit PYXASNKeyPairRecord(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNKeyPairRecord() override;

    const PYXASNKeyPair& getKeyPair() const;
    PYXASNKeyPair& getKeyPair();
};

class PYX_EXPORT PYXASNCRLRecord : public PYXASNSequence {
public:
    PYXASNInteger recordID;
    PYXASNCertificateList crl;
    PYXASNLabelString label;
    PYXASNUserFields userFields;

    explicit PYXASNCRLRecord(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNCRLRecord() override;
};

class PYX_EXPORT PYXASNKeyRecordContainer : public PYXASNTemplateContainer<PYXASNKeyRecord> {
public:
    explicit PYXASNKeyRecordContainer(const PYXOwnership& ownership = 1);
    ~PYXASNKeyRecordContainer() override;
};

class PYX_EXPORT PYXASNKeyPairRecordContainer
    : public PYXASNTemplateContainer<PYXASNKeyPairRecord> {
public:
    explicit PYXASNKeyPairRecordContainer(const PYXOwnership& ownership = 1);
    ~PYXASNKeyPairRecordContainer() override;
};

class PYX_EXPORT PYXASNCRLRecordContainer : public PYXASNTemplateContainer<PYXASNCRLRecord> {
public:
    explicit PYXASNCRLRecordContainer(const PYXOwnership& ownership = 1);
    ~PYXASNCRLRecordContainer() override;
};

#endif
