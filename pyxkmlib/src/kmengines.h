// The engines behind the exports, and the table the exports call them
// through (tests put scripted engines into it). Engines receive the frame's
// password copies, never the caller's texts.
#ifndef KMENGINES_H
#define KMENGINES_H

#include "pyxkeyadmin.h"

// Key databases.
int KMCMS_CreateNewKeyDb(const char* keyDbFileName, const char* password, long expireTime,
                         PYXKM_DB_HANDLE* keyDbHandle);
int KMCMS_OpenKeyDb(const char* keyDbFileName, const char* password, PYXKM_DB_HANDLE* keyDbHandle);
int KMCMS_CloseKeyDb(PYXKM_DB_HANDLE keyDbHandle);
int KMCMS_ChangeKeyDbPwd(const char* keyDbFileName, const char* oldPassword,
                         const char* newPassword, long newExpireTime, long* oldExpireTime);
int KMCMS_StashKeyDbPwd(const char* keyDbFileName, const char* password);
int KMCMS_GetKeyDbPwdExpireTime(const char* keyDbFileName, const char* password,
                                long* expireTime);
int KMCMS_Kyr2Kdb(const char* kyrFileName, const char* kyrPassword, const char* keyDbFileName,
                  const char* keyDbPassword);
int KMCMS_Kdb2Kyr(const char* keyDbFileName, const char* keyDbPassword, const char* kyrFileName,
                  const char* kyrPassword);
// Which form of a key-ring password opens the key ring; 0 or a code.
int KMWEBDB_DetectRealPassword(const char* kyrFileName, const char* password, char* out,
                               unsigned int outSize);

// Requests and certificates.
int KMCMS_CreateNewCertReq(PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                           unsigned int keySize, const PYXKM_DNItem* subject,
                           const char* certReqFileName, unsigned char** certReqData,
                           unsigned int* certReqDataLen);
int KMCMS_ReCreateCertReq(PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                          const char* certReqFileName, unsigned char** certReqData,
                          unsigned int* certReqDataLen);
int KMCMS_StoreCACert(PYXKM_DB_HANDLE keyDbHandle, const unsigned char* certData,
                      unsigned int certDataLen, const char* keyLabel);
int KMCMS_ReceiveCert(PYXKM_DB_HANDLE keyDbHandle, const unsigned char* certData,
                      unsigned int certDataLen, PYXKM_BOOL setAsDefault);
int KMCMS_CreateSelfSignedCert(PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                               PYXKM_BOOL setAsDefault, PYXKM_X509CERT_VERSION version,
                               unsigned int keySize, const PYXKM_DNItem* subject,
                               unsigned int numValidDays, const char* certFileName,
                               PYXKM_BOOL saveAsBase64EncodedData);
// The serial number is a text here.
int KMCMS_IssueCert(PYXKM_DB_HANDLE keyDbHandle, const unsigned char* certReqData,
                    unsigned int certReqDataLen, const char* issuerKeyLabel,
                    PYXKM_X509CERT_VERSION version, const char* serialNumber,
                    unsigned int numValidDays, const char* certFileName,
                    PYXKM_BOOL saveAsBase64EncodedData, unsigned char** certData,
                    unsigned int* certDataLen);
int KMCMS_IssueCertWithSubjectInfo(PYXKM_DB_HANDLE keyDbHandle, const PYXKM_DNItem* subject,
                                   const unsigned char* publicKeyInfoData,
                                   unsigned int publicKeyInfoDataLen, const char* issuerKeyLabel,
                                   PYXKM_X509CERT_VERSION version,
                                   const unsigned char* serialNumber,
                                   unsigned int serialNumberLen, unsigned int numValidDays,
                                   const char* certFileName, PYXKM_BOOL saveAsBase64EncodedData,
                                   unsigned char** certData, unsigned int* certDataLen);
int KMCMS_DecodeSignedPublicKeyAndChallenge(const unsigned char* data, unsigned int dataLen,
                                            unsigned char** publicKeyInfo,
                                            unsigned int* publicKeyInfoLen, char** challenge,
                                            unsigned char** signature, unsigned int* signatureLen);
