// Packets and items: the bytes written, and how they are read back.
#include "linkstream.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linktestio.h"
#include "testsupport.h"

using namespace std::string_literals;

namespace {

std::string bytes_of(char c, size_t n) {
    return std::string(n, c);
}

struct Writer {
    MemoryLink link;
    std::unique_ptr<link_stream> stream{new link_stream};
    Writer() { link_stream_open(stream.get(), &link.io, 0, 1, 2, 1); }
    int put(unsigned type, const std::string& data) {
        return link_write_item(stream.get(), static_cast<int>(type), static_cast<int>(data.size()),
                               data.data());
    }
};

TEST(LinkPacket, WrittenBytes) {
    const std::string big = bytes_of('a', 20000);
    const std::string fill = bytes_of('f', 16377);  // with its header, 16381 bytes wait
    struct Case {
        const char* name;
        std::function<int(Writer&)> write;  // answers what the last write answered
        std::string sent;                   // bytes on the wire afterwards
        int waiting;                        // payload bytes still waiting
    };
    const std::vector<Case> cases = {
        {"20000-byte item: one full packet, the rest waits",
         [&](Writer& w) { return w.put(9, big); }, packet(2, item(9, big.substr(0, 16380), 20000)),
         3620},
        {"the rest follows in the next packet without a header",
         [&](Writer& w) { return w.put(9, big) && link_flush(w.stream.get()); },
         packet(2, item(9, big.substr(0, 16380), 20000)) + packet(2, big.substr(16380)), 0},
        {"16381 bytes waiting: the next item header starts a new packet",
         [&](Writer& w) { return w.put(9, fill) && w.put(7, ""); }, packet(2, item(9, fill)), 4},
        {"exactly 16380 waiting: the header fills the packet and it leaves",
         [&](Writer& w) { return w.put(9, bytes_of('g', 16376)) && w.put(7, "xy"); },
         packet(2, item(9, bytes_of('g', 16376)) + be16(7) + be16(2)), 2},
        {"a zero-length item is its header alone",
         [&](Writer& w) { return w.put(102, "") && link_flush(w.stream.get()); },
         packet(2, item(102, "")), 0},
        {"flush with nothing waiting sends nothing",
         [&](Writer& w) { return link_flush(w.stream.get()); }, "", 0},
        {"an item of 32767 bytes is carried",
         [&](Writer& w) { return w.put(6, bytes_of('m', 32767)) && link_flush(w.stream.get()); },
         packet(2, item(6, bytes_of('m', 16380), 32767)) + packet(2, bytes_of('m', 16384)) +
             packet(2, bytes_of('m', 3)),
         0},
    };
    for (const Case& c : cases) {
        Writer w;
        EXPECT_EQ(c.write(w), 1) << c.name;
        EXPECT_EQ(w.link.output.size(), c.sent.size()) << c.name;
        EXPECT_TRUE(w.link.output == c.sent)
            << c.name << "\n got " << pyxtest::hex(w.link.output.substr(0, 16)) << "\nwant "
            << pyxtest::hex(c.sent.substr(0, 16));
        EXPECT_EQ(w.stream->used, c.waiting) << c.name;
    }
}

TEST(LinkPacket, RefusedWrites) {
    Writer w;
    EXPECT_EQ(w.put(9, bytes_of('x', 32768)), 0) << "one byte past the item limit";
    EXPECT_EQ(w.stream->used, 0) << "nothing appended";
    EXPECT_EQ(link_write_item(w.stream.get(), 9, -1, "x"), 0) << "negative length";

    w.link.fail_writes = true;
    EXPECT_EQ(w.put(9, "abc"), 1) << "waits in the packet";
    EXPECT_EQ(link_flush(w.stream.get()), 0) << "the transport failed";
    EXPECT_EQ(w.put(9, bytes_of('y', 17000)), 0) << "a flush inside the write failed";
}

struct Reader {
    MemoryLink link;
    std::unique_ptr<link_stream> stream{new link_stream};
    explicit Reader(const std::string& wire, size_t max_read = 1 << 20) {
        link.input = wire;
        link.max_read = max_read;
        link_stream_open(stream.get(), &link.io, 0, 1, 2, 1);
    }
};

TEST(LinkPacket, MalformedInputFails) {
    struct Case {
        const char* name;
        std::string wire;
        int good_items;  // items read before the failure
    };
    const std::vector<Case> cases = {
        {"nothing at all", "", 0},
        {"a short header read", "\x00\x02\x00"s, 0},
        {"header without its payload", packet(2, item(9, "ab")).substr(0, 8), 0},
        {"payload longer than 16384", packet(2, "", 16385) + bytes_of('z', 16385), 0},
        {"item header overruns its packet", packet(2, "\x00\x09\x00"s), 0},
        {"second item header overruns", packet(2, item(9, "a") + "\x00\x09"s), 1},
        {"item data promised beyond the stream", packet(2, item(9, "abc", 10)), 0},
    };
    for (const Case& c : cases) {
        Reader r(c.wire);
        int good = 0;
        char buffer[64];
        while (link_read_item_data(r.stream.get(), buffer, sizeof buffer, nullptr)) ++good;
        EXPECT_EQ(good, c.good_items) << c.name << ": " << pyxtest::hex(c.wire.substr(0, 12));
    }
}

TEST(LinkPacket, ItemSpanningPacketsArrivesInTwoPieces) {
    std::string data;
    for (int i = 0; i < 20000; ++i) data.push_back(static_cast<char>(i * 7));
    Writer w;
    ASSERT_TRUE(w.put(9, data) && w.put(5, "12") && link_flush(w.stream.get()));

    // Reads of at most 100 bytes: link_read_all gathers whole packets anyway.
    Reader r(w.link.output, 100);
    link_stream* s = r.stream.get();
    const char* first = link_next_chunk(s);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(s->item_type, 9);
    EXPECT_EQ(s->item_left, 20000);
    EXPECT_EQ(s->chunk, 16380);
    EXPECT_EQ(s->continues, 1);
    EXPECT_EQ(std::string(first, 16380), data.substr(0, 16380));
    const char* second = link_next_chunk(s);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(s->chunk, 3620);
    EXPECT_EQ(s->continues, 0);
    EXPECT_EQ(std::string(second, 3620), data.substr(16380));

    char number[8] = {};
    ASSERT_EQ(link_read_item_data(s, number, sizeof number, nullptr), 1);
    EXPECT_EQ(s->item_type, 5);
    EXPECT_STREQ(number, "12");
}

TEST(LinkPacket, WholeItemCopyAndCapacity) {
    const std::string data = bytes_of('q', 17000);
    Writer w;
    ASSERT_TRUE(w.put(9, data) && w.put(0, "") && w.put(9, "tail") && link_flush(w.stream.get()));
    Reader r(w.link.output);
    link_stream* s = r.stream.get();

    std::vector<char> small(16999, '#');
    const char* first = link_next_chunk(s);
    EXPECT_EQ(link_read_item_data(s, small.data(), 16999, first), 0) << "one byte too small";
    EXPECT_EQ(small[0], '#') << "nothing copied";
    std::vector<char> out(17000);
    ASSERT_EQ(link_read_item_data(s, out.data(), 17000, first), 1);
    EXPECT_EQ(std::string(out.data(), out.size()), data);

    ASSERT_NE(link_next_chunk(s), nullptr) << "the zero-length item";
    EXPECT_EQ(s->item_type, 0);
    EXPECT_EQ(s->chunk, 0);
    EXPECT_EQ(s->item_left, 0);
    char tail[8] = {};
    ASSERT_EQ(link_read_item_data(s, tail, sizeof tail, nullptr), 1);
    EXPECT_STREQ(tail, "tail");
}

TEST(LinkPacket, MessageFlushDropsUnreadInputAndTakesKind) {
    std::string wire = packet(3, item(9, "one") + item(9, "two")) + packet(1, item(9, "next"));
    Reader r(wire);
    link_stream* s = r.stream.get();
    char buffer[8] = {};
    ASSERT_EQ(link_read_item_data(s, buffer, sizeof buffer, nullptr), 1);
    EXPECT_STREQ(buffer, "one");
    EXPECT_EQ(s->kind, 3) << "the kind of the packet read";

    ASSERT_EQ(link_write_item(s, 8, 2, "ok"), 1);
    ASSERT_EQ(server_message_flush(s), 1);
    EXPECT_EQ(r.link.output, packet(3, item(8, "ok"))) << "a reply repeats the kind read";

    std::memset(buffer, 0, sizeof buffer);
    ASSERT_EQ(link_read_item_data(s, buffer, sizeof buffer, nullptr), 1);
    EXPECT_STREQ(buffer, "next") << "\"two\" was dropped with its packet";
    EXPECT_EQ(s->kind, 1);
}

}  // namespace
