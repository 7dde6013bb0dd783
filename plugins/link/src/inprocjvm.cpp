// The in-process JVM transport. The router drives one process-wide interface
// record; its state starts (or joins) a JVM in the web server's process and
// hands every request to the engine object by a JNI call. Web-server threads
// attach themselves and keep their own thread record, so no lock is taken;
// create, verify, init and destroy run at the router's start and end.
#include "inprocjvm.h"

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platlibrary.h"
#include "pyxexport.h"
#include "qvlconfig.h"
#include "qvljni.h"
#include "qvllog.h"
#include "qvlutil.h"
#include "qvlvalidate.h"

namespace {

constexpr const char* kEngineClass =
    "com/orvo/servlet/engine/qvllistener/serverqueue/InProcSQEventSource";
constexpr const char* kCtorSign = "(Ljava/lang/String;)V";
constexpr const char* kInitName = "nativeInit";
constexpr const char* kInitSign = "(JJLjava/lang/String;Ljava/lang/String;)I";
constexpr const char* kServiceName = "service";
constexpr const char* kServiceSign = "(JJ)I";
constexpr const char* kDestroyName = "destroy";
constexpr const char* kDestroySign = "()I";
constexpr int kLibPath = 261;
constexpr int kStubPath = 260;
constexpr int kMinSize = 1000;
constexpr int kKeepAttached = 10;  // uses after the attach before a thread detaches

using create_vm_fn = jint(JNICALL*)(JavaVM** vm, void** env, void* args);
using default_args_fn = jint(JNICALL*)(void* args);
using created_vms_fn = jint(JNICALL*)(JavaVM** vms, jsize size, jsize* count);

// Bound by any successful verify, for the life of the process.
create_vm_fn g_create_vm = nullptr;
default_args_fn g_default_args = nullptr;
created_vms_fn g_created_vms = nullptr;

se_interface g_interface = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

pthread_key_t g_slot;
bool g_slot_allocated = false;
JavaVM* g_jvm = nullptr;  // the process's JVM once one was started or joined

inproc_jvm_state* state_of(se_interface* iface) {
    return iface ? static_cast<inproc_jvm_state*>(iface->state) : nullptr;
}

// The JVM's console output is discarded; its exit and abort hooks do nothing
// (the JVM then ends the process itself).
jint JNICALL discard_output(FILE*, const char*, va_list) {
    return 0;
}
void JNICALL ignore_exit(jint) {}
void JNICALL ignore_abort() {}

// A thread that ends while attached would leave the JVM a thread it never
// sees again.
void thread_gone(void* value) {
    auto* rec = static_cast<jvm_thread_rec*>(value);
    if (rec && rec->env && g_jvm)
        g_jvm->DetachCurrentThread();
    delete rec;
}

// ---- Thread attach and release --------------------------------------------

JNIEnv* attach_thread(inproc_jvm_state* state, qvl_logger* logger) {
    jvm_thread_rec* rec =
        g_slot_allocated ? static_cast<jvm_thread_rec*>(pthread_getspecific(g_slot)) : nullptr;
    if (rec && rec->env) {
        ++rec->use_count;
        return rec->env;
    }
    if (!rec && g_slot_allocated) {
        rec = new (std::nothrow) jvm_thread_rec{0, nullptr};
        if (rec && pthread_setspecific(g_slot, rec) != 0) {
            delete rec;
            rec = nullptr;
        }
    }
    JNIEnv* env = nullptr;
    if (!state->jvm ||
        state->jvm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
        qvlu_log(logger, QVL_LOG_ERROR, "Could not attach thread to jvm...\n");
        return nullptr;
    }
    if (rec) {
        rec->use_count = 0;
        rec->env = env;
    }
    return env;
}

void release_thread(inproc_jvm_state* state) {
    jvm_thread_rec* rec =
        g_slot_allocated ? static_cast<jvm_thread_rec*>(pthread_getspecific(g_slot)) : nullptr;
    if (rec && rec->env) {
        if (rec->use_count < kKeepAttached)
            return;
        rec->use_count = 0;
        rec->env = nullptr;
    }
    if (state->jvm)
        state->jvm->DetachCurrentThread();
}

// ---- Exception report -----------------------------------------------------

// The class name of the throwable, or "" when it cannot be had.
std::string class_name_of(JNIEnv* env, jthrowable thrown) {
    std::string name;
    jclass thrown_class = env->GetObjectClass(thrown);
    jmethodID get_class =
        thrown_class ? env->GetMethodID(thrown_class, "getClass", "()Ljava/lang/Class;") : nullptr;
    jobject klass = get_class ? env->CallObjectMethod(thrown, get_class) : nullptr;
    jclass class_class = klass && !env->ExceptionCheck() ? env->GetObjectClass(klass) : nullptr;
    jmethodID get_name =
        class_class ? env->GetMethodID(class_class, "getName", "()Ljava/lang/String;") : nullptr;
    auto text = get_name ? static_cast<jstring>(env->CallObjectMethod(klass, get_name)) : nullptr;
    if (text && !env->ExceptionCheck()) {
        QvljChars chars(env, text);
        if (chars.get())
            name = chars.get();
    }
    env->ExceptionClear();
    for (jobject local : {static_cast<jobject>(text), static_cast<jobject>(class_class), klass,
                          static_cast<jobject>(thrown_class)})
        if (local)
            env->DeleteLocalRef(local);
    return name;
}

// Reports and clears the pending exception; true when there was one.
bool report_exception(JNIEnv* env, const char* step, qvl_logger* logger) {
    if (!env || !step) {
        qvlu_log(logger, QVL_LOG_ERROR, "NULL Input error ...\n");
        return false;
    }
    jthrowable thrown = env->ExceptionOccurred();
    if (!thrown)
        return false;
    env->ExceptionDescribe();  // clears it, too
    std::string name = class_name_of(env, thrown);
    if (name.empty())
        qvlu_log(logger, QVL_LOG_ERROR,
                 "We get exception in the function %s,\n\this is probably memory allocation "
                 "problem\n",
                 step);
    else
        qvlu_log(logger, QVL_LOG_ERROR, "%s get %s exception\n", step, name.c_str());
    env->ExceptionClear();
    env->DeleteLocalRef(thrown);
    return true;
}

// ---- Start-up ---------------------------------------------------------------

int find_class_and_method(JNIEnv* env, const char* class_name, const char* method, const char* sign,
                          jclass* found_class, jmethodID* found_method, qvl_logger* logger) {
    jclass cls = env->FindClass(class_name);
    if (!cls) {
        qvlu_log(logger, QVL_LOG_ERROR, "Could not find class %s ...\n", class_name);
        report_exception(env, "find_class_and_method: FindClass", logger);
        return QVL_FAILURE;
    }
    jmethodID id = env->GetMethodID(cls, method, sign);
    if (!id) {
        qvlu_log(logger, QVL_LOG_ERROR, "Could not find method %s,\nwith sign %s...\n", method,
                 sign);
        report_exception(env, "find_class_and_method: GetMethodID", logger);
        env->DeleteLocalRef(cls);
        return QVL_FAILURE;
    }
    *found_class = cls;
    *found_method = id;
    return QVL_SUCCESS;
}

void drop_engine(JNIEnv* env, inproc_jvm_state* state) {
    if (state->engine)
        env->DeleteGlobalRef(state->engine);
    if (state->engine_class)
        env->DeleteGlobalRef(state->engine_class);
    state->engine = nullptr;
    state->engine_class = nullptr;
}

int instantiate_java_interface(JNIEnv* env, inproc_jvm_state* state, const char* queue,
                               qvl_logger* logger, qvl_props* store) {
    qvlu_log(logger, QVL_LOG_TRACE, "Enter instantiate_java_interfaces\n");
    jclass cls = nullptr;
    jmethodID ctor = nullptr;
    if (find_class_and_method(env, kEngineClass, "<init>", kCtorSign, &cls, &ctor, logger) != 0) {
        qvlu_log(logger, QVL_LOG_ERROR, "Class %s with method %s(%s)was not found\n", kEngineClass,
                 "<init>", kCtorSign);
        return QVL_FAILURE;
    }
    int rc = QVL_FAILURE;
    char stub[kStubPath];
    int size = sizeof stub;
    jstring stub_text = nullptr;
    jobject engine = nullptr;
    state->engine_class = static_cast<jclass>(env->NewGlobalRef(cls));
    if (!state->engine_class) {
        qvlu_log(logger, QVL_LOG_ERROR, "Could not get global reference ...\n");
        report_exception(env, "instantiate_java_interface: NewGlobalRef", logger);
    } else if (cfg_get_stub_lib(store, queue, stub, &size, logger) != 0) {
        qvlu_log(logger, QVL_LOG_ERROR, "Can not get the stub library\n");
    } else {
        // Java loads the natives itself, by their file.
        std::string file = pyxplat::native_library_path(stub);
        qvlu_log(logger, QVL_LOG_TRACE, "The JVM will load the following QVL Stub Library: %s\n",
                 file.c_str());
        stub_text = qvlj_to_java(env, file.c_str());
        if (!stub_text) {
            qvlu_log(logger, QVL_LOG_ERROR, "Error in NULL == input string plugin lib name ...\n");
            report_exception(env, "instantiate_java_interface: NewJavaString", logger);
        } else {
            qvlu_log(logger, QVL_LOG_TRACE,
                     "Creating and Initializing the Native Server Entry...\n");
            engine = env->NewObject(cls, ctor, stub_text);
            if (!engine || env->ExceptionCheck()) {
                qvlu_log(logger, QVL_LOG_ERROR,
                         "Could not create java interface object with NewObject..\n");
                report_exception(env, "instantiate_java_interface: NewObject", logger);
            } else if (!(state->engine = env->NewGlobalRef(engine))) {
                qvlu_log(logger, QVL_LOG_ERROR, "Could not get global reference ...\n");
                report_exception(env, "instantiate_java_interface: NewGlobalRef", logger);
            } else {
                struct Method {
                    const char* name;
                    const char* sign;
                    jmethodID* id;
                } methods[] = {{kInitName, kInitSign, &state->native_init},
                               {kServiceName, kServiceSign, &state->service},
                               {kDestroyName, kDestroySign, &state->destroy}};
                rc = QVL_SUCCESS;
                for (const Method& m : methods) {
                    *m.id = env->GetMethodID(cls, m.name, m.sign);
                    if (!*m.id) {
                        qvlu_log(logger, QVL_LOG_ERROR,
                                 "Could not find method %s,\nwith sign %s...\n", m.name, m.sign);
                        report_exception(env, "instantiate_java_interface: GetMethodID", logger);
                        rc = QVL_FAILURE;
                        break;
                    }
                }
            }
        }
    }
    for (jobject local : {engine, static_cast<jobject>(stub_text), static_cast<jobject>(cls)})
        if (local)
            env->DeleteLocalRef(local);
    if (rc != QVL_SUCCESS) {
        drop_engine(env, state);
        return rc;
    }
    qvlu_log(logger, QVL_LOG_TRACE, "Exiting instantiate_java_interfaces\n");
    return QVL_SUCCESS;
}

// The start-up options of the state, as this JVM spells them.
class StartOptions {
public:
    explicit StartOptions(const inproc_jvm_state* s, qvl_logger* logger) {
        const jvm_options& o = s->options;
        add("-Djava.class.path=" + std::string(s->classpath ? s->classpath : ""));
        hook("vfprintf", reinterpret_cast<void*>(s->output_hook));
        hook("exit", reinterpret_cast<void*>(s->exit_hook));
        hook("abort", reinterpret_cast<void*>(s->abort_hook));
        if (s->jit_property)
            add(std::string("-D") + s->jit_property);
        if (o.native_stack_given)
            add("-Xss" + std::to_string(o.native_stack));
        if (o.java_stack_given)
            qvlu_log(logger, QVL_LOG_TRACE, "javaStackSize %d has no option on this JVM, ignored\n",
                     o.java_stack);
        if (o.min_heap_given)
            add("-Xms" + std::to_string(o.min_heap));
        if (o.max_heap_given)
            add("-Xmx" + std::to_string(o.max_heap));
        if (o.class_gc_given && !o.class_gc)
            add("-Xnoclassgc");
        if (o.async_gc_given)
            qvlu_log(logger, QVL_LOG_TRACE,
                     "disableAsyncGC %d has no option on this JVM, ignored\n", o.disable_async_gc);
        if (o.verify_given && !o.verify)
            add("-Xverify:none");
        // The debugger answers only on this machine: whoever reaches its
        // port runs code in the web server.
        if (o.debug_given && o.debug)
            add("-agentlib:jdwp=transport=dt_socket,server=y,suspend=n,address=127.0.0.1:" +
                std::to_string(o.debug_port));
        if (o.verbose_gc_given && o.verbose_gc)
            add("-verbose:gc");
        if (o.verbose_given && o.verbose)
            add("-verbose:class");
        // SIGTERM, SIGINT and SIGHUP stay the web server's.
        add("-Xrs");
    }

