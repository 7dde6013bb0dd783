// The link's messages: the init exchange, a request, the engine's requests
// and the client's answers, over a socket pair and over prepared bytes.
#include "linkmsg.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "linktestadapter.h"
#include "linktestio.h"
#include "qvlprops.h"
#include "qvltest.h"
#include "testsupport.h"

using namespace std::string_literals;

namespace {

struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~SocketPair() {
        close_end(0);
        close_end(1);
    }
    void close_end(int i) {
        if (fd[i] >= 0)
            ::close(fd[i]);
        fd[i] = -1;
    }
};

// A request pool over a stack-sized buffer, as the request road has.
struct Pool {
    alignas(8) char buffer[4096];
    qvl_pool pool;
    Pool() { pool_init(&pool, buffer, sizeof buffer); }
    ~Pool() { pool_destroy(&pool); }
};

std::unique_ptr<link_stream> open_stream(const link_io* io, std::intptr_t handle, int kind) {
    std::unique_ptr<link_stream> s(new link_stream);
    link_stream_open(s.get(), io, handle, 1, kind, 1);
    return s;
}

struct EntryDeleter {
    void operator()(service_data_entry* e) const {
        pool_destroy(&e->pool);
        delete e;
    }
};
using EntryPtr = std::unique_ptr<service_data_entry, EntryDeleter>;

EntryPtr new_entry(qvl_logger* logger = nullptr) {
    EntryPtr e(new service_data_entry);
    link_entry_init(e.get(), nullptr, logger);
    return e;
}

std::string pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + (i * 13 + i / 7) % 26));
    return s;
}

// ---- Init exchange -------------------------------------------------------

struct InitData {
    const char* url_keys[2] = {"/servlet/*", "*.jsp"};
    const char* url_values[2] = {"default", "jsp"};
    const char* mime_keys[1] = {"gif"};
    const char* mime_values[1] = {"image/gif"};
    qvl_host_entry url_hosts[2] = {{7, nullptr, 2, url_keys, url_values},
                                   {8, nullptr, 0, nullptr, nullptr}};
    qvl_host_entry mime_hosts[1] = {{7, nullptr, 1, mime_keys, mime_values}};
    se_init_data init{};
    InitData() {
        init.version = 1;
        init.number1 = -5;
        init.number2 = 42;
        init.number3 = 0;
        init.boot_props = "C:\\orvo\\bootstrap.properties";
        init.default_port = 8080;
        init.default_server_name = "www.example";
        init.default_server_software = "TestServer/1.0";
        init.url_map = {3, 1, url_hosts, 2};
        init.mime_map = {4, 0, mime_hosts, 1};
    }
};

TEST(LinkInit, ExchangeCarriesEveryField) {
    SocketPair sp;
    InitData data;
    Capture engine_log;
    se_init_data got{};
    Pool engine_pool;
    int engine_result = -1;
    std::thread engine([&] {
        auto s = open_stream(socket_io(), sp.fd[1], kLinkKindInit);
        engine_result =
            link_engine_init_exchange(s.get(), &got, &engine_pool.pool, engine_log.sink());
    });
    Pool pool;
    auto s = open_stream(socket_io(), sp.fd[0], kLinkKindInit);
    ASSERT_EQ(link_write_init_data(s.get(), &data.init, &pool.pool, nullptr), 1);
    ASSERT_EQ(server_message_flush(s.get()), 1);
    EXPECT_EQ(enter_callback_mode(s.get(), nullptr, &pool.pool, "q1", nullptr), 0);
    engine.join();

    EXPECT_EQ(engine_result, 0);
    EXPECT_EQ(got.version, 1);
    EXPECT_EQ(got.number1, -5) << "\"%d\" numbers keep their sign";
    EXPECT_EQ(got.number2, 42);
    EXPECT_EQ(got.number3, 1) << "set by the engine";
    EXPECT_STREQ(got.boot_props, "C:\\orvo\\bootstrap.properties");
    EXPECT_EQ(got.default_port, 8080);
    EXPECT_STREQ(got.default_server_name, "www.example");
    EXPECT_STREQ(got.default_server_software, "TestServer/1.0");
    EXPECT_EQ(got.logger, engine_log.sink());
    EXPECT_EQ(got.url_map.version, 3);
    EXPECT_EQ(got.url_map.flag, 1);
    ASSERT_EQ(got.url_map.host_count, 2);
    EXPECT_EQ(got.url_map.hosts[0].host_id, 7);
    ASSERT_EQ(got.url_map.hosts[0].count, 2);
    EXPECT_STREQ(got.url_map.hosts[0].keys[1], "*.jsp");
    EXPECT_STREQ(got.url_map.hosts[0].values[1], "jsp");
    EXPECT_EQ(got.url_map.hosts[1].host_id, 8);
    EXPECT_EQ(got.url_map.hosts[1].count, 0);
    EXPECT_EQ(got.mime_map.version, 4);
    ASSERT_EQ(got.mime_map.host_count, 1);
    EXPECT_STREQ(got.mime_map.hosts[0].keys[0], "gif");
    EXPECT_STREQ(got.mime_map.hosts[0].values[0], "image/gif");
}

