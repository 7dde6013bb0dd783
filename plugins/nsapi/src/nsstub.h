// A request's context and the request fields of its stubs, from the
// server's parameter blocks.
#ifndef NSSTUB_H
#define NSSTUB_H

#include <pthread.h>

#include "nsapi.h"
#include "qvlrecords.h"

struct ns_context {
    int prepared;
    int written;
    Session* sn;
    Request* rq;
    pblock* pb;
    qvl_pool pool;
    int result;
    pthread_t thread;
};

// Every request field; texts point into the blocks or the context's pool.
void ns_fill_request(qvl_request_stub* s, ns_context* c, const char* uri, const char* host,
                     int port, const char* phase, qvl_logger* logger);
void ns_fill_request(qvl_protect_stub* s, ns_context* c, const char* uri, const char* host,
                     int port, const char* phase, qvl_logger* logger);

#endif
