// A scripted stand-in for the SSL engine's C API, loaded by the module from
// a test's install directory. Each call appends one line to "stub.log"
// beside the library and answers what "stub.script" there says (read anew
// at every call), so a test reaches codes no real handshake gives:
//   <function> <code>           every call of the function answers code
//   <function>:<id> <code>      only calls for that attribute or element id
//   <function>@<handle> <code>  only calls on that handle
//   elem700 <id> <value>        an element of the peer's certificate (in order)
//   elem701 <id> <value>        an element of the own certificate
//   text<id> <value>            a text attribute of the socket (207, 208, 212)
//   enum406 <value>             the new-session value
//   init_delay_ms <n>           pyx_secure_soc_init waits first
// Without a code a call succeeds; read and write then move plain bytes on
// the socket's descriptor.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define PYX_BUILDING_PYXTLS
#include "pyxtlsapi.h"

namespace {

std::string own_dir() {
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&own_dir), &info);
    std::string path = info.dli_fname ? info.dli_fname : ".";
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

struct Script {
    std::map<std::string, int> codes;
    std::vector<std::pair<int, std::string>> elems700, elems701;
    std::map<int, std::string> texts;
    int enum406 = PYX_SESSION_ID_NEW_TRUE;
    int init_delay_ms = 0;
};

Script read_script() {
    Script s;
    std::ifstream in(own_dir() + "/stub.script");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (key == "elem700" || key == "elem701") {
            std::istringstream r(rest);
            int id = 0;
            r >> id;
            std::string value;
            std::getline(r >> std::ws, value);
            (key == "elem700" ? s.elems700 : s.elems701).push_back({id, value});
        } else if (key.compare(0, 4, "text") == 0) {
            s.texts[std::atoi(key.c_str() + 4)] = rest;
        } else if (key == "enum406") {
            s.enum406 = std::atoi(rest.c_str());
        } else if (key == "init_delay_ms") {
            s.init_delay_ms = std::atoi(rest.c_str());
        } else if (!key.empty()) {
            s.codes[key] = std::atoi(rest.c_str());
        }
    }
    return s;
}

