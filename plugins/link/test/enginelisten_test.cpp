#include "enginelisten.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platerror.h"
#include "platpipe.h"
#include "qvlprops.h"
#include "testsupport.h"

namespace {

// A logger sink that keeps what every thread gave it.
class Capture {
public:
    Capture() : sink_{1, nullptr, 15, nullptr, &Capture::write} { current() = this; }
    ~Capture() { current() = nullptr; }
    qvl_logger* sink() { return &sink_; }
    std::vector<std::pair<int, std::string>> records() {
        std::lock_guard<std::mutex> guard(lock_);
        return records_;
    }
    std::string text() {
        std::string all;
        for (const auto& r : records()) all += r.second;
        return all;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(lock_);
        records_.clear();
    }

private:
    static Capture*& current() {
        static Capture* c = nullptr;
        return c;
    }
    static void write(qvl_logger*, int level, const char* text) {
        Capture* c = current();
        if (!c)
            return;
        std::lock_guard<std::mutex> guard(c->lock_);
        c->records_.emplace_back(level, text ? text : "");
    }
    qvl_logger sink_;
    std::mutex lock_;
    std::vector<std::pair<int, std::string>> records_;
};

using Clock = std::chrono::steady_clock;

const char* const kPipe = "\\\\.\\pipe\\asqueue1";

// A listener over its own pool, with every platform setting in a sandbox.
class ListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        pool_init(&pool_, buffer_, sizeof buffer_);
        listener_set_logger(capture_.sink());
    }
    void TearDown() override {
        listener_set_logger(nullptr);
        pool_destroy(&pool_);
    }

    server_listener* tcp() {
        server_listener* l = nullptr;
        EXPECT_EQ(0, create_inet_server_socket(0, &pool_, &l));
        return l;
    }
    server_listener* pipes() {
        server_listener* l = nullptr;
        EXPECT_EQ(0, Create_domain_server_socket(kPipe, &pool_, &l));
        return l;
    }

    pyxtest::PlatformSandbox sandbox_;
    Capture capture_;
    alignas(8) char buffer_[16384];
    qvl_pool pool_;
};

