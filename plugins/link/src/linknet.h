// What both ends of the link share beneath the messages: the pipe names, the
// socket options, the texts of addresses, and the bound for a silent peer.
#ifndef LINKNET_H
#define LINKNET_H

#include <cstdint>

#include "qvlrecords.h"

// The pipe of a clone or a queue is this prefix and its name.
constexpr const char* kLinkPipePrefix = "\\\\.\\pipe\\as";

// The low 32 bits of an address, as the "%08X" of the log texts shows it.
unsigned link_hex32(const void* p);

// Sets a socket option to 1; a failure is logged with text (its "%d" the
// system error) at level warning and otherwise ignored.
void link_set_option(int sd, int level, int option, const char* text, qvl_logger* logger);

// The steady clock in milliseconds; a deadline the link's bound from now
// (PYX_PLATFORM_LINK_IDLE_MS, 30 s by default); what is left of a deadline,
// at least 0.
std::int64_t link_now_ms();
std::int64_t link_deadline_ms();
int link_ms_left(std::int64_t until_ms);

#endif