TEST(LinkInit, BadInitIsRefusedWith101) {
    const std::string good_text =
        "1\0"s
        "0\0"s
        "0\0"s
        "0\0"s
        "boot\0"s
        "80\0"s
        "name\0"s
        "soft\0"s
        "1\0"s
        "0\0"s
        "0\0"s
        "1\0"s
        "0\0"s
        "0\0"s;
    struct Case {
        const char* name;
        std::string wire;  // what the client sends
    };
    const std::vector<Case> cases = {
        {"a service kind instead of init", packet(2, item(9, good_text))},
        {"boot properties absent", packet(1, item(9,
                                                  "1\0"s
                                                  "0\0"s
                                                  "0\0"s
                                                  "0\0"s
                                                  "\0"s
                                                  "80\0"s
                                                  "name\0"s
                                                  "soft\0"s
                                                  "1\0"s
                                                  "0\0"s
                                                  "0\0"s
                                                  "1\0"s
                                                  "0\0"s
                                                  "0\0"s))},
        {"fields missing", packet(1, item(9,
                                          "1\0"s
                                          "0\0"s
                                          "0\0"s))},
        {"last field without its NUL",
         packet(1, item(9, good_text.substr(0, good_text.size() - 1)))},
        {"a map host promised but not sent", packet(1, item(9,
                                                            "1\0"s
                                                            "0\0"s
                                                            "0\0"s
                                                            "0\0"s
                                                            "boot\0"s
                                                            "80\0"s
                                                            "name\0"s
                                                            "soft\0"s
                                                            "1\0"s
                                                            "0\0"s
                                                            "1\0"s
                                                            "1\0"s
                                                            "0\0"s
                                                            "0\0"s))},
        {"a negative host count", packet(1, item(9,
                                                 "1\0"s
                                                 "0\0"s
                                                 "0\0"s
                                                 "0\0"s
                                                 "boot\0"s
                                                 "80\0"s
                                                 "name\0"s
                                                 "soft\0"s
                                                 "1\0"s
                                                 "0\0"s
                                                 "-1\0"s
                                                 "1\0"s
                                                 "0\0"s
                                                 "0\0"s))},
        {"an init text longer than 16384 bytes",
         packet(1, item(9, std::string(16380, 'x'), 16385)) + packet(1, std::string(5, 'x'))},
    };
    for (const Case& c : cases) {
        SocketPair sp;
        ASSERT_EQ(::send(sp.fd[0], c.wire.data(), c.wire.size(), 0),
                  static_cast<ssize_t>(c.wire.size()));
        ::shutdown(sp.fd[0], SHUT_WR);  // what was promised never comes
        Pool engine_pool;
        se_init_data got{};
        auto es = open_stream(socket_io(), sp.fd[1], kLinkKindInit);
        EXPECT_EQ(link_engine_init_exchange(es.get(), &got, &engine_pool.pool, nullptr), 1)
            << c.name;
        Pool pool;
        auto cs = open_stream(socket_io(), sp.fd[0], kLinkKindInit);
        EXPECT_EQ(enter_callback_mode(cs.get(), nullptr, &pool.pool, "q", nullptr), 1)
            << c.name << ": the client sees the refusal";
    }
}

TEST(LinkInit, TextThatDoesNotFitIsNotSent) {
    InitData data;
    std::string boot(16400, 'b');
    data.init.boot_props = boot.c_str();
    MemoryLink link;
    Pool pool;
    auto s = open_stream(&link.io, 0, kLinkKindInit);
    EXPECT_EQ(link_write_init_data(s.get(), &data.init, &pool.pool, nullptr), 0);
    EXPECT_EQ(server_message_flush(s.get()), 1);
    EXPECT_EQ(link.output, "");
}

// ---- One request over a socket pair --------------------------------------

struct Events {
    std::mutex lock;
    std::vector<std::string> list;
    void add(const std::string& e) {
        std::lock_guard<std::mutex> g(lock);
        list.push_back(e);
    }
};

// The client's half of a request: the request road without the connection.
int client_request(int fd, FakeAdapter& adapter, qvl_servlet_data* servlet) {
    Pool pool;
    auto s = open_stream(socket_io(), fd, servlet ? kLinkKindServlet : kLinkKindService);
    if (!marshale_service_stub_2_m(s.get(), &adapter.stub, &pool.pool, nullptr))
        return 100;
    if (servlet && !marshale_servlet_data_2_m(s.get(), servlet, &pool.pool, nullptr))
        return 101;
    if (adapter.stub.content_length > 0 && send_eager_data(s.get(), &adapter.stub, nullptr) != 0)
        return 102;
    if (!server_message_flush(s.get()))
        return 103;
    return enter_callback_mode(s.get(), &adapter.stub, &pool.pool, "q1", nullptr);
}

class LinkRequest : public ::testing::TestWithParam<int> {};

