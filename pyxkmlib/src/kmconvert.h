// Items of the C API made from the decoded ASN.1 objects. Each returns a new
// item that the caller frees with the item's free function; a failure raises
// and leaves nothing behind.
#ifndef KMCONVERT_H
#define KMCONVERT_H

#include "pyxkeyadmin.h"

class PYXASNCertificationRequest;
class PYXASNCertificationRequestInfo;
class PYXASNEncryptedPrivateKeyInfo;
class PYXASNKeyPairRecord;
class PYXASNKeyRecord;
class PYXASNPrivateKeyInfo;
class PYXASNx509Certificate;
class PYXASNx509Extension;
class PYXASNx509Extensions;

// The password is handed on and not used.
PYXKM_KeyItem* KMCMS_GetKeyItemFromKeyRec(const PYXASNKeyRecord& record, const char* password);
PYXKM_ReqKeyItem* KMCMS_GetReqKeyItemFromKeyPairRec(const PYXASNKeyPairRecord& record,
                                                    const char* password);
PYXKM_EPKIItem* KMCMS_GetEPKIItemFromAsnEPKI(const PYXASNEncryptedPrivateKeyInfo& epki);
// Every byte copy of the key is made through wiped buffers.
PYXKM_PrivKeyInfoItem* KMCMS_GetPrivKeyInfoItemFromAsnPrivKeyInfo(
    const PYXASNPrivateKeyInfo& privateKeyInfo);
PYXKM_CertReqInfoItem* KMCMS_GetCertReqInfoItemFromAsnCertReqInfo(
    const PYXASNCertificationRequestInfo& info);
PYXKM_CertReqItem* KMCMS_GetCertReqItemFromAsnCertReq(const PYXASNCertificationRequest& request);
PYXKM_CertItem* KMCMS_GetCertItemFromAsnCert(const PYXASNx509Certificate& certificate);
PYXKM_CertExtensionsItem* KMCMS_GetCertExtensionsFromAsnExtensions(
    const PYXASNx509Extensions& extensions);
PYXKM_CertExtItemList* KMCMS_BuildCertExtListFromAsnExtensions(
    const PYXASNx509Extensions& extensions);
PYXKM_CertExtItem* KMCMS_GetCertExtItemFromAsnExtension(const PYXASNx509Extension& extension);

#endif
