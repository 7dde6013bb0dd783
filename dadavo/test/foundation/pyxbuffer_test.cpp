#include "pyxbuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "coretestsupport.h"
#include "pyxexception.h"
#include "testsupport.h"

namespace {

const unsigned char* u(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}

std::string value(const PYXBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

bool sensitive(const PYXBuffer& b) {
    return static_cast<const PYXASNBuffer&>(b.get()).get_security_type() == PYXASN_SENSITIVE;
}

std::uint32_t capacity(const PYXBuffer& b) {
    return static_cast<const PYXASNBuffer&>(b.get()).get_capacity();
}

// Appends single bytes until the store's block is full.
void fill_block(PYXBuffer& b) {
    do
        b.append(1, u("f"));
    while (b.getLength() < capacity(b));
}

}  // namespace

TEST(PYXBuffer, ChangesNeverReachOtherHandles) {
    PYXBuffer a(3, u("abc"));
    PYXBuffer b(a);
    EXPECT_EQ(a.getValue(), b.getValue()) << "copies share one body";
    b.append(2, u("de"));
    EXPECT_EQ("abc", value(a));
    EXPECT_EQ("abcde", value(b));
    b.assign(1, u("z"));
    EXPECT_EQ("abc", value(a));
    EXPECT_EQ("z", value(b));
    b = a;
    EXPECT_EQ(a.getValue(), b.getValue());
    b += PYXBuffer(1, u("!"));
    EXPECT_EQ("abc!", value(b));
    a.append(1, a.getValue());  // from its own bytes
    EXPECT_EQ("abca", value(a));
}

TEST(PYXBuffer, EmptyArgumentsChangeNothing) {
    PYXBuffer b(2, u("xy"));
    b.assign(0, u("p"));
    b.assign(5, nullptr);
    b.append(0, u("p"));
    b.append(5, nullptr);
    EXPECT_EQ("xy", value(b));
    b.clear();
    EXPECT_EQ(0u, b.getLength());
    EXPECT_NE(nullptr, b.getValue());
    EXPECT_EQ(0u, PYXBuffer(0, u("x")).getLength());
    EXPECT_EQ(0u, PYXBuffer(4, nullptr).getLength());
    EXPECT_EQ(0u, PYXBuffer(static_cast<PYXASNBuffer*>(nullptr)).getLength());
}

TEST(PYXBuffer, TheSensitiveFlagFollowsTheBody) {
    PYXBuffer a(6, u("secret"));
    PYXBuffer shared(a);
    a.setSensitiveData();
    EXPECT_TRUE(sensitive(shared)) << "marking one handle marks every handle of the body";
    a.append(1, u("!"));
    EXPECT_TRUE(sensitive(a)) << "append keeps the flag";
    a.assign(2, u("pw"));
    EXPECT_TRUE(sensitive(a)) << "assign keeps the flag";
    a.clear();
    EXPECT_FALSE(sensitive(a)) << "clear starts a plain body";
    PYXBuffer empty;
    empty.setSensitiveData();
    empty.append(1, u("k"));
    EXPECT_TRUE(sensitive(empty)) << "an empty buffer marked first keeps the flag";

    coretest::HeapSpy spy;
    {
        PYXBuffer key(8, u("KEYBYTES"));
        key.setSensitiveData();
        PYXBuffer copy(key);
    }
    bool wiped = false;
    for (const std::string& block : spy.freedBlocks)
        if (block.size() >= 8 && block.find_first_not_of('\0') == std::string::npos)
            wiped = true;
    for (const std::string& block : spy.freedBlocks)
        EXPECT_EQ(std::string::npos, block.find("KEYBYTES")) << "no freed block keeps the key";
    EXPECT_TRUE(wiped);
}

TEST(PYXBuffer, TheLastHandleFreesTheBodyOnce) {
    coretest::HeapSpy spy;
    {
        PYXBuffer* first = new PYXBuffer(4, u("body"));
        PYXBuffer second(*first);
        PYXBuffer third(second);
        int freesBefore = spy.frees;
        delete first;
        EXPECT_EQ(freesBefore, spy.frees) << "an earlier handle frees nothing";
        EXPECT_EQ("body", value(third));
    }
    EXPECT_EQ(1u, spy.freedBlocks.size()) << "the block goes once, with the last handle";
}

TEST(PYXBuffer, ComparesShorterFirstThenUnsignedBytes) {
    struct Case {
        const char* name;
        std::string a, b;
        int expected;
    } cases[] = {
        {"shorter first", "\x02", std::string("\x01\x00", 2), -1},
        {"second byte", "\x01\x02", "\x01\x03", -1},
        {"equal", "\x05\x06", "\x05\x06", 0},
        {"unsigned", "\xff", "\x01", 1},
        {"both empty", "", "", 0},
    };
    for (const Case& c : cases) {
        PYXBuffer a(c.a.size(), u(c.a.data())), b(c.b.size(), u(c.b.data()));
        EXPECT_EQ(c.expected, a.compare(b))
            << c.name << ": " << pyxtest::hex(c.a) << " vs " << pyxtest::hex(c.b);
        EXPECT_EQ(c.expected, a.compare(c.b.size(), u(c.b.data()))) << c.name;
    }
}

TEST(PYXBuffer, DumpWritesLowercaseHexAndRestoresTheStream) {
    std::ostringstream out;
    out << std::hex << std::setfill('#');
    unsigned char bytes[] = {0x0A, 0xFF};
    PYXBuffer(2, bytes).dump(out);
    PYXBuffer().dump(out);
    EXPECT_EQ("0x0aff", out.str()) << "an empty buffer writes nothing";
    EXPECT_EQ('#', out.fill());
    EXPECT_FALSE(out.flags() & std::ios::hex) << "the hexadecimal flag is cleared";
}

TEST(PYXBuffer, BuildsFromTextsViewsAndStores) {
    EXPECT_EQ(2u, PYXBuffer(PYXString("ab\0c", 4)).getLength()) << "up to the first NUL";
    unsigned char raw[] = {1, 2, 3, 4};
    PYXASNCBuffer view(raw, 4);
    view.current += 1;
    view.remaining -= 1;
    EXPECT_EQ(std::string("\x02\x03\x04"), value(PYXBuffer(view)));
    PYXASNBuffer* store = new PYXASNBuffer();
    store->append(raw, 4);
    PYXBuffer adopted(store);
    EXPECT_EQ(store->current, adopted.getValue()) << "the store is taken over, not copied";
    EXPECT_EQ(4u, adopted.getLength());
    adopted.append(1, u("x"));
    adopted.append(2, u("yz"));
    EXPECT_EQ(std::string("\x01\x02\x03\x04xyz"), value(adopted)) << "appends go to the store";
    EXPECT_EQ(7u, store->remaining);
}

TEST(PYXBuffer, AFailedChangeKeepsTheOldBody) {
    PYXBuffer b(4, u("kept"));
    PYXBuffer shared(b);
    {
        coretest::HeapSpy spy;
        spy.failAllocations = true;
        EXPECT_THROW(b.append(3, u("new")), PYXBadAlloc);
        EXPECT_THROW(b.assign(3, u("new")), PYXBadAlloc);
    }
    EXPECT_EQ("kept", value(b));
    EXPECT_EQ(shared.getValue(), b.getValue()) << "still the shared body";
}

TEST(PYXBuffer, AnUnsharedBodyGrowsInPlaceWithTheSameResults) {
    PYXBuffer b;
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        char c = static_cast<char>('a' + i % 26);
        b.append(1, u(&c));
        expected += c;
    }
    EXPECT_EQ(expected, value(b));
    b.append(b.getLength(), b.getValue());  // from its own bytes, growing past the block
    EXPECT_EQ(expected + expected, value(b));

