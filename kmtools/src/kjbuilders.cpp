#include "kjbuilders.h"

#include <cstdint>

#include "kjsupport.h"

namespace kmjni {
namespace {

#define KJ_PKG "com/orvo/pyx/certdesk/basic/"

constexpr const char* kBERObject = KJ_PKG "BERObject";
constexpr const char* kDNItem = KJ_PKG "DNItem";
constexpr const char* kCertificateItem = KJ_PKG "CertificateItem";
constexpr const char* kCertificateRequestItem = KJ_PKG "CertificateRequestItem";
constexpr const char* kEPKIItem = KJ_PKG "EncryptedPrivateKeyInfoItem";
constexpr const char* kPrivateKeyInfoItem = KJ_PKG "PrivateKeyInfoItem";
constexpr const char* kKeyItem = KJ_PKG "KeyItem";

constexpr const char* kBytesCtor = "([B)V";
constexpr const char* kDNItemCtor =
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
    "Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;[B)V";
constexpr const char* kCertItemCtor =
    "(SSLjava/lang/String;L" KJ_PKG "DNItem;L" KJ_PKG "DNItem;JJL" KJ_PKG "BERObject;L" KJ_PKG
    "BERObject;[BL" KJ_PKG "BERObject;Ljava/lang/String;Ljava/lang/String;[B[B)V";
constexpr const char* kCertReqItemCtor =
    "(SL" KJ_PKG "DNItem;L" KJ_PKG "BERObject;L" KJ_PKG "BERObject;[BL" KJ_PKG
    "BERObject;Ljava/lang/String;Ljava/lang/String;[B[B)V";
constexpr const char* kKeyItemCtor =
    "(Ljava/lang/String;SSL" KJ_PKG "EncryptedPrivateKeyInfoItem;[L" KJ_PKG
    "CertificateItem;L" KJ_PKG "BERObject;ZZ)V";
constexpr const char* kReqKeyItemCtor =
    "(Ljava/lang/String;SSL" KJ_PKG "EncryptedPrivateKeyInfoItem;L" KJ_PKG
    "CertificateRequestItem;L" KJ_PKG "BERObject;)V";

// Debug lines show references as the 32-bit numbers the GUI's logs expect.
unsigned int ref32(const void* p) {
    return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(p));
}

// The class and its constructor, or false with the lookup's exception pending.
bool constructorOf(JNIEnv* env, const char* name, const char* signature, jclass* cls,
                   jmethodID* ctor) {
    *cls = env->FindClass(name);
    if (!*cls || pending(env))
        return false;
    *ctor = env->GetMethodID(*cls, "<init>", signature);
    return *ctor && !pending(env);
}

jbyteArray newBytes(JNIEnv* env, const unsigned char* bytes, unsigned int length) {
    if (!bytes && length > 0)
        return nullptr;
    jbyteArray array = env->NewByteArray(static_cast<jsize>(length));
    if (!array || pending(env))
        return nullptr;
    if (length > 0) {
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(length),
                                reinterpret_cast<const jbyte*>(bytes));
        if (pending(env))
            return nullptr;
    }
    return array;
}

// A text for Java; false when it was given but could not be made.
bool newText(JNIEnv* env, const char* text, jstring* out) {
    *out = newJavaString(env, text);
    return !pending(env) && (*out != nullptr || text == nullptr);
}

jobject newOneArrayItem(JNIEnv* env, const char* cls_name, const unsigned char* der,
                        unsigned int length) {
    LocalFrame frame(env);
    if (!frame.ok())
        return nullptr;
    jclass cls;
    jmethodID ctor;
    if (!constructorOf(env, cls_name, kBytesCtor, &cls, &ctor))
        return nullptr;
    jbyteArray bytes = newBytes(env, der, length);
    if (!bytes)
        return nullptr;
    jobject obj = env->NewObject(cls, ctor, bytes);
    if (pending(env))
        return nullptr;
    return frame.keep(obj);
}

