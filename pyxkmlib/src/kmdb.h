// Key databases through the API: default and trust flags, validation against
// a database, record builders, record insertion, the built-in CA set and the
// password re-encryption of stored keys.
#ifndef KMDB_H
#define KMDB_H

#include <memory>

#include "pyxkeyadmin.h"

class PYXASNCertificateContainer;
class PYXASNCertificateList;
class PYXASNCertificationRequest;
class PYXASNCRLRecord;
class PYXASNCRLRecordContainer;
class PYXASNEncryptedPrivateKeyInfo;
class PYXASNKeyPairRecord;
class PYXASNKeyPairRecordContainer;
class PYXASNKeyRecord;
class PYXASNKeyRecordContainer;
class PYXASNLabelString;
class PYXASNValidity;
class PYXASNx509Certificate;
class PYXDBManager;
class PYXVALManager;

// Flags. A copy of the first default record in store order, or null.
PYXASNKeyRecord* KMCMS_KeyDbGetDefaultKeyRec(PYXDBManager& manager);
// Clears the default bit of every default record; raises on failure.
void KMCMS_KeyDbTurnOffDefault(PYXDBManager& manager);

// Validation. Without a manager the methods have no data sources.
PYXVALManager* KMCMS_MakePYXVALManager(PYXDBManager* manager);
// Raises PYXVALException with the validator's code when not valid.
void KMCMS_ValidateCert(PYXDBManager* manager, const PYXASNx509Certificate& certificate,
                        const PYXASNCertificateContainer* others);
bool KMCMS_IsValidityCurrent(const PYXASNValidity& validity);
bool KMCMS_IsValidityWithin(const PYXASNValidity& inner, const PYXASNValidity& outer);
// The stored (or extra) records of the record's issuers, anchor first, or
// null for a self-issued certificate or a chain of one.
PYXASNKeyRecordContainer* KMCMS_FindIssuerKeyRecs(PYXDBManager& manager,
                                                  const PYXASNKeyRecord& record,
                                                  const PYXASNKeyRecordContainer* extra);

// Record builders: record ID 0, a copy of the label, no user fields.
void KMCMS_MakeKeyPairRecord(const PYXASNCertificationRequest& request,
                             const PYXASNEncryptedPrivateKeyInfo& epki,
                             const PYXASNLabelString& label, PYXASNKeyPairRecord& out);
void KMCMS_MakeCertKeyRecord(const PYXASNx509Certificate& certificate,
                             const PYXASNLabelString& label, PYXASNKeyRecord& out,
                             PYXKM_BOOL isTrusted, PYXKM_BOOL isDefault);
void KMCMS_MakePrivateKeyRecord(const PYXASNx509Certificate& certificate,
                                const PYXASNEncryptedPrivateKeyInfo& epki,
                                const PYXASNLabelString& label, PYXASNKeyRecord& out,
                                PYXKM_BOOL isTrusted, PYXKM_BOOL isDefault);
void KMCMS_MakeCRLRecord(const PYXASNCertificateList& crl, const PYXASNLabelString& label,
                         PYXASNCRLRecord& out);

// Insertion. The single-record routines raise; the container ones answer a code.
void KMCMS_ValidateKeyRec(PYXDBManager& manager, const PYXASNKeyRecord& record,
                          const PYXASNKeyRecordContainer& extra);
void KMCMS_ValidateKeyPairRec(PYXDBManager& manager, const PYXASNKeyPairRecord& record);
void KMCMS_InsertKeyRec(PYXDBManager& manager, PYXASNKeyRecord& record, PYXKM_BOOL validate);
void KMCMS_InsertKeyPairRec(PYXDBManager& manager, PYXASNKeyPairRecord& record,
                            PYXKM_BOOL validate);
void KMCMS_InsertKeyRecWithIssuers(PYXDBManager& manager, PYXASNKeyRecord& record,
                                   PYXASNKeyRecordContainer& incoming, PYXKM_BOOL validate);
int KMCMS_InsertKeyRecords(PYXKM_DB_HANDLE handle, const PYXASNKeyRecordContainer& records,
                           PYXKM_BOOL validate, PYXKM_BOOL skipDuplicates,
                           PYXKM_BOOL newDefaultWins);
int KMCMS_InsertKeyPairRecords(PYXKM_DB_HANDLE handle,
                               const PYXASNKeyPairRecordContainer& records);
int KMCMS_InsertCRLRecords(PYXKM_DB_HANDLE handle, const PYXASNCRLRecordContainer& records);

// The built-in CA certificates. One row: its label and bytes (null when the
// certificate is not available here).
struct KMBuiltinCA {
    const char* label;
    const unsigned char* der;
    unsigned int length;
};
extern const KMBuiltinCA kmBuiltinCAs[13];
int KMCMS_InsertBuiltinCAs(PYXDBManager& manager);
int KMCMS_InsertBuiltinCA(PYXDBManager& manager, const unsigned char* der, unsigned int length,
                          const char* label);

// What a new database is seeded with (the built-in set; tests put others in).
extern int (*kmSeedNewKeyDb)(PYXDBManager& manager);

// KMCMS_ConnectKeyDb without the expiry test, its failures as codes.
int kmConnectKeyDb(const char* fileName, const char* password,
                   std::unique_ptr<PYXDBManager>& out);

// Creation without the built-in certificates.
int KMCMS_CreateEmptyNewKeyDb(const char* keyDbFileName, const char* password, long expireTime,
                              PYXKM_DB_HANDLE* keyDbHandle);
// Re-encryption of stored keys, from one password to another. A key that
// already opens with to counts as done. limit 0: every record.
int KMCMS_KeyDbUpdateEPKIWithNewPwd(PYXDBManager& manager, const char* from, const char* to,
                                    int limit, int* count);
int KMCMS_ReqKeyDbUpdateEPKIWithNewPwd(PYXDBManager& manager, const char* from, const char* to,
                                       int limit, int* count);
int KMCMS_UpdateKeysWithPasswd(const PYXASNKeyRecordContainer& source, const char* to,
                               PYXASNKeyRecordContainer& destination, const char* from);
int KMCMS_UpdateKeypairsWithPasswd(const PYXASNKeyPairRecordContainer& source, const char* to,
                                   PYXASNKeyPairRecordContainer& destination, const char* from);

#endif
