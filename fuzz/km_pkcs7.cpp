// Key-management decoders of outside DER on arbitrary bytes: as PKCS #7
// signed data through the certificate-list extraction (items made and
// freed), as a certificate through the self-signed test and the unsigned
// certificate, and as an EncryptedPrivateKeyInfo with a fixed password.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pyxkeyadmin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int init = PYXKM_Init();
    if (init != 0)
        std::abort();
    unsigned int length = static_cast<unsigned int>(size);

    PYXKM_CertItemList* list = nullptr;
    int rc = PYXKM_ExtractCertListFromPKCS7Data(data, length, &list);
    if (rc != 0 && list)
        std::abort();
    PYXKM_FreeCertItemList(list);

    PYXKM_BOOL selfSigned = 0;
    rc = PYXKM_IsSelfSignedCert(data, length, &selfSigned);
    if (rc != 0 && selfSigned)
        std::abort();

    unsigned char* tbs = nullptr;
    unsigned int tbsLength = 0;
    rc = PYXKM_GetUnsignedCertFromCert(data, length, &tbs, &tbsLength);
    if (rc != 0 && (tbs || tbsLength))
        std::abort();
    if (rc == 0 && tbsLength > length)
        std::abort();
    PYXKM_Free(tbs);

    PYXKM_EPKIItem epki{};
    epki.der = const_cast<unsigned char*>(data);
    epki.derLen = length;
    PYXKM_PrivKeyInfoItem* key = nullptr;
    rc = PYXKM_GetPrivKeyInfoItemFromEPKIItem(&epki, "fuzz-password", &key);
    if (rc != 0 && key)
        std::abort();
    PYXKM_FreePrivKeyInfoItem(key);
    return 0;
}