jshort low16(unsigned int v) { return static_cast<jshort>(v & 0xFFFF); }
jboolean low8(unsigned int v) { return static_cast<jboolean>(v & 0xFF); }

}  // namespace

jobject getJavaBERObject(JNIEnv* env, const unsigned char* bytes, unsigned int length) {
    if (!bytes || length == 0)
        return nullptr;
    return newOneArrayItem(env, kBERObject, bytes, length);
}

jobject getJavaDNItem(JNIEnv* env, const PYXKM_DNItem* item) {
    if (!item)
        return nullptr;
    LocalFrame frame(env);
    if (!frame.ok())
        return nullptr;
    jclass cls;
    jmethodID ctor;
    if (!constructorOf(env, kDNItem, kDNItemCtor, &cls, &ctor))
        return nullptr;
    jbyteArray der = newBytes(env, item->der, item->derLen);
    if (!der)
        return nullptr;
    const char* texts[] = {item->cn, item->ou, item->o, item->l, item->st, item->pc, item->c};
    jstring j[7];
    for (int i = 0; i < 7; ++i)
        if (!newText(env, texts[i], &j[i]))
            return nullptr;
    jobject obj = env->NewObject(cls, ctor, j[0], j[1], j[2], j[3], j[4], j[5], j[6],
                                 static_cast<jstring>(nullptr), der);
    if (!obj || pending(env))
        return nullptr;
    debug("jDNItemClass = 0x%x, retObj = 0x%x\n", ref32(cls), ref32(obj));
    bool anyOptional = false;
    for (const char* value : item->optional)
        anyOptional = anyOptional || value != nullptr;
    if (anyOptional) {
        jmethodID add = env->GetMethodID(cls, "addOptionalField", "(Ljava/lang/String;)V");
        if (!add || pending(env))
            return nullptr;
        for (const char* value : item->optional) {
            if (!value)
                continue;
            jstring s;
            if (!newText(env, value, &s))
                return nullptr;
            env->CallNonvirtualVoidMethod(obj, cls, add, s);
            if (pending(env))
                return nullptr;
            env->DeleteLocalRef(s);
        }
    }
    return frame.keep(obj);
}

jobject getJavaCertItem(JNIEnv* env, const PYXKM_CertItem* item) {
    if (!item)
        return nullptr;
    LocalFrame frame(env, 32);
    if (!frame.ok())
        return nullptr;
    jclass cls = env->FindClass(kCertificateItem);
    if (!cls || pending(env))
        return nullptr;
    debug("jCertificateItemClass = 0x%x\n", ref32(cls));
    if (!item->serial) {
        jmethodID ctor = env->GetMethodID(cls, "<init>", kBytesCtor);
        if (!ctor || pending(env))
            return nullptr;
        debug("to construct a cert");
        jbyteArray der = newBytes(env, item->der, item->derLen);
        if (!der)
            return nullptr;
        jobject obj = env->NewObject(cls, ctor, der);
        if (pending(env))
            return nullptr;
        return frame.keep(obj);
    }
    jmethodID ctor = env->GetMethodID(cls, "<init>", kCertItemCtor);
    if (!ctor || pending(env))
        return nullptr;
    debug("constructorMID %p\n", static_cast<void*>(ctor));
    if (!item->spki || item->spkiLen == 0 || !item->sigAlg || item->sigAlgLen == 0)
        return nullptr;
    unsigned char* tbs = nullptr;
    unsigned int tbsLen = 0;
    if (PYXKM_GetUnsignedCertFromCert(item->der, item->derLen, &tbs, &tbsLen) != 0) {
        PYXKM_Free(tbs);
        return nullptr;
    }
    jbyteArray jTbs = newBytes(env, tbs, tbsLen);
    PYXKM_Free(tbs);
    if (!jTbs)
        return nullptr;
    jstring serial, oid, name;
    if (!newText(env, item->serial, &serial) || !newText(env, item->sigAlgOID, &oid) ||
        !newText(env, item->sigAlgName, &name))
        return nullptr;
    jobject issuer = getJavaDNItem(env, item->issuer);
    if (pending(env))
        return nullptr;
    jobject subject = getJavaDNItem(env, item->subject);
    if (pending(env))
        return nullptr;
    jobject spki = getJavaBERObject(env, item->spki, item->spkiLen);
    if (!spki)
        return nullptr;
    jobject sigAlg = getJavaBERObject(env, item->sigAlg, item->sigAlgLen);
    if (!sigAlg)
        return nullptr;
    jbyteArray sig = newBytes(env, item->sig, item->sigLen);
    jbyteArray der = sig ? newBytes(env, item->der, item->derLen) : nullptr;
    if (!der)
        return nullptr;
    jlong notBefore = item->notBefore;  // sign-extended from 32 bits
    jlong notAfter = item->notAfter;
    debug("jCertificateItemClass effectTime = %ld\n", static_cast<long>(notBefore));
    jobject obj = env->NewObject(cls, ctor, low16(item->version), low16(item->keySize), serial,
                                 issuer, subject, notBefore, notAfter, spki,
                                 static_cast<jobject>(nullptr), sig, sigAlg, oid, name, jTbs, der);
    if (pending(env))
        return nullptr;
    debug("exit(): produced jCertificateItem = 0x%x\n", ref32(obj));
    return frame.keep(obj);
}

