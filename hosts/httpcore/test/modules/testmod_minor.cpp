// A module record and nothing else, built with each minor version (and once
// with a wrong magic number).
#include "http_config.h"
#include "http_protocol.h"

#include <string>

#ifndef TESTMOD_MAGIC
#define TESTMOD_MAGIC MODULE_MAGIC_NUMBER_MAJOR
#endif

namespace {

int minor_handler(request_rec* r) {
    if (std::string(r->uri) != "/minor")
        return DECLINED;
    r->content_type = "text/plain";
    ap_rprintf(r, "minor %d\n", TESTMOD_MINOR);
    return OK;
}

const handler_rec handlers[] = {{"*/*", minor_handler}, {nullptr, nullptr}};

}  // namespace

MODULE_VAR_EXPORT module minor_module = {
    TESTMOD_MAGIC, TESTMOD_MINOR, -1,      __FILE__, nullptr, nullptr, MODULE_MAGIC_COOKIE,
    nullptr,       nullptr,       nullptr, nullptr,  nullptr, nullptr, handlers,
    nullptr,       nullptr,       nullptr, nullptr,  nullptr, nullptr, nullptr,
    nullptr,       nullptr,       nullptr, nullptr};
