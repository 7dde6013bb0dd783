// The key-database record schema.
#include "asnkeyrecord.h"

#include "pyxexception.h"

namespace {

const unsigned int kFlagBits = 7;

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
    const unsigned char zero = 0;
    int r = PYXASNBitString::set_value(&zero, 1);
    for (unsigned int i = 0; r == 0 && i < kFlagBits; ++i) {
        if ((static_cast<std::uint32_t>(v) >> i) & 1u)
            r = set_bit(i, true);
    }
    return r;
}

int PYXASNKeyRecordFlags::get_value(std::int32_t& v) const {
    v = 0;
    for (unsigned int i = 0; i < kFlagBits; ++i) {
        bool on = false;
        int r = get_bit(i, on);
        if (r != 0)
            return r;
        if (on)
            v |= static_cast<std::int32_t>(1u << i);
    }
    return 0;
}