jobjectArray getJavaCertItemArray(JNIEnv* env, const PYXKM_CertItemList* list) {
    jclass cls = env->FindClass(kCertificateItem);
    if (!cls || pending(env))
        return nullptr;
    jsize count = 0;
    for (const PYXKM_CertItemList* n = list; n && n->item; n = n->next)
        ++count;
    debug("certCnt = %d\n", static_cast<int>(count));
    jobjectArray array = env->NewObjectArray(count, cls, nullptr);
    env->DeleteLocalRef(cls);
    if (!array || pending(env))
        return nullptr;
    jsize i = 0;
    for (const PYXKM_CertItemList* n = list; i < count; n = n->next, ++i) {
        jobject element = getJavaCertItem(env, n->item);
        if (pending(env))
            return nullptr;
        if (element) {
            env->SetObjectArrayElement(array, i, element);
            env->DeleteLocalRef(element);
            if (pending(env))
                return nullptr;
        }
    }
    debug("retArray = 0x%x\n", ref32(array));
    return array;
}

jobject getJavaCertReqItem(JNIEnv* env, const PYXKM_CertReqItem* item) {
    if (!item || !item->certReqInfoItem)
        return nullptr;
    const PYXKM_CertReqInfoItem* info = item->certReqInfoItem;
    LocalFrame frame(env, 32);
    if (!frame.ok())
        return nullptr;
    jclass cls;
    jmethodID ctor;
    if (!constructorOf(env, kCertificateRequestItem, kCertReqItemCtor, &cls, &ctor))
        return nullptr;
    jbyteArray der = newBytes(env, item->der, item->derLen);
    jbyteArray infoDer = der ? newBytes(env, info->der, info->derLen) : nullptr;
    if (!infoDer)
        return nullptr;
    debug("getJavaCertReqItem(): produced certReqItem->certReqInfoItem->keySize = 0x%x\n",
          info->keySize);
    jobject subject = getJavaDNItem(env, info->subject);
    if (pending(env))
        return nullptr;
    debug("getJavaCertReqItem(): produced jSubjectName = 0x%x\n", ref32(subject));
    jobject spki = getJavaBERObject(env, info->spki, info->spkiLen);
    if (!spki)
        return nullptr;
    debug("getJavaCertReqItem(): produced jSPKI = 0x%x\n", ref32(spki));
    jobject attributes = nullptr;
    if (info->attributesLen != 0) {
        attributes = getJavaBERObject(env, info->attributes, info->attributesLen);
        if (pending(env))
            return nullptr;
    }
    jbyteArray sig = newBytes(env, item->sig, item->sigLen);
    if (!sig)
        return nullptr;
    debug("getJavaCertReqItem(): produced jSig = 0x%x\n", ref32(sig));
    jobject sigAlg = getJavaBERObject(env, item->sigAlg, item->sigAlgLen);
    if (!sigAlg)
        return nullptr;
    debug("getJavaCertReqItem(): produced jSigAlgId = 0x%x\n", ref32(sigAlg));
    jstring oid, name;
    if (!newText(env, item->sigAlgOID, &oid) || !newText(env, item->sigAlgName, &name))
        return nullptr;
    debug("getJavaCertReqItem(): produced jSigAlgIdOID = 0x%x\n", ref32(oid));
    debug("getJavaCertReqItem(): produced jsigAlgIdOIDName = 0x%x\n", ref32(name));
    debug("getJavaCertReqItem(): produced jBerData = 0x%x\n", ref32(der));
    jobject obj = env->NewObject(cls, ctor, low16(info->keySize), subject, spki, attributes, sig,
                                 sigAlg, oid, name, der, infoDer);
    if (pending(env))
        return nullptr;
    debug("jCertReqItemClass = 0x%x, retObj = 0x%x\n", ref32(cls), ref32(obj));
    return frame.keep(obj);
}

