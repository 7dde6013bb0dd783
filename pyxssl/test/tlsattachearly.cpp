// A library the attach probe loads beside libpyxtls.so without depending on
// it, so that its global object is built before the engine's and destroyed
// after it: the C API is called from both, while the engine is not attached.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "pyxtlsapi.h"

namespace {

template <class F>
F api(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

std::string callAll() {
    auto open = api<int (*)(pyx_env_handle*)>("pyx_environment_open");
    auto init = api<int (*)(pyx_env_handle)>("pyx_environment_init");
    auto close = api<int (*)(pyx_env_handle*)>("pyx_environment_close");
    auto socOpen = api<int (*)(pyx_env_handle, pyx_soc_handle*)>("pyx_secure_soc_open");
    auto socInit = api<int (*)(pyx_soc_handle)>("pyx_secure_soc_init");
    auto socRead = api<int (*)(pyx_soc_handle, char*, int, int*)>("pyx_secure_soc_read");
    auto socWrite = api<int (*)(pyx_soc_handle, const char*, int, int*)>("pyx_secure_soc_write");
    auto socClose = api<int (*)(pyx_soc_handle*)>("pyx_secure_soc_close");
    auto setBuffer = api<int (*)(uint32_t, int, const char*, int)>("pyx_attribute_set_buffer");
    auto getBuffer = api<int (*)(uint32_t, int, const char**, int*)>("pyx_attribute_get_buffer");
    auto setNumeric = api<int (*)(uint32_t, int, int)>("pyx_attribute_set_numeric_value");
    auto setEnum = api<int (*)(uint32_t, int, int)>("pyx_attribute_set_enum");
    auto getEnum = api<int (*)(uint32_t, int, int*)>("pyx_attribute_get_enum");
    auto certInfo = api<int (*)(uint32_t, int, pyx_cert_info_element**, int*)>(
        "pyx_attribute_get_cert_info");
    auto cipherInfo =
        api<int (*)(int, pyx_cipher_info*, pyx_cipher_info_supplier)>("vrel_get_cipher_info");
    auto strerror = api<const char* (*)(int)>("pyx_strerror");
    if (!open || !init || !close || !socOpen || !socInit || !socRead || !socWrite || !socClose ||
        !setBuffer || !getBuffer || !setNumeric || !setEnum || !getEnum || !certInfo ||
        !cipherInfo || !strerror)
        return "missing";
    pyx_env_handle env = 0, none = 0;
    pyx_soc_handle soc = 0, noSoc = 0;
    char buffer[16] = {};
    int length = 0, value = 0, count = 0;
    const char* text = nullptr;
    pyx_cert_info_element* elements = nullptr;
    pyx_cipher_info info{};
    std::string out;
    auto add = [&](int rc) { out += std::to_string(rc) + " "; };
    add(open(&env));
    add(init(env));
    add(close(&env));
    add(close(&none));
    add(socOpen(env, &soc));
    add(socInit(soc));
    add(socRead(soc, buffer, sizeof buffer, &length));
    add(socWrite(soc, buffer, sizeof buffer, &length));
    add(socClose(&noSoc));
    add(setBuffer(env, PYX_KEYRING_LABEL, "x", 0));
    add(getBuffer(env, PYX_KEYRING_LABEL, &text, &length));
    add(setNumeric(env, PYX_V2_SESSION_TIMEOUT, 1));
    add(setEnum(env, PYX_SESSION_TYPE, PYX_SESSION_TYPE_CLIENT));
    add(getEnum(env, PYX_SESSION_TYPE, &value));
    add(certInfo(env, PYX_LOCAL_CERT_INFO, &elements, &count));
    add(cipherInfo(2, &info, nullptr));
    const char* message = strerror(PYX_ERROR_IO);
    out += message ? "text" : "null";
    return out;
}

struct Early {
    std::string before = callAll();
    ~Early() { std::printf("before %s\nafter %s\n", before.c_str(), callAll().c_str()); }
};
Early g_early;

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* tlsattach_during() {
    static std::string during;
    during = callAll();
    return during.c_str();
}
