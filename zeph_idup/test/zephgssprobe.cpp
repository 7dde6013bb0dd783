// Loads the system GSS-API library and libpyxzephprotect.so into one
// process in the order given ("system-first" or "ours-first"), then works
// on names through ours and asks the system library for its mechanisms,
// each through its own handle. Prints one line per answer.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "libraryprobe.h"
#include "pyxzephidup.h"

namespace {

template <class F>
F find(void* lib, const char* name) {
    return reinterpret_cast<F>(dlsym(lib, name));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    bool systemFirst = std::strcmp(argv[1], "system-first") == 0;
    std::string oursPath = libraryprobe::dir_of(argv[0]) + "libpyxzephprotect.so";
    void* system = nullptr;
    void* ours = nullptr;
    if (systemFirst)
        system = dlopen("libgssapi_krb5.so.2", RTLD_NOW | RTLD_GLOBAL);
    ours = dlopen(oursPath.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!systemFirst)
        system = dlopen("libgssapi_krb5.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!system || !ours) {
        std::printf("load failed: %s\n", dlerror());
        return 2;
    }

    auto import = find<decltype(&gss_import_name)>(ours, "gss_import_name");
    auto display = find<decltype(&gss_display_name)>(ours, "gss_display_name");
    auto compare = find<decltype(&gss_compare_name)>(ours, "gss_compare_name");
    auto release = find<decltype(&gss_release_name)>(ours, "gss_release_name");
    auto releaseBuffer = find<decltype(&gss_release_buffer)>(ours, "gss_release_buffer");
    auto ourMechs = find<decltype(&gss_indicate_mechs)>(ours, "gss_indicate_mechs");
    auto ourReleaseSet = find<decltype(&gss_release_oid_set)>(ours, "gss_release_oid_set");
    OM_uint32 minor = 0;
    gss_buffer_desc text = {15, const_cast<char*>("keys.kdb\nsigner")};
    gss_name_t a = nullptr, b = nullptr;
    OM_uint32 m1 = import(&minor, &text, nullptr, &a);
    OM_uint32 m2 = import(&minor, &text, nullptr, &b);
    gss_buffer_desc shown = {0, nullptr};
    gss_OID type = nullptr;
    OM_uint32 m3 = display(&minor, a, &shown, &type);
    int equal = -1;
    OM_uint32 m4 = compare(&minor, a, b, &equal);
    std::printf("ours import %x %x display %x \"%.*s\" type-row-1 %d compare %x equal %d\n", m1, m2,
                m3, static_cast<int>(shown.length), static_cast<const char*>(shown.value),
                type == ZEPHGetOID(1) ? 1 : 0, m4, equal);
    releaseBuffer(&minor, &shown);
    OM_uint32 r1 = release(&minor, &a);
    OM_uint32 r2 = release(&minor, &b);
    std::printf("ours release %x %x\n", r1, r2);
    gss_OID_set mechs = nullptr;
    OM_uint32 m5 = ourMechs(&minor, &mechs);
    std::printf("ours mechs %x count %zu pkcs7 %d\n", m5, mechs ? mechs->count : 0,
                mechs && mechs->count == 1 && mechs->elements[0].length == 8 ? 1 : 0);
    ourReleaseSet(&minor, &mechs);

    // The system library's own answer: its mechanisms, none of them pkcs-7.
    auto sysMechs = find<decltype(&gss_indicate_mechs)>(system, "gss_indicate_mechs");
    auto sysReleaseSet = find<decltype(&gss_release_oid_set)>(system, "gss_release_oid_set");
    auto sysTest = find<decltype(&gss_test_oid_set_member)>(system, "gss_test_oid_set_member");
    OM_uint32 sysMinor = 0;
    gss_OID_set sys = nullptr;
    OM_uint32 s1 = sysMechs(&sysMinor, &sys);
    int present = -1;
    OM_uint32 s2 = sys ? sysTest(&sysMinor, ZEPHGetOID(7), sys, &present) : 0xFFFFFFFFu;
    std::printf("system mechs %x some %d test %x pkcs7 %d\n", s1, sys && sys->count > 0 ? 1 : 0,
                s2, present);
    OM_uint32 s3 = sysReleaseSet(&sysMinor, &sys);
    std::printf("system release %x null %d\n", s3, sys == nullptr ? 1 : 0);
    return 0;
}
