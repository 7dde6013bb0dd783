// The link client's connections to a clone: a named pipe on this machine or
// TCP to a remote clone's host and port, one connection per exchange.
#ifndef LINKCONN_H
#define LINKCONN_H

#include <netinet/in.h>

#include <atomic>
#include <cstdint>

#include "linknet.h"
#include "linkstream.h"
#include "qvlrecords.h"

// One per clone, shared by every request to it; after the first connect it
// is only read.
struct link_connection {
    int is_tcp;
    char* name;       // the queue name (TCP), or the queue name and the clone number
    char* pipe_path;  // "\\.\pipe\as" and the name
    int port;
    char* host;
    std::atomic<int> frozen;  // set by the first connect: port and host stay as they are
};

int link_connection_create(link_connection** slot, const char* name, int is_tcp);
int link_connection_set_port(link_connection* connection, int port);
int link_connection_set_host(link_connection* connection, const char* host);
int link_connection_destroy(link_connection* connection);

// Opens a new connection to the clone. 0 with the handle, 7 for a TCP clone
// without port or host, 1 when it cannot be opened.
int connect_to_queue(link_connection* connection, std::intptr_t* handle, qvl_logger* logger);

// The TCP connect attempts and the pipe retries of the process, both at
// least 1.
void hv_set_con_retries(int inet_attempts, int pipe_retries, qvl_logger* logger);
int hv_get_inet_attempts();

// Resolves a host and adds it to the process's address cache. 0 or 1.
int hv_init_ip_addr(const char* host, in_addr* address, qvl_logger* logger);

int hv_open_inet_client_socket(int port, const char* host);
std::intptr_t hv_open_domain_client_socket(const char* pipe_path, qvl_logger* logger);

// One send or receive; the count transferred, 0 or below on failure.
int hv_write_domain_link(int is_tcp, std::intptr_t handle, const char* bytes, int count, int flags);
int hv_read_domain_link(int is_tcp, std::intptr_t handle, char* buffer, int count, int flags);

// 0, or -1 when the pipe cannot be closed.
int hv_close_link(int is_tcp, std::intptr_t handle);

// The framing layer's transport over these connections.
const link_io* link_client_io();

// The same transport for an exchange whose peer must answer in time: its
// reads wait no longer than until_ms on the steady clock, then fail.
link_io link_client_io_until(std::int64_t* until_ms);

#endif
