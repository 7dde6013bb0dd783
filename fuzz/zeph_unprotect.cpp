// Unprotect of arbitrary bytes: as one token, as a token in three pieces
// for multi-buffer unprotect, and as a detached signature over fixed
// content, on one environment over a key database that holds the keys of
// the seed tokens (fuzz/data/zeph_unprotect, copied to a directory of its own).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "pyxzephidup.h"

namespace {

const char kPassword[] = "Fuzz-pw-1234";
const char kContent[] = "fixed content of the detached signatures";

std::string g_dir;
// What the environment rests on, kept for the whole run.
gss_buffer_t g_container = nullptr;
gss_OID_set g_supported = nullptr;

void removeDir() {
    for (const char* f : {"/fuzz.kdb", "/fuzz.rdb", "/fuzz.crl"})
        unlink((g_dir + f).c_str());
    rmdir(g_dir.c_str());
}

void copy(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    if (!in || !out)
        std::abort();
}

// One environment for the whole run.
OM_uint32 environment() {
    static OM_uint32 env = [] {
        char dir[] = "/tmp/zephunprotectXXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        g_dir = dir;
        std::atexit(removeDir);
        for (const char* f : {"/fuzz.kdb", "/fuzz.rdb", "/fuzz.crl"})
            copy(std::string(ZEPH_UNPROTECT_DATA) + f, g_dir + f);
        std::string path = g_dir + "/fuzz.kdb";
        gss_buffer_desc name = {path.size(), const_cast<char*>(path.c_str())};
        gss_buffer_desc pw = {std::strlen(kPassword), const_cast<char*>(kPassword)};
        OM_uint32 minor = 0, cred = 0, when = 0, handle = 0;
        if (zeph_establish_creds(&name, &pw, ZEPHGetOID(ZEPH_OID_USER_NAME), &minor,
                                 &g_container) != GSS_S_COMPLETE)
            std::abort();
        std::uint32_t usage = 0x78;
        gss_buffer_desc u = {sizeof usage, &usage};
        gss_OID_set mechs = nullptr;
        gss_buffer_t actual = nullptr;
        if (idup_acquire_cred_with_auth(nullptr, g_container, ZEPH_INDEFINITE, nullptr, &u, &minor,
                                        &cred, &mechs, &actual, &when) != GSS_S_COMPLETE)
            std::abort();
        gss_release_oid_set(&minor, &mechs);
        gss_create_empty_oid_set(&minor, &g_supported);
        gss_OID mech = nullptr, mechCopy = nullptr;
        if (idup_establish_env(cred, nullptr, nullptr, nullptr, nullptr, &minor, &handle, &mech,
                               &mechCopy, &when, g_supported) != GSS_S_COMPLETE)
            std::abort();
        return handle;
    }();
    return env;
}

void finish(OM_uint32 major, gss_buffer_desc& data, pyxzeph_pidu_information_t pidu) {
    OM_uint32 minor = 0;
    if (major == GSS_S_COMPLETE && data.value)
        gss_release_buffer(&minor, &data);
    idup_se_release_pidu_information(&minor, &pidu);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    OM_uint32 env = environment();
    OM_uint32 minor = 0;
    char* copy = static_cast<char*>(std::malloc(size ? size : 1));
    std::memcpy(copy, bytes, size);

    gss_buffer_desc token = {size, copy};
    gss_buffer_desc data = {0, nullptr};
    pyxzeph_pidu_information_t pidu = idup_se_alloc_pidu_information(&minor);
    finish(idup_se_singlebuffer_unprotect(env, &token, nullptr, &minor, &data, pidu), data, pidu);

    std::size_t a = size / 3, b = 2 * size / 3;
    gss_buffer_desc first = {a, copy};
    gss_buffer_desc second = {b - a, copy + a};
    gss_buffer_desc third = {size - b, copy + b};
    data = {0, nullptr};
    pidu = idup_se_alloc_pidu_information(&minor);
    OM_uint32 major = idup_se_multibuffer_startunprotect(env, &first, nullptr, nullptr, &minor);
    if (major == GSS_S_COMPLETE)
        major = idup_se_process_buffer(env, &second, &minor);
    if (major == GSS_S_COMPLETE)
        major = idup_se_process_buffer(env, &third, &minor);
    if (major == GSS_S_COMPLETE)
        major = idup_se_multibuffer_endunprotect(env, nullptr, &minor, pidu, &data);
    finish(major, data, pidu);

    gss_buffer_desc content = {sizeof kContent - 1, const_cast<char*>(kContent)};
    data = {0, nullptr};
    pidu = idup_se_alloc_pidu_information(&minor);
    finish(idup_se_singlebuffer_unprotect(env, &content, &token, &minor, &data, pidu), data, pidu);

    std::free(copy);
    return 0;
}
