// Looks at what an SSL module attached to the connection: the flags of both
// directions and the connection record.
#include "http_config.h"
#include "http_protocol.h"

#include <cstring>

namespace {

int peek_handler(request_rec* r) {
    if (std::strcmp(r->uri, "/peek") != 0)
        return DECLINED;
    BUFF* b = r->connection->client;
    const char* info = static_cast<const char*>(ap_bget_ssl_conn_info(b));
    r->content_type = "text/plain";
    ap_rprintf(r, "in=%d out=%d info=%s\n", b->ssl_in.flags & B_SSL, b->ssl_out.flags & B_SSL,
               info ? info : "(none)");
    return OK;
}

const handler_rec handlers[] = {{"*/*", peek_handler}, {nullptr, nullptr}};

}  // namespace

MODULE_VAR_EXPORT module peek_module = {STANDARD_MODULE_STUFF,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        handlers,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
