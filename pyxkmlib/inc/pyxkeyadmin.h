/* The C API of the key-management library: key databases, their keys,
   certificates and requests, and the items they are handed out as. Every
   function that returns an int answers 0 or one of the PYXKM_ERR_ codes. */
#ifndef PYXKEYADMIN_H
#define PYXKEYADMIN_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PYX_BUILDING_PYXKEYADMIN)
#define PYXKM_API __attribute__((visibility("default")))
#else
#define PYXKM_API
#endif

typedef unsigned char PYXKM_BOOL;
/* Names an open key database; never dereferenced by callers. */
typedef struct PYXKM_KeyDb* PYXKM_DB_HANDLE;
typedef int PYXKM_X509CERT_VERSION;
typedef int PYXKM_CryptoAlgorithm;

#define PYXKM_ERR_UNKNOWN 1
#define PYXKM_ERR_ASN 2
#define PYXKM_ERR_ASN_INITIALIZATION 3
#define PYXKM_ERR_ASN_PARAMETER 4
#define PYXKM_ERR_DATABASE 5
#define PYXKM_ERR_DATABASE_OPEN 6
#define PYXKM_ERR_DATABASE_RE_OPEN 7
#define PYXKM_ERR_DATABASE_CREATE 8
#define PYXKM_ERR_DATABASE_ALREADY_EXISTS 9
#define PYXKM_ERR_DATABASE_DELETE 10
#define PYXKM_ERR_DATABASE_NOT_OPENED 11
#define PYXKM_ERR_DATABASE_READ 12
#define PYXKM_ERR_DATABASE_WRITE 13
#define PYXKM_ERR_DATABASE_VALIDATION 14
#define PYXKM_ERR_DATABASE_INVALID_VERSION 15
#define PYXKM_ERR_DATABASE_INVALID_PASSWORD 16
#define PYXKM_ERR_DATABASE_INVALID_FILE_TYPE 17
#define PYXKM_ERR_DATABASE_CORRUPTION 18
#define PYXKM_ERR_DATABASE_PASSWORD_CORRUPTION 19
#define PYXKM_ERR_DATABASE_KEY_INTEGRITY 20
#define PYXKM_ERR_DATABASE_DUPLICATE_KEY 21
#define PYXKM_ERR_DATABASE_PASSWORD_ENCRYPTION 22
#define PYXKM_ERR_DATABASE_LDAP 23
#define PYXKM_ERR_CRYPTO 24
#define PYXKM_ERR_CRYPTO_ENGINE 25
#define PYXKM_ERR_CRYPTO_ALGORITHM 26
#define PYXKM_ERR_CRYPTO_SIGN 27
#define PYXKM_ERR_CRYPTO_VERIFY 28
#define PYXKM_ERR_CRYPTO_DIGEST 29
#define PYXKM_ERR_CRYPTO_PARAMETER 30
#define PYXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM 31
#define PYXKM_ERR_CRYPTO_INPUT_GREATER_THAN_MODULUS 32
#define PYXKM_ERR_CRYPTO_UNSUPPORTED_MODULUS_SIZE 33
#define PYXKM_ERR_VALIDATION 34
#define PYXKM_ERR_VALIDATION_KEY 35
#define PYXKM_ERR_VALIDATION_DUPLICATE_EXTENSIONS 36
#define PYXKM_ERR_VALIDATION_KEY_WRONG_VERSION 37
#define PYXKM_ERR_VALIDATION_KEY_EXTENSIONS_REQUIRED 38
#define PYXKM_ERR_VALIDATION_KEY_VALIDITY 39
#define PYXKM_ERR_VALIDATION_KEY_VALIDITY_PERIOD 40
#define PYXKM_ERR_VALIDATION_KEY_VALIDITY_PRIVATE_KEY_USAGE 41
#define PYXKM_ERR_VALIDATION_KEY_ISSUER_NOT_FOUND 42
#define PYXKM_ERR_VALIDATION_KEY_MISSING_REQUIRED_EXTENSIONS 43
#define PYXKM_ERR_VALIDATION_KEY_BASIC_CONSTRAINTS 44
#define PYXKM_ERR_VALIDATION_KEY_SIGNATURE 45
#define PYXKM_ERR_VALIDATION_KEY_ROOT_KEY_NOT_TRUSTED 46
#define PYXKM_ERR_VALIDATION_KEY_IS_REVOKED 47
#define PYXKM_ERR_VALIDATION_KEY_AUTHORITY_KEY_IDENTIFIER 48
#define PYXKM_ERR_VALIDATION_KEY_PRIVATE_KEY_USAGE_PERIOD 49
#define PYXKM_ERR_VALIDATION_SUBJECT_ALTERNATIVE_NAME 50
#define PYXKM_ERR_VALIDATION_ISSUER_ALTERNATIVE_NAME 51
#define PYXKM_ERR_VALIDATION_KEY_USAGE 52
#define PYXKM_ERR_VALIDATION_KEY_UNKNOWN_CRITICAL_EXTENSION 53
#define PYXKM_ERR_VALIDATION_KEY_PAIR 54
#define PYXKM_ERR_VALIDATION_CRL 55
#define PYXKM_ERR_MUTEX 56
#define PYXKM_ERR_PARAMETER 57
#define PYXKM_ERR_NULL_PARAMETER 58
#define PYXKM_ERR_NUMBER_SIZE 59
#define PYXKM_ERR_OLD_PASSWORD 60
#define PYXKM_ERR_NEW_PASSWORD 61
#define PYXKM_ERR_PASSWORD_EXPIRATION_TIME 62
#define PYXKM_ERR_THREAD 63
#define PYXKM_ERR_THREAD_CREATE 64
#define PYXKM_ERR_THREAD_WAIT_FOR_EXIT 65
#define PYXKM_ERR_IO 66
#define PYXKM_ERR_LOAD 67
#define PYXKM_ERR_PKCS11 68
#define PYXKM_ERR_NOT_INITIALIZED 69
#define PYXKM_ERR_DB_TABLE_CORRUPTED 70
#define PYXKM_ERR_MEMORY_ALLOCATE 71
#define PYXKM_ERR_UNSUPPORTED_OPTION 72
#define PYXKM_ERR_GET_TIME 73
#define PYXKM_ERR_CREATE_MUTEX 74
#define PYXKM_ERR_CMDCAT_OPEN 75
#define PYXKM_ERR_ERRCAT_OPEN 76
#define PYXKM_ERR_FILENAME_NULL 77
#define PYXKM_ERR_FILE_OPEN 78
#define PYXKM_ERR_FILE_OPEN_TO_READ 79
#define PYXKM_ERR_FILE_OPEN_TO_WRITE 80
#define PYXKM_ERR_FILE_OPEN_NOT_EXIST 81
#define PYXKM_ERR_FILE_OPEN_NOT_ALLOWED 82
#define PYXKM_ERR_FILE_WRITE 83
#define PYXKM_ERR_FILE_REMOVE 84
#define PYXKM_ERR_BASE64_INVALID_DATA 85
#define PYXKM_ERR_BASE64_INVALID_MSGTYPE 86
#define PYXKM_ERR_BASE64_ENCODING 87
#define PYXKM_ERR_BASE64_DECODING 88
#define PYXKM_ERR_DN_TAG_NULL 89
#define PYXKM_ERR_DN_CN_NULL 90
#define PYXKM_ERR_DN_C_NULL 91
#define PYXKM_ERR_INVALID_DB_HANDLE 92
#define PYXKM_ERR_KEYDB_NOT_EXIST 93
#define PYXKM_ERR_KEYPAIRDB_NOT_EXIST 94
#define PYXKM_ERR_PWDFILE_NOT_EXIST 95
#define PYXKM_ERR_PASSWORD_CHANGE_MATCH 96
#define PYXKM_ERR_KEYDB_NULL 97
#define PYXKM_ERR_REQKEYDB_NULL 98
#define PYXKM_ERR_KEYDB_TRUSTCA_NULL 99
#define PYXKM_ERR_REQKEY_FOR_CERT_NULL 100
#define PYXKM_ERR_KEYDB_PRIVATE_KEY_NULL 101
#define PYXKM_ERR_KEYDB_DEFAULT_KEY_NULL 102
#define PYXKM_ERR_KEYREC_PRIVATE_KEY_NULL 103
#define PYXKM_ERR_KEYREC_CERTIFICATE_NULL 104
#define PYXKM_ERR_CRLS_NULL 105
#define PYXKM_ERR_INVALID_KEYDB_NAME 106
#define PYXKM_ERR_UNDEFINED_KEY_TYPE 107
#define PYXKM_ERR_INVALID_DN_INPUT 108
#define PYXKM_ERR_KEY_GET_BY_LABEL 109
#define PYXKM_ERR_LABEL_LIST_CORRUPT 110
#define PYXKM_ERR_INVALID_PKCS12_DATA 111
#define PYXKM_ERR_PKCS12_PWD_CORRUPTION 112
#define PYXKM_ERR_EXPORT_TYPE 113
#define PYXKM_ERR_PBE_ALG_UNSUPPORT 114
#define PYXKM_ERR_KYR2KDB 115
#define PYXKM_ERR_KDB2KYR 116
#define PYXKM_ERR_ISSUING_CERTIFICATE 117
#define PYXKM_ERR_FIND_ISSUER_CHAIN 118
#define PYXKM_ERR_WEBDB_DATA_BAD_FORMAT 119
#define PYXKM_ERR_WEBDB_NOTHING_TO_WRITE 120
#define PYXKM_ERR_EXPIRE_DAYS_TOO_LARGE 121
#define PYXKM_ERR_PWD_TOO_SHORT 122
#define PYXKM_ERR_PWD_NO_NUMBER 123
#define PYXKM_ERR_PWD_NO_CONTROL_KEY 124

