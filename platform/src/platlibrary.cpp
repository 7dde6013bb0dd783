#include "platlibrary.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <map>
#include <mutex>

#include "platerror.h"

namespace pyxplat {

namespace {

std::mutex g_lock;
// Handle -> loads not yet freed. Never destroyed, so that a deliverable's
// static destructors (its shutdown frees libraries) can still use it.
std::map<void*, unsigned>& loaded() {
    static std::map<void*, unsigned>* handles = new std::map<void*, unsigned>;
    return *handles;
}
thread_local std::string t_loadError;

std::string slashes(std::string s) {
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

bool ends_with_nocase(const std::string& s, const char* suffix) {
    size_t n = std::char_traits<char>::length(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

bool is_file(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What dlopen is given: always an absolute path, so that its own search
// (LD_LIBRARY_PATH, where an empty element means the current directory) never
// runs. A bare name is only ever a file in the asking module's directory;
// "" when it is not there.
std::string absolute_library_path(const std::string& path) {
    if (path.find('/') != std::string::npos) {
        if (path[0] == '/')
            return path;
        char cwd[PATH_MAX];
        return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : std::string();
    }
    std::string dir = module_directory();
    if (dir.empty() || dir[0] != '/')
        return "";
    std::string local = dir + "/" + path;
    return is_file(local) ? local : "";
}

}  // namespace

std::string native_library_path(const std::string& file) {
    std::string path = slashes(file);
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (ends_with_nocase(base, ".so") || base.find(".so.") != std::string::npos)
        return path;
    if (ends_with_nocase(base, ".dll")) {
        base.resize(base.size() - 4);
    } else if (base.find('.') != std::string::npos) {
        return path;  // some other extension: the caller means that very file
    }
    return dir + "lib" + base + ".so";
}

std::string native_program_path(const std::string& file) {
    std::string path = slashes(file);
    if (ends_with_nocase(path, ".exe"))
        path.resize(path.size() - 4);
    return path;
}

std::string module_file_name() {
    Dl_info info;
    std::string name;
    if (dladdr(reinterpret_cast<void*>(&module_file_name), &info) != 0 && info.dli_fname)
        name = info.dli_fname;
    // The main program may be reported by its invocation name only.
    if (name.find('/') == std::string::npos)
        name = "/proc/self/exe";
    char real[PATH_MAX];
    if (!realpath(name.c_str(), real))
        return name;
    return real;
}

std::string module_directory() {
    std::string f = module_file_name();
    size_t slash = f.rfind('/');
    return slash == std::string::npos ? std::string(".") : f.substr(0, slash);
}

int load_library(const char* file, void** module) {
    if (module)
        *module = nullptr;
    if (!file || !*file || !module) {
        set_last_error(kErrorModNotFound);
        return kErrorModNotFound;
    }
    std::string path = absolute_library_path(native_library_path(file));
    if (path.empty()) {
        t_loadError = std::string(file) + ": not in the directory of the module that asks";
        set_last_error(kErrorModNotFound);
        return kErrorModNotFound;
    }
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        t_loadError = e ? e : "dlopen failed";
        set_last_error(kErrorModNotFound);
        return kErrorModNotFound;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    ++loaded()[h];
    *module = h;
    return 0;
}

int get_proc_address(void* module, const char* name, void** address) {
    if (address)
        *address = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!module || !loaded().count(module)) {
            set_last_error(kErrorInvalidHandle);
            return kErrorInvalidHandle;
        }
    }
    if (!name || !address) {
        set_last_error(kErrorProcNotFound);
        return kErrorProcNotFound;
    }
    dlerror();
    void* sym = dlsym(module, name);
    if (!sym) {
        const char* e = dlerror();
        t_loadError = e ? e : "symbol not found";
        set_last_error(kErrorProcNotFound);
        return kErrorProcNotFound;
    }
    *address = sym;
    return 0;
}

int free_library(void* module) {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = loaded().find(module);
        if (it == loaded().end()) {
            set_last_error(kErrorInvalidHandle);
            return kErrorInvalidHandle;
        }
        if (--it->second == 0)
            loaded().erase(it);
    }
    if (dlclose(module) != 0) {
        const char* e = dlerror();
        t_loadError = e ? e : "dlclose failed";
        set_last_error(kErrorInvalidHandle);
        return kErrorInvalidHandle;
    }
    return 0;
}

std::string last_library_error() {
    return t_loadError;
}

}  // namespace pyxplat
