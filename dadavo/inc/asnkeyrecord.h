// The key-database record schema: key records, key-pair records and CRL
// records with their entries, labels, flags and user fields, and the
// containers that queries return them in. Records are stored as their DER,
// so the schema here is a file format: every later release must read it.
#ifndef ASNKEYRECORD_H
#define ASNKEYRECORD_H

#include <cstdint>

#include "asnbase.h"
#include "asncharstring.h"
#include "asnprimitive.h"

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
    static const std::int32_t TRUSTED = 0x01;
    static const std::int32_t DEFAULT_KEY = 0x02;

    explicit PYXASNKeyRecordFlags(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNKeyRecordFlags() override;

    // Replaces every flag; value bits above 0x40 are ignored.
    virtual int set_value(std::int32_t v);
    virtual int get_value(std::int32_t& v) const;

    using PYXASNNamedBits::get_value;
    using PYXASNNamedBits::set_value;
};

#endif