    JavaVMInitArgs* args(JavaVMInitArgs* into) {
        options_.clear();
        for (size_t i = 0; i < texts_.size(); ++i)
            options_.push_back({const_cast<char*>(texts_[i].c_str()), extras_[i]});
        into->nOptions = static_cast<jint>(options_.size());
        into->options = options_.data();
        into->ignoreUnrecognized = JNI_FALSE;
        return into;
    }

private:
    void add(const std::string& text) {
        texts_.push_back(text);
        extras_.push_back(nullptr);
    }
    void hook(const char* name, void* function) {
        texts_.push_back(name);
        extras_.push_back(function);
    }

    std::vector<std::string> texts_;
    std::vector<void*> extras_;
    std::vector<JavaVMOption> options_;
};

int start_jvm(inproc_jvm_state* state, JNIEnv** env, qvl_logger* logger) {
    qvlu_log(logger, QVL_LOG_TRACE, "Enter start_jvm.\n");
    *env = nullptr;
    // This JVM refuses the 1.1 start-up record: the 1.2 one carries the same
    // fields as options.
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_2;
    if (!g_default_args || g_default_args(&args) != JNI_OK) {
        qvlu_log(logger, QVL_LOG_ERROR, "The function g_JNI_GetDefaultJavaVMInitArgs is failed\n");
        return QVL_FAILURE;
    }
    qvlu_log(logger, QVL_LOG_TRACE, "After JNI_GetDefaultJavaVMInitArgs %u.\n",
             static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(state)));
    qvlu_log(logger, QVL_LOG_TRACE, "After JNI_GetDefaultJavaVMInitArgs %s.\n",
             state->classpath ? state->classpath : "");
    if (state->jit_property)
        qvlu_log(logger, QVL_LOG_TRACE, "Setting JIT property: %s\n", state->jit_property);
    jsize count = 0;
    state->jvm = nullptr;
    if (!g_created_vms || g_created_vms(&state->jvm, 1, &count) != JNI_OK) {
        qvlu_log(logger, QVL_LOG_ERROR, "Called JNI_GetCreatedJavaVMs is failed\n");
        count = 0;
    }
    if (count > 0 && state->jvm) {
        qvlu_log(logger, QVL_LOG_TRACE,
                 "Called JNI_GetCreatedJavaVMs...JVM already created ... attach current thread "
                 "to the JVM.\n");
        g_jvm = state->jvm;
        *env = attach_thread(state, logger);
        return *env ? QVL_SUCCESS : QVL_FAILURE;
    }
    state->jvm = nullptr;
    qvlu_log(logger, QVL_LOG_TRACE,
             "Called JNI_GetCreatedJavaVMs...no JVMs created yet ... so we will create one.\n");
    StartOptions options(state, logger);
    if (!g_create_vm ||
        g_create_vm(&state->jvm, reinterpret_cast<void**>(env), options.args(&args)) != JNI_OK) {
        qvlu_log(logger, QVL_LOG_ERROR, "Error from JNI_CreateJavaVM. Unable to create JVM.\n");
        state->jvm = nullptr;
        *env = nullptr;
        return QVL_FAILURE;
    }
    g_jvm = state->jvm;
    qvlu_log(logger, QVL_LOG_TRACE, "Created Java VM.\n");
    qvlu_log(logger, QVL_LOG_TRACE, "Exiting start_jvm.\n");
    return QVL_SUCCESS;
}

