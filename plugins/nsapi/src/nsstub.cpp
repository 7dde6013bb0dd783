#include "nsstub.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "qvllog.h"
#include "qvlprops.h"
#include "qvlutil.h"

namespace {

// Decimal in 0 .. 2^31-1, else 0.
int content_length_of(const char* text) {
    if (!text || !*text || std::strlen(text) > 10)
        return 0;
    long long v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        v = v * 10 + (*p - '0');
    }
    return v > 0x7FFFFFFF ? 0 : static_cast<int>(v);
}

// The request fields of both stubs.
template <typename Stub>
void fill(Stub* s, ns_context* c, const char* uri, const char* host, int port, const char* phase,
          qvl_logger* logger) {
    Session* sn = c->sn;
    Request* rq = c->rq;
    qvl_pool* pool = &c->pool;
    s->version = 1;
    s->context = c;
    s->req_uri = uri;
    s->method = pblock_findval("method", rq->reqpb);
    s->protocol = pblock_findval("protocol", rq->reqpb);
    s->query_string = pblock_findval("query", rq->reqpb);
    s->remote_addr = pblock_findval("ip", sn->client);
    const char* dns = session_dns(sn);
    s->remote_host = pool_strdup(pool, dns ? dns : s->remote_addr ? s->remote_addr : "");
    s->remote_user = pblock_findval("auth-user", rq->vars);
    s->auth_type = pblock_findval("auth-type", rq->vars);
    s->server_name = pool_strdup(pool, host);
    s->server_port = port;
    s->content_length = 0;
    s->content_type = nullptr;
    int count = 0;
    for (int i = 0; rq->headers && i < rq->headers->hsize; ++i)
        for (pb_entry* e = rq->headers->ht[i]; e; e = e->next) ++count;
    s->num_headers = 0;
    s->header_names = nullptr;
    s->header_values = nullptr;
    if (count > 0) {
        auto names = static_cast<const char**>(pool_alloc(pool, sizeof(char*) * count));
        auto values = static_cast<const char**>(pool_alloc(pool, sizeof(char*) * count));
        if (names && values) {
            int n = 0;
            for (int i = 0; i < rq->headers->hsize; ++i)
                for (pb_entry* e = rq->headers->ht[i]; e && n < count; e = e->next) {
                    if (!e->param || !e->param->name)
                        continue;
                    names[n] = e->param->name;
                    values[n] = e->param->value ? e->param->value : "";
                    if (strcasecmp(names[n], "content-length") == 0)
                        s->content_length = content_length_of(values[n]);
                    else if (strcasecmp(names[n], "content-type") == 0)
                        s->content_type = values[n];
                    ++n;
                }
            s->header_names = names;
            s->header_values = values;
            s->num_headers = n;
        }
    }
    const char* cipher = pblock_findval("cipher-complete", sn->client);
    if (!cipher) {
        const char* base = pblock_findval("cipher", sn->client);
        if (base) {
            const char* keysize = pblock_findval("secret-keysize", sn->client);
            std::string text = std::string(base) + "_" + (keysize ? keysize : "");
            cipher = pool_strdup(pool, text.c_str());
        }
    }
    s->cipher = cipher;
    qvlu_log(logger, QVL_LOG_TRACE, "%s cipher data: %s\n", phase, cipher ? cipher : "none");
    s->ssl_cert = nullptr;
    s->ssl_cert_len = 0;
    if (cipher) {
        s->is_ssl = 1;
        s->scheme = pool_strdup(pool, "https");
        const char* cert = pblock_findval("auth-cert", rq->vars);
        if (cert) {
            char* work = pool_strdup(pool, cert);
            size_t length = std::strlen(cert);
            auto out = static_cast<unsigned char*>(pool_alloc(pool, length * 3 / 4 + 1));
            int n = 0;
            if (work && out && qvlu_base64_decode(work, out, &n) == 0) {
                s->ssl_cert = out;
                s->ssl_cert_len = n;
            }
        }
    } else {
        s->is_ssl = 0;
        s->scheme = pool_strdup(pool, "http");
    }
}

}  // namespace

void ns_fill_request(qvl_request_stub* s, ns_context* c, const char* uri, const char* host,
                     int port, const char* phase, qvl_logger* logger) {
    fill(s, c, uri, host, port, phase, logger);
}

void ns_fill_request(qvl_protect_stub* s, ns_context* c, const char* uri, const char* host,
                     int port, const char* phase, qvl_logger* logger) {
    fill(s, c, uri, host, port, phase, logger);
}
