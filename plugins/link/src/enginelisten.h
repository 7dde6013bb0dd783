// The engine side's listeners: a TCP port, or 8 sets of 63 instances of one
// named pipe, each set waited on by one select thread of the Java side; an
// instance that takes a client as its connection is handed back goes to the
// next select thread, whichever set it holds. Their calls block the calling
// thread until a client connects. A connection id is a socket (TCP) or the
// address of a pipe instance.
//
// Only loopback peers and the addresses of PYX_PLATFORM_LINK_PEERS reach a
// TCP listener; only our own account and that of PYX_PLATFORM_PIPE_PEER_UID
// reach a pipe: the link carries the authenticated user and credential of
// each request, so a foreign peer could forge them.
#ifndef ENGINELISTEN_H
#define ENGINELISTEN_H

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>

#include "qvlrecords.h"

constexpr int kPipeSets = 8;
constexpr int kPipeSetInstances = 63;
constexpr int kPipeWaitMs = 1000;
constexpr int kTcpBacklog = 63;

struct server_listener;

// The logger of every listener of the process.
void listener_set_logger(qvl_logger* logger);

// 0 and the listener, or 1. Its records live in the pool.
int create_inet_server_socket(int port, qvl_pool* pool, server_listener** out);
int Create_domain_server_socket(const char* pipe_path, qvl_pool* pool, server_listener** out);

// The next connection, or -1 (at once when the listener is missing, stopped,
// or, for pipes, all 8 sets are taken by other callers).
std::intptr_t listener_next_connection(server_listener* listener);

// Hands the connection back: a socket is closed, a pipe instance waits for
// its next client. -1 when the listeners of the process were stopped.
int listener_close_connection(server_listener* listener, std::intptr_t id);

// When the request head (or the init message) of a connection handed out is
// due: the link's bound after it was accepted.
std::int64_t listener_head_deadline(server_listener* listener, std::intptr_t id);

// The transport of a connection: bytes passed, or -1 (-2 when the client
// closed before a write). A read waits no longer than until_ms on the
// steady clock (0: no limit), then fails.
int listener_read(int is_tcp, std::intptr_t id, char* buffer, int count, std::int64_t until_ms = 0);
int listener_write(int is_tcp, std::intptr_t id, const char* bytes, int count);

// Stops the listener and every other listener of the process; a TCP
// listener's socket is closed at once.
void listener_stop(server_listener* listener);

// Gives up a listener that never served (its queue failed to be made),
// leaving the other listeners of the process alone.
void listener_discard(server_listener* listener);

int listener_is_tcp(const server_listener* listener);
int listener_select_threads(const server_listener* listener);
// The TCP port the listener got (the one asked for, unless that was 0).
int listener_port(const server_listener* listener);

// The peer checks.
bool tcp_peer_admitted(const in_addr& peer, const in_addr* extra, int extra_count);
bool pipe_peer_admitted(uid_t peer, uid_t own, uid_t configured);

#endif
