// The object containers.
#include "asncontainer.h"

#include <gtest/gtest.h>

#include "asnprimitive.h"

namespace {

// An element that counts its destructions.
struct Tracked : PYXASNInteger {
    explicit Tracked(int* deaths) : deaths(deaths) {}
    ~Tracked() override { ++*deaths; }
    int* deaths;
};

TEST(AsnContainer, PositionsAndRefusals) {
    int deaths = 0;
    PYXASNTemplateContainer<PYXASNInteger> c;
    Tracked* a = new Tracked(&deaths);
    Tracked* b = new Tracked(&deaths);
    Tracked* x = new Tracked(&deaths);
    EXPECT_FALSE(c.push_back(nullptr));
    EXPECT_EQ(c.size(), 0u);
    EXPECT_FALSE(c.insert(0, a)) << "no element 0 to insert before";
    EXPECT_EQ(c.front(), nullptr);
    EXPECT_EQ(c.pop_back(), nullptr);
    EXPECT_TRUE(c.push_back(a));
    EXPECT_TRUE(c.push_back(b));
    EXPECT_FALSE(c.insert(2, x)) << "insert cannot append";
    EXPECT_TRUE(c.insert(1, x));
    EXPECT_EQ(c[1], x);
    EXPECT_EQ(c[3], nullptr);
    EXPECT_EQ(c.front(), a);
    EXPECT_EQ(c.back(), b);
    EXPECT_EQ(c.erase(5), nullptr);
    EXPECT_EQ(c.size(), 3u);
    EXPECT_EQ(c.erase(1), x);
    delete x;
    EXPECT_TRUE(c.push_front(x = new Tracked(&deaths)));
    EXPECT_EQ(c.front(), x);
    const PYXASNTemplateContainer<PYXASNInteger>& cc = c;
    EXPECT_EQ(cc[0], x);
    EXPECT_EQ(cc.back(), b);
    EXPECT_EQ(deaths, 1);
}

TEST(AsnContainer, OwnershipAtDestruction) {
    int deaths = 0;
    {
        PYXASNTemplateContainer<PYXASNInteger> owning(1);
        for (int i = 0; i < 3; ++i) owning.push_back(new Tracked(&deaths));
    }
    EXPECT_EQ(deaths, 3);

    deaths = 0;
    Tracked* kept[3];
    {
        PYXASNTemplateContainer<PYXASNInteger> borrowing(0);
        for (Tracked*& k : kept) borrowing.push_back(k = new Tracked(&deaths));
    }
    EXPECT_EQ(deaths, 0);
    for (Tracked* k : kept) delete k;

    deaths = 0;
    PYXASNInteger* taken;
    {
        PYXASNTemplateContainer<PYXASNInteger> owning(1);
        owning.push_back(new Tracked(&deaths));
        owning.push_back(new Tracked(&deaths));
        taken = owning.pop_front();
    }
    EXPECT_EQ(deaths, 1) << "a popped element belongs to the caller";
    delete taken;
    EXPECT_EQ(deaths, 2);
}

}  // namespace