TEST_P(LinkRequest, EngineDrivesTheWholeRequest) {
    const int end_type = GetParam();
    SocketPair sp;
    Events events;
    FakeAdapter adapter;
    const std::string body = pattern(100000);
    adapter.set_body(body);
    adapter.read_result = QVL_EOF;
    adapter.set_ssl(pattern(900), std::string(40, '\x07'));
    adapter.set_headers({{"Host", "www.example"}, {"Cookie", "a=1"}, {"X-Third", ""}});
    adapter.stub.remote_user = "";
    // Every body read of the adapter, in order with the engine's own reads.
    static Events* g_events;
    g_events = &events;
    adapter.stub.read = [](qvl_request_stub* s, char* b, int n, int* c) {
        int rc = FakeAdapter::read(s, b, n, c);
        g_events->add("adapter read " + std::to_string(*c));
        return rc;
    };

    std::string engine_body;
    int dmarshal = -1;
    EntryPtr entry = new_entry();
    std::thread engine([&] {
        service_data_entry* e = entry.get();
        link_entry_begin(e, socket_io(), sp.fd[1], 1);
        dmarshal = dmarshal_data(e, nullptr);
        if (dmarshal != 0)
            return;
        qvl_request_stub* st = &e->stub;
        std::vector<char> buffer(30000);
        int n = 0;
        while (engine_body.size() < body.size()) {
            int want =
                static_cast<int>(std::min<size_t>(buffer.size(), body.size() - engine_body.size()));
            if (st->read(st, buffer.data(), want, &n) != 0)
                break;
            events.add("engine read " + std::to_string(n));
            engine_body.append(buffer.data(), static_cast<size_t>(n));
        }
        events.add("past the end " + std::to_string(st->read(st, buffer.data(), 10, &n)));
        const char* names[] = {"Content-Type", "Set-Cookie"};
        const char* values[] = {"text/plain", "s=1"};
        events.add("prepare " +
                   std::to_string(st->prepare_for_write(st, 200, "OK", names, values, 2)));
        std::string out = pattern(40000);
        int written = 0;
        int wrote = st->write(st, out.data(), 40000, &written);
        events.add("write " + std::to_string(wrote) + " " + std::to_string(written));
        events.add("send_error " + std::to_string(st->send_error(st, 404, "Not Found", "gone")));
        if (end_type == kItemFinished) {
            events.add("finish " + std::to_string(link_finish_request(e)));
        } else {
            link_write_item(&e->stream, end_type, 0, nullptr);
            server_message_flush(&e->stream);
        }
    });
    int result = client_request(sp.fd[0], adapter, nullptr);
    engine.join();
    ASSERT_EQ(dmarshal, 0);
    EXPECT_EQ(result, 0);

    // The request as the engine rebuilt it.
    const qvl_request_stub& st = entry->stub;
    EXPECT_STREQ(st.method, "POST");
    EXPECT_STREQ(st.req_uri, "/servlet/echo");
    EXPECT_EQ(st.remote_user, nullptr) << "an empty text is absent";
    EXPECT_EQ(st.auth_type, nullptr);
    EXPECT_EQ(st.server_port, 80);
    EXPECT_EQ(st.content_length, 100000);
    EXPECT_EQ(st.is_ssl, 1);
    ASSERT_EQ(st.ssl_cert_len, 900);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(st.ssl_cert), 900), adapter.cert);
    EXPECT_STREQ(st.cipher, "RC4-MD5");
    ASSERT_EQ(st.cred_buf_len, 40);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(st.cred_buf), 40), adapter.cred);
    ASSERT_EQ(st.num_headers, 3);
    EXPECT_STREQ(st.header_names[0], "Host");
    EXPECT_STREQ(st.header_values[0], "www.example");
    EXPECT_STREQ(st.header_names[1], "Cookie");
    EXPECT_STREQ(st.header_names[2], "X-Third");
    EXPECT_STREQ(st.header_values[2], "");
    EXPECT_EQ(entry->run_servlet, 0);
    EXPECT_EQ(entry->eager_length, 16384);
    EXPECT_EQ(engine_body, body);

    // The eager bytes were handed out before the engine asked for any.
    ASSERT_GE(events.list.size(), 3u);
    EXPECT_EQ(events.list[0], "adapter read 16384");
    EXPECT_EQ(events.list[1], "engine read 16384");
    EXPECT_EQ(events.list[2], "adapter read 16384") << "the first read request";

    std::vector<std::string> tail(events.list.end() - (end_type == kItemFinished ? 6 : 5),
                                  events.list.end());
    std::vector<std::string> want_tail = {"adapter read 0", "past the end 1", "prepare 0",
                                          "write 0 40000", "send_error 0"};
    if (end_type == kItemFinished)
        want_tail.push_back("finish 1");
    EXPECT_EQ(tail, want_tail);

    // And what reached the web server.
    EXPECT_EQ(adapter.status, 200);
    EXPECT_EQ(adapter.reason, "OK");
    ASSERT_EQ(adapter.response_headers.size(), 2u);
    EXPECT_EQ(adapter.response_headers[0].first, "Content-Type");
    EXPECT_EQ(adapter.response_headers[1].second, "s=1");
    EXPECT_EQ(adapter.write_sizes, (std::vector<int>{16384, 16384, 7232})) << "three items";
    EXPECT_EQ(adapter.written, pattern(40000));
    EXPECT_EQ(adapter.errors, (std::vector<std::string>{"404|Not Found|gone"}));
}

INSTANTIATE_TEST_SUITE_P(EndedBy, LinkRequest, ::testing::Values(kItemFinished, kItemFinishedToo),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Item" + std::to_string(i.param);
                         });

