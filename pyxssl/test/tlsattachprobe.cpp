// Prints the C API's answers before the engine's global object is built,
// while it lives and after it is gone (tlsattachearly.cpp). Given a key
// database and its stash file, it instead leaves an initialised environment
// and a socket open when it exits, as a server stopped by a signal does.
#include <cstdio>

#include "pyxtlsapi.h"

extern "C" const char* tlsattach_during();

int main(int argc, char** argv) {
    if (argc == 3) {
        pyx_env_handle env = 0;
        pyx_soc_handle soc = 0;
        int rc = pyx_environment_open(&env);
        rc = rc ? rc : pyx_attribute_set_buffer(env, PYX_KEYRING_FILE, argv[1], 0);
        rc = rc ? rc : pyx_attribute_set_buffer(env, PYX_KEYRING_STASH_FILE, argv[2], 0);
        rc = rc ? rc : pyx_environment_init(env);
        rc = rc ? rc : pyx_secure_soc_open(env, &soc);
        std::printf("open %d\n", rc);
        return rc ? 3 : 0;
    }
    std::printf("during %s\n", tlsattach_during());
    // Keeps libpyxtls.so among the program's own libraries.
    return pyx_strerror(0) ? 0 : 1;
}
