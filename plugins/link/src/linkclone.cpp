// Clone choice: session affinity by hash, round robin or random; failed
// clones left alone for the retry time and then probed by one request;
// failover to another clone when a clone cannot be reached.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "linkqueue.h"
#include "qvlconfig.h"
#include "qvllog.h"
#include "qvlutil.h"

namespace {

constexpr int kHashRounds = 5;
constexpr int kRandomPicks = 5;
constexpr std::uint32_t kGoldenRatio = 0x9e3779b9u;
constexpr int kTriedOnStack = 64;

// Three rounds of three: each line mixes one word with the other two.
// clang-format off
inline void mix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
}
// clang-format on

inline std::uint32_t word(const unsigned char* k) {
    return k[0] | (static_cast<std::uint32_t>(k[1]) << 8) |
           (static_cast<std::uint32_t>(k[2]) << 16) | (static_cast<std::uint32_t>(k[3]) << 24);
}

// "(null)" stands for a request without a session id in the log texts.
struct Shown {
    const char* text;
    int length;
};

Shown shown(const char* id, int length) {
    if (!id)
        return {"(null)", 6};
    return {id, length};
}

int available(link_queue* queue, int index, const unsigned char* tried) {
    if (tried && tried[index])
        return -1;
    return clone_is_available(queue, index);
}

// From the clone after start round all of them, start itself last.
int walk(link_queue* queue, int start, const unsigned char* tried) {
    int n = queue->clone_count;
    for (int step = 1; step <= n; ++step) {
        int index = static_cast<int>((static_cast<unsigned>(start) + step) % n);
        if (available(queue, index, tried) >= 0)
            return index;
    }
    return -1;
}

int affinity_clone(link_queue* queue, const char* id, int length, qvl_logger* logger,
                   const unsigned char* tried) {
    unsigned n = static_cast<unsigned>(queue->clone_count);
    std::uint32_t hash = 0;
    int index = 0;
    const auto* key = reinterpret_cast<const unsigned char*>(id);
    for (int round = 0; round < kHashRounds; ++round) {
        hash = lookup2(key, static_cast<std::uint32_t>(length), hash);
        index = static_cast<int>(hash % n);
        if (available(queue, index, tried) >= 0) {
            qvlu_log(logger, QVL_LOG_INFORM, "find_clone: session %.*s affinity clone %d\n", length,
                     id, index);
            return index;
        }
    }
    qvlu_log(logger, QVL_LOG_INFORM, "find_clone: using clone+1 algorithm\n");
    index = walk(queue, index, tried);
    if (index >= 0)
        qvlu_log(logger, QVL_LOG_INFORM, "find_clone: session %.*s affinity clone %d\n", length, id,
                 index);
    return index;
}

void set_needs_init(link_queue* queue, link_clone& clone) {
    std::lock_guard<std::mutex> guard(queue->lock);
    clone.needs_init = 1;
}

// The init exchange once more with a clone whose engine went away, with the
// init data kept from pass_init_request; 0 when the clone may take requests.
int init_again(link_queue* queue, int index, qvl_logger* logger) {
    link_clone& clone = queue->clones[index];
    {
        std::lock_guard<std::mutex> guard(queue->lock);
        if (!clone.needs_init)
            return QVL_SUCCESS;
    }
    std::lock_guard<std::mutex> once(queue->init_lock);
    {
        std::lock_guard<std::mutex> guard(queue->lock);
        if (!clone.needs_init)
            return QVL_SUCCESS;  // another request has done it
    }
    int rc = queue->init ? pass_init_to_clone(clone.connection, queue->init, logger) : QVL_SUCCESS;
    if (rc != QVL_SUCCESS) {
        qvlu_log(logger, QVL_LOG_WARNING, "Pass init request for clone ... %d - failed\n",
                 index + 1);
        return rc;
    }
    qvlu_log(logger, QVL_LOG_TRACE, "Passed init request for clone ... %d\n", index + 1);
    std::lock_guard<std::mutex> guard(queue->lock);
    clone.needs_init = 0;
    return QVL_SUCCESS;
}

}  // namespace

