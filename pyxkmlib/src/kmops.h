// Steps the certificate and key engines share: the open database of a
// handle, the label test, the DER of caller data, and the outputs.
#ifndef KMOPS_H
#define KMOPS_H

#include "kmglobal.h"
#include "pyxbuffer.h"
#include "pyxkeyadmin.h"

class PYXASNKeyPairRecord;
class PYXASNKeyRecord;
class PYXASNLabelString;
class PYXASNObject;

// The registry entry of an open handle with its manager; 92 thrown otherwise.
const kmglobal::DbEntry& kmOpenEntry(PYXKM_DB_HANDLE handle);
// The database password as a sensitive buffer of its characters.
PYXBuffer kmPassword(const kmglobal::DbEntry& entry);
// Whether the request-key file can be read: present at open, or made since.
bool kmReqFilePresent(const kmglobal::DbEntry& entry);
// Raises the store's duplicate-key exception when a key record, or a pending
// request, carries the label.
void kmCheckLabelFree(const kmglobal::DbEntry& entry, const PYXASNLabelString& label);
// Decodes caller bytes; malformed DER raises the ASN.1 exception.
void kmDecode(const unsigned char* der, unsigned int length, PYXASNObject& out);
// Clears a pointer output and its length (either may be null).
void kmClearOutput(unsigned char** data, unsigned int* length);
// A PYXKM_Malloc copy into data and length when data is given; 0 or 71.
int kmHandOut(const PYXBuffer& der, unsigned char** data, unsigned int* length);
// The DER as an armour file of the message type; 0 or the encoder's or
// writer's code (80 for a file that cannot be made, 83 for a failed write).
int kmWriteArmourFile(const char* fileName, const PYXBuffer& der, int messageType);

// The request again: newly signed with the record's key, or the stored one.
int KMCMS_ReCreateCertReqFromKeyRecord(const PYXASNKeyRecord& keyRecord, const char* pwd,
                                       PYXBuffer& out);
int KMCMS_ReCreateCertReqFromKeyPairRecord(const PYXASNKeyPairRecord& keyPairRecord,
                                           const char* pwd, PYXBuffer& out);

#endif
