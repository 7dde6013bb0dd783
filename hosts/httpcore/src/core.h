// What the parts of the core share and modules do not see.
#ifndef HTTPCORE_CORE_H
#define HTTPCORE_CORE_H

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ap_ext.h"
#include "http_config.h"
#include "http_core.h"
#include "http_log.h"
#include "http_main.h"
#include "http_protocol.h"
#include "http_request.h"
#include "httpd.h"
#include "reqparse.h"

namespace httpcore {

constexpr int kMaxModules = 64;

// The built-in modules, in the order "-l" lists them.
extern module* const kBuiltins[];
extern const int kBuiltinCount;
extern "C" module core_module;
extern "C" module so_module;
extern "C" module mime_module;
extern "C" module alias_module;
extern "C" module cgi_module;
extern "C" module auth_module;
extern "C" module access_module;
extern "C" module dir_module;

// A <Directory> or <Location> section of a server.
struct Section {
    bool location;
    char* path;  // without a trailing "/" (except "/")
    int components;
    void** config;
};

struct ListenAddr {
    struct in_addr addr;
    unsigned short port;  // 0: any free port
    int fd;
    unsigned short bound_port;
};

// Settings of the whole process.
struct Global {
    std::vector<ListenAddr> listeners;
    int threads_per_child = 50;
    std::string pid_file = "logs/httpd.pid";
    std::string error_log = "logs/error_log";
    bool port_given = false;
};
extern Global g;

// Seconds a request head may take from its first byte when Timeout is not given.
constexpr int kHeadTimeoutDefault = 20;

struct core_server_config {
    int head_timeout;  // Timeout as given; 0: not given
    char* document_root;
    array_header* sec;      // Section*: <Directory>
    array_header* sec_url;  // Section*: <Location>
};

struct core_dir_config {
    char* d;  // the section's path, null outside sections
    char* auth_type;
    char* auth_name;
    array_header* requires;  // require_line; null: none given here
    char* default_type;
    int satisfy;
    allow_options_t opts;  // OPT_UNSET: only the "+"/"-" words below were given
    allow_options_t opts_add;
    allow_options_t opts_remove;
};

// What the read of a request head keeps while its connection waits for bytes
// without a worker.
struct HeadState {
    std::unique_ptr<HeadParser> parser;  // null between two heads
    std::string line;                    // the line read so far
    bool started = false;                // a byte of this head has come
    int64_t wait_deadline_ms = 0;        // for the first byte
    int64_t deadline_ms = 0;             // for the whole head, from its first byte
    bool timed_out = false;              // the waiting found its deadline passed
};

// The core's own state beside the records modules see; the record comes first.
struct Conn {
    conn_rec c;
    BUFF b;
    HeadState* head;   // owned; freed with the connection's pool
    bool handshaken;   // the SSL handshake ran
    int slot;          // scoreboard record of the serving thread
    bool force_close;  // the connection cannot carry another request
    bool broken;       // the response began and cannot be completed
    bool reset;        // ends with a reset: a close would look like a complete response
    bool in_set;       // the descriptor is in the waiting set (armed or not)
    std::multimap<int64_t, Conn*>::iterator wait_at;  // its deadline while it waits
};

struct Req {
    request_rec r;
    bool header_sent;
    bool body_setup;
    bool body_done;
    bool file_lookup;  // a sub-request for a file: no URI to translate
    ChunkDecoder chunks;
};

inline Conn* conn_of(conn_rec* c) {
    return reinterpret_cast<Conn*>(c);
}
inline Req* req_of(request_rec* r) {
    return reinterpret_cast<Req*>(r);
}
Req* new_request(pool* p);

// Configuration.
void add_module(module* m);
void** create_empty_config(pool* p);
void** create_server_configs(pool* p, server_rec* s);
void** create_dir_configs(pool* p, char* dir);
void* merge_dir_configs(pool* p, void* base, void* add);
// Reads the configuration file; null, or "line N of FILE: text".
const char* read_config(pool* p, const char* file);
const char* check_module_record(const module* m);
core_server_config* core_sconf(server_rec* s);
core_dir_config* core_dconf(void* per_dir_config);

// Protocol.
int64_t now_ms();  // a steady clock
// Serves requests until the connection ends (false) or waits for the bytes
// of its next head (true: *deadline_ms is when that wait ends).
bool serve_connection(conn_rec* c, int64_t* deadline_ms);
void finalize_request(request_rec* r);
bool body_pending(request_rec* r);
int bfill(BUFF* b);
void bclose(BUFF* b);
void set_read_timeout(BUFF* b, int ms);
void send_error_response(request_rec* r);

// The request cycle.
int process_request_internal(request_rec* r);
void process_request(request_rec* r);
int invoke_handler(request_rec* r);
request_rec* make_sub_request(const request_rec* r);
server_rec* find_virtual_server(conn_rec* c, const char* host);

// Extensions.
ssl_callbacks& ssl_table();
snmp_callbacks& snmp_table();
void scoreboard_init(int threads);
void scoreboard_set(int slot, int status, request_rec* r, const conn_rec* c);
void scoreboard_count(int slot, request_rec* r);
void vhost_count(request_rec* r);
int perf_open();  // registers this instance in the shared directory
void perf_close();
void perf_add(int counter, uint32_t value);
void perf_set(int counter, uint32_t value);

// A descriptor of a file being served, kept open for the next request of
// the same name while the file stays unchanged.
struct OpenFile {
    int fd = -1;
    struct stat st {};  // as the descriptor was opened
    uint64_t last_use = 0;
    char last_modified[40] = "";  // st_mtime as a Last-Modified value
    std::atomic<uint32_t> refs{1};
    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();
};
// A counted reference to an OpenFile. Not a shared_ptr: its control block is
// polymorphic, and the sanitizers' type check of it needs a pipe, which a
// process out of descriptors (where this cache is emptied) cannot make.
class OpenFileRef {
public:
    OpenFileRef() = default;
    explicit OpenFileRef(OpenFile* f) : f_(f) {}  // takes over the first reference
    OpenFileRef(const OpenFileRef& o) : f_(o.f_) {
        if (f_)
            f_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    OpenFileRef(OpenFileRef&& o) noexcept : f_(o.f_) { o.f_ = nullptr; }
    OpenFileRef& operator=(OpenFileRef o) noexcept {
        std::swap(f_, o.f_);
        return *this;
    }
    ~OpenFileRef() {
        if (f_ && f_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete f_;
    }
    OpenFile* operator->() const { return f_; }
    OpenFile& operator*() const { return *f_; }
    explicit operator bool() const { return f_ != nullptr; }

private:
    OpenFile* f_ = nullptr;
};
// The descriptor of name, which st is the request's stat of; null when it
// cannot be opened.
OpenFileRef open_file(const char* name, const struct stat& st);
// Closes the kept descriptors (the process is short of them).
void release_open_files();

// Logging.
void open_error_logs(pool* p);
void log_startup_error(const char* text);

}  // namespace httpcore

#endif
