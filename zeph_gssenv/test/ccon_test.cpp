// Credential containers: keys, refusals and the elements made from records.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "asnkeyrecord.h"
#include "envtestutil.h"
#include "pyxasnutility.h"

using namespace zephenvtest;

namespace {

struct Built {
    OM_uint32 major;
    unsigned minor;
    std::vector<std::string> labels;
    std::vector<std::int32_t> masks;
};

Built build(Container& c, std::uint32_t usage, const char* label) {
    PYXASNKeyRecordContainer* records = nullptr;
    managers().getCCMgr().getCredContDBMgrPtr(c.key(), records);
    auto* elements = new PYXZEPHContainer;
    gss_buffer_desc wanted = {label ? std::strlen(label) : 0, const_cast<char*>(label)};
    Built out;
    out.minor = 99;
    out.major = PYXZEPHContainerUtility::BuildZEPHContainerWithRecords(
        &out.minor, managers().getCCMgr(), c.handle(), elements, records, usage,
        label ? &wanted : nullptr);
    for (PYXZEPHContainerElement* e : *elements) {
        unsigned s = 1;
        out.labels.push_back(static_cast<const char*>(e->GetLabel(s)->value));
        EXPECT_EQ(s, 0u);
        out.masks.push_back(e->GetKeyUsageBitmask(s));
        EXPECT_NE(e->GetPrivateKey(s), nullptr);
        EXPECT_NE(e->GetCertificate(s), nullptr);
    }
    EXPECT_EQ(PYXZEPHContainerUtility::DestroyZEPHContainer(nullptr, elements), 0u);
    return out;
}

// The records of keys.kdb with the label of one record given to another.
std::unique_ptr<PYXASNKeyRecordContainer> relabelled(const char* from, const char* to) {
    auto records = Keyrings::get().records("keys.kdb");
    for (unsigned i = 0; i < records->size(); ++i) {
        PYXASNKeyRecord& r = *(*records)[i];
        if (PYXZEPHContainerUtility::labelOf(r) == from) {
            r.label.select(0);
            r.label.printableString.set_value_C(to);
        }
    }
    return records;
}

TEST(ContainerElements, UsageAndLabelTable) {
    Container c("keys.kdb");
    using V = std::vector<std::string>;
    using M = std::vector<std::int32_t>;
    struct Case {
        const char* name;
        std::uint32_t usage;
        const char* label;
        OM_uint32 major;
        unsigned minor;
        V labels;
        M masks;
    } cases[] = {
        {"encrypt only: every key, mask 0", 0x08, nullptr, GSS_S_COMPLETE, 0,
         V{"signer", "nonrep", "kenc", "denc", "plain"}, M{0, 0, 0, 0, 0}},
        {"verify only: every key, mask 0", 0x40, nullptr, GSS_S_COMPLETE, 0,
         V{"signer", "nonrep", "kenc", "denc", "plain"}, M{0, 0, 0, 0, 0}},
        {"sign: signing keys and keys without KeyUsage", 0x20, nullptr, GSS_S_COMPLETE, 0,
         V{"signer", "nonrep", "plain"}, M{1, 2, -1}},
        {"decrypt: both encipherment bits and no KeyUsage", 0x10, nullptr, GSS_S_COMPLETE, 0,
         V{"kenc", "denc", "plain"}, M{4, 8, -1}},
        {"sign and decrypt", 0x30, nullptr, GSS_S_COMPLETE, 0,
         V{"signer", "nonrep", "kenc", "denc", "plain"}, M{1, 2, 4, 8, -1}},
        {"one label", 0x78, "denc", GSS_S_COMPLETE, 0, V{"denc"}, M{8}},
        {"a label without a key", 0x78, "root", GSS_S_BAD_NAME, 10, V{}, M{}},
        {"an unknown label", 0x78, "nobody", GSS_S_BAD_NAME, 10, V{}, M{}},
        {"a label the usage refuses", 0x20, "kenc", GSS_S_BAD_NAME, 10, V{}, M{}},
        {"usage zero", 0, nullptr, GSS_S_FAILURE, 10, V{}, M{}},
    };
    for (const Case& k : cases) {
        Built b = build(c, k.usage, k.label);
        EXPECT_EQ(b.major, k.major) << k.name;
        EXPECT_EQ(b.minor, k.minor) << k.name;
        EXPECT_EQ(b.labels, k.labels) << k.name;
        EXPECT_EQ(b.masks, k.masks) << k.name;
    }
}

TEST(ContainerElements, SharedLabelYieldsTheFirstRecordOnly) {
    Container c("keys.kdb", relabelled("nonrep", "signer"));
    Built b = build(c, 0x78, "signer");
    ASSERT_EQ(b.labels, std::vector<std::string>{"signer"});
    EXPECT_EQ(b.masks, std::vector<std::int32_t>{1});
}

TEST(ContainerElements, DestroyWithANullElement) {
    auto* elements = new PYXZEPHContainer;
    elements->push_back(new PYXZEPHContainerElement);
    elements->push_back(nullptr);
    elements->push_back(new PYXZEPHContainerElement);
    unsigned minor = 0;
    EXPECT_EQ(PYXZEPHContainerUtility::DestroyZEPHContainer(&minor, elements), 10u);
    EXPECT_EQ(minor, 10u);
}

TEST(ContainerManager, KeysCountFromOneAndStayUniqueAfterTheWrap) {
    PYXZEPHCConManager& m = managers().getCCMgr();
    ASSERT_EQ(m.getCount(), 0u);
    m.setLastKey(0);
    Container a("keys.kdb");
    Container b("kenc.kdb");
    EXPECT_EQ(a.key(), 1u);
    EXPECT_EQ(b.key(), 2u);
    m.setLastKey(0xFFFFFFFFu);
    Container c("keys.kdb");
    EXPECT_EQ(c.key(), 3u);
    EXPECT_EQ(PYXZEPHCConManager::keyOf(c.handle()), 3u);
    EXPECT_EQ(m.getCount(), 3u);
}

TEST(ContainerManager, LookupsAndRefusals) {
    PYXZEPHCConManager& m = managers().getCCMgr();
    std::uint32_t key = 0;
    {
        Container c("keys.kdb");
        key = c.key();
        gss_buffer_t name = nullptr, password = nullptr;
        ASSERT_EQ(m.getCredContName(key, name), 0u);
        EXPECT_EQ(std::string(static_cast<char*>(name->value), name->length), c.name());
        ASSERT_EQ(m.getCredContPassword(key, password), 0u);
        EXPECT_STREQ(static_cast<char*>(password->value), kPassword);
        EXPECT_TRUE(m.handleIsValid(key));
        std::uint32_t cred = c.credential(0x78);
        EXPECT_EQ(m.remove(key), PYXZEPH_CONTAINER_IN_USE);
        EXPECT_TRUE(m.handleIsValid(key));
        PYXZEPHContainer* elements = nullptr;
        ASSERT_EQ(managers().getCRMgr().remove(cred, elements), 0u);
        PYXZEPHContainerUtility::DestroyZEPHContainer(nullptr, elements);
    }
    EXPECT_FALSE(m.handleIsValid(key));
    struct Case {
        const char* name;
        unsigned status;
    } cases[] = {
        {"remove", m.remove(key)},
        {"records", [&] {
             PYXASNKeyRecordContainer* r = nullptr;
             return m.getCredContDBMgrPtr(key, r);
         }()},
        {"name", [&] {
             gss_buffer_t b = nullptr;
             return m.getCredContName(key, b);
         }()},
        {"password", [&] {
             gss_buffer_t b = nullptr;
             return m.getCredContPassword(key, b);
         }()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.status, PYXZEPH_NO_CONTAINER) << c.name;
    EXPECT_EQ(m.getValManager(key), nullptr);
}

}  // namespace