typedef struct PYXKM_DNItem {
    char* cn;
    char* ou;
    char* o;
    char* l;
    char* st;
    char* pc;
    char* c;
    char* optional[4]; /* the first holds the e-mail address of a name */
    unsigned char* der;
    unsigned int derLen;
} PYXKM_DNItem;

typedef struct PYXKM_CertExtItem {
    unsigned char* der;
    unsigned int derLen;
    unsigned char* value;
    unsigned int valueLen;
    char* extnOID;
    char* extnName;
    unsigned int critical;
} PYXKM_CertExtItem;

typedef struct PYXKM_CertExtItemList {
    PYXKM_CertExtItem* item;
    struct PYXKM_CertExtItemList* next;
} PYXKM_CertExtItemList;

typedef struct PYXKM_CertExtensionsItem {
    unsigned char* der;
    unsigned int derLen;
    unsigned int count;
    unsigned char present[20];
    unsigned char critical[20];
    PYXKM_CertExtItemList* extList;
} PYXKM_CertExtensionsItem;

typedef struct PYXKM_CertItem {
    unsigned char* der;
    unsigned int derLen;
    unsigned int version;
    unsigned int keySize;
    char* serial;
    PYXKM_DNItem* issuer;
    PYXKM_DNItem* subject;
    int notBefore;
    int notAfter;
    unsigned char* sig;
    unsigned int sigLen;
    unsigned char* sigAlg;
    unsigned int sigAlgLen;
    char* sigAlgOID;
    char* sigAlgName;
    unsigned int hasIssuerUID;
    unsigned int hasSubjectUID;
    unsigned int hasExtensions;
    unsigned char* spki;
    unsigned int spkiLen;
    PYXKM_CertExtensionsItem* extensions;
} PYXKM_CertItem;

