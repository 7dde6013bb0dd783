// From "loaded" to "ready": the bootstrap file, the logger, the router
// library and the description of the IIS server handed to qvl_init.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "iisparse.h"
#include "iisplugin.h"
#include "metabase.h"
#include "platcom.h"
#include "platlibrary.h"
#include "platnet.h"
#include "platregistry.h"
#include "qvladapt.h"
#include "qvlconfig.h"
#include "qvllog.h"
#include "qvlprops.h"
#include "qvlvalidate.h"

namespace reg = pyxplat::reg;
using namespace pyxplat::com;

PluginLogger g_plugin_logger;

namespace {

void no_sink(qvl_logger*, int, const char*) {}

constexpr const char* kW3Params = "SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters";

char* dup(const char* text) {
    return text ? strdup(text) : nullptr;
}

std::string to_ansi(const std::u16string& w) {
    return narrow(w.data(), w.size());
}

}  // namespace

// ---- RouterLibrary, PluginLogger ----------------------------------------

RouterLibrary::~RouterLibrary() {
    RouterLibrary::unload();
}

int RouterLibrary::unload() {
    if (!module || !router || !initialised)
        return QVL_NOT_INITIALISED;
    initialised = 0;
    int rc = router->qvl_destroy(router, &router);
    router = nullptr;
    pyxplat::free_library(module);
    module = nullptr;
    init_entry = nullptr;
    instance_entry = nullptr;
    return rc;
}

PluginLogger::PluginLogger() : builtin_{1, nullptr, 0, nullptr, no_sink}, head_(&builtin_) {}

int plugin_log(PluginLogger* logger, int level, const char* format, ...) {
    if (!logger || !format)
        return 0;
    char text[4096];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return qvlu_log(logger->head(), level, "%s", text);
}

// ---- IISInfo ------------------------------------------------------------

std::string IISInfo::server_name() const {
    char name[256];
    if (gethostname(name, sizeof name) != 0)
        return "";
    name[sizeof name - 1] = '\0';
    in_addr address{};
    if (inet_pton(AF_INET, name, &address) != 1) {
        std::vector<in_addr> found;
        if (pyxplat::resolve_host(name, &found) != 0 || found.empty())
            return "";
        address = found[0];
    }
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&address.s_addr);
    char text[32];
    std::snprintf(text, sizeof text, "%0d.%0d.%0d.%0d", b[0], b[1], b[2], b[3]);
    return text;
}

std::string IISInfo::server_software(int major, int minor) {
    return "Microsoft Internet Information Server " + std::to_string(major) + ":" +
           std::to_string(minor);
}

const IISHostInfo* IISInfo::host(int index) const {
    auto it = hosts_.find(index);
    return it == hosts_.end() ? nullptr : &it->second;
}

IISRegistryInfo::IISRegistryInfo() {
    IISHostInfo& h = hosts_[0];
    h.name = u"default";
    h.id = 0;
    std::map<std::string, std::string> urls, mimes;
    reg::Key key = nullptr;
    std::string roots = std::string(kW3Params) + "\\Virtual Roots";
    if (reg::open_key(reg::local_machine(), roots.c_str(), &key) != 0)
        return;
    available_ = true;
    for (std::uint32_t i = 0;; ++i) {
        char name[1024], data[1024];
        std::uint32_t name_size = sizeof name, type = 0, data_size = sizeof data - 1;
        if (reg::enum_value(key, i, name, &name_size, &type, data, &data_size) != 0)
            break;
        data[data_size < sizeof data ? data_size : sizeof data - 1] = '\0';
        std::string d(data);
        if (type != reg::kTypeString)
            d.clear();
        iis_add_virtual_root(name, d, &urls);
    }
    reg::close_key(key);
    const char* mime_key = "SYSTEM\\CurrentControlSet\\Services\\InetInfo\\Parameters\\MimeMap";
    if (reg::open_key(reg::local_machine(), mime_key, &key) != 0) {
        available_ = false;
    } else {
        for (std::uint32_t i = 0;; ++i) {
            char name[1024];
            std::uint32_t name_size = sizeof name;
            if (reg::enum_value(key, i, name, &name_size, nullptr, nullptr, nullptr) != 0)
                break;
            iis_add_mime_name(name, &mimes);
        }
        reg::close_key(key);
    }
    for (auto& [index, rec] : hosts_) {
        rec.url_map = urls;
        rec.mime_map = mimes;
    }
}

