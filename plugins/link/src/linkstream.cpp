// Packets and items of the link.
#include "linkstream.h"

#include <cstring>

namespace {

void put16(unsigned char* at, std::uint16_t value) {
    at[0] = static_cast<unsigned char>(value >> 8);
    at[1] = static_cast<unsigned char>(value & 0xFF);
}

std::uint16_t get16(const unsigned char* at) {
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

unsigned char* payload(link_stream* stream) {
    return stream->buffer + kLinkPacketHeader;
}

void append(link_stream* stream, const void* bytes, int n) {
    std::memcpy(payload(stream) + stream->used, bytes, static_cast<size_t>(n));
    stream->used = static_cast<std::uint16_t>(stream->used + n);
}

// Reads a whole packet into the buffer; false on a short read or a length
// the buffer cannot hold.
bool read_packet(link_stream* stream) {
    unsigned char* header = stream->buffer;
    if (link_read_all(stream, reinterpret_cast<char*>(header), kLinkPacketHeader) !=
        kLinkPacketHeader)
        return false;
    stream->kind = get16(header);
    stream->revision = get16(header + 2);
    std::uint16_t length = get16(header + 4);
    if (length > kLinkPayloadMax)
        return false;
    if (link_read_all(stream, reinterpret_cast<char*>(payload(stream)), length) != length)
        return false;
    stream->read_pos = 0;
    stream->packet_left = length;
    return true;
}

}  // namespace

void link_stream_open(link_stream* stream, const link_io* io, std::intptr_t handle, int is_tcp,
                      int kind, int revision) {
    stream->kind = static_cast<std::uint16_t>(kind);
    stream->revision = static_cast<std::uint16_t>(revision);
    stream->used = 0;
    stream->packet_left = 0;
    stream->read_pos = 0;
    stream->item_type = 0;
    stream->item_left = 0;
    stream->chunk = 0;
    stream->continues = 0;
    stream->is_tcp = is_tcp;
    stream->handle = handle;
    stream->io = io;
}

int link_write_item(link_stream* stream, int type, int length, const void* data) {
    if (length < 0 || length > kLinkItemMax || (length > 0 && !data))
        return 0;
    if (stream->used + kLinkItemHeader > kLinkPayloadMax && !link_flush(stream))
        return 0;
    unsigned char header[kLinkItemHeader];
    put16(header, static_cast<std::uint16_t>(type));
    put16(header + 2, static_cast<std::uint16_t>(length));
    append(stream, header, kLinkItemHeader);
    const unsigned char* rest = static_cast<const unsigned char*>(data);
    int left = length;
    while (left > 0) {
        if (stream->used == kLinkPayloadMax && !link_flush(stream))
            return 0;
        int room = kLinkPayloadMax - stream->used;
        int n = left < room ? left : room;
        append(stream, rest, n);
        rest += n;
        left -= n;
    }
    if (stream->used == kLinkPayloadMax && !link_flush(stream))
        return 0;
    return 1;
}

int link_flush(link_stream* stream) {
    if (stream->used == 0)
        return 1;
    put16(stream->buffer, stream->kind);
    put16(stream->buffer + 2, stream->revision);
    put16(stream->buffer + 4, stream->used);
    int total = stream->used + kLinkPacketHeader;
    if (link_write_all(stream, reinterpret_cast<const char*>(stream->buffer), total) < total)
        return 0;
    stream->used = 0;
    return 1;
}

int server_message_flush(link_stream* stream) {
    int result = link_flush(stream);
    stream->packet_left = 0;
    stream->read_pos = 0;
    stream->item_left = 0;
    stream->chunk = 0;
    stream->continues = 0;
    stream->used = 0;
    return result;
}

char* link_next_chunk(link_stream* stream) {
    stream->packet_left = static_cast<std::uint16_t>(stream->packet_left - stream->chunk);
    stream->item_left = static_cast<std::uint16_t>(stream->item_left - stream->chunk);
    stream->read_pos = static_cast<std::uint16_t>(stream->read_pos + stream->chunk);
    stream->chunk = 0;
    if (stream->packet_left == 0 && !read_packet(stream))
        return nullptr;
    if (stream->item_left == 0) {
        if (stream->packet_left < kLinkItemHeader)
            return nullptr;
        const unsigned char* header = payload(stream) + stream->read_pos;
        stream->item_type = get16(header);
        stream->item_left = get16(header + 2);
        stream->packet_left = static_cast<std::uint16_t>(stream->packet_left - kLinkItemHeader);
        stream->read_pos = static_cast<std::uint16_t>(stream->read_pos + kLinkItemHeader);
    }
    stream->chunk =
        stream->packet_left < stream->item_left ? stream->packet_left : stream->item_left;
    stream->continues = stream->chunk < stream->item_left;
    return reinterpret_cast<char*>(payload(stream) + stream->read_pos);
}

int link_read_item_data(link_stream* stream, void* dest, int capacity, const char* first) {
    const char* piece = first ? first : link_next_chunk(stream);
    if (!piece)
        return 0;
    int total = stream->item_left;
    if (capacity < total)
        return 0;
    char* out = static_cast<char*>(dest);
    int copied = 0;
    for (;;) {
        if (stream->chunk > 0)
            std::memcpy(out + copied, piece, stream->chunk);
        copied += stream->chunk;
        if (copied >= total)
            return 1;
        piece = link_next_chunk(stream);
        if (!piece)
            return 0;
    }
}

int link_write_all(link_stream* stream, const char* bytes, int count) {
    int done = 0;
    while (done < count) {
        int n = stream->io->write(stream->io->context, stream->is_tcp, stream->handle, bytes + done,
                                  count - done);
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int link_read_all(link_stream* stream, char* buffer, int count) {
    int done = 0;
    while (done < count) {
        int n = stream->io->read(stream->io->context, stream->is_tcp, stream->handle, buffer + done,
                                 count - done);
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}
