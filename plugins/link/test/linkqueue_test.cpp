// The link client end to end: its interface over TCP and named pipes to
// engine doubles, its connections, and its one export.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "enginedouble.h"
#include "linkconn.h"
#include "linkqueue.h"
#include "linktestadapter.h"
#include "linktestlog.h"
#include "platerror.h"
#include "platpipe.h"
#include "qvlprops.h"
#include "qvltest.h"
#include "testsupport.h"

namespace {

using Props = std::vector<std::pair<std::string, std::string>>;

// Name lookups stay on this machine, pipes in a directory of the test's own.
class LinkQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_.reset(new pyxtest::PlatformSandbox);
        sandbox_->set("PYX_PLATFORM_RESOLVER", "local");
        hv_set_con_retries(1, 1, nullptr);
    }
    void TearDown() override {
        if (iface_)
            iface_->destroy(&iface_, nullptr);
        if (props_)
            destroy_properties(props_, nullptr);
        hv_set_con_retries(1, 1, nullptr);
        sandbox_.reset();
    }

    static Props tcp_clone(int n, const std::string& host, int port) {
        std::string k = "qvl.srvgrp.q1.clone" + std::to_string(n);
        return {{k + ".type", "remote"}, {k + ".host", host}, {k + ".port", std::to_string(port)}};
    }
    static Props pipe_clone(int n) {
        return {{"qvl.srvgrp.q1.clone" + std::to_string(n) + ".type", "local"}};
    }

    // Creates the interface and inits queue q1 from these keys.
    int init(Props props, int clones) {
        props.emplace_back("qvl.srvgrp.q1.clonescount", std::to_string(clones));
        props_ = make_store(props);
        EXPECT_EQ(sei_create_se_interface(&iface_, props_, nullptr), 0);
        auto init_fn = reinterpret_cast<sei_link_init_fn>(iface_->init);
        return init_fn(iface_, "q1", props_, props_, log_.sink());
    }
    link_queue* queue() { return static_cast<link_queue*>(iface_->state); }

    int request(FakeAdapter& a, qvl_logger* logger = nullptr) {
        return iface_->mediate_service(iface_, &a.stub, nullptr, logger);
    }

    // "served by <id>" of one request without a session.
    std::string served_by() {
        FakeAdapter a;
        EXPECT_EQ(request(a), 0);
        return a.written;
    }

    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    std::unique_ptr<pyxtest::PlatformSandbox> sandbox_;
    Capture log_;
    qvl_props* props_ = nullptr;
    se_interface* iface_ = nullptr;
};

