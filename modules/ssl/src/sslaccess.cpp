// The access rules' side of the module, in its simplest form: no expression
// parses, no request is refused and no variable is set.
#include "modsecure.h"

ssl_expr* ssl_expr_parse(pool*, const char*) {
    return nullptr;
}

int ssl_check_user_id(request_rec*) {
    return DECLINED;
}

int ssl_access_checker(request_rec*) {
    return DECLINED;
}

int ssl_post_read_request(request_rec*) {
    return DECLINED;
}

void ssl_build_server_vars(server_rec*, ssl_server_config*, const pyx_cert_info_element*, int) {}
