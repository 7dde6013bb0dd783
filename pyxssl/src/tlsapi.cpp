// The 16 functions of the C API (pyxtlsapi.h). No exception leaves them.
#include "pyxtlsapi.h"

#include <atomic>
#include <cstring>
#include <new>

#include "tlsapi.h"
#include "tlssocket.h"
#include "tlstrace.h"

namespace {

// Zero before the library's static objects are built (constant
// initialisation) and again once its global object is gone.
std::atomic<bool> g_attached{false};

struct TLSGlobal {
    TLSHandleTable table;
    TLSGlobal() { g_attached.store(true); }
    ~TLSGlobal() {
        g_attached.store(false);
        table.abandon();
    }
};
TLSGlobal g_global;

std::atomic<pyx_cipher_info_supplier> g_supplier{nullptr};

std::shared_ptr<TLSEnvironment> findEnvironment(std::uint32_t handle) {
    return std::static_pointer_cast<TLSEnvironment>(
        g_global.table.find(handle, TLSHandleObject::Kind::Environment));
}

std::shared_ptr<TLSSocket> findSocket(std::uint32_t handle) {
    return std::static_pointer_cast<TLSSocket>(
        g_global.table.find(handle, TLSHandleObject::Kind::Socket));
}

// The new object's handle into *out; 0 or the code of a full table.
int addHandle(std::shared_ptr<TLSHandleObject> object, std::uint32_t* out) {
    std::uint32_t handle = g_global.table.add(std::move(object));
    if (handle == 0)
        return PYX_INSUFFICIENT_STORAGE;
    *out = handle;
    return PYX_OK;
}

// Calls the operation on whichever kind the handle names.
template <class EnvOp, class SocOp>
int onEither(std::uint32_t handle, EnvOp envOp, SocOp socOp) {
    if (auto env = findEnvironment(handle))
        return envOp(*env);
    if (auto soc = findSocket(handle))
        return socOp(*soc);
    return PYX_INVALID_HANDLE;
}

// Every function's frame: not attached, then any exception as a code.
template <class Body>
int guarded(Body body) {
    if (!g_attached.load())
        return PYX_API_NOT_AVAILABLE;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return PYX_INSUFFICIENT_STORAGE;
    } catch (...) {
        return PYX_INTERNAL_ERROR;
    }
}

void fillBuiltIn(int level, pyx_cipher_info* info) {
    const char* v3 = level == 2 ? "6264030609020100" : "0306020100";
    const char* v2 = level == 2 ? "642" : "42";
    std::memset(info->v3_cipher_specs, 0, sizeof info->v3_cipher_specs);
    std::memset(info->v2_cipher_specs, 0, sizeof info->v2_cipher_specs);
    std::strcpy(info->v3_cipher_specs, v3);
    std::strcpy(info->v2_cipher_specs, v2);
    info->flags = 2;
}

}  // namespace

namespace tlsapi {

bool attached() { return g_attached.load(); }
TLSHandleTable& handles() { return g_global.table; }

}  // namespace tlsapi