int KMCMS_CheckCertAsRenewal(PYXKM_DB_HANDLE keyDbHandle, const unsigned char* certData,
                             unsigned int certDataLen, PYXKM_BOOL* isRenewal);
int KMCMS_RenewCert(PYXKM_DB_HANDLE keyDbHandle, const unsigned char* certData,
                    unsigned int certDataLen);
int KMCMS_IsSelfSignedCert(const unsigned char* certDER, unsigned int length,
                           PYXKM_BOOL* isSelfSigned);
int KMCMS_GetUnsignedCertFromCert(const unsigned char* certDER, unsigned int length,
                                  unsigned char** tbsDER, unsigned int* tbsLength);
int KMCMS_ExtractCertListFromPKCS7Data(const unsigned char* data, unsigned int length,
                                       PYXKM_CertItemList** certList);
int KMCMS_ValidateCertChain(PYXKM_DB_HANDLE keyDbHandle, unsigned char* chain,
                            unsigned int chainLength, PYXKM_BOOL* valid);

// Keys.
int KMCMS_InsertKey(PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel, unsigned int certBERLen,
                    const unsigned char* certBER, unsigned int epkiBERLen,
                    const unsigned char* epkiBER, PYXKM_BOOL isTrusted, PYXKM_BOOL isDefault);
int KMCMS_InsertReqKey(PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                       unsigned int certReqBERLen, const unsigned char* certReqBER,
                       unsigned int epkiBERLen, const unsigned char* epkiBER);
int KMCMS_DeleteKey(PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel);
int KMCMS_DeleteRequestKeyPair(PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel);
int KMCMS_ImportKeys(PYXKM_DB_HANDLE keyDbHandle, const char* srcKeyDbFileName,
                     const char* srcKeyDbPwd, const PYXKM_LabelList* keyLabelList);
int KMCMS_ImportKeysFromPFXFile(PYXKM_DB_HANDLE keyDbHandle, const char* srcPFXFileName,
                                const char* srcPFXFilePwd);
int KMCMS_ExportKeys(PYXKM_DB_HANDLE keyDbHandle, int exportType, const char* fileName,
                     const char* password, const PYXKM_LabelList* keyLabelList);
// The two export types.
int KMCMS_ExportKeysToPFXFile(PYXKM_DB_HANDLE keyDbHandle, const char* fileName,
                              const char* password, const PYXKM_LabelList* keyLabelList);
int KMCMS_ExportKeysToDb(PYXKM_DB_HANDLE keyDbHandle, const char* keyDbFileName,
                         const char* keyDbPwd, const PYXKM_LabelList* keyLabelList);
int KMCMS_ExportCert(PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel, const char* certFileName,
                     PYXKM_BOOL saveAsBase64EncodedData);
int KMCMS_SetTrustStatus(PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel, PYXKM_BOOL isTrusted);
int KMCMS_SetDefaultKeyByLabel(PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel);

// Queries.
int KMCMS_GetKeyDbLabelList(PYXKM_DB_HANDLE keyDbHandle, PYXKM_LabelList** labelList);
int KMCMS_GetReqKeyDbLabelList(PYXKM_DB_HANDLE keyDbHandle, PYXKM_LabelList** labelList);
int KMCMS_GetDefaultKeyItem(PYXKM_DB_HANDLE keyDbHandle, PYXKM_KeyItem** keyItem);
int KMCMS_GetKeyItemByLabel(PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                            PYXKM_KeyItem** keyItem);
int KMCMS_GetReqKeyItemByLabel(PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                               PYXKM_ReqKeyItem** reqKeyItem);
int KMCMS_GetKeyItemListByLabel(PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                                PYXKM_KeyItemList** keyItemList);
int KMCMS_GetKeyItemsByPublicKey(PYXKM_DB_HANDLE keyDbHandle, unsigned int length,
                                 const unsigned char* publicKeyDER,
                                 PYXKM_KeyItemList** keyItemList);
int KMCMS_GetKeySize(PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel, unsigned int* keySize);
int KMCMS_IsTrusted(PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel, PYXKM_BOOL* isTrusted);
int KMCMS_IsPrivateKeyPresent(PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                              PYXKM_BOOL* isPresent);