// ---- The Java calls ---------------------------------------------------------

int java_init(inproc_jvm_state* state, se_init_data* init, qvl_logger* logger) {
    if (!state || !init) {
        qvlu_log(logger, QVL_LOG_ERROR,
                 "No servlet engine interface pointer or initialization data provided.");
        return QVL_INVALID_INPUT;
    }
    state->init = init;
    JNIEnv* env = attach_thread(state, logger);
    if (!env)
        return QVL_FAILURE;
    int rc = QVL_FAILURE;
    jstring boot = qvlj_to_java(env, init->boot_props);
    jstring command = boot || !init->boot_props ? qvlj_to_java(env, state->command_line) : nullptr;
    if ((init->boot_props && !boot) || !command) {
        qvlu_log(logger, QVL_LOG_ERROR, "init : Failed to generate a Java string\n");
        env->ExceptionClear();
    } else {
        qvlu_log(logger, QVL_LOG_TRACE, "init : Before the call to java\n");
        jint result = env->CallIntMethod(state->engine, state->native_init, qvlj_address(init),
                                         qvlj_address(init->logger), boot, command);
        qvlu_log(logger, QVL_LOG_TRACE, "init : After the call to java\n");
        // A thrown exception answers 0 and would stay pending on this thread.
        if (report_exception(env, kInitName, logger)) {
            rc = QVL_FAILURE;
        } else if (result != 0) {
            qvlu_log(logger, QVL_LOG_ERROR,
                     "NativeServerEntry init method failed with return value: %ld\n",
                     static_cast<long>(result));
        } else {
            rc = QVL_SUCCESS;
        }
    }
    if (boot)
        env->DeleteLocalRef(boot);
    if (command)
        env->DeleteLocalRef(command);
    release_thread(state);
    return rc;
}

