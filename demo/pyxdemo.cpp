// The web server's half of `make demo`: an in-memory web server that loads
// the router through the bootstrap file, as an adapter does, hands it each
// request and tells what came back.
//
//   pyxdemo <bootstrap file> <method> <URI[?query]> <route> ...
//
// A POST carries a short body. Exit status 0 when every request was served.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "roadrequest.h"

namespace {

constexpr size_t kBodyShown = 64;

// The first bytes of a body as text; other bytes as \xNN.
std::string first_bytes(const std::string& body) {
    std::string out;
    for (size_t i = 0; i < body.size() && i < kBodyShown; ++i) {
        unsigned char c = static_cast<unsigned char>(body[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (std::isprint(c)) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (body.size() > kBodyShown)
        out += "...";
    return out;
}

const char* plural(size_t n, const char* one, const char* many) {
    return n == 1 ? one : many;
}

int serve(qvl_obj* router, const char* method, const std::string& target, const char* route) {
    size_t mark = target.find('?');
    std::string uri = target.substr(0, mark);
    std::string query = mark == std::string::npos ? "" : target.substr(mark + 1);
    RoadRequest r(method, uri, mark == std::string::npos ? nullptr : query.c_str());
    r.header("Host", "localhost:8080");
    if (std::strcmp(method, "POST") == 0) {
        r.set_body("ping from the web server");
        r.header("Content-Type", "text/plain");
    }
    int rc = r.serve(router);
    std::printf("%s %s  (%s)\n", method, target.c_str(), route);
    if (rc != 0) {
        std::printf("  not served: the router answered %d\n", rc);
        return 1;
    }
    if (r.error_sent) {
        std::printf("  HTTP/1.1 %d %s, as an error page\n", r.error_status, r.error_reason.c_str());
        std::printf("  message: %s\n", r.error_message.c_str());
        return 0;
    }
    std::printf("  HTTP/1.1 %d %s\n", r.status, r.reason.c_str());
    for (const auto& h : r.response_headers)
        std::printf("  %s: %s\n", h.first.c_str(), h.second.c_str());
    std::printf("  body, %zu %s: %s\n", r.out.size(), plural(r.out.size(), "byte", "bytes"),
                first_bytes(r.out).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || (argc - 2) % 3 != 0) {
        std::fprintf(stderr, "usage: pyxdemo <bootstrap file> <method> <URI> <route> ...\n");
        return 2;
    }
    RoadAdapter adapter;
    int rc = adapter.start(argv[1]);
    if (rc != 0) {
        std::fprintf(stderr, "pyxdemo: the router did not start: %d\n", rc);
        return 1;
    }
    int failed = 0;
    for (int i = 2; i + 2 < argc; i += 3)
        failed += serve(adapter.router(), argv[i], argv[i + 1], argv[i + 2]);
    std::fflush(stdout);
    adapter.stop();
    return failed == 0 ? 0 : 1;
}
