// An in-memory web-server adapter over the test router: it builds the init
// data and one request stub per request, as an adapter would, and records
// what the servlet engine answers through the stub's callbacks.
//
//   routeradapter <bootstrap file> <prefix> ...
//   routeradapter --init <bootstrap file>
//
// For each URI prefix it serves the road's requests (their servlet is the
// Java test engine's) and checks every answer byte for byte. Exit status 0
// when all passed; every failure is printed. With --init it only starts the
// router, which passes the init data to every queue, and stops it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qvlconfig.h"
#include "qvllog.h"
#include "qvlprops.h"
#include "qvlrecords.h"
#include "qvlutil.h"
#include "roadrequest.h"

namespace {

int g_failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        ++g_failures;
        std::printf("FAILED %s\n", what.c_str());
        std::fflush(stdout);
    }
}

std::string show(const std::string& bytes, size_t limit = 64) {
    std::string out;
    char hex[4];
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(bytes[i]));
        out += hex;
    }
    if (bytes.size() > limit)
        out += "...";
    return out;
}

void hello(qvl_obj* router, const std::string& prefix) {
    RoadRequest r("GET", prefix + "hello", "x=1&y=caf\xE9");
    r.header("Host", "localhost:8080");
    r.header("Cookie", "other=1; sessid=abc123, last=z");
    r.header("X-Name",
             "Ren\xE9"
             "e");
    r.header("Accept", "*/*");
    int rc = r.serve(router);
    const std::string what = prefix + "hello";
    check(rc == 0, what + ": service result " + std::to_string(rc));
    check(r.prepare_calls == 1,
          what + ": one response head, got " + std::to_string(r.prepare_calls));
    check(r.status == 200 && r.reason == "OK",
          what + ": status " + std::to_string(r.status) + " " + r.reason);
    std::vector<std::string> cookies;
    for (const auto& h : r.response_headers)
        if (h.first == "Set-Cookie")
            cookies.push_back(h.second);
    check(cookies.size() == 2 && cookies[0] == "a=1; Path=/" && cookies[1] == "b=2; Path=/",
          what + ": the two Set-Cookie headers");
    // The servlet reports what it read, in its own words.
    check(r.response_header("X-Seen") == "GET " + prefix +
                                             "hello x=1&y=caf\xC3\xA9 abc123 Ren\xC3\xA9"
                                             "e 4",
          what + ": what the servlet saw: " + show(r.response_header("X-Seen"), 200));
    check(r.response_header("X-Name-Char") == "233",
          what + ": the byte 0xE9 as a Java character: " + r.response_header("X-Name-Char"));
    std::string expected = road_body(40000);
    check(r.out == expected, what + ": 40000-byte body, got " + std::to_string(r.out.size()) +
                                 " bytes: " + show(r.out));
    check(!r.error_sent, what + ": no send_error");
}

void echo(qvl_obj* router, const std::string& prefix, size_t size) {
    RoadRequest r("POST", prefix + "echo", nullptr);
    r.header("Content-Type", "application/octet-stream");
    r.set_body(road_body(size));
    int rc = r.serve(router);
    const std::string what = prefix + "echo of " + std::to_string(size) + " bytes";
    check(rc == 0, what + ": service result " + std::to_string(rc));
    check(r.status == 200, what + ": status " + std::to_string(r.status));
    check(r.out == r.body, what + ": echoed byte for byte, got " + std::to_string(r.out.size()) +
                               " bytes: " + show(r.out));
}

void error(qvl_obj* router, const std::string& prefix) {
    RoadRequest r("GET", prefix + "error", nullptr);
    int rc = r.serve(router);
    const std::string what = prefix + "error";
    check(rc == 0, what + ": service result " + std::to_string(rc));
    check(r.error_sent && r.error_status == 404 && r.error_reason == "Not Found" &&
              r.error_message == "nothing at " + prefix + "error",
          what + ": send_error " + std::to_string(r.error_status) + " " + r.error_reason + " / " +
              r.error_message);
    check(r.prepare_calls == 0 && r.out.empty(), what + ": no response head or body");
}

void concurrent(qvl_obj* router, const std::string& prefix, int threads) {
    std::vector<std::thread> workers;
    std::vector<int> failures(static_cast<size_t>(threads), 0);
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i) {
                RoadRequest r("POST", prefix + "echo", nullptr);
                r.set_body(road_body(static_cast<size_t>(1000 + 7919 * t + i)));
                if (r.serve(router) != 0 || r.out != r.body)
                    ++failures[static_cast<size_t>(t)];
            }
        });
    }
    for (auto& w : workers) w.join();
    int failed = 0;
    for (int f : failures) failed += f;
    check(failed == 0, prefix + "echo from " + std::to_string(threads) +
                           " threads: " + std::to_string(failed) + " failed");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: routeradapter <bootstrap file> <prefix> ...\n"
                     "       routeradapter --init <bootstrap file>\n");
        return 2;
    }
    RoadAdapter adapter;
    if (std::strcmp(argv[1], "--init") == 0) {
        int rc = adapter.start(argv[2]);
        std::printf("router init: %d\n", rc);
        adapter.stop();
        return rc == 0 ? 0 : 1;
    }
    int rc = adapter.start(argv[1]);
    if (rc != 0) {
        std::printf("FAILED router init: %d\n", rc);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string prefix = argv[i];
        int is_servlet = -1;
        adapter.router()->qvl_is_servlet_uri(adapter.router(), &is_servlet,
                                             (prefix + "hello").c_str(), "localhost", 8080);
        check(is_servlet == 1, prefix + ": a servlet URI");
        adapter.router()->qvl_is_servlet_uri(adapter.router(), &is_servlet, "/elsewhere/x",
                                             "localhost", 8080);
        check(is_servlet == 0, "/elsewhere/x: no servlet URI");
        hello(adapter.router(), prefix);
        echo(adapter.router(), prefix, 0);
        echo(adapter.router(), prefix, 100000);
        echo(adapter.router(), prefix, 16384);
        error(adapter.router(), prefix);
        concurrent(adapter.router(), prefix, 16);
        std::printf("served %s\n", prefix.c_str());
        std::fflush(stdout);
    }
    adapter.stop();
    std::printf("%d failures\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