int java_service(inproc_jvm_state* state, qvl_request_stub* stub, qvl_servlet_data* servlet,
                 qvl_logger* logger) {
    if (!state) {
        qvlu_log(logger, QVL_LOG_ERROR, "No servlet engine interface pointer provided.");
        return QVL_INVALID_INPUT;
    }
    JNIEnv* env = attach_thread(state, logger);
    if (!env)
        return QVL_FAILURE;
    qvlu_log(logger, QVL_LOG_TRACE, "service : Before the call to java\n");
    jint result = env->CallIntMethod(state->engine, state->service, qvlj_address(stub),
                                     qvlj_address(servlet));
    qvlu_log(logger, QVL_LOG_TRACE, "service : After the call to java\n");
    bool thrown = report_exception(env, kServiceName, logger);
    release_thread(state);
    return thrown || result < 0 ? QVL_FAILURE : QVL_SUCCESS;
}

int java_destroy(inproc_jvm_state* state, qvl_logger* logger) {
    qvlu_log(logger, QVL_LOG_TRACE, "Enterred qvl_destroy");
    JNIEnv* env = attach_thread(state, logger);
    if (!env)
        return QVL_FAILURE;
    qvlu_log(logger, QVL_LOG_TRACE, "destroy : Before the call to java\n");
    env->CallIntMethod(state->engine, state->destroy);
    bool thrown = report_exception(env, kDestroyName, logger);
    drop_engine(env, state);
    qvlu_log(logger, QVL_LOG_TRACE, "destroy : After the call to java\n");
    release_thread(state);
    return thrown ? QVL_FAILURE : QVL_SUCCESS;
}

