#include "asnbuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coretestsupport.h"
#include "pyxsystem.h"
#include "testsupport.h"

namespace {

std::string bytes(const PYXASNCBuffer& v) {
    return std::string(reinterpret_cast<const char*>(v.current), v.current ? v.remaining : 0);
}

bool all_zero(const std::string& b) {
    return b.find_first_not_of('\0') == std::string::npos;
}

}  // namespace

TEST(PYXASNBuffer, GrowsIn64ByteStepsAboveTheRequest) {
    PYXASNBuffer b;
    EXPECT_EQ(0u, b.get_capacity());
    b.extend(10);
    EXPECT_EQ(64u, b.get_capacity());
    b.extend(64);
    EXPECT_EQ(192u, b.get_capacity()) << "the next multiple of 64 strictly above 64 + 64";
    PYXASNBuffer sized(128);
    EXPECT_EQ(192u, sized.get_capacity());

    PYXASNBuffer ones;
    coretest::HeapSpy spy;
    for (int i = 0; i < 64; ++i) ones.append(static_cast<unsigned char>(i));
    EXPECT_EQ(1, spy.allocations) << "64 single-byte appends grow once";
    EXPECT_EQ(64u, ones.remaining);
    EXPECT_EQ(128u, ones.get_capacity());
}

TEST(PYXASNBuffer, AppendsEveryForm) {
    PYXASNBuffer b;
    unsigned char raw[] = {0x01, 0x02};
    b.append(raw, 2);
    b.append("ab");
    b.append_int(-42);
    b.append(static_cast<unsigned char>(0xFF));
    unsigned char view[] = {0x09, 0x08, 0x07};
    PYXASNCBuffer v(view, 3);
    v.current += 1;
    v.remaining -= 1;
    b.append(v);
    EXPECT_EQ("01 02 61 62 2D 34 32 FF 08 07", pyxtest::hex(bytes(b)));
    b.append(b);  // from its own block, which may move
    EXPECT_EQ(20u, b.remaining);
    EXPECT_EQ(bytes(b).substr(0, 10), bytes(b).substr(10));
    EXPECT_EQ(ASN_INVALID_PARAMETER, b.append(static_cast<const unsigned char*>(nullptr), 3));
}

// Short appends that fit the block, of every length up to a little over
// 16 bytes, from outside and from the buffer's own bytes (overlapping where
// they are written or not).
TEST(PYXASNBuffer, ShortAppendsThatFitCopyEveryByte) {
    for (std::uint32_t n = 1; n <= 18; ++n) {
        std::string source;
        for (std::uint32_t i = 0; i < n; ++i) source.push_back(static_cast<char>(0x41 + i));
        PYXASNBuffer b;
        b.extend(256);
        b.append(reinterpret_cast<const unsigned char*>("xyz"), 3);
        b.append(reinterpret_cast<const unsigned char*>(source.data()), n);
        EXPECT_EQ("xyz" + source, bytes(b)) << n << " bytes from outside";
        // The last n bytes written, appended again.
        std::string before = bytes(b);
        b.append(b.current + b.remaining - n, n);
        EXPECT_EQ(before + before.substr(before.size() - n), bytes(b)) << n << " bytes of its own";
        // Bytes straddling the end of what is written: the first n - 1 after it.
        unsigned char* end = b.current + b.remaining;
        std::memset(end, 0x2E, 32);
        before = bytes(b);
        b.append(end - 1, n);
        EXPECT_EQ(before + before.back() + std::string(n - 1, '.'), bytes(b))
            << n << " bytes overlapping the end";
    }
}

TEST(PYXASNBuffer, SensitiveBuffersWipeEveryBlockTheyLeave) {
    std::string keyText(60, 'K');
    const unsigned char* key = reinterpret_cast<const unsigned char*>(keyText.data());
    {
        coretest::HeapSpy spy;
        PYXASNBuffer* secret = new PYXASNBuffer(PYXASN_SENSITIVE);
        secret->append(key, 60);
        secret->append(key, 60);  // grows
        ASSERT_EQ(1u, spy.freedBlocks.size()) << "growth moves to a fresh block";
        EXPECT_TRUE(all_zero(spy.freedBlocks[0])) << "the old block is zeroed before it is freed";
        EXPECT_EQ(std::string(120, 'K'), bytes(*secret)) << "and the bytes moved";

        unsigned char* block = secret->get_block();
        std::uint32_t capacity = secret->get_capacity();
        secret->clear();
        EXPECT_TRUE(all_zero(std::string(reinterpret_cast<char*>(block), capacity)))
            << "clear zeroes the whole capacity, not just the written bytes";
        secret->append(key, 10);
        delete secret;
        ASSERT_EQ(2u, spy.freedBlocks.size());
        EXPECT_TRUE(all_zero(spy.freedBlocks[1])) << "destruction wipes";
    }
    coretest::HeapSpy spy;
    PYXASNBuffer* plain = new PYXASNBuffer();
    plain->append(key, 10);
    delete plain;
    ASSERT_EQ(1u, spy.freedBlocks.size());
    EXPECT_EQ(std::string(10, 'K'), spy.freedBlocks[0].substr(0, 10))
        << "an ordinary buffer is not wiped";
}