Props operator+(Props a, const Props& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(LinkQueueTest, InterfaceStates) {
    Capture log;
    EXPECT_EQ(sei_create_se_interface(nullptr, nullptr, log.sink()), 3);
    EXPECT_EQ(log.text(), "Error : sei_create_se_interface NULL input\n");
    EXPECT_EQ(log.records().front().first, QVL_LOG_TRACE | QVL_LOG_ERROR);

    props_ = make_store({});
    ASSERT_EQ(sei_create_se_interface(&iface_, props_, nullptr), 0);
    FakeAdapter a;
    EXPECT_EQ(iface_->mediate_service(iface_, &a.stub, nullptr, nullptr), 7) << "before init";
    se_init_data init{};
    EXPECT_EQ(iface_->pass_init_request(iface_, &init, 1, nullptr), 7) << "before init";
    EXPECT_EQ(iface_->destroy(&iface_, nullptr), 0);
    EXPECT_EQ(iface_, nullptr) << "the caller's pointer is cleared";
}

TEST_F(LinkQueueTest, InvalidCloneIsLeftOut) {
    auto a = EngineDouble::tcp(false);
    auto b = EngineDouble::tcp(false);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(init(tcp_clone(1, "127.0.0.1", a->port()) + tcp_clone(2, "engine.invalid", 4000) +
                       tcp_clone(3, "localhost", b->port()),
                   3),
              0);
    EXPECT_NE(log_.text().find("1 out of 3 clones were invalid for q1.\n"), std::string::npos)
        << log_.text();
    ASSERT_EQ(queue()->clone_count, 2);
    EXPECT_EQ(queue()->clones[0].connection->port, a->port());
    EXPECT_STREQ(queue()->clones[1].connection->host, "localhost");
    EXPECT_STREQ(queue()->clones[1].connection->name, "q1");
    EXPECT_EQ(queue()->keep_affinity, 1);
    EXPECT_EQ(queue()->retry_timer, 250) << "2 clones x 1 attempt x 120 + 10";

    queue()->rr_counter = 0;
    std::string first = served_by();
    std::string second = served_by();
    EXPECT_EQ(first, "served by " + b->id());
    EXPECT_EQ(second, "served by " + a->id());
}

TEST_F(LinkQueueTest, InitOutcomes) {
    struct Case {
        const char* name;
        Props props;
        int clones;
        int result;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"the only clone does not resolve", tcp_clone(1, "x.invalid", 1), 1, 9,
         "No valid clones found for queue q1.\n"},
        {"a clone without a type", {}, 1, 1, "cfg_get_is_clones_remote: property"},
        {"a resolvable clone without a port",
         {{"qvl.srvgrp.q1.clone1.type", "remote"}, {"qvl.srvgrp.q1.clone1.host", "localhost"}},
         1,
         1,
         "cfg_get_remote_clone_port: property"},
    };
    for (const Case& c : cases) {
        log_.clear();
        EXPECT_EQ(init(c.props, c.clones), c.result) << c.name;
        EXPECT_NE(log_.text().find(c.log), std::string::npos) << c.name << "\n" << log_.text();
        iface_->destroy(&iface_, nullptr);
        destroy_properties(props_, nullptr);
        props_ = nullptr;
    }
}

TEST_F(LinkQueueTest, SecondInitAnswersByVerify) {
    auto a = EngineDouble::tcp(false);
    Props p = tcp_clone(1, "localhost", a->port());
    ASSERT_EQ(init(p, 1), 0);
    auto init_fn = reinterpret_cast<sei_link_init_fn>(iface_->init);
    EXPECT_EQ(init_fn(iface_, "q1", props_, props_, nullptr), 7) << "not verified";
    EXPECT_EQ(iface_->verify(iface_, "q1", props_, nullptr), 0);
    EXPECT_EQ(init_fn(iface_, "q1", props_, props_, nullptr), 0) << "verified";
}

TEST_F(LinkQueueTest, PipeClonesAreNamedByQueueAndNumber) {
    ASSERT_EQ(init(pipe_clone(1) + pipe_clone(2), 2), 0);
    EXPECT_STREQ(queue()->clones[1].connection->name, "q12");
    EXPECT_STREQ(queue()->clones[1].connection->pipe_path, "\\\\.\\pipe\\asq12");
    EXPECT_EQ(queue()->clones[1].connection->is_tcp, 0);
}

TEST_F(LinkQueueTest, PassInitStopsAtTheFirstCloneThatNeverAnswers) {
    auto a = EngineDouble::tcp(true);
    auto mute = EngineDouble::tcp(true, true);
    auto c = EngineDouble::tcp(true);
    ASSERT_EQ(init(tcp_clone(1, "localhost", a->port()) + tcp_clone(2, "localhost", mute->port()) +
                       tcp_clone(3, "localhost", c->port()),
                   3),
              0);
    se_init_data init{};
    init.version = 1;
    init.boot_props = "/orvo/bootstrap.properties";
    init.default_server_name = "www.example";
    init.default_server_software = "Test/1";
    log_.clear();
    EXPECT_EQ(iface_->pass_init_request(iface_, &init, 1, log_.sink()), 1);
    EXPECT_EQ(a->inits.load(), 1);
    EXPECT_EQ(a->boot_props, "/orvo/bootstrap.properties");
    EXPECT_EQ(mute->connections.load(), 10) << "ten attempts";
    EXPECT_EQ(c->connections.load(), 0) << "never contacted";
    EXPECT_NE(log_.text().find("Passed init request for clone ... 1\n"), std::string::npos);
    EXPECT_NE(log_.text().find("Pass init request for clone ... 2 - failed\n"), std::string::npos);
    EXPECT_EQ(queue()->init, &init);

    // Without the send flag the data is only kept.
    se_init_data other{};
    EXPECT_EQ(iface_->pass_init_request(iface_, &other, 0, nullptr), 0);
    EXPECT_EQ(queue()->init, &other);
}

