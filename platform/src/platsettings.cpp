#include "platsettings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "../test/settings.h"

#if defined(__SANITIZE_ADDRESS__)
#define PYX_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PYX_LEAK_CHECKED 1
#endif
#endif
#ifdef PYX_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace pyxplat {

namespace {

std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

std::string home_dir() {
    const char* h = std::getenv("HOME");
    if (h && *h)
        return h;
    struct passwd pw;
    struct passwd* res = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res)
        return res->pw_dir;
    return "/tmp";
}

// A positive number of milliseconds, or the default.
std::uint32_t milliseconds_or(const char* name, std::uint32_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    char* end = nullptr;
    unsigned long ms = std::strtoul(v, &end, 10);
    if (*end || ms == 0 || ms > 0x7FFFFFFFul)
        return fallback;
    return static_cast<std::uint32_t>(ms);
}

Settings read_settings() {
    Settings s;
    const std::string uid = std::to_string(static_cast<unsigned long>(getuid()));
    s.osVersion = env_or("PYX_PLATFORM_OS_VERSION", "NT,5,0,2195,");
    s.registryRoot = env_or("PYX_PLATFORM_REGISTRY_ROOT", home_dir() + "/.pyx/registry");
    s.runtimeDir = env_or("PYX_PLATFORM_RUNTIME_DIR", "/tmp/pyx-" + uid);
    s.pipeDir = env_or("PYX_PLATFORM_PIPE_DIR", s.runtimeDir + "/pipes");
    s.shmPrefix = env_or("PYX_PLATFORM_SHM_PREFIX", "pyx-" + uid + "-");
    s.pipeGroup = env_or("PYX_PLATFORM_PIPE_GROUP", "");
    s.resolver = env_or("PYX_PLATFORM_RESOLVER", "system");
    s.pipePeerUser = env_or("PYX_PLATFORM_PIPE_PEER_UID", "");
    s.linkPeers = env_or("PYX_PLATFORM_LINK_PEERS", "");
    s.linkIdleMs = milliseconds_or("PYX_PLATFORM_LINK_IDLE_MS", kLinkIdleMsDefault);
    s.uiScript = env_or("PYX_PLATFORM_UI_SCRIPT", "");
    return s;
}

std::mutex g_lock;
bool g_loaded = false;
// Never destroyed: static destructors (a trace flushing its file) read it.
Settings& current_settings() {
    static Settings* s = [] {
        Settings* made = new Settings;
#ifdef PYX_LEAK_CHECKED
        // Kept on purpose; once a library that carries it is freed, nothing points at it.
        __lsan_ignore_object(made);
#endif
        return made;
    }();
    return *s;
}

}  // namespace

Settings settings() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_loaded) {
        current_settings() = read_settings();
        g_loaded = true;
    }
    return current_settings();
}

}  // namespace pyxplat

void pyx_platform_reload_settings() {
    std::lock_guard<std::mutex> guard(pyxplat::g_lock);
    pyxplat::current_settings() = pyxplat::read_settings();
    pyxplat::g_loaded = true;
}
