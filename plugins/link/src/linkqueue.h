// The link client's queue: a group of clones (engine processes serving the
// same servlets), its set-up from the configuration, the init request to
// every clone, the road of one request to one clone and the clone choice.
#ifndef LINKQUEUE_H
#define LINKQUEUE_H

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "linkconn.h"
#include "qvlrecords.h"

struct link_clone {
    link_connection* connection;
    int failed;
    time_t failed_at;
    int probing;     // a request has been granted the probe of this failed clone
    int needs_init;  // its engine went away: a new one serves only after the init exchange
};

// What the road answers when the engine refused the request at once: an
// engine that came back waits for the init exchange before it serves.
constexpr int kLinkAwaitsInit = 101;

// One request to one clone's connection.
using link_road_fn = int (*)(link_connection* connection, qvl_request_stub* stub,
                             qvl_servlet_data* servlet, qvl_logger* logger);

constexpr int kAffinityNameSize = 128;

struct link_queue {
    se_init_data* init = nullptr;  // the caller's, from the last pass_init_request
    link_clone* clones = nullptr;
    int clone_count = 0;  // the valid clones
    int selection = 0;    // 0 round robin, 1 random
    char* name = nullptr;
    int verified = 0;
    int initialised = 0;
    int keep_affinity = 0;
    int sessionid_length = 0;
    char affinity_name[kAffinityNameSize] = "";
    int retry_timer = 0;  // seconds a failed clone is left alone
    std::atomic<std::uint32_t> rr_counter{0};
    std::mutex lock;       // over the clones' failure state
    std::mutex init_lock;  // one init exchange again at a time
#ifdef PYX_LINK_TEST_SEAMS
    link_road_fn road = nullptr;  // what carries a request to a clone, instead of the link
#endif
};

extern "C" int sei_create_se_interface(se_interface** iface, qvl_props* props, qvl_logger* logger);

int do_service_time_request(link_connection* connection, qvl_request_stub* stub,
                            qvl_servlet_data* servlet, qvl_logger* logger);

// The init exchange with one clone: 0 when its engine accepted the init data.
int pass_init_to_clone(link_connection* connection, se_init_data* init, qvl_logger* logger);

// ---- Clone choice and failover -----------------------------------------

int internal_sei_mediate_service(link_queue* queue, qvl_request_stub* stub,
                                 qvl_servlet_data* servlet, qvl_logger* logger);

// An available clone's index, or -1. tried (or null) marks the clones this
// request has tried already; they are not chosen again.
int find_clone(link_queue* queue, const char* session_id, int id_length, qvl_logger* logger,
               const unsigned char* tried = nullptr);

// The index when the clone may take a request (a failed one past its retry
// time becomes the request's probe), else -1.
int clone_is_available(link_queue* queue, int index);

int mediate_service_to_clone(int index, link_queue* queue, qvl_request_stub* stub,
                             qvl_servlet_data* servlet, qvl_logger* logger);

int init_se_retry_props(link_queue* queue, qvl_props* link_props, int clone_count,
                        qvl_logger* logger);

// The 1996 lookup2 hash of length bytes, chained through initval.
std::uint32_t lookup2(const unsigned char* key, std::uint32_t length, std::uint32_t initval);

#endif