// An engine that took the init connection and never answers fails each
// attempt after the link's bound, so the init request ends.
TEST_F(LinkQueueTest, PassInitGivesUpOnASilentCloneAfterTheBound) {
    sandbox_->set("PYX_PLATFORM_LINK_IDLE_MS", "200");
    auto a = EngineDouble::tcp(true);
    WedgedPort silent;
    auto c = EngineDouble::tcp(true);
    ASSERT_EQ(init(tcp_clone(1, "localhost", a->port()) + tcp_clone(2, "localhost", silent.port()) +
                       tcp_clone(3, "localhost", c->port()),
                   3),
              0);
    se_init_data init{};
    init.version = 1;
    init.boot_props = "boot";
    init.default_server_name = "name";
    init.default_server_software = "soft";
    log_.clear();
    auto ended = std::async(std::launch::async, [&] {
        return iface_->pass_init_request(iface_, &init, 1, log_.sink());
    });
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "ten attempts of 200 ms";
    EXPECT_EQ(ended.get(), 1);
    EXPECT_EQ(a->inits.load(), 1);
    EXPECT_EQ(c->connections.load(), 0) << "never contacted";
    EXPECT_EQ(count(log_.text(), "hv_read_domain_link: no answer within 200 ms\n"), 10);
    EXPECT_NE(log_.text().find("Pass init request for clone ... 2 - failed\n"), std::string::npos);
}

TEST_F(LinkQueueTest, PassInitGivesUpOnASilentPipeCloneAfterTheBound) {
    sandbox_->set("PYX_PLATFORM_LINK_IDLE_MS", "200");
    std::vector<pyxplat::Pipe*> instances(10);
    for (auto*& p : instances)
        ASSERT_EQ(
            pyxplat::pipe_create(&p, "\\\\.\\pipe\\asq11", pyxplat::kPipeUnlimitedInstances, 1000),
            0);
    ASSERT_EQ(init(pipe_clone(1), 1), 0);
    se_init_data init{};
    init.boot_props = "boot";
    init.default_server_name = "name";
    init.default_server_software = "soft";
    log_.clear();
    auto ended = std::async(std::launch::async, [&] {
        return iface_->pass_init_request(iface_, &init, 1, log_.sink());
    });
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(ended.get(), 1);
    EXPECT_EQ(count(log_.text(), "hv_read_domain_link: no answer within 200 ms\n"), 10);
    for (auto* p : instances) pyxplat::pipe_close(p);
}

// A clone whose backlog is full never completes a connect: the attempt ends
// after the bound and the request fails over to a healthy clone.
TEST_F(LinkQueueTest, WedgedCloneFailsOverToAHealthyOne) {
    sandbox_->set("PYX_PLATFORM_LINK_IDLE_MS", "300");
    WedgedPort wedged(0);
    ASSERT_TRUE(wedged.fill());
    auto good = EngineDouble::tcp(false);
    ASSERT_EQ(
        init(tcp_clone(1, "localhost", wedged.port()) + tcp_clone(2, "localhost", good->port()), 2),
        0);
    queue()->rr_counter = 1;  // the first pick is the wedged clone
    Capture log;
    FakeAdapter a;
    auto ended = std::async(std::launch::async, [&] { return request(a, log.sink()); });
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(ended.get(), 0);
    EXPECT_EQ(a.written, "served by " + good->id());
    EXPECT_EQ(queue()->clones[0].failed, 1);
    EXPECT_NE(log.text().find("hv_open_inet_client_socket - connect error 110\n"),
              std::string::npos)
        << log.text();
}