typedef struct PYXKM_CertItemList {
    PYXKM_CertItem* item;
    struct PYXKM_CertItemList* next;
} PYXKM_CertItemList;

typedef struct PYXKM_CertReqInfoItem {
    unsigned char* der;
    unsigned int derLen;
    unsigned int keySize;
    PYXKM_DNItem* subject;
    unsigned char* spki;
    unsigned int spkiLen;
    unsigned char* attributes;
    unsigned int attributesLen;
} PYXKM_CertReqInfoItem;

typedef struct PYXKM_CertReqItem {
    unsigned char* der;
    unsigned int derLen;
    unsigned char* sig;
    unsigned int sigLen;
    unsigned char* sigAlg;
    unsigned int sigAlgLen;
    char* sigAlgOID;
    char* sigAlgName;
    PYXKM_CertReqInfoItem* certReqInfoItem;
} PYXKM_CertReqItem;

typedef struct PYXKM_EPKIItem {
    unsigned char* der;
    unsigned int derLen;
    unsigned char* alg;
    unsigned int algLen;
    unsigned char* data;
    unsigned int dataLen;
    char* algOID;
    char* algName;
} PYXKM_EPKIItem;

typedef struct PYXKM_PrivKeyInfoItem {
    unsigned char* der;
    unsigned int derLen;
    unsigned int keyType;
    unsigned int version;
    unsigned int keySize;
    unsigned char* alg;
    unsigned int algLen;
    char* algOID;
    char* algName;
    unsigned char* privateKey;
    unsigned int privateKeyLen;
    unsigned char* extra;     /* left empty */
    unsigned int extraLen;
    unsigned int extraWord;   /* left empty */
} PYXKM_PrivKeyInfoItem;

