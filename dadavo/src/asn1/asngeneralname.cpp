// General names and their orderings.
#include "asngeneralname.h"

PYXASNOtherName::PYXASNOtherName(PYXASNSecurityType t) : PYXASNSequence(t) {
    register_child(&typeID);
    register_child(&value);
}

PYXASNOtherName::~PYXASNOtherName() {}

PYXASNEDIPartyName::PYXASNEDIPartyName(PYXASNSecurityType t) : PYXASNSequence(t) {
    nameAssigner.set_optional(true);
    register_child(&nameAssigner);
    register_child(&partyName);
}

PYXASNEDIPartyName::~PYXASNEDIPartyName() {}

PYXASNGeneralName::PYXASNGeneralName(PYXASNSecurityType t) : PYXASNChoice(t) {
    register_child(&otherName);
    register_child(&rfc822Name);
    register_child(&dNSName);
    register_child(&directoryName);
    register_child(&ediPartyName);
    register_child(&uniformResourceIdentifier);
    register_child(&iPAddress);
    register_child(&registeredID);
}

PYXASNGeneralName::~PYXASNGeneralName() {}

int PYXASNGeneralName::compare(const PYXASNGeneralName& a, const PYXASNGeneralName& b) {
    int sa = a.selected();
    int sb = b.selected();
    if (sa != sb)
        return sa - sb;
    switch (sa) {
        case OTHER_NAME:
            return PYXASNObject::compare(a.otherName.inner, b.otherName.inner);
        case RFC822_NAME:
            return PYXASNIA5String::compareCaseInsensitive(a.rfc822Name.inner, b.rfc822Name.inner);
        case DNS_NAME:
            return PYXASNIA5String::compareCaseInsensitive(a.dNSName.inner, b.dNSName.inner);
        case DIRECTORY_NAME:
            return PYXASNx500Name::compare(a.directoryName.inner, b.directoryName.inner);
        case EDI_PARTY_NAME:
            return PYXASNObject::compare(a.ediPartyName.inner, b.ediPartyName.inner);
        case URI:
            return compareURI(a.uniformResourceIdentifier.inner, b.uniformResourceIdentifier.inner);
        case IP_ADDRESS:
            return PYXASNObject::compare(a.iPAddress.inner, b.iPAddress.inner);
        case REGISTERED_ID:
            return PYXASNObjectID::compare(a.registeredID.inner, b.registeredID.inner);
        default:
            return PYXASNObject::compare(a, b);
    }
}

int PYXASNGeneralName::compare(const PYXASNGeneralName& a, const PYXASNx500Name& b) {
    if (a.selected() != DIRECTORY_NAME)
        return a.selected() - DIRECTORY_NAME;
    return PYXASNx500Name::compare(a.directoryName.inner, b);
}

int PYXASNGeneralName::compareURI(const PYXASNIA5String& a, const PYXASNIA5String& b) {
    PYXASNBuffer ta(a.get_secure()), tb(b.get_secure());
    if (a.get_value_IA5(ta) != 0 || b.get_value_IA5(tb) != 0)
        return PYXASNObject::compare(a, b);
    const unsigned char* pa = ta.current;
    const unsigned char* pb = tb.current;
    std::uint32_t n = ta.remaining < tb.remaining ? ta.remaining : tb.remaining;
    std::uint32_t i = 0;
    // The scheme, or a text without ':' up to the shorter length.
    while (i < n && pa[i] != ':' && pb[i] != ':') {
        int d = int(PYXASNIA5String::toUpper(pa[i])) - int(PYXASNIA5String::toUpper(pb[i]));
        ++i;
        if (d != 0)
            return d;
    }
    // From the first ':' on, host included, exactly.
    std::uint32_t ra = ta.remaining - i;
    std::uint32_t rb = tb.remaining - i;
    std::uint32_t m = ra < rb ? ra : rb;
    for (std::uint32_t k = 0; k < m; ++k) {
        if (pa[i + k] != pb[i + k])
            return pa[i + k] < pb[i + k] ? -1 : 1;
    }
    if (ra == rb)
        return 0;
    return ra > rb ? 1 : -1;
}
