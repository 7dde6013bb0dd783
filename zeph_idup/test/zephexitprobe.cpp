// Establishes a container, acquires a credential and an environment on it,
// and returns from main with all three live.
#include <cstdio>
#include <cstring>
#include <string>

#include "pyxzephidup.h"

// Held as an application holds it, to the end.
static gss_buffer_t g_container = nullptr;

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    gss_buffer_desc name = {std::strlen(argv[1]), argv[1]};
    gss_buffer_desc password = {std::strlen(argv[2]), argv[2]};
    OM_uint32 minor = 0;
    if (zeph_establish_creds(&name, &password, ZEPHGetOID(ZEPH_OID_USER_NAME), &minor,
                             &g_container) != GSS_S_COMPLETE)
        return 3;
    OM_uint32 cred = 0, when = 0, env = 0;
    gss_OID_set mechs = nullptr;
    gss_buffer_t usage = nullptr;
    if (idup_acquire_cred_with_auth(nullptr, g_container, ZEPH_INDEFINITE, nullptr, nullptr, &minor,
                                    &cred, &mechs, &usage, &when) != GSS_S_COMPLETE)
        return 4;
    gss_release_oid_set(&minor, &mechs);
    gss_OID_set supported = nullptr;
    gss_create_empty_oid_set(&minor, &supported);
    gss_OID mech = nullptr, mechCopy = nullptr;
    if (idup_establish_env(cred, nullptr, nullptr, nullptr, nullptr, &minor, &env, &mech,
                           &mechCopy, &when, supported) != GSS_S_COMPLETE)
        return 5;
    gss_release_oid_set(&minor, &supported);
    std::printf("live: container, credential %u, environment %u\n", cred, env);
    return 0;
}