std::uint32_t lookup2(const unsigned char* k, std::uint32_t length, std::uint32_t initval) {
    std::uint32_t a = kGoldenRatio;
    std::uint32_t b = kGoldenRatio;
    std::uint32_t c = initval;
    std::uint32_t len = length;
    while (len >= 12) {
        a += word(k);
        b += word(k + 4);
        c += word(k + 8);
        mix(a, b, c);
        k += 12;
        len -= 12;
    }
    c += length;
    // The lowest byte of c holds the length, so the last bytes of c start one up.
    switch (len) {
        case 11:
            c += static_cast<std::uint32_t>(k[10]) << 24;
            [[fallthrough]];
        case 10:
            c += static_cast<std::uint32_t>(k[9]) << 16;
            [[fallthrough]];
        case 9:
            c += static_cast<std::uint32_t>(k[8]) << 8;
            [[fallthrough]];
        case 8:
            b += static_cast<std::uint32_t>(k[7]) << 24;
            [[fallthrough]];
        case 7:
            b += static_cast<std::uint32_t>(k[6]) << 16;
            [[fallthrough]];
        case 6:
            b += static_cast<std::uint32_t>(k[5]) << 8;
            [[fallthrough]];
        case 5:
            b += k[4];
            [[fallthrough]];
        case 4:
            a += static_cast<std::uint32_t>(k[3]) << 24;
            [[fallthrough]];
        case 3:
            a += static_cast<std::uint32_t>(k[2]) << 16;
            [[fallthrough]];
        case 2:
            a += static_cast<std::uint32_t>(k[1]) << 8;
            [[fallthrough]];
        case 1:
            a += k[0];
            break;
        default:
            break;
    }
    mix(a, b, c);
    return c;
}

int internal_sei_mediate_service(link_queue* queue, qvl_request_stub* stub,
                                 qvl_servlet_data* servlet, qvl_logger* logger) {
    const char* id = nullptr;
    int id_length = 0;
    if (queue->keep_affinity) {
        const char* start = nullptr;
        int length = 0;
        if (qvlu_locate_clone_id_in_session_state(stub, queue->affinity_name, &start, &length,
                                                  logger) == 0 &&
            start) {
            id = start;
            id_length = length;
            if (queue->sessionid_length > 0 && length > queue->sessionid_length) {
                id += length - queue->sessionid_length;
                id_length = queue->sessionid_length;
            }
        }
    }
    // Each clone at most once per request: when every clone is down, a retry
    // time shorter than one connect cycle cannot keep the request going round.
    unsigned char on_stack[kTriedOnStack] = {};
    std::unique_ptr<unsigned char[]> on_heap;
    unsigned char* tried = on_stack;
    if (queue->clone_count > kTriedOnStack) {
        on_heap.reset(new (std::nothrow) unsigned char[queue->clone_count]());
        if (!on_heap)
            return QVL_NO_MEMORY;
        tried = on_heap.get();
    }
    int result = QVL_FAILURE;
    for (;;) {
        int index = find_clone(queue, id, id_length, logger, tried);
        if (index < 0)
            break;
        tried[index] = 1;
        result = mediate_service_to_clone(index, queue, stub, servlet, logger);
        if (result != QVL_CLONE_CONNECT_FAILED || queue->clone_count <= 1)
            return result;
    }
    qvlu_log(logger, QVL_LOG_ERROR, "internal_sei_mediate_service: Could not locate a clone\n");
    return result;
}

int find_clone(link_queue* queue, const char* session_id, int id_length, qvl_logger* logger,
               const unsigned char* tried) {
    int n = queue->clone_count;
    if (n <= 0)
        return -1;
    if (session_id && queue->keep_affinity) {
        int index = affinity_clone(queue, session_id, id_length, logger, tried);
        if (index >= 0)
            return index;
    }
    Shown s = shown(session_id, id_length);
    int answer = -1;
    if (queue->selection == QVL_SELECT_RANDOM) {
        int pick = 0;
        for (int i = 0; i < kRandomPicks && answer < 0; ++i) {
            pick = std::rand() % n;
            answer = available(queue, pick, tried);
        }
        if (answer < 0)
            answer = walk(queue, pick, tried);
        qvlu_log(logger, QVL_LOG_INFORM, "find_clone: session %.*s random clone %d\n", s.length,
                 s.text, answer);
        return answer;
    }
    // One step of the counter per request, then every clone from there: other
    // requests moving the counter meanwhile cannot make this one miss a
    // healthy clone.
    std::uint32_t count = ++queue->rr_counter;
    for (int i = 0; i < n && answer < 0; ++i)
        answer = available(queue, static_cast<int>((count + i) % static_cast<unsigned>(n)), tried);
    qvlu_log(logger, QVL_LOG_INFORM, "find_clone: session %.*s round robin clone %d\n", s.length,
             s.text, answer);
    return answer;
}