jobject getJavaEPKIItem(JNIEnv* env, const PYXKM_EPKIItem* item) {
    if (!item)
        return nullptr;
    jobject obj = newOneArrayItem(env, kEPKIItem, item->der, item->derLen);
    debug("jEncryptedPrivateKeyInfoItem = 0x%x, retObj = 0x%x\n", 0u, ref32(obj));
    return obj;
}

jobject getJavaPrivKeyInfoItem(JNIEnv* env, const PYXKM_PrivKeyInfoItem* item) {
    if (!item)
        return nullptr;
    jobject obj = newOneArrayItem(env, kPrivateKeyInfoItem, item->der, item->derLen);
    debug("jPrivateKeyInfoItem = 0x%x, retObj = 0x%x\n", 0u, ref32(obj));
    return obj;
}

jobject getJavaKeyItem(JNIEnv* env, const PYXKM_KeyItem* item) {
    if (!item)
        return nullptr;
    LocalFrame frame(env);
    if (!frame.ok())
        return nullptr;
    jclass cls;
    jmethodID ctor;
    if (!constructorOf(env, kKeyItem, kKeyItemCtor, &cls, &ctor))
        return nullptr;
    debug("jKeyItemClass = 0x%x, constructor=0x%x\n", ref32(cls), ref32(ctor));
    jstring label;
    if (!newText(env, item->label, &label))
        return nullptr;
    jobject epki = nullptr;
    if (item->epkiPresent && item->epki) {
        epki = getJavaEPKIItem(env, item->epki);
        if (pending(env))
            return nullptr;
    }
    jobjectArray certs = nullptr;
    if (item->certPresent) {
        certs = getJavaCertItemArray(env, item->certList);
        if (pending(env))
            return nullptr;
    }
    jobject extra = nullptr;
    if (item->extraPresent && item->extraLen != 0) {
        extra = getJavaBERObject(env, item->extra, item->extraLen);
        if (pending(env))
            return nullptr;
    }
    jobject obj = env->NewObject(cls, ctor, label, low16(item->recordID), low16(item->keySize),
                                 epki, certs, extra, low8(item->isTrusted), low8(item->isDefault));
    if (pending(env))
        return nullptr;
    return frame.keep(obj);
}

