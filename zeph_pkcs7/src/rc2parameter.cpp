// The RC2-CBC parameter of RFC 2268, local to the library.
#include "zephsignint.h"

PYXZEPHRC2CBCParameterSequence::PYXZEPHRC2CBCParameterSequence(PYXASNSecurityType t)
    : PYXASNSequence(t), version(t), iv(t) {
    register_child(&version);
    register_child(&iv);
}

PYXZEPHRC2CBCParameterSequence::~PYXZEPHRC2CBCParameterSequence() {}

PYXZEPHRC2CBCParameter::PYXZEPHRC2CBCParameter(PYXASNSecurityType t)
    : PYXASNChoice(t), iv(t), versionAndIV(t) {
    register_child(&iv);
    register_child(&versionAndIV);
}

PYXZEPHRC2CBCParameter::~PYXZEPHRC2CBCParameter() {}

