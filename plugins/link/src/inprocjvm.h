// The in-process JVM transport: a queue of type "JNI" runs the servlet
// engine in a JVM inside the web server's own process, reached only through
// the JNI invocation interface of the configured JVM library.
#ifndef INPROCJVM_H
#define INPROCJVM_H

#include <jni.h>

#include "qvlrecords.h"

constexpr int kJvmCommandLine = 1024;

// One "given" flag and one value per start-up option of the queue.
struct jvm_options {
    bool native_stack_given;
    int native_stack;
    bool java_stack_given;
    int java_stack;
    bool min_heap_given;
    int min_heap;
    bool max_heap_given;
    int max_heap;
    bool class_gc_given;
    unsigned char class_gc;
    bool async_gc_given;
    unsigned char disable_async_gc;
    bool verify_given;
    unsigned char verify;
    bool debug_given;
    unsigned char debug;
    int debug_port;
    bool verbose_gc_given;
    int verbose_gc;
    bool verbose_given;
    int verbose;
};

using jvm_vfprintf_hook = jint(JNICALL*)(FILE* stream, const char* format, va_list args);
using jvm_exit_hook = void(JNICALL*)(jint code);
using jvm_abort_hook = void(JNICALL*)();

// One per process while it lives.
struct inproc_jvm_state {
    int ref_count;
    int verified;
    int initialised;
    JavaVM* jvm;
    jobject engine;       // global reference to the InProcSQEventSource
    jclass engine_class;  // global reference
    jmethodID native_init;
    jmethodID service;
    jmethodID destroy;
    char* classpath;  // construct_classpath's, heap
    jvm_vfprintf_hook output_hook;
    jvm_exit_hook exit_hook;
    jvm_abort_hook abort_hook;
    char* jit_property;  // "java.compiler=<name>", heap, or null
    jvm_options options;
    se_init_data* init;  // the router's, not owned
    char command_line[kJvmCommandLine];
};

// One per thread, in the thread-local slot.
struct jvm_thread_rec {
    int use_count;
    JNIEnv* env;
};

extern "C" int sei_create_se_interface(se_interface** iface, qvl_props* props, qvl_logger* logger);

int internal_sei_verify_interface_configuration(qvl_props* store, const char* queue,
                                                qvl_logger* logger);
int internal_sei_init_se_interface(inproc_jvm_state* state, const char* queue, qvl_props* store,
                                   qvl_logger* logger);

// Reads the queue's options into the state; 0 or 1.
int open_java_vm(inproc_jvm_state* state, const char* queue, qvl_props* store, qvl_logger* logger);

#endif