jobject getJavaReqKeyItem(JNIEnv* env, const PYXKM_ReqKeyItem* item) {
    if (!item)
        return nullptr;
    LocalFrame frame(env);
    if (!frame.ok())
        return nullptr;
    jclass cls;
    jmethodID ctor;
    if (!constructorOf(env, kKeyItem, kReqKeyItemCtor, &cls, &ctor))
        return nullptr;
    debug("jKeyItemClass = 0x%x\n", ref32(cls));
    jstring label;
    if (!newText(env, item->label, &label))
        return nullptr;
    jobject epki = nullptr;
    if (item->epki) {
        epki = getJavaEPKIItem(env, item->epki);
        if (pending(env))
            return nullptr;
    }
    jobject req = getJavaCertReqItem(env, item->certReq);
    if (pending(env))
        return nullptr;
    jobject extra = nullptr;
    if (item->extraPresent && item->extraLen != 0) {
        extra = getJavaBERObject(env, item->extra, item->extraLen);
        if (pending(env))
            return nullptr;
    }
    jobject obj = env->NewObject(cls, ctor, label, low16(item->recordID), low16(item->keySize),
                                 epki, req, extra);
    if (pending(env))
        return nullptr;
    return frame.keep(obj);
}

jobjectArray getJavaKeyItemArray(JNIEnv* env, const PYXKM_KeyItemList* list) {
    jclass cls = env->FindClass(kKeyItem);
    if (!cls || pending(env))
        return nullptr;
    if (!list) {
        env->DeleteLocalRef(cls);
        return nullptr;
    }
    jsize count = 0;
    for (const PYXKM_KeyItemList* n = list; n; n = n->next)
        ++count;
    debug("cKeyItemList count is = %d\n", static_cast<int>(count));
    jobjectArray array = env->NewObjectArray(count, cls, nullptr);
    env->DeleteLocalRef(cls);
    if (!array || pending(env))
        return nullptr;
    jsize i = 0;
    for (const PYXKM_KeyItemList* n = list; n; n = n->next, ++i) {
        jobject element = getJavaKeyItem(env, n->item);
        if (pending(env))
            return nullptr;
        if (element) {
            env->SetObjectArrayElement(array, i, element);
            env->DeleteLocalRef(element);
            if (pending(env))
                return nullptr;
        }
    }
    return array;
}

void JavaDNItem2CDN(JNIEnv* env, jobject dnItem, PYXKM_DNItem** out) {
    *out = nullptr;
    if (!dnItem)
        return;
    jclass cls = env->GetObjectClass(dnItem);
    if (!cls)
        return;
    static const char* const kFields[] = {"cn", "ou", "o", "l", "s", "pc", "c"};
    static const char* const kDebug[] = {"ccn", "cou", "co", "cl", "cs", "cpc", "cc"};
    auto* item = static_cast<PYXKM_DNItem*>(PYXKM_Malloc(sizeof(PYXKM_DNItem)));
    if (!item) {
        env->DeleteLocalRef(cls);
        return;
    }
    PYXKM_InitDNItem(&item);
    char** slots[] = {&item->cn, &item->ou, &item->o, &item->l, &item->st, &item->pc, &item->c};
    bool failed = false;
    for (int i = 0; i < 7 && !failed; ++i) {
        jfieldID field = env->GetFieldID(cls, kFields[i], "Ljava/lang/String;");
        if (!field || pending(env)) {
            failed = true;
            break;
        }
        auto value = static_cast<jstring>(env->GetObjectField(dnItem, field));
        {
            JavaText text(env, value);
            if (!text.ok()) {
                failed = true;
            } else if (text.present()) {
                *slots[i] = PYXKM_Strdup(text.get());
                failed = *slots[i] == nullptr;
            }
            debug("%s = %s\n", kDebug[i], text.present() ? text.get() : "null");
        }
        if (value)
            env->DeleteLocalRef(value);
    }
    env->DeleteLocalRef(cls);
    if (failed) {
        PYXKM_FreeDNItem(item);
        return;
    }
    *out = item;
}

}  // namespace kmjni
