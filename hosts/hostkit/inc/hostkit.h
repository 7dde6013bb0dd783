// What the test harnesses of the outside web servers share: the
// configuration lines, listeners on 127.0.0.1, a bounded pool of connection
// threads, request heads through the HTTP core's parser, bodies by
// Content-Length, keep-alive, static files and a clean SIGTERM.
//
// A listener marked Secure speaks plain HTTP but reports itself secure with
// its configured cipher and client certificate, so that the adapters' SSL
// paths are reached without TLS.
//
// Common lines: "Listen 127.0.0.1:P", "Secure 127.0.0.1:P CIPHER CERTFILE
// [KEYSIZE]" (CERTFILE a PEM file, or "-" for none; KEYSIZE 128 unless
// given), "ServerName N", "DocumentRoot D", "Threads N" (32 unless given).
// P may be 0 for any free port.
#ifndef HOSTKIT_H
#define HOSTKIT_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace hostkit {

struct Listener {
    int port = 0;  // 0: any free port
    bool secure = false;
    std::string cipher;       // Secure: the cipher's text
    int keysize = 128;        // Secure: its secret key size
    std::string cert_base64;  // Secure: the client certificate's Base64, or empty
    std::string cert_der;     // and its bytes
};

// One line of the configuration: its directive and its words (quotes
// removed; name="value" kept as one word).
struct Line {
    std::string directive;
    std::vector<std::string> words;
    std::string rest;  // the text after the directive
};

struct Config {
    std::vector<Listener> listeners;
    std::string server_name = "localhost";
    std::string doc_root;
    int threads = 32;
    std::vector<Line> lines;  // every line, the common ones included
};

// Reads Listen, Secure, ServerName, DocumentRoot and Threads; keeps every
// line. false with a message when the file or a common line is bad.
bool read_config(const std::string& path, Config* config, std::string* error);

// A harness's start: "-f FILE" read into config. 0 when read; otherwise the
// exit code (2 usage, 1 a bad file), with the reason on standard error.
int config_from_args(const char* program, int argc, char** argv, Config* config);

// "name=\"value\"" words of a line as pairs.
std::vector<std::pair<std::string, std::string>> pairs_of(const Line& line);

// One request on a connection, handled on one thread.
class Exchange {
public:
    virtual ~Exchange() = default;
    std::string method, uri, path, query, protocol;  // path: the URI without the query
    std::vector<std::pair<std::string, std::string>> headers;  // as sent
    std::string remote_addr;
    int local_port = 0;
    const Listener* listener = nullptr;
    long long content_length = -1;  // -1 without a valid Content-Length

    // The first value of a header (any case), or nullptr.
    const std::string* header(const char* name) const;
    // The user name of a Basic Authorization header (the password is not checked).
    std::string basic_user() const;

    // Body bytes, at most n; 0 at the end of the body, -1 on an error.
    virtual int read_body(char* out, int n) = 0;
    // The next body byte, or -1 at the end.
    int getc();

    // The response: status and headers, sent once by start_response.
    int status = 200;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> out_headers;
    bool started() const { return started_; }
    bool start_response();
    // Runs once, just before start_response builds the head.
    std::function<void(Exchange&)> before_head;
    // The status line, then header_text as it is (its closing empty line
    // included); the connection closes after the response.
    bool start_response_raw(const std::string& header_text);
    // Body bytes after start_response (which it runs when needed): n or -1.
    virtual int write(const char* data, int n) = 0;
    // The file under the document root that the path names: "" for a path
    // that leaves it.
    std::string translate(const std::string& virtual_path) const;
    // Serves the path as a static file (GET and HEAD), or 404/403/405.
    void serve_static();
    // A small complete response.
    void respond(int status, const std::string& reason, const std::string& body);

protected:
    virtual bool send_head(const std::string& head) = 0;
    virtual bool send_raw(const std::string& bytes) = 0;
    bool started_ = false;
    bool head_only_ = false;
    const Config* config_ = nullptr;
};

// The content type of a file name from /etc/mime.types, or "".
std::string mime_type(const std::string& file_name);

using Handler = std::function<void(Exchange&)>;

// Binds every listener (their ports are then known), runs on_bound, prints
// "listening on 127.0.0.1 port N" for each on standard output, serves until
// SIGTERM, then runs on_shutdown and answers 0. Answers 1 when a listener
// cannot be bound or on_bound answers false.
int serve(Config& config, const Handler& handler, const std::function<void()>& on_shutdown,
          const std::function<bool()>& on_bound = nullptr);

// The reason phrase of a status.
const char* reason_of(int status);

}  // namespace hostkit

#endif