typedef struct PYXKM_KeyItem {
    unsigned int recordID;
    char* label;
    unsigned int keySize;
    unsigned int epkiPresent;
    unsigned int certPresent;
    unsigned int extraPresent;
    unsigned int isTrusted;
    unsigned int isDefault;
    PYXKM_EPKIItem* epki;
    unsigned char* extra;
    unsigned int extraLen;
    PYXKM_CertItemList* certList; /* the key's own certificate first */
} PYXKM_KeyItem;

typedef struct PYXKM_KeyItemList {
    PYXKM_KeyItem* item;
    struct PYXKM_KeyItemList* next;
} PYXKM_KeyItemList;

typedef struct PYXKM_ReqKeyItem {
    unsigned int recordID;
    char* label;
    unsigned int keySize;
    unsigned int extraPresent;
    PYXKM_CertReqItem* certReq;
    PYXKM_EPKIItem* epki;
    unsigned char* extra;
    unsigned int extraLen;
} PYXKM_ReqKeyItem;

typedef struct PYXKM_ReqKeyItemList {
    PYXKM_ReqKeyItem* item;
    struct PYXKM_ReqKeyItemList* next;
} PYXKM_ReqKeyItemList;

typedef struct PYXKM_LabelList {
    char* label;
    struct PYXKM_LabelList* next;
} PYXKM_LabelList;

/* Version information: a legal notice and "@(#)" lines. */
PYXKM_API extern const char pyxkm_Copyright[];
PYXKM_API extern const char pyxkm_SCCSInfo[];

/* Set-up, trace and policy. */
PYXKM_API int PYXKM_Init(void);
PYXKM_API unsigned int PYXKM_GetMaxCryptoKeySize(PYXKM_CryptoAlgorithm kind);
PYXKM_API PYXKM_BOOL PYXKM_IsKRBGenerationAllowed(PYXKM_CryptoAlgorithm kind);
PYXKM_API int PYXKM_StartTrace(const char* name, const char* traceFileName,
                               unsigned long components, unsigned long levels);
PYXKM_API PYXKM_BOOL PYXKM_StopTrace(void);

/* Key databases. */
PYXKM_API int PYXKM_CreateNewKeyDb(const char* keyDbFileName, const char* keyDbPwd,
                                   const long expireTime, PYXKM_DB_HANDLE* keyDbHandle);
PYXKM_API int PYXKM_OpenKeyDb(const char* keyDbFileName, const char* keyDbPwd,
                              PYXKM_DB_HANDLE* keyDbHandle);
PYXKM_API int PYXKM_OpenReqKeyDb(const char* reqDbFileName, const char* keyDbPwd,
                                 PYXKM_DB_HANDLE* keyDbHandle);
PYXKM_API int PYXKM_CloseKeyDb(const PYXKM_DB_HANDLE keyDbHandle);
PYXKM_API int PYXKM_ChangeKeyDbPwd(const char* keyDbFileName, const char* oldKeyDbPwd,
                                   const char* newKeyDbPwd, const long newExpireTime);
