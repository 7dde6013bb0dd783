// The IIS plug-in's set-up, shared by the ISAPI plug-in and the ASP gateway:
// the bootstrap file found through the product's registry key, the router
// library, the plug-in logger and the description of the IIS server (from
// the registry on IIS 3, from the metabase on later versions).
#ifndef IISPLUGIN_H
#define IISPLUGIN_H

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "qvlrecords.h"

// The loaded router library and its router object.
class RouterLibrary {
public:
    virtual ~RouterLibrary();
    // qvl_destroy's result, or 7 when nothing is loaded and initialised.
    virtual int unload();

    qvl_init_fn init_entry = nullptr;
    qvl_get_instance_fn instance_entry = nullptr;
    qvl_obj* router = nullptr;
    int initialised = 0;
    void* module = nullptr;
};

// The plug-in's logger chain: a sink that writes nothing, then the trace
// file in front of it once the bootstrap file is read.
class PluginLogger {
public:
    PluginLogger();
    qvl_logger* head() { return head_.load(std::memory_order_acquire); }
    void set_head(qvl_logger* head) {
        head_.store(head ? head : &builtin_, std::memory_order_release);
    }
    qvl_logger* builtin() { return &builtin_; }
    bool traces() const {
        qvl_logger* h = head_.load(std::memory_order_acquire);
        return h && (h->level_mask & QVL_LOG_TRACE);
    }

private:
    qvl_logger builtin_;
    // Request threads log while the initialisation thread sets it.
    std::atomic<qvl_logger*> head_;
};

int plugin_log(PluginLogger* logger, int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

constexpr int kAllLevels = QVL_LOG_TRACE | QVL_LOG_INFORM | QVL_LOG_WARNING | QVL_LOG_ERROR;

// One IIS host as the router knows it.
struct IISHostEntry {
    char* name;  // the configuration name (an IIS 4 host's metabase path)
    int id;
};

struct IISHostInfo {
    std::u16string name;
    int id = -1;
    std::map<std::string, std::string> url_map;   // virtual path -> directory
    std::map<std::string, std::string> mime_map;  // extension -> MIME type
};

class IISInfo {
public:
    virtual ~IISInfo() = default;
    virtual int port() const = 0;
    std::string server_name() const;
    static std::string server_software(int major, int minor);
    bool available() const { return available_; }
    int host_count() const { return static_cast<int>(hosts_.size()); }
    // nullptr for an index without a record.
    const IISHostInfo* host(int index) const;

protected:
    bool available_ = false;
    std::map<int, IISHostInfo> hosts_;
};

class IISRegistryInfo : public IISInfo {
public:
    IISRegistryInfo();
    int port() const override { return 80; }
};

class IISMetabaseInfo : public IISInfo {
public:
    IISMetabaseInfo();
    int port() const override { return port_; }

private:
    int port_ = 80;
};

// 1 when found; the extension URL is read only when its size is not 0.
int locate_bootstrap_file(char* path, int path_size, PluginLogger* logger, char* ext_url,
                          int ext_size);
// The major version (3 and 0 without the registry's values).
int read_iis_version(int* major, int* minor);
void free_init_data(se_init_data* init);
void free_host_table(IISHostEntry** table, int* count);

class CIISUtils {
public:
    static int do_plugin_init(RouterLibrary* library, se_init_data* init, PluginLogger* logger,
                              IISHostEntry** table, int* count, int* flag, int* security,
                              char* ext_url, int ext_size);
    static int init_iis_specific_init_data(se_init_data* init, PluginLogger* logger,
                                           IISHostEntry** table, int* count);
};

// The plug-in's global state.
class Plugin {
public:
    Plugin();
    ~Plugin();
    void initialize(PluginLogger* logger);
    void terminate();
    bool ready() const { return is_ok == 1 && terminated == 0; }
    // Starts the initialisation thread unless one runs; false when it
    // cannot be created.
    bool start_init_thread();

    std::mutex lock;
    // Read without the lock by the request paths; everything initialisation
    // fills is written before is_ok becomes 1.
    std::atomic<int> is_ok{0};
    int iis_major = 3, iis_minor = 0;
    int security_enabled = 1;
    std::atomic<int> terminated{0};
    char extension_url[2048] = {0};
    RouterLibrary library;
    se_init_data init_data{};
    IISHostEntry* hosts = nullptr;
    int host_count = 0;

    // The termination event: manual reset.
    void set_event();
    void wait_event();
    void reset_event_for_test();

private:
    friend unsigned long plugin_init_thread(Plugin* plugin);
    std::mutex event_lock_;
    std::condition_variable event_cv_;
    bool event_set_ = false;
    std::mutex thread_lock_;
    std::thread thread_;
    bool running_ = false;
};

unsigned long plugin_init_thread(Plugin* plugin);

extern PluginLogger g_plugin_logger;

#endif
