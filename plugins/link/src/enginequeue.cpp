// The engine side of one out-of-process queue, as the Java servlet engine
// drives it: the listener, the init exchange, and one connection per request,
// read into a service-data entry whose stub the request-connection natives
// work on. Failures are thrown as the queue exception with "%s %d" of a text
// and a code.
#include <jni.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

#include "com_orvo_servlet_engine_qvllistener_outofproc_NativeServerQueueImp.h"
#include "enginelisten.h"
#include "linkmsg.h"
#include "linknet.h"
#include "linkstream.h"
#include "qvljni.h"
#include "qvllog.h"
#include "qvlprops.h"
#include "qvlrecords.h"

namespace {

constexpr int kQueuePoolSize = 16384;
constexpr int kInitPoolSize = 16384;
constexpr int kEntries = 63;
constexpr int kMessageBuffer = 1024;
constexpr const char* kLogSuffix = "hva-oop";
constexpr const char* kExceptionClass =
    "com/orvo/servlet/engine/qvllistener/outofproc/ServerQueueException";

// The library's, set up by every nativeCreateQueue and read by every thread.
std::atomic<qvl_logger*> g_logger{nullptr};

struct server_queue {
    qvl_pool* pool;  // the queue's own, over its block's buffer
    qvl_pool init_pool;
    alignas(8) char init_buffer[kInitPoolSize];
    int select_threads;
    service_data_entry* entries;
    int free_head;
    std::mutex free_lock;
    int is_tcp;
    const char* name;
    int port;
    const char* pipe_path;
    server_listener* listener;
};

// The memory a queue lives in; never freed once the queue exists.
struct queue_block {
    qvl_pool pool;
    alignas(8) char buffer[kQueuePoolSize];
};

// The transport of a connection; the context is its read deadline (0: none).
int connection_read(void* until_ms, int is_tcp, std::intptr_t handle, char* buffer, int count) {
    return listener_read(is_tcp, handle, buffer, count, *static_cast<std::int64_t*>(until_ms));
}

int connection_write(void*, int is_tcp, std::intptr_t handle, const char* bytes, int count) {
    return listener_write(is_tcp, handle, bytes, count);
}

void throw_queue(JNIEnv* env, const char* text, int code) {
    if (env->ExceptionCheck())
        return;
    char message[kMessageBuffer];
    std::snprintf(message, sizeof message, "%s %d", text, code);
    jclass cls = env->FindClass(kExceptionClass);
    if (cls) {
        env->ThrowNew(cls, message);
        env->DeleteLocalRef(cls);
    }
}

void enter(const char* name) {
    qvlu_log(g_logger, QVL_LOG_TRACE, "%s\n", name);
}

server_queue* queue_of(jlong queue) {
    return qvlj_pointer<server_queue>(queue);
}

qvl_request_stub* stub_of(jlong stub) {
    return qvlj_pointer<qvl_request_stub>(stub);
}

service_data_entry* entry_of(qvl_request_stub* stub) {
    return stub ? static_cast<service_data_entry*>(stub->context) : nullptr;
}

void free_entry(server_queue* q, service_data_entry* entry) {
    entry->connected = 0;
    if (!entry->preallocated) {
        pool_destroy(&entry->pool);
        entry->~service_data_entry();
        std::free(entry);
        return;
    }
    std::lock_guard<std::mutex> guard(q->free_lock);
    entry->next_free = q->free_head;
    q->free_head = static_cast<int>(entry - q->entries);
}

service_data_entry* take_entry(server_queue* q) {
    {
        std::lock_guard<std::mutex> guard(q->free_lock);
        if (q->free_head >= 0) {
            service_data_entry* entry = &q->entries[q->free_head];
            q->free_head = entry->next_free;
            entry->next_free = -1;
            return entry;
        }
    }
    qvlu_log(g_logger, QVL_LOG_TRACE,
             "No reuseable entry, need to allocate new service data entry\n");
    void* memory = std::malloc(sizeof(service_data_entry));
    if (!memory)
        return nullptr;
    auto* entry = new (memory) service_data_entry;
    link_entry_init(entry, q, g_logger);
    entry->preallocated = 0;
    return entry;
}

int create_server(const char* name, int transport, int port, server_queue** result) {
    *result = nullptr;
    if (!name)
        return QVL_INVALID_INPUT;
    auto* block = static_cast<queue_block*>(std::malloc(sizeof(queue_block)));
    if (!block)
        return QVL_NO_MEMORY;
    pool_init(&block->pool, block->buffer, sizeof block->buffer);
    int rc = QVL_SUCCESS;
    server_queue* q = nullptr;
    void* memory = nullptr;
    if (transport == 1) {
        qvlu_log(g_logger, QVL_LOG_TRACE, "Try to create new inet server side queue\n");
        memory = pool_alloc(&block->pool, sizeof(server_queue));
        if (!memory) {
            qvlu_log(g_logger, QVL_LOG_ERROR, "Faild to allocate new server socket memory\n");
            rc = QVL_NO_MEMORY;
        } else {
            q = new (memory) server_queue;
            q->is_tcp = 1;
            q->port = port;
            if (!(q->name = pool_strdup(&block->pool, name))) {
                qvlu_log(g_logger, QVL_LOG_ERROR,
                         "Faild to allocate new inet server socket memory\n");
                rc = QVL_NO_MEMORY;
            }
        }
    } else {
        qvlu_log(g_logger, QVL_LOG_TRACE, "Try to create new domain server side queue\n");
        memory = pool_alloc(&block->pool, sizeof(server_queue));
        size_t size = std::strlen(kLinkPipePrefix) + std::strlen(name) + 1;
        char* path = memory ? static_cast<char*>(pool_alloc(&block->pool, size)) : nullptr;
        if (memory) {
            q = new (memory) server_queue;
            q->is_tcp = 0;
        }
        if (path)
            std::snprintf(path, size, "%s%s", kLinkPipePrefix, name);
        if (!memory || !path || !(q->name = pool_strdup(&block->pool, name))) {
            qvlu_log(g_logger, QVL_LOG_ERROR, "Faild to allocate new domain server socket\n");
            rc = QVL_NO_MEMORY;
        } else {
            q->pipe_path = path;
        }
    }
    if (rc == QVL_SUCCESS) {
        qvlu_log(g_logger, QVL_LOG_TRACE, "Create new server side queue internally\n");
        q->pool = &block->pool;
        pool_init(&q->init_pool, q->init_buffer, sizeof q->init_buffer);
        int failed = q->is_tcp
                         ? create_inet_server_socket(port, &block->pool, &q->listener)
                         : Create_domain_server_socket(q->pipe_path, &block->pool, &q->listener);
        if (failed) {
            qvlu_log(g_logger, QVL_LOG_ERROR, "Faild to create new server socket internal\n");
            rc = QVL_NO_MEMORY;
        }
    }
    if (rc == QVL_SUCCESS) {
        q->select_threads = q->is_tcp ? 1 : kPipeSets;
        q->entries = static_cast<service_data_entry*>(
            pool_alloc(&block->pool, sizeof(service_data_entry) * kEntries));
        if (!q->entries) {
            qvlu_log(g_logger, QVL_LOG_ERROR, "Faild to allocate server queue data internal\n");
            listener_discard(q->listener);
            rc = QVL_NO_MEMORY;
        }
    }
    if (rc == QVL_SUCCESS) {
        q->free_head = -1;
        for (int i = kEntries - 1; i >= 0; --i) {
            service_data_entry* entry = new (&q->entries[i]) service_data_entry;
            link_entry_init(entry, q, g_logger);
            entry->preallocated = 1;
            entry->next_free = q->free_head;
            q->free_head = i;
        }
        *result = q;
        return QVL_SUCCESS;
    }
    pool_destroy(&block->pool);
    std::free(block);
    qvlu_log(g_logger, QVL_LOG_ERROR | QVL_LOG_TRACE, "Error create_server(%s, %d, %d, %x): %d \n",
             name, transport, port, 0u, rc);
    return rc;
}

// The text of a stub field for Java, after the common checks.
jstring stub_text(JNIEnv* env, const char* native, const char* null_text, const char* internal_text,
                  jlong queue, jlong stub, const char* qvl_request_stub::*field) {
    try {
        enter(native);
        if (!queue_of(queue) || !stub_of(stub)) {
            throw_queue(env, null_text, 0);
            return nullptr;
        }
        return qvlj_to_java(env, stub_of(stub)->*field);
    } catch (...) {
        throw_queue(env, internal_text, 0);
        return nullptr;
    }
}

}  // namespace

