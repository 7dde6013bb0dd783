// The link's costs per request: writing and reading back a request of 20
// headers over a socket pair (beside moving the same bytes raw), and the
// clone choice of many request threads on one queue.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "linkmsg.h"
#include "linkqueue.h"
#include "qvlprops.h"

namespace {

int sock_read(void*, int, std::intptr_t h, char* buffer, int count) {
    return static_cast<int>(recv(static_cast<int>(h), buffer, static_cast<size_t>(count), 0));
}
int sock_write(void*, int, std::intptr_t h, const char* bytes, int count) {
    return static_cast<int>(send(static_cast<int>(h), bytes, static_cast<size_t>(count), 0));
}
const link_io kSocketIo{sock_read, sock_write, nullptr};

struct Request {
    std::vector<std::string> names, values;
    std::vector<const char*> name_ptrs, value_ptrs;
    qvl_request_stub stub{};
    Request() {
        for (int i = 0; i < 20; ++i) {
            names.push_back("X-Header-" + std::to_string(i));
            values.push_back("value of header number " + std::to_string(i));
        }
        for (int i = 0; i < 20; ++i) {
            name_ptrs.push_back(names[i].c_str());
            value_ptrs.push_back(values[i].c_str());
        }
        stub.version = 1;
        stub.scheme = "http";
        stub.method = "GET";
        stub.protocol = "HTTP/1.1";
        stub.req_uri = "/servlet/snoop";
        stub.remote_addr = "127.0.0.1";
        stub.remote_host = "localhost";
        stub.server_name = "www.example";
        stub.server_port = 80;
        stub.query_string = "a=1&b=2";
        stub.header_names = name_ptrs.data();
        stub.header_values = value_ptrs.data();
        stub.num_headers = 20;
    }
};

struct Pair {
    int fd[2];
    Pair() { socketpair(AF_UNIX, SOCK_STREAM, 0, fd); }
    ~Pair() {
        close(fd[0]);
        close(fd[1]);
    }
};

void RequestOverSocketPair(benchmark::State& state) {
    Pair pair;
    Request r;
    auto client = std::make_unique<link_stream>();
    auto entry = std::make_unique<service_data_entry>();
    link_entry_init(entry.get(), nullptr, nullptr);
    alignas(8) char buffer[4096];
    qvl_pool pool;
    pool_init(&pool, buffer, sizeof buffer);
    for (auto _ : state) {
        link_stream_open(client.get(), &kSocketIo, pair.fd[0], 1, kLinkKindService, kLinkRevision);
        marshale_service_stub_2_m(client.get(), &r.stub, &pool, nullptr);
        server_message_flush(client.get());
        link_entry_begin(entry.get(), &kSocketIo, pair.fd[1], 1);
        if (dmarshal_data(entry.get(), nullptr) != 0)
            state.SkipWithError("request not read");
        benchmark::DoNotOptimize(entry->stub.header_values[19]);
        pool_reset(&entry->pool);
        pool_reset(&pool);
    }
    pool_destroy(&pool);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RequestOverSocketPair);

// The floor: the same number of bytes through the same socket pair.
void SameBytesRaw(benchmark::State& state) {
    Pair pair;
    Request r;
    auto probe = std::make_unique<link_stream>();
    std::string wire;
    link_io capture{nullptr,
                    [](void* c, int, std::intptr_t, const char* b, int n) {
                        static_cast<std::string*>(c)->append(b, static_cast<size_t>(n));
                        return n;
                    },
                    &wire};
    alignas(8) char buffer[4096];
    qvl_pool pool;
    pool_init(&pool, buffer, sizeof buffer);
    link_stream_open(probe.get(), &capture, 0, 1, kLinkKindService, kLinkRevision);
    marshale_service_stub_2_m(probe.get(), &r.stub, &pool, nullptr);
    server_message_flush(probe.get());
    pool_destroy(&pool);
    std::vector<char> in(wire.size());
    for (auto _ : state) {
        send(pair.fd[0], wire.data(), wire.size(), 0);
        size_t got = 0;
        while (got < in.size())
            got += static_cast<size_t>(recv(pair.fd[1], in.data() + got, in.size() - got, 0));
        benchmark::DoNotOptimize(in.data());
    }
    state.counters["bytes"] = static_cast<double>(wire.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SameBytesRaw);

// One queue of four clones shared by every thread of the benchmark.
link_queue* shared_queue(int selection, int keep_affinity) {
    static std::vector<link_clone> clones(4);
    static std::unique_ptr<link_queue> queues[2][2];
    auto& q = queues[selection][keep_affinity];
    if (!q) {
        q.reset(new link_queue);
        q->clones = clones.data();
        q->clone_count = 4;
        q->selection = selection;
        q->keep_affinity = keep_affinity;
        q->retry_timer = 100;
    }
    return q.get();
}

void FindCloneRoundRobin(benchmark::State& state) {
    link_queue* q = shared_queue(0, 0);
    for (auto _ : state) benchmark::DoNotOptimize(find_clone(q, nullptr, 0, nullptr));
}
BENCHMARK(FindCloneRoundRobin)->Threads(1)->Threads(8);

void FindCloneAffinity(benchmark::State& state) {
    link_queue* q = shared_queue(0, 1);
    const char id[] = "A1B2C3D4E5F6G7H8I9J0K1L";
    for (auto _ : state) benchmark::DoNotOptimize(find_clone(q, id, 23, nullptr));
}
BENCHMARK(FindCloneAffinity)->Threads(1)->Threads(8);

}  // namespace

BENCHMARK_MAIN();
