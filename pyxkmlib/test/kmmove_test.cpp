// Keys moved between key databases and certificates written out, on
// databases that kdbmake fills from openssl certificates and keys.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "asnkeyrecord.h"
#include "asnpkcs8.h"
#include "kmcrypto.h"
#include "kmdb.h"
#include "kmdbtestutil.h"
#include "kmglobal.h"
#include "kmrecords.h"
#include "pyxdbmanager.h"
#include "pyxkeyadmin.h"
#include "pyxkryutility.h"
#include "testsupport.h"

namespace {

using kmtest::keyOpens;
using kmtest::Stored;

// A label list over texts the test owns; a null text is a node without label.
class Labels {
public:
    Labels(std::initializer_list<const char*> labels) {
        m_nodes.resize(labels.size());
        unsigned i = 0;
        for (const char* l : labels) {
            m_nodes[i].label = const_cast<char*>(l);
            m_nodes[i].next = i + 1 < labels.size() ? &m_nodes[i + 1] : nullptr;
            ++i;
        }
    }
    const PYXKM_LabelList* get() const { return m_nodes.empty() ? nullptr : &m_nodes[0]; }

private:
    std::vector<PYXKM_LabelList> m_nodes;
};

// The source: root and int, leaf under int (the default), b under a CA the
// source lacks, c self-signed.
constexpr const char* kSourceEntries =
    "root:root.pem::t int:int.pem::t leaf:leaf.pem:leaf.key:d b:b.pem:b.key:- c:c.pem:c.key:-";
const std::vector<std::string> kSourceAfter{"root t", "int t", "leaf d k", "b k", "c k"};

class KMMove : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PYXKM_Init(), 0);
        kmtest::makeChain(m_files.dir());
        m_files.make("source.kdb", "spw", kSourceEntries);
        ASSERT_EQ(PYXKM_OpenKeyDb(path("source.kdb").c_str(), "spw", &m_source), 0);
    }
    void TearDown() override {
        PYXKM_CloseKeyDb(m_source);
        for (PYXKM_DB_HANDLE h : m_opened) PYXKM_CloseKeyDb(h);
    }
    std::string path(const std::string& name) const { return m_files.path(name); }
    PYXKM_DB_HANDLE open(const std::string& name, const char* password) {
        PYXKM_DB_HANDLE h = nullptr;
        EXPECT_EQ(PYXKM_OpenKeyDb(path(name).c_str(), password, &h), 0) << name;
        m_opened.push_back(h);
        return h;
    }
    // Label, flags and key presence of every record of a database file.
    std::vector<std::string> summary(const std::string& name, const char* password) {
        PYXKM_DB_HANDLE h = nullptr;
        if (PYXKM_OpenKeyDb(path(name).c_str(), password, &h) != 0)
            return {"(does not open)"};
        std::vector<std::string> out = summary(h);
        PYXKM_CloseKeyDb(h);
        return out;
    }
    static std::vector<std::string> summary(PYXKM_DB_HANDLE h) { return kmtest::summary(h); }

    kmtest::KeyFiles m_files;
    PYXKM_DB_HANDLE m_source = nullptr;
    std::vector<PYXKM_DB_HANDLE> m_opened;
};

TEST_F(KMMove, ImportTable) {
    struct Case {
        const char* name;
        const char* destination;  // kdbmake entries
        Labels labels;
        int rc;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"a missing label imports nothing", "x:c.pem::t", {"b", "nope"}, 109, {"x t"}},
        {"the named records only, not their issuers", "x:c.pem::t", {"b"}, 0, {"x t", "b k"}},
        {"a label the destination holds is kept", "b:c.pem::t", {"b", "leaf"}, 0,
         {"b t", "leaf d k"}},
        {"a certificate the destination holds is kept", "x:c.pem::t", {"c"}, 0, {"x t"}},
        {"the destination's default stays", "x:c.pem:c.key:d", {"leaf"}, 0, {"x d k", "leaf k"}},
        {"the source's default becomes the default", "x:c.pem::t", {"leaf"}, 0,
         {"x t", "leaf d k"}},
        {"a first node without label", "x:c.pem::t", {nullptr, "leaf"}, 0, {"x t"}},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string name = "dest" + std::to_string(i++) + ".kdb";
        m_files.make(name, "dpw", c.destination);
        PYXKM_DB_HANDLE dest = open(name, "dpw");
        EXPECT_EQ(PYXKM_ImportKeys(dest, path("source.kdb").c_str(), "spw", c.labels.get()), c.rc)
            << c.name;
        EXPECT_EQ(summary(dest), c.after) << c.name;
    }
    EXPECT_EQ(summary(m_source), kSourceAfter) << "the source is untouched";
}