PYXKM_API int PYXKM_StashKeyDbPwd(const char* keyDbFileName, const char* keyDbPwd);
PYXKM_API int PYXKM_GetKeyDbPwdExpireTime(const char* keyDbFileName, const char* keyDbPwd,
                                          long* expireTime);
PYXKM_API int PYXKM_Kyr2Kdb(const char* kyrFileName, const char* kyrPwd,
                            const char* keyDbFileName, const char* keyDbPwd);
PYXKM_API int PYXKM_Kdb2Kyr(const char* keyDbFileName, const char* keyDbPwd,
                            const char* kyrFileName, const char* kyrPwd);
PYXKM_API int PYXKM_RemoveKeyDb(const char* keyDbFileName);

/* Requests and certificates. */
PYXKM_API int PYXKM_CreateNewCertReq(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                                     const unsigned int keySize, const PYXKM_DNItem* subject,
                                     const char* certReqFileName, unsigned char** certReqData,
                                     unsigned int* certReqDataLen);
PYXKM_API int PYXKM_ReCreateCertReq(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                                    const char* certReqFileName, unsigned char** certReqData,
                                    unsigned int* certReqDataLen);
PYXKM_API int PYXKM_StoreCACert(const PYXKM_DB_HANDLE keyDbHandle, const unsigned char* certData,
                                const unsigned int certDataLen, const char* keyLabel);
PYXKM_API int PYXKM_ReceiveCert(const PYXKM_DB_HANDLE keyDbHandle, const unsigned char* certData,
                                const unsigned int certDataLen, const PYXKM_BOOL setAsDefault);
PYXKM_API int PYXKM_CreateSelfSignedCert(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                                         const PYXKM_BOOL setAsDefault,
                                         const PYXKM_X509CERT_VERSION version,
                                         const unsigned int keySize, const PYXKM_DNItem* subject,
                                         const unsigned int numValidDays,
                                         const char* certFileName,
                                         const PYXKM_BOOL saveAsBase64EncodedData);
PYXKM_API int PYXKM_IssueCert(const PYXKM_DB_HANDLE keyDbHandle, const unsigned char* certReqData,
                              const unsigned int certReqDataLen, const char* issuerKeyLabel,
                              const PYXKM_X509CERT_VERSION version,
                              const unsigned char* serialNumber, const unsigned int numValidDays,
                              const char* certFileName, const PYXKM_BOOL saveAsBase64EncodedData,
                              unsigned char** certData, unsigned int* certDataLen);
PYXKM_API int PYXKM_IssueCertWithSubjectInfo(
    const PYXKM_DB_HANDLE keyDbHandle, const PYXKM_DNItem* subject,
    const unsigned char* publicKeyInfoData, const unsigned int publicKeyInfoDataLen,
    const char* issuerKeyLabel, const PYXKM_X509CERT_VERSION version,
    const unsigned char* serialNumber, const unsigned int serialNumberLen,
    const unsigned int numValidDays, const char* certFileName,
    const PYXKM_BOOL saveAsBase64EncodedData, unsigned char** certData,
    unsigned int* certDataLen);
PYXKM_API int PYXKM_DecodeSignedPublicKeyAndChallenge(
    const unsigned char* data, const unsigned int dataLen, unsigned char** publicKeyInfo,
    unsigned int* publicKeyInfoLen, char** challenge, unsigned char** signature,
    unsigned int* signatureLen);
PYXKM_API int PYXKM_CheckCertAsRenewal(const PYXKM_DB_HANDLE keyDbHandle,
                                       const unsigned char* certData,
                                       const unsigned int certDataLen, PYXKM_BOOL* isRenewal);
PYXKM_API int PYXKM_RenewCert(const PYXKM_DB_HANDLE keyDbHandle, const unsigned char* certData,
                              const unsigned int certDataLen);
PYXKM_API int PYXKM_IsSelfSignedCert(const unsigned char* certDER, const unsigned int length,
                                     PYXKM_BOOL* isSelfSigned);
