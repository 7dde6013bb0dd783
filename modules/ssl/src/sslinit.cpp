// Start-up of the SSL module.
#include "sslinit.h"

#include "http_log.h"
#include "sslconfig.h"

void ssl_init(server_rec*, pool*) {}
int ssl_handshake(conn_rec*) {
    return 1;
}
int ssl_read(ssl_io_rec*, char*, int) {
    return -1;
}
int ssl_write(ssl_io_rec*, const char*, int) {
    return -1;
}