// Private-key items.
int KMCMS_GetPrivKeyInfoItemFromEPKIItem(const PYXKM_EPKIItem* epkiItem, const char* password,
                                         PYXKM_PrivKeyInfoItem** privKeyInfoItem);
int KMCMS_GetEPKIItemFromPrivKey(const unsigned char* privateKeyInfoDER, unsigned int length,
                                 const char* password, PYXKM_EPKIItem** epkiItem);

// Base64 and armour files: the readers are tried in this order.
int KMCMS_Base64EncodeBufToBuf(const unsigned char* in, unsigned int inLength,
                               unsigned char** out, unsigned int* outLength);
int KMCMS_Base64DecodeBufToBuf(const unsigned char* in, unsigned int inLength,
                               unsigned char** out, unsigned int* outLength);
int KMCMS_Base64ReadArmorFile(const char* fileName, unsigned char** out,
                              unsigned int* outLength);
int KMCMS_Base64ReadPEMFile(const char* fileName, unsigned char** out, unsigned int* outLength);
int KMCMS_Base64WriteEncodedBuf(const unsigned char* text, unsigned int length,
                                const char* fileName, int messageType);

// Character sets.
void KMCMS_A2E(char* text, unsigned int length);
void KMCMS_E2A(char* text, unsigned int length);