PYXKM_API int PYXKM_GetUnsignedCertFromCert(const unsigned char* certDER,
                                            const unsigned int length, unsigned char** tbsDER,
                                            unsigned int* tbsLength);
PYXKM_API int PYXKM_ExtractCertListFromPKCS7Data(const unsigned char* data,
                                                 const unsigned int length,
                                                 PYXKM_CertItemList** certList);
PYXKM_API int PYXKM_ValidateCertChain(const PYXKM_DB_HANDLE keyDbHandle,
                                      unsigned char* DERCertificateChain,
                                      unsigned int DERCertificateChainLength,
                                      PYXKM_BOOL* validCertificateChain);

/* Inserting, deleting, importing and exporting keys. */
PYXKM_API int PYXKM_InsertKey(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                              const unsigned int certBERLen, const unsigned char* certBER,
                              const unsigned int epkiBERLen, const unsigned char* epkiBER,
                              const PYXKM_BOOL isTrusted, const PYXKM_BOOL isDefault);
PYXKM_API int PYXKM_InsertReqKey(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                                 const unsigned int certReqBERLen,
                                 const unsigned char* certReqBER, const unsigned int epkiBERLen,
                                 const unsigned char* epkiBER);
PYXKM_API int PYXKM_InsertKeyItem(const PYXKM_DB_HANDLE keyDbHandle, const PYXKM_KeyItem* keyItem);
PYXKM_API int PYXKM_InsertReqKeyItem(const PYXKM_DB_HANDLE keyDbHandle,
                                     const PYXKM_ReqKeyItem* reqKeyItem);
PYXKM_API int PYXKM_DeleteKey(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel);
PYXKM_API int PYXKM_DeleteRequestKeyPair(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel);
PYXKM_API int PYXKM_ImportKeys(const PYXKM_DB_HANDLE keyDbHandle, const char* srcKeyDbFileName,
                               const char* srcKeyDbPwd, const PYXKM_LabelList* keyLabelList);
PYXKM_API int PYXKM_ImportKeysFromPFXFile(const PYXKM_DB_HANDLE keyDbHandle,
                                          const char* srcPFXFileName, const char* srcPFXFilePwd);
PYXKM_API int PYXKM_ExportKeys(const PYXKM_DB_HANDLE keyDbHandle, const int exportType,
                               const char* fileName, const char* password,
                               const PYXKM_LabelList* keyLabelList);
PYXKM_API int PYXKM_ExportCert(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                               const char* certFileName, const PYXKM_BOOL saveAsBase64EncodedData);
PYXKM_API int PYXKM_SetTrustStatus(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                                   const PYXKM_BOOL isTrusted);
PYXKM_API int PYXKM_SetDefaultKeyByLabel(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel);

/* Queries. */
PYXKM_API int PYXKM_GetKeyDbLabelList(const PYXKM_DB_HANDLE keyDbHandle, PYXKM_LabelList** labelList);
PYXKM_API int PYXKM_GetReqKeyDbLabelList(const PYXKM_DB_HANDLE keyDbHandle,
                                         PYXKM_LabelList** labelList);
PYXKM_API int PYXKM_GetDefaultKeyItem(const PYXKM_DB_HANDLE keyDbHandle, PYXKM_KeyItem** keyItem);
PYXKM_API int PYXKM_GetKeyItemByLabel(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                                      PYXKM_KeyItem** keyItem);
PYXKM_API int PYXKM_GetReqKeyItemByLabel(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                                         PYXKM_ReqKeyItem** reqKeyItem);
PYXKM_API int PYXKM_GetKeyItemListByLabel(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                                          PYXKM_KeyItemList** keyItemList);
PYXKM_API int PYXKM_GetKeyItemsByPublicKey(const PYXKM_DB_HANDLE keyDbHandle,
                                           const unsigned int length,
                                           const unsigned char* publicKeyDER,
                                           PYXKM_KeyItemList** keyItemList);
PYXKM_API int PYXKM_GetKeySize(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                               unsigned int* keySize);
PYXKM_API int PYXKM_IsTrusted(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                              PYXKM_BOOL* isTrusted);
PYXKM_API int PYXKM_IsPrivateKeyPresent(const PYXKM_DB_HANDLE keyDbHandle, const char* keyLabel,
                                        PYXKM_BOOL* isPresent);