TEST(PYXASNBuffer, LengthCanBeSetAfterFillingInPlace) {
    PYXASNBuffer b(16);
    std::memcpy(b.get_block(), "filled", 6);
    EXPECT_EQ(0, b.set_length(6));
    EXPECT_EQ("filled", bytes(b));
    EXPECT_EQ(ASN_INVALID_LENGTH, b.set_length(b.get_capacity() + 1));
    EXPECT_EQ(6u, b.remaining);
    unsigned char* block = b.get_block();
    b.detach();
    EXPECT_EQ(nullptr, b.get_block());
    EXPECT_EQ(0u, b.remaining);
    pyx_free(block);  // ours now
}

TEST(PYXASNCBuffer, ViewsReadCompareAndSpotEndOfContents) {
    unsigned char data[] = {0x01, 0x02, 0x00};
    PYXASNCBuffer v(data, 3);
    EXPECT_EQ(0x02, v[1]);
    EXPECT_EQ(0, v[3]) << "beyond the view reads 0";
    v[7] = 0x55;
    EXPECT_EQ(0, v[7]) << "a write beyond the view is never read back";

    unsigned char zeros[] = {0x00, 0x00};
    EXPECT_TRUE(PYXASNCBuffer::check_EOC(PYXASNCBuffer(zeros, 2)));
    EXPECT_FALSE(PYXASNCBuffer::check_EOC(PYXASNCBuffer(zeros, 1))) << "one byte left";

    struct Case {
        std::vector<unsigned char> a, b;
        int expected;
    } cases[] = {
        {{1, 2}, {1, 2, 0}, -1}, {{2}, {1}, 1}, {{1, 2}, {1, 3}, -1},
        {{0xFF}, {0x01}, 1},     {{}, {}, 0},
    };
    for (Case& c : cases) {
        PYXASNCBuffer a(c.a.data(), c.a.size()), b(c.b.data(), c.b.size());
        EXPECT_EQ(c.expected, PYXASNCBuffer::compare(a, b))
            << pyxtest::hex(c.a.data(), c.a.size()) << " vs "
            << pyxtest::hex(c.b.data(), c.b.size());
    }

    PYXASNCBuffer moved(data, 3);
    moved.current += 2;
    moved.remaining = 1;
    PYXASNCBuffer copy;
    copy = moved;
    copy.reset();
    EXPECT_EQ(3u, copy.remaining) << "reset goes back to the start";
}

