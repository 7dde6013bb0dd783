// The handle table: generations, kinds, reuse and concurrent use.
#include "tlshandles.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

struct Obj : TLSHandleObject {
    explicit Obj(Kind k) : TLSHandleObject(k) {}
};

std::shared_ptr<TLSHandleObject> env() {
    return std::make_shared<Obj>(TLSHandleObject::Kind::Environment);
}

TEST(TLSHandles, LookupsByCase) {
    TLSHandleTable table;
    std::uint32_t live = table.add(env());
    std::uint32_t closed = table.add(env());
    ASSERT_TRUE(table.remove(closed, TLSHandleObject::Kind::Environment));
    std::uint32_t reused = table.add(env());  // takes a free slot, new generation
    struct Case {
        const char* name;
        std::uint32_t handle;
        TLSHandleObject::Kind kind;
        bool found;
    } cases[] = {
        {"live", live, TLSHandleObject::Kind::Environment, true},
        {"zero", 0, TLSHandleObject::Kind::Environment, false},
        {"closed", closed, TLSHandleObject::Kind::Environment, false},
        {"reused slot", reused, TLSHandleObject::Kind::Environment, true},
        {"other kind", live, TLSHandleObject::Kind::Socket, false},
        {"foreign", 0xDEADBEEF, TLSHandleObject::Kind::Environment, false},
        {"index only", live & TLSHandleTable::kIndexMask, TLSHandleObject::Kind::Environment,
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table.find(c.handle, c.kind) != nullptr, c.found) << c.name;
    EXPECT_NE(reused, closed);
    EXPECT_EQ(reused & TLSHandleTable::kIndexMask, closed & TLSHandleTable::kIndexMask);
}

TEST(TLSHandles, SecondRemoveFails) {
    TLSHandleTable table;
    std::uint32_t h = table.add(env());
    EXPECT_TRUE(table.remove(h, TLSHandleObject::Kind::Environment));
    EXPECT_FALSE(table.remove(h, TLSHandleObject::Kind::Environment));
}

TEST(TLSHandles, ThreadsAddFindRemove) {
    TLSHandleTable table;
    std::vector<std::thread> threads;
    std::vector<std::vector<std::uint32_t>> seen(16);
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                std::uint32_t h = table.add(env());
                seen[t].push_back(h);
                EXPECT_TRUE(table.find(h, TLSHandleObject::Kind::Environment));
                if (i % 2) {
                    EXPECT_TRUE(table.remove(h, TLSHandleObject::Kind::Environment));
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    std::set<std::uint32_t> live;
    for (auto& v : seen) {
        for (std::uint32_t h : v) {
            if (table.find(h, TLSHandleObject::Kind::Environment)) {
                EXPECT_TRUE(live.insert(h).second);
            }
        }
    }
    EXPECT_EQ(live.size(), 16u * 250u);
}

}  // namespace