TEST(LinkRequestEnd, EngineWithoutConnectionRefusesCallbacks) {
    auto e = new_entry();
    qvl_request_stub* st = &e->stub;
    char buffer[8];
    int n = 0;
    EXPECT_EQ(st->read(st, buffer, 8, &n), 2) << "not attached to a connection";
    EXPECT_EQ(st->write(st, "x", 1, &n), 2);
    EXPECT_EQ(st->read(st, nullptr, 8, &n), 3);
    EXPECT_EQ(st->prepare_for_write(st, 200, nullptr, nullptr, nullptr, 0), 3) << "no reason";
    EXPECT_EQ(st->prepare_for_write(st, 200, "OK", nullptr, nullptr, -1), 3);
    qvl_request_stub orphan = *st;
    orphan.context = nullptr;
    EXPECT_EQ(orphan.send_error(&orphan, 500, "x", "y"), 2) << "no entry";
}

// ---- Prepared bytes: the client's callback mode ---------------------------

// The bytes of one message of the given items, written by the framing layer.
std::string msg(const std::vector<std::pair<int, std::string>>& items, int kind = 2) {
    MemoryLink link;
    auto s = open_stream(&link.io, 0, kind);
    for (const auto& i : items)
        EXPECT_EQ(
            link_write_item(s.get(), i.first, static_cast<int>(i.second.size()), i.second.data()),
            1);
    EXPECT_EQ(server_message_flush(s.get()), 1);
    return link.output;
}

const std::string kEnd = msg({{kItemFinished, ""}});

