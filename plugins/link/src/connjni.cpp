// The request-connection natives: the Java servlet engine reads one request's
// fields out of its stub and servlet data, reads the body and writes the
// response through the stub's callbacks. Nothing is thrown to Java: absent
// records answer null, 0, false or -1.
#include <jni.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "com_orvo_servlet_engine_qvllistener_nativeEntry_NativeServerConnection.h"
#include "com_orvo_servlet_engine_qvllistener_nativeEntry_NativeServerEntry.h"
#include "platthread.h"
#include "qvljni.h"
#include "qvllog.h"
#include "qvlrecords.h"
#include "qvlutil.h"

namespace {

constexpr int kCookieBuffer = 4096;

qvl_logger* logger_of(jlong logger) {
    return qvlj_pointer<qvl_logger>(logger);
}

qvl_request_stub* stub_of(jlong stub) {
    return qvlj_pointer<qvl_request_stub>(stub);
}

qvl_servlet_data* servlet_of(jlong servlet) {
    return qvlj_pointer<qvl_servlet_data>(servlet);
}

int thread_id() {
    return static_cast<int>(pyxplat::current_thread_id());
}

// Function addresses as the log texts show them.
template <typename F>
unsigned log_function(F* f) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(f));
}

jint array_length(JNIEnv* env, jarray array) {
    return array ? env->GetArrayLength(array) : 0;
}

jstring text_field(JNIEnv* env, jlong logger, jlong stub, const char* name,
                   const char* qvl_request_stub::*field) {
    qvl_logger* log = logger_of(logger);
    qvlu_log(log, QVL_LOG_TRACE, "Enter %s\n", name);
    qvl_request_stub* s = stub_of(stub);
    jstring result = s ? qvlj_to_java(env, s->*field) : nullptr;
    qvlu_log(log, QVL_LOG_TRACE, "Exit %s\n", name);
    return result;
}

jstring servlet_text(JNIEnv* env, jlong logger, jlong servlet, const char* name,
                     const char* qvl_servlet_data::*field) {
    qvlu_log(logger_of(logger), QVL_LOG_TRACE, "Enter %s", name);
    qvl_servlet_data* sd = servlet_of(servlet);
    return sd ? qvlj_to_java(env, sd->*field) : nullptr;
}

// Stores the pairs at the same indexes of the two Java arrays, never beyond
// the shorter of them. False when a string could not be made.
bool fill_pairs(JNIEnv* env, const char* const* names, const char* const* values, int count,
                jobjectArray jnames, jobjectArray jvalues) {
    jint room = array_length(env, jnames);
    jint other = array_length(env, jvalues);
    if (other < room)
        room = other;
    if (count > room)
        count = room;
    for (int i = 0; i < count; ++i) {
        const char* texts[2] = {names[i], values[i]};
        jobjectArray arrays[2] = {jnames, jvalues};
        for (int k = 0; k < 2; ++k) {
            jstring s = qvlj_to_java(env, texts[k]);
            if (env->ExceptionCheck())
                return false;
            env->SetObjectArrayElement(arrays[k], i, s);
            if (s)
                env->DeleteLocalRef(s);
            if (env->ExceptionCheck())
                return false;
        }
    }
    return true;
}

jboolean servlet_pairs(JNIEnv* env, jlong logger, jlong servlet, const char* name,
                       const char** qvl_servlet_data::*names,
                       const char** qvl_servlet_data::*values, int qvl_servlet_data::*count,
                       jobjectArray jnames, jobjectArray jvalues) {
    qvlu_log(logger_of(logger), QVL_LOG_TRACE, "Enter %s", name);
    qvl_servlet_data* sd = servlet_of(servlet);
    if (!sd || !(sd->*names) || !(sd->*values) || !jnames || !jvalues)
        return JNI_FALSE;
    return fill_pairs(env, sd->*names, sd->*values, sd->*count, jnames, jvalues) ? JNI_TRUE
                                                                                 : JNI_FALSE;
}

// Copies length bytes into the array; an array too short is refused.
bool copy_bytes(JNIEnv* env, jbyteArray array, const unsigned char* bytes, int length) {
    if (!array || !bytes || length <= 0 || array_length(env, array) < length)
        return false;
    env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte*>(bytes));
    return !env->ExceptionCheck();
}

bool inside(JNIEnv* env, jbyteArray array, jint offset, jint length) {
    if (!array || offset < 0 || length < 0)
        return false;
    return offset <= array_length(env, array) - length;
}

