// The client buffer: one per connection, both directions. Its first bytes are
// a fixed layout that separately built modules read in place: the response
// byte counter at byte 16 and the request byte counter at byte 64 (both
// counting the current request only), and one ssl_io_rec per direction.
#ifndef AP_BUFF_H
#define AP_BUFF_H

#include "alloc.h"

AP_BEGIN_DECLS

typedef struct conn_rec conn_rec;
typedef struct server_rec server_rec;

// The SSL engine's socket handle type.
typedef uint32_t ap_ssl_handle;

#define B_SSL 8  // ssl_io_rec flag: the direction runs through the SSL callbacks

// One direction of the connection, as the SSL callbacks see it.
typedef struct {
    int32_t flags;         // B_SSL while a handle is attached
    ap_ssl_handle handle;  // 0: plain
    conn_rec* connection;
    server_rec* server;  // for log lines; written by the SSL module
} ssl_io_rec;

#define AP_BUFF_SIZE 8192

typedef struct buff_struct {
    int32_t flags;              // 0: B_EOF, B_ERROR, ... below
    int32_t fd;                 // 4
    pool* pool;                 // 8
    uint32_t bytes_sent;        // 16: response bytes of the current request
    int32_t timeout_ms;         // 20: read and write time limit
    ssl_io_rec ssl_out;         // 24: the response direction
    void* ssl_conn_info;        // 48: the SSL module's connection record
    conn_rec* connection;       // 56
    uint32_t bytes_read;        // 64: request bytes of the current request
    int32_t in_count;           // 68: bytes waiting in in_buf
    ssl_io_rec ssl_in;          // 72: the request direction
    int32_t in_pos;             // 96
    int32_t out_count;          // 100
    char in_buf[AP_BUFF_SIZE];  // 104
    char out_buf[AP_BUFF_SIZE];
} BUFF;

#define B_EOF 1
#define B_ERROR 2
#define B_TIMEOUT 4

AP_STATIC_ASSERT(offsetof(BUFF, bytes_sent) == 16, "response bytes at byte 16");
AP_STATIC_ASSERT(offsetof(BUFF, bytes_read) == 64, "request bytes at byte 64");
AP_STATIC_ASSERT(sizeof(((BUFF*)0)->bytes_sent) == 4 && sizeof(((BUFF*)0)->bytes_read) == 4,
                 "32-bit counters");

// Reads at most n bytes (those buffered first): the count, 0 at end of data,
// -1 on an error or time-out.
API_EXPORT(int) ap_bread(BUFF* fb, void* buf, int n);
API_EXPORT(int) ap_bwrite(BUFF* fb, const void* buf, int n);
API_EXPORT(int) ap_bflush(BUFF* fb);
API_EXPORT(int) ap_bputs(const char* s, BUFF* fb);

// Attaches the SSL engine's handle to both directions: non-zero sets B_SSL in
// both, 0 makes the connection plain again.
API_EXPORT(void) ap_bset_ssl_handle(BUFF* fb, ap_ssl_handle handle);
API_EXPORT(void) ap_bset_ssl_conn_info(BUFF* fb, void* info);  // null allowed
API_EXPORT(void*) ap_bget_ssl_conn_info(BUFF* fb);

AP_END_DECLS

#endif