    PYXBuffer copy(b);
    b.append(1, u("!"));
    EXPECT_EQ(expected + expected, value(copy)) << "a shared body is never grown in place";
    copy.append(1, u("?"));
    EXPECT_EQ(expected + expected + "!", value(b));
    PYXBuffer last(b);
    b = PYXBuffer();
    last.append(1, u("."));
    EXPECT_EQ(expected + expected + "!.", value(last)) << "the last handle may grow it again";

    // A growing secret leaves no copy of itself behind in freed memory.
    coretest::HeapSpy spy;
    {
        PYXBuffer key(8, u("KEYBYTES"));
        key.setSensitiveData();
        for (int i = 0; i < 40; ++i) key.append(8, u("MOREKEYS"));
        EXPECT_EQ(328u, key.getLength());
        spy.failAllocations = true;
        std::string before = value(key);
        std::string big(4096, 'x');
        EXPECT_THROW(key.append(static_cast<unsigned>(big.size()), u(big.data())), PYXBadAlloc);
        EXPECT_EQ(before, value(key)) << "a failed growth keeps the value";
        spy.failAllocations = false;
    }
    for (const std::string& block : spy.freedBlocks) {
        EXPECT_EQ(std::string::npos, block.find("KEYBYTES"));
        EXPECT_EQ(std::string::npos, block.find("MOREKEYS"));
    }
}

