// The legacy key-ring file: one binary file of a header with a password
// check, records of seven length-prefixed fields, an end marker and an MD5
// trailer over the password and everything before it.
#ifndef KMKEYRING_H
#define KMKEYRING_H

#include <cstdint>

#include "pyxkeyadmin.h"

// The seven fields, in field order.
enum KMWEBDB_Field : unsigned {
    KMWEBDB_LABEL = 0,
    KMWEBDB_SUBJECT = 1,
    KMWEBDB_OPAQUE = 2,  // wiped on release, never interpreted
    KMWEBDB_PUBLIC_KEY = 3,
    KMWEBDB_PRIVATE_KEY = 4,  // wiped on release
    KMWEBDB_CERTIFICATES = 5,
    KMWEBDB_CRL = 6,
    KMWEBDB_FIELDS = 7,
};

struct KMWEBDB_Bytes {
    unsigned char* data;  // PYXKM_Malloc; null when absent
    std::uint32_t length;
};

struct KMWEBDB_Entry {
    KMWEBDB_Bytes fields[KMWEBDB_FIELDS];
    unsigned char trust;
    KMWEBDB_Entry* next;
};

struct KMWEBDB_KeyRing {
    KMWEBDB_Entry* first;
    KMWEBDB_Entry* last;
    char* password;  // the library's copy, wiped on release
    std::int32_t expiry;
};

// The largest record: its 16-byte header and its fields.
constexpr unsigned kKeyRingRecordLimit = 8000;

// 0 or 19, 58, 66, 71, 119; on failure keyRing is left empty.
int KMWEBDB_ReadKeyRing(const char* fileName, const char* password, KMWEBDB_KeyRing* keyRing);
// 0 or 19, 58, 71, 83. The file is replaced only when it is written whole.
int KMWEBDB_WriteKeyRing(const char* fileName, const char* password, KMWEBDB_KeyRing* keyRing);
void KMWEBDB_FreeKeyRing(KMWEBDB_KeyRing* keyRing);
// The key ring owns the entry afterwards; 0, 58 or 71.
int KMWEBDB_AppendEntry(KMWEBDB_KeyRing* keyRing, KMWEBDB_Entry* entry);
void KMWEBDB_FreeEntry(KMWEBDB_Entry* entry);

#endif
