// The attribute and the attribute set.
#include "asnattributes.h"

PYXASNAttribute::PYXASNAttribute(PYXASNSecurityType t)
    : PYXASNSequence(t), type(PYXASN_ORDINARY), values(PYXASN_ORDINARY) {
    register_child(&type);
    register_child(&values);
}

PYXASNAttribute::~PYXASNAttribute() {}

PYXASNAttributes::PYXASNAttributes(PYXASNSecurityType t) : PYXASNSetOf<PYXASNAttribute>(t) {}

PYXASNAttributes::PYXASNAttributes(unsigned int n, PYXASNSecurityType t)
    : PYXASNSetOf<PYXASNAttribute>(n, t) {}

PYXASNAttributes::~PYXASNAttributes() {}

int PYXASNAttributes::write(PYXASNBuffer& out) const {
    if (is_optional() && get_child_count() == 0)
        return 0;
    return PYXASNSetOf<PYXASNAttribute>::write(out);
}