int connect_tcp(int port, const char* from = nullptr, const char* to = "127.0.0.1") {
    int sd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        bind(sd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, to, &a.sin_addr);
    if (connect(sd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(sd);
        return -1;
    }
    return sd;
}

pyxplat::Pipe* open_pipe() {
    pyxplat::Pipe* p = nullptr;
    return pyxplat::pipe_open(&p, kPipe) == 0 ? p : nullptr;
}

// A non-loopback IPv4 address of this machine, or the empty text.
std::string own_address() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return "";
    std::string found;
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        in_addr addr = reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr;
        if ((ntohl(addr.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &addr, text, sizeof text);
        found = text;
    }
    freeifaddrs(list);
    return found;
}

TEST(PeerChecks, LoopbackAndTheConfiguredAddressesOnly) {
    in_addr extra[2];
    inet_pton(AF_INET, "192.0.2.7", &extra[0]);
    inet_pton(AF_INET, "198.51.100.1", &extra[1]);
    struct Case {
        const char* name;
        const char* peer;
        int extra;
        bool admitted;
    } cases[] = {
        {"loopback", "127.0.0.1", 0, true},
        {"another loopback address", "127.45.6.7", 0, true},
        {"a foreign address", "192.0.2.7", 0, false},
        {"a configured address", "192.0.2.7", 2, true},
        {"the second configured address", "198.51.100.1", 2, true},
        {"a neighbour of a configured address", "192.0.2.8", 2, false},
        {"any address", "0.0.0.0", 2, false},
    };
    for (const Case& c : cases) {
        in_addr peer;
        inet_pton(AF_INET, c.peer, &peer);
        EXPECT_EQ(c.admitted, tcp_peer_admitted(peer, extra, c.extra)) << c.name;
    }
    const uid_t none = static_cast<uid_t>(-1);
    EXPECT_TRUE(pipe_peer_admitted(1000, 1000, none));
    EXPECT_FALSE(pipe_peer_admitted(65534, 1000, none));
    EXPECT_TRUE(pipe_peer_admitted(33, 1000, 33));
    EXPECT_FALSE(pipe_peer_admitted(34, 1000, 33));
    EXPECT_FALSE(pipe_peer_admitted(none, 1000, none));
}

TEST_F(ListenerTest, TcpHandsOutOneSocketPerClient) {
    server_listener* l = tcp();
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(1, listener_is_tcp(l));
    EXPECT_EQ(1, listener_select_threads(l));
    int port = listener_port(l);
    ASSERT_GT(port, 0);
    EXPECT_NE(std::string::npos, capture_.text().find("open_inet_server_socket_listener: socket "))
        << capture_.text();

    int client = connect_tcp(port);
    ASSERT_GE(client, 0);
    std::intptr_t id = listener_next_connection(l);
    ASSERT_GE(id, 0);
    ASSERT_EQ(5, write(client, "hello", 5));
    char in[16] = {};
    EXPECT_EQ(5, listener_read(1, id, in, sizeof in));
    EXPECT_STREQ("hello", in);
    EXPECT_EQ(3, listener_write(1, id, "abc", 3));
    EXPECT_EQ(0, listener_write(1, id, "abc", 0));
    char back[4] = {};
    EXPECT_EQ(3, read(client, back, 3));
    EXPECT_STREQ("abc", back);
    EXPECT_EQ(0, listener_close_connection(l, id));
    EXPECT_EQ(0, read(client, back, 1)) << "the engine closed its end";
    close(client);

    // A client gone before the engine writes: the write says so.
    client = connect_tcp(port);
    id = listener_next_connection(l);
    close(client);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int rc = 0;
    for (int i = 0; i < 10 && rc >= 0; ++i) rc = listener_write(1, id, "xyz", 3);
    EXPECT_EQ(-2, rc);
    listener_close_connection(l, id);
}

// The close wakes the select and closes the listen socket: later clients are
// refused rather than left waiting in its backlog.
TEST_F(ListenerTest, TcpStopClosesTheListenSocket) {
    server_listener* l = tcp();
    int port = listener_port(l);
    auto waiter = std::async(std::launch::async, [&] { return listener_next_connection(l); });
    EXPECT_EQ(std::future_status::timeout, waiter.wait_for(std::chrono::milliseconds(200)));
    listener_stop(l);
    ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::seconds(20)));
    EXPECT_EQ(-1, waiter.get());
    EXPECT_LT(connect_tcp(port), 0) << "the listen socket is closed";
    EXPECT_EQ(-1, listener_next_connection(l)) << "a stopped listener hands out nothing again";
    EXPECT_EQ(-1, listener_close_connection(l, 12345678));

    // Stopped with nobody waiting: closed all the same.
    server_listener* idle = tcp();
    int idle_port = listener_port(idle);
    int before = pyxtest::open_descriptor_count();
    listener_stop(idle);
    EXPECT_EQ(before - 1, pyxtest::open_descriptor_count());
    EXPECT_LT(connect_tcp(idle_port), 0);
}

// A listener given up before it served closes its socket and stops no other.
TEST_F(ListenerTest, TcpDiscardedListenerClosesOnlyItsOwnSocket) {
    server_listener* other = tcp();
    server_listener* failed = tcp();
    int before = pyxtest::open_descriptor_count();
    listener_discard(failed);
    EXPECT_EQ(before - 1, pyxtest::open_descriptor_count());
    EXPECT_LT(connect_tcp(listener_port(failed)), 0);
    int client = connect_tcp(listener_port(other));
    ASSERT_GE(client, 0);
    std::intptr_t id = listener_next_connection(other);
    EXPECT_GE(id, 0) << "the other listener still serves";
    listener_close_connection(other, id);
    close(client);
    listener_stop(other);
}