// Runs of appends of one piece size, some from a slice of the buffer's own
// bytes taken while the block must grow: the value is every piece in order,
// whatever the body's growth.
TEST(PYXBuffer, RunsOfPiecesKeepEveryByteInOrder) {
    struct Case {
        const char* name;
        unsigned piece;
        int count;
        int ownEvery;  // every n-th piece is a slice of the buffer itself; 0: none
    };
    const Case cases[] = {
        {"single bytes", 1, 3000, 0},
        {"words", 4, 700, 0},
        {"odd pieces", 7, 500, 5},
        {"pieces of a growth step", 64, 80, 3},
        {"1 KiB pieces", 1024, 9, 0},
        {"1 KiB pieces and own slices", 1024, 9, 2},
        {"pieces past the first block", 5000, 4, 2},
    };
    for (const Case& c : cases) {
        PYXBuffer b;
        std::string expected;
        for (int i = 0; i < c.count; ++i) {
            if (c.ownEvery && i % c.ownEvery == c.ownEvery - 1 && b.getLength() >= 2) {
                // The middle of what it holds, as long as a piece where it can.
                unsigned from = b.getLength() / 3;
                unsigned n = std::min(c.piece, b.getLength() - from);
                std::string slice = expected.substr(from, n);
                b.append(n, b.getValue() + from);
                expected += slice;
            } else {
                std::string piece(c.piece, static_cast<char>('A' + i % 26));
                b.append(c.piece, u(piece.data()));
                expected += piece;
            }
            ASSERT_EQ(expected.size(), b.getLength()) << c.name << " piece " << i;
        }
        EXPECT_EQ(expected, value(b)) << c.name;
        PYXBuffer copy(b);
        b.append(c.piece, u(std::string(c.piece, '#').data()));
        EXPECT_EQ(expected, value(copy)) << c.name << ": a copy keeps its value";
    }
}

namespace {

// How a buffer stands before a single byte is appended: it is made (and
// perhaps a second handle of its body) by make.
struct Standing {
    const char* name;
    std::function<void(PYXBuffer& b, std::unique_ptr<PYXBuffer>& other)> make;
};

template <std::size_t N, class Check>
void for_each_standing(const Standing (&cases)[N], Check check) {
    for (const Standing& c : cases) {
        SCOPED_TRACE(c.name);
        PYXBuffer b;
        std::unique_ptr<PYXBuffer> other;
        c.make(b, other);
        check(b, other.get());
    }
}

}  // namespace