// Init data whose number1 tells it apart.
se_init_data sample_init(int number1) {
    se_init_data init{};
    init.version = 1;
    init.number1 = number1;
    init.boot_props = "boot";
    init.default_server_name = "name";
    init.default_server_software = "soft";
    return init;
}

class LinkTransportTest : public LinkQueueTest, public ::testing::WithParamInterface<bool> {
protected:
    // Three clones of the transport; TCP doubles take the ports they got.
    void start_clones(int n, bool init_first, const Props& extra = {}) {
        Props p = extra;
        for (int i = 1; i <= n; ++i) {
            if (GetParam()) {
                doubles_.push_back(EngineDouble::tcp(init_first));
                p = p + tcp_clone(i, "localhost", doubles_.back()->port());
            } else {
                doubles_.push_back(EngineDouble::pipe("asq1" + std::to_string(i), 4, init_first));
                p = p + pipe_clone(i);
            }
            ASSERT_TRUE(doubles_.back());
        }
        ASSERT_EQ(init(p, n), 0);
    }
    std::vector<std::unique_ptr<EngineDouble>> doubles_;
};

TEST_P(LinkTransportTest, InitThenAFullRequest) {
    start_clones(2, true);
    se_init_data init = sample_init(12);
    ASSERT_EQ(iface_->pass_init_request(iface_, &init, 1, nullptr), 0);
    for (auto& d : doubles_) EXPECT_EQ(d->inits.load(), 1);
    EXPECT_EQ(doubles_[0]->init.number1, 12);
    EXPECT_EQ(doubles_[0]->init.number3, 1);

    doubles_[0]->servlet = [](qvl_request_stub* st) {
        std::string body;
        char buffer[8192];
        int n = 0;
        while (static_cast<int>(body.size()) < st->content_length &&
               st->read(st, buffer, sizeof buffer, &n) == 0 && n > 0)
            body.append(buffer, static_cast<size_t>(n));
        char type[64];
        st->mime_translation(st, "x.gif", type, sizeof type);
        std::string reply = std::string(type) + " " + std::to_string(body.size()) + " " +
                            std::string(st->header_values[1]);
        const char* names[] = {"Content-Length"};
        std::string length = std::to_string(reply.size());
        const char* values[] = {length.c_str()};
        st->prepare_for_write(st, 201, "Created", names, values, 1);
        int written = 0;
        st->write(st, reply.data(), static_cast<int>(reply.size()), &written);
    };
    FakeAdapter a;
    std::string body(50000, 'b');
    a.set_body(body);
    a.set_headers({{"Host", "h"}, {"Cookie", "c=1"}});
    a.mime["x.gif"] = "image/gif";
    queue()->rr_counter = 1;  // the next pick is clone 0
    EXPECT_EQ(request(a), 0);
    EXPECT_EQ(a.status, 201);
    EXPECT_EQ(a.reason, "Created");
    EXPECT_EQ(a.written, "image/gif 50000 c=1");
}

TEST_P(LinkTransportTest, AffinityKeepsASessionOnOneClone) {
    start_clones(3, false);
    std::map<std::string, std::string> first;
    for (int i = 0; i < 100; ++i) {
        std::string session = "session" + std::to_string(i % 5);
        FakeAdapter a;
        a.set_headers({{"Cookie", "sesessionid=" + session}});
        ASSERT_EQ(request(a), 0);
        auto it = first.emplace(session, a.written).first;
        EXPECT_EQ(a.written, it->second) << session << " moved";
    }
    int total = 0;
    for (auto& d : doubles_) total += d->requests;
    EXPECT_EQ(total, 100);
}

