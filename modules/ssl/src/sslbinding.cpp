// Binding of the SSL engine: loaded by name at start-up, never linked, so the
// server runs plain when it is missing.
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "http_log.h"
#include "platlibrary.h"
#include "platregistry.h"
#include "sslinit.h"

ssl_pyx_functions ssl_pyx;

// The engine's close goes into the core's close slot as it is.
static_assert(std::is_same<decltype(ssl_callbacks::close), decltype(&pyx_secure_soc_close)>::value,
              "the core's close slot has the engine's close type");
static_assert(std::is_same<ap_ssl_handle, pyx_soc_handle>::value, "32-bit socket handles");

namespace {

const char kLibrary[] = "pyxtls.dll";
const char kLibPathKey[] = "SOFTWARE\\ORVO\\PYX4\\CurrentVersion";
const char kPathSeparator[] = ":";

template <typename F>
bool bind(void* lib, const char* name, F* slot) {
    void* address = nullptr;
    if (pyxplat::get_proc_address(lib, name, &address) != 0 || !address) {
        *slot = nullptr;
        return false;
    }
    *slot = reinterpret_cast<F>(address);
    return true;
}

void write_lists(pyx_cipher_info* info, const char* v3, const char* v2) {
    std::memset(info->v3_cipher_specs, 0, sizeof info->v3_cipher_specs);
    std::memset(info->v2_cipher_specs, 0, sizeof info->v2_cipher_specs);
    std::strncpy(info->v3_cipher_specs, v3, sizeof info->v3_cipher_specs - 1);
    std::strncpy(info->v2_cipher_specs, v2, sizeof info->v2_cipher_specs - 1);
    info->flags = 1;
}

}  // namespace

extern "C" int ssl_cipher_info_callback(int level, pyx_cipher_info* info, void*) {
    if (!info)
        return -28;
    if (level == 1) {
        write_lists(info, "62640306020100", "42");
        return 0;
    }
    if (level == 2) {
        write_lists(info, "05040A6264030609020100", "713642");
        return 0;
    }
    return -28;
}

bool ssl_bind(ssl_callbacks* table, const server_rec* s) {
    void* lib = nullptr;
    if (pyxplat::load_library(kLibrary, &lib) != 0 || !lib) {
        ap_log_error(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, s,
                     "mod_orvo_ssl: Failure attempting to load PYX library.");
        return false;
    }
    table->handshake = ssl_handshake;
    table->read = ssl_read;
    table->write = ssl_write;
    ssl_pyx_functions f{};
    bool ok = true;
    ok &= bind(lib, "pyx_secure_soc_read", &f.secure_soc_read);
    ok &= bind(lib, "pyx_secure_soc_write", &f.secure_soc_write);
    ok &= bind(lib, "pyx_secure_soc_close", &f.secure_soc_close);
    ok &= bind(lib, "pyx_environment_open", &f.environment_open);
    ok &= bind(lib, "pyx_environment_init", &f.environment_init);
    ok &= bind(lib, "pyx_environment_close", &f.environment_close);
    ok &= bind(lib, "pyx_attribute_get_buffer", &f.attribute_get_buffer);
    ok &= bind(lib, "pyx_attribute_set_buffer", &f.attribute_set_buffer);
    ok &= bind(lib, "pyx_attribute_set_numeric_value", &f.attribute_set_numeric_value);
    ok &= bind(lib, "pyx_attribute_get_enum", &f.attribute_get_enum);
    ok &= bind(lib, "pyx_attribute_set_enum", &f.attribute_set_enum);
    ok &= bind(lib, "pyx_attribute_get_cert_info", &f.attribute_get_cert_info);
    ok &= bind(lib, "pyx_secure_soc_open", &f.secure_soc_open);
    ok &= bind(lib, "pyx_secure_soc_init", &f.secure_soc_init);
    ok &= bind(lib, "vrel_get_cipher_info", &f.get_cipher_info);
    ok &= bind(lib, "pyx_strerror", &f.strerror);
    table->close = f.secure_soc_close;
    if (!ok || !table->handshake) {
        ap_log_error(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, s,
                     "mod_orvo_ssl: PYX function address undefined.");
        table->handshake = nullptr;
        table->read = nullptr;
        table->write = nullptr;
        table->close = nullptr;
        ssl_pyx = ssl_pyx_functions{};
        return false;
    }
    ssl_pyx = f;
    return true;
}

void ssl_install_supplier() {
    pyxplat::reg::Key key = nullptr;
    if (pyxplat::reg::open_key(pyxplat::reg::local_machine(), kLibPathKey, &key) == 0) {
        char value[1024] = "";
        std::uint32_t type = 0;
        std::uint32_t size = sizeof value - 1;
        long rc = pyxplat::reg::query_value(key, "LibPath", &type, value, &size);
        pyxplat::reg::close_key(key);
        if (rc == 0 && type == pyxplat::reg::kTypeString) {
            value[size < sizeof value ? size : sizeof value - 1] = '\0';
            const char* old = std::getenv("PATH");
            if (value[0] && (!old || !std::strstr(old, value))) {
                // An empty PATH entry would search the current directory.
                std::string path =
                    old && *old ? std::string(old) + kPathSeparator + value : std::string(value);
                setenv("PATH", path.c_str(), 1);
            }
        }
    }
    void* lib = nullptr;
    if (pyxplat::load_library(kLibrary, &lib) != 0 || !lib)
        return;
    int (*get_info)(int, pyx_cipher_info*, pyx_cipher_info_supplier) = nullptr;
    if (!bind(lib, "vrel_get_cipher_info", &get_info))
        return;
    pyx_cipher_info scratch{};
    get_info(2, &scratch, ssl_cipher_info_callback);
}
