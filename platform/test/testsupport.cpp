#include "testsupport.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "settings.h"

namespace pyxtest {

TempDir::TempDir() {
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string((t && *t) ? t : "/tmp") + "/pyxtest-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    nftw(
        path_.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

void PlatformSandbox::save(const char* name) {
    const char* v = std::getenv(name);
    saved_.push_back({name, {v != nullptr, v ? v : ""}});
}

PlatformSandbox::PlatformSandbox() {
    for (const char* n :
         {"PYX_PLATFORM_OS_VERSION", "PYX_PLATFORM_REGISTRY_ROOT", "PYX_PLATFORM_RUNTIME_DIR",
          "PYX_PLATFORM_PIPE_DIR", "PYX_PLATFORM_SHM_PREFIX", "PYX_PLATFORM_PIPE_GROUP",
          "PYX_PLATFORM_RESOLVER", "PYX_PLATFORM_PIPE_PEER_UID", "PYX_PLATFORM_LINK_PEERS",
          "PYX_PLATFORM_UI_SCRIPT", "TMPDIR"})
        save(n);
    unsetenv("PYX_PLATFORM_OS_VERSION");
    unsetenv("PYX_PLATFORM_PIPE_GROUP");
    unsetenv("PYX_PLATFORM_PIPE_PEER_UID");
    unsetenv("PYX_PLATFORM_LINK_PEERS");
    unsetenv("PYX_PLATFORM_UI_SCRIPT");
    // Tests never reach the network's name service.
    setenv("PYX_PLATFORM_RESOLVER", "local", 1);
    setenv("PYX_PLATFORM_REGISTRY_ROOT", (root() + "/registry").c_str(), 1);
    setenv("PYX_PLATFORM_RUNTIME_DIR", (root() + "/run").c_str(), 1);
    setenv("PYX_PLATFORM_PIPE_DIR", (root() + "/pipes").c_str(), 1);
    // The directory's unique part too: a process id comes round again while
    // objects of its earlier owner, or a nested sandbox's, are still there.
    std::string prefix = "pyxt" + std::to_string(getpid()) + "-" +
                         root().substr(root().find_last_of('-') + 1) + "-";
    setenv("PYX_PLATFORM_SHM_PREFIX", prefix.c_str(), 1);
    pyx_platform_reload_settings();
}

PlatformSandbox::~PlatformSandbox() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second.first)
            setenv(it->first.c_str(), it->second.second.c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
    pyx_platform_reload_settings();
}

void PlatformSandbox::set(const char* name, const std::string& value) {
    bool known = false;
    for (auto& s : saved_) known = known || s.first == name;
    if (!known)
        save(name);
    setenv(name, value.c_str(), 1);
    pyx_platform_reload_settings();
}

std::string bin_dir() {
    const char* b = std::getenv("PYX_TEST_BIN_DIR");
    return b ? b : ".";
}

std::string source_dir() {
    const char* s = std::getenv("PYX_TEST_SOURCE_DIR");
    return s ? s : ".";
}

std::string data_dir() {
    const char* s = std::getenv("PYX_TEST_DATA_DIR");
    return s ? s : ".";
}

int run(const std::string& command, std::string* output) {
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    if (output)
        *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string hex(const void* bytes, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < n; ++i) {
        if (i)
            out += ' ';
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

std::string hex(const std::string& bytes) {
    return hex(bytes.data(), bytes.size());
}

int open_descriptor_count() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d)
        return -1;
    while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    closedir(d);
    return n - 1;  // the directory stream's own descriptor
}

}  // namespace pyxtest