namespace {

// A metabase path as the interface takes it.
std::u16string wpath(const std::string& p) {
    return widen(p);
}

// Directory of a virtual path: string item 0, else 1, not beginning with "/".
bool directory_of(IMSAdminBase* mb, METADATA_HANDLE h, const std::string& path,
                  std::string* dir) {
    std::vector<unsigned char> buffer(100000);
    for (std::uint32_t index = 0; index < 2; ++index) {
        METADATA_RECORD r{};
        r.dwMDUserType = IIS_MD_UT_FILE;
        r.dwMDDataType = STRING_METADATA;
        r.dwMDDataLen = static_cast<std::uint32_t>(buffer.size());
        r.pbMDData = buffer.data();
        std::uint32_t required = 0;
        std::u16string p = wpath(path);
        if (failed(mb->EnumData(h, p.c_str(), &r, index, &required)))
            continue;
        const char16_t* t = reinterpret_cast<const char16_t*>(buffer.data());
        size_t n = 0, max = r.dwMDDataLen / 2;
        while (n < max && t[n]) ++n;
        if (n > 0 && t[0] == u'/')
            continue;
        *dir = narrow(t, n);
        return true;
    }
    return false;
}

void visit(IMSAdminBase* mb, METADATA_HANDLE h, const std::string& path,
           std::map<std::string, std::string>* urls) {
    std::string dir;
    if (!directory_of(mb, h, path, &dir))
        return;
    urls->emplace(path, dir);
    for (std::uint32_t i = 0;; ++i) {
        char16_t name[METADATA_MAX_NAME_LEN + 1] = {0};
        std::u16string p = wpath(path);
        if (failed(mb->EnumKeys(h, p.c_str(), name, i)))
            break;
        name[METADATA_MAX_NAME_LEN] = 0;
        std::string child = narrow(name, std::char_traits<char16_t>::length(name));
        visit(mb, h, path == "/" ? "/" + child : path + "/" + child, urls);
    }
}

}  // namespace

