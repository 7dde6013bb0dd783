// The library's layer over the key-database manager: connecting, path
// helpers, labels, record lookups, record flags and object copies.
#ifndef KMRECORDS_H
#define KMRECORDS_H

#include "pyxkeyadmin.h"

class PYXASNCertificateContainer;
class PYXASNKeyPairRecord;
class PYXASNKeyRecord;
class PYXASNKeyRecordContainer;
class PYXASNLabelString;
class PYXASNObject;
class PYXASNx509Certificate;
class PYXDBManager;

// Opens the database read-write; the caller owns the manager. A null
// argument throws 58 and a missing key file 93 as plain integers; a path
// that cannot be formed throws an unsigned value; a failure of the connect
// itself throws one PYXASNException whose code is the PYXKM_ERR_ code.
PYXDBManager* KMCMS_ConnectKeyDb(const char* fileName, const char* password,
                                 PYXKM_BOOL checkExpiry);

// out holds PYX_MAX_PATH + 1 bytes; 0, 58 or 571002.
int KMCMS_GetFullPath(char* out, const char* fileName);
int KMCMS_GetBaseName(char* out, const char* path);
int KMCMS_GetExtName(char* out, const char* path);

// Sets the VisibleString alternative; a refused text raises PYXASNException.
void KMCMS_SetLabel(const char* text, PYXASNLabelString& out);
// A new text of either alternative, freed with PYXKM_Free.
char* KMCMS_GetLabelText(const PYXASNLabelString& label);

// New records owned by the caller, or null; a null label throws 58.
PYXASNKeyRecord* KMCMS_KeyDbGetKeyRecByLabel(PYXDBManager& manager, const char* label);
PYXASNKeyPairRecord* KMCMS_KeyDbGetKeyPairRecByLabel(PYXDBManager& manager, const char* label);
// The record with the certificate's issuer and serial number, or null.
PYXASNKeyRecord* KMCMS_KeyDbGetKeyRecByCert(PYXDBManager& manager,
                                            const PYXASNx509Certificate& certificate);
// A copy of the last record, in the store's order, that holds a private key.
PYXASNKeyRecord* KMCMS_KeyDbGetFirstKeyRec(PYXDBManager& manager);

bool KMCMS_KeyRecHasPrivateKey(const PYXASNKeyRecord& record);
bool KMCMS_KeyRecIsTrusted(const PYXASNKeyRecord& record);
bool KMCMS_KeyRecIsDefault(const PYXASNKeyRecord& record);
// Change the record object only; 0 or the flags' read error.
int KMCMS_KeyRecSetTrusted(PYXASNKeyRecord& record, bool trusted);
int KMCMS_KeyRecSetDefault(PYXASNKeyRecord& record, bool isDefault);

// Appends a copy of each record's certificate, in index order.
void KMCMS_CollectCertificates(const PYXASNKeyRecordContainer& records,
                               PYXASNCertificateContainer& out);
// A copy of the first record whose certificate equals the given one, or null.
PYXASNKeyRecord* KMCMS_FindKeyRecByCert(const PYXASNKeyRecordContainer& records,
                                        const PYXASNx509Certificate& certificate);

// Replaces destination's value with source's, through DER.
void KMCMS_CopyAsnObject(const PYXASNObject& source, PYXASNObject& destination);

#endif