TEST_P(LinkTransportTest, RoundRobinSpreadsEvenly) {
    start_clones(3, false);
    for (int i = 0; i < 90; ++i) served_by();
    for (auto& d : doubles_) EXPECT_EQ(d->requests.load(), 30) << d->id();
}

// A message the engine refuses leaves nothing on the link: the servlet gets
// the refusal, its next head and body reach the web server on the same
// connection, the clone stays healthy and the next request is served.
TEST_P(LinkTransportTest, RefusedMessagesLeaveNothingOnTheLink) {
    struct Case {
        const char* name;
        std::function<int(qvl_request_stub*)> refused;
        int expected;
    };
    const std::string cookie(40000, 'c');
    const std::string long_reason(32767, 'r');
    const Case cases[] = {
        {"EmptyHeaderName",
         [](qvl_request_stub* st) {
             const char* names[] = {"X-A", ""};
             const char* values[] = {"1", "2"};
             return st->prepare_for_write(st, 500, "Bad", names, values, 2);
         },
         3},
        {"HeadersOverTheItemLimit",
         [&](qvl_request_stub* st) {
             const char* names[] = {"Set-Cookie"};
             const char* values[] = {cookie.c_str()};
             return st->prepare_for_write(st, 200, "OK", names, values, 1);
         },
         2},
        {"HeadReasonOverTheItemLimit",
         [&](qvl_request_stub* st) {
             return st->prepare_for_write(st, 200, long_reason.c_str(), nullptr, nullptr, 0);
         },
         2},
        {"ErrorReasonOverTheItemLimit",
         [&](qvl_request_stub* st) {
             return st->send_error(st, 500, long_reason.c_str(), "message");
         },
         2},
    };
    start_clones(2, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> refusal{-100};
        for (auto& d : doubles_) {
            EngineDouble* self = d.get();
            d->servlet = [&, self](qvl_request_stub* st) {
                refusal = c.refused(st);
                const char* names[] = {"X-Clone"};
                const char* values[] = {self->id().c_str()};
                st->prepare_for_write(st, 202, "Accepted", names, values, 1);
                int written = 0;
                st->write(st, "after the refusal", 17, &written);
            };
        }
        FakeAdapter a;
        EXPECT_EQ(request(a), 0);
        EXPECT_EQ(refusal.load(), c.expected);
        EXPECT_EQ(a.status, 202);
        EXPECT_EQ(a.reason, "Accepted");
        ASSERT_EQ(a.response_headers.size(), 1u);
        EXPECT_EQ(a.response_headers[0].first, "X-Clone");
        EXPECT_EQ(a.written, "after the refusal");
        EXPECT_TRUE(a.errors.empty());
        for (int i = 0; i < queue()->clone_count; ++i) EXPECT_EQ(queue()->clones[i].failed, 0);

        for (auto& d : doubles_) d->servlet = nullptr;
        FakeAdapter next;
        EXPECT_EQ(request(next), 0);
        EXPECT_EQ(next.status, 200);
        EXPECT_EQ(next.written.rfind("served by ", 0), 0u) << next.written;
    }
}

