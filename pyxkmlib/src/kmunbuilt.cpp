// Engines that later work builds: each answers "unsupported" and touches
// nothing until then.
#include "kmengines.h"

int KMCMS_Kyr2Kdb(const char*, const char*, const char*, const char*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_Kdb2Kyr(const char*, const char*, const char*, const char*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_CreateNewCertReq(PYXKM_DB_HANDLE, const char*, unsigned int, const PYXKM_DNItem*, const char*, unsigned char**, unsigned int*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_ReCreateCertReq(PYXKM_DB_HANDLE, const char*, const char*, unsigned char**, unsigned int*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_StoreCACert(PYXKM_DB_HANDLE, const unsigned char*, unsigned int, const char*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_ReceiveCert(PYXKM_DB_HANDLE, const unsigned char*, unsigned int, PYXKM_BOOL) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_CreateSelfSignedCert(PYXKM_DB_HANDLE, const char*, PYXKM_BOOL, PYXKM_X509CERT_VERSION, unsigned int, const PYXKM_DNItem*, unsigned int, const char*, PYXKM_BOOL) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_IssueCert(PYXKM_DB_HANDLE, const unsigned char*, unsigned int, const char*, PYXKM_X509CERT_VERSION, const char*, unsigned int, const char*, PYXKM_BOOL, unsigned char**, unsigned int*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_IssueCertWithSubjectInfo(PYXKM_DB_HANDLE, const PYXKM_DNItem*, const unsigned char*, unsigned int, const char*, PYXKM_X509CERT_VERSION, const unsigned char*, unsigned int, unsigned int, const char*, PYXKM_BOOL, unsigned char**, unsigned int*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_DecodeSignedPublicKeyAndChallenge(const unsigned char*, unsigned int, unsigned char**, unsigned int*, char**, unsigned char**, unsigned int*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_CheckCertAsRenewal(PYXKM_DB_HANDLE, const unsigned char*, unsigned int, PYXKM_BOOL*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_RenewCert(PYXKM_DB_HANDLE, const unsigned char*, unsigned int) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_InsertKey(PYXKM_DB_HANDLE, const char*, unsigned int, const unsigned char*, unsigned int, const unsigned char*, PYXKM_BOOL, PYXKM_BOOL) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_InsertReqKey(PYXKM_DB_HANDLE, const char*, unsigned int, const unsigned char*, unsigned int, const unsigned char*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_DeleteKey(PYXKM_DB_HANDLE, const char*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_DeleteRequestKeyPair(PYXKM_DB_HANDLE, const char*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_ImportKeys(PYXKM_DB_HANDLE, const char*, const char*, const PYXKM_LabelList*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_ImportKeysFromPFXFile(PYXKM_DB_HANDLE, const char*, const char*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_ExportKeys(PYXKM_DB_HANDLE, int, const char*, const char*, const PYXKM_LabelList*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_ExportCert(PYXKM_DB_HANDLE, const char*, const char*, PYXKM_BOOL) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_GetKeyDbLabelList(PYXKM_DB_HANDLE, PYXKM_LabelList**) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_GetReqKeyDbLabelList(PYXKM_DB_HANDLE, PYXKM_LabelList**) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_GetDefaultKeyItem(PYXKM_DB_HANDLE, PYXKM_KeyItem**) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_GetKeyItemByLabel(PYXKM_DB_HANDLE, const char*, PYXKM_KeyItem**) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_GetReqKeyItemByLabel(PYXKM_DB_HANDLE, const char*, PYXKM_ReqKeyItem**) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_GetKeyItemListByLabel(PYXKM_DB_HANDLE, const char*, PYXKM_KeyItemList**) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_GetKeyItemsByPublicKey(PYXKM_DB_HANDLE, unsigned int, const unsigned char*, PYXKM_KeyItemList**) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_GetKeySize(PYXKM_DB_HANDLE, const char*, unsigned int*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_IsTrusted(PYXKM_DB_HANDLE, const char*, PYXKM_BOOL*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMCMS_IsPrivateKeyPresent(PYXKM_DB_HANDLE, const char*, PYXKM_BOOL*) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}

int KMWEBDB_DetectRealPassword(const char*, const char*, char*, unsigned int) {
    return PYXKM_ERR_UNSUPPORTED_OPTION;
}