extern "C" {

int pyx_environment_open(pyx_env_handle* env) {
    PYXTraceSentry sentry(__FILE__, __LINE__, PYXTRACE_SSL, "pyx_environment_open");
    return guarded([&] {
        if (!env)
            return PYX_INTERNAL_ERROR;
        *env = 0;
        tlsTraceFromVariables();
        auto object = std::make_shared<TLSEnvironment>();
        int rc = object->open();
        if (rc != PYX_OK)
            return rc;
        return addHandle(std::move(object), env);
    });
}

int pyx_environment_init(pyx_env_handle env) {
    PYXTraceSentry sentry(__FILE__, __LINE__, PYXTRACE_SSL, "pyx_environment_init");
    return guarded([&] {
        auto object = findEnvironment(env);
        if (!object)
            return PYX_INVALID_HANDLE;
        return object->initialise();
    });
}

int pyx_environment_close(pyx_env_handle* env) {
    PYXTraceSentry sentry(__FILE__, __LINE__, PYXTRACE_SSL, "pyx_environment_close");
    return guarded([&] {
        if (!env)
            return PYX_INVALID_HANDLE;
        // Sockets keep their environment alive; it is freed with the last of them.
        auto object = g_global.table.remove(*env, TLSHandleObject::Kind::Environment);
        if (!object)
            return PYX_INVALID_HANDLE;
        *env = 0;
        return PYX_OK;
    });
}

int pyx_secure_soc_open(pyx_env_handle env, pyx_soc_handle* soc) {
    PYXTraceSentry sentry(__FILE__, __LINE__, PYXTRACE_SSL, "pyx_secure_soc_open");
    return guarded([&] {
        if (soc)
            *soc = 0;
        auto environment = findEnvironment(env);
        if (!environment)
            return PYX_INVALID_HANDLE;
        if (!soc)
            return PYX_INTERNAL_ERROR;
        return addHandle(std::make_shared<TLSSocket>(environment), soc);
    });
}

int pyx_secure_soc_init(pyx_soc_handle soc) {
    PYXTraceSentry sentry(__FILE__, __LINE__, PYXTRACE_SSL, "pyx_secure_soc_init");
    return guarded([&] {
        auto object = findSocket(soc);
        if (!object)
            return PYX_INVALID_HANDLE;
        if (!object->environment()->initialised() || object->handshakeDone())
            return PYX_INVALID_STATE;
        return object->handshake();
    });
}

int pyx_secure_soc_read(pyx_soc_handle soc, char* buffer, int size, int* length) {
    PYXTraceSentry sentry(__FILE__, __LINE__, PYXTRACE_SSL, "pyx_secure_soc_read");
    return guarded([&] {
        if (length)
            *length = 0;
        auto object = findSocket(soc);
        if (!object)
            return PYX_INVALID_HANDLE;
        if (size <= 0 || !buffer || !length)
            return PYX_INVALID_BUFFER_SIZE;
        if (!object->handshakeDone())
            return PYX_INVALID_STATE;
        return object->read(buffer, size, length);
    });
}

int pyx_secure_soc_write(pyx_soc_handle soc, const char* buffer, int size, int* length) {
    PYXTraceSentry sentry(__FILE__, __LINE__, PYXTRACE_SSL, "pyx_secure_soc_write");
    return guarded([&] {
        if (length)
            *length = 0;
        auto object = findSocket(soc);
        if (!object)
            return PYX_INVALID_HANDLE;
        if (size <= 0 || !buffer || !length)
            return PYX_INVALID_BUFFER_SIZE;
        if (!object->handshakeDone())
            return PYX_INVALID_STATE;
        return object->write(buffer, size, length);
    });
}

int pyx_secure_soc_close(pyx_soc_handle* soc) {
    PYXTraceSentry sentry(__FILE__, __LINE__, PYXTRACE_SSL, "pyx_secure_soc_close");
    return guarded([&] {
        if (!soc)
            return PYX_INVALID_HANDLE;
        auto object = g_global.table.remove(*soc, TLSHandleObject::Kind::Socket);
        if (!object)
            return PYX_INVALID_HANDLE;
        *soc = 0;
        std::static_pointer_cast<TLSSocket>(object)->closeConnection();
        return PYX_OK;
    });
}

int pyx_attribute_set_buffer(uint32_t handle, int id, const char* text, int length) {
    PYXTraceSentry sentry(__FILE__, __LINE__, PYXTRACE_SSL, "pyx_attribute_set_buffer");
    return guarded([&] {
        return onEither(
            handle, [&](TLSEnvironment& e) { return e.setBuffer(id, text, length); },
            [&](TLSSocket& s) { return s.setBuffer(id, text, length); });
    });
}

int pyx_attribute_get_buffer(uint32_t handle, int id, const char** text, int* length) {
    PYXTraceSentry sentry(__FILE__, __LINE__, PYXTRACE_SSL, "pyx_attribute_get_buffer");
    return guarded([&] {
        return onEither(
            handle, [&](TLSEnvironment& e) { return e.getBuffer(id, text, length); },
            [&](TLSSocket& s) { return s.getBuffer(id, text, length); });
    });
}

int pyx_attribute_set_numeric_value(uint32_t handle, int id, int value) {
    PYXTraceSentry sentry(__FILE__, __LINE__, PYXTRACE_SSL, "pyx_attribute_set_numeric_value");
    return guarded([&] {
        return onEither(
            handle, [&](TLSEnvironment& e) { return e.setNumeric(id, value); },
            [&](TLSSocket& s) { return s.setNumeric(id, value); });
    });
}

int pyx_attribute_set_enum(uint32_t handle, int id, int value) {
    PYXTraceSentry sentry(__FILE__, __LINE__, PYXTRACE_SSL, "pyx_attribute_set_enum");
    return guarded([&] {
        return onEither(
            handle, [&](TLSEnvironment& e) { return e.setEnum(id, value); },
            [&](TLSSocket& s) { return s.setEnum(id, value); });
    });
}

int pyx_attribute_get_enum(uint32_t handle, int id, int* value) {
    PYXTraceSentry sentry(__FILE__, __LINE__, PYXTRACE_SSL, "pyx_attribute_get_enum");
    if (value)
        *value = PYX_ENUM_UNDEFINED;
    return guarded([&] {
        return onEither(
            handle, [&](TLSEnvironment& e) { return e.getEnum(id, value); },
            [&](TLSSocket& s) { return s.getEnum(id, value); });
    });
}

int pyx_attribute_get_cert_info(uint32_t handle, int id, pyx_cert_info_element** elements,
                                int* count) {
    PYXTraceSentry sentry(__FILE__, __LINE__, PYXTRACE_SSL, "pyx_attribute_get_cert_info");
    return guarded([&] {
        if (elements)
            *elements = nullptr;
        if (count)
            *count = 0;
        return onEither(
            handle, [&](TLSEnvironment& e) { return e.certInfo(id, elements, count); },
            [&](TLSSocket& s) { return s.certInfo(id, elements, count); });
    });
}

int vrel_get_cipher_info(int level, pyx_cipher_info* info, pyx_cipher_info_supplier supplier) {
    PYXTraceSentry sentry(__FILE__, __LINE__, PYXTRACE_SSL, "vrel_get_cipher_info");
    if (!g_attached.load())
        return -32;
    if (supplier)
        g_supplier.store(supplier);
    pyx_cipher_info_supplier remembered = g_supplier.load();
    if (remembered)
        return remembered(level, info, nullptr);
    if (level != 1 && level != 2)
        return -28;
    if (!info)
        return -1;
    fillBuiltIn(level, info);
    return 0;
}

}  // extern "C"
