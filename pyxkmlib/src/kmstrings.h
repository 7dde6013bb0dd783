// Texts of attribute values and object identifiers, and the distinguished
// names of the C API in both directions.
#ifndef KMSTRINGS_H
#define KMSTRINGS_H

#include <cstdint>

#include "pyxkeyadmin.h"
#include "pyxstring.h"

class PYXASNDirectoryString;
class PYXASNObjectID;
class PYXASNx500Name;

// The characters of UTF8, Printable, Teletex and IA5 strings up to the first
// zero byte; the hex of the DER of any other kind.
PYXString KMCMS_GetAsString(const PYXASNDirectoryString& value);
// New texts from PYXKM_Strdup: the dotted form, and the registered name or
// the dotted form when none is registered.
char* KMCMS_GetOIDString(const PYXASNObjectID& oid);
char* KMCMS_GetOIDNameString(const PYXASNObjectID& oid);

// The name text the builders parse: CN=.../OU=.../C=...; 0 or a code.
int KMCMS_ConvertDNItemTo2253String(const PYXKM_DNItem* item, char** text);
// 1 when the value needs quotes; a null value raises 571002.
int NeedQuoteCheck(const char* value, unsigned int length);
// "=" and the value, quoted when needed, in a new text.
void MakeRFC1485String(const char* value, int length, char** out);

// A new item (PYXKM_FreeDNItem); raises on failure, nothing left behind.
PYXKM_DNItem* KMCMS_GetDNFromAsnName(const PYXASNx500Name& name);
void KMCMS_TakeApartDN(const PYXASNx500Name& name, char** cn, char** c, char** l, char** st,
                       char** o, char** ou, char** pc, char** email);
// Every value of the attribute: " + " within an RDN, ", " between RDNs.
PYXString KMCMS_GetDNString(const PYXASNx500Name& name, const std::uint32_t* arcs,
                            unsigned int count);

#endif