// ---- The interface's operations ---------------------------------------------

int sei_verify_interface_configuration(se_interface* iface, const char* queue, qvl_props* store,
                                       qvl_logger* logger) {
    inproc_jvm_state* state = state_of(iface);
    if (!state)
        return QVL_INVALID_INPUT;
    if (state->verified)
        return QVL_SUCCESS;
    int rc = internal_sei_verify_interface_configuration(store, queue, logger);
    if (rc == QVL_SUCCESS)
        state->verified = 1;
    return rc;
}

int sei_init_se_interface(se_interface* iface, const char* queue, qvl_props* store,
                          qvl_logger* logger) {
    inproc_jvm_state* state = state_of(iface);
    if (!state)
        return QVL_INVALID_INPUT;
    if (state->initialised)
        return state->verified ? QVL_SUCCESS : QVL_NOT_INITIALISED;
    int rc = internal_sei_init_se_interface(state, queue, store, logger);
    if (rc == QVL_SUCCESS)
        state->initialised = 1;
    return rc;
}

int sei_pass_init_request(se_interface* iface, se_init_data* init, int send, qvl_logger* logger) {
    inproc_jvm_state* state = state_of(iface);
    if (!state)
        return QVL_INVALID_INPUT;
    if (!state->initialised)
        return QVL_NOT_INITIALISED;
    if (send)
        return java_init(state, init, logger);
    state->init = init;
    return QVL_SUCCESS;
}