TEST(LinkCallbackMode, AnswersAndResults) {
    struct Case {
        const char* name;
        std::function<void(FakeAdapter&)> setup;
        std::string engine;  // what the engine sends
        int result;
        std::string answer;  // what the client sends back
        std::function<void(FakeAdapter&)> check;
    };
    auto none = [](FakeAdapter&) {};
    const std::vector<Case> cases = {
        {"MIME type found", [](FakeAdapter& a) { a.mime["a.gif"] = "image/gif"; },
         msg({{2, "64\0"s}, {2, "6\0"s}, {2, "a.gif\0"s}}) + kEnd, 0,
         msg({{8, "10\0"s}, {9, "image/gif\0"s}}), none},
        {"alias not found is answered with 101", none,
         msg({{3, "64\0"s}, {3, "3\0"s}, {3, "/x\0"s}}) + kEnd, 0, msg({{101, ""}}), none},
        {"output capacity above 16384", none, msg({{2, "16385\0"s}, {2, "3\0"s}, {2, "ab\0"s}}), 2,
         msg({{101, ""}}), none},
        {"negative output capacity", none, msg({{2, "-1\0"s}, {2, "3\0"s}, {2, "ab\0"s}}), 2,
         msg({{101, ""}}), none},
        {"negative input length", none, msg({{3, "64\0"s}, {3, "-7\0"s}, {3, "ab\0"s}}), 2,
         msg({{101, ""}}), none},
        {"input length item longer than 11 bytes", none,
         msg({{2, "64\0"s}, {2, "000000000003\0"s}, {2, "ab\0"s}}), 1, "", none},
        {"an empty input text item is the empty text", [](FakeAdapter& a) { a.mime[""] = "none"; },
         msg({{2, "64\0"s}, {2, "0\0"s}, {2, ""}}) + kEnd, 0, msg({{8, "5\0"s}, {9, "none\0"s}}),
         [](FakeAdapter& a) { EXPECT_EQ(a.translated, std::vector<std::string>{""}); }},
        {"an input text spanning packets is copied whole",
         [](FakeAdapter& a) { a.alias[std::string(17000, 'p')] = "/long"; },
         msg({{3, "16\0"s}, {3, "100\0"s}, {3, std::string(17000, 'p') + "\0"s}}) + kEnd, 0,
         msg({{8, "6\0"s}, {9, "/long\0"s}}), none},
        {"a capacity of 0 gives no room", [](FakeAdapter& a) { a.mime["x"] = "y"; },
         msg({{2, "0\0"s}, {2, "2\0"s}, {2, "x\0"s}}) + kEnd, 0, msg({{101, ""}}), none},
        {"read answered with the body bytes", [](FakeAdapter& a) { a.set_body("hello"); },
         msg({{5, "10\0"s}}) + kEnd, 0, msg({{9, "hello"}}), none},
        {"read given nothing is an empty item 9", none, msg({{5, "10\0"s}}) + kEnd, 0,
         msg({{9, ""}}), none},
        {"read the adapter refuses is answered with 101",
         [](FakeAdapter& a) { a.read_result = QVL_EOF; }, msg({{5, "10\0"s}}) + kEnd, 0,
         msg({{101, ""}}), none},
        {"read count above 16384", none, msg({{5, "16385\0"s}}), 1, msg({{101, ""}}), none},
        {"negative read count", none, msg({{5, "-1\0"s}}), 1, msg({{101, ""}}), none},
        {"an empty read count item reads as 0", none, msg({{5, ""}}) + kEnd, 0, msg({{9, ""}}),
         [](FakeAdapter& a) { EXPECT_EQ(a.read_calls, 1); }},
        {"write handed to the web server", none, msg({{6, "abc"}}) + kEnd, 0, "",
         [](FakeAdapter& a) { EXPECT_EQ(a.written, "abc"); }},
        {"write taken a byte at a time", [](FakeAdapter& a) { a.write_limit = 1; },
         msg({{6, "abc"}}) + kEnd, 0, "",
         [](FakeAdapter& a) {
             EXPECT_EQ(a.write_sizes, (std::vector<int>{3, 2, 1}));
         }},
        {"a failing write ends with 10", [](FakeAdapter& a) { a.write_result = 1; },
         msg({{6, "abc"}}) + kEnd, 10, "", none},
        {"a write that takes nothing ends with 10", [](FakeAdapter& a) { a.write_limit = 0; },
         msg({{6, "abc"}}) + kEnd, 10, "", none},
        {"write item above 16384", none, msg({{6, std::string(16385, 'w')}}), 2, msg({{101, ""}}),
         none},
        {"prepare for write with headers in order", none,
         msg({{4,
               "200\0OK\0"s
               "2\0"s},
              {4,
               "B\0"s
               "2\0"s
               "A\0"s
               "1\0"s},
              {6, "x"}}) +
             kEnd,
         0, "",
         [](FakeAdapter& a) {
             EXPECT_EQ(a.status, 200);
             EXPECT_EQ(a.reason, "OK");
             EXPECT_EQ(a.response_headers,
                       (std::vector<std::pair<std::string, std::string>>{{"A", "1"}, {"B", "2"}}));
             EXPECT_EQ(a.written, "x");
         }},
        {"prepare for write with an empty reason", none,
         msg({{4,
               "204\0\0"s
               "0\0"s}}) +
             kEnd,
         0, "", [](FakeAdapter& a) { EXPECT_EQ(a.reason, "(null)"); }},
        {"a failing prepare for write is only logged", [](FakeAdapter& a) { a.prepare_result = 1; },
         msg({{4,
               "200\0OK\0"s
               "0\0"s}}) +
             kEnd,
         0, "", none},
        {"prepare head without its NULs", none, msg({{4, "200"}}), 10, "", none},
        {"prepare with an empty header name", none,
         msg({{4,
               "200\0OK\0"s
               "1\0"s},
              {4, "\0v\0"s}}),
         10, "", none},
        {"prepare with fewer pairs than counted", none,
         msg({{4,
               "200\0OK\0"s
               "2\0"s},
              {4,
               "A\0"s
               "1\0"s}}),
         10, "", none},
        {"send error", none, msg({{7, "500\0"s}, {7, "Oops\0"s}, {7, "bad\0"s}}) + kEnd, 0, "",
         [](FakeAdapter& a) { EXPECT_EQ(a.errors, std::vector<std::string>{"500|Oops|bad"}); }},
        {"send error without its message", none, msg({{7, "500\0"s}, {7, "Oops\0"s}}), 1, "", none},
        {"a head whose pairs are followed by body bytes instead", none,
         msg({{4,
               "200\0OK\0"s
               "1\0"s},
              {6, "body"}}),
         1, "", [](FakeAdapter& a) { EXPECT_EQ(a.status, 0) << "no head reached the web server"; }},
        {"a send error whose reason is another item", none,
         msg({{7, "500\0"s}, {6, "Oops\0"s}, {7, "bad\0"s}}), 1, "",
         [](FakeAdapter& a) { EXPECT_TRUE(a.errors.empty()); }},
        {"a send error whose message is another item", none,
         msg({{7, "500\0"s}, {7, "Oops\0"s}, {4, "bad\0"s}}), 1, "", none},
        {"a MIME request whose length is another item", none,
         msg({{2, "64\0"s}, {3, "2\0"s}, {2, "x\0"s}}), 1, "", none},
        {"a MIME request whose text is another item", [](FakeAdapter& a) { a.mime["x"] = "y"; },
         msg({{2, "64\0"s}, {2, "2\0"s}, {9, "x\0"s}}), 1, "", none},
        {"an unknown item", none, msg({{42, ""}}), 7, "", none},
        {"a refusal from the engine", none, msg({{101, ""}}), 1, "", none},
        {"103 ends the request as 102", none, msg({{103, ""}}), 0, "", none},
        {"the connection closed", none, "", 1, "", none},
        {"no MIME callback", [](FakeAdapter& a) { a.stub.mime_translation = nullptr; },
         msg({{2, "64\0"s}, {2, "2\0"s}, {2, "x\0"s}}), -1, "", none},
        {"no read callback", [](FakeAdapter& a) { a.stub.read = nullptr; }, msg({{5, "1\0"s}}), -1,
         "", none},
        {"no write callback", [](FakeAdapter& a) { a.stub.write = nullptr; }, msg({{6, "x"}}), -1,
         "", none},
        {"no prepare callback", [](FakeAdapter& a) { a.stub.prepare_for_write = nullptr; },
         msg({{4,
               "200\0OK\0"s
               "0\0"s}}),
         -1, "", none},
        {"no send error callback", [](FakeAdapter& a) { a.stub.send_error = nullptr; },
         msg({{7, "1\0"s}}), -1, "", none},
    };
    for (const Case& c : cases) {
        FakeAdapter adapter;
        c.setup(adapter);
        MemoryLink link;
        link.input = c.engine;
        auto s = open_stream(&link.io, 0, kLinkKindServlet);
        Pool pool;
        EXPECT_EQ(enter_callback_mode(s.get(), &adapter.stub, &pool.pool, "q", nullptr), c.result)
            << c.name;
        EXPECT_TRUE(link.output == c.answer) << c.name << "\n got " << pyxtest::hex(link.output)
                                             << "\nwant " << pyxtest::hex(c.answer);
        c.check(adapter);
    }
}