// The string's modified UTF-8 in the request's memory, or null.
char* request_copy(JNIEnv* env, qvl_request_stub* s, jstring string, bool* failed) {
    *failed = false;
    if (!string)
        return nullptr;
    jsize utf = env->GetStringUTFLength(string);
    char* copy = utf < INT_MAX ? static_cast<char*>(s->malloc(s, utf + 1)) : nullptr;
    if (!copy) {
        *failed = true;
        return nullptr;
    }
    env->GetStringUTFRegion(string, 0, env->GetStringLength(string), copy);
    copy[utf] = '\0';
    if (env->ExceptionCheck())
        *failed = true;
    return copy;
}

// One header text of a Java array, copied into the request's memory.
bool request_text(JNIEnv* env, qvl_request_stub* s, jobjectArray array, int i, const char** out) {
    jstring string = static_cast<jstring>(env->GetObjectArrayElement(array, i));
    if (env->ExceptionCheck())
        return false;
    bool failed = false;
    *out = request_copy(env, s, string, &failed);
    if (string)
        env->DeleteLocalRef(string);
    return !failed;
}

}  // namespace

extern "C" {

// ---- NativeServerEntry ---------------------------------------------------

JNIEXPORT jlong JNICALL
Java_com_orvo_servlet_engine_qvllistener_nativeEntry_NativeServerEntry_nativeGetLoggerPointer(
    JNIEnv*, jobject, jlong init) {
    se_init_data* data = qvlj_pointer<se_init_data>(init);
    if (!data)
        return 0;
    qvlu_log(data->logger, QVL_LOG_TRACE, "Enter and exit nativeGetLoggerPointer");
    return qvlj_address(data->logger);
}

JNIEXPORT jstring JNICALL
Java_com_orvo_servlet_engine_qvllistener_nativeEntry_NativeServerEntry_nativeGetBootStrapFileName(
    JNIEnv* env, jobject, jlong init) {
    se_init_data* data = qvlj_pointer<se_init_data>(init);
    if (!data)
        return nullptr;
    qvlu_log(data->logger, QVL_LOG_TRACE, "Enter nativeGetBootStrapFileName");
    jstring result = qvlj_to_java(env, data->boot_props);
    qvlu_log(data->logger, QVL_LOG_TRACE, "Exit nativeGetBootStrapFileName");
    return result;
}

// ---- NativeServerConnection: request fields -------------------------------

#define QVL_CONN(name) \
    Java_com_orvo_servlet_engine_qvllistener_nativeEntry_NativeServerConnection_##name
#define QVL_TEXT_GETTER(name, field)                                                            \
    JNIEXPORT jstring JNICALL QVL_CONN(name)(JNIEnv * env, jobject, jlong logger, jlong stub) { \
        return text_field(env, logger, stub, #name, &qvl_request_stub::field);                  \
    }

QVL_TEXT_GETTER(nativeGetContentType, content_type)
QVL_TEXT_GETTER(nativeGetProtocol, protocol)
QVL_TEXT_GETTER(nativeGetServerName, server_name)
QVL_TEXT_GETTER(nativeGetRemoteHost, remote_host)
QVL_TEXT_GETTER(nativeGetRemoteAddr, remote_addr)
QVL_TEXT_GETTER(nativeGetScheme, scheme)
QVL_TEXT_GETTER(nativeGetMethod, method)
QVL_TEXT_GETTER(nativeGetRequestURI, req_uri)
QVL_TEXT_GETTER(nativeGetQueryString, query_string)
QVL_TEXT_GETTER(nativeGetRemoteUser, remote_user)
QVL_TEXT_GETTER(nativeGetAuthType, auth_type)
#undef QVL_TEXT_GETTER

JNIEXPORT jint JNICALL QVL_CONN(nativeGetContentLength)(JNIEnv*, jobject, jlong, jlong stub) {
    qvl_request_stub* s = stub_of(stub);
    return s ? s->content_length : 0;
}

JNIEXPORT jint JNICALL QVL_CONN(nativeGetServerPort)(JNIEnv*, jobject, jlong, jlong stub) {
    qvl_request_stub* s = stub_of(stub);
    return s ? s->server_port : -1;
}

JNIEXPORT jint JNICALL QVL_CONN(nativeGetNumHeaders)(JNIEnv*, jobject, jlong, jlong stub) {
    qvl_request_stub* s = stub_of(stub);
    return s ? s->num_headers : 0;
}

JNIEXPORT void JNICALL QVL_CONN(nativeGetHeaders)(JNIEnv* env, jobject, jlong logger, jlong stub,
                                                  jobjectArray names, jobjectArray values) {
    qvl_logger* log = logger_of(logger);
    qvlu_log(log, QVL_LOG_TRACE, "Enter nativeGetHeaders\n");
    qvl_request_stub* s = stub_of(stub);
    if (s && s->header_names && s->header_values && s->num_headers > 0)
        fill_pairs(env, s->header_names, s->header_values, s->num_headers, names, values);
    qvlu_log(log, QVL_LOG_TRACE, "Exit nativeGetHeaders\n");
}

JNIEXPORT jstring JNICALL QVL_CONN(nativeGetCookieValue)(JNIEnv* env, jobject, jlong logger,
                                                         jlong stub, jstring name) {
    qvl_logger* log = logger_of(logger);
    qvlu_log(log, QVL_LOG_TRACE, "Enter nativeGetCookieValue\n");
    qvl_request_stub* s = stub_of(stub);
    if (!s || !s->header_names || !s->header_values || !name) {
        qvlu_log(log, QVL_LOG_BAD_INPUT, "Error : NULL input !!!\n");
        return nullptr;
    }
    QvljChars cookie(env, name);
    if (!cookie.get()) {
        qvlu_log(log, QVL_LOG_BAD_INPUT, "Error : Java can not provide the cookie name !!!\n");
        return nullptr;
    }
    const char* start = nullptr;
    int length = 0;
    jstring result = nullptr;
    if (qvlu_find_cookie_value(s, cookie.get(), &start, &length) == 0 && start) {
        char small[kCookieBuffer];
        char* buffer = small;
        if (length + 1 > kCookieBuffer) {
            qvlu_log(log, QVL_LOG_TRACE, "nativeGetCookieValue: big cookie, size: %d.\n",
                     length + 1);
            buffer = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
            if (!buffer) {
                qvlu_log(log, QVL_LOG_ERROR,
                         "nativeGetCookieValue: could not allocate cookie value buffer.\n");
                return nullptr;
            }
        }
        std::memcpy(buffer, start, static_cast<size_t>(length));
        buffer[length] = '\0';
        result = qvlj_to_java(env, buffer);
        if (buffer != small)
            std::free(buffer);
    }
    qvlu_log(log, QVL_LOG_TRACE, "Exit nativeGetCookieValue\n");
    return result;
}

JNIEXPORT jboolean JNICALL QVL_CONN(nativeGetIsSSL)(JNIEnv*, jobject, jlong, jlong stub) {
    qvl_request_stub* s = stub_of(stub);
    return s && s->is_ssl ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL QVL_CONN(nativeGetSSLCertLen)(JNIEnv*, jobject, jlong, jlong stub) {
    qvl_request_stub* s = stub_of(stub);
    return s ? s->ssl_cert_len : 0;
}

JNIEXPORT jboolean JNICALL QVL_CONN(nativeGetSSLCert)(JNIEnv* env, jobject, jlong, jlong stub,
                                                      jbyteArray cert) {
    qvl_request_stub* s = stub_of(stub);
    if (!s || !s->is_ssl || !s->ssl_cert_len)
        return JNI_FALSE;
    return copy_bytes(env, cert, s->ssl_cert, s->ssl_cert_len) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jstring JNICALL QVL_CONN(nativeGetSSLCipher)(JNIEnv* env, jobject, jlong logger,
                                                       jlong stub) {
    qvl_logger* log = logger_of(logger);
    qvlu_log(log, QVL_LOG_TRACE, "Enter nativeGetSSLCipher\n");
    qvl_request_stub* s = stub_of(stub);
    jstring result = s && s->is_ssl ? qvlj_to_java(env, s->cipher) : nullptr;
    qvlu_log(log, QVL_LOG_TRACE, "Exit nativeGetSSLCipher\n");
    return result;
}

JNIEXPORT jint JNICALL QVL_CONN(nativeGetCredBufLen)(JNIEnv*, jobject, jlong, jlong stub) {
    qvl_request_stub* s = stub_of(stub);
    return s ? s->cred_buf_len : 0;
}

JNIEXPORT jint JNICALL QVL_CONN(nativeGetCredBuf)(JNIEnv* env, jobject, jlong, jlong stub,
                                                  jbyteArray cred) {
    qvl_request_stub* s = stub_of(stub);
    if (!s || !s->cred_buf_len || !s->cred_buf)
        return 0;
    return copy_bytes(env, cred, s->cred_buf, s->cred_buf_len) ? 1 : 0;
}

// ---- NativeServerConnection: body and response ----------------------------

JNIEXPORT jint JNICALL QVL_CONN(nativeRead)(JNIEnv* env, jobject, jlong logger, jlong stub,
                                            jbyteArray buffer, jint offset, jint length) {
    qvl_logger* log = logger_of(logger);
    qvlu_log(log, QVL_LOG_TRACE, "Enter nativeRead\n");
    qvl_request_stub* s = stub_of(stub);
    if (!s || !s->read) {
        qvlu_log(log, QVL_LOG_ERROR,
                 "nativeRead: Error: function pointer for read callback function is null\n");
        return -1;
    }
    if (!inside(env, buffer, offset, length))
        return -1;
    jbyte* bytes = env->GetByteArrayElements(buffer, nullptr);
    if (!bytes)
        return -1;
    int count = 0;
    int rc = s->read(s, reinterpret_cast<char*>(bytes) + offset, length, &count);
    env->ReleaseByteArrayElements(buffer, bytes, 0);
    jint result = count;
    if (rc != QVL_SUCCESS && rc != QVL_EOF) {
        qvlu_log(log, QVL_LOG_INFORM, "nativeRead: read callback function returned: %ld \n",
                 static_cast<long>(rc));
        result = -1;
    }
    qvlu_log(log, QVL_LOG_TRACE, "Exiting nativeRead\n");
    return result;
}

JNIEXPORT jint JNICALL QVL_CONN(nativeWrite)(JNIEnv* env, jobject, jlong logger, jlong stub,
                                             jbyteArray buffer, jint offset, jint length) {
    qvl_logger* log = logger_of(logger);
    qvlu_log(log, QVL_LOG_TRACE, "Enter nativeWrite -- threadid=%d\n", thread_id());
    qvl_request_stub* s = stub_of(stub);
    if (!s || !s->write) {
        qvlu_log(log, QVL_LOG_ERROR,
                 "nativeWrite: Error: function pointer for write callback function is null\n");
        return -1;
    }
    if (!inside(env, buffer, offset, length))
        return -1;
    jbyte* bytes = env->GetByteArrayElements(buffer, nullptr);
    if (!bytes)
        return -1;
    int written = 0;
    int rc = s->write(s, reinterpret_cast<const char*>(bytes) + offset, length, &written);
    env->ReleaseByteArrayElements(buffer, bytes, JNI_ABORT);
    jint result = written;
    if (rc != QVL_SUCCESS) {
        qvlu_log(log, QVL_LOG_INFORM, "nativeWrite: write callback function returned: %ld\n",
                 static_cast<long>(rc));
        result = -1;
    }
    qvlu_log(log, QVL_LOG_TRACE, "Exiting nativeWrite -- threadid=%d", thread_id());
    return result;
}

JNIEXPORT void JNICALL QVL_CONN(nativePrepareForWrite)(JNIEnv* env, jobject, jlong logger,
                                                       jlong stub, jint status, jstring reason,
                                                       jobjectArray names, jobjectArray values,
                                                       jint count) {
    qvl_logger* log = logger_of(logger);
    qvl_request_stub* s = stub_of(stub);
    qvlu_log(log, QVL_LOG_TRACE, "Enter nativePrepareForWrite %x %x -- threadid=%d\n",
             s ? log_function(s->prepare_for_write) : 0u, s ? log_function(s->malloc) : 0u,
             thread_id());
    if (!s || !s->prepare_for_write || !s->malloc)
        return;
    qvlu_log(log, QVL_LOG_TRACE, "After Enter nativePrepareForWrite\n");
    if (count < 0) {
        qvlu_log(log, QVL_LOG_ERROR, "nativePrepareForWrite: invalid header count %d.\n",
                 static_cast<int>(count));
        return;
    }
    // The arrays, not the count the caller claims, say how many headers there are.
    jint room = array_length(env, names);
    jint other = array_length(env, values);
    if (other < room)
        room = other;
    if (count > room)
        count = room;
    QvljChars reason_chars(env, reason);
    if (reason_chars.failed())
        return;
    const char** name_texts = nullptr;
    const char** value_texts = nullptr;
    if (count > 0) {
        if (count > INT_MAX / static_cast<jint>(sizeof(char*))) {
            qvlu_log(log, QVL_LOG_ERROR, "nativePrepareForWrite: malloc failed.\n");
            return;
        }
        int size = count * static_cast<int>(sizeof(char*));
        name_texts = static_cast<const char**>(s->malloc(s, size));
        value_texts = static_cast<const char**>(s->malloc(s, size));
        if (!name_texts || !value_texts) {
            qvlu_log(log, QVL_LOG_ERROR, "nativePrepareForWrite: malloc failed.\n");
            return;
        }
        for (jint i = 0; i < count; ++i) {
            if (!request_text(env, s, names, i, &name_texts[i]) ||
                !request_text(env, s, values, i, &value_texts[i])) {
                if (!env->ExceptionCheck())
                    qvlu_log(log, QVL_LOG_ERROR, "nativePrepareForWrite: malloc failed.\n");
                return;
            }
        }
    }
    s->prepare_for_write(s, status, reason_chars.get(), name_texts, value_texts, count);
    qvlu_log(log, QVL_LOG_TRACE, "Exit nativePrepareForWrite -- threadid=%d", thread_id());
}

JNIEXPORT jboolean JNICALL QVL_CONN(nativeSendError)(JNIEnv* env, jobject, jlong logger, jlong stub,
                                                     jint status, jstring reason, jstring message) {
    qvl_logger* log = logger_of(logger);
    qvlu_log(log, QVL_LOG_TRACE, "Enter nativeSendError\n");
    qvl_request_stub* s = stub_of(stub);
    jboolean result = JNI_FALSE;
    if (s && s->send_error) {
        QvljChars reason_chars(env, reason);
        if (reason_chars.failed())
            return JNI_FALSE;
        QvljChars message_chars(env, message);
        if (message_chars.failed())
            return JNI_FALSE;
        if (s->send_error(s, status, reason_chars.get(), message_chars.get()) == QVL_SUCCESS)
            result = JNI_TRUE;
    }
    qvlu_log(log, QVL_LOG_TRACE, "Exit nativeSendError\n");
    return result;
}

// ---- NativeServerConnection: servlet data ---------------------------------

JNIEXPORT jstring JNICALL QVL_CONN(nativeGetServletName)(JNIEnv* env, jobject, jlong logger,
                                                         jlong servlet) {
    return servlet_text(env, logger, servlet, "nativeGetServletName",
                        &qvl_servlet_data::servlet_name);
}

JNIEXPORT jstring JNICALL QVL_CONN(nativeGetServletCode)(JNIEnv* env, jobject, jlong logger,
                                                         jlong servlet) {
    return servlet_text(env, logger, servlet, "nativeGetServletCode",
                        &qvl_servlet_data::servlet_code);
}

JNIEXPORT jstring JNICALL QVL_CONN(nativeGetServletCodeBase)(JNIEnv* env, jobject, jlong logger,
                                                             jlong servlet) {
    return servlet_text(env, logger, servlet, "nativeGetServletCodeBase",
                        &qvl_servlet_data::code_base);
}

JNIEXPORT jint JNICALL QVL_CONN(nativeGetNumInitProps)(JNIEnv*, jobject, jlong logger,
                                                       jlong servlet) {
    qvlu_log(logger_of(logger), QVL_LOG_TRACE, "Enter nativeGetNumInitProps");
    qvl_servlet_data* sd = servlet_of(servlet);
    return sd ? sd->init_count : 0;
}

JNIEXPORT jint JNICALL QVL_CONN(nativeGetNumExtraParams)(JNIEnv*, jobject, jlong logger,
                                                         jlong servlet) {
    qvlu_log(logger_of(logger), QVL_LOG_TRACE, "Enter nativeGetNumExtraParams");
    qvl_servlet_data* sd = servlet_of(servlet);
    return sd ? sd->extra_count : 0;
}

JNIEXPORT jboolean JNICALL QVL_CONN(nativeGetInitProps)(JNIEnv* env, jobject, jlong logger,
                                                        jlong servlet, jobjectArray names,
                                                        jobjectArray values) {
    return servlet_pairs(env, logger, servlet, "nativeGetInitProps", &qvl_servlet_data::init_names,
                         &qvl_servlet_data::init_values, &qvl_servlet_data::init_count, names,
                         values);
}

JNIEXPORT jboolean JNICALL QVL_CONN(nativeGetExtraParams)(JNIEnv* env, jobject, jlong logger,
                                                          jlong servlet, jobjectArray names,
                                                          jobjectArray values) {
    return servlet_pairs(env, logger, servlet, "nativeGetExtraParams",
                         &qvl_servlet_data::extra_names, &qvl_servlet_data::extra_values,
                         &qvl_servlet_data::extra_count, names, values);
}

#undef QVL_CONN

}  // extern "C"