IISMetabaseInfo::IISMetabaseInfo() {
    bool inited = succeeded(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    IMSAdminBase* mb = nullptr;
    if (!inited || failed(CoCreateInstance(CLSID_MSAdminBase_W, nullptr, CLSCTX_ALL,
                                           IID_IMSAdminBase_W, reinterpret_cast<void**>(&mb)))) {
        if (inited)
            CoUninitialize();
        return;
    }
    METADATA_HANDLE h = 0;
    if (succeeded(mb->OpenKey(METADATA_MASTER_ROOT_HANDLE, u"/LM/W3SVC", METADATA_PERMISSION_READ,
                              1000, &h))) {
        available_ = true;
        int made = 0;
        for (std::uint32_t i = 0;; ++i) {
            char16_t name[METADATA_MAX_NAME_LEN + 1] = {0};
            if (failed(mb->EnumKeys(h, u"/", name, i)))
                break;
            name[METADATA_MAX_NAME_LEN] = 0;
            std::u16string n(name);
            if (n == u"Filters" || n == u"Info")
                continue;
            IISHostInfo& rec = hosts_[made];
            rec.name = u"/LM/W3SVC/" + n;
            rec.id = made;
            ++made;
        }
        mb->CloseKey(h);
    }
    for (auto& [index, rec] : hosts_) {
        std::u16string root = rec.name + u"/ROOT/";
        if (failed(mb->OpenKey(METADATA_MASTER_ROOT_HANDLE, root.c_str(), METADATA_PERMISSION_READ,
                               1000, &h)))
            continue;
        visit(mb, h, "/", &rec.url_map);
        mb->CloseKey(h);
    }
    std::map<std::string, std::string> mimes;
    if (succeeded(mb->OpenKey(METADATA_MASTER_ROOT_HANDLE, u"/LM", METADATA_PERMISSION_READ, 1000,
                              &h))) {
        std::vector<unsigned char> buffer(10000);
        METADATA_RECORD r{};
        r.dwMDDataType = MULTISZ_METADATA;
        r.dwMDDataLen = static_cast<std::uint32_t>(buffer.size());
        r.pbMDData = buffer.data();
        std::uint32_t required = 0;
        if (succeeded(mb->EnumData(h, u"/MimeMap", &r, 0, &required))) {
            const char16_t* t = reinterpret_cast<const char16_t*>(buffer.data());
            size_t max = std::min<size_t>(r.dwMDDataLen, buffer.size()) / 2, at = 0;
            while (at < max && t[at]) {
                size_t end = at;
                while (end < max && t[end]) ++end;
                iis_add_mime_string(narrow(t + at, end - at), &mimes);
                at = end + 1;
            }
        }
        mb->CloseKey(h);
    }
    for (auto& [index, rec] : hosts_) rec.mime_map = mimes;
    if (succeeded(mb->OpenKey(METADATA_MASTER_ROOT_HANDLE, u"/LM/W3SVC/1",
                              METADATA_PERMISSION_READ, 20, &h))) {
        std::vector<unsigned char> buffer(1024);
        std::uint32_t required = 0;
        METADATA_RECORD r{MD_SERVER_BINDINGS, METADATA_INHERIT, IIS_MD_UT_SERVER,
                          MULTISZ_METADATA, static_cast<std::uint32_t>(buffer.size()),
                          buffer.data(), 0};
        HRESULT hr = mb->GetData(h, u"", &r, &required);
        if (hr == MD_ERROR_INSUFFICIENT_BUFFER && required > 0 && required <= (1u << 20)) {
            buffer.assign(required, 0);
            r = METADATA_RECORD{MD_SERVER_BINDINGS, METADATA_INHERIT, IIS_MD_UT_SERVER,
                                MULTISZ_METADATA, required, buffer.data(), 0};
            hr = mb->GetData(h, u"", &r, &required);
        }
        if (succeeded(hr)) {
            const char16_t* t = reinterpret_cast<const char16_t*>(buffer.data());
            size_t max = std::min<size_t>(r.dwMDDataLen, buffer.size()) / 2, n = 0;
            while (n < max && t[n]) ++n;
            port_ = iis_binding_port(narrow(t, n));
        }
        mb->CloseKey(h);
    }
    mb->Release();
    CoUninitialize();
}

// ---- The registry -------------------------------------------------------

namespace {

// A REG_SZ of the product key into the buffer: false when missing or mistyped.
bool product_string(reg::Key key, const char* name, char* buffer, int size) {
    if (!buffer || size <= 0)
        return false;
    std::uint32_t type = 0, n = static_cast<std::uint32_t>(size - 1);
    std::vector<char> data(static_cast<size_t>(size));
    if (reg::query_value(key, name, &type, data.data(), &n) != 0 || type != reg::kTypeString)
        return false;
    if (n > static_cast<std::uint32_t>(size - 1))
        n = static_cast<std::uint32_t>(size - 1);
    std::memcpy(buffer, data.data(), n);
    buffer[n] = '\0';
    return true;
}

}  // namespace

int locate_bootstrap_file(char* path, int path_size, PluginLogger* logger, char* ext_url,
                          int ext_size) {
    reg::Key key = nullptr;
    long rc = reg::open_key(reg::local_machine(), "Software\\ORVO\\Halvane Application Server\\3.5",
                            &key);
    if (rc != 0) {
        plugin_log(logger, kAllLevels, "Error openning the registry : %x\n",
                   static_cast<unsigned>(rc));
        return 0;
    }
    if (ext_size != 0 && !product_string(key, "iisextensionloc", ext_url, ext_size)) {
        plugin_log(logger, kAllLevels, "Error : Can not locate the extension location\n");
        reg::close_key(key);
        return 0;
    }
    int result = 1;
    if (!product_string(key, "bootstrap.properties", path, path_size)) {
        plugin_log(logger, kAllLevels, "Error : Can not locate the boot file location\n");
        result = 0;
    }
    reg::close_key(key);
    return result;
}

int read_iis_version(int* major, int* minor) {
    int ma = 3, mi = 0;
    reg::Key key = nullptr;
    if (reg::open_key(reg::local_machine(), kW3Params, &key) == 0) {
        std::uint32_t v = 0, type = 0, size = sizeof v;
        if (reg::query_value(key, "MajorVersion", &type, &v, &size) == 0 &&
            type == reg::kTypeDword)
            ma = static_cast<int>(v);
        size = sizeof v;
        if (reg::query_value(key, "MinorVersion", &type, &v, &size) == 0 &&
            type == reg::kTypeDword)
            mi = static_cast<int>(v);
        reg::close_key(key);
    }
    if (major)
        *major = ma;
    if (minor)
        *minor = mi;
    return ma;
}

// ---- Init data ----------------------------------------------------------

namespace {

void free_map(qvl_host_map* map) {
    for (int i = 0; map->hosts && i < map->host_count; ++i) {
        qvl_host_entry& e = map->hosts[i];
        for (int k = 0; k < e.count; ++k) {
            if (e.keys)
                std::free(const_cast<char*>(e.keys[k]));
            if (e.values)
                std::free(const_cast<char*>(e.values[k]));
        }
        std::free(e.keys);
        std::free(e.values);
        e.keys = e.values = nullptr;
        e.count = 0;
    }
    std::free(map->hosts);
    map->hosts = nullptr;
    map->host_count = 0;
}

bool copy_map(const std::map<std::string, std::string>& from, qvl_host_entry* e) {
    e->count = 0;
    if (from.empty())
        return true;
    e->keys = static_cast<const char**>(std::calloc(from.size(), sizeof(char*)));
    e->values = static_cast<const char**>(std::calloc(from.size(), sizeof(char*)));
    if (!e->keys || !e->values)
        return false;
    for (const auto& [k, v] : from) {
        char* key = strdup(k.c_str());
        char* value = strdup(v.c_str());
        if (!key || !value) {
            std::free(key);
            std::free(value);
            return false;
        }
        e->keys[e->count] = key;
        e->values[e->count] = value;
        ++e->count;
    }
    return true;
}

}  // namespace

void free_init_data(se_init_data* init) {
    if (!init)
        return;
    std::free(const_cast<char*>(init->boot_props));
    std::free(const_cast<char*>(init->default_server_name));
    std::free(const_cast<char*>(init->default_server_software));
    init->boot_props = init->default_server_name = init->default_server_software = nullptr;
    free_map(&init->url_map);
    free_map(&init->mime_map);
}

void free_host_table(IISHostEntry** table, int* count) {
    if (table && *table) {
        for (int i = 0; count && i < *count; ++i) std::free((*table)[i].name);
        std::free(*table);
        *table = nullptr;
    }
    if (count)
        *count = 0;
}

int CIISUtils::init_iis_specific_init_data(se_init_data* init, PluginLogger* logger,
                                           IISHostEntry** table, int* count) {
    int major = 3, minor = 0;
    read_iis_version(&major, &minor);
    IISInfo* iis = major < 4 ? static_cast<IISInfo*>(new (std::nothrow) IISRegistryInfo)
                             : static_cast<IISInfo*>(new (std::nothrow) IISMetabaseInfo);
    const int levels = QVL_LOG_TRACE | QVL_LOG_INFORM | QVL_LOG_ERROR;
    if (!iis) {
        plugin_log(logger, levels, "CIISUtils::init_iis_specific_init_data: cannot create iis\n");
        return 0;
    }
    if (!iis->available()) {
        plugin_log(logger, levels, "CIISUtils::init_iis_specific_init_data: cannot get iis\n");
        delete iis;
        return 0;
    }
    init->default_port = iis->port();
    init->default_server_name = dup(iis->server_name().c_str());
    init->default_server_software = dup(IISInfo::server_software(major, minor).c_str());
    if (!init->default_server_name || !init->default_server_software) {
        free_init_data(init);
        plugin_log(logger, kAllLevels, "Error: Cannot allocate memory");
        delete iis;
        return 0;
    }
    int n = iis->host_count();
    plugin_log(logger, QVL_LOG_TRACE, "Port = %d\n", init->default_port);
    plugin_log(logger, QVL_LOG_TRACE, "Server Name = %s\n", init->default_server_name);
    plugin_log(logger, QVL_LOG_TRACE, "Server Software = %s\n", init->default_server_software);
    plugin_log(logger, QVL_LOG_TRACE, "Number of hosts is %d\n", n);
    init->url_map = {1, 0, nullptr, 0};
    init->mime_map = {1, 1, nullptr, 0};
    free_host_table(table, count);
    if (n > 0) {
        init->url_map.hosts = static_cast<qvl_host_entry*>(std::calloc(n, sizeof(qvl_host_entry)));
        init->mime_map.hosts =
            static_cast<qvl_host_entry*>(std::calloc(n, sizeof(qvl_host_entry)));
        *table = static_cast<IISHostEntry*>(std::calloc(n, sizeof(IISHostEntry)));
        if (!init->url_map.hosts || !init->mime_map.hosts || !*table) {
            plugin_log(logger, kAllLevels, "Error: Cannot allocate memory");
            free_init_data(init);
            std::free(*table);
            *table = nullptr;
            delete iis;
            return 0;
        }
    }
    init->url_map.host_count = init->mime_map.host_count = n;
    *count = n;
    plugin_log(logger, QVL_LOG_TRACE, "\n The host_data_length = %d\n", n);
    int result = 1;
    for (int i = 0; i < n; ++i) {
        const IISHostInfo* h = iis->host(i);
        std::string name = h ? to_ansi(h->name) : "";
        int id = h ? h->id : -1;
        (*table)[i].name = strdup(name.c_str());
        (*table)[i].id = id;
        if (!(*table)[i].name) {
            result = 0;
            break;
        }
        init->url_map.hosts[i].host_id = id;
        init->mime_map.hosts[i].host_id = id;
        plugin_log(logger, QVL_LOG_TRACE, "Host is %d, id is %d, cfg name is %s\n", i, id,
                   name.c_str());
        static const std::map<std::string, std::string> none;
        const auto& urls = h ? h->url_map : none;
        const auto& mimes = h ? h->mime_map : none;
        plugin_log(logger, QVL_LOG_TRACE, "URL map length is %d\n", static_cast<int>(urls.size()));
        for (const auto& [k, v] : urls)
            plugin_log(logger, QVL_LOG_TRACE, "URL map %s == %s\n", k.c_str(), v.c_str());
        if (!copy_map(urls, &init->url_map.hosts[i])) {
            result = 0;
            break;
        }
        plugin_log(logger, QVL_LOG_TRACE, "Mime map length is %d\n",
                   static_cast<int>(mimes.size()));
        for (const auto& [k, v] : mimes)
            plugin_log(logger, QVL_LOG_TRACE, "Mime map %s == %s\n", k.c_str(), v.c_str());
        if (!copy_map(mimes, &init->mime_map.hosts[i])) {
            result = 0;
            break;
        }
    }
    delete iis;
    return result;
}

int CIISUtils::do_plugin_init(RouterLibrary* library, se_init_data* init, PluginLogger* logger,
                              IISHostEntry** table, int* count, int* flag, int* security,
                              char* ext_url, int ext_size) {
    if (flag)
        *flag = 0;
    char path[261] = {0};
    if (!locate_bootstrap_file(path, sizeof path, logger, ext_url, ext_size))
        return 0;
    qvl_props* props = load_properties(path, logger->head());
    if (!props) {
        plugin_log(logger, kAllLevels, "Error : Can not create properties out of %s\n", path);
        return 0;
    }
    qvl_logger* head = nullptr;
    if (qvlu_init_logger(props, "iis", logger->head(), &head) == 0 && head)
        logger->set_head(head);
    int result = 0;
    char lib[260] = {0};
    int lib_size = sizeof lib;
    const int three = QVL_LOG_TRACE | QVL_LOG_INFORM | QVL_LOG_ERROR;
    if (!validate_bootstrap_props(props, logger->head())) {
        plugin_log(logger, kAllLevels, "Error : Can not validate properties out of %s\n", path);
        destroy_properties(props, logger->head());
        return 0;
    }
    plugin_log(logger, kAllLevels, "Properties validate in %s\n", path);
    if (cfg_get_qvl_commonserv_lib(props, lib, &lib_size, logger->head()) != 0) {
        plugin_log(logger, kAllLevels, "Error : Can not locate the common service library\n");
        destroy_properties(props, logger->head());
        return 0;
    }
    if (security) {
        *security = 1;
        cfg_get_is_using_qvl_security(props, security, logger->head());
    }
    plugin_log(logger, QVL_LOG_TRACE, "Try to open qvl library %s\n", lib);
    if (!library->init_entry || !library->instance_entry) {
        void* module = nullptr;
        if (pyxplat::load_library(lib, &module) == 0) {
            void* a = nullptr;
            void* b = nullptr;
            pyxplat::get_proc_address(module, "qvl_init", &a);
            pyxplat::get_proc_address(module, "qvl_get_instance", &b);
            if (a && b) {
                library->module = module;
                library->init_entry = reinterpret_cast<qvl_init_fn>(a);
                library->instance_entry = reinterpret_cast<qvl_get_instance_fn>(b);
            } else {
                pyxplat::free_library(module);
                library->module = nullptr;
            }
        }
    }
    free_init_data(init);
    init->version = 1;
    init->number1 = 0;
    init->number2 = 0;
    init->number3 = 1;
    init->logger = logger->head();
    init->boot_props = dup(path);
    if (!init->boot_props) {
        plugin_log(logger, three, "CIISUtils::do_plugin_init: cannot do strdup");
    } else if (!init_iis_specific_init_data(init, logger, table, count)) {
        plugin_log(logger, three, "CIISUtils::init_iis_specific_init_data return FALSE\n");
    } else {
        plugin_log(logger, QVL_LOG_TRACE | QVL_LOG_INFORM, "Try to initialize the QVL object\n");
        if (library->init_entry && library->router == nullptr &&
            library->init_entry(&library->router, init, QVL_KIND_IIS) == 0) {
            library->initialised = 1;
            result = 1;
        } else if (library->init_entry && library->initialised) {
            result = 1;  // already made by an earlier call
        } else {
            plugin_log(logger, QVL_LOG_TRACE | QVL_LOG_INFORM, "Initialization Error in QVL\n");
        }
    }
    plugin_log(logger, three, "\n is_ok = %d\n", result);
    destroy_properties(props, logger->head());
    return result;
}

// ---- Plugin -------------------------------------------------------------

Plugin::Plugin() = default;

Plugin::~Plugin() {
    terminate();
    set_event();
    std::thread thread;
    {
        std::lock_guard<std::mutex> g(thread_lock_);
        thread.swap(thread_);
    }
    // The thread takes thread_lock_ on its way out.
    if (thread.joinable())
        thread.join();
    library.unload();
    free_init_data(&init_data);
    free_host_table(&hosts, &host_count);
}

void Plugin::set_event() {
    std::lock_guard<std::mutex> g(event_lock_);
    event_set_ = true;
    event_cv_.notify_all();
}

void Plugin::wait_event() {
    std::unique_lock<std::mutex> g(event_lock_);
    event_cv_.wait(g, [this] { return event_set_; });
}

void Plugin::reset_event_for_test() {
    std::lock_guard<std::mutex> g(event_lock_);
    event_set_ = false;
}

void Plugin::initialize(PluginLogger* logger) {
    std::lock_guard<std::mutex> g(lock);
    int ok = CIISUtils::do_plugin_init(&library, &init_data, logger, &hosts, &host_count, nullptr,
                                       &security_enabled, extension_url, sizeof extension_url);
    if (ok == 1) {
        terminated = 0;
        read_iis_version(&iis_major, &iis_minor);
    }
    is_ok = ok;
}

void Plugin::terminate() {
    std::lock_guard<std::mutex> g(lock);
    if (terminated == 0 && is_ok == 1) {
        terminated = 1;
        is_ok = 0;
        library.unload();
        set_event();
    }
}

unsigned long plugin_init_thread(Plugin* plugin) {
    plugin->initialize(&g_plugin_logger);
    // A failed start has nothing to wait for: the next version call tries again.
    if (plugin->is_ok == 1)
        plugin->wait_event();
    plugin_log(&g_plugin_logger, QVL_LOG_TRACE, "Thread was done and finish\n");
    std::lock_guard<std::mutex> g(plugin->thread_lock_);
    plugin->running_ = false;
    return 0;
}

bool Plugin::start_init_thread() {
    std::lock_guard<std::mutex> g(thread_lock_);
    if (running_)
        return true;
    if (thread_.joinable())
        thread_.join();
    try {
        running_ = true;
        thread_ = std::thread([this] { plugin_init_thread(this); });
    } catch (...) {
        running_ = false;
        return false;
    }
    return true;
}
