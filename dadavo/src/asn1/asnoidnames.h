// The library's registry of object-identifier names. It is created empty when
// pyxcore loads, before any other static object of the library, and freed when
// it unloads; nothing in the system adds to it, so every lookup fails.
#ifndef ASNOIDNAMES_H
#define ASNOIDNAMES_H

#include <cstdint>

#include "asnbuffer.h"

// Appends the name registered for the identifier; ASN_CANT_CONVERT when there is none.
int pyxasn_oid_name_of(const std::uint32_t* arcs, unsigned int n, PYXASNBuffer& out);

// True while no name is registered, so that a caller can skip the lookup.
bool pyxasn_oid_names_empty();

// The arcs registered under a name (owned by the registry); ASN_CANT_CONVERT
// when there are none.
int pyxasn_oid_arcs_of(const char* name, std::uint32_t** arcs, unsigned int* n);

#endif