int sei_mediate_service(se_interface* iface, qvl_request_stub* stub, qvl_servlet_data* servlet,
                        qvl_logger* logger) {
    inproc_jvm_state* state = state_of(iface);
    if (!state)
        return QVL_INVALID_INPUT;
    if (!state->initialised)
        return QVL_NOT_INITIALISED;
    return java_service(state, stub, servlet, logger);
}

int sei_destroy_se_interface(se_interface** address, qvl_logger* logger) {
    inproc_jvm_state* state = address ? state_of(*address) : nullptr;
    if (!state)
        return QVL_INVALID_INPUT;
    if (g_slot_allocated) {
        pthread_key_delete(g_slot);
        g_slot_allocated = false;
    }
    int rc = QVL_SUCCESS;
    bool freed = true;
    if (state->initialised) {
        if (--state->ref_count > 0)
            freed = false;
        else
            rc = java_destroy(state, logger);
    }
    *address = nullptr;
    if (freed) {
        // The class path and the JIT property of an initialised state stay:
        // the JVM that was started with them lives on.
        if (!state->initialised) {
            std::free(state->classpath);
            std::free(state->jit_property);
        }
        std::free(state);
        g_interface.state = nullptr;
    }
    return rc;
}

int get_size_option(int (*getter)(qvl_props*, const char*, int*, qvl_logger*), qvl_props* store,
                    const char* queue, bool* given, int* value, qvl_logger* logger) {
    int v = 0;
    if (getter(store, queue, &v, logger) == QVL_SUCCESS && v > kMinSize) {
        *given = true;
        *value = v;
    }
    return QVL_SUCCESS;
}

void get_flag_option(int (*getter)(qvl_props*, const char*, int*, qvl_logger*), qvl_props* store,
                     const char* queue, bool* given, unsigned char* value, qvl_logger* logger) {
    int v = 0;
    if (getter(store, queue, &v, logger) == QVL_SUCCESS) {
        *given = true;
        *value = static_cast<unsigned char>(v & 0xFF);
    }
}

void get_int_flag(int (*getter)(qvl_props*, const char*, int*, qvl_logger*), qvl_props* store,
                  const char* queue, bool* given, int* value, qvl_logger* logger) {
    int v = 0;
    if (getter(store, queue, &v, logger) == QVL_SUCCESS) {
        *given = true;
        *value = v;
    }
}

}  // namespace

// ---- Verify and init ----------------------------------------------------------