// A single byte goes its own way: inline while the block has room, else by
// value to the code that grows or replaces the body. The byte appended is
// the buffer's own first one.
TEST(PYXBuffer, ASingleByteIsReadBeforeTheBodyGrowsOrIsReplaced) {
    const Standing cases[] = {
        {"with room in its block",
         [](PYXBuffer& b, std::unique_ptr<PYXBuffer>&) { b.append(3, u("abc")); }},
        {"its block full, so it grows",
         [](PYXBuffer& b, std::unique_ptr<PYXBuffer>&) {
             b.append(3, u("abc"));
             fill_block(b);
         }},
        {"shared, so it is copied",
         [](PYXBuffer& b, std::unique_ptr<PYXBuffer>& other) {
             b.append(3, u("abc"));
             other = std::make_unique<PYXBuffer>(b);
         }},
        {"its block full and shared",
         [](PYXBuffer& b, std::unique_ptr<PYXBuffer>& other) {
             b.append(3, u("abc"));
             fill_block(b);
             other = std::make_unique<PYXBuffer>(b);
         }},
        {"a store taken over",
         [](PYXBuffer& b, std::unique_ptr<PYXBuffer>&) {
             auto* store = new PYXASNBuffer;
             store->append(u("abc"), 3);
             b = PYXBuffer(store);
         }},
    };
    for_each_standing(cases, [](PYXBuffer& b, const PYXBuffer* other) {
        const std::string before = value(b);
        b.append(1, b.getValue());
        EXPECT_EQ(before + "a", value(b));
        if (other) {
            EXPECT_EQ(before, value(*other)) << "the other handle keeps its bytes";
        }
        b.append(1, b.getValue() + b.getLength() - 1);
        EXPECT_EQ(before + "aa", value(b)) << "and the next byte goes inline";
    });
}

TEST(PYXBuffer, AFailedSingleByteKeepsTheOldValue) {
    const Standing cases[] = {
        {"empty", [](PYXBuffer&, std::unique_ptr<PYXBuffer>&) {}},
        {"its block full", [](PYXBuffer& b, std::unique_ptr<PYXBuffer>&) { fill_block(b); }},
        {"shared",
         [](PYXBuffer& b, std::unique_ptr<PYXBuffer>& other) {
             b.append(2, u("ab"));
             other = std::make_unique<PYXBuffer>(b);
         }},
    };
    for_each_standing(cases, [](PYXBuffer& b, const PYXBuffer* other) {
        const std::string before = value(b);
        const unsigned char* bytes = b.getValue();
        {
            coretest::HeapSpy spy;
            spy.failAllocations = true;
            EXPECT_THROW(b.append(1, u("x")), PYXBadAlloc);
        }
        EXPECT_EQ(before, value(b));
        if (other) {
            EXPECT_EQ(bytes, b.getValue()) << "still the shared body";
        }
        b.append(1, u("y"));
        EXPECT_EQ(before + "y", value(b)) << "and it takes the byte once memory is there";
    });
}

// Threads that each change their own handle of one body, made either from
// the one handle they all read at once or before they start: every thread
// sees its own bytes after the body's, and the body never changes.
TEST(PYXBuffer, HandlesOfOneBodyChangeApartOnManyThreads) {
    struct Case {
        const char* name;
        bool copiedAtOnce;  // true: all copy the one handle at the start
    };
    const Case cases[] = {
        {"copies of one handle made at once", true},
        {"a handle of its own for each thread", false},
    };
    const int kThreads = 8;
    for (const Case& c : cases) {
        for (int round = 0; round < 20; ++round) {
            // Alone and with room, so the first copies must stop it growing in place.
            PYXBuffer origin;
            origin.append(5, u("body:"));
            std::vector<PYXBuffer> own(c.copiedAtOnce ? 0 : kThreads, origin);
            std::vector<std::string> seen(kThreads);
            std::atomic<int> ready{0};
            std::atomic<bool> go{false};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    ++ready;
                    while (!go.load()) std::this_thread::yield();
                    PYXBuffer mine = c.copiedAtOnce ? PYXBuffer(origin) : own[t];
                    const unsigned char tag = static_cast<unsigned char>('a' + t);
                    for (int i = 0; i < 3; ++i) mine.append(1, &tag);
                    PYXBuffer passing(mine);  // shared again, then dropped
                    mine.append(4, u("0123"));
                    seen[t] = value(mine) + "|" + value(passing);
                });
            }
            while (ready.load() != kThreads) std::this_thread::yield();
            go = true;
            for (std::thread& th : threads) th.join();
            for (int t = 0; t < kThreads; ++t) {
                std::string tags(3, static_cast<char>('a' + t));
                ASSERT_EQ("body:" + tags + "0123|body:" + tags, seen[t])
                    << c.name << ", round " << round << ", thread " << t;
            }
            EXPECT_EQ("body:", value(origin)) << c.name;
            own.clear();
            origin.append(1, u("!"));
            EXPECT_EQ("body:!", value(origin)) << c.name << ": alone again, it grows";
        }
    }
}
