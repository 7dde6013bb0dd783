// Inside the core: the RFC 2253 text of a name printed from the name itself,
// for PYXASNUtility::getRFC2253String.
#ifndef ASNX500PRINT_H
#define ASNX500PRINT_H

#include <vector>

#include "asnx500name.h"

// The IA5 one-line text of a name and what its print read besides the
// values, so that an unchanged name prints by one copy.
struct PYXASNx500NamePrint {
    std::vector<unsigned char> text;
    std::vector<unsigned char> options;
};

// Appends the UTF-8 text of the name with commas between the RDNs (from the
// last to the first unless bigEndian), plus signs between AVAs, no leading
// separator and "=" after each type: what a fresh name read from the name's
// DER prints with those characters. False, with utf8 as it was, when that
// could differ (the name does not encode, or a fresh name would not read it
// back as it is) or the print fails: the caller then takes the copy.
bool pyxasn_printRFC2253(const PYXASNx500Name& name, bool bigEndian, PYXASNBuffer& utf8);

#endif