TEST_P(LinkTransportTest, AnEngineThatComesBackGetsTheInitAgain) {
    struct Case {
        const char* name;
        bool found_down;  // a request met the engine away
        bool body;        // the first request after its return has one
        int first_result;
    } cases[] = {
        {"a request found it away", true, false, 0},
        {"it came back between two requests", false, false, 0},
        {"a body went out to it before the refusal", false, true, 1},
    };
    start_clones(1, true);
    se_init_data init = sample_init(77);
    ASSERT_EQ(iface_->pass_init_request(iface_, &init, 1, nullptr), 0);
    ASSERT_EQ(served_by(), "served by " + doubles_[0]->id());
    for (const Case& c : cases) {
        int port = doubles_[0]->port();
        doubles_[0].reset();
        if (c.found_down) {
            FakeAdapter a;
            EXPECT_EQ(request(a), QVL_CLONE_CONNECT_FAILED) << c.name;
        }
        doubles_[0] = GetParam() ? EngineDouble::tcp(true, false, port)
                                 : EngineDouble::pipe("asq11", 4, true);
        ASSERT_TRUE(doubles_[0]) << c.name;
        FakeAdapter a;
        if (c.body)
            a.set_body("abc");
        EXPECT_EQ(request(a), c.first_result) << c.name;
        EXPECT_EQ(doubles_[0]->inits.load(), 1) << c.name;
        EXPECT_EQ(doubles_[0]->init.number1, 77) << c.name;
        EXPECT_EQ(served_by(), "served by " + doubles_[0]->id()) << c.name;
        EXPECT_EQ(doubles_[0]->inits.load(), 1) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Over, LinkTransportTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "Tcp" : "Pipe";
                         });

TEST_F(LinkQueueTest, RefusingCloneIsSkippedThenProbedOnce) {
    RefusingPort refusing;
    auto good = EngineDouble::tcp(false);
    ASSERT_EQ(
        init(tcp_clone(1, "localhost", refusing.port()) + tcp_clone(2, "localhost", good->port()) +
                 Props{{"qvl.failure.retry_timer", "2"}},
             2),
        0);
    const std::string refused = "hv_open_inet_client_socket - connect error";
    SharedLog log;
    queue()->rr_counter = 1;  // the first request picks the refusing clone
    FakeAdapter first;
    EXPECT_EQ(request(first, log.sink()), 0);
    EXPECT_EQ(first.written, "served by " + good->id()) << "failed over in the same call";
    EXPECT_EQ(count(log.text(), refused), 1);

    for (int i = 0; i < 10; ++i) EXPECT_EQ(served_by(), "served by " + good->id());
    EXPECT_EQ(count(log.text(), refused), 1) << "left alone inside its retry time";

    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    log.clear();
    std::vector<std::thread> threads;
    std::vector<std::string> answers(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            FakeAdapter a;
            int rc = request(a, log.sink());
            answers[i] = a.written + (rc ? " rc " + std::to_string(rc) : "");
        });
    for (auto& t : threads) t.join();
    for (const std::string& s : answers) EXPECT_EQ(s, "served by " + good->id()) << log.text();
    EXPECT_EQ(count(log.text(), refused), 1) << "probed exactly once";
    EXPECT_EQ(good->requests.load(), 19);
}

TEST_F(LinkQueueTest, EveryTcpCloneDown) {
    RefusingPort r1, r2, r3;
    ASSERT_EQ(
        init(tcp_clone(1, "localhost", r1.port()) + tcp_clone(2, "localhost", r2.port()) +
                 tcp_clone(3, "localhost", r3.port()) + Props{{"qvl.connection.inet.retries", "2"}},
             3),
        0);
    Capture log;
    FakeAdapter a;
    EXPECT_EQ(request(a, log.sink()), 8);
    EXPECT_EQ(count(log.text(), "hv_open_inet_client_socket - connect error"), 6);
    EXPECT_EQ(count(log.text(), "failed after 2 attempts"), 3);
    EXPECT_NE(log.text().find("internal_sei_mediate_service: Could not locate a clone\n"),
              std::string::npos);
}