TEST(LinkCallbackMode, TracesEachItem) {
    Capture log;
    FakeAdapter adapter;
    adapter.write_result = 1;
    MemoryLink link;
    link.input = msg({{6, "abc"}});
    auto s = open_stream(&link.io, 0, 2);
    Pool pool;
    EXPECT_EQ(enter_callback_mode(s.get(), &adapter.stub, &pool.pool, "q7", log.sink()), 10);
    EXPECT_EQ(log.text(),
              "callback_mode   client_queue q7 data type 6\n"
              "callback_mode   data_write length 3\n"
              "callback_mode return CLIENT_ERROR\n");
}

// ---- Prepared bytes: the request as written and as read back ------------

std::string client_bytes(FakeAdapter& adapter, qvl_servlet_data* servlet = nullptr) {
    MemoryLink link;
    auto s = open_stream(&link.io, 0, servlet ? kLinkKindServlet : kLinkKindService);
    Pool pool;
    EXPECT_EQ(marshale_service_stub_2_m(s.get(), &adapter.stub, &pool.pool, nullptr), 1);
    if (servlet) {
        EXPECT_EQ(marshale_servlet_data_2_m(s.get(), servlet, &pool.pool, nullptr), 1);
    }
    if (adapter.stub.content_length > 0) {
        EXPECT_EQ(send_eager_data(s.get(), &adapter.stub, nullptr), 0);
    }
    EXPECT_EQ(server_message_flush(s.get()), 1);
    return link.output;
}

TEST(LinkMarshal, ServiceTextFieldsInOrder) {
    FakeAdapter a;
    a.stub.version = 1;
    a.stub.host_id = -3;
    a.stub.remote_user = "";
    a.stub.auth_type = nullptr;
    a.stub.query_string = "x=1";
    a.stub.server_port = -1;
    a.stub.content_length = -20;
    a.stub.content_type = "text/plain";
    a.set_headers({{"Host", "h"}, {"Cookie", "a=1"}, {"X-Third", ""}});
    const std::string text =
        "1\0"s
        "0\0"s
        "http\0"s
        "POST\0"s
        "HTTP/1.1\0"s
        "/servlet/echo\0"s
        "127.0.0.1\0"s
        "client.example\0"s
        "\0"s
        "\0"s
        "x=1\0"s
        "www.example\0"s
        "0\0"s
        "0\0"s
        "text/plain\0"s
        "3\0"s
        "0\0"s
        "0\0"s
        "\0"s
        "0\0"s;
    const std::string pairs =
        "X-Third\0\0"s
        "Cookie\0a=1\0"s
        "Host\0h\0"s;
    EXPECT_EQ(pyxtest::hex(client_bytes(a)),
              pyxtest::hex(packet(2, item(9, text) + item(9, pairs))))
        << "negative numbers are 0, the third header first, no eager item";
}

TEST(LinkMarshal, RefusedRequests) {
    struct Case {
        const char* name;
        std::function<void(FakeAdapter&)> setup;
    };
    const std::vector<Case> cases = {
        {"header names missing", [](FakeAdapter& a) { a.stub.num_headers = 2; }},
        {"an empty header name",
         [](FakeAdapter& a) {
             a.set_headers({{"", "v"}});
         }},
        {"a certificate promised but absent",
         [](FakeAdapter& a) {
             a.stub.is_ssl = 1;
             a.stub.ssl_cert_len = 10;
         }},
        {"headers beyond one item",
         [](FakeAdapter& a) {
             a.set_headers({{"A", std::string(32766, 'v')}});
         }},
    };
    for (const Case& c : cases) {
        FakeAdapter a;
        c.setup(a);
        MemoryLink link;
        auto s = open_stream(&link.io, 0, 2);
        Pool pool;
        EXPECT_EQ(marshale_service_stub_2_m(s.get(), &a.stub, &pool.pool, nullptr), 0) << c.name;
    }
}

TEST(LinkMarshal, EagerBodyReads) {
    struct Case {
        const char* name;
        int content_length;
        size_t body;
        int chunk;
        int result;
        int calls;
    };
    const std::vector<Case> cases = {
        {"a short body in one call", 100, 100, 1 << 30, 0, 1},
        {"16384 of 100000 bytes", 100000, 100000, 1 << 30, 0, 1},
        {"gathered over many calls", 20000, 20000, 100, 0, 164},
        {"a byte a call gives up after 1000 calls", 20000, 20000, 1, 1, 1000},
        {"the body ends early", 500, 10, 1 << 30, QVL_EOF, 2},
    };
    for (const Case& c : cases) {
        FakeAdapter a;
        a.set_body(pattern(c.body));
        a.stub.content_length = c.content_length;
        a.read_chunk = c.chunk;
        a.read_result = QVL_EOF;
        MemoryLink link;
        auto s = open_stream(&link.io, 0, 2);
        EXPECT_EQ(send_eager_data(s.get(), &a.stub, nullptr), c.result) << c.name;
        EXPECT_EQ(a.read_calls, c.calls) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(server_message_flush(s.get()), 1);
            MemoryLink back;
            back.input = link.output;
            auto r = open_stream(&back.io, 0, 2);
            const char* first = link_next_chunk(r.get());
            ASSERT_NE(first, nullptr) << c.name;
            std::string got(r->item_left, '\0');
            ASSERT_EQ(link_read_item_data(r.get(), &got[0], static_cast<int>(got.size()), first), 1)
                << c.name;
            EXPECT_TRUE(got == pattern(c.body).substr(0, std::min(c.content_length, 16384)))
                << c.name << ": " << got.size() << " bytes";
        }
    }
}

