// Init functions of the items that the API does not export, and the wipe
// that every byte buffer of an item gets before it is released.
#ifndef KMITEMS_H
#define KMITEMS_H

#include "pyxkeyadmin.h"

void KMCMS_InitCertReqItem(PYXKM_CertReqItem** item);
void KMCMS_InitCertReqInfoItem(PYXKM_CertReqInfoItem** item);
void KMCMS_InitPrivKeyInfoItem(PYXKM_PrivKeyInfoItem** item);
void KMCMS_InitCertExtensionsItem(PYXKM_CertExtensionsItem** item);
void KMCMS_InitCertExtItem(PYXKM_CertExtItem** item);

void KMCMS_FreeCertExtItem(PYXKM_CertExtItem* item);
void KMCMS_FreeCertExtItemList(PYXKM_CertExtItemList* list);
void KMCMS_FreeCertExtensionsItem(PYXKM_CertExtensionsItem* item);

// Zero-fills length bytes and releases them; null does nothing.
void kmWipeFree(void* bytes, unsigned int length);

#endif