TEST_F(KMMove, ImportedKeysOpenWithTheDestinationPassword) {
    m_files.make("dest.kdb", "dpw", "");
    PYXKM_DB_HANDLE dest = open("dest.kdb", "dpw");
    Labels labels{"leaf", "b"};
    ASSERT_EQ(PYXKM_ImportKeys(dest, path("source.kdb").c_str(), "spw", labels.get()), 0);
    for (const char* label : {"leaf", "b"}) {
        EXPECT_TRUE(keyOpens(dest, label, "dpw")) << label;
        EXPECT_FALSE(keyOpens(dest, label, "spw")) << label;
    }
}

TEST_F(KMMove, ImportArguments) {
    m_files.make("dest.kdb", "dpw", "x:c.pem::t");
    PYXKM_DB_HANDLE dest = open("dest.kdb", "dpw");
    std::string src = path("source.kdb");
    Labels labels{"leaf"};
    struct Case {
        const char* name;
        int rc;
        int expected;
    };
    const Case cases[] = {
        {"handle 0", PYXKM_ImportKeys(nullptr, src.c_str(), "spw", labels.get()), 92},
        {"no list", PYXKM_ImportKeys(dest, src.c_str(), "spw", nullptr), 58},
        {"no source", PYXKM_ImportKeys(dest, nullptr, "spw", labels.get()), 58},
        {"no password", PYXKM_ImportKeys(dest, src.c_str(), nullptr, labels.get()), 58},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rc, c.expected) << c.name;
    EXPECT_NE(PYXKM_ImportKeys(dest, src.c_str(), "wrong", labels.get()), 0);
    EXPECT_NE(PYXKM_ImportKeys(dest, path("none.kdb").c_str(), "spw", labels.get()), 0);
    EXPECT_EQ(summary(dest), (std::vector<std::string>{"x t"})) << "nothing written";
    PYXKM_DB_HANDLE closed = open("dest.kdb", "dpw");
    m_opened.pop_back();
    PYXKM_CloseKeyDb(closed);
    EXPECT_EQ(PYXKM_ImportKeys(closed, src.c_str(), "spw", labels.get()), 92);
}

TEST_F(KMMove, ExportToDatabases) {
    const std::time_t expiry = std::time(nullptr) + 86400 * 10;
    kmglobal::registryManager(m_source)->setDBPasswordExpirationTime(expiry);
    struct Case {
        const char* name;
        const char* destination;  // kdbmake entries, or null: no file
        const char* password;
        Labels labels;
        int rc;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"a new database: the key with its chain", nullptr, "dpw", {"leaf"}, 0,
         {"int t", "root t", "leaf d k"}},
        {"the default kept both ways", "x:c.pem:c.key:d", "dpw", {"leaf"}, 0,
         {"x d k", "int t", "root t", "leaf k"}},
        {"a self-signed key alone", nullptr, "dpw", {"c"}, 0, {"c k"}},
        {"a missing label writes nothing", "x:c.pem::t", "dpw", {"leaf", "nope"}, 109, {"x t"}},
        {"a wrong destination password", "x:c.pem::t", "wrong", {"leaf"}, -1, {"x t"}},
        {"a first node without label", nullptr, "dpw", {nullptr}, 0, {}},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string name = "out" + std::to_string(i++) + ".kdb";
        if (c.destination)
            m_files.make(name, "dpw", c.destination);
        int rc = PYXKM_ExportKeys(m_source, 2, path(name).c_str(), c.password, c.labels.get());
        if (c.rc < 0) {
            EXPECT_NE(rc, 0) << c.name;
        } else {
            EXPECT_EQ(rc, c.rc) << c.name;
        }
        EXPECT_EQ(summary(name, "dpw"), c.after) << c.name;
        long got = 0;
        if (!c.destination) {
            EXPECT_EQ(PYXKM_GetKeyDbPwdExpireTime(path(name).c_str(), "dpw", &got), 0) << c.name;
            EXPECT_EQ(got, static_cast<long>(expiry)) << c.name << ": the source's expiry";
        }
    }
    PYXKM_DB_HANDLE out = open("out0.kdb", "dpw");
    EXPECT_TRUE(keyOpens(out, "leaf", "dpw"));
    EXPECT_FALSE(keyOpens(out, "leaf", "spw"));
    EXPECT_EQ(summary(m_source), kSourceAfter);
}