// Each pipe connect waits twice for a busy instance, longer than the retry
// time: a request still ends, after one try of each clone.
TEST_F(LinkQueueTest, EveryPipeCloneBusyLongerThanTheRetryTime) {
    std::vector<pyxplat::Pipe*> servers, holders;
    for (const char* name : {"\\\\.\\pipe\\asq11", "\\\\.\\pipe\\asq12"}) {
        pyxplat::Pipe* server = nullptr;
        ASSERT_EQ(pyxplat::pipe_create(&server, name, 1, 1000), 0);
        pyxplat::Pipe* holder = nullptr;
        ASSERT_EQ(pyxplat::pipe_open(&holder, name), 0);
        servers.push_back(server);
        holders.push_back(holder);
    }
    ASSERT_EQ(init(pipe_clone(1) + pipe_clone(2) + Props{{"qvl.failure.retry_timer", "1"}}, 2), 0);
    Capture log;
    FakeAdapter a;
    EXPECT_EQ(request(a, log.sink()), 8);
    EXPECT_EQ(count(log.text(), "hv_open_domain_client_socket: WaitNamedPipe error 121\n"), 2);
    for (auto* p : holders) pyxplat::pipe_close(p);
    for (auto* p : servers) pyxplat::pipe_close(p);
}

TEST_F(LinkQueueTest, EagerBodyByteByByteEndsTheRoadWith10) {
    auto d = EngineDouble::tcp(false);
    ASSERT_EQ(init(tcp_clone(1, "localhost", d->port()), 1), 0);
    FakeAdapter a;
    a.set_body(std::string(20000, 'e'));
    a.read_chunk = 1;
    Capture log;
    EXPECT_EQ(do_service_time_request(queue()->clones[0].connection, &a.stub, nullptr, log.sink()),
              10);
    EXPECT_EQ(a.read_calls, 1000);
    EXPECT_NE(log.text().find("ERROR: In do_service_time_request, send_eager_data failed\n"),
              std::string::npos);
    EXPECT_EQ(request(a), 0) << "a web-server failure reaches the router as success";
}

// ---- Connections -------------------------------------------------------

TEST_F(LinkQueueTest, ConnectionRecords) {
    link_connection* c = nullptr;
    EXPECT_EQ(link_connection_create(nullptr, "q", 1), 3);
    EXPECT_EQ(link_connection_create(&c, nullptr, 1), 3);
    EXPECT_EQ(link_connection_create(&c, "q", 2), 3);
    EXPECT_EQ(link_connection_destroy(nullptr), 3);
    ASSERT_EQ(link_connection_create(&c, "q", 1), 0);
    std::intptr_t h = -1;
    EXPECT_EQ(connect_to_queue(c, &h, nullptr), 7) << "no port or host";
    EXPECT_EQ(link_connection_set_host(c, nullptr), 3);

    auto d = EngineDouble::tcp(false);
    ASSERT_EQ(link_connection_set_port(c, d->port()), 0);
    ASSERT_EQ(link_connection_set_host(c, "localhost"), 0);
    ASSERT_EQ(connect_to_queue(c, &h, nullptr), 0);
    hv_close_link(1, h);
    EXPECT_EQ(link_connection_set_port(c, 1), 7) << "frozen by the first connect";
    EXPECT_EQ(link_connection_set_host(c, "other"), 7);
    EXPECT_EQ(c->port, d->port());
    EXPECT_EQ(link_connection_destroy(c), 0);
}

