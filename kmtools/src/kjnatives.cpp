// The natives of the key-management GUI: each turns its Java arguments into
// C texts and buffers, makes its one key-management call (opening and
// closing the database around it) and hands the result back to Java.
#include <jni.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <vector>

#include "com_orvo_pyx_certdesk_basic_CMSKeyDatabase.h"
#include "com_orvo_pyx_certdesk_basic_KMSystem.h"
#include "kjbuilders.h"
#include "kjsupport.h"
#include "kmsection.h"
#include "pyxkeyadmin.h"

extern "C" const char pyxkjni_SCCSInfo[];

using namespace kmjni;

namespace {

constexpr jint kParameter = PYXKM_ERR_PARAMETER;
constexpr jint kFileRead = PYXKM_ERR_FILE_OPEN_TO_READ;
constexpr jint kMemory = PYXKM_ERR_MEMORY_ALLOCATE;
constexpr jint kBadDN = PYXKM_ERR_INVALID_DN_INPUT;
constexpr std::size_t kReadPiece = 1024;

// The environment and the object (or class) the native runs on, and its class.
bool callerOk(JNIEnv* env, jobject self) {
    if (!env || !self)
        return false;
    jclass cls = env->GetObjectClass(self);
    if (!cls)
        return false;
    env->DeleteLocalRef(cls);
    return true;
}

// A database opened for one call; closed on every path.
class OpenDb {
public:
    OpenDb(const char* file, const char* pwd) : rc_(PYXKM_OpenKeyDb(file, pwd, &handle_)) {
        if (rc_ != 0)
            handle_ = nullptr;
    }
    ~OpenDb() { close(); }
    OpenDb(const OpenDb&) = delete;
    OpenDb& operator=(const OpenDb&) = delete;
    void close() {
        if (handle_)
            PYXKM_CloseKeyDb(handle_);
        handle_ = nullptr;
    }
    int rc() const { return rc_; }
    PYXKM_DB_HANDLE handle() const { return handle_; }

private:
    PYXKM_DB_HANDLE handle_ = nullptr;
    int rc_;
};

// Bytes the key-management library allocated, freed at scope end.
struct KmBuffer {
    unsigned char* bytes = nullptr;
    unsigned int length = 0;
    ~KmBuffer() { PYXKM_Free(bytes); }
};

// A certificate file: an armour file, or raw bytes read in pieces.
int readCertFile(const char* name, bool isBase64, KmBuffer* out) {
    if (isBase64)
        return PYXKM_Base64DecodeFileToBuf(name, &out->bytes, &out->length);
    std::FILE* f = std::fopen(name, "rb");
    if (!f)
        return kFileRead;
    unsigned char piece[kReadPiece];
    int rc = 0;
    for (;;) {
        std::size_t got = std::fread(piece, 1, sizeof piece, f);
        if (got == 0)
            break;
        auto size = static_cast<unsigned int>(out->length + got);
        void* grown = out->bytes ? PYXKM_Realloc(out->bytes, size) : PYXKM_Malloc(size);
        if (!grown) {
            rc = kMemory;
            break;
        }
        out->bytes = static_cast<unsigned char*>(grown);
        for (std::size_t i = 0; i < got; ++i)
            out->bytes[out->length + i] = piece[i];
        out->length = size;
    }
    std::fclose(f);
    return rc;
}

// Java milliseconds as the library's expire seconds: the low 32 bits of the quotient.
long expireSeconds(jlong ms) {
    std::int64_t seconds = static_cast<std::int64_t>(ms) / 1000;
    return static_cast<long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds)));
}

void debugText(const char* name, const char* value) {
    debug("%s = %s\n", name, value ? value : "null");
}

const char* nullOrNot(const void* p) { return p ? "NON-NULL" : "NULL"; }

PYXKM_BOOL kmBool(jboolean b) { return b ? 1 : 0; }


// A text argument of a native and the name its debug line shows.
struct NamedText {
    jstring text;
    const char* debugName;
};

