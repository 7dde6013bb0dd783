// GeneralName with its OtherName and EDIPartyName alternatives, and the
// orderings that the path validator compares names by. GeneralNames is
// PYXASNSequenceOf<PYXASNGeneralName>.
#ifndef ASNGENERALNAME_H
#define ASNGENERALNAME_H

#include "asnbase.h"
#include "asncharstring.h"
#include "asnprimitive.h"
#include "asnx500name.h"

class PYX_EXPORT PYXASNOtherName : public PYXASNSequence {
public:
    PYXASNObjectID typeID;
    PYXASNExplicit<PYXASNAny, 2, 0> value;

    explicit PYXASNOtherName(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNOtherName() override;
};

class PYX_EXPORT PYXASNEDIPartyName : public PYXASNSequence {
public:
    PYXASNExplicit<PYXASNDirectoryString, 2, 0> nameAssigner;
    PYXASNExplicit<PYXASNDirectoryString, 2, 1> partyName;

    explicit PYXASNEDIPartyName(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNEDIPartyName() override;
};

// There is no x400Address: tag [3] matches no alternative, so from
// directoryName on the index given to select() is not the tag number.
class PYX_EXPORT PYXASNGeneralName : public PYXASNChoice {
public:
    enum {
        OTHER_NAME = 0,
        RFC822_NAME = 1,
        DNS_NAME = 2,
        DIRECTORY_NAME = 3,
        EDI_PARTY_NAME = 4,
        URI = 5,
        IP_ADDRESS = 6,
        REGISTERED_ID = 7
    };

    PYXASNImplicit<PYXASNOtherName, 2, 0> otherName;
    PYXASNImplicit<PYXASNIA5String, 2, 1> rfc822Name;
    PYXASNImplicit<PYXASNIA5String, 2, 2> dNSName;
    PYXASNExplicit<PYXASNx500Name, 2, 4> directoryName;
    PYXASNImplicit<PYXASNEDIPartyName, 2, 5> ediPartyName;
    PYXASNImplicit<PYXASNIA5String, 2, 6> uniformResourceIdentifier;
    PYXASNImplicit<PYXASNOctetString, 2, 7> iPAddress;
    PYXASNImplicit<PYXASNObjectID, 2, 8> registeredID;

    explicit PYXASNGeneralName(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXASNGeneralName() override;

    // Different alternatives order by their index (no selection, -1, first);
    // e-mail addresses and DNS names compare without case, directory names
    // as names, URIs by compareURI, identifiers by arcs, the rest by DER.
    static int compare(const PYXASNGeneralName& a, const PYXASNGeneralName& b);
    // A name that is not a directory name orders by its index against 3.
    static int compare(const PYXASNGeneralName& a, const PYXASNx500Name& b);
    // The scheme (up to the first ':' of either) without case, the rest
    // exactly; by DER when either has no IA5 form.
    static int compareURI(const PYXASNIA5String& a, const PYXASNIA5String& b);
};

#endif
