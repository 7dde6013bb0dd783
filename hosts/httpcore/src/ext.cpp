// The extended core: SSL and SNMP callback tables, the scoreboard, the
// exports by ordinal, and the shared directory of running instances with
// their performance counters.
#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "core.h"
#include "platsettings.h"
#include "platshm.h"

namespace httpcore {

namespace {

ssl_callbacks g_ssl{};
snmp_callbacks g_snmp{};
int g_threads = 0;

// Each thread writes its own live record under that record's lock; the
// published image is brought up to date from them on request.
struct LiveRecord {
    std::mutex lock;
    short_score score{};
};
std::unique_ptr<LiveRecord[]> g_live;
scoreboard* g_image = nullptr;
std::mutex g_sync;
std::atomic<uint32_t> g_vhost_requests[HARD_VIRTUAL_HOST_MAX];

pyxplat::SharedMemory* g_directory = nullptr;
pyxplat::NamedMutex* g_directory_lock = nullptr;
pyxplat::SharedMemory* g_counters = nullptr;
int g_entry = -1;

uint32_t* counters() {
    return g_counters ? static_cast<uint32_t*>(pyxplat::shm_address(g_counters)) : nullptr;
}

void copy_text(char* to, size_t size, const char* from) {
    std::strncpy(to, from ? from : "", size - 1);
    to[size - 1] = '\0';
}

constexpr char kCounterPrefix[] = "APACHEPC_";

// The process of a counter mapping's name has ended.
bool owner_gone(const char* mapping) {
    size_t n = sizeof kCounterPrefix - 1;
    if (std::strncmp(mapping, kCounterPrefix, n) != 0)
        return false;
    char* end = nullptr;
    long pid = std::strtol(mapping + n, &end, 10);
    return pid > 0 && *end == '\0' && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// An open of a mapping that no live process holds removes it.
void drop_mapping(const char* mapping) {
    pyxplat::SharedMemory* m = nullptr;
    if (pyxplat::shm_open(mapping, &m) == 0)
        pyxplat::shm_close(m);
}

// An instance that was killed, or whose start ended in a module's init,
// left its entry and its counter mapping behind: both go. Under the lock.
void sweep_stale(apache_sm_entry* entries) {
    for (int i = 0; i < APACHE_SM_ENTRIES; ++i) {
        apache_sm_entry& e = entries[i];
        if (e.instance_name[0] == 0)
            continue;
        char mapping[sizeof e.mapping_name + 1] = {};
        std::memcpy(mapping, e.mapping_name, sizeof e.mapping_name);
        if (!owner_gone(mapping))
            continue;
        drop_mapping(mapping);
        std::memset(&e, 0, sizeof e);
    }
    // Mappings no entry names any more, from a directory that died with them.
    std::string prefix = pyxplat::settings().shmPrefix + kCounterPrefix;
    DIR* d = opendir("/dev/shm");
    if (!d)
        return;
    while (dirent* f = readdir(d)) {
        if (std::strncmp(f->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        const char* mapping = f->d_name + prefix.size() - (sizeof kCounterPrefix - 1);
        if (owner_gone(mapping))
            drop_mapping(mapping);
    }
    closedir(d);
}

}  // namespace

ssl_callbacks& ssl_table() {
    return g_ssl;
}
snmp_callbacks& snmp_table() {
    return g_snmp;
}

void scoreboard_init(int threads) {
    g_threads = threads;
    g_live.reset(new LiveRecord[threads]);
    g_image = new scoreboard();
    // The servers of the list are running; the SNMP module may set all slots.
    int i = 0;
    for (server_rec* s = ap_main_server; s && i < HARD_VIRTUAL_HOST_MAX; s = s->next, ++i)
        g_image->vhosts[i].status = VHOST_RUNNING;
    for (int t = 0; t < threads; ++t) {
        g_live[t].score.status = SERVER_READY;
        g_live[t].score.tid = static_cast<int32_t>(syscall(SYS_gettid));
    }
    ap_sync_scoreboard_image();
}

void scoreboard_set(int slot, int status, request_rec* r, const conn_rec* c) {
    if (!g_live || slot < 0 || slot >= g_threads)
        return;
    // A thread's id never changes: one system call per thread, not per state.
    static thread_local const int32_t tid = static_cast<int32_t>(syscall(SYS_gettid));
    LiveRecord& l = g_live[slot];
    std::lock_guard<std::mutex> guard(l.lock);
    short_score& s = l.score;
    s.status = static_cast<unsigned char>(status);
    s.tid = tid;
    if (status == SERVER_READY) {
        s.conn_count = 0;
        s.conn_bytes = 0;
        s.vhostrec = nullptr;
        return;
    }
    if (c)
        copy_text(s.client, sizeof s.client, c->remote_ip);
    if (r) {
        if (status == SERVER_BUSY_WRITE) {
            s.start_time = static_cast<uint32_t>(r->request_time);
            copy_text(s.request, sizeof s.request, r->the_request);
        }
        s.vhostrec = r->server;
    } else if (status == SERVER_BUSY_READ && c) {
        ++s.connections;
    }
}

void scoreboard_count(int slot, request_rec* r) {
    if (!g_live || slot < 0 || slot >= g_threads)
        return;
    LiveRecord& l = g_live[slot];
    std::lock_guard<std::mutex> guard(l.lock);
    uint32_t sent = r->connection->client->bytes_sent;
    ++l.score.access_count;
    ++l.score.conn_count;
    l.score.bytes_served += sent;
    l.score.conn_bytes += sent;
    l.score.stop_time = static_cast<uint32_t>(time(nullptr));
}

void vhost_count(request_rec* r) {
    int i = r->server->snmp_vhost_index;
    if (i >= 0 && i < HARD_VIRTUAL_HOST_MAX)
        g_vhost_requests[i].fetch_add(1, std::memory_order_relaxed);
}

int perf_open() {
    if (pyxplat::shm_create(APACHE_SM_NAME, sizeof(apache_sm_entry) * APACHE_SM_ENTRIES,
                            &g_directory) != 0)
        return -1;
    if (pyxplat::named_mutex_create(APACHE_RG_NAME, &g_directory_lock) != 0)
        return -1;
    char mapping[32];
    std::snprintf(mapping, sizeof mapping, "APACHEPC_%ld", static_cast<long>(getpid()));
    if (pyxplat::shm_create(mapping, sizeof(uint32_t) * AP_PERF_COUNTERS, &g_counters) != 0)
        return -1;
    perf_set(AP_PERF_THREADS, static_cast<uint32_t>(g_threads));
    std::string name =
        std::string(ap_main_server->server_hostname) + ":" + std::to_string(ap_main_server->port);
    auto* entries = static_cast<apache_sm_entry*>(pyxplat::shm_address(g_directory));
    pyxplat::named_mutex_lock(g_directory_lock);
    sweep_stale(entries);
    for (int i = 0; i < APACHE_SM_ENTRIES && g_entry < 0; ++i) {
        if (entries[i].instance_name[0] != 0)
            continue;
        apache_sm_entry e{};
        for (size_t k = 0; k < name.size() && k < 127; ++k)
            e.instance_name[k] = static_cast<unsigned char>(name[k]);
        std::memcpy(e.mapping_name, mapping, std::strlen(mapping) + 1);
        entries[i] = e;
        g_entry = i;
    }
    pyxplat::named_mutex_unlock(g_directory_lock);
    return g_entry >= 0 ? 0 : -1;
}

void perf_close() {
    if (g_directory && g_directory_lock && g_entry >= 0) {
        auto* entries = static_cast<apache_sm_entry*>(pyxplat::shm_address(g_directory));
        pyxplat::named_mutex_lock(g_directory_lock);
        std::memset(&entries[g_entry], 0, sizeof(apache_sm_entry));
        pyxplat::named_mutex_unlock(g_directory_lock);
        g_entry = -1;
    }
    if (g_counters)
        pyxplat::shm_close(g_counters);
    if (g_directory_lock)
        pyxplat::named_mutex_close(g_directory_lock);
    if (g_directory)
        pyxplat::shm_close(g_directory);
    g_counters = nullptr;
    g_directory_lock = nullptr;
    g_directory = nullptr;
}

void perf_add(int counter, uint32_t value) {
    if (uint32_t* c = counters())
        __atomic_fetch_add(&c[counter], value, __ATOMIC_RELAXED);
    if (counter == AP_PERF_REQUESTS || counter == AP_PERF_REQUEST_MS) {
        if (uint32_t* c = counters()) {
            uint32_t n = __atomic_load_n(&c[AP_PERF_REQUESTS], __ATOMIC_RELAXED);
            uint32_t ms = __atomic_load_n(&c[AP_PERF_REQUEST_MS], __ATOMIC_RELAXED);
            __atomic_store_n(&c[AP_PERF_AVERAGE_MS], n ? ms / n : 0, __ATOMIC_RELAXED);
        }
    }
}

void perf_set(int counter, uint32_t value) {
    if (uint32_t* c = counters())
        __atomic_store_n(&c[counter], value, __ATOMIC_RELAXED);
}

}  // namespace httpcore

using namespace httpcore;

extern "C" {

API_EXPORT(ssl_callbacks*) ap_get_sslcallbacks(void) {
    return &g_ssl;
}

API_EXPORT(snmp_callbacks*) ap_get_snmpcallbacks(void) {
    return &g_snmp;
}

API_EXPORT(scoreboard*) ap_get_scoreboard_image(void) {
    return g_image;
}

API_EXPORT(int) ap_get_threads_per_child(void) {
    return g_threads;
}

API_EXPORT(time_t*) ap_get_restart_time(void) {
    return &ap_restart_time;
}

API_EXPORT(int) ap_sync_scoreboard_image(void) {
    if (!g_image)
        return 0;
    std::lock_guard<std::mutex> guard(g_sync);
    for (int t = 0; t < g_threads; ++t) {
        std::lock_guard<std::mutex> one(g_live[t].lock);
        g_image->servers[t] = g_live[t].score;
    }
    for (int i = 0; i < HARD_VIRTUAL_HOST_MAX; ++i)
        g_image->vhosts[i].requests = g_vhost_requests[i].load(std::memory_order_relaxed);
    return 0;
}

// The exports that modules import by ordinal.
API_EXPORT(int) ordinal_237(void) noexcept __attribute__((alias("ap_sync_scoreboard_image")));
API_EXPORT(ssl_callbacks*)
ordinal_1024(void) noexcept __attribute__((alias("ap_get_sslcallbacks")));

}  // extern "C"
