// Private-key items: decrypting and encrypting PKCS #8 keys under a password.
// Decrypted keys live only in sensitive objects, which are wiped when they go.
#include "asnpkcs8.h"
#include "kmconvert.h"
#include "kmcrypto.h"
#include "kmengines.h"
#include "kmerrors.h"
#include "pyxasnutility.h"
#include "pyxkryutility.h"
#include "pyxtrace.h"

namespace {

#define KM_TRACE(text) PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, text)

}  // namespace

int KMCMS_GetPrivKeyInfoItemFromEPKIItem(const PYXKM_EPKIItem* epkiItem, const char* password,
                                         PYXKM_PrivKeyInfoItem** privKeyInfoItem) {
    KM_TRACE("KMCMS_GetPrivKeyInfoItemFromEPKIItem()");
    if (!privKeyInfoItem || !epkiItem || !password)
        return PYXKM_ERR_NULL_PARAMETER;
    *privKeyInfoItem = nullptr;
    return kmGuard([&] {
        PYXASNEncryptedPrivateKeyInfo epki;
        PYXASNCBuffer view(epkiItem->der, epkiItem->der ? epkiItem->derLen : 0);
        PYXASNUtility::setDEREncoding(view, epki);
        PYXBuffer secret = PYXKRYUtility::getPasswordAsBuffer(password);
        PYXASNPrivateKeyInfo privateKeyInfo(PYXASN_SENSITIVE);
        KMCMS_GetPrivateKeyInfo(epki, secret, privateKeyInfo);
        *privKeyInfoItem = KMCMS_GetPrivKeyInfoItemFromAsnPrivKeyInfo(privateKeyInfo);
        return 0;
    });
}

int KMCMS_GetEPKIItemFromPrivKey(const unsigned char* privateKeyInfoDER, unsigned int length,
                                 const char* password, PYXKM_EPKIItem** epkiItem) {
    KM_TRACE("KMCMS_GetEPKIItemFromPrivKey()");
    if (!epkiItem || !privateKeyInfoDER || length == 0 || !password)
        return PYXKM_ERR_NULL_PARAMETER;
    *epkiItem = nullptr;
    return kmGuard([&] {
        PYXASNPrivateKeyInfo privateKeyInfo(PYXASN_SENSITIVE);
        PYXASNCBuffer view(const_cast<unsigned char*>(privateKeyInfoDER), length);
        PYXASNUtility::setDEREncoding(view, privateKeyInfo);
        PYXBuffer secret = PYXKRYUtility::getPasswordAsBuffer(password);
        PYXASNEncryptedPrivateKeyInfo epki;
        KMCMS_GetEncryptedPrivateKeyInfo(privateKeyInfo, secret, epki);
        *epkiItem = KMCMS_GetEPKIItemFromAsnEPKI(epki);
        return 0;
    });
}
