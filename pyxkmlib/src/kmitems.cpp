// Init and free functions of the items the API hands out. Byte buffers may
// hold keys, so each is zero-filled before it goes back to the heap.
#include "kmitems.h"

#include <string.h>

namespace {

template <class Item>
void zeroItem(Item** item) {
    if (item && *item)
        memset(*item, 0, sizeof(Item));
}

template <class Item>
void zeroAndFree(Item* item) {
    explicit_bzero(item, sizeof(Item));
    PYXKM_Free(item);
}

}  // namespace

void KMCMS_FreeCertExtItem(PYXKM_CertExtItem* item) {
    if (!item)
        return;
    kmWipeFree(item->der, item->derLen);
    kmWipeFree(item->value, item->valueLen);
    PYXKM_Free(item->extnOID);
    PYXKM_Free(item->extnName);
    zeroAndFree(item);
}

void KMCMS_FreeCertExtItemList(PYXKM_CertExtItemList* list) {
    while (list) {
        PYXKM_CertExtItemList* next = list->next;
        KMCMS_FreeCertExtItem(list->item);
        PYXKM_Free(list);
        list = next;
    }
}

void KMCMS_FreeCertExtensionsItem(PYXKM_CertExtensionsItem* item) {
    if (!item)
        return;
    kmWipeFree(item->der, item->derLen);
    KMCMS_FreeCertExtItemList(item->extList);
    zeroAndFree(item);
}

void kmWipeFree(void* bytes, unsigned int length) {
    if (!bytes)
        return;
    explicit_bzero(bytes, length);
    PYXKM_Free(bytes);
}

void KMCMS_InitCertReqItem(PYXKM_CertReqItem** item) { zeroItem(item); }
void KMCMS_InitCertReqInfoItem(PYXKM_CertReqInfoItem** item) { zeroItem(item); }
void KMCMS_InitPrivKeyInfoItem(PYXKM_PrivKeyInfoItem** item) { zeroItem(item); }
void KMCMS_InitCertExtensionsItem(PYXKM_CertExtensionsItem** item) { zeroItem(item); }
void KMCMS_InitCertExtItem(PYXKM_CertExtItem** item) { zeroItem(item); }

extern "C" {

void PYXKM_InitDNItem(PYXKM_DNItem** item) { zeroItem(item); }
void PYXKM_InitCertItem(PYXKM_CertItem** item) { zeroItem(item); }
void PYXKM_InitKeyItem(PYXKM_KeyItem** item) { zeroItem(item); }
void PYXKM_InitReqKeyItem(PYXKM_ReqKeyItem** item) { zeroItem(item); }
void PYXKM_InitEPKIItem(PYXKM_EPKIItem** item) { zeroItem(item); }

void PYXKM_FreeDNItem(PYXKM_DNItem* item) {
    if (!item)
        return;
    char* texts[] = {item->cn, item->ou, item->o, item->l, item->st, item->pc, item->c,
                     item->optional[0], item->optional[1], item->optional[2], item->optional[3]};
    for (char* text : texts)
        PYXKM_Free(text);
    kmWipeFree(item->der, item->derLen);
    PYXKM_Free(item);
}

void PYXKM_FreeCertReqInfoItem(PYXKM_CertReqInfoItem* item) {
    if (!item)
        return;
    kmWipeFree(item->der, item->derLen);
    PYXKM_FreeDNItem(item->subject);
    kmWipeFree(item->spki, item->spkiLen);
    kmWipeFree(item->attributes, item->attributesLen);
    zeroAndFree(item);
}

void PYXKM_FreeCertReqItem(PYXKM_CertReqItem* item) {
    if (!item)
        return;
    kmWipeFree(item->der, item->derLen);
    kmWipeFree(item->sig, item->sigLen);
    kmWipeFree(item->sigAlg, item->sigAlgLen);
    PYXKM_Free(item->sigAlgOID);
    PYXKM_Free(item->sigAlgName);
    PYXKM_FreeCertReqInfoItem(item->certReqInfoItem);
    zeroAndFree(item);
}

void PYXKM_FreeCertItem(PYXKM_CertItem* item) {
    if (!item)
        return;
    kmWipeFree(item->der, item->derLen);
    PYXKM_FreeDNItem(item->subject);
    PYXKM_FreeDNItem(item->issuer);
    PYXKM_Free(item->serial);
    kmWipeFree(item->sig, item->sigLen);
    kmWipeFree(item->sigAlg, item->sigAlgLen);
    PYXKM_Free(item->sigAlgOID);
    PYXKM_Free(item->sigAlgName);
    kmWipeFree(item->spki, item->spkiLen);
    KMCMS_FreeCertExtensionsItem(item->extensions);
    zeroAndFree(item);
}

void PYXKM_FreeCertItemList(PYXKM_CertItemList* list) {
    while (list) {
        PYXKM_CertItemList* next = list->next;
        PYXKM_FreeCertItem(list->item);
        PYXKM_Free(list);
        list = next;
    }
}

void PYXKM_FreePrivKeyInfoItem(PYXKM_PrivKeyInfoItem* item) {
    if (!item)
        return;
    kmWipeFree(item->der, item->derLen);
    kmWipeFree(item->alg, item->algLen);
    kmWipeFree(item->privateKey, item->privateKeyLen);
    kmWipeFree(item->extra, item->extraLen);
    PYXKM_Free(item->algOID);
    PYXKM_Free(item->algName);
    zeroAndFree(item);
}

void PYXKM_FreeEPKIItem(PYXKM_EPKIItem* item) {
    if (!item)
        return;
    kmWipeFree(item->der, item->derLen);
    kmWipeFree(item->alg, item->algLen);
    kmWipeFree(item->data, item->dataLen);
    PYXKM_Free(item->algOID);
    PYXKM_Free(item->algName);
    zeroAndFree(item);
}

void PYXKM_FreeKeyItem(PYXKM_KeyItem* item) {
    if (!item)
        return;
    PYXKM_Free(item->label);
    PYXKM_FreeEPKIItem(item->epki);
    kmWipeFree(item->extra, item->extraLen);
    PYXKM_FreeCertItemList(item->certList);
    PYXKM_Free(item);
}

void PYXKM_FreeKeyItemList(PYXKM_KeyItemList* list) {
    while (list) {
        PYXKM_KeyItemList* next = list->next;
        PYXKM_FreeKeyItem(list->item);
        PYXKM_Free(list);
        list = next;
    }
}

void PYXKM_FreeReqKeyItem(PYXKM_ReqKeyItem* item) {
    if (!item)
        return;
    PYXKM_Free(item->label);
    PYXKM_FreeEPKIItem(item->epki);
    kmWipeFree(item->extra, item->extraLen);
    PYXKM_FreeCertReqItem(item->certReq);
    PYXKM_Free(item);
}

void PYXKM_FreeReqKeyItemList(PYXKM_ReqKeyItemList* list) {
    while (list) {
        PYXKM_ReqKeyItemList* next = list->next;
        PYXKM_FreeReqKeyItem(list->item);
        PYXKM_Free(list);
        list = next;
    }
}

void PYXKM_FreeLabelList(PYXKM_LabelList* list) {
    while (list) {
        PYXKM_LabelList* next = list->next;
        if (list->label)
            PYXKM_Free(list->label);
        PYXKM_Free(list);
        list = next;
    }
}

}  // extern "C"