TEST(AsnCodec, IdentifierOctets) {
    struct Case {
        const char* name;
        std::vector<unsigned char> in;
        int rc;
        std::uint32_t cls, constructed, tag, used;
    } cases[] = {
        {"universal SEQUENCE", {0x30}, 0, 0, 1, 16, 1},
        {"context 0 primitive", {0x80, 0x01}, 0, 2, 0, 0, 1},
        {"private constructed 30", {0xFE}, 0, 3, 1, 30, 1},
        {"high tag 33", {0x9F, 0x21}, 0, 2, 0, 33, 2},
        {"high tag 128", {0x9F, 0x81, 0x00}, 0, 2, 0, 128, 3},
        {"high tag, largest 32-bit", {0x5F, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 0, 1, 0, 0xFFFFFFFFu, 6},
        {"high tag past 32 bits",
         {0x5F, 0x90, 0x80, 0x80, 0x80, 0x00},
         ASN_INVALID_ENCODING,
         0,
         0,
         0,
         0},
        {"high tag 31", {0x9F, 0x1F}, 0, 2, 0, 31, 2},
        {"long form below 31", {0x9F, 0x1E}, ASN_INVALID_ENCODING, 0, 0, 0, 0},
        {"long form of tag 0", {0x1F, 0x00}, ASN_INVALID_ENCODING, 0, 0, 0, 0},
        {"leading 80 in the tag octets", {0x9F, 0x80, 0x21}, ASN_INVALID_ENCODING, 0, 0, 0, 0},
        {"high tag cut short", {0x9F}, ASN_NO_MORE_DATA, 0, 0, 0, 0},
        {"high tag unterminated", {0x9F, 0x81}, ASN_NO_MORE_DATA, 0, 0, 0, 0},
        {"nothing", {}, ASN_NO_MORE_DATA, 0, 0, 0, 0},
    };
    for (Case& c : cases) {
        unsigned char* pos = c.in.data();
        std::uint32_t remaining = c.in.size(), tag = 7, constructed = 7, cls = 7;
        int rc = pyxasn_GetType(&pos, &remaining, &tag, &constructed, &cls);
        std::string input = pyxtest::hex(c.in.data(), c.in.size());
        EXPECT_EQ(c.rc, rc) << c.name << ": " << input;
        if (rc == 0) {
            EXPECT_EQ(c.cls, cls) << c.name;
            EXPECT_EQ(c.constructed, constructed) << c.name;
            EXPECT_EQ(c.tag, tag) << c.name;
            EXPECT_EQ(c.used, c.in.size() - remaining) << c.name;
            EXPECT_EQ(c.in.data() + c.used, pos) << c.name;
        } else {
            EXPECT_EQ(c.in.data(), pos) << c.name << ": the view is unchanged";
            EXPECT_EQ(c.in.size(), remaining) << c.name;
        }
    }
}

TEST(AsnCodec, LengthOctets) {
    struct Case {
        const char* name;
        std::vector<unsigned char> in;
        int rc;
        std::uint32_t definite, length, used;
    } cases[] = {
        {"short", {0x05, 0xAA}, 0, 1, 5, 1},
        {"127", {0x7F}, 0, 1, 127, 1},
        {"indefinite", {0x80}, 0, 0, 0, 1},
        {"long 256", {0x82, 0x01, 0x00}, 0, 1, 256, 3},
        {"four octets", {0x84, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 1, 0xFFFFFFFFu, 5},
        {"beyond the input is not checked", {0x81, 0xFF}, 0, 1, 255, 2},
        {"lone 81", {0x81}, ASN_NO_MORE_DATA, 0, 0, 0},
        {"82 cut short", {0x82, 0x01}, ASN_NO_MORE_DATA, 0, 0, 0},
        {"five octets", {0x85, 0x00, 0x00, 0x00, 0x01, 0x00}, ASN_INVALID_LENGTH, 0, 0, 0},
        {"reserved FF", {0xFF}, ASN_INVALID_LENGTH, 0, 0, 0},
        {"nothing", {}, ASN_NO_MORE_DATA, 0, 0, 0},
    };
    for (Case& c : cases) {
        unsigned char* pos = c.in.data();
        std::uint32_t remaining = c.in.size(), definite = 7, length = 7;
        int rc = pyxasn_GetLength(&pos, &remaining, &definite, &length);
        std::string input = pyxtest::hex(c.in.data(), c.in.size());
        EXPECT_EQ(c.rc, rc) << c.name << ": " << input;
        if (rc == 0) {
            EXPECT_EQ(c.definite, definite) << c.name;
            EXPECT_EQ(c.length, length) << c.name;
            EXPECT_EQ(c.used, c.in.size() - remaining) << c.name;
        } else {
            EXPECT_EQ(c.in.data(), pos) << c.name << ": the view is unchanged";
            EXPECT_EQ(c.in.size(), remaining) << c.name;
        }
    }
}

TEST(AsnCodec, BitAndOctetStringContents) {
    struct Case {
        const char* name;
        std::vector<unsigned char> in;
        bool octets;
        int rc;
        std::string value;
        std::uint32_t count;  // bits or bytes
    } cases[] = {
        {"5 bits", {0x03, 0xA8}, false, 0, "A8", 5},
        {"1 bit masked", {0x07, 0xFF}, false, 0, "80", 1},
        {"masks the last byte", {0x04, 0xFF, 0xFF}, false, 0, "FF F0", 12},
        {"empty bit string", {0x00}, false, 0, "", 0},
        {"8 unused", {0x08, 0x00}, false, ASN_INVALID_ENCODING, "", 0},
        {"unused without bytes", {0x01}, false, ASN_INVALID_ENCODING, "", 0},
        {"five bytes", {0x00, 1, 2, 3, 4}, false, ASN_VALUE_OVERFLOW, "", 0},
        {"no contents", {}, false, ASN_INVALID_LENGTH, "", 0},
        {"octets", {0xDE, 0xAD}, true, 0, "DE AD", 2},
        {"no octets", {}, true, ASN_INVALID_LENGTH, "", 0},
    };
    for (Case& c : cases) {
        std::vector<unsigned char> in = c.in;
        in.push_back(0xEE);  // a byte after the contents
        std::uint32_t length = c.in.size();
        unsigned char* pos = in.data();
        std::uint32_t remaining = in.size(), count = 99;
        unsigned char* out = nullptr;
        int rc = c.octets ? pyxasn_GetOctetstringValue(&pos, &remaining, length, &out, &count)
                          : pyxasn_GetBitstringValue(&pos, &remaining, length, &out, &count);
        EXPECT_EQ(c.rc, rc) << c.name << ": " << pyxtest::hex(c.in.data(), c.in.size());
        if (rc != 0) {
            EXPECT_EQ(in.data(), pos) << c.name;
            continue;
        }
        std::uint32_t n = c.octets ? count : length - 1;
        EXPECT_EQ(c.value, pyxtest::hex(out, n)) << c.name;
        EXPECT_EQ(c.count, count) << c.name;
        EXPECT_EQ(1u, remaining) << c.name << ": the contents are consumed";
        pyx_free(out);
    }
    unsigned char shortInput[] = {0x00, 0x01};
    unsigned char* pos = shortInput;
    std::uint32_t remaining = 2, bits;
    unsigned char* out;
    EXPECT_EQ(ASN_NO_MORE_DATA, pyxasn_GetBitstringValue(&pos, &remaining, 3, &out, &bits));
    EXPECT_EQ(ASN_NO_MORE_DATA, pyxasn_GetOctetstringValue(&pos, &remaining, 3, &out, &bits));
}

TEST(PYXASNBuffer, AFailedGrowthRaisesAndKeepsTheOldBlock) {
    for (PYXASNSecurityType t : {PYXASN_ORDINARY, PYXASN_SENSITIVE}) {
        PYXASNBuffer b(t);
        b.append(reinterpret_cast<const unsigned char*>("kept"), 4);
        unsigned char* block = b.get_block();
        std::uint32_t capacity = b.get_capacity();
        {
            coretest::HeapSpy spy;
            spy.failAllocations = true;
            EXPECT_THROW(b.extend(100), PYXBadAlloc) << t;
            EXPECT_THROW(b.append(reinterpret_cast<const unsigned char*>("x"), 200), PYXBadAlloc);
        }
        // Sizes past 32 bits are refused before anything is allocated.
        EXPECT_THROW(b.extend(0xFFFFFFFFu), PYXBadAlloc);
        EXPECT_EQ(block, b.get_block());
        EXPECT_EQ(capacity, b.get_capacity());
        EXPECT_EQ("kept", bytes(b));
    }
}

// Runs of appends of one piece size: every byte lands in order, and the
// block grows a number of times that stays logarithmic in the bytes held.
TEST(PYXASNBuffer, RunsOfPiecesGrowAFewTimesAndKeepEveryByte) {
    struct Case {
        const char* name;
        std::uint32_t piece;
        int count;
        int mostGrowths;
    };
    const Case cases[] = {
        {"one piece", 1024, 1, 1},
        {"1 KiB pieces to 4 KiB", 1024, 4, 2},
        {"1 KiB pieces to 1 MiB", 1024, 1024, 11},
        {"odd pieces", 7, 3000, 10},
        {"pieces of a growth step", 64, 500, 10},
        {"pieces larger than any block yet", 70000, 6, 5},
    };
    for (const Case& c : cases) {
        PYXASNBuffer b;
        std::string expected;
        coretest::HeapSpy spy;
        for (int i = 0; i < c.count; ++i) {
            std::string piece(c.piece, static_cast<char>('A' + i % 26));
            b.append(reinterpret_cast<const unsigned char*>(piece.data()), c.piece);
            expected += piece;
        }
        EXPECT_EQ(expected, bytes(b)) << c.name;
        EXPECT_LE(spy.allocations, c.mostGrowths) << c.name;
        EXPECT_GE(b.get_capacity(), b.remaining) << c.name;
    }
}

// A caller may move the view's start inside the block (reading what was
// written); appends then go after the bytes still in view, growing or not.
TEST(PYXASNBuffer, AppendsAfterTheViewMovedWithinTheBlock) {
    struct Case {
        const char* name;
        std::uint32_t skip;  // bytes read off the front first
        std::uint32_t more;  // bytes appended then
        bool ownBytes;       // appended from the bytes still in view
    };
    const Case cases[] = {
        {"fits", 3, 10, false},
        {"grows", 3, 200, false},
        {"single byte that fits", 5, 1, false},
        {"own bytes that fit", 2, 4, true},
        {"own bytes while it grows", 1, 59, true},
    };
    for (const Case& c : cases) {
        PYXASNBuffer b;
        std::string written(60, 'w');
        for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<char>('a' + i % 26);
        b.append(reinterpret_cast<const unsigned char*>(written.data()), 60);
        b.current += c.skip;
        b.remaining -= c.skip;
        std::string kept = written.substr(c.skip);
        std::string more = c.ownBytes ? kept.substr(0, c.more) : std::string(c.more, '+');
        if (c.ownBytes)
            b.append(b.current, c.more);
        else if (c.more == 1)
            b.append(static_cast<unsigned char>('+'));
        else
            b.append(reinterpret_cast<const unsigned char*>(more.data()), c.more);
        EXPECT_EQ(kept + more, bytes(b)) << c.name;
        EXPECT_EQ(b.get_block() + c.skip, b.current) << c.name << ": the view starts where it did";
    }
}