// Accepts that keep failing make the listener reopen its socket, three times,
// and then shut down.
TEST_F(ListenerTest, TcpGivesUpAfterThreeReopens) {
    server_listener* l = tcp();
    int port = listener_port(l);
    pid_t clients = fork();
    if (clients == 0) {
        // Not holding the listen socket, which would keep its port from a reopen.
        for (int fd = 3; fd < 4096; ++fd) close(fd);
        // Every reopen drops the queued clients: keep knocking.
        for (int i = 0; i < 1000; ++i) {
            int sd = connect_tcp(port);
            usleep(5000);
            if (sd >= 0)
                close(sd);
        }
        _exit(0);
    }
    // No descriptor left for an accepted client.
    rlimit saved;
    getrlimit(RLIMIT_NOFILE, &saved);
    std::vector<int> filler;
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(dup(0) + 1);
    close(static_cast<int>(low.rlim_cur - 1));
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
    for (int fd; (fd = dup(0)) >= 0;) filler.push_back(fd);
    std::intptr_t id = listener_next_connection(l);
    for (int fd : filler) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    kill(clients, SIGKILL);
    waitpid(clients, nullptr, 0);

    EXPECT_EQ(-1, id);
    const std::string log = capture_.text();
    EXPECT_NE(std::string::npos, log.find("Socket_based_server_loop accept error 24\n")) << log;
    size_t reopens = 0;
    for (size_t at = log.find("reopen_server_socket pThis "); at != std::string::npos;
         at = log.find("reopen_server_socket pThis ", at + 1))
        ++reopens;
    EXPECT_EQ(3u, reopens);
    size_t opened = 0;
    for (size_t at = log.find("open_inet_server_socket_listener: socket "); at != std::string::npos;
         at = log.find("open_inet_server_socket_listener: socket ", at + 1))
        ++opened;
    EXPECT_EQ(4u, opened) << "each reopen opened a new socket: " << log;
    EXPECT_NE(std::string::npos,
              log.find("Attempts to reopen the listen socket failed after 3 tries.  Server listen "
                       "shutdown\n"));
    EXPECT_EQ(-1, listener_next_connection(l)) << "the shutdown stops the listener for good";
}

TEST_F(ListenerTest, TcpRefusesForeignPeersUnlessConfigured) {
    const std::string own = own_address();
    if (own.empty())
        GTEST_SKIP() << "this machine has no IPv4 address besides loopback";
    // No link peers: the port is bound on loopback only.
    server_listener* l = tcp();
    int port = listener_port(l);
    EXPECT_LT(connect_tcp(port, own.c_str(), own.c_str()), 0) << "not bound beyond loopback";
    int local = connect_tcp(port);
    std::intptr_t id = listener_next_connection(l);
    ASSERT_GE(id, 0);
    char c;
    ASSERT_EQ(1, write(local, "L", 1));
    EXPECT_EQ(1, listener_read(1, id, &c, 1));
    EXPECT_EQ('L', c);
    listener_close_connection(l, id);
    close(local);

    // Other peers configured: every interface, and an address not listed is
    // closed after the accept.
    sandbox_.set("PYX_PLATFORM_LINK_PEERS", "192.0.2.1");
    server_listener* others = tcp();
    int foreign = connect_tcp(listener_port(others), own.c_str(), own.c_str());
    ASSERT_GE(foreign, 0);
    local = connect_tcp(listener_port(others));
    id = listener_next_connection(others);
    ASSERT_GE(id, 0);
    EXPECT_NE(
        std::string::npos,
        capture_.text().find("do_socket_based_server_loop: connection from " + own + " refused\n"))
        << capture_.text();
    EXPECT_EQ(0, read(foreign, &c, 1));
    ASSERT_EQ(1, write(local, "L", 1));
    EXPECT_EQ(1, listener_read(1, id, &c, 1));
    EXPECT_EQ('L', c);
    listener_close_connection(others, id);
    close(foreign);
    close(local);

    sandbox_.set("PYX_PLATFORM_LINK_PEERS", "192.0.2.1, " + own);
    server_listener* admitting = tcp();
    foreign = connect_tcp(listener_port(admitting), own.c_str(), own.c_str());
    id = listener_next_connection(admitting);
    ASSERT_GE(id, 0);
    ASSERT_EQ(1, write(foreign, "F", 1));
    EXPECT_EQ(1, listener_read(1, id, &c, 1));
    EXPECT_EQ('F', c);
    listener_close_connection(admitting, id);
    close(foreign);
}