// The frame of a database-bound native with a code: the caller, the file
// name, the password and each further text checked (57), the database
// opened for the one call and closed on every path.
template <class Call>
jint dbCode(JNIEnv* env, jobject self, jstring jFile, jstring jPwd,
            std::initializer_list<NamedText> more, Call call) {
    if (!callerOk(env, self) || !jFile || !jPwd)
        return kParameter;
    for (const NamedText& t : more)
        if (!t.text)
            return kParameter;
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    std::vector<std::unique_ptr<JavaText>> texts;
    for (const NamedText& t : more)
        texts.push_back(std::make_unique<JavaText>(env, t.text));
    if (!file.present() || !pwd.present())
        return kParameter;
    for (const auto& t : texts)
        if (!t->present())
            return kParameter;
    debugText("cKeyDbFileName", file.get());
    std::vector<const char*> values;
    std::size_t i = 0;
    for (const NamedText& t : more) {
        debugText(t.debugName, texts[i]->get());
        values.push_back(texts[i++]->get());
    }
    OpenDb db(file.get(), pwd.get());
    if (db.rc() != 0)
        return db.rc();
    return call(db.handle(), values.data());
}
}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_orvo_pyx_certdesk_basic_KMSystem_c_1IsUSSharedLibraryLoaded(
    JNIEnv* env, jobject self) {
    if (!callerOk(env, self))
        return JNI_FALSE;
    debug("Entered KMSystem_c_IsUSSharedLibraryLoaded().\n");
    return PYXKM_GetMaxCryptoKeySize(1) > 512u ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_KMSystem_c_1PYXKMInit(JNIEnv* env,
                                                                              jobject self,
                                                                              jboolean trace) {
    if (!callerOk(env, self))
        return kParameter;
    debug("Entered KMSystem_c_PYXKMInit().\n");
    if (trace == 1) {
        int rc = PYXKM_StartTrace("jnidump", "jnitrace", 0, 6144);
        debug("PYXKM_StartTrace returns = %d\n", rc);
    }
    return PYXKM_Init();
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_KMSystem_c_1ShowLibInfo(JNIEnv* env,
                                                                                jobject self) {
    if (!callerOk(env, self))
        return 0;
    return kmtools::printSection("PYXKEYJNI", pyxkjni_SCCSInfo);
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1CreateNewKeyDb(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jlong expireTime) {
    if (!callerOk(env, self) || !jFile || !jPwd)
        return kParameter;
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    if (!file.present() || !pwd.present())
        return kParameter;
    debugText("cKeyDbFileName", file.get());
    PYXKM_DB_HANDLE handle = nullptr;
    int rc = PYXKM_CreateNewKeyDb(file.get(), pwd.get(), expireSeconds(expireTime), &handle);
    if (rc == 0)
        PYXKM_CloseKeyDb(handle);
    return rc;
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1OpenKeyDb(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd) {
    return dbCode(env, self, jFile, jPwd, {}, [](PYXKM_DB_HANDLE, const char* const*) { return 0; });
}

JNIEXPORT jboolean JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1ChangeKeyDbPwd(
    JNIEnv* env, jobject self, jstring jFile, jstring jOld, jstring jNew, jlong expireTime) {
    if (!callerOk(env, self) || !jFile || !jOld || !jNew)
        return JNI_FALSE;
    debug("c_ChangeKeyDbPwd......\n");
    JavaText file(env, jFile);
    JavaSecret oldPwd(env, jOld);
    JavaSecret newPwd(env, jNew);
    if (!file.present() || !oldPwd.present() || !newPwd.present())
        return JNI_FALSE;
    debugText("cKeyDbFileName", file.get());
    int rc = PYXKM_ChangeKeyDbPwd(file.get(), oldPwd.get(), newPwd.get(), expireSeconds(expireTime));
    return rc == 0 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1StashKeyDbPwd(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd) {
    if (!callerOk(env, self) || !jFile || !jPwd)
        return JNI_FALSE;
    debug("c_StashKeyDbPwd......\n");
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    if (!file.present() || !pwd.present())
        return JNI_FALSE;
    debugText("cKeyDbFileName", file.get());
    return PYXKM_StashKeyDbPwd(file.get(), pwd.get()) == 0 ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"

namespace {

// Hands each label of a list to a callback; false when Java raised.
bool deliverLabels(JNIEnv* env, jobject self, jmethodID method, const PYXKM_LabelList* list,
                   const char* debugName) {
    for (const PYXKM_LabelList* n = list; n && n->label; n = n->next) {
        debugText(debugName, n->label);
        jstring s = newJavaString(env, n->label);
        if (!s || pending(env))
            return false;
        env->CallVoidMethod(self, method, s);
        env->DeleteLocalRef(s);
        if (pending(env))
            return false;
    }
    return true;
}

struct LabelListOwner {
    PYXKM_LabelList* list = nullptr;
    ~LabelListOwner() { PYXKM_FreeLabelList(list); }
};

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1BuildKeyLabelList(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd) {
    if (!env || !self || !jFile || !jPwd)
        return kParameter;
    jclass cls = env->GetObjectClass(self);
    if (!cls)
        return kParameter;
    jmethodID addKey = env->GetMethodID(cls, "addKeyLabel", "(Ljava/lang/String;)V");
    if (!addKey || pending(env)) {
        env->DeleteLocalRef(cls);
        return kParameter;
    }
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    if (!file.present() || !pwd.present()) {
        env->DeleteLocalRef(cls);
        return kParameter;
    }
    debugText("cKeyDbFileName", file.get());
    LabelListOwner keys, reqs;
    int rc;
    {
        OpenDb db(file.get(), pwd.get());
        rc = db.rc();
        if (rc == 0)
            rc = PYXKM_GetKeyDbLabelList(db.handle(), &keys.list);
        if (rc == 0)
            rc = PYXKM_GetReqKeyDbLabelList(db.handle(), &reqs.list);
    }
    if (!deliverLabels(env, self, addKey, keys.list, "cLabel")) {
        env->DeleteLocalRef(cls);
        return rc != 0 ? rc : PYXKM_ERR_UNKNOWN;
    }
    if (rc == 0 && reqs.list) {
        jmethodID addReq = env->GetMethodID(cls, "addReqKeyLabel", "(Ljava/lang/String;)V");
        if (addReq && !pending(env))
            deliverLabels(env, self, addReq, reqs.list, "cReqLabel");
    }
    env->DeleteLocalRef(cls);
    return rc;
}

JNIEXPORT jobject JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1GetKeyItemByLabel(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jstring jLabel, jboolean request) {
    if (!callerOk(env, self) || !jFile || !jPwd || !jLabel)
        return nullptr;
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    JavaText label(env, jLabel);
    if (!file.present() || !pwd.present() || !label.present())
        return nullptr;
    debugText("cKeyDbFileName", file.get());
    debugText("cKeyLabel", label.get());
    OpenDb db(file.get(), pwd.get());
    if (db.rc() != 0)
        return nullptr;
    if (request) {
        PYXKM_ReqKeyItem* item = nullptr;
        int rc = PYXKM_GetReqKeyItemByLabel(db.handle(), label.get(), &item);
        db.close();
        debug("KM_GetReqKeyItem gets %s\n", nullOrNot(item));
        jobject result = nullptr;
        if (rc == 0 && item) {
            debug("cReqKeyItem->keySize = %d\n", static_cast<int>(item->keySize));
            result = getJavaReqKeyItem(env, item);
        }
        PYXKM_FreeReqKeyItem(item);
        return result;
    }
    PYXKM_KeyItem* item = nullptr;
    int rc = PYXKM_GetKeyItemByLabel(db.handle(), label.get(), &item);
    db.close();
    debug("KM_GetKeyItem gets %s\n", nullOrNot(item));
    jobject result = nullptr;
    if (rc == 0 && item) {
        debug("cKeyItem->keySize = %d\n", static_cast<int>(item->keySize));
        result = getJavaKeyItem(env, item);
    }
    PYXKM_FreeKeyItem(item);
    return result;
}

JNIEXPORT jobjectArray JNICALL
Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1GetKeyItemListByLabel(JNIEnv* env, jobject self,
                                                                         jstring jFile,
                                                                         jstring jPwd,
                                                                         jstring jLabel) {
    if (!callerOk(env, self) || !jFile || !jPwd || !jLabel)
        return nullptr;
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    JavaText label(env, jLabel);
    if (!file.present() || !pwd.present() || !label.present())
        return nullptr;
    debugText("cKeyDbFileName", file.get());
    debugText("cKeyLabel", label.get());
    OpenDb db(file.get(), pwd.get());
    if (db.rc() != 0)
        return nullptr;
    PYXKM_KeyItemList* list = nullptr;
    int rc = PYXKM_GetKeyItemListByLabel(db.handle(), label.get(), &list);
    debug("PYXKM_GetKeyItemListByLabel gets %s\n", nullOrNot(list));
    jobjectArray result = rc == 0 ? getJavaKeyItemArray(env, list) : nullptr;
    db.close();
    PYXKM_FreeKeyItemList(list);
    return result;
}

JNIEXPORT jboolean JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1IsPrivateKeyPresent(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jstring jLabel) {
    if (!callerOk(env, self) || !jFile || !jPwd || !jLabel)
        return JNI_FALSE;
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    JavaText label(env, jLabel);
    if (!file.present() || !pwd.present() || !label.present())
        return JNI_FALSE;
    debugText("cKeyDbFileName", file.get());
    debugText("cKeyLabel", label.get());
    OpenDb db(file.get(), pwd.get());
    if (db.rc() != 0)
        return JNI_FALSE;
    PYXKM_BOOL present = 0;
    PYXKM_IsPrivateKeyPresent(db.handle(), label.get(), &present);
    return present == 1 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jobject JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1EncryptPrivateKey(
    JNIEnv* env, jobject self, jint length, jbyteArray jKey, jstring jPwd) {
    if (!callerOk(env, self) || !jPwd || length <= 0)
        return nullptr;
    JavaBytes key(env, length, jKey, true);
    if (!key.get())
        return nullptr;
    JavaSecret pwd(env, jPwd);
    if (!pwd.present())
        return nullptr;
    PYXKM_EPKIItem* epki = nullptr;
    int rc = PYXKM_GetEPKIItemFromPrivateKey(key.get(), key.length(), pwd.get(), &epki);
    debug("PYXKM_GetEPKIItemFromPrivateKey returns %d\n", rc);
    jobject result = rc == 0 && epki ? getJavaEPKIItem(env, epki) : nullptr;
    PYXKM_FreeEPKIItem(epki);
    return result;
}

JNIEXPORT jobject JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1DecryptPrivateKey(
    JNIEnv* env, jobject self, jint length, jbyteArray jEpki, jstring jPwd) {
    if (!callerOk(env, self) || !jPwd || length <= 0)
        return nullptr;
    JavaSecret pwd(env, jPwd);
    if (!pwd.present())
        return nullptr;
    auto* epki = static_cast<PYXKM_EPKIItem*>(PYXKM_Malloc(sizeof(PYXKM_EPKIItem)));
    if (!epki)
        return nullptr;
    PYXKM_InitEPKIItem(&epki);
    {
        JavaBytes bytes(env, length, jEpki);
        epki->der = bytes.release();
        epki->derLen = static_cast<unsigned int>(length);
    }
    PYXKM_PrivKeyInfoItem* pki = nullptr;
    int rc = PYXKM_GetPrivKeyInfoItemFromEPKIItem(epki, pwd.get(), &pki);
    debug("PYXKM_GetPrivKeyInfoItemFromEPKIItem returns %d\n", rc);
    PYXKM_FreeEPKIItem(epki);
    jobject result = rc == 0 && pki ? getJavaPrivKeyInfoItem(env, pki) : nullptr;
    PYXKM_FreePrivKeyInfoItem(pki);
    return result;
}

JNIEXPORT jint JNICALL
Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1CreateNewSelfSigedCertificate(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jint version, jstring jLabel,
    jboolean setAsDefault, jint keySize, jobject subject, jint numValidDays, jstring jCertFile,
    jboolean saveAsBase64) {
    if (!callerOk(env, self) || !jFile || !jPwd || !jLabel)
        return kParameter;
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    JavaText label(env, jLabel);
    JavaText certFile(env, jCertFile);
    if (!file.present() || !pwd.present() || !label.present() || !certFile.ok())
        return kParameter;
    debugText("cKeyDbFileName", file.get());
    debugText("cKeyLabel", label.get());
    debugText("cCertFileName", certFile.get());
    debug("to call JavaDNItem2CDN()\n");
    PYXKM_DNItem* dn = nullptr;
    JavaDNItem2CDN(env, subject, &dn);
    if (!dn)
        return kBadDN;
    int rc;
    {
        OpenDb db(file.get(), pwd.get());
        rc = db.rc();
        if (rc == 0) {
            debug("to call PYXKM_CreateSelfSignedCert()\n");
            rc = PYXKM_CreateSelfSignedCert(db.handle(), label.get(), kmBool(setAsDefault), version,
                                            static_cast<unsigned int>(keySize), dn,
                                            static_cast<unsigned int>(numValidDays), certFile.get(),
                                            kmBool(saveAsBase64));
            debug("after call PYXKM_CreateSelfSignedCert()\n");
        }
    }
    PYXKM_FreeDNItem(dn);
    debug("after call PYXKM_FreeDNItem()\n");
    debug("to exit CMSKeyDatabase_c_1CreateNewSelfSigedCertificate()\n");
    return rc;
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1CreateNewCertRequest(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jstring jLabel, jint keySize,
    jobject subject, jstring jReqFile, jboolean newKey) {
    if (!callerOk(env, self) || !jFile || !jPwd || !jLabel || !jReqFile)
        return kParameter;
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    JavaText label(env, jLabel);
    JavaText reqFile(env, jReqFile);
    if (!file.present() || !pwd.present() || !label.present() || !reqFile.present())
        return kParameter;
    debugText("cKeyDbFileName", file.get());
    debugText("cKeyLabel", label.get());
    debugText("cCertReqFileName", reqFile.get());
    PYXKM_DNItem* dn = nullptr;
    if (newKey) {
        JavaDNItem2CDN(env, subject, &dn);
        if (!dn)
            return kBadDN;
    }
    int rc;
    {
        OpenDb db(file.get(), pwd.get());
        rc = db.rc();
        if (rc == 0)
            rc = newKey ? PYXKM_CreateNewCertReq(db.handle(), label.get(),
                                                 static_cast<unsigned int>(keySize), dn,
                                                 reqFile.get(), nullptr, nullptr)
                        : PYXKM_ReCreateCertReq(db.handle(), label.get(), reqFile.get(), nullptr,
                                                nullptr);
    }
    PYXKM_FreeDNItem(dn);
    return rc;
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1IssueCertificate(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jstring jIssuer, jint version,
    jstring jSerial, jint numValidDays, jstring jReqFile, jstring jCertFile, jboolean saveAsBase64) {
    if (!callerOk(env, self) || !jFile || !jPwd || !jIssuer || !jReqFile || !jCertFile)
        return kParameter;
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    JavaText issuer(env, jIssuer);
    JavaText serial(env, jSerial);
    JavaText reqFile(env, jReqFile);
    JavaText certFile(env, jCertFile);
    if (!file.present() || !pwd.present() || !issuer.present() || !serial.ok() ||
        !reqFile.present() || !certFile.present())
        return kParameter;
    debugText("cKeyDbFileName", file.get());
    debugText("cIssuerKeyLabel", issuer.get());
    debugText("cSerialNumber", serial.get());
    debugText("cCertReqFileName", reqFile.get());
    debugText("cCertFileName", certFile.get());
    KmBuffer request;
    int rc = PYXKM_Base64DecodeFileToBuf(reqFile.get(), &request.bytes, &request.length);
    if (rc != 0)
        return rc;
    OpenDb db(file.get(), pwd.get());
    if (db.rc() != 0)
        return db.rc();
    return PYXKM_IssueCert(db.handle(), request.bytes, request.length, issuer.get(), version,
                           reinterpret_cast<const unsigned char*>(serial.get()),
                           static_cast<unsigned int>(numValidDays), certFile.get(),
                           saveAsBase64 ? 1 : 0, nullptr, nullptr);
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1DeleteKeyByLabel(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jstring jLabel, jboolean request) {
    return dbCode(env, self, jFile, jPwd, {{jLabel, "cKeyLabel"}},
                  [&](PYXKM_DB_HANDLE h, const char* const* t) {
                      return request ? PYXKM_DeleteRequestKeyPair(h, t[0]) : PYXKM_DeleteKey(h, t[0]);
                  });
}

JNIEXPORT jobject JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1GetDefaultKeyItem(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd) {
    if (!callerOk(env, self) || !jFile || !jPwd)
        return nullptr;
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    if (!file.present() || !pwd.present())
        return nullptr;
    debugText("cKeyDbFileName", file.get());
    OpenDb db(file.get(), pwd.get());
    if (db.rc() != 0)
        return nullptr;
    PYXKM_KeyItem* item = nullptr;
    int rc = PYXKM_GetDefaultKeyItem(db.handle(), &item);
    db.close();
    debug("PYXKM_GetDefaultKeyItem gets %s\n", nullOrNot(item));
    jobject result = rc == 0 && item ? getJavaKeyItem(env, item) : nullptr;
    PYXKM_FreeKeyItem(item);
    return result;
}

JNIEXPORT jobjectArray JNICALL
Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1GetKeyItemsByPublicKey(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jint length, jbyteArray jKey) {
    if (!callerOk(env, self) || !jFile || !jPwd || length <= 0)
        return nullptr;
    JavaBytes key(env, length, jKey);
    if (!key.get())
        return nullptr;
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    if (!file.present() || !pwd.present())
        return nullptr;
    debugText("cKeyDbFileName", file.get());
    OpenDb db(file.get(), pwd.get());
    if (db.rc() != 0)
        return nullptr;
    PYXKM_KeyItemList* list = nullptr;
    int rc = PYXKM_GetKeyItemsByPublicKey(db.handle(), key.length(), key.get(), &list);
    debug("PYXKM_GetKeyItemsByPublicKey gets %s\n", nullOrNot(list));
    jobjectArray result = rc == 0 ? getJavaKeyItemArray(env, list) : nullptr;
    db.close();
    PYXKM_FreeKeyItemList(list);
    return result;
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1InsertKey(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jstring jLabel, jint certLength,
    jbyteArray jCert, jint epkiLength, jbyteArray jEpki, jboolean isTrusted, jboolean isDefault) {
    return dbCode(env, self, jFile, jPwd, {{jLabel, "cKeyLabel"}},
                  [&](PYXKM_DB_HANDLE h, const char* const* t) {
                      JavaBytes cert(env, certLength, jCert);
                      JavaBytes epki(env, epkiLength, jEpki);
                      return PYXKM_InsertKey(h, t[0], cert.length(), cert.get(),
                                             epkiLength > 0 ? epki.length() : 0, epki.get(),
                                             kmBool(isTrusted), kmBool(isDefault));
                  });
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1InsertReqKey(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jstring jLabel, jint reqLength,
    jbyteArray jReq, jint epkiLength, jbyteArray jEpki) {
    return dbCode(env, self, jFile, jPwd, {{jLabel, "cKeyLabel"}},
                  [&](PYXKM_DB_HANDLE h, const char* const* t) {
                      JavaBytes req(env, reqLength, jReq);
                      JavaBytes epki(env, epkiLength, jEpki);
                      return PYXKM_InsertReqKey(h, t[0], req.length(), req.get(),
                                                epkiLength > 0 ? epki.length() : 0, epki.get());
                  });
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1SetDefaultKey(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jstring jLabel) {
    return dbCode(env, self, jFile, jPwd, {{jLabel, "cKeyLabel"}},
                  [](PYXKM_DB_HANDLE h, const char* const* t) {
                      return PYXKM_SetDefaultKeyByLabel(h, t[0]);
                  });
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1SetKeyTrust(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jstring jLabel, jboolean isTrusted) {
    return dbCode(env, self, jFile, jPwd, {{jLabel, "cKeyLabel"}},
                  [&](PYXKM_DB_HANDLE h, const char* const* t) {
                      return PYXKM_SetTrustStatus(h, t[0], kmBool(isTrusted));
                  });
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1ExportToPFXFile(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jstring jPfx, jstring jPfxPwd,
    jobjectArray jLabels) {
    if (!callerOk(env, self) || !jFile || !jPwd || !jPfx || !jPfxPwd || !jLabels)
        return kParameter;
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    JavaText pfx(env, jPfx);
    JavaSecret pfxPwd(env, jPfxPwd);
    if (!file.present() || !pwd.present() || !pfx.present() || !pfxPwd.present())
        return kParameter;
    debugText("cKeyDbFileName", file.get());
    debugText("cPfxFileName", pfx.get());
    LabelListOwner labels;
    PYXKM_LabelList** tail = &labels.list;
    jsize count = env->GetArrayLength(jLabels);
    for (jsize i = 0; i < count || (count == 0 && i == 0); ++i) {
        auto* node = static_cast<PYXKM_LabelList*>(PYXKM_Malloc(sizeof(PYXKM_LabelList)));
        if (!node)
            return kMemory;
        node->label = nullptr;
        node->next = nullptr;
        *tail = node;
        tail = &node->next;
        if (count == 0)
            break;
        auto element = static_cast<jstring>(env->GetObjectArrayElement(jLabels, i));
        if (pending(env))
            return kParameter;
        {
            JavaText text(env, element);
            if (!text.ok())
                return kMemory;
            if (text.present()) {
                debugText("exportLabel", text.get());
                node->label = PYXKM_Strdup(text.get());
                if (!node->label)
                    return kMemory;
            }
        }
        if (element)
            env->DeleteLocalRef(element);
    }
    OpenDb db(file.get(), pwd.get());
    if (db.rc() != 0)
        return db.rc();
    int rc = PYXKM_ExportKeys(db.handle(), 1, pfx.get(), pfxPwd.get(), labels.list);
    db.close();
    return rc;
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1ImportFromPFXFile(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jstring jPfx, jstring jPfxPwd) {
    if (!callerOk(env, self) || !jFile || !jPwd || !jPfx || !jPfxPwd)
        return kParameter;
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    JavaText pfx(env, jPfx);
    JavaSecret pfxPwd(env, jPfxPwd);
    if (!file.present() || !pwd.present() || !pfx.present() || !pfxPwd.present())
        return kParameter;
    debugText("cKeyDbFileName", file.get());
    debugText("cPfxFileName", pfx.get());
    OpenDb db(file.get(), pwd.get());
    if (db.rc() != 0)
        return db.rc();
    return PYXKM_ImportKeysFromPFXFile(db.handle(), pfx.get(), pfxPwd.get());
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1ReceiveCert(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jstring jCertFile, jboolean isBase64,
    jboolean setAsDefault) {
    if (!callerOk(env, self) || !jFile || !jPwd || !jCertFile)
        return kParameter;
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    JavaText certFile(env, jCertFile);
    if (!file.present() || !pwd.present() || !certFile.present())
        return kParameter;
    debugText("cKeyDbFileName", file.get());
    debugText("cCertFileName", certFile.get());
    KmBuffer cert;
    int rc = readCertFile(certFile.get(), isBase64, &cert);
    if (rc != 0)
        return rc;
    OpenDb db(file.get(), pwd.get());
    if (db.rc() != 0)
        return db.rc();
    return PYXKM_ReceiveCert(db.handle(), cert.bytes, cert.length, kmBool(setAsDefault));
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1AddCaCert(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jstring jLabel, jstring jCertFile,
    jboolean isBase64) {
    if (!callerOk(env, self) || !jFile || !jPwd || !jLabel || !jCertFile)
        return kParameter;
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    JavaText label(env, jLabel);
    JavaText certFile(env, jCertFile);
    if (!file.present() || !pwd.present() || !label.present() || !certFile.present())
        return kParameter;
    debugText("cKeyDbFileName", file.get());
    debugText("cKeyLabel", label.get());
    debugText("cCertFileName", certFile.get());
    KmBuffer cert;
    int rc = readCertFile(certFile.get(), isBase64, &cert);
    if (rc != 0)
        return rc;
    OpenDb db(file.get(), pwd.get());
    if (db.rc() != 0)
        return db.rc();
    return PYXKM_StoreCACert(db.handle(), cert.bytes, cert.length, label.get());
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1ExtractCert(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jstring jLabel, jstring jCertFile,
    jboolean saveAsBase64) {
    return dbCode(env, self, jFile, jPwd, {{jLabel, "cKeyLabel"}, {jCertFile, "cCertFileName"}},
                  [&](PYXKM_DB_HANDLE h, const char* const* t) {
                      return PYXKM_ExportCert(h, t[0], t[1], kmBool(saveAsBase64));
                  });
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1ExtractCertReq(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jstring jLabel, jstring jReqFile) {
    return dbCode(env, self, jFile, jPwd, {{jLabel, "cKeyLabel"}, {jReqFile, "cCertReqFileName"}},
                  [](PYXKM_DB_HANDLE h, const char* const* t) {
                      return PYXKM_ReCreateCertReq(h, t[0], t[1], nullptr, nullptr);
                  });
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1Kyr2Kdb(
    JNIEnv* env, jobject self, jstring jKyr, jstring jKyrPwd, jstring jFile, jstring jPwd) {
    if (!callerOk(env, self) || !jKyr || !jKyrPwd || !jFile || !jPwd)
        return kParameter;
    JavaText kyr(env, jKyr);
    JavaSecret kyrPwd(env, jKyrPwd);
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    if (!kyr.present() || !kyrPwd.present() || !file.present() || !pwd.present())
        return kParameter;
    debugText("cKyrFileName", kyr.get());
    debugText("cKeyDbFileName", file.get());
    return PYXKM_Kyr2Kdb(kyr.get(), kyrPwd.get(), file.get(), pwd.get());
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1Kdb2Kyr(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jstring jKyr, jstring jKyrPwd) {
    if (!callerOk(env, self) || !jFile || !jPwd || !jKyr || !jKyrPwd)
        return kParameter;
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    JavaText kyr(env, jKyr);
    JavaSecret kyrPwd(env, jKyrPwd);
    if (!kyr.present() || !kyrPwd.present() || !file.present() || !pwd.present())
        return kParameter;
    debugText("cKeyDbFileName", file.get());
    debugText("cKyrFileName", kyr.get());
    return PYXKM_Kdb2Kyr(file.get(), pwd.get(), kyr.get(), kyrPwd.get());
}

JNIEXPORT jboolean JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1CheckCertAsRenewal(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jint length, jbyteArray jCert) {
    if (!callerOk(env, self) || !jFile || !jPwd)
        return JNI_FALSE;
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    if (!file.present() || !pwd.present())
        return JNI_FALSE;
    debugText("cKeyDbFileName", file.get());
    JavaBytes cert(env, length, jCert);
    OpenDb db(file.get(), pwd.get());
    if (db.rc() != 0)
        return JNI_FALSE;
    PYXKM_BOOL renewal = 0;
    PYXKM_CheckCertAsRenewal(db.handle(), cert.get(), cert.length(), &renewal);
    return static_cast<jboolean>(renewal);
}

JNIEXPORT jint JNICALL Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1RenewCert(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jint length, jbyteArray jCert) {
    return dbCode(env, self, jFile, jPwd, {}, [&](PYXKM_DB_HANDLE h, const char* const*) {
        JavaBytes cert(env, length, jCert);
        return PYXKM_RenewCert(h, cert.get(), cert.length());
    });
}

JNIEXPORT jobjectArray JNICALL
Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1ExtractCertFromPKCS7Data(JNIEnv* env,
                                                                            jobject self,
                                                                            jstring jCertFile,
                                                                            jboolean isBase64) {
    if (!callerOk(env, self) || !jCertFile)
        return nullptr;
    JavaText certFile(env, jCertFile);
    if (!certFile.present())
        return nullptr;
    debugText("cCertFileName", certFile.get());
    KmBuffer data;
    if (readCertFile(certFile.get(), isBase64, &data) != 0 || !data.bytes || data.length == 0)
        return nullptr;
    PYXKM_CertItemList* list = nullptr;
    int rc = PYXKM_ExtractCertListFromPKCS7Data(data.bytes, data.length, &list);
    jobjectArray result = rc == 0 && list ? getJavaCertItemArray(env, list) : nullptr;
    PYXKM_FreeCertItemList(list);
    return result;
}

JNIEXPORT jboolean JNICALL
Java_com_orvo_pyx_certdesk_basic_CMSKeyDatabase_c_1ValidateCertificateChain(
    JNIEnv* env, jobject self, jstring jFile, jstring jPwd, jbyteArray jChain, jint length) {
    if (!callerOk(env, self) || !jFile || !jPwd)
        return JNI_FALSE;
    debug("c_ValidateCertificateChain......\n");
    JavaBytes chain(env, length, jChain);
    if (!chain.get())
        return JNI_FALSE;
    JavaText file(env, jFile);
    JavaSecret pwd(env, jPwd);
    if (!file.present() || !pwd.present())
        return JNI_FALSE;
    debugText("cKeyDbFileName", file.get());
    OpenDb db(file.get(), pwd.get());
    if (db.rc() != 0)
        return JNI_FALSE;
    PYXKM_BOOL valid = 0;
    int rc = PYXKM_ValidateCertChain(db.handle(), chain.get(), chain.length(), &valid);
    debug("c_ValidateCertificateChain() = %d\n", rc);
    return valid == 1 ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"
