#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "qvlprops.h"
#include "qvltest.h"
#include "testsupport.h"

namespace {

bool inside(const qvl_pool& pool, const void* p) {
    const char* c = static_cast<const char*>(p);
    return c >= pool.buf && c < pool.buf + pool.size;
}

}  // namespace

TEST(Pool, TheFixedBufferServesFirstThenOverflowBlocks) {
    alignas(8) static char buffer[16384];
    qvl_pool pool;
    pool_init(&pool, buffer, sizeof buffer);
    char* previous = nullptr;
    for (int i = 1; i <= 2048; ++i) {
        char* p = static_cast<char*>(pool_alloc(&pool, 1));
        ASSERT_TRUE(inside(pool, p)) << "call " << i;
        if (previous) {
            ASSERT_EQ(previous + 8, p) << "one byte takes eight, call " << i;
        }
        previous = p;
    }
    EXPECT_EQ(16384, pool.pos);
    EXPECT_EQ(0, pool.dyn_pos);

    void* spill = pool_alloc(&pool, 1);
    ASSERT_NE(nullptr, spill);
    EXPECT_FALSE(inside(pool, spill)) << "the 2049th call goes to an overflow block";
    EXPECT_EQ(1, pool.dyn_pos);
    EXPECT_EQ(10, pool.dyn_size);
    for (int i = 0; i < 24; ++i) ASSERT_NE(nullptr, pool_alloc(&pool, 100));
    EXPECT_EQ(25, pool.dyn_pos);
    EXPECT_EQ(30, pool.dyn_size) << "the block list grows by ten";

    pool_reset(&pool);
    EXPECT_EQ(0, pool.pos);
    EXPECT_EQ(0, pool.dyn_pos);
    EXPECT_EQ(30, pool.dyn_size) << "the list stays for the next request";
    EXPECT_EQ(buffer, pool_alloc(&pool, 5)) << "the buffer is used again from its start";
    pool_destroy(&pool);
    EXPECT_EQ(nullptr, pool.dynamic);
    EXPECT_EQ(0, pool.dyn_size);
}

TEST(Pool, StringsAndSmallCases) {
    alignas(8) char buffer[64];
    qvl_pool pool;
    pool_init(&pool, buffer, sizeof buffer);
    EXPECT_EQ(nullptr, pool_alloc(&pool, 0));
    EXPECT_EQ(nullptr, pool_realloc(&pool, nullptr, 0));

    char* empty = pool_strdup(&pool, "");
    ASSERT_NE(nullptr, empty);
    EXPECT_STREQ("", empty);
    EXPECT_EQ(empty, pool_strdup(&pool, "")) << "one shared empty text";
    EXPECT_EQ(0, pool.pos) << "the empty text takes no space";

    char* copy = pool_strdup(&pool, "hello");
    EXPECT_STREQ("hello", copy);
    EXPECT_TRUE(inside(pool, copy));
    EXPECT_EQ(8, pool.pos);
    EXPECT_EQ(nullptr, pool_strdup(&pool, nullptr));

    void* bigger = pool_realloc(&pool, copy, 20);
    ASSERT_NE(nullptr, bigger);
    EXPECT_EQ(32, pool.pos);
    pool_destroy(&pool);
}

TEST(Pool, BlocksAreAlignedForPointersInAMisalignedBuffer) {
    alignas(8) char raw[72];
    qvl_pool pool;
    pool_init(&pool, raw + 3, 64);
    for (int i = 0; i < 6; ++i) {
        void* p = pool_alloc(&pool, 3);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % 8) << "block " << i;
    }
    pool_destroy(&pool);
}

TEST(Pool, DumpShowsEveryField) {
    alignas(8) char buffer[32];
    qvl_pool pool;
    pool_init(&pool, buffer, sizeof buffer);
    pool_alloc(&pool, 9);
    pyxtest::TempDir dir;
    FILE* f = std::fopen(dir.file("dump").c_str(), "w");
    ASSERT_NE(nullptr, f);
    pool_dump(&pool, f);
    std::fclose(f);
    std::string dump = pyxtest::read_file(dir.file("dump"));
    EXPECT_TRUE(shape_match(dump,
                            "Dumping for pool [{x+}]\n"
                            "size             [32]\n"
                            "pos              [16]\n"
                            "buf              [{x+}]\n"
                            "dyn_size         [0]\n"
                            "dyn_pos          [0]\n"
                            "dynamic          [0]\n"))
        << dump;
    pool_destroy(&pool);
}
