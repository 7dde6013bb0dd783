// Serving with curl and with raw connections: files and types, persistent
// connections, refusals, time limits, CGI, basic authentication.
#include <gtest/gtest.h>

#include <poll.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "httpcore_harness.h"

using namespace httpcoretest;

namespace {

struct ServeTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
};

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

std::string header(const std::string& response, const std::string& name) {
    size_t at = response.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return "";
    at += name.size() + 4;
    return response.substr(at, response.find("\r\n", at) - at);
}

}  // namespace

TEST_F(ServeTest, FilesComeBackWithLengthAndType) {
    Server s("AddType application/x-pyx-test .pyxt\n");
    std::string png = random_bytes(5000, 1);
    s.put("htdocs/img.png", png);
    s.put("htdocs/page.html", "<p>hi</p>\n");
    s.put("htdocs/data.pyxt", "custom");
    s.put("htdocs/sub/index.html", "index\n");
    ASSERT_TRUE(s.start()) << s.error_log();
    struct Case {
        const char* name;
        const char* path;
        const char* flags;
        const char* status;
        const char* type;
        std::string body;
    } cases[] = {
        {"binary file", "/img.png", "", "200", "image/png", png},
        {"html", "/page.html", "", "200", "text/html", "<p>hi</p>\n"},
        {"AddType", "/data.pyxt", "", "200", "application/x-pyx-test", "custom"},
        {"directory index", "/sub/", "", "200", "text/html", "index\n"},
        {"head", "/img.png", "-I", "200", "image/png", ""},
        {"missing", "/nothing.html", "", "404", "text/html; charset=iso-8859-1", "*"},
        {"directory without slash", "/sub", "", "301", "text/html; charset=iso-8859-1", "*"},
    };
    for (const Case& c : cases) {
        std::string out = curl(std::string(c.flags) + " -i " + s.url(c.path));
        size_t split = out.find("\r\n\r\n");
        ASSERT_NE(std::string::npos, split) << c.name;
        std::string head = out.substr(0, split + 2), body = out.substr(split + 4);
        EXPECT_EQ(0u, head.find(std::string("HTTP/1.1 ") + c.status)) << c.name << "\n" << head;
        EXPECT_EQ(c.type, header(head, "Content-Type")) << c.name;
        if (c.body != "*") {
            EXPECT_TRUE(body == c.body) << c.name << ": " << pyxtest::hex(body.substr(0, 32));
        }
        if (std::string(c.flags) == "-I") {
            EXPECT_EQ(std::to_string(png.size()), header(head, "Content-Length")) << c.name;
        } else if (c.body != "*") {
            EXPECT_EQ(std::to_string(c.body.size()), header(head, "Content-Length")) << c.name;
        }
    }
    std::string moved = curl("-i " + s.url("/sub"));
    EXPECT_EQ("http://localhost:" + std::to_string(s.port()) + "/sub/", header(moved, "Location"));
}