int internal_sei_verify_interface_configuration(qvl_props* store, const char* queue,
                                                qvl_logger* logger) {
    static const char* const kName = "internal_sei_verify_interface_configuration";
    if (!store) {
        qvlu_log(logger, QVL_LOG_ERROR, "No bootstrap properties provided.");
        return QVL_INVALID_INPUT;
    }
    if (validate_stub_lib(store, queue, logger) != 0) {
        qvlu_log(logger, QVL_LOG_ERROR, "%s: Error in servlet engine stub library.\n", kName);
        return QVL_FAILURE;
    }
    if (validate_java_cp_generation(store, queue, logger) != 0) {
        qvlu_log(logger, QVL_LOG_ERROR, "%s:  Error in class path generation.\n", kName);
        return QVL_FAILURE;
    }
    struct Check {
        int (*check)(qvl_props*, const char*, qvl_logger*);
        const char* what;
    } checks[] = {{validate_java_lib_path, "the java lib path"},
                  {validate_java_lib, "the java library"},
                  {validate_java_path, "the java binary path"},
                  {validate_java_exe, "the java binary path"}};
    for (const Check& c : checks) {
        if (c.check(store, queue, logger) != 0) {
            qvlu_log(logger, QVL_LOG_ERROR, "%s: Error validating %s\n", kName, c.what);
            return QVL_INVALID_INPUT;
        }
    }
    qvlu_log(logger, QVL_LOG_TRACE, "Loading the java library\n");
    int debug = 0;
    char library[kLibPath];
    int size = sizeof library;
    if (cfg_get_use_debug(store, queue, &debug, logger) != 0 ||
        cfg_get_java_lib(store, queue, library, &size, debug, logger) != 0) {
        qvlu_log(logger, QVL_LOG_ERROR, "Error can not get the java library name\n");
        return QVL_FAILURE;
    }
    qvlu_log(logger, QVL_LOG_TRACE, "Java Library that will be loaded: %s\n", library);
    char error_text[256];
    void* handle = nullptr;
    int rc = qvlu_load_library(error_text, sizeof error_text, library, &handle);
    if (rc != 0) {
        qvlu_log(logger, QVL_LOG_ERROR, "Error %d loading java library: %s\n", rc,
                 pyxplat::last_library_error().c_str());
        return QVL_FAILURE;
    }
    struct Entry {
        const char* name;
        const char* failure;
        void* found;
    } entries[] = {
        {"JNI_CreateJavaVM", "Error loading function pointer for JNI_CreateJavaVM\n", nullptr},
        {"JNI_GetDefaultJavaVMInitArgs",
         "Error loading func ptr for JNI_GetDefaultJavaVMInitArgs\n", nullptr},
        {"JNI_GetCreatedJavaVMs", "Error loading func ptr for JNI_GetCreatedJavaVMs\n", nullptr}};
    for (Entry& e : entries) {
        if (qvlu_get_proc(handle, 0, e.name, &e.found) != 0 || !e.found) {
            qvlu_log(logger, QVL_LOG_ERROR, "%s", e.failure);
            return QVL_FAILURE;
        }
    }
    g_create_vm = reinterpret_cast<create_vm_fn>(entries[0].found);
    g_default_args = reinterpret_cast<default_args_fn>(entries[1].found);
    g_created_vms = reinterpret_cast<created_vms_fn>(entries[2].found);
    qvlu_log(logger, QVL_LOG_TRACE, "Loaded %s and function pointers successfully.\n", library);
    return QVL_SUCCESS;
}

int open_java_vm(inproc_jvm_state* state, const char* queue, qvl_props* store, qvl_logger* logger) {
    jvm_options& o = state->options;
    o = jvm_options{};
    get_size_option(cfg_get_native_stack_sz, store, queue, &o.native_stack_given, &o.native_stack,
                    logger);
    get_size_option(cfg_get_java_stack_sz, store, queue, &o.java_stack_given, &o.java_stack,
                    logger);
    get_size_option(cfg_get_min_heap_sz, store, queue, &o.min_heap_given, &o.min_heap, logger);
    get_size_option(cfg_get_max_heap_sz, store, queue, &o.max_heap_given, &o.max_heap, logger);
    get_flag_option(cfg_get_use_class_gc, store, queue, &o.class_gc_given, &o.class_gc, logger);
    get_flag_option(cfg_get_use_async_gc, store, queue, &o.async_gc_given, &o.disable_async_gc,
                    logger);
    get_flag_option(cfg_get_use_verify, store, queue, &o.verify_given, &o.verify, logger);
    int debug = 0;
    int port = 0;
    if (cfg_get_use_debug(store, queue, &debug, logger) == QVL_SUCCESS && debug &&
        cfg_get_debug_port(store, queue, &port, logger) == QVL_SUCCESS) {
        o.debug_given = true;
        o.debug = static_cast<unsigned char>(debug & 0xFF);
        o.debug_port = port;
    }
    get_int_flag(cfg_get_use_verbose_gc, store, queue, &o.verbose_gc_given, &o.verbose_gc, logger);
    get_int_flag(cfg_get_use_verbose, store, queue, &o.verbose_given, &o.verbose, logger);
    const char* jit = nullptr;
    if (cfg_get_jit_raw(store, queue, &jit, logger) != QVL_SUCCESS)
        return QVL_FAILURE;
    std::free(state->jit_property);
    state->jit_property = nullptr;
    if (jit) {
        static const char kPrefix[] = "java.compiler=";
        size_t n = sizeof kPrefix + std::strlen(jit);
        state->jit_property = static_cast<char*>(std::malloc(n));
        if (!state->jit_property) {
            qvlu_log(logger, QVL_LOG_ERROR, "Error allocation memory for jit_property\n");
            return QVL_FAILURE;
        }
        std::snprintf(state->jit_property, n, "%s%s", kPrefix, jit);
    }
    qvlu_log(logger, QVL_LOG_TRACE, "Exit open_java_vm\n");
    return QVL_SUCCESS;
}