// Hands out one client and, while nobody waits, lets a second one connect and
// write: the first one's instance takes it when the first connection closes,
// and starts reading its first bytes at once.
std::intptr_t client_while_nobody_waits(server_listener* l, pyxplat::Pipe** second,
                                        const std::string& bytes) {
    auto waiter = std::async(std::launch::async, [&] { return listener_next_connection(l); });
    pyxplat::Pipe* first = open_pipe();
    std::intptr_t first_id = waiter.get();
    *second = open_pipe();
    std::uint32_t n = 0;
    if (first_id == -1 || !*second ||
        pyxplat::pipe_write(*second, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &n))
        return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    listener_close_connection(l, first_id);
    pyxplat::pipe_close(first);
    std::intptr_t id = listener_next_connection(l);
    EXPECT_EQ(first_id, id) << "the reconnected instance took the waiting client";
    return id;
}

// The client's first bytes come from the instance's header buffer: the first
// read gives the 6 bytes of the packet header whatever it asks for.
TEST_F(ListenerTest, PipeClientThatSpokeFirstIsReadFromTheHeaderBuffer) {
    server_listener* l = pipes();
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(0, listener_is_tcp(l));
    EXPECT_EQ(8, listener_select_threads(l));
    pyxplat::Pipe* client = nullptr;
    std::intptr_t id =
        client_while_nobody_waits(l, &client, std::string("\x00\x02\x00\x01\x00\x04WXYZ", 10));
    ASSERT_NE(-1, id);
    char header[100];
    ASSERT_EQ(6, listener_read(0, id, header, sizeof header));
    EXPECT_EQ(std::string("\x00\x02\x00\x01\x00\x04", 6), std::string(header, 6))
        << pyxtest::hex(header, 6);
    char rest[4];
    int got = 0;
    while (got < 4) {
        int r = listener_read(0, id, rest + got, 4 - got);
        ASSERT_GT(r, 0);
        got += r;
    }
    EXPECT_EQ("WXYZ", std::string(rest, 4));

    std::uint32_t n = 0;
    ASSERT_EQ(2, listener_write(0, id, "ok", 2));
    char answer[2];
    ASSERT_EQ(0, pyxplat::pipe_read(client, answer, 2, &n));
    EXPECT_EQ("ok", std::string(answer, n));
    EXPECT_EQ(0, listener_close_connection(l, id));
    EXPECT_EQ(pyxplat::kErrorBrokenPipe, pyxplat::pipe_read(client, answer, 1, &n));
    pyxplat::pipe_close(client);
    listener_stop(l);
}

// A first read shorter than the header read keeps the rest of its bytes.
TEST_F(ListenerTest, PipeHeaderBytesSurviveAShortFirstRead) {
    server_listener* l = pipes();
    pyxplat::Pipe* client = nullptr;
    std::intptr_t id = client_while_nobody_waits(l, &client, "ABCDEFGH");
    ASSERT_NE(-1, id);
    char piece[4];
    ASSERT_EQ(4, listener_read(0, id, piece, 4));
    EXPECT_EQ("ABCD", std::string(piece, 4));
    ASSERT_EQ(2, listener_read(0, id, piece, 4)) << "the rest of the header buffer";
    EXPECT_EQ("EF", std::string(piece, 2));
    std::string all;
    while (all.size() < 2) {
        int r = listener_read(0, id, piece, 4);
        ASSERT_GT(r, 0);
        all.append(piece, static_cast<size_t>(r));
    }
    EXPECT_EQ("GH", all);
    listener_close_connection(l, id);
    pyxplat::pipe_close(client);
    listener_stop(l);
}

// A client that connected and wrote before any select thread waits is served.
TEST_F(ListenerTest, PipeClientBeforeAnyWaiterIsServed) {
    server_listener* l = pipes();
    pyxplat::Pipe* client = open_pipe();
    ASSERT_NE(nullptr, client);
    std::uint32_t n = 0;
    ASSERT_EQ(0, pyxplat::pipe_write(client, "hello", 5, &n));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::intptr_t id = listener_next_connection(l);
    ASSERT_NE(-1, id);
    std::string all;
    char piece[8];
    while (all.size() < 5) {
        int r = listener_read(0, id, piece, sizeof piece);
        ASSERT_GT(r, 0);
        all.append(piece, static_cast<size_t>(r));
    }
    EXPECT_EQ("hello", all);
    listener_close_connection(l, id);
    pyxplat::pipe_close(client);
    listener_stop(l);
}