TEST(LinkDemarshal, RequestsAsTheEngineReadsThem) {
    const std::string text_cl100 =
        "1\0"s
        "0\0"s
        "http\0"s
        "GET\0"s
        "HTTP/1.0\0"s
        "/u\0"s
        "a\0"s
        "h\0"s
        "\0"s
        "\0"s
        "\0"s
        "s\0"s
        "80\0"s
        "100\0"s
        "\0"s
        "0\0"s
        "0\0"s
        "0\0"s
        "\0"s
        "0\0"s;
    const std::string text_cred40 =
        "1\0"s
        "0\0"s
        "http\0"s
        "GET\0"s
        "HTTP/1.0\0"s
        "/u\0"s
        "a\0"s
        "h\0"s
        "\0"s
        "\0"s
        "\0"s
        "s\0"s
        "80\0"s
        "0\0"s
        "\0"s
        "0\0"s
        "0\0"s
        "0\0"s
        "\0"s
        "40\0"s;
    struct Case {
        const char* name;
        std::function<std::string()> wire;
        int result;
        std::string answer;
        std::function<void(service_data_entry&)> check;
    };
    auto none = [](service_data_entry&) {};
    const std::vector<Case> cases = {
        {"no body: no eager item is awaited",
         [] {
             FakeAdapter a;
             return client_bytes(a);
         },
         0, "",
         [](service_data_entry& e) {
             EXPECT_EQ(e.eager_length, 0);
             EXPECT_EQ(e.run_servlet, 0);
             EXPECT_STREQ(e.stub.remote_host, "client.example");
         }},
        {"a body of 100 bytes is all eager",
         [] {
             FakeAdapter a;
             a.set_body(pattern(100));
             return client_bytes(a);
         },
         0, "",
         [](service_data_entry& e) {
             EXPECT_EQ(e.eager_length, 100);
             EXPECT_EQ(std::string(e.eager, 100), pattern(100));
         }},
        {"SSL without a certificate: none is awaited",
         [] {
             FakeAdapter a;
             a.set_ssl("", std::string(40, 'c'));
             return client_bytes(a);
         },
         0, "",
         [](service_data_entry& e) {
             EXPECT_EQ(e.stub.is_ssl, 1);
             EXPECT_EQ(e.stub.ssl_cert, nullptr);
             ASSERT_EQ(e.stub.cred_buf_len, 40);
             EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.stub.cred_buf), 40),
                       std::string(40, 'c'));
         }},
        {"servlet data of a run-servlet request",
         [] {
             FakeAdapter a;
             const char* in[] = {"i1", "i2"};
             const char* iv[] = {"v1", ""};
             const char* en[] = {"e1"};
             const char* ev[] = {"w1"};
             qvl_servlet_data sd{2,  "Hello", "HelloServlet", nullptr, nullptr, in, iv, 2, en,
                                 ev, 1};
             return client_bytes(a, &sd);
         },
         0, "",
         [](service_data_entry& e) {
             EXPECT_EQ(e.run_servlet, 1);
             EXPECT_EQ(e.servlet.version, 2);
             EXPECT_STREQ(e.servlet.servlet_name, "Hello");
             EXPECT_STREQ(e.servlet.servlet_code, "HelloServlet");
             EXPECT_EQ(e.servlet.code_base, nullptr);
             ASSERT_EQ(e.servlet.init_count, 2);
             EXPECT_STREQ(e.servlet.init_names[1], "i2");
             EXPECT_STREQ(e.servlet.init_values[0], "v1");
             ASSERT_EQ(e.servlet.extra_count, 1);
             EXPECT_STREQ(e.servlet.extra_values[0], "w1");
         }},
        {"an init message on a service connection is answered and dropped",
         [] {
             InitData d;
             MemoryLink link;
             auto s = open_stream(&link.io, 0, kLinkKindInit);
             Pool pool;
             link_write_init_data(s.get(), &d.init, &pool.pool, nullptr);
             server_message_flush(s.get());
             return link.output;
         },
         2, msg({{100, ""}}, kLinkKindInit), none},
        {"an unknown kind", [] { return packet(4, item(9, "1\0"s)); }, 2, "", none},
        {"nothing at all", [] { return ""s; }, 2, "", none},
        {"a service text with a field missing",
         [&] {
             return packet(2, item(9,
                                   "1\0"s
                                   "0\0"s));
         },
         2, "", none},
        {"trailing bytes after the last field",
         [&] { return packet(2, item(9, text_cl100 + "x\0"s) + item(9, pattern(100))); }, 2, "",
         none},
        {"eager body shorter than promised",
         [&] { return packet(2, item(9, text_cl100) + item(9, pattern(99))); }, 1, "", none},
        {"eager body missing", [&] { return packet(2, item(9, text_cl100)); }, 1, "", none},
        {"a credential of another length than counted",
         [&] { return packet(2, item(9, text_cred40) + item(9, std::string(39, 'c'))); }, 2, "",
         none},
        {"a header pair with an empty name",
         [] {
             FakeAdapter a;
             a.set_headers({{"A", "1"}});
             std::string w = client_bytes(a);
             return w.substr(0, w.size() - 6) +
                    "\0\0"s
                    "1\0"s;  // "A\0" "1\0" made "\0\0" "1\0"
         },
         2, "", none},
    };
    for (const Case& c : cases) {
        MemoryLink link;
        link.input = c.wire();
        auto e = new_entry();
        link_entry_begin(e.get(), &link.io, 0, 1);
        EXPECT_EQ(dmarshal_data(e.get(), nullptr), c.result) << c.name;
        EXPECT_EQ(pyxtest::hex(link.output), pyxtest::hex(c.answer)) << c.name;
        if (c.result == 0)
            c.check(*e);
    }
}