TEST_F(KMMove, ExportWithoutAChainWritesWhatCameBefore) {
    Labels labels{"c", "b", "leaf"};
    EXPECT_EQ(PYXKM_ExportKeys(m_source, 2, path("out.kdb").c_str(), "dpw", labels.get()), 118);
    EXPECT_EQ(summary("out.kdb", "dpw"), (std::vector<std::string>{"b k", "c k"}))
        << "the keys up to the one without issuers";
}

TEST_F(KMMove, ExportTypesAndArguments) {
    Labels labels{"leaf"};
    std::string out = path("out.kdb");
    EXPECT_EQ(PYXKM_ExportKeys(m_source, 3, out.c_str(), "dpw", labels.get()), 113);
    EXPECT_EQ(PYXKM_ExportKeys(m_source, 0, out.c_str(), "dpw", labels.get()), 113);
    EXPECT_EQ(PYXKM_ExportKeys(nullptr, 2, out.c_str(), "dpw", labels.get()), 92);
    EXPECT_EQ(PYXKM_ExportKeys(m_source, 2, nullptr, "dpw", labels.get()), 58);
    EXPECT_EQ(PYXKM_ExportKeys(m_source, 2, out.c_str(), nullptr, labels.get()), 58);
    EXPECT_EQ(PYXKM_ExportKeys(m_source, 2, out.c_str(), "dpw", nullptr), 58);
    EXPECT_FALSE(kmglobal::fileExists(out.c_str()));
}

TEST_F(KMMove, ExportCertificate) {
    std::string expected = kmtest::certificateDER(path("leaf.pem"));
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(PYXKM_ExportCert(m_source, "leaf", path("a.der").c_str(), 0), 0);
    EXPECT_EQ(pyxtest::read_file(path("a.der")), expected) << "the DER as it is";
    ASSERT_EQ(PYXKM_ExportCert(m_source, "leaf", path("a.arm").c_str(), 1), 0);
    std::string decoded;
    EXPECT_EQ(pyxtest::run("openssl x509 -in " + path("a.arm") + " -outform DER", &decoded), 0);
    EXPECT_EQ(decoded, expected) << "an armour file openssl reads";
    struct Case {
        const char* name;
        int rc;
        int expected;
    };
    const Case cases[] = {
        {"handle 0", PYXKM_ExportCert(nullptr, "leaf", path("x").c_str(), 0), 92},
        {"no file name", PYXKM_ExportCert(m_source, "leaf", nullptr, 0), 58},
        {"no label", PYXKM_ExportCert(m_source, nullptr, path("x").c_str(), 0), 58},
        {"no file name before no label", PYXKM_ExportCert(m_source, nullptr, nullptr, 0), 58},
        {"a missing label", PYXKM_ExportCert(m_source, "nope", path("x").c_str(), 0), 109},
        {"a folder that does not exist",
         PYXKM_ExportCert(m_source, "leaf", path("no/such/x").c_str(), 0), 80},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rc, c.expected) << c.name;
    EXPECT_FALSE(kmglobal::fileExists(path("x").c_str()));
}

}  // namespace
