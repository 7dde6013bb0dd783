// A program over the kit's objects, run in a process of its own so that the
// test can choose the environment the kit's library context starts in.
// Prints, per algorithm-table row, the status of setting up an algorithm
// object, then the MD5 of "abc" and the status of setting a byte-string key.
#include <cstdio>

#include "bsafetable.h"
#include "kit.h"

int main() {
    for (int row = 0; row < BSAFE_ROW_COUNT; ++row) {
        KIT_ALGORITHM_OBJ object = nullptr;
        int status = kit_CreateAlgorithmObject(&object);
        if (status == KIT_OK) {
            status = kit_SetAlgorithmInfo(object, bsafeAlgorithmInfoType(row), nullptr);
        }
        std::printf("row %d: %d\n", row, status);
        kit_DestroyAlgorithmObject(&object);
    }

    KIT_ALGORITHM_OBJ md5 = nullptr;
    unsigned char out[16];
    unsigned int n = 0;
    int status = kit_CreateAlgorithmObject(&md5);
    if (status == KIT_OK)
        status = kit_SetAlgorithmInfo(md5, &KIT_AI_MD5, nullptr);
    if (status == KIT_OK)
        status = kit_DigestInit(md5, nullptr, BSAFE_DIGEST_CHOOSER, nullptr);
    if (status == KIT_OK)
        status = kit_DigestUpdate(md5, reinterpret_cast<const unsigned char*>("abc"), 3, nullptr);
    if (status == KIT_OK)
        status = kit_DigestFinal(md5, out, &n, sizeof out, nullptr);
    kit_DestroyAlgorithmObject(&md5);
    std::printf("md5 abc: ");
    if (status != KIT_OK) {
        std::printf("status %d", status);
    }
    for (unsigned int i = 0; status == KIT_OK && i < n; ++i) {
        std::printf("%02x", out[i]);
    }
    std::printf("\n");

    KIT_KEY_OBJ key = nullptr;
    unsigned char bytes[16] = {1, 2, 3};
    KitItem item = {bytes, sizeof bytes};
    status = kit_CreateKeyObject(&key);
    if (status == KIT_OK)
        status = kit_SetKeyInfo(key, &KIT_KI_BYTES, &item);
    std::printf("byte-string key: %d\n", status);
    kit_DestroyKeyObject(&key);
    return 0;
}