TEST(LinkDemarshal, EngineCallbacksOverPreparedAnswers) {
    struct Case {
        const char* name;
        std::string answers;  // what the client answers
        std::function<int(qvl_request_stub*)> call;
        int result;
        std::string requests;  // what the engine sends
    };
    char out[64];
    int n = 0;
    char buffer[32];
    const std::vector<Case> cases = {
        {"MIME type answered", msg({{8, "10\0"s}, {9, "image/gif\0"s}}),
         [&](qvl_request_stub* st) {
             int rc = st->mime_translation(st, "a.gif", out, sizeof out);
             EXPECT_STREQ(out, "image/gif");
             return rc;
         },
         0, msg({{2, "64\0"s}, {2, "6\0"s}, {2, "a.gif\0"s}})},
        {"alias refused", msg({{101, ""}}),
         [&](qvl_request_stub* st) { return st->alias_translation(st, "/x", out, sizeof out); }, 1,
         msg({{3, "64\0"s}, {3, "3\0"s}, {3, "/x\0"s}})},
        {"MIME answer longer than the output", msg({{8, "10\0"s}, {9, "image/gif\0"s}}),
         [&](qvl_request_stub* st) { return st->mime_translation(st, "a", out, 4); }, 1,
         msg({{2, "4\0"s}, {2, "2\0"s}, {2, "a\0"s}})},
        {"MIME capacity above 16384", "",
         [&](qvl_request_stub* st) { return st->mime_translation(st, "a", out, 16385); }, 2, ""},
        {"read answered in two parts", msg({{9, "0123456789"}}) + msg({{9, "abcdefghij"}}),
         [&](qvl_request_stub* st) {
             int rc = st->read(st, buffer, 20, &n);
             EXPECT_EQ(n, 20);
             EXPECT_EQ(std::string(buffer, 20), "0123456789abcdefghij");
             return rc;
         },
         0, msg({{5, "20\0"s}}) + msg({{5, "10\0"s}})},
        {"an empty answer ends the read with what it has", msg({{9, "01234"}}) + msg({{9, ""}}),
         [&](qvl_request_stub* st) {
             int rc = st->read(st, buffer, 20, &n);
             EXPECT_EQ(n, 5);
             return rc;
         },
         0, msg({{5, "20\0"s}}) + msg({{5, "15\0"s}})},
        {"a read answered with more than asked", msg({{9, "0123456789"}}),
         [&](qvl_request_stub* st) { return st->read(st, buffer, 4, &n); }, 1, msg({{5, "4\0"s}})},
        {"a read refused", msg({{101, ""}}),
         [&](qvl_request_stub* st) { return st->read(st, buffer, 4, &n); }, 1, msg({{5, "4\0"s}})},
        {"send error with no message", "",
         [&](qvl_request_stub* st) { return st->send_error(st, 500, "Oops", nullptr); }, 0,
         msg({{7, "500\0"s}, {7, "Oops\0"s}, {7, "\0"s}})},
        {"send error with a message of 16384 characters", "",
         [&](qvl_request_stub* st) {
             std::string m(16384, 'm');
             return st->send_error(st, 500, "Oops", m.c_str());
         },
         2, ""},
        {"prepare for write waits for the next flush", "",
         [&](qvl_request_stub* st) {
             const char* names[] = {"A", "B"};
             const char* values[] = {"1", "2"};
             int rc = st->prepare_for_write(st, -4, "Weird", names, values, 2);
             int written = 0;
             return rc + st->write(st, "xy", 2, &written);
         },
         0,
         msg({{4,
               "0\0Weird\0"s
               "2\0"s},
              {4,
               "B\0"s
               "2\0"s
               "A\0"s
               "1\0"s},
              {6, "xy"}})},
    };
    for (const Case& c : cases) {
        MemoryLink link;
        link.input = c.answers;
        auto e = new_entry();
        link_entry_begin(e.get(), &link.io, 0, 1);
        EXPECT_EQ(c.call(&e->stub), c.result) << c.name;
        EXPECT_EQ(pyxtest::hex(link.output), pyxtest::hex(c.requests)) << c.name;
    }
}

}  // namespace