extern "C" {

#define QVL_QUEUE(name) \
    Java_com_orvo_servlet_engine_qvllistener_outofproc_NativeServerQueueImp_##name

JNIEXPORT jlong JNICALL QVL_QUEUE(nativeCreateQueue)(JNIEnv* env, jobject, jstring log_base,
                                                     jint log_level, jstring queue_name,
                                                     jint transport, jint port) {
    try {
        {
            QvljChars base(env, log_base);
            if (base.failed())
                return 0;
            qvl_logger* logger = nullptr;
            if (qvlu_init_logger_named(base.get(), kLogSuffix, log_level, nullptr, &logger) == 0)
                g_logger = logger;
            listener_set_logger(g_logger);
        }
        enter(__func__);
        QvljChars name(env, queue_name);
        if (name.failed())
            return 0;
        server_queue* q = nullptr;
        int rc = create_server(name.get(), transport, port, &q);
        if (rc != QVL_SUCCESS) {
            throw_queue(env, "Error: create_server ", rc);
            return 0;
        }
        if (q->is_tcp)
            q->port = listener_port(q->listener);
        return qvlj_address(q);
    } catch (...) {
        throw_queue(env, "Error: nativeCreateQueue internal error  ", 0);
        return 0;
    }
}

JNIEXPORT jint JNICALL QVL_QUEUE(nativeGetNumOfSelectThreads)(JNIEnv*, jobject, jlong queue) {
    server_queue* q = queue_of(queue);
    return q ? q->select_threads : 0;
}

JNIEXPORT jlong JNICALL QVL_QUEUE(nativeGetInitMessage)(JNIEnv* env, jobject, jlong queue) {
    try {
        enter(__func__);
        server_queue* q = queue_of(queue);
        if (!q) {
            throw_queue(env, "Error: nativeGetInitMessage NULL input ", 0);
            return 0;
        }
        qvlu_log(g_logger, QVL_LOG_TRACE, "Block util getting the init data\n");
        for (;;) {
            auto* init =
                static_cast<se_init_data*>(pool_alloc(&q->init_pool, sizeof(se_init_data)));
            if (!init) {
                throw_queue(env, "Error: nativeGetInitMessage error response from server ",
                            QVL_NO_MEMORY);
                return 0;
            }
            std::intptr_t id = listener_next_connection(q->listener);
            if (id == -1) {
                qvlu_log(g_logger, QVL_LOG_ERROR, "Faild to accept init socket, ERROROR\n");
                throw_queue(env, "Error: nativeGetInitMessage error response from server ",
                            QVL_FAILURE);
                return 0;
            }
            auto* stream = static_cast<link_stream*>(std::malloc(sizeof(link_stream)));
            if (!stream) {
                listener_close_connection(q->listener, id);
                throw_queue(env, "Error: nativeGetInitMessage error response from server ",
                            QVL_NO_MEMORY);
                return 0;
            }
            // A client that does not send its init in time gives the queue up.
            std::int64_t until_ms = listener_head_deadline(q->listener, id);
            link_io io{connection_read, connection_write, &until_ms};
            link_stream_open(stream, &io, id, q->is_tcp, kLinkKindInit, kLinkRevision);
            int rc = link_engine_init_exchange(stream, init, &q->init_pool, g_logger);
            std::free(stream);
            listener_close_connection(q->listener, id);
            if (rc == QVL_SUCCESS) {
                init->logger = g_logger;
                return qvlj_address(init);
            }
            qvlu_log(g_logger, QVL_LOG_ERROR, "Faild to accept init connection\n");
            pool_reset(&q->init_pool);
        }
    } catch (...) {
        throw_queue(env, "Error: nativeGetInitMessage internal error  ", 0);
        return 0;
    }
}

JNIEXPORT jlong JNICALL QVL_QUEUE(nativeGetSeviceMessageId)(JNIEnv* env, jobject, jlong queue) {
    try {
        enter(__func__);
        server_queue* q = queue_of(queue);
        if (!q) {
            throw_queue(env, "Error: nativeGetSeviceMessageId NULL input ", 0);
            return -1;
        }
        qvlu_log(g_logger, QVL_LOG_TRACE, "Try to get new connection\n");
        std::intptr_t id = listener_next_connection(q->listener);
        if (id == -1) {
            qvlu_log(g_logger, QVL_LOG_ERROR, "Getting new connection failed\n");
            throw_queue(env, "Error: nativeGetSeviceMessageId error response from server ",
                        QVL_FAILURE);
            return -1;
        }
        qvlu_log(g_logger, QVL_LOG_TRACE, "nativeGetSeviceMessageId sd = %d\n",
                 static_cast<int>(id));
        return static_cast<jlong>(id);
    } catch (...) {
        throw_queue(env, "Error: nativeGetSeviceMessageId internal error  ", 0);
        return -1;
    }
}

JNIEXPORT jlong JNICALL QVL_QUEUE(nativeTranslateId2Message)(JNIEnv* env, jobject, jlong queue,
                                                             jlong id) {
    try {
        enter(__func__);
        server_queue* q = queue_of(queue);
        if (!q || id == -1) {
            throw_queue(env, "Error: nativeTranslateId2Message NULL input ", 0);
            return 0;
        }
        std::intptr_t handle = static_cast<std::intptr_t>(id);
        qvlu_log(g_logger, QVL_LOG_TRACE, "Parse socket %d into connection %X\n",
                 static_cast<int>(handle), link_hex32(q));
        service_data_entry* entry = take_entry(q);
        if (!entry) {
            listener_close_connection(q->listener, handle);
            throw_queue(env, "Error: nativeTranslateId2Message error response from server ",
                        QVL_NO_MEMORY);
            return 0;
        }
        // A request head that does not come in time frees its worker.
        entry->until_ms = listener_head_deadline(q->listener, handle);
        entry->io = link_io{connection_read, connection_write, &entry->until_ms};
        link_entry_begin(entry, &entry->io, handle, q->is_tcp);
        int rc = dmarshal_data(entry, g_logger);
        entry->until_ms = 0;
        if (rc == QVL_SUCCESS) {
            qvlu_log(g_logger, QVL_LOG_TRACE, "nativeTranslateId2Message st = %d\n",
                     static_cast<int>(link_hex32(&entry->stub)));
            return qvlj_address(&entry->stub);
        }
        qvlu_log(g_logger, QVL_LOG_ERROR,
                 "For socket %d and connection %X, Data demarshal failed\n",
                 static_cast<int>(handle), link_hex32(entry));
        pool_reset(&entry->pool);
        listener_close_connection(q->listener, handle);
        free_entry(q, entry);
        throw_queue(env, "Error: nativeTranslateId2Message error response from server ", rc);
        return 0;
    } catch (...) {
        throw_queue(env, "Error: nativeTranslateId2Message internal error  ", 0);
        return 0;
    }
}

JNIEXPORT jstring JNICALL QVL_QUEUE(nativeGetMethod)(JNIEnv* env, jobject, jlong queue,
                                                     jlong stub) {
    return stub_text(env, __func__, "Error: nativeGetMethod NULL input ",
                     "Error: nativeGetMethod internal error  ", queue, stub,
                     &qvl_request_stub::method);
}

JNIEXPORT jstring JNICALL QVL_QUEUE(nativeGetUrl)(JNIEnv* env, jobject, jlong queue, jlong stub) {
    return stub_text(env, __func__, "Error: nativeGetUrl NULL input ",
                     "Error: nativeGetUrl internal error  ", queue, stub,
                     &qvl_request_stub::req_uri);
}

JNIEXPORT jint JNICALL QVL_QUEUE(nativeGetVersion)(JNIEnv* env, jobject, jlong queue, jlong stub) {
    try {
        enter(__func__);
        if (!queue_of(queue) || !stub_of(stub)) {
            throw_queue(env, "Error: nativeGetVersion NULL input ", 0);
            return 1;
        }
        return stub_of(stub)->version;
    } catch (...) {
        throw_queue(env, "Error: nativeGetVersion internal error  ", 0);
        return -1;
    }
}

JNIEXPORT jboolean JNICALL QVL_QUEUE(nativeIsRunServletMessage)(JNIEnv* env, jobject, jlong queue,
                                                                jlong stub) {
    try {
        enter(__func__);
        service_data_entry* entry = entry_of(stub_of(stub));
        if (!queue_of(queue) || !entry) {
            throw_queue(env, "Error: nativeIsRunServletMessage NULL input ", 0);
            return JNI_FALSE;
        }
        return entry->run_servlet ? JNI_TRUE : JNI_FALSE;
    } catch (...) {
        throw_queue(env, "Error: nativeIsRunServletMessage internal error  ", 0);
        return JNI_FALSE;
    }
}

JNIEXPORT jlong JNICALL QVL_QUEUE(nativeGetRunServletPortion)(JNIEnv* env, jobject, jlong queue,
                                                              jlong stub) {
    try {
        enter(__func__);
        service_data_entry* entry = entry_of(stub_of(stub));
        if (!queue_of(queue) || !entry) {
            throw_queue(env, "Error: nativeGetRunServletPortion NULL input ", 0);
            return 0;
        }
        return qvlj_address(&entry->servlet);
    } catch (...) {
        throw_queue(env, "Error: nativeGetRunServletPortion internal error  ", 0);
        return 0;
    }
}

JNIEXPORT void JNICALL QVL_QUEUE(nativeReleaseMessage)(JNIEnv* env, jobject, jlong queue,
                                                       jlong stub, jlong id) {
    try {
        enter(__func__);
        server_queue* q = queue_of(queue);
        service_data_entry* entry = entry_of(stub_of(stub));
        qvlu_log(g_logger, QVL_LOG_TRACE, "nativeReleaseMessage sq = %d, st = %d, sd = %d\n",
                 static_cast<int>(link_hex32(q)), static_cast<int>(link_hex32(stub_of(stub))),
                 static_cast<int>(id));
        // An entry released already has no connection: a second release
        // must not put it on the free list twice.
        if (q && entry && entry->connected) {
            std::intptr_t handle = entry->stream.handle;
            int ok = link_finish_request(entry);
            qvlu_log(g_logger, QVL_LOG_TRACE,
                     ok ? "finish_connection %08X %08X, closing socket\n"
                        : "finish_connection %08X %08X, close socket\n",
                     link_hex32(q->listener), static_cast<unsigned>(handle));
            listener_close_connection(q->listener, handle);
            pool_reset(&entry->pool);
            free_entry(q, entry);
        } else if (q && !entry && id != -1) {
            qvlu_log(g_logger, QVL_LOG_TRACE, "Close connection with sd %d\n",
                     static_cast<int>(id));
            listener_close_connection(q->listener, static_cast<std::intptr_t>(id));
        } else {
            qvlu_log(g_logger, QVL_LOG_TRACE,
                     "Error : nativeReleaseMessage no available native data %d\n",
                     static_cast<int>(id));
        }
    } catch (...) {
        throw_queue(env, "Error: nativeReleaseMessage internal error  ", 0);
    }
}

JNIEXPORT void JNICALL QVL_QUEUE(nativeClose)(JNIEnv* env, jobject, jlong queue) {
    try {
        enter(__func__);
        server_queue* q = queue_of(queue);
        if (!q) {
            throw_queue(env, "Error: nativeClose NULL input ", 0);
            return;
        }
        qvlu_log(g_logger, QVL_LOG_TRACE, "Closing server queue %X named %s\n", link_hex32(q),
                 q->name);
        listener_stop(q->listener);
    } catch (...) {
        throw_queue(env, "Error: nativeClose internal error  ", 0);
    }
}

#undef QVL_QUEUE

}  // extern "C"
