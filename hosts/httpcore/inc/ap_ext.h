// The extended core's interface beyond the stock module API: the SSL callback
// table, the SNMP callback table, the scoreboard and the shared performance
// counters. The functions named here are exported under their names and,
// where modules import them by ordinal, also as ordinal_N.
#ifndef AP_EXT_H
#define AP_EXT_H

#include "httpd.h"

AP_BEGIN_DECLS

// SSL. The core calls handshake once per accepted connection before it reads
// (1: go on, 0: drop the connection), read and write for all data of a
// direction whose ssl_io_rec has a handle (a byte count, or -1 with the
// socket error in errno), and close once at the end of a connection that
// still has a handle (close zeroes it). All four empty: every connection is plain.
typedef struct {
    int (*handshake)(conn_rec* c);
    int (*read)(ssl_io_rec* io, char* buf, int len);
    int (*write)(ssl_io_rec* io, const char* buf, int len);
    int (*close)(ap_ssl_handle* handle);
} ssl_callbacks;

API_EXPORT(ssl_callbacks*) ap_get_sslcallbacks(void);  // ordinal 1024
// ap_bget_ssl_conn_info 1025, ap_bset_ssl_conn_info 1026, ap_bset_ssl_handle 1027 (buff.h)

// SNMP. When a module has set enabled to 1, the core calls start_agent once
// per process with its server list, after every module's init hook and
// before it accepts the first connection; then reset_vhost_status, each time
// it has read its configuration and is about to serve (so once per start:
// this core reads its configuration once per process).
typedef struct {
    void (*init)(void);
    void (*reset_vhost_status)(void);
    void (*start_agent)(server_rec* servers);
    int enabled;
} snmp_callbacks;

API_EXPORT(snmp_callbacks*) ap_get_snmpcallbacks(void);

// The scoreboard: one record per worker thread at the image's start, the
// server pairs at 32-bit word 75777. The records keep their 32-bit byte
// offsets; the server-record pointer at byte 136 is full width, so a record
// is 144 bytes.
#define SERVER_DEAD 0
#define SERVER_READY 1       // waiting for a connection
#define SERVER_BUSY_READ 2   // reading a request
#define SERVER_BUSY_WRITE 3  // serving it
#define SERVER_BUSY_KEEPALIVE 4
#define SERVER_BUSY_LOG 5

typedef struct {
    unsigned char status;  // 0
    unsigned char reserved[3];
    uint32_t access_count;  // 4: requests served by the thread
    uint32_t bytes_served;  // 8: response bytes sent by the thread
    uint32_t conn_count;    // 12: requests on the current connection
    uint32_t conn_bytes;    // 16: response bytes on the current connection
    uint32_t connections;   // 20: connections served by the thread
    int32_t tid;            // 24: the thread's id
    uint32_t start_time;    // 28: the current request's start, seconds since 1970
    uint32_t stop_time;     // 32: the last request's end
    uint32_t reserved2;     // 36
    char client[32];        // 40: the client's address
    char request[64];       // 72: the request line
    server_rec* vhostrec;   // 136: the request's server
} short_score;

AP_STATIC_ASSERT(offsetof(short_score, access_count) == 4, "access count at 4");
AP_STATIC_ASSERT(offsetof(short_score, bytes_served) == 8, "bytes served at 8");
AP_STATIC_ASSERT(offsetof(short_score, start_time) == 28, "start time at 28");
AP_STATIC_ASSERT(offsetof(short_score, client) == 40, "client at 40");
AP_STATIC_ASSERT(offsetof(short_score, request) == 72, "request at 72");
AP_STATIC_ASSERT(offsetof(short_score, vhostrec) == 136, "server record at 136");
AP_STATIC_ASSERT(sizeof(short_score) == 144, "144-byte records");

#define HARD_THREAD_LIMIT 2048
#define HARD_VIRTUAL_HOST_MAX 30
#define SCOREBOARD_VHOST_WORD 75777

// Per server, by snmp_vhost_index: its status (2 running) and the requests
// the core served for it.
typedef struct {
    uint32_t status;
    uint32_t requests;
} vhost_score;

#define VHOST_RUNNING 2

typedef struct {
    short_score servers[HARD_THREAD_LIMIT];
    char reserved[SCOREBOARD_VHOST_WORD * 4 - HARD_THREAD_LIMIT * sizeof(short_score)];
    vhost_score vhosts[HARD_VIRTUAL_HOST_MAX];
} scoreboard;

AP_STATIC_ASSERT(offsetof(scoreboard, vhosts) == SCOREBOARD_VHOST_WORD * 4,
                 "server pairs at word 75777");

API_EXPORT(scoreboard*) ap_get_scoreboard_image(void);
API_EXPORT(int) ap_get_threads_per_child(void);
API_EXPORT(time_t*) ap_get_restart_time(void);
// Ordinal 237: brings the image's thread records up to date (the threads
// write their own copies); call it before reading a record. Answers 0.
API_EXPORT(int) ap_sync_scoreboard_image(void);

// Shared performance data. "APACHESM" lists the running instances; the named
// mutex "APACHERG" guards it; each instance keeps its counters in its own
// mapping (named in its entry, "APACHEPC_<pid>").
#define APACHE_SM_NAME "APACHESM"
#define APACHE_RG_NAME "APACHERG"
#define APACHE_SM_ENTRIES 256

typedef struct {
    uint16_t instance_name[128];  // UTF-16, zero-terminated: "<host>:<port>"; 0: free
    char mapping_name[32];
} apache_sm_entry;

AP_STATIC_ASSERT(sizeof(apache_sm_entry) == 288, "288-byte entries");

// The counters of an instance mapping, 32 bits each, counter 1 first.
enum {
    AP_PERF_REQUESTS = 0,       // 1: requests served
    AP_PERF_REQUEST_MS = 1,     // 2: milliseconds spent serving them
    AP_PERF_RATE_REQUESTS = 2,  // 3, 4: left 0 (the reader derives them)
    AP_PERF_RATE_MS = 3,
    AP_PERF_AVERAGE_MS = 4,    // 5: milliseconds per request
    AP_PERF_BYTES_SENT = 5,    // 6: response bytes (low 32 bits)
    AP_PERF_BYTES_READ = 6,    // 7: request bytes (low 32 bits)
    AP_PERF_CONNECTIONS = 7,   // 8: connections accepted
    AP_PERF_BUSY_THREADS = 8,  // 9: threads serving a connection now
    AP_PERF_THREADS = 9,       // 10: ThreadsPerChild
    AP_PERF_ERRORS = 10,       // 11: responses with a status of 400 or more
    AP_PERF_COUNTERS = 11
};

AP_END_DECLS

#endif