// A file served once and then changed is served as it is now, whatever way
// it changed; the one server sees every change in turn.
TEST_F(ServeTest, AChangedFileIsServedAsItIsNow) {
    Server s;
    ASSERT_TRUE(s.start()) << s.error_log();
    auto set_mtime = [&](const std::string& name, time_t when) {
        timespec times[2] = {{when, 0}, {when, 0}};
        return utimensat(AT_FDCWD, s.file(name).c_str(), times, 0) == 0;
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        const char* status;
        std::string body;
        const char* last_modified;  // empty: not compared
    } cases[] = {
        {"rewritten in place, same size",
         [&](const std::string& f) { s.put(f, "after"); }, "200", "after", ""},
        {"rewritten longer", [&](const std::string& f) { s.put(f, "after, and longer"); }, "200",
         "after, and longer", ""},
        {"truncated", [&](const std::string& f) { s.put(f, "af"); }, "200", "af", ""},
        {"emptied", [&](const std::string& f) { s.put(f, ""); }, "200", "", ""},
        {"replaced by a rename",
         [&](const std::string& f) {
             s.put("htdocs/new.tmp", "renamed over");
             ASSERT_EQ(0, rename(s.file("htdocs/new.tmp").c_str(), s.file(f).c_str()));
         },
         "200", "renamed over", ""},
        {"removed", [&](const std::string& f) { ASSERT_EQ(0, unlink(s.file(f).c_str())); }, "404",
         "*", ""},
        {"removed and made anew",
         [&](const std::string& f) {
             ASSERT_EQ(0, unlink(s.file(f).c_str()));
             s.put(f, "made anew");
         },
         "200", "made anew", ""},
        {"touched to another time",
         [&](const std::string& f) { ASSERT_TRUE(set_mtime(f, 1000000000)); }, "200", "before",
         "Sun, 09 Sep 2001 01:46:40 GMT"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "htdocs/f" + std::to_string(++n) + ".html";
        s.put(name, "before");
        ASSERT_TRUE(set_mtime(name, 900000000)) << c.name;
        std::string path = "/" + name.substr(7);
        // Twice, so that the second one may find what the first one opened.
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ("before", curl(s.url(path))) << c.name;
        c.change(name);
        std::string out = curl("-i " + s.url(path));
        size_t split = out.find("\r\n\r\n");
        ASSERT_NE(std::string::npos, split) << c.name;
        std::string head = out.substr(0, split + 2), body = out.substr(split + 4);
        EXPECT_EQ(0u, head.find(std::string("HTTP/1.1 ") + c.status)) << c.name << "\n" << head;
        if (c.body != "*") {
            EXPECT_EQ(c.body, body) << c.name;
            EXPECT_EQ(std::to_string(c.body.size()), header(head, "Content-Length")) << c.name;
        }
        if (*c.last_modified) {
            EXPECT_EQ(c.last_modified, header(head, "Last-Modified")) << c.name;
        }
    }
}

TEST_F(ServeTest, TwoRequestsShareOneConnection) {
    Server s;
    s.put("htdocs/a.html", "a");
    ASSERT_TRUE(s.start()) << s.error_log();
    EXPECT_EQ("200 1\n200 0\n",
              curl("-o /dev/null -o /dev/null -w '%{http_code} %{num_connects}\\n' " +
                   s.url("/a.html") + " " + s.url("/a.html")));
}

TEST_F(ServeTest, UnsafeOrOversizedRequestsAreRefused) {
    Server s;
    s.put("htdocs/a.html", "a");
    s.put("secret.txt", "secret");
    ASSERT_TRUE(s.start()) << s.error_log();
    std::string many;
    for (int i = 0; i < 101; ++i) many += "X-F" + std::to_string(i) + ": v\r\n";
    struct Case {
        const char* name;
        std::string request;
        const char* status;
    } cases[] = {
        {"dot dot", "GET /../secret.txt HTTP/1.0\r\n\r\n", "400"},
        {"escaped dot dot", "GET /%2e%2e/secret.txt HTTP/1.0\r\n\r\n", "400"},
        {"escaped slash dot dot", "GET /a%2f..%2fsecret.txt HTTP/1.0\r\n\r\n", "400"},
        {"escaped NUL", "GET /a.html%00.txt HTTP/1.0\r\n\r\n", "400"},
        {"bad escape", "GET /a%zz HTTP/1.0\r\n\r\n", "400"},
        {"long request line", "GET /" + std::string(9000, 'a') + " HTTP/1.0\r\n\r\n", "414"},
        {"long header", "GET /a.html HTTP/1.0\r\nX: " + std::string(9000, 'b') + "\r\n\r\n", "400"},
        {"too many headers", "GET /a.html HTTP/1.0\r\n" + many + "\r\n", "400"},
        {"no protocol", "GET /a.html\r\n\r\n", "400"},
        {"HTTP/2", "GET /a.html HTTP/2.0\r\n\r\n", "505"},
        {"1.1 without Host", "GET /a.html HTTP/1.1\r\n\r\n", "400"},
        {"fine", "GET /a.html HTTP/1.0\r\n\r\n", "200"},
    };
    for (const Case& c : cases) {
        std::string out = exchange(s.port(), c.request);
        EXPECT_EQ(0u, out.find(std::string("HTTP/1.1 ") + c.status))
            << c.name << ": " << out.substr(0, 60);
        EXPECT_EQ(std::string::npos, out.find("secret\n")) << c.name;
    }
}

TEST_F(ServeTest, AStalledClientIsDropped) {
    Server s("Timeout 1\n");
    ASSERT_TRUE(s.start()) << s.error_log();
    // No line end ever comes: the server gives up, says so and closes.
    EXPECT_EQ(0u, exchange(s.port(), "GET /a.html HTTP/1.0").find("HTTP/1.1 408"));
}

namespace {

// Sends one byte of bytes every 200 ms until the server answers; what it answered.
std::string trickle(int port, const std::string& bytes) {
    int fd = connect_to(port);
    std::string out;
    if (fd >= 0) {
        for (size_t i = 0; i < bytes.size() && out.empty(); ++i) {
            send(fd, &bytes[i], 1, MSG_NOSIGNAL);
            pollfd pfd{fd, POLLIN, 0};
            char buf[4096];
            while (poll(&pfd, 1, out.empty() ? 200 : 2000) > 0) {
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                out.append(buf, static_cast<size_t>(n));
            }
        }
        close(fd);
    }
    return out;
}

}  // namespace

TEST_F(ServeTest, AHeadHasOneDeadlineFromItsFirstByte) {
    Server s("Timeout 1\nKeepAliveTimeout 1\n");
    s.put("htdocs/a.html", "a");
    ASSERT_TRUE(s.start()) << s.error_log();
    // 50 bytes at 200 ms each would take 10 s: every gap is shorter than Timeout.
    std::string slow = "GET /a.html HTTP/1.0\r\nX-Slow: " + std::string(50, 'x') + "\r\n\r\n";
    EXPECT_EQ(0u, trickle(s.port(), slow).find("HTTP/1.1 408"));
    // A kept-alive connection that stays silent ends without an answer.
    std::string kept = exchange(s.port(), "GET /a.html HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(0u, kept.find("HTTP/1.1 200")) << kept;
    EXPECT_EQ(std::string::npos, kept.find("408")) << kept;
}

TEST_F(ServeTest, SlowHeadsAndIdleConnectionsHoldNoWorker) {
    Server s("", 8);
    s.put("htdocs/a.html", "a");
    ASSERT_TRUE(s.start()) << s.error_log();
    Attack attack(s.port(), 80, 64);
    ASSERT_TRUE(attack.ready());
    for (int i = 0; i < 5; ++i) {
        int rc = -1;
        EXPECT_EQ("200",
                  curl("--max-time 10 -o /dev/null -w '%{http_code}' " + s.url("/a.html"), &rc))
            << i;
        EXPECT_EQ(0, rc) << i;
    }
    EXPECT_EQ(0, attack.closed());
}

TEST_F(ServeTest, CgiScriptGetsEnvironmentAndBody) {
    Server s(load("api_module", "testmod_api") + "ScriptAlias /cgi-bin/ " + "cgi/\n");
    s.put("cgi/env.cgi",
          "#!/bin/sh\necho 'Content-Type: text/plain'\necho\nenv\necho '--body--'\ncat\n", true);
    std::string body = random_bytes(100000, 2);
    s.put("body.bin", body);
    ASSERT_TRUE(s.start()) << s.error_log();
    std::string out = curl(
        "-u 'u:secretpw' -H 'X-Custom: yes' -H 'Proxy: http://127.0.0.1:9/' "
        "--data-binary @" +
        s.file("body.bin") + " '" + s.url("/cgi-bin/env.cgi?a=1&b=2") + "'");
    size_t mark = out.find("--body--\n");
    ASSERT_NE(std::string::npos, mark) << out.substr(0, 300) << s.error_log();
    std::string env = "\n" + out.substr(0, mark);
    for (const std::string& want : std::vector<std::string>{
             "REQUEST_METHOD=POST", "QUERY_STRING=a=1&b=2", "REMOTE_ADDR=127.0.0.1",
             "HTTP_X_CUSTOM=yes", "SERVER_PORT=" + std::to_string(s.port()),
             "GATEWAY_INTERFACE=CGI/1.1", "TESTMOD_VAR=from-module", "CONTENT_LENGTH=100000",
             "SCRIPT_NAME=/cgi-bin/env.cgi"})
        EXPECT_NE(std::string::npos, env.find("\n" + want + "\n")) << want << env;
    for (const char* never : {"TESTMOD_NULL", "HTTP_AUTHORIZATION", "secretpw", "HTTP_PROXY"})
        EXPECT_EQ(std::string::npos, env.find(never)) << never;
    EXPECT_TRUE(out.substr(mark + 9) == body) << "body of " << out.size() - mark - 9 << " bytes";
}

TEST_F(ServeTest, BasicAuthenticationTakesApr1HashesOnly) {
    Server s(
        "<Location /private>\nAuthType Basic\nAuthName \"Test Realm\"\n"
        "AuthUserFile conf/users\nRequire valid-user\n</Location>\n"
        "<Location /private/only-v>\nRequire user v\n</Location>\n");
    ASSERT_EQ(0, pyxtest::run("htpasswd -c -m -b " + s.file("conf/users") + " u p 2>/dev/null"));
    ASSERT_EQ(0, pyxtest::run("htpasswd -m -b " + s.file("conf/users") + " v q 2>/dev/null"));
    std::string users = pyxtest::read_file(s.file("conf/users"));
    pyxtest::write_file(s.file("conf/users"), users + "empty:\nplain:p\n");
    s.put("htdocs/private/a.html", "private");
    s.put("htdocs/private/only-v/b.html", "only v");
    ASSERT_TRUE(s.start()) << s.error_log();
    struct Case {
        const char* name;
        const char* creds;
        const char* path;
        const char* status;
    } cases[] = {
        {"right password", "-u u:p", "/private/a.html", "200"},
        {"wrong password", "-u u:x", "/private/a.html", "401"},
        {"unknown user", "-u nobody:p", "/private/a.html", "401"},
        {"no credentials", "", "/private/a.html", "401"},
        {"empty hash, empty password", "-u empty:", "/private/a.html", "401"},
        {"plain hash", "-u plain:p", "/private/a.html", "401"},
        {"user not required", "-u u:p", "/private/only-v/b.html", "401"},
        {"user required", "-u v:q", "/private/only-v/b.html", "200"},
    };
    for (const Case& c : cases) {
        std::string out = curl(std::string(c.creds) + " -i " + s.url(c.path));
        EXPECT_EQ(0u, out.find(std::string("HTTP/1.1 ") + c.status))
            << c.name << ": " << out.substr(0, 40);
        if (std::string(c.status) == "401") {
            EXPECT_EQ("Basic realm=\"Test Realm\"", header(out, "WWW-Authenticate")) << c.name;
        }
    }
}

namespace {

int open_descriptors(pid_t pid) {
    int n = 0;
    if (DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n - 2;  // "." and ".."
}

// Clock ticks of CPU time the process has used.
long cpu_ticks(pid_t pid) {
    std::string stat = pyxtest::read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t at = stat.rfind(')');
    std::istringstream in(stat.substr(at + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

}  // namespace

TEST_F(ServeTest, OutOfDescriptorsTheListenerRestsAndIdleOnesMakeRoom) {
    Server s("", 8);
    s.put("htdocs/a.html", "a");
    ASSERT_TRUE(s.start()) << s.error_log();
    rlimit low{};
    ASSERT_EQ(0, prlimit(s.pid(), RLIMIT_NOFILE, nullptr, &low));
    low.rlim_cur = static_cast<rlim_t>(open_descriptors(s.pid()) + 8);
    ASSERT_EQ(0, prlimit(s.pid(), RLIMIT_NOFILE, &low, nullptr));
    // More kept-alive clients than descriptors: the rest wait in the backlog.
    const std::string request = "GET /a.html HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<int> clients;
    for (int i = 0; i < 24; ++i) {
        int fd = connect_to(s.port());
        ASSERT_GE(fd, 0);
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        clients.push_back(fd);
    }
    long before = cpu_ticks(s.pid());
    auto started = pyxtest::Clock::now();
    int rc = -1;
    // Answered, though a file may not open while descriptors are short.
    std::string code =
        curl("--max-time 30 -o /dev/null -w '%{http_code}' " + s.url("/a.html"), &rc);
    EXPECT_TRUE(code == "200" || code == "403") << code << "\n" << s.error_log();
    EXPECT_EQ(0, rc);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long used = cpu_ticks(s.pid()) - before;
    long wall_ticks = pyxtest::elapsed_ms(started) * sysconf(_SC_CLK_TCK) / 1000;
    // A listener spinning on accept would use all of one processor.
    EXPECT_LT(used, wall_ticks / 2) << used << " of " << wall_ticks;
    EXPECT_NE(std::string::npos, s.error_log().find("out of descriptors"));
    for (int fd : clients) close(fd);
}

TEST_F(ServeTest, LoadWithPersistentConnectionsHasNoFailures) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int requests = 2000;
#else
    const int requests = 20000;
#endif
    struct Case {
        const char* name;
        int threads;
        int clients;
        bool keep_alive;
    } cases[] = {
        {"40 threads, 32 clients, keep-alive", 40, 32, true},
        {"8 threads, 64 clients, keep-alive", 8, 64, true},
        {"8 threads, 64 clients, a connection each", 8, 64, false},
    };
    for (const Case& c : cases) {
        Server s("", c.threads);
        s.put("htdocs/1k.html", std::string(1024, 'k'));
        ASSERT_TRUE(s.start()) << s.error_log();
        std::string out;
        ASSERT_EQ(0, pyxtest::run("ab -q -n " + std::to_string(requests) + " -c " +
                                      std::to_string(c.clients) + (c.keep_alive ? " -k " : " ") +
                                      s.url("/1k.html") + " 2>&1",
                                  &out))
            << c.name << "\n"
            << out;
        EXPECT_NE(std::string::npos,
                  out.find("Complete requests:      " + std::to_string(requests)))
            << c.name << "\n"
            << out;
        EXPECT_NE(std::string::npos, out.find("Failed requests:        0")) << c.name << "\n"
                                                                            << out;
        EXPECT_EQ(std::string::npos, out.find("Non-2xx responses")) << c.name << "\n" << out;
        if (c.keep_alive) {
            EXPECT_NE(std::string::npos, out.find("Keep-Alive requests:    ")) << c.name << "\n"
                                                                               << out;
        }
    }
}

TEST_F(ServeTest, AResponseCutShortNeverLooksComplete) {
    Server s(load("api_module", "testmod_api"));
    s.put("htdocs/a.html", "a");
    ASSERT_TRUE(s.start()) << s.error_log();
    struct Case {
        const char* name;
        const char* flags;
        const char* path;
        int curl_exit;  // 0: any failure
    } cases[] = {
        {"chunked over HTTP/1.1", "", "/t/halfway", 18},
        {"declared length over HTTP/1.1", "", "/t/halfway?length", 18},
        {"declared length over HTTP/1.0", "-0", "/t/halfway?length", 18},
        {"ended by the close over HTTP/1.0", "-0", "/t/halfway", 0},
    };
    for (const Case& c : cases) {
        int rc = -1;
        std::string body =
            curl(std::string(c.flags) + " -o /dev/null '" + s.url(c.path) + "'", &rc);
        if (c.curl_exit)
            EXPECT_EQ(c.curl_exit, rc) << c.name;
        else
            EXPECT_NE(0, rc) << c.name;
    }
    // The connection ends with the cut: the request behind it is not read.
    std::string out = exchange(s.port(),
                               "GET /t/halfway HTTP/1.1\r\nHost: x\r\n\r\n"
                               "GET /a.html HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(0u, out.find("HTTP/1.1 200")) << out.substr(0, 80);
    EXPECT_EQ(std::string::npos, out.find("\r\n0\r\n\r\n"));
    EXPECT_EQ(1, [&] {
        int n = 0;
        for (size_t at = out.find("HTTP/1.1 "); at != std::string::npos;
             at = out.find("HTTP/1.1 ", at + 1))
            ++n;
        return n;
    }());
}

TEST_F(ServeTest, ABodyOfNoSureLengthHidesNoRequest) {
    Server s(load("api_module", "testmod_api"));
    s.put("htdocs/hidden.html", "HIDDEN-PAGE");
    ASSERT_TRUE(s.start()) << s.error_log();
    const std::string hidden = "GET /hidden.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const std::string post = "POST /t/body?dechunk HTTP/1.1\r\nHost: x\r\n";
    struct Case {
        const char* name;
        std::string request;  // the hidden request follows it
        const char* status;
        bool hidden_served;
    } cases[] = {
        {"length and chunks",
         post + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "200", false},
        {"chunks and a length",
         post + "Transfer-Encoding: chunked\r\nContent-Length: 40\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         "200", false},
        {"two lengths", post + "Content-Length: 5\r\nContent-Length: 40\r\n\r\nhello", "400",
         false},
        {"a list of two lengths", post + "Content-Length: 5, 40\r\n\r\nhello", "400", false},
        {"a letter in the length", "GET /t/body HTTP/1.1\r\nHost: x\r\nContent-Length: 5x\r\n\r\n",
         "400", false},
        {"a negative length", post + "Content-Length: -5\r\n\r\n", "400", false},
        {"an empty length", post + "Content-Length: \r\n\r\n", "400", false},
        {"a length of 16 digits", post + "Content-Length: 1000000000000000\r\n\r\n", "400", false},
        {"the same length twice", post + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello",
         "200", true},
        {"one length", post + "Content-Length: 5\r\n\r\nhello", "200", true},
    };
    for (const Case& c : cases) {
        std::string out = exchange(s.port(), c.request + hidden);
        EXPECT_EQ(0u, out.find(std::string("HTTP/1.1 ") + c.status))
            << c.name << ": " << out.substr(0, 60);
        EXPECT_EQ(c.hidden_served, out.find("HIDDEN-PAGE") != std::string::npos)
            << c.name << ": " << out;
    }
}
