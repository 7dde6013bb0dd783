// The host callbacks that the kit takes its memory through.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "kit.h"
#include "pyxsystem.h"

// This test program's own core allocator entries, which the host callbacks
// bind to, so that one reallocation can be made to fail and the freed block
// be seen. They behave as the core's otherwise.
namespace {
std::atomic<bool> g_failNextRealloc{false};
std::atomic<void*> g_lastFreed{nullptr};
}  // namespace

void* pyx_realloc(void* p, unsigned size, void*) {
    if (g_failNextRealloc.exchange(false)) {
        return nullptr;
    }
    return std::realloc(p, size);
}

void pyx_free(void* p, void*) {
    g_lastFreed = p;
    std::free(p);
}

TEST(KitHost, MemoryCallbacks) {
    unsigned char a[4] = {1, 2, 3, 4};
    unsigned char b[4] = {1, 2, 3, 5};
    const unsigned char one = 0x01, two = 0x02;
    EXPECT_EQ(-1, kit_host_compare(&one, &two, 1));
    EXPECT_EQ(1, kit_host_compare(&two, &one, 1));
    EXPECT_EQ(0, kit_host_compare(&one, &two, 0));
    EXPECT_EQ(0, kit_host_compare(a, b, 3));
    EXPECT_EQ(-1, kit_host_compare(a, b, 4));
    unsigned char hi = 0x80, lo = 0x7F;
    EXPECT_EQ(1, kit_host_compare(&hi, &lo, 1));  // unsigned bytes

    kit_host_fill(a, 0xAA, 0);
    EXPECT_EQ(1, a[0]);
    kit_host_fill(a, 0xAA, 2);
    EXPECT_EQ(0xAA, a[1]);
    EXPECT_EQ(3, a[2]);
    kit_host_copy(a, b, 0);
    kit_host_copy(a, b, 4);
    EXPECT_EQ(0, std::memcmp(a, b, 4));
    unsigned char m[6] = {1, 2, 3, 4, 5, 6};
    kit_host_move(m + 1, m, 5);
    EXPECT_EQ(0, std::memcmp(m, "\x01\x01\x02\x03\x04\x05", 6));

    char text[8];
    EXPECT_EQ(text, kit_host_strcpy(text, "abc"));
    EXPECT_STREQ("abc", text);
    EXPECT_EQ(3u, kit_host_strlen(text));
    EXPECT_EQ(0u, kit_host_strlen(""));

    void* zero = kit_host_alloc(0);
    ASSERT_NE(nullptr, zero);
    static_cast<unsigned char*>(zero)[0] = 1;  // one usable byte
    void* grown = kit_host_realloc(zero, 0);
    ASSERT_NE(nullptr, grown);
    kit_host_free(grown);
    void* fresh = kit_host_realloc(nullptr, 32);
    ASSERT_NE(nullptr, fresh);
    std::memset(fresh, 0, 32);
    kit_host_free(fresh);
    kit_host_free(nullptr);
}

TEST(KitHost, AFailedReallocationFreesTheOldBlock) {
    void* block = kit_host_alloc(16);
    ASSERT_NE(nullptr, block);
    g_failNextRealloc = true;
    EXPECT_EQ(nullptr, kit_host_realloc(block, 64));
    EXPECT_EQ(block, g_lastFreed.load());
}
