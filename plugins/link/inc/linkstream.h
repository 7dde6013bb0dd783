// The link's framing: typed, length-prefixed items packed into packets of at
// most 16384 payload bytes, over any byte stream. Both ends of the link carry
// these sources; the layer knows nothing of what an item means.
//
// Packet: kind, revision (1), payload length (1 to 16384), all big-endian
// 16-bit, then the payload. Item: type and data length (0 to 32767), then the
// data, which may run on into the following packets; an item header never
// straddles two packets.
#ifndef LINKSTREAM_H
#define LINKSTREAM_H

#include <cstdint>

constexpr int kLinkPayloadMax = 16384;
constexpr int kLinkPacketHeader = 6;
constexpr int kLinkItemHeader = 4;
constexpr int kLinkItemMax = 32767;
constexpr std::uint16_t kLinkRevision = 1;

// The transport under a stream: one send or receive each call, answering the
// count passed, 0 or below on failure.
struct link_io {
    int (*read)(void* context, int is_tcp, std::intptr_t handle, char* buffer, int count);
    int (*write)(void* context, int is_tcp, std::intptr_t handle, const char* bytes, int count);
    void* context;
};

// One connection's state, used for both directions: the link is half-duplex,
// so the output packet and the last input packet share one buffer, and a side
// copies what it needs out of an input item before it writes.
struct link_stream {
    std::uint16_t kind;  // of the packets written; taken over from every packet read
    std::uint16_t revision;
    std::uint16_t used;         // payload bytes waiting in the output packet
    std::uint16_t packet_left;  // unconsumed payload bytes of the input packet
    std::uint16_t read_pos;     // next unread payload byte
    std::uint16_t item_type;    // of the current input item
    std::uint16_t item_left;    // its data bytes not yet consumed, current chunk included
    std::uint16_t chunk;        // bytes of the current item handed out by the last call
    int continues;              // the current item goes on in a later packet
    int is_tcp;
    std::intptr_t handle;
    const link_io* io;
    unsigned char buffer[kLinkPacketHeader + kLinkPayloadMax];  // header area, then payload
};

void link_stream_open(link_stream* stream, const link_io* io, std::intptr_t handle, int is_tcp,
                      int kind, int revision);

// Appends one item. 1, or 0 when the length cannot be carried or a flush
// failed (the connection is then unusable).
int link_write_item(link_stream* stream, int type, int length, const void* data);

// Sends the waiting output packet. 1 (also when nothing waits) or 0.
int link_flush(link_stream* stream);

// link_flush, then forgets all input state, so that the next read starts
// with a new packet. Every side ends each message it writes with it.
int server_message_flush(link_stream* stream);

// The next piece of item data, in place in the payload buffer, or null when
// the connection failed or the packet is malformed; item_type, item_left,
// chunk and continues then describe it.
char* link_next_chunk(link_stream* stream);

// Copies the whole current item into dest (no NUL is added). first is the
// piece link_next_chunk gave, or null to fetch it. 1, or 0 when the
// connection failed or the item is longer than capacity (nothing copied).
int link_read_item_data(link_stream* stream, void* dest, int capacity, const char* first);

// Passes count bytes through the transport, calling it until all have passed
// or a call answers 0 or below; answers the bytes that passed.
int link_write_all(link_stream* stream, const char* bytes, int count);
int link_read_all(link_stream* stream, char* buffer, int count);

#endif