TEST_F(ListenerTest, PipeWaitTimesOutEverySecondAndWaitsOn) {
    server_listener* l = pipes();
    auto waiter = std::async(std::launch::async, [&] { return listener_next_connection(l); });
    EXPECT_EQ(std::future_status::timeout, waiter.wait_for(std::chrono::milliseconds(1300)));
    EXPECT_NE(std::string::npos, capture_.text().find("Do_domain_server_loop - Wait timed out.\n"));
    pyxplat::Pipe* client = open_pipe();
    ASSERT_NE(nullptr, client);
    std::intptr_t id = waiter.get();
    EXPECT_NE(-1, id);
    listener_close_connection(l, id);
    pyxplat::pipe_close(client);
    listener_stop(l);
}

TEST_F(ListenerTest, PipeNinthWaiterGetsNothingAndStopEndsTheOthers) {
    server_listener* l = pipes();
    std::vector<std::future<std::intptr_t>> waiters;
    for (int i = 0; i < kPipeSets; ++i)
        waiters.push_back(
            std::async(std::launch::async, [&] { return listener_next_connection(l); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (auto& w : waiters)
        ASSERT_EQ(std::future_status::timeout, w.wait_for(std::chrono::milliseconds(0)));
    Clock::time_point before = Clock::now();
    EXPECT_EQ(-1, listener_next_connection(l));
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(100));

    listener_stop(l);
    before = Clock::now();
    for (auto& w : waiters) EXPECT_EQ(-1, w.get());
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(3));
    // Nobody takes clients any more.
    EXPECT_EQ(nullptr, open_pipe());
}

// Each waiter serves clients through its own set; a closed connection's
// instance takes clients again.
TEST_F(ListenerTest, PipeConnectionsComeBackAfterTheyClose) {
    server_listener* l = pipes();
    for (int round = 0; round < 3 * kPipeSetInstances; ++round) {
        auto waiter = std::async(std::launch::async, [&] { return listener_next_connection(l); });
        pyxplat::Pipe* client = open_pipe();
        ASSERT_NE(nullptr, client) << "round " << round;
        std::intptr_t id = waiter.get();
        ASSERT_NE(-1, id) << "round " << round;
        std::uint32_t n = 0;
        ASSERT_EQ(0, pyxplat::pipe_write(client, "r", 1, &n));
        char c = 0;
        ASSERT_EQ(1, listener_read(0, id, &c, 1));
        listener_close_connection(l, id);
        pyxplat::pipe_close(client);
    }
    listener_stop(l);
}

// Clients that were waiting when connections closed are handed out in the
// order the connections closed, each with its own first bytes.
TEST_F(ListenerTest, PipeClientsTakenAsConnectionsCloseGoOutInTheOrderTheyClosed) {
    server_listener* l = pipes();
    std::intptr_t held[3];
    pyxplat::Pipe* first[3];
    for (int i = 0; i < 3; ++i) {
        auto waiter = std::async(std::launch::async, [&] { return listener_next_connection(l); });
        first[i] = open_pipe();
        ASSERT_NE(nullptr, first[i]);
        held[i] = waiter.get();
        ASSERT_NE(-1, held[i]);
    }
    pyxplat::Pipe* waiting[3];
    for (int i = 0; i < 3; ++i) {
        waiting[i] = open_pipe();
        ASSERT_NE(nullptr, waiting[i]);
        std::uint32_t n = 0;
        const char token = static_cast<char>('a' + i);
        ASSERT_EQ(0, pyxplat::pipe_write(waiting[i], &token, 1, &n));
    }
    // The last one held closes first and takes the first waiting client.
    for (int i = 2; i >= 0; --i) listener_close_connection(l, held[i]);
    for (int k = 0; k < 3; ++k) {
        std::intptr_t id = listener_next_connection(l);
        EXPECT_EQ(held[2 - k], id) << "hand-out " << k;
        char c = 0;
        ASSERT_EQ(1, listener_read(0, id, &c, 1));
        EXPECT_EQ('a' + k, c) << "hand-out " << k;
        listener_close_connection(l, id);
    }
    for (int i = 0; i < 3; ++i) {
        pyxplat::pipe_close(first[i]);
        pyxplat::pipe_close(waiting[i]);
    }
    listener_stop(l);
}

// A client that spoke only after its instance took it stays in its set's list;
// it goes out after a few of those waiting in order, not after all of them.
TEST_F(ListenerTest, PipeClientThatSpokeLateIsNotLeftBehindTheOnesInOrder) {
    constexpr int kInOrder = 12;
    server_listener* l = pipes();
    std::intptr_t held[kInOrder + 1];
    pyxplat::Pipe* first[kInOrder + 1];
    for (int i = 0; i <= kInOrder; ++i) {
        auto waiter = std::async(std::launch::async, [&] { return listener_next_connection(l); });
        first[i] = open_pipe();
        ASSERT_NE(nullptr, first[i]);
        held[i] = waiter.get();
        ASSERT_NE(-1, held[i]);
    }
    std::uint32_t n = 0;
    pyxplat::Pipe* late = open_pipe();
    ASSERT_NE(nullptr, late);
    listener_close_connection(l, held[kInOrder]);
    ASSERT_EQ(0, pyxplat::pipe_write(late, "L", 1, &n));
    pyxplat::Pipe* prompt[kInOrder];
    for (int i = 0; i < kInOrder; ++i) {
        prompt[i] = open_pipe();
        ASSERT_NE(nullptr, prompt[i]);
        const char token = static_cast<char>('a' + i);
        ASSERT_EQ(0, pyxplat::pipe_write(prompt[i], &token, 1, &n));
        listener_close_connection(l, held[i]);
    }
    std::vector<char> order;
    for (int k = 0; k <= kInOrder; ++k) {
        std::intptr_t id = listener_next_connection(l);
        ASSERT_NE(-1, id);
        char c = 0;
        ASSERT_EQ(1, listener_read(0, id, &c, 1));
        order.push_back(c);
        listener_close_connection(l, id);
    }
    EXPECT_EQ("abcdefghLijkl", std::string(order.begin(), order.end()));
    for (int i = 0; i < kInOrder; ++i) pyxplat::pipe_close(prompt[i]);
    for (pyxplat::Pipe* p : first) pyxplat::pipe_close(p);
    pyxplat::pipe_close(late);
    listener_stop(l);
}

// Select threads on every set and workers closing connections as clients keep
// coming: each client is handed out once and answered by its own connection.
TEST_F(ListenerTest, PipeEveryClientIsHandedOutOnceUnderLoad) {
    constexpr int kClients = 16;
    constexpr int kRequests = 40;
    constexpr int kWorkers = 12;
    server_listener* l = pipes();
    std::mutex lock;
    std::condition_variable ready;
    std::vector<std::intptr_t> queue;
    bool stopping = false;
    std::atomic<int> handed{0};
    std::atomic<int> worker_errors{0};
    std::vector<std::thread> selects;
    for (int i = 0; i < kPipeSets; ++i)
        selects.emplace_back([&] {
            for (;;) {
                std::intptr_t id = listener_next_connection(l);
                if (id == -1)
                    return;
                ++handed;
                std::lock_guard<std::mutex> guard(lock);
                queue.push_back(id);
                ready.notify_one();
            }
        });
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i)
        workers.emplace_back([&] {
            for (;;) {
                std::intptr_t id;
                {
                    std::unique_lock<std::mutex> guard(lock);
                    ready.wait(guard, [&] { return stopping || !queue.empty(); });
                    if (queue.empty())
                        return;
                    id = queue.back();
                    queue.pop_back();
                }
                const std::int64_t until = std::chrono::duration_cast<std::chrono::milliseconds>(
                                               Clock::now().time_since_epoch())
                                               .count() +
                                           20000;
                char token[4];
                int got = 0;
                while (got < 4) {
                    int r = listener_read(0, id, token + got, 4 - got, until);
                    if (r <= 0)
                        break;
                    got += r;
                }
                if (got != 4 || listener_write(0, id, token, 4) != 4)
                    ++worker_errors;
                listener_close_connection(l, id);
            }
        });
    std::atomic<int> answered{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            for (int r = 0; r < kRequests; ++r) {
                pyxplat::Pipe* p = open_pipe();
                if (!p) {
                    ++wrong;
                    continue;
                }
                const char token[4] = {'t', static_cast<char>(c), static_cast<char>(r), '!'};
                std::uint32_t n = 0;
                char back[4];
                std::uint32_t got = 0;
                bool ok = pyxplat::pipe_write(p, token, 4, &n) == 0;
                while (ok && got < 4) {
                    ok = pyxplat::pipe_read(p, back + got, 4 - got, &n) == 0;
                    got += n;
                }
                if (ok && std::memcmp(token, back, 4) == 0)
                    ++answered;
                else
                    ++wrong;
                pyxplat::pipe_close(p);
            }
        });
    for (auto& t : clients) t.join();
    listener_stop(l);
    for (auto& t : selects) t.join();
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        ready.notify_all();
    }
    for (auto& t : workers) t.join();
    EXPECT_EQ(kClients * kRequests, answered.load());
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(0, worker_errors.load());
    EXPECT_EQ(kClients * kRequests, handed.load());
}

