#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "nametestutil.h"
#include "pyxzephnames.h"
#include "zephexports.h"

namespace {

using nametest::make_name;

TEST(InternalNameSet, AddMemberPositions) {
    PYXZEPHInternalNameSet set;
    PYXZEPHInternalName* a = make_name("P\nA");
    PYXZEPHInternalName* b = make_name("P\nB");
    PYXZEPHInternalName* a2 = make_name("P\nA");
    struct Step {
        const char* name;
        PYXZEPHInternalName* n;
        unsigned status;
        int index;
        unsigned count;
    } steps[] = {
        {"into the empty set", a, 0, 1, 1},
        {"the same name again", a, 0, 1, 1},
        {"an equal name", a2, 0, 1, 1},
        {"a second name", b, 0, 2, 2},
        {"the second again", b, 0, 2, 2},
        {"null name", nullptr, 6, -7, 2},
    };
    for (const Step& s : steps) {
        int index = -7;
        EXPECT_EQ(set.AddMember(s.n, index), s.status) << s.name;
        EXPECT_EQ(index, s.index) << s.name;
        EXPECT_EQ(set.GetCount(), s.count) << s.name;
    }
    EXPECT_NE(set.GetMember(nullptr), a) << "members are copies";
    EXPECT_TRUE(*set.GetMember(nullptr) == *a);
    EXPECT_TRUE(*set.GetMember(set.GetMember(nullptr)) == *b);
    EXPECT_EQ(set.GetMember(set.GetMember(set.GetMember(nullptr))), nullptr);
    set.RemoveAllMembers();
    delete a;
    delete b;
    delete a2;
}

TEST(InternalNameSet, RemoveMember) {
    PYXZEPHInternalNameSet set;
    PYXZEPHInternalName* a = make_name("P\nA");
    PYXZEPHInternalName* b = make_name("P\nB");
    PYXZEPHInternalName* c = make_name("P\nC");
    int index = 0;
    EXPECT_EQ(set.RemoveMember(a), 6u) << "empty set";
    set.AddMember(a, index);
    set.AddMember(b, index);
    set.AddMember(c, index);
    struct Step {
        const char* name;
        PYXZEPHInternalName* n;
        unsigned status;
        std::string left;
    } steps[] = {
        {"middle member", b, 0, "P\nA|P\nC"},
        {"not a member any more", b, 6, "P\nA|P\nC"},
        {"first member", a, 0, "P\nC"},
        {"null name", nullptr, 6, "P\nC"},
        {"last member", c, 0, ""},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(set.RemoveMember(s.n), s.status) << s.name;
        EXPECT_EQ(nametest::chain_texts(set.GetMember(nullptr)), s.left) << s.name;
    }
    delete a;
    delete b;
    delete c;
}

TEST(InternalNameSet, WrapsAChainWithoutOwningIt) {
    PYXZEPHInternalName* first = make_name("P\nA");
    PYXZEPHInternalName* second = make_name("P\nB");
    first->SetNextMember(second);
    {
        PYXZEPHInternalNameSet wrapper(first);
        EXPECT_EQ(wrapper.GetMember(nullptr), first);
        EXPECT_EQ(wrapper.GetCount(), 2u);
    }
    // The wrapper is gone, the chain is still there.
    EXPECT_EQ(first->GetNextMember(), second);
    nametest::delete_chain(first);
}

TEST(InternalNameSet, CopyExpandedNameSetCollapsesDuplicates) {
    PYXZEPHInternalNameSet set;
    PYXZEPHInternalName* ab = make_name("P\nA\nB");
    PYXZEPHInternalName* bc = make_name("P\nB\nC");
    PYXZEPHInternalName* bare = make_name("Q");
    int index = 0;
    set.AddMember(ab, index);
    set.AddMember(bc, index);
    set.AddMember(bare, index);
    PYXZEPHInternalNameSet out;
    ASSERT_EQ(set.CopyExpandedNameSet(&out), 0u);
    EXPECT_EQ(nametest::chain_texts(out.GetMember(nullptr)), "P\nA|P\nB|P\nC|Q");
    EXPECT_EQ(out.GetCount(), 4u);
    EXPECT_EQ(set.CopyExpandedNameSet(nullptr), 10u);

    // A member without a path stops the expansion; what was added stays.
    PYXZEPHInternalName* noPath = make_name("\nX");
    set.AddMember(noPath, index);
    PYXZEPHInternalNameSet partial;
    EXPECT_EQ(set.CopyExpandedNameSet(&partial), 1u);
    EXPECT_EQ(partial.GetCount(), 4u);

    partial.RemoveAllMembers();
    out.RemoveAllMembers();
    set.RemoveAllMembers();
    delete ab;
    delete bc;
    delete bare;
    delete noPath;
}

// 16 threads add, count and remove names of their own on one set, and
// work on names only they use.
TEST(InternalNameSetThreads, SharedSetOwnNames) {
    PYXZEPHInternalNameSet shared;
    PYXZEPHInternalName* common = make_name("P\ncommon");
    int index = 0;
    ASSERT_EQ(shared.AddMember(common, index), 0u);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            std::string text = "P\nlabel" + std::to_string(t);
            PYXZEPHInternalName* own = make_name(text);
            for (int i = 0; i < 50; ++i) {
                int at = 0;
                if (shared.AddMember(own, at) != 0 || at < 2)
                    ++failures;
                if (shared.AddMember(common, at) != 0 || at != 1)
                    ++failures;
                if (shared.GetCount() < 2)
                    ++failures;
                PYXZEPHInternalName* chain = own->CopyExpandedName();
                if (nametest::chain_texts(chain) != text)
                    ++failures;
                nametest::delete_chain(chain);
                if (shared.RemoveMember(own) != 0)
                    ++failures;
            }
            delete own;
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(shared.GetCount(), 1u);
    shared.RemoveAllMembers();
    delete common;
}

TEST(ZephNamesExports, OnlyTheThreeClasses) {
    auto syms = zephtest::exported_symbols("libpyxzephnames.so");
    ASSERT_FALSE(syms.empty());
    for (const auto& s : syms) {
        bool ours = s.first.find("19PYXZEPHInternalName") != std::string::npos ||
                    s.first.find("22PYXZEPHInternalNameSet") != std::string::npos ||
                    s.first.find("18PYXZEPHInternalOID") != std::string::npos;
        EXPECT_TRUE(ours) << s.first;
    }
    for (const char* needed : {"_ZN19PYXZEPHInternalName3SetEP19gss_OID_desc_structP22gss_buffer_desc_struct",
                               "_ZN22PYXZEPHInternalNameSet9AddMemberEP19PYXZEPHInternalNameRi",
                               "_ZN18PYXZEPHInternalOID10OIDCheckerEP19gss_OID_desc_structS1_",
                               "_ZTI19PYXZEPHInternalName"})
        EXPECT_TRUE(syms.count(needed)) << needed;
}

}  // namespace
