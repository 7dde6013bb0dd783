// Native records for the Java tests of the request-connection natives: a
// request stub whose callbacks record what they were given, servlet data,
// init records and a logger that keeps its text.
#include <jni.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "linktest_StubFixture.h"
#include "qvlrecords.h"

namespace {

template <typename T>
T* from(jlong address) {
    return reinterpret_cast<T*>(static_cast<std::intptr_t>(address));
}
jlong to(const void* p) {
    return static_cast<jlong>(reinterpret_cast<std::intptr_t>(p));
}

std::string bytes_of(JNIEnv* env, jbyteArray array) {
    if (!array)
        return std::string();
    jsize n = env->GetArrayLength(array);
    std::string s(static_cast<size_t>(n), '\0');
    env->GetByteArrayRegion(array, 0, n, reinterpret_cast<jbyte*>(&s[0]));
    return s;
}

jbyteArray array_of(JNIEnv* env, const std::string& s) {
    jbyteArray a = env->NewByteArray(static_cast<jsize>(s.size()));
    if (a)
        env->SetByteArrayRegion(a, 0, static_cast<jsize>(s.size()),
                                reinterpret_cast<const jbyte*>(s.data()));
    return a;
}

std::string utf(JNIEnv* env, jstring s) {
    const char* c = env->GetStringUTFChars(s, nullptr);
    std::string out = c ? c : "";
    if (c)
        env->ReleaseStringUTFChars(s, c);
    return out;
}

// Texts with stable addresses, kept until the record is freed.
class Texts {
public:
    ~Texts() {
        for (char* t : texts_) std::free(t);
    }
    const char* keep(const std::string& s) {
        char* t = static_cast<char*>(std::malloc(s.size() + 1));
        std::memcpy(t, s.data(), s.size());
        t[s.size()] = '\0';
        texts_.push_back(t);
        return t;
    }
    // An array of NULL-able texts: a null element of the Java array is NULL.
    const char** keep_array(JNIEnv* env, jobjectArray array) {
        if (!array)
            return nullptr;
        jsize n = env->GetArrayLength(array);
        const char** out =
            static_cast<const char**>(std::calloc(static_cast<size_t>(n) + 1, sizeof(char*)));
        texts_.push_back(reinterpret_cast<char*>(out));
        for (jsize i = 0; i < n; ++i) {
            auto b = static_cast<jbyteArray>(env->GetObjectArrayElement(array, i));
            out[i] = b ? keep(bytes_of(env, b)) : nullptr;
            if (b)
                env->DeleteLocalRef(b);
        }
        return out;
    }

private:
    std::vector<char*> texts_;
};

struct Fixture {
    qvl_request_stub stub{};
    Texts texts;
    int read_result = QVL_SUCCESS;
    std::string read_data;
    size_t read_pos = 0;
    int write_result = QVL_SUCCESS;
    int send_error_result = QVL_SUCCESS;
    int prepare_result = QVL_SUCCESS;
    std::string written;
    std::string calls;
    std::vector<void*> allocations;
};

Fixture* fixture_of(qvl_request_stub* stub) {
    return stub ? static_cast<Fixture*>(stub->context) : nullptr;
}

std::string text_or_null(const char* t) {
    return t ? std::string(t) : std::string("(null)");
}

int fx_read(qvl_request_stub* stub, char* buffer, int size, int* count) {
    Fixture* f = fixture_of(stub);
    size_t n = f->read_data.size() - f->read_pos;
    if (n > static_cast<size_t>(size))
        n = static_cast<size_t>(size);
    std::memcpy(buffer, f->read_data.data() + f->read_pos, n);
    f->read_pos += n;
    *count = static_cast<int>(n);
    f->calls += "read " + std::to_string(size) + "\n";
    return f->read_result;
}

int fx_write(qvl_request_stub* stub, const char* data, int size, int* written) {
    Fixture* f = fixture_of(stub);
    f->calls += "write " + std::to_string(size) + "\n";
    if (f->write_result != QVL_SUCCESS)
        return f->write_result;
    f->written.append(data, static_cast<size_t>(size));
    *written = size;
    return QVL_SUCCESS;
}

int fx_prepare(qvl_request_stub* stub, int status, const char* reason, const char** names,
               const char** values, int count) {
    Fixture* f = fixture_of(stub);
    f->calls += "prepare " + std::to_string(status) + " " + text_or_null(reason) + " " +
                std::to_string(count);
    for (int i = 0; i < count; ++i)
        f->calls += " [" + text_or_null(names[i]) + ": " + text_or_null(values[i]) + "]";
    f->calls += "\n";
    return f->prepare_result;
}

int fx_send_error(qvl_request_stub* stub, int status, const char* reason, const char* message) {
    Fixture* f = fixture_of(stub);
    f->calls += "send_error " + std::to_string(status) + " " + text_or_null(reason) + " " +
                text_or_null(message) + "\n";
    return f->send_error_result;
}

void* fx_malloc(qvl_request_stub* stub, int size) {
    Fixture* f = fixture_of(stub);
    void* p = size > 0 ? std::malloc(static_cast<size_t>(size)) : nullptr;
    if (p)
        f->allocations.push_back(p);
    return p;
}

const char** text_field(qvl_request_stub& s, const std::string& name) {
    static const struct {
        const char* name;
        const char* qvl_request_stub::*field;
    } kFields[] = {
        {"scheme", &qvl_request_stub::scheme},
        {"method", &qvl_request_stub::method},
        {"protocol", &qvl_request_stub::protocol},
        {"req_uri", &qvl_request_stub::req_uri},
        {"remote_addr", &qvl_request_stub::remote_addr},
        {"remote_host", &qvl_request_stub::remote_host},
        {"remote_user", &qvl_request_stub::remote_user},
        {"auth_type", &qvl_request_stub::auth_type},
        {"query_string", &qvl_request_stub::query_string},
        {"server_name", &qvl_request_stub::server_name},
        {"cipher", &qvl_request_stub::cipher},
        {"content_type", &qvl_request_stub::content_type},
    };
    for (const auto& f : kFields)
        if (name == f.name)
            return &(s.*(f.field));
    return nullptr;
}

int* number_field(qvl_request_stub& s, const std::string& name) {
    static const struct {
        const char* name;
        int qvl_request_stub::*field;
    } kFields[] = {
        {"version", &qvl_request_stub::version},
        {"server_port", &qvl_request_stub::server_port},
        {"is_ssl", &qvl_request_stub::is_ssl},
        {"ssl_cert_len", &qvl_request_stub::ssl_cert_len},
        {"content_length", &qvl_request_stub::content_length},
        {"num_headers", &qvl_request_stub::num_headers},
        {"host_id", &qvl_request_stub::host_id},
        {"cred_buf_len", &qvl_request_stub::cred_buf_len},
    };
    for (const auto& f : kFields)
        if (name == f.name)
            return &(s.*(f.field));
    return nullptr;
}

// A logger sink that keeps every text it is given.
struct CaptureLogger {
    qvl_logger sink;  // first, so that the sink's address is the record's
    std::mutex lock;
    std::string text;
};

void capture(qvl_logger* sink, int, const char* text) {
    auto* c = reinterpret_cast<CaptureLogger*>(sink);
    std::lock_guard<std::mutex> guard(c->lock);
    c->text += text ? text : "";
}

struct InitRecord {
    se_init_data init{};
    Texts texts;
};

struct ServletRecord {
    qvl_servlet_data servlet{};
    Texts texts;
};

int count_of(JNIEnv* env, jobjectArray a) {
    return a ? env->GetArrayLength(a) : 0;
}

}  // namespace