int clone_is_available(link_queue* queue, int index) {
    std::lock_guard<std::mutex> guard(queue->lock);
    link_clone& clone = queue->clones[index];
    if (!clone.failed)
        return index;
    if (clone.probing || time(nullptr) - clone.failed_at < queue->retry_timer)
        return -1;
    clone.probing = 1;
    return index;
}

int mediate_service_to_clone(int index, link_queue* queue, qvl_request_stub* stub,
                             qvl_servlet_data* servlet, qvl_logger* logger) {
#ifdef PYX_LINK_TEST_SEAMS
    link_road_fn road = queue->road ? queue->road : do_service_time_request;
#else
    link_road_fn road = do_service_time_request;
#endif
    link_clone& clone = queue->clones[index];
    int result = QVL_CLONE_CONNECT_FAILED;
    if (init_again(queue, index, logger) == QVL_SUCCESS) {
        result = road(clone.connection, stub, servlet, logger);
        if (result == kLinkAwaitsInit) {
            set_needs_init(queue, clone);
            // A body that went out with the request cannot be sent again.
            result = init_again(queue, index, logger) == QVL_SUCCESS && stub->content_length <= 0
                         ? road(clone.connection, stub, servlet, logger)
                         : QVL_FAILURE;
            if (result == kLinkAwaitsInit)
                result = QVL_FAILURE;
        }
    }
    if (result == QVL_CLONE_CONNECT_FAILED)
        set_needs_init(queue, clone);
    if (result == QVL_SUCCESS || result == QVL_WEB_SERVER_FAILED) {
        {
            std::lock_guard<std::mutex> guard(queue->lock);
            if (clone.failed) {
                clone.failed = 0;
                clone.probing = 0;
            }
        }
        qvlu_log(logger, QVL_LOG_INFORM,
                 "mediate_service_to_clone: Return %d from clone %d, uri %s\n", QVL_SUCCESS, index,
                 stub->req_uri ? stub->req_uri : "(null)");
        return QVL_SUCCESS;
    }
    if (queue->clone_count > 1) {
        std::lock_guard<std::mutex> guard(queue->lock);
        clone.failed = 1;
        clone.probing = 0;
        clone.failed_at = time(nullptr);
    }
    qvlu_log(logger, QVL_LOG_ERROR, "mediate_service_to_clone: Error %d from clone %d, uri %s\n",
             result, index, stub->req_uri ? stub->req_uri : "(null)");
    return result;
}

int init_se_retry_props(link_queue* queue, qvl_props* link_props, int clone_count,
                        qvl_logger* logger) {
    int domain = 0;
    int inet = 0;
    int rc = cfg_get_qvl_failure_timer(link_props, &queue->retry_timer, logger);
    if (rc == QVL_SUCCESS)
        rc = cfg_get_domain_conn_retries(link_props, &domain, logger);
    if (rc == QVL_SUCCESS)
        rc = cfg_get_inet_conn_retries(link_props, &inet, logger);
    if (rc != QVL_SUCCESS)
        return rc;
    hv_set_con_retries(inet, domain, logger);
    if (queue->retry_timer < 1) {
        long long product = static_cast<long long>(clone_count) * inet * 120;
        long long timer = product < 0 ? 120 : product + 10;
        queue->retry_timer = timer > INT_MAX ? INT_MAX : static_cast<int>(timer);
        qvlu_log(logger, QVL_LOG_TRACE,
                 "init_se_retry_props: retry_timer not set - default calculated to %d seconds.\n",
                 queue->retry_timer);
    }
    qvlu_log(logger, QVL_LOG_TRACE, "Retry props: %d, %d, %d\n", inet, domain, queue->retry_timer);
    return QVL_SUCCESS;
}
