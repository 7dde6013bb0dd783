// The client buffer and HTTP on it: reading a request's head and body,
// sending the response head and body, persistent connections, error pages
// and basic authentication.
#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "core.h"

namespace httpcore {

namespace {

bool ssl_on(const ssl_io_rec& io) {
    return (io.flags & B_SSL) && io.handle != 0;
}

// Writes all of data, through the SSL callbacks while a handle is attached.
int raw_write(BUFF* b, const char* data, int n) {
    ssl_callbacks& ssl = ssl_table();
    int done = 0;
    while (done < n) {
        int w;
        if (ssl_on(b->ssl_out) && ssl.write) {
            w = ssl.write(&b->ssl_out, data + done, n - done);
        } else {
            // The socket's buffer mostly has room: wait (with the timeout)
            // only once a send would block.
            w = static_cast<int>(
                send(b->fd, data + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd pfd{b->fd, POLLOUT, 0};
                int pr = poll(&pfd, 1, b->timeout_ms);
                if (pr <= 0) {
                    b->flags |= pr == 0 ? B_TIMEOUT : B_ERROR;
                    return -1;
                }
                continue;
            }
        }
        if (w <= 0) {
            b->flags |= B_ERROR;
            return -1;
        }
        done += w;
    }
    return n;
}

bool has_token(const char* value, const char* token) {
    if (!value)
        return false;
    std::string v(value);
    size_t at = 0;
    while (at <= v.size()) {
        size_t comma = v.find(',', at);
        std::string part =
            v.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        size_t b = part.find_first_not_of(" \t"), e = part.find_last_not_of(" \t");
        if (b != std::string::npos && strcasecmp(part.substr(b, e - b + 1).c_str(), token) == 0)
            return true;
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return false;
}

bool drops_connection(int status) {
    return status == HTTP_BAD_REQUEST || status == HTTP_REQUEST_TIME_OUT ||
           status == HTTP_LENGTH_REQUIRED || status == HTTP_REQUEST_ENTITY_TOO_LARGE ||
           status == HTTP_REQUEST_URI_TOO_LARGE || status == HTTP_INTERNAL_SERVER_ERROR ||
           status == HTTP_SERVICE_UNAVAILABLE || status == HTTP_NOT_IMPLEMENTED;
}

struct StatusText {
    int status;
    const char* line;
};

const StatusText kStatusLines[] = {
    {100, "100 Continue"},
    {200, "200 OK"},
    {201, "201 Created"},
    {202, "202 Accepted"},
    {204, "204 No Content"},
    {206, "206 Partial Content"},
    {301, "301 Moved Permanently"},
    {302, "302 Found"},
    {303, "303 See Other"},
    {304, "304 Not Modified"},
    {400, "400 Bad Request"},
    {401, "401 Authorization Required"},
    {403, "403 Forbidden"},
    {404, "404 Not Found"},
    {405, "405 Method Not Allowed"},
    {408, "408 Request Time-out"},
    {411, "411 Length Required"},
    {413, "413 Request Entity Too Large"},
    {414, "414 Request-URI Too Large"},
    {415, "415 Unsupported Media Type"},
    {500, "500 Internal Server Error"},
    {501, "501 Method Not Implemented"},
    {502, "502 Bad Gateway"},
    {503, "503 Service Temporarily Unavailable"},
    {505, "505 HTTP Version Not Supported"},
};

const char* error_text(request_rec* r) {
    switch (r->status) {
        case 301:
        case 302:
        case 303: {
            const char* loc = ap_table_get(r->headers_out, "Location");
            if (!loc)
                loc = ap_table_get(r->err_headers_out, "Location");
            return ap_pstrcat(r->pool, "The document has moved <A HREF=\"",
                              ap_escape_html(r->pool, loc ? loc : ""), "\">here</A>.<P>\n",
                              nullptr);
        }
        case 400:
            return "Your browser sent a request that this server could not understand.<P>\n";
        case 401:
            return "This server could not verify that you\nare authorized to access the "
                   "document\nrequested.<P>\n";
        case 403:
            return ap_pstrcat(r->pool, "You don't have permission to access ",
                              ap_escape_html(r->pool, r->uri ? r->uri : ""),
                              "\non this server.<P>\n", nullptr);
        case 404:
            return ap_pstrcat(r->pool, "The requested URL ",
                              ap_escape_html(r->pool, r->uri ? r->uri : ""),
                              " was not found on this server.<P>\n", nullptr);
        case 411:
            return "A request of the requested method requires a valid Content-length.<P>\n";
        case 414:
            return "The requested URL's length exceeds the capacity\nlimit for this server.<P>\n";
        default:
            return "The server could not complete the request.<P>\n";
    }
}

void add_header_line(std::string& out, const char* key, const char* val) {
    if (!key || !val)
        return;
    out += key;
    out += ": ";
    out += val;
    out += "\r\n";
}

int add_table_lines(void* rec, const char* key, const char* val) {
    add_header_line(*static_cast<std::string*>(rec), key, val);
    return 1;
}

// A response that declared its length and sent fewer bytes.
bool short_of_length(request_rec* r) {
    const char* cl = ap_table_get(r->headers_out, "Content-Length");
    if (!cl || r->header_only || r->status == 204 || r->status == 304)
        return false;
    return r->bytes_sent < std::strtol(cl, nullptr, 10);
}

// One Content-Length value of 1 to 15 digits; -1 otherwise.
long long length_value(const std::string& text) {
    size_t b = text.find_first_not_of(" \t"), e = text.find_last_not_of(" \t");
    if (b == std::string::npos || e - b + 1 > 15)
        return -1;
    long long v = 0;
    for (size_t i = b; i <= e; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

// How the body is framed: by one length (repeated only with the same value)
// or by chunks, never by both; 0, or the status that refuses the request.
int frame_body(request_rec* r) {
    const array_header* fields = ap_table_elts(r->headers_in);
    const auto* f = reinterpret_cast<const table_entry*>(fields->elts);
    long long length = -1;
    bool chunks = false;
    for (int i = 0; i < fields->nelts; ++i) {
        if (!f[i].key || !f[i].val)
            continue;
        if (strcasecmp(f[i].key, "Transfer-Encoding") == 0)
            chunks = true;
        if (strcasecmp(f[i].key, "Content-Length") != 0)
            continue;
        std::string list = f[i].val;
        size_t at = 0;
        for (;;) {
            size_t comma = list.find(',', at);
            long long v =
                length_value(list.substr(at, comma == std::string::npos ? comma : comma - at));
            if (v < 0 || (length >= 0 && v != length)) {
                ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r, "Invalid Content-Length %s",
                              f[i].val);
                return HTTP_BAD_REQUEST;
            }
            length = v;
            if (comma == std::string::npos)
                break;
            at = comma + 1;
        }
    }
    if (length < 0)
        return 0;
    if (chunks) {
        // The chunks frame it; what a length would have framed differently
        // is not read as a next request.
        ap_table_unset(r->headers_in, "Content-Length");
        conn_of(r->connection)->force_close = true;
        return 0;
    }
    ap_table_setn(r->headers_in, "Content-Length", ap_psprintf(r->pool, "%lld", length));
    return 0;
}

int head_timeout(server_rec* s) {
    int t = core_sconf(s)->head_timeout;
    return t > 0 ? t : kHeadTimeoutDefault;
}

// Fills the input buffer; without wait a plain connection answers -3 when no
// byte is there now. Else as bfill.
int bfill_now(BUFF* b, bool wait);

// Reads on to the end of the head's current line; its length, -1 when the
// connection ended, -2 when the line is too long, -3 when no byte is there
// now (not blocking), -4 when the head's time ran out.
int read_head_line(BUFF* b, HeadState& hs, size_t limit, bool blocking, int timeout_s) {
    for (;;) {
        if (b->in_count == 0) {
            if (blocking) {
                int64_t until = hs.started ? hs.deadline_ms : hs.wait_deadline_ms;
                int64_t left = until - now_ms();
                if (left <= 0)
                    return hs.started ? -4 : -1;
                set_read_timeout(b, static_cast<int>(left));
            }
            int n = bfill_now(b, blocking);
            if (n == -3)
                return -3;
            if (n < 0)
                return hs.started && (b->flags & B_TIMEOUT) ? -4 : -1;
        }
        if (!hs.started) {
            hs.started = true;
            hs.deadline_ms = now_ms() + int64_t{1000} * timeout_s;
        }
        const char* start = b->in_buf + b->in_pos;
        const char* nl = static_cast<const char*>(std::memchr(start, '\n', b->in_count));
        size_t take = nl ? static_cast<size_t>(nl - start) + 1 : static_cast<size_t>(b->in_count);
        if (hs.line.size() + take > limit + 1)
            return -2;
        hs.line.append(start, nl ? take - 1 : take);
        b->in_pos += static_cast<int>(take);
        b->in_count -= static_cast<int>(take);
        b->bytes_read += static_cast<uint32_t>(take);
        if (nl)
            return static_cast<int>(hs.line.size());
    }
}

// Reads the head of the next request; null when the connection has ended or
// the head was refused (the refusal is sent), or, with *wait set, when the
// head is not all there and the connection is to wait for more bytes.
request_rec* read_request(conn_rec* c, bool* wait) {
    Conn* cs = conn_of(c);
    BUFF* b = c->client;
    server_rec* s = c->base_server;
    HeadState& hs = *cs->head;
    *wait = false;
    bool fresh = !hs.parser;
    if (fresh) {
        b->bytes_read = 0;
        b->bytes_sent = 0;
        cs->broken = false;
        // Both live in the pool of the request that set them.
        c->user = nullptr;
        c->ap_auth_type = nullptr;
        Limits limits;
        limits.request_line = static_cast<size_t>(s->limit_req_line);
        limits.field_size = static_cast<size_t>(s->limit_req_fieldsize);
        limits.fields = static_cast<size_t>(s->limit_req_fields);
        hs.parser.reset(new HeadParser(limits));
        hs.line.clear();
        hs.started = false;
        hs.timed_out = false;
        hs.wait_deadline_ms =
            now_ms() + int64_t{1000} * (c->keepalives ? s->keep_alive_timeout : head_timeout(s));
    }
    // An SSL engine may hold bytes the socket no longer shows: such a
    // connection keeps its worker.
    bool blocking = ssl_on(b->ssl_in);
    // Right after a response the client has rarely sent its next head yet:
    // the connection waits for it without trying a read first.
    if (fresh && c->keepalives && !blocking && b->in_count == 0) {
        *wait = true;
        return nullptr;
    }
    int status = hs.timed_out ? HTTP_REQUEST_TIME_OUT : 0;
    while (!status) {
        HeadParser& hp = *hs.parser;
        int n = read_head_line(b, hs, hp.line_limit() + 2, blocking, head_timeout(s));
        if (n == -3) {
            *wait = true;
            return nullptr;
        }
        if (n == -1) {
            hs.parser.reset();
            return nullptr;  // closed or failed before a head began: nothing to answer
        }
        if (n == -2) {
            status = hp.too_long();
            break;
        }
        if (n == -4) {
            status = HTTP_REQUEST_TIME_OUT;
            break;
        }
        int rc = hp.add_line(hs.line);
        hs.line.clear();
        if (rc == 1)
            break;
        if (rc > 1)
            status = rc;
        else if (now_ms() > hs.deadline_ms)
            status = HTTP_REQUEST_TIME_OUT;
    }
    std::unique_ptr<HeadParser> done = std::move(hs.parser);
    set_read_timeout(b, s->timeout * 1000);
    pool* rp = ap_make_sub_pool(c->pool);
    Req* rq = new_request(rp);
    request_rec* r = &rq->r;
    r->connection = c;
    r->server = s;
    r->request_time = time(nullptr);
    r->status = HTTP_OK;
    r->per_dir_config = s->lookup_defaults;
    RequestHead& h = done->head();
    r->method = ap_pstrdup(rp, h.method.empty() ? "GET" : h.method.c_str());
    r->method_number = ap_method_number_of(r->method);
    r->header_only = std::strcmp(r->method, "HEAD") == 0;
    r->protocol = ap_pstrdup(rp, h.protocol.empty() ? "HTTP/1.0" : h.protocol.c_str());
    r->proto_num = h.proto_num ? h.proto_num : 1000;
    if (status) {
        cs->force_close = true;
        r->uri = ap_pstrdup(rp, "");
        r->status = status;
        ap_log_error(APLOG_MARK, APLOG_NOERRNO | APLOG_INFO, s, "request refused with %d from %s",
                     status, c->remote_ip);
        send_error_response(r);
        finalize_request(r);
        ap_bflush(b);
        ap_destroy_pool(rp);
        return nullptr;
    }
    r->the_request = ap_pstrcat(rp, r->method, " ", h.uri.c_str(), " ", r->protocol, nullptr);
    for (auto& f : h.fields)
        ap_table_addn(r->headers_in, ap_pstrdup(rp, f.first.c_str()),
                      ap_pstrdup(rp, f.second.c_str()));
    // An absolute URI names the host itself.
    std::string uri = h.uri;
    std::string host;
    if (strncasecmp(uri.c_str(), "http://", 7) == 0) {
        size_t slash = uri.find('/', 7);
        host = uri.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
        uri = slash == std::string::npos ? "/" : uri.substr(slash);
    } else if (const char* hh = ap_table_get(r->headers_in, "Host")) {
        host = hh;
    }
    size_t colon = host.find(':');
    if (colon != std::string::npos)
        host.resize(colon);
    for (char& ch : host) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    r->unparsed_uri = ap_pstrdup(rp, uri.c_str());
    size_t q = uri.find('?');
    r->uri = ap_pstrdup(rp, uri.substr(0, q).c_str());
    r->args = q == std::string::npos ? nullptr : ap_pstrdup(rp, uri.substr(q + 1).c_str());
    r->hostname = host.empty() ? nullptr : ap_pstrdup(rp, host.c_str());
    r->server = find_virtual_server(c, r->hostname);
    c->server = r->server;
    r->per_dir_config = r->server->lookup_defaults;
    int framing = frame_body(r);
    // A body of no sure length, or HTTP/1.1 without the Host field it requires.
    if (framing || (r->proto_num >= 1001 && !r->hostname)) {
        r->status = framing ? framing : HTTP_BAD_REQUEST;
        cs->force_close = true;
        send_error_response(r);
        finalize_request(r);
        ap_bflush(b);
        ap_destroy_pool(rp);
        return nullptr;
    }
    const char* expect = ap_table_get(r->headers_in, "Expect");
    if (expect && strcasecmp(expect, "100-continue") == 0 && r->proto_num >= 1001)
        r->expecting_100 = 1;
    return r;
}

}  // namespace

Req* new_request(pool* p) {
    void* mem = ap_pcalloc(p, sizeof(Req));
    Req* rq = new (mem) Req();
    request_rec* r = &rq->r;
    r->pool = p;
    r->headers_in = ap_make_table(p, 25);
    r->headers_out = ap_make_table(p, 12);
    r->err_headers_out = ap_make_table(p, 5);
    r->subprocess_env = ap_make_table(p, 25);
    r->notes = ap_make_table(p, 5);
    r->status = HTTP_OK;
    return rq;
}

void set_read_timeout(BUFF* b, int ms) {
    b->timeout_ms = ms > 0 ? ms : 1000;
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int bfill(BUFF* b) {
    return bfill_now(b, true);
}

namespace {

int bfill_now(BUFF* b, bool wait) {
    if (b->in_count > 0)
        return b->in_count;
    if (b->flags & (B_EOF | B_ERROR | B_TIMEOUT))
        return -1;
    ssl_callbacks& ssl = ssl_table();
    b->in_pos = 0;
    int n;
    for (;;) {
        if (ssl_on(b->ssl_in) && ssl.read) {
            n = ssl.read(&b->ssl_in, b->in_buf, AP_BUFF_SIZE);
        } else if (!wait) {
            n = static_cast<int>(recv(b->fd, b->in_buf, AP_BUFF_SIZE, MSG_DONTWAIT));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return -3;
        } else {
            pollfd pfd{b->fd, POLLIN, 0};
            int pr = poll(&pfd, 1, b->timeout_ms);
            if (pr < 0 && errno == EINTR)
                continue;
            if (pr <= 0) {
                b->flags |= pr == 0 ? B_TIMEOUT : B_ERROR;
                return -1;
            }
            n = static_cast<int>(recv(b->fd, b->in_buf, AP_BUFF_SIZE, 0));
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
        }
        break;
    }
    if (n <= 0) {
        b->flags |= n == 0 ? B_EOF : B_ERROR;
        return -1;
    }
    b->in_count = n;
    return n;
}

}  // namespace

void bclose(BUFF* b) {
    ap_bflush(b);
    b->flags |= B_EOF;
}

void send_error_response(request_rec* r) {
    Req* rq = req_of(r);
    if (rq->header_sent)
        return;
    // Only err_headers_out goes with an error, and a redirection's Location.
    const char* location = ap_table_get(r->headers_out, "Location");
    ap_clear_table(r->headers_out);
    if (location && r->status >= 300 && r->status < 400)
        ap_table_setn(r->headers_out, "Location", location);
    r->content_type = "text/html; charset=iso-8859-1";
    r->content_encoding = nullptr;
    r->content_language = nullptr;
    r->status_line = nullptr;
    const char* line = ap_get_status_line(r->status);
    const char* title = line + 4;
    char* body = ap_psprintf(r->pool,
                             "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<HTML><HEAD>\n"
                             "<TITLE>%s</TITLE>\n</HEAD><BODY>\n<H1>%s</H1>\n%s</BODY></HTML>\n",
                             line, title, error_text(r));
    if (drops_connection(r->status) || body_pending(r))
        conn_of(r->connection)->force_close = true;
    ap_set_content_length(r, static_cast<long>(std::strlen(body)));
    ap_send_http_header(r);
    if (!r->header_only)
        ap_rputs(body, r);
}

bool body_pending(request_rec* r) {
    Req* rq = req_of(r);
    if (rq->body_done)
        return false;
    if (rq->body_setup)
        return r->read_chunked ? !rq->chunks.done() : r->remaining > 0;
    return ap_table_get(r->headers_in, "Transfer-Encoding") != nullptr ||
           (ap_table_get(r->headers_in, "Content-Length") &&
            std::strtol(ap_table_get(r->headers_in, "Content-Length"), nullptr, 10) > 0);
}

void finalize_request(request_rec* r) {
    Req* rq = req_of(r);
    Conn* cs = conn_of(r->connection);
    if (!rq->header_sent)
        ap_send_http_header(r);
    if (!cs->broken && short_of_length(r))
        cs->broken = true;
    if (cs->broken) {
        // No last chunk and no next request: the client must see the cut.
        cs->force_close = true;
        if (!r->chunked && !ap_table_get(r->headers_out, "Content-Length"))
            cs->reset = true;
        r->chunked = 0;
        return;
    }
    if (r->chunked) {
        r->chunked = 0;
        ap_bwrite(r->connection->client, "0\r\n\r\n", 5);
    }
    if (r->connection->keepalive == 1 && body_pending(r)) {
        // What the handler left of the body goes before the next request.
        if (ap_discard_request_body(r) != OK)
            conn_of(r->connection)->force_close = true;
    }
}

bool serve_connection(conn_rec* c, int64_t* deadline_ms) {
    Conn* cs = conn_of(c);
    for (;;) {
        scoreboard_set(cs->slot, c->keepalives ? SERVER_BUSY_KEEPALIVE : SERVER_BUSY_READ, nullptr,
                       c);
        bool wait = false;
        request_rec* r = read_request(c, &wait);
        if (wait) {
            ap_bflush(c->client);
            HeadState& hs = *cs->head;
            *deadline_ms = hs.started ? hs.deadline_ms : hs.wait_deadline_ms;
            return true;
        }
        if (!r)
            break;
        c->keepalive = 0;
        scoreboard_set(cs->slot, SERVER_BUSY_WRITE, r, c);
        process_request(r);
        bool again = c->keepalive == 1 && !cs->force_close && !c->aborted &&
                     !(c->client->flags & (B_ERROR | B_EOF | B_TIMEOUT));
        ap_destroy_pool(r->pool);
        if (!again)
            break;
    }
    ap_bflush(c->client);
    return false;
}

}  // namespace httpcore

using namespace httpcore;

extern "C" {

API_EXPORT(int) ap_bread(BUFF* b, void* buf, int n) {
    if (n <= 0)
        return 0;
    if (bfill(b) < 0)
        return (b->flags & B_EOF) && !(b->flags & (B_ERROR | B_TIMEOUT)) ? 0 : -1;
    int take = n < b->in_count ? n : b->in_count;
    std::memcpy(buf, b->in_buf + b->in_pos, static_cast<size_t>(take));
    b->in_pos += take;
    b->in_count -= take;
    b->bytes_read += static_cast<uint32_t>(take);
    return take;
}

API_EXPORT(int) ap_bflush(BUFF* b) {
    if (b->out_count == 0)
        return 0;
    int n = b->out_count;
    b->out_count = 0;
    if (b->flags & B_ERROR)
        return -1;
    return raw_write(b, b->out_buf, n) < 0 ? -1 : 0;
}

API_EXPORT(int) ap_bwrite(BUFF* b, const void* buf, int n) {
    if (n <= 0)
        return 0;
    if (b->flags & B_ERROR)
        return -1;
    b->bytes_sent += static_cast<uint32_t>(n);
    if (b->out_count + n <= AP_BUFF_SIZE) {
        std::memcpy(b->out_buf + b->out_count, buf, static_cast<size_t>(n));
        b->out_count += n;
        return n;
    }
    if (ap_bflush(b) < 0)
        return -1;
    if (n <= AP_BUFF_SIZE / 2) {
        std::memcpy(b->out_buf, buf, static_cast<size_t>(n));
        b->out_count = n;
        return n;
    }
    return raw_write(b, static_cast<const char*>(buf), n);
}

API_EXPORT(int) ap_bputs(const char* s, BUFF* b) {
    return ap_bwrite(b, s, static_cast<int>(std::strlen(s)));
}

API_EXPORT(void) ap_bset_ssl_handle(BUFF* b, ap_ssl_handle handle) {
    for (ssl_io_rec* io : {&b->ssl_in, &b->ssl_out}) {
        io->handle = handle;
        if (handle)
            io->flags |= B_SSL;
        else
            io->flags &= ~B_SSL;
    }
}

API_EXPORT(void) ap_bset_ssl_conn_info(BUFF* b, void* info) {
    b->ssl_conn_info = info;
}

API_EXPORT(void*) ap_bget_ssl_conn_info(BUFF* b) {
    return b ? b->ssl_conn_info : nullptr;
}

// The exports that modules import by ordinal.
API_EXPORT(void*) ordinal_1025(BUFF* b) noexcept __attribute__((alias("ap_bget_ssl_conn_info")));
API_EXPORT(void)
ordinal_1026(BUFF* b, void* info) noexcept __attribute__((alias("ap_bset_ssl_conn_info")));
API_EXPORT(void)
ordinal_1027(BUFF* b, ap_ssl_handle handle) noexcept __attribute__((alias("ap_bset_ssl_handle")));

API_EXPORT(const char*) ap_get_status_line(int status) {
    for (const StatusText& s : kStatusLines)
        if (s.status == status)
            return s.line;
    return "500 Internal Server Error";
}

API_EXPORT(int) ap_index_of_response(int status) {
    int i = 0;
    for (const StatusText& s : kStatusLines) {
        if (s.status == status)
            return i;
        ++i;
    }
    return -1;
}

API_EXPORT(void) ap_set_content_length(request_rec* r, long length) {
    ap_table_setn(r->headers_out, "Content-Length", ap_psprintf(r->pool, "%ld", length));
    r->clength = length;
}

API_EXPORT(int) ap_set_keepalive(request_rec* r) {
    conn_rec* c = r->connection;
    Conn* cs = conn_of(c);
    const char* conn_hdr = ap_table_get(r->headers_in, "Connection");
    bool wants =
        r->proto_num >= 1001 ? !has_token(conn_hdr, "close") : has_token(conn_hdr, "keep-alive");
    bool has_len = ap_table_get(r->headers_out, "Content-Length") != nullptr;
    bool no_body = r->status == 204 || r->status == 304 || r->header_only;
    int max = r->server->keep_alive_max;
    if (!cs->force_close && r->server->keep_alive > 0 && wants && !c->aborted &&
        !drops_connection(r->status) && (max <= 0 || c->keepalives < max) &&
        (has_len || no_body || r->proto_num >= 1001)) {
        if (!has_len && !no_body) {
            r->chunked = 1;
            ap_table_setn(r->headers_out, "Transfer-Encoding", "chunked");
        }
        c->keepalive = 1;
        ++c->keepalives;
        ap_table_setn(r->headers_out, "Keep-Alive",
                      max > 0 ? ap_psprintf(r->pool, "timeout=%d, max=%d",
                                            r->server->keep_alive_timeout, max - c->keepalives)
                              : ap_psprintf(r->pool, "timeout=%d", r->server->keep_alive_timeout));
        if (r->proto_num < 1001)
            ap_table_setn(r->headers_out, "Connection", "Keep-Alive");
        return 1;
    }
    c->keepalive = 0;
    ap_table_setn(r->headers_out, "Connection", "close");
    return 0;
}

API_EXPORT(void) ap_send_http_header(request_rec* r) {
    Req* rq = req_of(r);
    if (r->main || rq->header_sent)
        return;
    rq->header_sent = true;
    ap_set_keepalive(r);
    std::string out;
    out.reserve(512);
    out += "HTTP/1.1 ";
    const char* line = r->status_line;
    if (line && std::strlen(line) >= 3 && std::atoi(line) == r->status)
        out += line;
    else
        out += ap_get_status_line(r->status);
    out += "\r\n";
    // The date changes once a second: each thread formats it once for that second.
    static thread_local time_t date_of = -1;
    static thread_local char date[64];
    time_t now = time(nullptr);
    if (now != date_of) {
        struct tm tm;
        gmtime_r(&now, &tm);
        std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
        date_of = now;
    }
    add_header_line(out, "Date", date);
    add_header_line(out, "Server", SERVER_BASEVERSION);
    if (r->no_cache && !ap_table_get(r->headers_out, "Expires"))
        add_header_line(out, "Expires", date);
    ap_table_do(add_table_lines, &out, r->headers_out, nullptr);
    ap_table_do(add_table_lines, &out, r->err_headers_out, nullptr);
    if (r->status != 204 && r->status != 304)
        add_header_line(out, "Content-Type",
                        r->content_type ? r->content_type : ap_default_type(r));
    add_header_line(out, "Content-Encoding", r->content_encoding);
    add_header_line(out, "Content-Language", r->content_language);
    out += "\r\n";
    ap_bwrite(r->connection->client, out.data(), static_cast<int>(out.size()));
    r->sent_bodyct = 1;
}

API_EXPORT(int) ap_rwrite(const void* buf, int nbyte, request_rec* r) {
    if (r->connection->aborted)
        return -1;
    if (!req_of(r)->header_sent && !r->main)
        ap_send_http_header(r);
    if (r->header_only || nbyte <= 0)
        return nbyte < 0 ? -1 : nbyte;
    BUFF* b = r->connection->client;
    // A sub-request's output is part of the main response and its framing.
    const request_rec* top = r;
    while (top->main) top = top->main;
    const bool chunked = top->chunked != 0;
    if (chunked) {
        char head[24];
        int n = std::snprintf(head, sizeof head, "%x\r\n", static_cast<unsigned>(nbyte));
        if (ap_bwrite(b, head, n) < 0)
            goto failed;
    }
    if (ap_bwrite(b, buf, nbyte) < 0)
        goto failed;
    if (chunked && ap_bwrite(b, "\r\n", 2) < 0)
        goto failed;
    r->bytes_sent += nbyte;
    return nbyte;
failed:
    r->connection->aborted = 1;
    return -1;
}

API_EXPORT(int) ap_rputs(const char* s, request_rec* r) {
    return ap_rwrite(s, static_cast<int>(std::strlen(s)), r);
}

API_EXPORT(int) ap_rputc(int c, request_rec* r) {
    char ch = static_cast<char>(c);
    return ap_rwrite(&ch, 1, r) == 1 ? c : -1;
}

API_EXPORT_NONSTD(int) ap_rprintf(request_rec* r, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string buf(static_cast<size_t>(n < 0 ? 0 : n) + 1, '\0');
    std::vsnprintf(&buf[0], buf.size(), fmt, ap);
    va_end(ap);
    return ap_rwrite(buf.data(), n, r);
}

API_EXPORT(int) ap_rflush(request_rec* r) {
    if (!req_of(r)->header_sent && !r->main)
        ap_send_http_header(r);
    return ap_bflush(r->connection->client);
}

API_EXPORT(long) ap_send_fd_length(FILE* f, request_rec* r, long length) {
    char buf[8192];
    long total = 0;
    while (length < 0 || total < length) {
        size_t want = sizeof buf;
        if (length >= 0 && static_cast<long>(want) > length - total)
            want = static_cast<size_t>(length - total);
        size_t n = std::fread(buf, 1, want, f);
        if (n == 0 || ap_rwrite(buf, static_cast<int>(n), r) < 0)
            break;
        total += static_cast<long>(n);
    }
    return total;
}

API_EXPORT(int) ap_setup_client_block(request_rec* r, int read_policy) {
    Req* rq = req_of(r);
    const char* te = ap_table_get(r->headers_in, "Transfer-Encoding");
    const char* cl = ap_table_get(r->headers_in, "Content-Length");
    r->read_body = read_policy;
    r->read_chunked = 0;
    r->remaining = 0;
    if (te) {
        if (strcasecmp(te, "chunked") != 0) {
            ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r, "Unknown Transfer-Encoding %s",
                          te);
            return HTTP_NOT_IMPLEMENTED;
        }
        if (read_policy == REQUEST_CHUNKED_ERROR) {
            ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                          "chunked Transfer-Encoding forbidden: %s", r->uri);
            return HTTP_LENGTH_REQUIRED;
        }
        r->read_chunked = 1;
    } else if (cl) {
        const char* p = cl;
        while (*p >= '0' && *p <= '9') ++p;
        if (p == cl || *p || p - cl > 15) {
            ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r, "Invalid Content-Length %s",
                          cl);
            return HTTP_BAD_REQUEST;
        }
        r->remaining = std::strtol(cl, nullptr, 10);
    }
    if (read_policy == REQUEST_NO_BODY && (r->read_chunked || r->remaining > 0)) {
        ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                      "%s with body is not allowed for %s", r->method, r->uri);
        return HTTP_REQUEST_ENTITY_TOO_LARGE;
    }
    rq->body_setup = true;
    return OK;
}

API_EXPORT(int) ap_should_client_block(request_rec* r) {
    if (r->read_length || (!r->read_chunked && r->remaining <= 0))
        return 0;
    if (r->expecting_100 && r->proto_num >= 1001) {
        static const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
        BUFF* b = r->connection->client;
        ap_bwrite(b, cont, sizeof cont - 1);
        ap_bflush(b);
        r->expecting_100 = 0;
    }
    return 1;
}

API_EXPORT(long) ap_get_client_block(request_rec* r, char* buffer, int bufsiz) {
    Req* rq = req_of(r);
    BUFF* b = r->connection->client;
    if (!rq->body_setup || rq->body_done || bufsiz <= 0)
        return 0;
    if (r->read_chunked) {
        for (;;) {
            if (rq->chunks.done()) {
                rq->body_done = true;
                return 0;
            }
            if (bfill(b) < 0) {
                conn_of(r->connection)->force_close = true;
                return -1;
            }
            size_t used = 0, produced = 0;
            ChunkDecoder::Result res =
                rq->chunks.feed(b->in_buf + b->in_pos, static_cast<size_t>(b->in_count), &used,
                                buffer, static_cast<size_t>(bufsiz), &produced);
            b->in_pos += static_cast<int>(used);
            b->in_count -= static_cast<int>(used);
            b->bytes_read += static_cast<uint32_t>(used);
            if (res == ChunkDecoder::kError) {
                conn_of(r->connection)->force_close = true;
                return -1;
            }
            if (produced > 0) {
                r->read_length += static_cast<long>(produced);
                return static_cast<long>(produced);
            }
            if (res == ChunkDecoder::kDone) {
                rq->body_done = true;
                return 0;
            }
        }
    }
    if (r->remaining <= 0) {
        rq->body_done = true;
        return 0;
    }
    int want = bufsiz < r->remaining ? bufsiz : static_cast<int>(r->remaining);
    int n = ap_bread(b, buffer, want);
    if (n <= 0) {
        conn_of(r->connection)->force_close = true;
        return -1;
    }
    r->remaining -= n;
    r->read_length += n;
    if (r->remaining == 0)
        rq->body_done = true;
    return n;
}

API_EXPORT(int) ap_discard_request_body(request_rec* r) {
    Req* rq = req_of(r);
    if (!rq->body_setup) {
        int rc = ap_setup_client_block(r, REQUEST_CHUNKED_DECHUNK);
        if (rc != OK)
            return rc;
    }
    if (!ap_should_client_block(r) && !r->read_chunked && r->remaining <= 0)
        return OK;
    char buf[8192];
    long n;
    while ((n = ap_get_client_block(r, buf, sizeof buf)) > 0) {
    }
    return n < 0 ? HTTP_BAD_REQUEST : OK;
}

API_EXPORT(void) ap_note_basic_auth_failure(request_rec* r) {
    const char* name = ap_auth_name(r);
    ap_table_setn(r->err_headers_out, "WWW-Authenticate",
                  ap_pstrcat(r->pool, "Basic realm=\"", name ? name : "", "\"", nullptr));
}

API_EXPORT(void) ap_note_auth_failure(request_rec* r) {
    ap_note_basic_auth_failure(r);
}

API_EXPORT(int) ap_get_basic_auth_pw(request_rec* r, const char** pw) {
    const char* type = ap_auth_type(r);
    if (!type || strcasecmp(type, "Basic") != 0)
        return DECLINED;
    if (!ap_auth_name(r)) {
        ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r, "need AuthName: %s", r->uri);
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    const char* line = ap_table_get(r->headers_in, "Authorization");
    if (!line) {
        ap_note_basic_auth_failure(r);
        return HTTP_UNAUTHORIZED;
    }
    const char* at = line;
    char* scheme = ap_getword_white(r->pool, &at);
    if (strcasecmp(scheme, "Basic") != 0) {
        ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                      "client used wrong authentication scheme: %s", r->uri);
        ap_note_basic_auth_failure(r);
        return HTTP_UNAUTHORIZED;
    }
    // The decoded credentials are wiped when the request ends.
    struct Secret {
        char* bytes;
        size_t size;
    };
    int len = ap_base64decode_len(at);
    auto* secret = static_cast<Secret*>(ap_palloc(r->pool, sizeof(Secret)));
    secret->bytes = static_cast<char*>(ap_palloc(r->pool, len + 1));
    secret->size = static_cast<size_t>(len) + 1;
    ap_register_cleanup(
        r->pool, secret,
        [](void* d) {
            auto* s = static_cast<Secret*>(d);
            OPENSSL_cleanse(s->bytes, s->size);
        },
        ap_null_cleanup);
    ap_base64decode(secret->bytes, at);
    char* colon = std::strchr(secret->bytes, ':');
    if (!colon) {
        ap_note_basic_auth_failure(r);
        return HTTP_UNAUTHORIZED;
    }
    r->connection->user =
        ap_pstrndup(r->pool, secret->bytes, static_cast<int>(colon - secret->bytes));
    r->connection->ap_auth_type = const_cast<char*>("Basic");
    *pw = colon + 1;
    return OK;
}

}  // extern "C"
