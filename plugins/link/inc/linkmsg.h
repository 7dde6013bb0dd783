// The link protocol between the link client (the web-server side, which
// connects) and the engine side (which listens): one exchange per
// connection, either the init exchange or one request, after which the engine
// drives the request through the client's stub callbacks.
#ifndef LINKMSG_H
#define LINKMSG_H

#include "linkstream.h"
#include "qvlrecords.h"

// Message kinds: the kind of every packet the client writes.
constexpr int kLinkKindInit = 1;
constexpr int kLinkKindService = 2;
constexpr int kLinkKindServlet = 3;  // a request with servlet data

// Item types.
constexpr int kItemMime = 2;          // engine: MIME type request (capacity, input length, text)
constexpr int kItemAlias = 3;         // engine: alias request, as for MIME
constexpr int kItemPrepareWrite = 4;  // engine: status, reason, count; then the header pairs
constexpr int kItemRead = 5;          // engine: wants request-body bytes
constexpr int kItemWrite = 6;         // engine: response-body bytes
constexpr int kItemSendError = 7;     // engine: status, reason, message
constexpr int kItemLength = 8;        // client: length of the text in the next item
constexpr int kItemData = 9;          // client: every item of a message and every data answer
constexpr int kItemInitAccepted = 100;
constexpr int kItemFailure = 101;
constexpr int kItemFinished = 102;
constexpr int kItemFinishedToo = 103;

// ---- Client side -------------------------------------------------------

// The init items of init (the init text, then both maps). 1, or 0 when the
// init text does not fit 16384 bytes, a map is malformed or a write failed.
int link_write_init_data(link_stream* stream, const se_init_data* init, qvl_pool* pool,
                         qvl_logger* logger);

// The service text, certificate, credential and header items. 1 or 0.
int marshale_service_stub_2_m(link_stream* stream, const qvl_request_stub* stub, qvl_pool* pool,
                              qvl_logger* logger);

// The servlet text and its two pair items. 1 or 0.
int marshale_servlet_data_2_m(link_stream* stream, const qvl_servlet_data* servlet, qvl_pool* pool,
                              qvl_logger* logger);

// Reads the first min(content_length, 16384) body bytes through the stub's
// read callback and writes them as one item. 0, the callback's failing
// result, or 1 (after 1000 calls without the full count, or a write failure).
int send_eager_data(link_stream* stream, qvl_request_stub* stub, qvl_logger* logger);

// Carries out the engine's requests with the stub's callbacks until the
// request ends. Without a stub (the init exchange) only the answer is read.
// 0 finished; 1 link failure or refusal; 2 a size beyond the link's limit;
// 7 an unknown item; 10 the web server failed; -1 a callback is missing.
// refused_first, when given, is set to 1 when the very first answer was the
// refusal (an engine that waits for its init answers every request so), else 0.
int enter_callback_mode(link_stream* stream, qvl_request_stub* stub, qvl_pool* pool,
                        const char* client_queue, qvl_logger* logger, int* refused_first = nullptr);

// ---- Engine side -------------------------------------------------------

constexpr int kEntryPoolSize = 8192;

// One request in progress on the engine side: the stub rebuilt from the
// link, whose callbacks carry the servlet's reads and writes back over it.
struct service_data_entry {
    qvl_pool pool;  // everything read from the request, released with it
    alignas(8) char pool_buffer[kEntryPoolSize];
    int preallocated;
    const char* eager;  // the eager body bytes, their count, and those handed out
    int eager_length;
    int eager_given;
    link_stream stream;
    link_io io;             // the stream's transport, for the engine side to set
    std::int64_t until_ms;  // its reads wait no longer while the request head comes (0: no limit)
    int connected;          // the stream is open on a connection
    int run_servlet;
    qvl_request_stub stub;  // context points to this entry
    qvl_servlet_data servlet;
    void* owner;  // the engine's queue
    int next_free;
    qvl_logger* logger;
};

// Sets up an entry once: its pool, owner, the stub's context and callbacks.
void link_entry_init(service_data_entry* entry, void* owner, qvl_logger* logger);

// Prepares the entry for a new request connection (stream of kind 2).
void link_entry_begin(service_data_entry* entry, const link_io* io, std::intptr_t handle,
                      int is_tcp);

// Reads a request into the entry: 0 ready; 2 not a request (an init message
// is answered with 100) or unreadable; 1 a bad eager body.
int dmarshal_data(service_data_entry* entry, qvl_logger* logger);

// Reads the init items into init, copying every text into pool. 0 or 1.
// first is the first piece of the init text (or null to read it).
int link_read_init_data(link_stream* stream, const char* first, se_init_data* init, qvl_pool* pool,
                        qvl_logger* logger);

// The engine's half of the init exchange on a new connection: reads the init
// message (kind 1), answers 100 or 101. 0 accepted, 1 refused or failed. On
// success the third number after version is 1 and the logger is set.
int link_engine_init_exchange(link_stream* stream, se_init_data* init, qvl_pool* pool,
                              qvl_logger* logger);

// Ends a request: the empty item 102, then server_message_flush. 1 or 0.
int link_finish_request(service_data_entry* entry);

#endif
