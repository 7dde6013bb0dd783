// The chain state's policy part and the policy value types.
#include <gtest/gtest.h>

#include "pyxchainstate.h"

namespace {

PYXCertPolicy pol(std::vector<unsigned long> arcs) {
    return PYXCertPolicy(std::move(arcs));
}

PYXPolicySet setOf(std::vector<PYXCertPolicy> ps) {
    PYXPolicySet s(false);
    for (const PYXCertPolicy& p : ps) s.insert(p);
    return s;
}

std::vector<PYXCertPolicy> elements(const PYXPolicySet& s) {
    return std::vector<PYXCertPolicy>(s.begin(), s.end());
}

const PYXCertPolicy P = pol({1, 2, 3});
const PYXCertPolicy Q = pol({1, 2, 4});
const PYXCertPolicy R = pol({1, 2, 5});

}  // namespace

TEST(PYXChainStatePolicy, OneCertificatePath) {
    PYXChainState s(1);
    EXPECT_EQ(1u, s.getPosition());
    EXPECT_EQ(2u, s.explicitPolicyPosition);
    EXPECT_EQ(2u, s.policyMappingPosition);
    EXPECT_FALSE(s.explicitPolicySet);
    EXPECT_FALSE(s.policyMappingSet);
    EXPECT_TRUE(s.initialPolicies.isAny());
    EXPECT_TRUE(s.acceptablePolicies.isAny());
    EXPECT_TRUE(s.permitted.unboundedConstraints());
    EXPECT_FALSE(s.excluded.unboundedConstraints());
    EXPECT_FALSE(s.excluded.haveConstraints());
    EXPECT_TRUE(s.mappings.empty());
}

TEST(PYXChainStatePolicy, PositionsOnlyFall) {
    const std::uint32_t orders[][2] = {{5, 3}, {3, 5}};
    for (const auto& o : orders) {
        PYXChainState s(9);
        s.updateExplicitPolicyState(o[0]);
        EXPECT_TRUE(s.explicitPolicySet);
        s.updateExplicitPolicyState(o[1]);
        EXPECT_EQ(3u, s.explicitPolicyPosition) << o[0];
        s.updatePolicyMappingState(o[0]);
        EXPECT_TRUE(s.policyMappingSet);
        s.updatePolicyMappingState(o[1]);
        EXPECT_EQ(3u, s.policyMappingPosition) << o[0];
    }
}

TEST(PYXCertPolicy, Order) {
    EXPECT_TRUE(pol({1, 2, 3}) < pol({1, 2, 3, 4}));
    EXPECT_TRUE(pol({1, 2, 3, 4}) < pol({1, 2, 4}));
    EXPECT_FALSE(pol({1, 2, 4}) < pol({1, 2, 3, 4}));
    EXPECT_TRUE(pol({1, 2, 0xFFFFFFFFul}) == pol({1, 2, 0xFFFFFFFFul}));
    EXPECT_TRUE(pol({1, 2, 7}) < pol({1, 2, 0xFFFFFFFFul}));
}

TEST(PYXPolicySet, InsertionBoundsTheSet) {
    PYXPolicySet s(true);
    EXPECT_TRUE(s.isAny());
    s.insert(P);
    EXPECT_FALSE(s.isAny());
    s.insert(P);
    EXPECT_EQ(1u, s.size());
    PYXPolicySet copy = s;
    EXPECT_FALSE(copy.isAny());
    EXPECT_EQ(1u, copy.size());
}

TEST(PYXPolicySet, UnionMap) {
    struct Case {
        const char* name;
        std::vector<PYXCertPolicy> start;
        std::vector<std::pair<PYXCertPolicy, std::vector<PYXCertPolicy>>> table;
        std::vector<PYXCertPolicy> expected;
    };
    const Case cases[] = {
        {"a later entry maps an added policy", {P}, {{P, {Q}}, {Q, {R}}}, {P, Q, R}},
        {"an earlier entry is passed", {Q}, {{P, {R}}, {Q, {P}}}, {P, Q}},
        {"no entry applies", {R}, {{P, {Q}}}, {R}},
        {"empty table", {P}, {}, {P}},
    };
    for (const Case& c : cases) {
        PYXPolicyMappingTable table;
        for (const auto& e : c.table) {
            PYXPolicySet to(true);
            for (const PYXCertPolicy& p : e.second) to.insert(p);
            table.emplace(e.first, to);
        }
        PYXPolicySet s = setOf(c.start);
        s.unionMap(table);
        EXPECT_FALSE(s.isAny()) << c.name;
        EXPECT_EQ(c.expected, elements(s)) << c.name;
    }
    PYXPolicyMappingTable table;
    table.emplace(P, setOf({Q}));
    PYXPolicySet any(true);
    any.unionMap(table);
    EXPECT_TRUE(any.isAny());
    EXPECT_TRUE(any.empty());
}

TEST(PYXPolicySet, Intersects) {
    struct Case {
        const char* name;
        PYXPolicySet b;
        PYXPolicySet a;
        bool expected;
    };
    const Case cases[] = {
        {"any with any", PYXPolicySet(true), PYXPolicySet(true), true},
        {"any with empty bounded", PYXPolicySet(true), PYXPolicySet(false), false},
        {"empty bounded with any", PYXPolicySet(false), PYXPolicySet(true), false},
        {"any with {P}", PYXPolicySet(true), setOf({P}), true},
        {"{P} with any", setOf({P}), PYXPolicySet(true), true},
        {"{P1} with {P2}", setOf({P}), setOf({Q}), false},
        {"{P1, P2} with {P2}", setOf({P, Q}), setOf({Q}), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, c.b.intersects(c.a)) << c.name;
    }
}