TEST_F(LinkQueueTest, RetriesAndAddressCache) {
    Capture log;
    hv_set_con_retries(0, 5, log.sink());
    EXPECT_EQ(log.text(), "hv_set_con_retries: Invalid params ( 0, 5 ), reverting to defaults.\n");
    EXPECT_EQ(hv_get_inet_attempts(), 1);

    in_addr address{};
    ASSERT_EQ(hv_init_ip_addr("LocalHost", &address, nullptr), 0);
    EXPECT_EQ(hv_init_ip_addr("nowhere.invalid", &address, log.sink()), 1);
    EXPECT_NE(log.text().find("hv_init_ip_addr - gethostbyname error 11001. Cannot find host "
                              "nowhere.invalid\n"),
              std::string::npos);

    RefusingPort refusing;
    link_connection* c = nullptr;
    ASSERT_EQ(link_connection_create(&c, "q", 1), 0);
    link_connection_set_port(c, refusing.port());
    link_connection_set_host(c, "LOCALHOST");
    hv_set_con_retries(3, 1, nullptr);
    log.clear();
    std::intptr_t h = -1;
    EXPECT_EQ(connect_to_queue(c, &h, log.sink()), 1);
    EXPECT_EQ(log.text().find("should never get here"), std::string::npos)
        << "found in the cache whatever the case";
    EXPECT_EQ(count(log.text(), "hv_open_inet_client_socket - connect error"), 3);
    EXPECT_TRUE(shape_match(log.records().back().second,
                            "open_inet_client_socket port " + std::to_string(refusing.port()) +
                                " sd {9}{9} failed after 3 attempts, error 111\n") ||
                shape_match(log.records().back().second,
                            "open_inet_client_socket port " + std::to_string(refusing.port()) +
                                " sd {9} failed after 3 attempts, error 111\n"))
        << log.records().back().second;
    link_connection_destroy(c);
}

TEST_F(LinkQueueTest, PipeConnections) {
    Capture log;
    EXPECT_EQ(hv_open_domain_client_socket("\\\\.\\pipe\\asnone1", log.sink()), -1);
    EXPECT_EQ(log.text(), "hv_open_domain_client_socket: CreateFile Error 2\n");

    pyxplat::Pipe* server = nullptr;
    ASSERT_EQ(pyxplat::pipe_create(&server, "\\\\.\\pipe\\asbusy1", 1, 1000), 0);
    pyxplat::Pipe* holder = nullptr;
    ASSERT_EQ(pyxplat::pipe_open(&holder, "\\\\.\\pipe\\asbusy1"), 0);
    ASSERT_EQ(pyxplat::pipe_connect(server), pyxplat::kErrorPipeConnected);
    log.clear();
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(hv_open_domain_client_socket("\\\\.\\pipe\\asbusy1", log.sink()), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900))
        << "two waits of the server's 1000 ms";
    EXPECT_EQ(log.text(), "hv_open_domain_client_socket: WaitNamedPipe error 121\n");

    // Freed during the first wait: the second open succeeds.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pyxplat::pipe_close(holder);
        pyxplat::pipe_disconnect(server);
        pyxplat::pipe_connect(server);
    });
    std::intptr_t h = hv_open_domain_client_socket("\\\\.\\pipe\\asbusy1", nullptr);
    release.join();
    ASSERT_NE(h, -1);
    EXPECT_EQ(hv_write_domain_link(0, h, "ping", 4, 0), 4);
    char buffer[8] = {};
    std::uint32_t got = 0;
    EXPECT_EQ(pyxplat::pipe_read(server, buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(std::string(buffer, got), "ping");
    EXPECT_EQ(hv_close_link(0, h), 0);
    pyxplat::pipe_close(server);
}

// ---- The export ----------------------------------------------------------

TEST(LinkClientLibrary, ExportsOnlyTheInterfaceFactory) {
    std::string path = pyxtest::bin_dir() + "/liblinkclient.so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto create = reinterpret_cast<sei_create_fn>(dlsym(lib, "sei_create_se_interface"));
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(dlsym(lib, "find_clone"), nullptr);
    EXPECT_EQ(dlsym(lib, "link_write_item"), nullptr);
    EXPECT_EQ(dlsym(lib, "qvlu_log"), nullptr);
    qvl_props* props = make_store({});
    se_interface* iface = nullptr;
    ASSERT_EQ(create(&iface, props, nullptr), 0);
    FakeAdapter a;
    EXPECT_EQ(iface->mediate_service(iface, &a.stub, nullptr, nullptr), 7);
    EXPECT_EQ(iface->destroy(&iface, nullptr), 0);
    EXPECT_EQ(iface, nullptr);
    destroy_properties(props, nullptr);
    dlclose(lib);
}

}  // namespace