/* Private-key items. */
PYXKM_API int PYXKM_GetPrivKeyInfoItemFromEPKIItem(const PYXKM_EPKIItem* epkiItem,
                                                   const char* password,
                                                   PYXKM_PrivKeyInfoItem** privKeyInfoItem);
PYXKM_API int PYXKM_GetEPKIItemFromPrivateKey(const unsigned char* privateKeyInfoDER,
                                              const unsigned int length, const char* password,
                                              PYXKM_EPKIItem** epkiItem);

/* Base64 and armour files. */
PYXKM_API int PYXKM_Base64EncodeBufToBuf(const unsigned char* in, const unsigned int inLength,
                                         unsigned char** out, unsigned int* outLength);
PYXKM_API int PYXKM_Base64DecodeBufToBuf(const unsigned char* in, const unsigned int inLength,
                                         unsigned char** out, unsigned int* outLength);
PYXKM_API int PYXKM_Base64DecodeFileToBuf(const char* fileName, unsigned char** out,
                                          unsigned int* outLength);
PYXKM_API int PYXKM_Base64WriteEncodedBuf(const unsigned char* text, const unsigned int length,
                                          const char* fileName, const int messageType);

/* Companion file names; out holds the name, the new extension and a zero. */
PYXKM_API int PYXKM_GetKeyDbPwdStashFileName(const char* keyDbFileName, char* out);
PYXKM_API int PYXKM_GetReqDbFileName(const char* keyDbFileName, char* out);
PYXKM_API int PYXKM_GetCrlDbFileName(const char* keyDbFileName, char* out);

/* Character sets: the host's and the network's are the same here. */
PYXKM_API void PYXKM_A2E(char* text, unsigned int length);
PYXKM_API void PYXKM_E2A(char* text, unsigned int length);

/* Items. */
PYXKM_API void PYXKM_InitDNItem(PYXKM_DNItem** item);
PYXKM_API void PYXKM_InitCertItem(PYXKM_CertItem** item);
PYXKM_API void PYXKM_InitKeyItem(PYXKM_KeyItem** item);
PYXKM_API void PYXKM_InitReqKeyItem(PYXKM_ReqKeyItem** item);
PYXKM_API void PYXKM_InitEPKIItem(PYXKM_EPKIItem** item);
PYXKM_API void PYXKM_FreeLabelList(PYXKM_LabelList* list);
PYXKM_API void PYXKM_FreeDNItem(PYXKM_DNItem* item);
PYXKM_API void PYXKM_FreeCertItem(PYXKM_CertItem* item);
PYXKM_API void PYXKM_FreeKeyItem(PYXKM_KeyItem* item);
PYXKM_API void PYXKM_FreeReqKeyItem(PYXKM_ReqKeyItem* item);
PYXKM_API void PYXKM_FreeCertItemList(PYXKM_CertItemList* list);
PYXKM_API void PYXKM_FreeKeyItemList(PYXKM_KeyItemList* list);
PYXKM_API void PYXKM_FreeReqKeyItemList(PYXKM_ReqKeyItemList* list);
PYXKM_API void PYXKM_FreeCertReqInfoItem(PYXKM_CertReqInfoItem* item);
PYXKM_API void PYXKM_FreeCertReqItem(PYXKM_CertReqItem* item);
PYXKM_API void PYXKM_FreeEPKIItem(PYXKM_EPKIItem* item);
PYXKM_API void PYXKM_FreePrivKeyInfoItem(PYXKM_PrivKeyInfoItem* item);

/* Memory that the library hands out and takes back. */
PYXKM_API void PYXKM_Free(void* p);
PYXKM_API void* PYXKM_Malloc(unsigned int size);
PYXKM_API void* PYXKM_Calloc(unsigned int count, unsigned int size);
PYXKM_API void* PYXKM_Realloc(void* p, unsigned int size);
PYXKM_API char* PYXKM_Strdup(const char* text);

#ifdef __cplusplus
}
#endif

#endif