struct KMEngineTable {
    decltype(&KMCMS_CreateNewKeyDb) createNewKeyDb = &KMCMS_CreateNewKeyDb;
    decltype(&KMCMS_OpenKeyDb) openKeyDb = &KMCMS_OpenKeyDb;
    decltype(&KMCMS_CloseKeyDb) closeKeyDb = &KMCMS_CloseKeyDb;
    decltype(&KMCMS_ChangeKeyDbPwd) changeKeyDbPwd = &KMCMS_ChangeKeyDbPwd;
    decltype(&KMCMS_StashKeyDbPwd) stashKeyDbPwd = &KMCMS_StashKeyDbPwd;
    decltype(&KMCMS_GetKeyDbPwdExpireTime) getKeyDbPwdExpireTime = &KMCMS_GetKeyDbPwdExpireTime;
    decltype(&KMCMS_Kyr2Kdb) kyr2Kdb = &KMCMS_Kyr2Kdb;
    decltype(&KMCMS_Kdb2Kyr) kdb2Kyr = &KMCMS_Kdb2Kyr;
    decltype(&KMWEBDB_DetectRealPassword) detectKeyRingPassword = &KMWEBDB_DetectRealPassword;
    decltype(&KMCMS_CreateNewCertReq) createNewCertReq = &KMCMS_CreateNewCertReq;
    decltype(&KMCMS_ReCreateCertReq) reCreateCertReq = &KMCMS_ReCreateCertReq;
    decltype(&KMCMS_StoreCACert) storeCACert = &KMCMS_StoreCACert;
    decltype(&KMCMS_ReceiveCert) receiveCert = &KMCMS_ReceiveCert;
    decltype(&KMCMS_CreateSelfSignedCert) createSelfSignedCert = &KMCMS_CreateSelfSignedCert;
    decltype(&KMCMS_IssueCert) issueCert = &KMCMS_IssueCert;
    decltype(&KMCMS_IssueCertWithSubjectInfo) issueCertWithSubjectInfo =
        &KMCMS_IssueCertWithSubjectInfo;
    decltype(&KMCMS_DecodeSignedPublicKeyAndChallenge) decodeSignedPublicKeyAndChallenge =
        &KMCMS_DecodeSignedPublicKeyAndChallenge;
    decltype(&KMCMS_CheckCertAsRenewal) checkCertAsRenewal = &KMCMS_CheckCertAsRenewal;
    decltype(&KMCMS_RenewCert) renewCert = &KMCMS_RenewCert;
    decltype(&KMCMS_IsSelfSignedCert) isSelfSignedCert = &KMCMS_IsSelfSignedCert;
    decltype(&KMCMS_GetUnsignedCertFromCert) getUnsignedCertFromCert =
        &KMCMS_GetUnsignedCertFromCert;
    decltype(&KMCMS_ExtractCertListFromPKCS7Data) extractCertListFromPKCS7Data =
        &KMCMS_ExtractCertListFromPKCS7Data;
    decltype(&KMCMS_ValidateCertChain) validateCertChain = &KMCMS_ValidateCertChain;
    decltype(&KMCMS_InsertKey) insertKey = &KMCMS_InsertKey;
    decltype(&KMCMS_InsertReqKey) insertReqKey = &KMCMS_InsertReqKey;
    decltype(&KMCMS_DeleteKey) deleteKey = &KMCMS_DeleteKey;
    decltype(&KMCMS_DeleteRequestKeyPair) deleteRequestKeyPair = &KMCMS_DeleteRequestKeyPair;
    decltype(&KMCMS_ImportKeys) importKeys = &KMCMS_ImportKeys;
    decltype(&KMCMS_ImportKeysFromPFXFile) importKeysFromPFXFile = &KMCMS_ImportKeysFromPFXFile;
    decltype(&KMCMS_ExportKeys) exportKeys = &KMCMS_ExportKeys;
    decltype(&KMCMS_ExportCert) exportCert = &KMCMS_ExportCert;
    decltype(&KMCMS_SetTrustStatus) setTrustStatus = &KMCMS_SetTrustStatus;
    decltype(&KMCMS_SetDefaultKeyByLabel) setDefaultKeyByLabel = &KMCMS_SetDefaultKeyByLabel;
    decltype(&KMCMS_GetKeyDbLabelList) getKeyDbLabelList = &KMCMS_GetKeyDbLabelList;
    decltype(&KMCMS_GetReqKeyDbLabelList) getReqKeyDbLabelList = &KMCMS_GetReqKeyDbLabelList;
    decltype(&KMCMS_GetDefaultKeyItem) getDefaultKeyItem = &KMCMS_GetDefaultKeyItem;
    decltype(&KMCMS_GetKeyItemByLabel) getKeyItemByLabel = &KMCMS_GetKeyItemByLabel;
    decltype(&KMCMS_GetReqKeyItemByLabel) getReqKeyItemByLabel = &KMCMS_GetReqKeyItemByLabel;
    decltype(&KMCMS_GetKeyItemListByLabel) getKeyItemListByLabel = &KMCMS_GetKeyItemListByLabel;
    decltype(&KMCMS_GetKeyItemsByPublicKey) getKeyItemsByPublicKey =
        &KMCMS_GetKeyItemsByPublicKey;
    decltype(&KMCMS_GetKeySize) getKeySize = &KMCMS_GetKeySize;
    decltype(&KMCMS_IsTrusted) isTrusted = &KMCMS_IsTrusted;
    decltype(&KMCMS_IsPrivateKeyPresent) isPrivateKeyPresent = &KMCMS_IsPrivateKeyPresent;
    decltype(&KMCMS_GetPrivKeyInfoItemFromEPKIItem) getPrivKeyInfoItemFromEPKIItem =
        &KMCMS_GetPrivKeyInfoItemFromEPKIItem;
    decltype(&KMCMS_GetEPKIItemFromPrivKey) getEPKIItemFromPrivKey =
        &KMCMS_GetEPKIItemFromPrivKey;
    decltype(&KMCMS_Base64EncodeBufToBuf) base64EncodeBufToBuf = &KMCMS_Base64EncodeBufToBuf;
    decltype(&KMCMS_Base64DecodeBufToBuf) base64DecodeBufToBuf = &KMCMS_Base64DecodeBufToBuf;
    decltype(&KMCMS_Base64ReadArmorFile) base64ReadArmorFile = &KMCMS_Base64ReadArmorFile;
    decltype(&KMCMS_Base64ReadPEMFile) base64ReadPEMFile = &KMCMS_Base64ReadPEMFile;
    decltype(&KMCMS_Base64WriteEncodedBuf) base64WriteEncodedBuf = &KMCMS_Base64WriteEncodedBuf;
};

// The table every export calls its engine through.
KMEngineTable& kmEngines();

#endif