extern "C" {

#define FX(name) Java_linktest_StubFixture_##name

JNIEXPORT jlong JNICALL FX(newStub)(JNIEnv*, jclass) {
    auto* f = new Fixture;
    f->stub.version = 1;
    f->stub.context = f;
    f->stub.read = fx_read;
    f->stub.write = fx_write;
    f->stub.prepare_for_write = fx_prepare;
    f->stub.send_error = fx_send_error;
    f->stub.malloc = fx_malloc;
    return to(&f->stub);
}

JNIEXPORT jlong JNICALL FX(newBareStub)(JNIEnv*, jclass) {
    auto* stub = new qvl_request_stub{};
    stub->version = 1;
    return to(stub);
}

JNIEXPORT void JNICALL FX(freeBareStub)(JNIEnv*, jclass, jlong stub) {
    delete from<qvl_request_stub>(stub);
}

JNIEXPORT void JNICALL FX(freeStub)(JNIEnv*, jclass, jlong stub) {
    Fixture* f = fixture_of(from<qvl_request_stub>(stub));
    if (!f)
        return;
    for (void* p : f->allocations) std::free(p);
    delete f;
}

JNIEXPORT void JNICALL FX(setText)(JNIEnv* env, jclass, jlong stub, jstring field,
                                   jbyteArray latin1) {
    Fixture* f = fixture_of(from<qvl_request_stub>(stub));
    const char** slot = text_field(f->stub, utf(env, field));
    if (slot)
        *slot = latin1 ? f->texts.keep(bytes_of(env, latin1)) : nullptr;
}

JNIEXPORT void JNICALL FX(setNumber)(JNIEnv* env, jclass, jlong stub, jstring field, jint value) {
    Fixture* f = fixture_of(from<qvl_request_stub>(stub));
    int* slot = number_field(f->stub, utf(env, field));
    if (slot)
        *slot = value;
}

JNIEXPORT void JNICALL FX(setBytes)(JNIEnv* env, jclass, jlong stub, jstring field,
                                    jbyteArray bytes) {
    Fixture* f = fixture_of(from<qvl_request_stub>(stub));
    std::string name = utf(env, field);
    auto* data = bytes ? reinterpret_cast<const unsigned char*>(f->texts.keep(bytes_of(env, bytes)))
                       : nullptr;
    if (name == "ssl_cert")
        f->stub.ssl_cert = data;
    else if (name == "cred_buf")
        f->stub.cred_buf = data;
}

JNIEXPORT void JNICALL FX(setHeaders)(JNIEnv* env, jclass, jlong stub, jobjectArray names,
                                      jobjectArray values, jint count) {
    Fixture* f = fixture_of(from<qvl_request_stub>(stub));
    f->stub.header_names = f->texts.keep_array(env, names);
    f->stub.header_values = f->texts.keep_array(env, values);
    f->stub.num_headers = count;
}

JNIEXPORT void JNICALL FX(setReadResult)(JNIEnv* env, jclass, jlong stub, jint result,
                                         jbyteArray data) {
    Fixture* f = fixture_of(from<qvl_request_stub>(stub));
    f->read_result = result;
    f->read_data = bytes_of(env, data);
    f->read_pos = 0;
}

JNIEXPORT void JNICALL FX(setResults)(JNIEnv*, jclass, jlong stub, jint write, jint prepare,
                                      jint send_error) {
    Fixture* f = fixture_of(from<qvl_request_stub>(stub));
    f->write_result = write;
    f->prepare_result = prepare;
    f->send_error_result = send_error;
}

JNIEXPORT void JNICALL FX(dropCallback)(JNIEnv* env, jclass, jlong stub, jstring name) {
    Fixture* f = fixture_of(from<qvl_request_stub>(stub));
    std::string n = utf(env, name);
    if (n == "read")
        f->stub.read = nullptr;
    else if (n == "write")
        f->stub.write = nullptr;
    else if (n == "prepare_for_write")
        f->stub.prepare_for_write = nullptr;
    else if (n == "send_error")
        f->stub.send_error = nullptr;
    else if (n == "malloc")
        f->stub.malloc = nullptr;
}

JNIEXPORT jbyteArray JNICALL FX(written)(JNIEnv* env, jclass, jlong stub) {
    return array_of(env, fixture_of(from<qvl_request_stub>(stub))->written);
}

JNIEXPORT jbyteArray JNICALL FX(calls)(JNIEnv* env, jclass, jlong stub) {
    Fixture* f = fixture_of(from<qvl_request_stub>(stub));
    std::string calls;
    calls.swap(f->calls);
    return array_of(env, calls);
}

JNIEXPORT jlong JNICALL FX(newLogger)(JNIEnv*, jclass) {
    auto* c = new CaptureLogger;
    c->sink = qvl_logger{1, nullptr, 15, nullptr, capture};
    return to(&c->sink);
}

JNIEXPORT jbyteArray JNICALL FX(loggerText)(JNIEnv* env, jclass, jlong logger) {
    auto* c = from<CaptureLogger>(logger);
    std::string text;
    {
        std::lock_guard<std::mutex> guard(c->lock);
        text = c->text;
        c->text.clear();
    }
    return array_of(env, text);
}

JNIEXPORT void JNICALL FX(freeLogger)(JNIEnv*, jclass, jlong logger) {
    delete from<CaptureLogger>(logger);
}

JNIEXPORT jlong JNICALL FX(newInit)(JNIEnv* env, jclass, jbyteArray boot_props, jlong logger) {
    auto* r = new InitRecord;
    r->init.version = 1;
    r->init.boot_props = boot_props ? r->texts.keep(bytes_of(env, boot_props)) : nullptr;
    r->init.logger = from<qvl_logger>(logger);
    return to(&r->init);
}

JNIEXPORT void JNICALL FX(freeInit)(JNIEnv*, jclass, jlong init) {
    delete from<InitRecord>(init);
}

JNIEXPORT jlong JNICALL FX(newServlet)(JNIEnv* env, jclass, jbyteArray name, jbyteArray code,
                                       jbyteArray base, jobjectArray init_names,
                                       jobjectArray init_values, jobjectArray extra_names,
                                       jobjectArray extra_values) {
    auto* r = new ServletRecord;
    qvl_servlet_data& s = r->servlet;
    s.version = 1;
    s.servlet_name = name ? r->texts.keep(bytes_of(env, name)) : nullptr;
    s.servlet_code = code ? r->texts.keep(bytes_of(env, code)) : nullptr;
    s.code_base = base ? r->texts.keep(bytes_of(env, base)) : nullptr;
    s.init_names = r->texts.keep_array(env, init_names);
    s.init_values = r->texts.keep_array(env, init_values);
    s.init_count = count_of(env, init_names);
    s.extra_names = r->texts.keep_array(env, extra_names);
    s.extra_values = r->texts.keep_array(env, extra_values);
    s.extra_count = count_of(env, extra_names);
    return to(&r->servlet);
}

JNIEXPORT void JNICALL FX(freeServlet)(JNIEnv*, jclass, jlong servlet) {
    delete from<ServletRecord>(servlet);
}

#undef FX

}  // extern "C"
