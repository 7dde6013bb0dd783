// The DSA (DSS) structures.
#include "asndss.h"

PYXASNDssParms::PYXASNDssParms(PYXASNSecurityType t)
    : PYXASNSequence(t), p(PYXASN_ORDINARY), q(PYXASN_ORDINARY), g(PYXASN_ORDINARY) {
    register_child(&p);
    register_child(&q);
    register_child(&g);
}

PYXASNDssParms::~PYXASNDssParms() {}

PYXASNDssSigValue::PYXASNDssSigValue(PYXASNSecurityType t)
    : PYXASNSequence(t), r(PYXASN_ORDINARY), s(PYXASN_ORDINARY) {
    register_child(&r);
    register_child(&s);
}

PYXASNDssSigValue::~PYXASNDssSigValue() {}

PYXASNDssPrivateParms::PYXASNDssPrivateParms(PYXASNSecurityType t)
    : PYXASNSequence(t),
      version(PYXASN_ORDINARY),
      p(PYXASN_ORDINARY),
      q(PYXASN_ORDINARY),
      g(PYXASN_ORDINARY) {
    register_child(&version);
    register_child(&p);
    register_child(&q);
    register_child(&g);
}

PYXASNDssPrivateParms::~PYXASNDssPrivateParms() {}

PYXASNDssPrivateKey::PYXASNDssPrivateKey(PYXASNSecurityType t)
    : PYXASNSequence(t), x(PYXASN_ORDINARY) {
    register_child(&x);
}

PYXASNDssPrivateKey::~PYXASNDssPrivateKey() {}
