// The SSL engine's C API on a key database: an environment opened and
// initialised, its certificate's common name and the supported lists told.
//   tlsdemo <key database file> <stash file>
#include <cstdio>
#include <string>

#include "pyxtlsapi.h"

namespace {

std::string text(pyx_env_handle env, int id) {
    const char* value = nullptr;
    int length = 0;
    if (pyx_attribute_get_buffer(env, id, &value, &length) != PYX_OK)
        return "?";
    return std::string(value, length);
}

int fail(const char* what, int rc) {
    const char* message = pyx_strerror(rc);
    std::fprintf(stderr, "tls: %s: %d %s\n", what, rc, message ? message : "");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tlsdemo <key database file> <stash file>\n");
        return 2;
    }
    pyx_env_handle env = 0;
    int rc = pyx_environment_open(&env);
    if (rc != PYX_OK)
        return fail("pyx_environment_open", rc);
    if ((rc = pyx_attribute_set_buffer(env, PYX_KEYRING_FILE, argv[1], 0)) != PYX_OK ||
        (rc = pyx_attribute_set_buffer(env, PYX_KEYRING_STASH_FILE, argv[2], 0)) != PYX_OK) {
        pyx_environment_close(&env);
        return fail("pyx_attribute_set_buffer", rc);
    }
    if ((rc = pyx_environment_init(env)) != PYX_OK) {
        pyx_environment_close(&env);
        return fail("pyx_environment_init", rc);
    }
    pyx_cert_info_element* elements = nullptr;
    int count = 0;
    if ((rc = pyx_attribute_get_cert_info(env, PYX_LOCAL_CERT_INFO, &elements, &count)) !=
        PYX_OK) {
        pyx_environment_close(&env);
        return fail("pyx_attribute_get_cert_info", rc);
    }
    std::string cn = "(none)";
    for (int i = 0; i < count; ++i)
        if (elements[i].id == PYX_CERT_CN)
            cn.assign(elements[i].value, elements[i].length);
    std::printf("tls: environment initialised on %s (stash file): certificate CN=%s, %d elements\n",
                argv[1], cn.c_str(), count);
    std::printf("tls: environment lists: V3 \"%s\", V2 \"%s\"\n",
                text(env, PYX_V3_CIPHER_SPECS).c_str(), text(env, PYX_V2_CIPHER_SPECS).c_str());
    for (int level : {1, 2}) {
        pyx_cipher_info info{};
        if (vrel_get_cipher_info(level, &info, nullptr) == 0)
            std::printf("tls: supported at level %d: V3 \"%s\", V2 \"%s\"\n", level,
                        info.v3_cipher_specs, info.v2_cipher_specs);
    }
    pyx_environment_close(&env);
    return 0;
}
