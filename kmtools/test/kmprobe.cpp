// Natives of kmtest.KmProbe: the Java builders over items made by hand.
#include <jni.h>

#include <cstring>
#include <string>

#include "kjbuilders.h"
#include "kjsupport.h"
#include "kmtest_KmProbe.h"
#include "pyxkeyadmin.h"

using namespace kmjni;

namespace {

char* dup(const char* s) { return s ? PYXKM_Strdup(s) : nullptr; }

unsigned char* copy(const void* bytes, unsigned int n) {
    auto* out = static_cast<unsigned char*>(PYXKM_Malloc(n));
    std::memcpy(out, bytes, n);
    return out;
}

PYXKM_DNItem* newName(const char* cn, const char* c) {
    auto* dn = static_cast<PYXKM_DNItem*>(PYXKM_Malloc(sizeof(PYXKM_DNItem)));
    PYXKM_InitDNItem(&dn);
    dn->cn = dup(cn);
    dn->c = dup(c);
    static const unsigned char der[] = {0x30, 0x00};
    dn->der = copy(der, sizeof der);
    dn->derLen = sizeof der;
    return dn;
}

PYXKM_CertItem* newCert(JNIEnv* env, jbyteArray der, const char* serial, int notBefore,
                        int notAfter) {
    auto* item = static_cast<PYXKM_CertItem*>(PYXKM_Malloc(sizeof(PYXKM_CertItem)));
    PYXKM_InitCertItem(&item);
    item->derLen = static_cast<unsigned int>(env->GetArrayLength(der));
    item->der = static_cast<unsigned char*>(PYXKM_Malloc(item->derLen));
    env->GetByteArrayRegion(der, 0, static_cast<jsize>(item->derLen),
                            reinterpret_cast<jbyte*>(item->der));
    item->version = 3;
    item->keySize = 1024;
    item->serial = dup(serial);
    item->issuer = newName("issuer", "DE");
    item->subject = newName("subject", "FR");
    item->notBefore = notBefore;
    item->notAfter = notAfter;
    static const unsigned char spki[] = {0x30, 0x03, 0x02, 0x01, 0x05};
    static const unsigned char alg[] = {0x30, 0x02, 0x05, 0x00};
    static const unsigned char sig[] = {1, 2, 3};
    item->spki = copy(spki, sizeof spki);
    item->spkiLen = sizeof spki;
    item->sigAlg = copy(alg, sizeof alg);
    item->sigAlgLen = sizeof alg;
    item->sig = copy(sig, sizeof sig);
    item->sigLen = sizeof sig;
    item->sigAlgOID = dup("1.2.840.113549.1.1.4");
    item->sigAlgName = dup("md5WithRSAEncryption");
    return item;
}

PYXKM_CertItemList* node(PYXKM_CertItem* item, PYXKM_CertItemList* next) {
    auto* n = static_cast<PYXKM_CertItemList*>(PYXKM_Malloc(sizeof(PYXKM_CertItemList)));
    n->item = item;
    n->next = next;
    return n;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_kmtest_KmProbe_expireTime(JNIEnv* env, jclass, jstring jFile,
                                                       jstring jPwd) {
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    long expiry = -1;
    if (PYXKM_GetKeyDbPwdExpireTime(file.get(), pwd.get(), &expiry) != 0)
        return -1;
    return expiry;
}

JNIEXPORT jobjectArray JNICALL Java_kmtest_KmProbe_certItems(JNIEnv* env, jclass, jbyteArray der,
                                                             jint notBefore, jint notAfter) {
    PYXKM_CertItemList* list =
        node(newCert(env, der, nullptr, notBefore, notAfter),
             node(newCert(env, der, "0A1B", notBefore, notAfter), nullptr));
    jobjectArray result = getJavaCertItemArray(env, list);
    PYXKM_FreeCertItemList(list);
    return result;
}

JNIEXPORT jobject JNICALL Java_kmtest_KmProbe_dnItem(JNIEnv* env, jclass, jstring jFirst,
                                                     jstring jSecond) {
    JavaText first(env, jFirst);
    JavaText second(env, jSecond);
    PYXKM_DNItem* dn = newName("name", "CH");
    dn->optional[0] = dup(first.get());
    dn->optional[2] = dup(second.get());
    jobject result = getJavaDNItem(env, dn);
    PYXKM_FreeDNItem(dn);
    return result;
}

JNIEXPORT jobject JNICALL Java_kmtest_KmProbe_keyItemWithoutCertFlag(JNIEnv* env, jclass,
                                                                     jbyteArray der) {
    auto* item = static_cast<PYXKM_KeyItem*>(PYXKM_Malloc(sizeof(PYXKM_KeyItem)));
    PYXKM_InitKeyItem(&item);
    item->label = dup("flagless");
    item->recordID = 0x10007;  // only the low 16 bits reach Java
    item->keySize = 1024;
    item->certPresent = 0;
    item->certList = node(newCert(env, der, "01", 0, 0), nullptr);
    item->isTrusted = 0x101;  // only the low 8 bits reach Java
    jobject result = getJavaKeyItem(env, item);
    PYXKM_FreeKeyItem(item);
    return result;
}

JNIEXPORT jstring JNICALL Java_kmtest_KmProbe_text(JNIEnv* env, jclass, jbyteArray bytes) {
    jsize n = env->GetArrayLength(bytes);
    std::string text(static_cast<size_t>(n), '\0');
    env->GetByteArrayRegion(bytes, 0, n, reinterpret_cast<jbyte*>(&text[0]));
    return newJavaString(env, text.c_str());
}

JNIEXPORT jobject JNICALL Java_kmtest_KmProbe_missingConstructor(JNIEnv* env, jclass) {
    PYXKM_PrivKeyInfoItem item{};
    static unsigned char der[] = {0x30, 0x00};
    item.der = der;
    item.derLen = sizeof der;
    return getJavaPrivKeyInfoItem(env, &item);
}

}  // extern "C"