void log_call(const std::string& text) {
    std::string line = text + "\n";
    int fd =
        open((own_dir() + "/stub.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t n = write(fd, line.data(), line.size());
    (void)n;
    close(fd);
}

// The scripted code of a call, or 0.
int scripted(const Script& s, const char* fn, uint32_t handle, int id = -1) {
    std::string base(fn);
    for (const std::string& key :
         {base + "@" + std::to_string(handle) + ":" + std::to_string(id),
          base + ":" + std::to_string(id), base + "@" + std::to_string(handle), base}) {
        auto it = s.codes.find(key);
        if (it != s.codes.end())
            return it->second;
    }
    return 0;
}

std::atomic<uint32_t> g_next_env{1};
std::atomic<uint32_t> g_next_soc{1000};
std::mutex g_lock;
std::map<uint32_t, int> g_fds;
std::map<uint32_t, std::vector<pyx_cert_info_element>> g_elements;
std::map<uint32_t, std::vector<std::string>> g_values;
std::map<uint32_t, std::string> g_text;
pyx_cipher_info_supplier g_supplier = nullptr;

std::string show(const char* text) {
    return text ? "\"" + std::string(text) + "\"" : "null";
}

}  // namespace

extern "C" {

PYX_TLS_API int pyx_environment_open(pyx_env_handle* env) {
    Script s = read_script();
    uint32_t h = g_next_env++;
    log_call("pyx_environment_open -> " + std::to_string(h));
    int rc = scripted(s, "pyx_environment_open", h);
    *env = rc == 0 ? h : 0;
    return rc;
}

PYX_TLS_API int pyx_environment_init(pyx_env_handle env) {
    log_call("pyx_environment_init " + std::to_string(env));
    return scripted(read_script(), "pyx_environment_init", env);
}

PYX_TLS_API int pyx_environment_close(pyx_env_handle* env) {
    log_call("pyx_environment_close " + std::to_string(*env));
    int rc = scripted(read_script(), "pyx_environment_close", *env);
    *env = 0;
    return rc;
}

PYX_TLS_API int pyx_secure_soc_open(pyx_env_handle env, pyx_soc_handle* soc) {
    uint32_t h = g_next_soc++;
    log_call("pyx_secure_soc_open " + std::to_string(env));
    int rc = scripted(read_script(), "pyx_secure_soc_open", env);
    *soc = rc == 0 ? h : 0;
    return rc;
}

PYX_TLS_API int pyx_secure_soc_init(pyx_soc_handle soc) {
    Script s = read_script();
    log_call("pyx_secure_soc_init " + std::to_string(soc));
    if (s.init_delay_ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(s.init_delay_ms));
    return scripted(s, "pyx_secure_soc_init", soc);
}

PYX_TLS_API int pyx_secure_soc_read(pyx_soc_handle soc, char* buffer, int size, int* length) {
    *length = 0;
    if (int rc = scripted(read_script(), "pyx_secure_soc_read", soc)) {
        log_call("pyx_secure_soc_read " + std::to_string(soc) + " -> " + std::to_string(rc));
        return rc;
    }
    int fd;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        fd = g_fds.count(soc) ? g_fds[soc] : -1;
    }
    ssize_t n = recv(fd, buffer, static_cast<size_t>(size), 0);
    if (n > 0) {
        *length = static_cast<int>(n);
        return 0;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? PYX_WOULD_BLOCK : PYX_ERROR_IO;
}

PYX_TLS_API int pyx_secure_soc_write(pyx_soc_handle soc, const char* buffer, int size,
                                     int* length) {
    *length = 0;
    if (int rc = scripted(read_script(), "pyx_secure_soc_write", soc)) {
        log_call("pyx_secure_soc_write " + std::to_string(soc) + " -> " + std::to_string(rc));
        return rc;
    }
    int fd;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        fd = g_fds.count(soc) ? g_fds[soc] : -1;
    }
    int done = 0;
    while (done < size) {
        ssize_t n = send(fd, buffer + done, static_cast<size_t>(size - done), MSG_NOSIGNAL);
        if (n <= 0)
            return PYX_ERROR_IO;
        done += static_cast<int>(n);
    }
    *length = done;
    return 0;
}

PYX_TLS_API int pyx_secure_soc_close(pyx_soc_handle* soc) {
    log_call("pyx_secure_soc_close " + std::to_string(*soc));
    std::lock_guard<std::mutex> guard(g_lock);
    g_fds.erase(*soc);
    g_elements.erase(*soc);
    g_values.erase(*soc);
    *soc = 0;
    return 0;
}

PYX_TLS_API int pyx_attribute_set_buffer(uint32_t handle, int id, const char* text, int length) {
    log_call("pyx_attribute_set_buffer " + std::to_string(handle) + " " + std::to_string(id) + " " +
             show(text) + " " + std::to_string(length));
    return scripted(read_script(), "pyx_attribute_set_buffer", handle, id);
}

PYX_TLS_API int pyx_attribute_get_buffer(uint32_t handle, int id, const char** text, int* length) {
    Script s = read_script();
    log_call("pyx_attribute_get_buffer " + std::to_string(handle) + " " + std::to_string(id));
    *text = nullptr;
    *length = 0;
    if (int rc = scripted(s, "pyx_attribute_get_buffer", handle, id))
        return rc;
    auto it = s.texts.find(id);
    std::string value = it != s.texts.end() ? it->second : "";
    std::lock_guard<std::mutex> guard(g_lock);
    std::string& kept = g_text[handle * 1000u + static_cast<uint32_t>(id)];
    kept = value;
    *text = kept.c_str();
    *length = static_cast<int>(kept.size());
    return 0;
}

PYX_TLS_API int pyx_attribute_set_numeric_value(uint32_t handle, int id, int value) {
    log_call("pyx_attribute_set_numeric_value " + std::to_string(handle) + " " +
             std::to_string(id) + " " + std::to_string(value));
    int rc = scripted(read_script(), "pyx_attribute_set_numeric_value", handle, id);
    if (rc == 0 && id == PYX_FD) {
        std::lock_guard<std::mutex> guard(g_lock);
        g_fds[handle] = value;
    }
    return rc;
}

PYX_TLS_API int pyx_attribute_set_enum(uint32_t handle, int id, int value) {
    log_call("pyx_attribute_set_enum " + std::to_string(handle) + " " + std::to_string(id) + " " +
             std::to_string(value));
    return scripted(read_script(), "pyx_attribute_set_enum", handle, id);
}

PYX_TLS_API int pyx_attribute_get_enum(uint32_t handle, int id, int* value) {
    Script s = read_script();
    log_call("pyx_attribute_get_enum " + std::to_string(handle) + " " + std::to_string(id));
    *value = PYX_ENUM_UNDEFINED;
    if (int rc = scripted(s, "pyx_attribute_get_enum", handle, id))
        return rc;
    *value = s.enum406;
    return 0;
}

PYX_TLS_API int pyx_attribute_get_cert_info(uint32_t handle, int id,
                                            pyx_cert_info_element** elements, int* count) {
    Script s = read_script();
    log_call("pyx_attribute_get_cert_info " + std::to_string(handle) + " " + std::to_string(id));
    *elements = nullptr;
    *count = 0;
    if (int rc = scripted(s, "pyx_attribute_get_cert_info", handle, id))
        return rc;
    const auto& from = id == PYX_PARTNER_CERT_INFO ? s.elems700 : s.elems701;
    if (from.empty())
        return 0;
    std::lock_guard<std::mutex> guard(g_lock);
    uint32_t key = handle * 1000u + static_cast<uint32_t>(id);
    auto& values = g_values[key];
    auto& list = g_elements[key];
    values.clear();
    list.clear();
    for (const auto& e : from) values.push_back(e.second);
    for (size_t i = 0; i < from.size(); ++i)
        list.push_back({from[i].first, values[i].c_str(), static_cast<int>(values[i].size())});
    *elements = list.data();
    *count = static_cast<int>(list.size());
    return 0;
}

PYX_TLS_API int vrel_get_cipher_info(int level, pyx_cipher_info* info,
                                     pyx_cipher_info_supplier supplier) {
    const char* path = std::getenv("PATH");
    log_call(std::string("vrel_get_cipher_info ") + std::to_string(level) +
             (supplier ? " supplier" : " none") + " PATH=" + (path ? path : ""));
    if (int rc = scripted(read_script(), "vrel_get_cipher_info", 0))
        return rc;
    if (supplier)
        g_supplier = supplier;
    if (g_supplier)
        return g_supplier(level, info, nullptr);
    std::memset(info, 0, sizeof *info);
    if (level == 2) {
        std::strcpy(info->v3_cipher_specs, "6264030609020100");
        std::strcpy(info->v2_cipher_specs, "642");
    } else if (level == 1) {
        std::strcpy(info->v3_cipher_specs, "0306020100");
        std::strcpy(info->v2_cipher_specs, "42");
    } else {
        return -28;
    }
    info->flags = 2;
    return 0;
}

#ifndef STUB_NO_STRERROR
PYX_TLS_API const char* pyx_strerror(int code) {
    static thread_local std::string text;
    text = "stub error " + std::to_string(code);
    return text.c_str();
}
#endif
}