int internal_sei_init_se_interface(inproc_jvm_state* state, const char* queue, qvl_props* store,
                                   qvl_logger* logger) {
    if (!state || !store) {
        qvlu_log(logger, QVL_LOG_ERROR,
                 "internal_sei_init_se_interface : No bootstrap properties provided.");
        return QVL_INVALID_INPUT;
    }
    const char* libpath = nullptr;
    if (cfg_get_java_libpath_raw(store, queue, &libpath, logger) == QVL_SUCCESS && libpath)
        qvlu_append_path_env(libpath);
    state->init = nullptr;
    int use_system = 0;
    const char* configured = nullptr;
    const char* root = nullptr;
    int size = sizeof state->command_line;
    int rc = QVL_FAILURE;
    if (cfg_get_use_sys_cp(store, queue, &use_system, logger) == QVL_SUCCESS &&
        cfg_get_java_cp_raw(store, queue, &configured, logger) == QVL_SUCCESS &&
        cfg_get_server_root_raw(store, queue, &root, logger) == QVL_SUCCESS &&
        cfg_get_engine_cmd_line_params(store, queue, state->command_line, &size, logger) ==
            QVL_SUCCESS) {
        std::free(state->classpath);
        state->classpath = construct_classpath(logger, root, use_system, configured);
        JNIEnv* env = nullptr;
        if (state->classpath && open_java_vm(state, queue, store, logger) == QVL_SUCCESS &&
            start_jvm(state, &env, logger) == QVL_SUCCESS && env) {
            rc = instantiate_java_interface(env, state, queue, logger, store);
            if (rc == QVL_SUCCESS)
                qvlu_log(logger, QVL_LOG_TRACE,
                         "internal_sei_init_se_interface : JNI Based interface to Halvane was "
                         "generated\n");
            release_thread(state);
        }
    }
    if (rc != QVL_SUCCESS) {
        std::free(state->classpath);
        std::free(state->jit_property);
        state->classpath = nullptr;
        state->jit_property = nullptr;
    }
    qvlu_log(logger, QVL_LOG_TRACE, "internal_sei_init_se_interface : Exit ...");
    return rc;
}

extern "C" PYX_EXPORT int sei_create_se_interface(se_interface** iface, qvl_props* props,
                                                  qvl_logger* logger) {
    if (!iface || !props) {
        qvlu_log(logger, QVL_LOG_BAD_INPUT, "Error : sei_create_se_interface NULL input\n");
        return QVL_INVALID_INPUT;
    }
    if (!g_slot_allocated)
        g_slot_allocated = pthread_key_create(&g_slot, thread_gone) == 0;
    auto* state = static_cast<inproc_jvm_state*>(g_interface.state);
    if (state) {
        ++state->ref_count;
    } else {
        state = static_cast<inproc_jvm_state*>(std::calloc(1, sizeof(inproc_jvm_state)));
        if (!state) {
            *iface = nullptr;
            return QVL_FAILURE;
        }
        state->ref_count = 1;
        state->output_hook = discard_output;
        state->exit_hook = ignore_exit;
        state->abort_hook = ignore_abort;
        g_interface.state = state;
        g_interface.verify = sei_verify_interface_configuration;
        g_interface.init =
            reinterpret_cast<sei_any_fn>(static_cast<sei_jvm_init_fn>(sei_init_se_interface));
        g_interface.destroy = sei_destroy_se_interface;
        g_interface.pass_init_request = sei_pass_init_request;
        g_interface.mediate_service = sei_mediate_service;
    }
    *iface = &g_interface;
    return QVL_SUCCESS;
}