TEST_F(ListenerTest, PipeWriteToAClosedClientReportsItAtTraceOnly) {
    server_listener* l = pipes();
    auto waiter = std::async(std::launch::async, [&] { return listener_next_connection(l); });
    pyxplat::Pipe* client = open_pipe();
    std::intptr_t id = waiter.get();
    ASSERT_NE(-1, id);
    pyxplat::pipe_close(client);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    capture_.clear();
    EXPECT_EQ(-2, listener_write(0, id, "late", 4));
    bool found = false;
    for (const auto& r : capture_.records()) {
        if (r.second.find("Write_domain_server_socket") != std::string::npos &&
            r.second.find(" error 232\n") != std::string::npos) {
            found = true;
            EXPECT_EQ(QVL_LOG_TRACE, r.first) << r.second;
        }
        EXPECT_EQ(0, r.first & QVL_LOG_ERROR) << r.second;
    }
    EXPECT_TRUE(found) << capture_.text();
    listener_close_connection(l, id);
    listener_stop(l);
}

// Only our own account, or the configured one, may be a pipe's client.
TEST_F(ListenerTest, PipeRefusesAForeignAccount) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client under another account";
    // The pipe group lets the other account reach the socket at all.
    ASSERT_EQ(0, chmod(sandbox_.root().c_str(), 0711));
    sandbox_.set("PYX_PLATFORM_PIPE_GROUP", "65534");
    auto foreign_client = [] {
        pid_t child = fork();
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
            pyxplat::Pipe* p = open_pipe();
            if (!p)
                _exit(4);
            std::uint32_t n = 0;
            pyxplat::pipe_write(p, "x", 1, &n);
            char c;
            // Refused: the engine closes at once.
            _exit(pyxplat::pipe_read(p, &c, 1, &n) == pyxplat::kErrorBrokenPipe ? 0 : 5);
        }
        return child;
    };
    for (const char* configured : {"", "65534"}) {
        sandbox_.set("PYX_PLATFORM_PIPE_PEER_UID", configured);
        pool_destroy(&pool_);
        pool_init(&pool_, buffer_, sizeof buffer_);
        server_listener* l = pipes();
        auto waiter = std::async(std::launch::async, [&] { return listener_next_connection(l); });
        pid_t child = foreign_client();
        int status = 0;
        if (*configured) {
            bool served = waiter.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
            EXPECT_TRUE(served) << "the configured account was not served";
            pyxplat::Pipe* own = served ? nullptr : open_pipe();
            std::intptr_t id = waiter.get();
            ASSERT_NE(-1, id);
            listener_close_connection(l, id);
            if (own)
                pyxplat::pipe_close(own);
            waitpid(child, &status, 0);
            EXPECT_EQ(0, WEXITSTATUS(status));
        } else {
            waitpid(child, &status, 0);
            EXPECT_EQ(0, WEXITSTATUS(status)) << "the foreign client was not turned away";
            EXPECT_NE(std::string::npos, capture_.text().find("- client uid 65534 refused\n"));
            pyxplat::Pipe* own = open_pipe();
            std::intptr_t id = waiter.get();
            EXPECT_NE(-1, id);
            listener_close_connection(l, id);
            pyxplat::pipe_close(own);
        }
        listener_stop(l);
    }
}

}  // namespace
