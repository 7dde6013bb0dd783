// Bytes as the SSL module's directive arguments: each line's first byte picks
// a directive, the rest is its argument. Then the directory records merge and
// the server's cipher lists are validated against both supplier levels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coreshim.h"
#include "modsecure.h"
#include "sslconfig.h"
#include "sslinit.h"

namespace {

int g_level = 2;

int supplier_at_level(int, pyx_cipher_info* info, pyx_cipher_info_supplier) {
    return ssl_cipher_info_callback(g_level, info, nullptr);
}

size_t command_count() {
    size_t n = 0;
    while (ssl_commands[n].name) ++n;
    return n;
}

const char* run(pool* p, server_rec* s, void* dir, const command_rec& c, const char* arg) {
    cmd_parms cmd{};
    cmd.pool = p;
    cmd.temp_pool = p;
    cmd.server = s;
    cmd.cmd = &c;
    using F0 = const char* (*)(cmd_parms*, void*);
    using F1 = const char* (*)(cmd_parms*, void*, const char*);
    auto f = reinterpret_cast<void (*)()>(c.func);
    if (c.args_how == NO_ARGS)
        return reinterpret_cast<F0>(f)(&cmd, dir);
    return reinterpret_cast<F1>(f)(&cmd, dir, arg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const size_t n = command_count();
    pool* p = ap_make_sub_pool(nullptr);
    sslshim::log_lines().clear();
    {
        sslshim::FakeServer s(p);
        void* outer = ssl_create_dir_config(p, nullptr);
        void* inner = ssl_create_dir_config(p, nullptr);
        std::string in(reinterpret_cast<const char*>(data), size);
        size_t at = 0;
        int line = 0;
        while (at < in.size()) {
            size_t nl = in.find('\n', at);
            if (nl == std::string::npos)
                nl = in.size();
            std::string l = in.substr(at, nl - at);
            at = nl + 1;
            if (l.empty())
                continue;
            const command_rec& c = ssl_commands[static_cast<unsigned char>(l[0]) % n];
            std::string arg = l.substr(1);
            arg = arg.substr(0, std::strlen(arg.c_str()));  // the core hands on C texts
            run(p, &s.rec, line++ % 2 ? inner : outer, c, arg.c_str());
        }
        auto* merged = static_cast<ssl_dir_config*>(ssl_merge_dir_config(p, outer, inner));
        if (!merged->version)
            std::abort();
        ssl_server_config* sc = ssl_server_conf(&s.rec);
        char* v2 = sc->v2_ciphers;
        char* v3 = sc->v3_ciphers;
        ssl_pyx.get_cipher_info = supplier_at_level;
        for (int level : {2, 1}) {
            g_level = level;
            sc->v2_ciphers = v2;
            sc->v3_ciphers = v3;
            ssl_validate_ciphers(nullptr, &s.rec, sc, p);
            if ((sc->v2_ciphers && std::strlen(sc->v2_ciphers) > 64) ||
                (sc->v3_ciphers && std::strlen(sc->v3_ciphers) > 64))
                std::abort();
        }
        ssl_pyx.get_cipher_info = nullptr;
    }
    ap_destroy_pool(p);
    return 0;
}
