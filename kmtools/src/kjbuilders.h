// Java item objects made from key-management items, and the subject name
// taken from Java. Builders give a new local reference or null and never
// free the item they are given.
#ifndef KJBUILDERS_H
#define KJBUILDERS_H

#include <jni.h>

#include "pyxkeyadmin.h"

namespace kmjni {

jobject getJavaBERObject(JNIEnv* env, const unsigned char* bytes, unsigned int length);
jobject getJavaDNItem(JNIEnv* env, const PYXKM_DNItem* item);
jobject getJavaCertItem(JNIEnv* env, const PYXKM_CertItem* item);
jobjectArray getJavaCertItemArray(JNIEnv* env, const PYXKM_CertItemList* list);
jobject getJavaCertReqItem(JNIEnv* env, const PYXKM_CertReqItem* item);
jobject getJavaEPKIItem(JNIEnv* env, const PYXKM_EPKIItem* item);
jobject getJavaPrivKeyInfoItem(JNIEnv* env, const PYXKM_PrivKeyInfoItem* item);
jobject getJavaKeyItem(JNIEnv* env, const PYXKM_KeyItem* item);
jobject getJavaReqKeyItem(JNIEnv* env, const PYXKM_ReqKeyItem* item);
jobjectArray getJavaKeyItemArray(JNIEnv* env, const PYXKM_KeyItemList* list);

// Stores a new item (free it with PYXKM_FreeDNItem) or null.
void JavaDNItem2CDN(JNIEnv* env, jobject dnItem, PYXKM_DNItem** out);

}  // namespace kmjni

#endif
