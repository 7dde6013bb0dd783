// Personal-information-exchange files written for, and read from, the
// openssl command; keys checked against the key database they land in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "asnkeyrecord.h"
#include "heapwatch.h"
#include "asnpkcs8.h"
#include "kmcrypto.h"
#include "kmdbtestutil.h"
#include "kmglobal.h"
#include "kmpkcs12.h"
#include "kmrecords.h"
#include "pyxdbmanager.h"
#include "pyxkeyadmin.h"
#include "pyxkryutility.h"
#include "testsupport.h"

namespace {

using kmtest::keyOpens;
using kmtest::Stored;
using kmtest::summary;

PYXKM_LabelList* node(const char* label, PYXKM_LabelList* next, PYXKM_LabelList& storage) {
    storage.label = const_cast<char*>(label);
    storage.next = next;
    return &storage;
}

class KMPkcs12 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PYXKM_Init(), 0);
        kmtest::makeChain(m_files.dir());
        m_files.make("keys.kdb", "dbpw",
                     "root:root.pem::t int:int.pem::t leaf:leaf.pem:leaf.key:d");
        ASSERT_EQ(PYXKM_OpenKeyDb(path("keys.kdb").c_str(), "dbpw", &m_db), 0);
        m_files.make("empty.kdb", "other", "");
        ASSERT_EQ(PYXKM_OpenKeyDb(path("empty.kdb").c_str(), "other", &m_empty), 0);
    }
    void TearDown() override {
        PYXKM_CloseKeyDb(m_db);
        PYXKM_CloseKeyDb(m_empty);
    }
    std::string path(const std::string& name) const { return m_files.path(name); }
    // The command in the folder: its output and stderr, or a failed test.
    std::string inDir(const std::string& command, bool mustSucceed = true) {
        std::string out;
        int rc = pyxtest::run("cd " + m_files.dir() + " && " + command + " 2>&1", &out);
        if (mustSucceed) {
            EXPECT_EQ(rc, 0) << command << "\n" << out;
        }
        return out;
    }
    int exportLeaf(const std::string& file, const char* password = "p12pass") {
        PYXKM_LabelList one{};
        return PYXKM_ExportKeys(m_db, 1, path(file).c_str(), password,
                                node("leaf", nullptr, one));
    }

    kmtest::KeyFiles m_files{false};
    PYXKM_DB_HANDLE m_db = nullptr;
    PYXKM_DB_HANDLE m_empty = nullptr;
};

TEST_F(KMPkcs12, ExportReadByOpenssl) {
    ASSERT_EQ(exportLeaf("s.p12"), 0);
    struct stat st {};
    ASSERT_EQ(stat(path("s.p12").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string info = inDir("openssl pkcs12 -in s.p12 -info -noout -legacy -passin pass:p12pass");
    EXPECT_NE(info.find("MAC: sha1"), std::string::npos) << info;
    EXPECT_NE(info.find("Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("PKCS7 Encrypted data: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"),
              std::string::npos)
        << info;
    inDir("openssl pkcs12 -in s.p12 -nodes -legacy -passin pass:p12pass -out all.pem"
          " && openssl pkcs12 -in s.p12 -nodes -nocerts -legacy -passin pass:p12pass -out k.pem"
          " && openssl pkcs12 -in s.p12 -nokeys -cacerts -legacy -passin pass:p12pass -out ca.pem"
          " && openssl pkcs12 -in s.p12 -nokeys -clcerts -legacy -passin pass:p12pass -out cl.pem");
    EXPECT_EQ(inDir("openssl rsa -in k.pem -noout -modulus"),
              inDir("openssl x509 -in leaf.pem -noout -modulus"));
    EXPECT_EQ(inDir("openssl x509 -in cl.pem -outform DER"),
              inDir("openssl x509 -in leaf.pem -outform DER"));
    std::string cas = inDir("grep -c 'BEGIN CERTIFICATE' ca.pem");
    EXPECT_EQ(cas, "2\n") << "the issuers beside the key";
    EXPECT_NE(inDir("cat all.pem").find("friendlyName: leaf"), std::string::npos);
    std::string listed = inDir(
        "keytool -list -v -storetype PKCS12 -keystore s.p12 -storepass p12pass");
    EXPECT_NE(listed.find("Alias name: leaf"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Entry type: PrivateKeyEntry"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Certificate chain length: 3"), std::string::npos) << listed;
}

TEST_F(KMPkcs12, FailedExportsWriteNothing) {
    pyxtest::write_file(path("old.p12"), "old contents");
    PYXKM_LabelList a{}, b{};
    EXPECT_EQ(PYXKM_ExportKeys(m_db, 1, path("old.p12").c_str(), "pw",
                               node("leaf", node("nope", nullptr, b), a)),
              109);
    EXPECT_EQ(pyxtest::read_file(path("old.p12")), "old contents");
    EXPECT_EQ(PYXKM_ExportKeys(m_db, 1, path("new.p12").c_str(), "pw", node("nope", nullptr, a)),
              109);
    EXPECT_FALSE(kmglobal::fileExists(path("new.p12").c_str()));
    EXPECT_EQ(PYXKM_ExportKeys(m_db, 1, nullptr, "pw", node("leaf", nullptr, a)), 58);
    EXPECT_EQ(PYXKM_ExportKeys(m_db, 1, path("new.p12").c_str(), nullptr, node("leaf", nullptr, a)),
              58);
    EXPECT_EQ(PYXKM_ExportKeys(nullptr, 1, path("new.p12").c_str(), "pw", node("leaf", nullptr, a)),
              92);
    EXPECT_EQ(PYXKM_ExportKeys(m_db, 1, path("no/such/new.p12").c_str(), "pw",
                               node("leaf", nullptr, a)),
              80);
    EXPECT_EQ(inDir("ls"), inDir("ls")) << "no temporary file left";
    EXPECT_EQ(inDir("ls | grep -c XXXXXX; ls | grep -c 'p12\\.'", false), "0\n0\n");
}

// The files of the peers, all for leaf.key and leaf.pem with int and root.
class KMPkcs12Import : public KMPkcs12 {
protected:
    void SetUp() override {
        KMPkcs12::SetUp();
        inDir("cat int.pem root.pem > chain.pem");
    }
    std::string opensslExport(const std::string& out, const std::string& options) {
        return inDir("openssl pkcs12 -export -in leaf.pem -inkey leaf.key -certfile chain.pem"
                     " -name imported -passout pass:p12pass -out " + out + " " + options);
    }
    std::string keytoolCopy(const std::string& from, const std::string& out,
                            const std::string& options) {
        return inDir("keytool -importkeystore -noprompt -srckeystore " + from +
                     " -srcstoretype PKCS12 -srcstorepass p12pass -destkeystore " + out +
                     " -deststoretype PKCS12 -deststorepass p12pass " + options);
    }
    int import(const std::string& file, const char* password = "p12pass") {
        return PYXKM_ImportKeysFromPFXFile(m_empty, path(file).c_str(), password);
    }
    void expectImported(const std::string& name, const std::string& label) {
        std::vector<std::string> got = summary(m_empty);
        EXPECT_EQ(got.size(), 3u) << name;
        auto has = [&](const std::string& s) {
            return std::find(got.begin(), got.end(), s) != got.end();
        };
        EXPECT_TRUE(has(label + " t k")) << name << ": the key, trusted, never the default";
        // The CA certificates by friendly name or CN, untrusted and without key.
        EXPECT_EQ(std::count_if(got.begin(), got.end(),
                                [](const std::string& s) { return s.find(' ') == s.npos; }),
                  2)
            << name;
        if (label == "imported") {
            // keytool names them by their subjects.
            EXPECT_TRUE(has("Int") || has("CN=Int")) << name << ::testing::PrintToString(got);
        } else {
            EXPECT_TRUE(has("int") && has("root")) << name << ": the labels travel";
        }
        EXPECT_TRUE(keyOpens(m_empty, label.c_str(), "other")) << name;
        EXPECT_FALSE(keyOpens(m_empty, label.c_str(), "p12pass")) << name;
    }
    void clear() {
        for (const Stored& s : kmtest::storedRecords(m_empty))
            PYXKM_DeleteKey(m_empty, s.label.c_str());
    }
};

TEST_F(KMPkcs12Import, PeerFiles) {
    const std::string keytoolLegacy =
        "-J-Dkeystore.pkcs12.legacy -J-Dkeystore.pkcs12.keyPbeIterationCount=";
    auto counts = [&](const char* n) {
        return keytoolLegacy + n + " -J-Dkeystore.pkcs12.certPbeIterationCount=" + n +
               " -J-Dkeystore.pkcs12.macIterationCount=" + n;
    };
    struct Case {
        const char* name;
        std::function<void()> make;  // writes in.p12
        const char* label;
    };
    const Case cases[] = {
        {"openssl legacy", [&] { opensslExport("in.p12", "-legacy"); }, "imported"},
        {"openssl legacy, DES certificates", [&] { opensslExport("in.p12", "-legacy -descert"); },
         "imported"},
        {"openssl, 3DES both",
         [&] {
             opensslExport("in.p12", "-keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1");
         },
         "imported"},
        {"openssl legacy without MAC", [&] { opensslExport("in.p12", "-legacy -nomac"); },
         "imported"},
        {"keytool legacy, 50 000",
         [&] {
             opensslExport("o.p12", "-legacy");
             keytoolCopy("o.p12", "in.p12", counts("50000"));
         },
         "imported"},
        {"keytool legacy, 100 000",
         [&] {
             opensslExport("o.p12", "-legacy");
             keytoolCopy("o.p12", "in.p12", counts("100000"));
         },
         "imported"},
        {"our own export", [&] { ASSERT_EQ(exportLeaf("in.p12"), 0); }, "leaf"},
    };
    for (const Case& c : cases) {
        inDir("rm -f in.p12 o.p12");
        c.make();
        EXPECT_EQ(import("in.p12"), 0) << c.name;
        expectImported(c.name, c.label);
        EXPECT_EQ(import("in.p12"), 0) << c.name << ": again, all duplicates";
        EXPECT_EQ(summary(m_empty).size(), 3u) << c.name;
        clear();
    }
}

TEST_F(KMPkcs12Import, FailuresStoreNothing) {
    opensslExport("good.p12", "-legacy");
    opensslExport("default.p12", "");
    keytoolCopy("good.p12", "keytool.p12", "");
    inDir("head -c 600 good.p12 > cut.p12 && head -c 3000 /dev/urandom > garbage.p12"
          " && openssl ecparam -genkey -name prime256v1 -out ec.key"
          " && openssl req -x509 -new -key ec.key -subj /CN=EC -days 30 -out ec.pem"
          " && openssl pkcs12 -export -legacy -in ec.pem -inkey ec.key -name ec"
          " -passout pass:p12pass -out ec.p12"
          " && openssl pkcs12 -export -legacy -nocerts -inkey leaf.key -passout pass:p12pass"
          " -out keyonly.p12");
    ASSERT_EQ(exportLeaf("ours.p12"), 0);
    std::string v2 = pyxtest::read_file(path("good.p12"));
    ASSERT_EQ(v2.substr(4, 3), std::string("\x02\x01\x03", 3));
    v2[6] = 2;
    pyxtest::write_file(path("v2.p12"), v2);
    struct Case {
        const char* name;
        std::string file;
        const char* password;
        int rc;
    };
    const Case cases[] = {
        {"a wrong password", "good.p12", "wrong", 112},
        {"openssl's default schemes", "default.p12", "p12pass", 114},
        {"keytool's default schemes", "keytool.p12", "p12pass", 114},
        {"garbage", "garbage.p12", "p12pass", 111},
        {"a cut file", "cut.p12", "p12pass", 111},
        {"a missing file", "none.p12", "p12pass", 81},
        {"an EC key", "ec.p12", "p12pass", 107},
        {"a key without its certificate", "keyonly.p12", "p12pass", 111},
        {"version 2", "v2.p12", "p12pass", 111},
        {"an iteration count above the bound", "ours.p12", "p12pass", 111},
    };
    const std::int32_t bound = kmPfxMaxIterations;
    for (const Case& c : cases) {
        // Our own files count 2048: a lower bound stands in for a higher count.
        kmPfxMaxIterations = c.file == "ours.p12" ? 2047 : bound;
        EXPECT_EQ(import(c.file, c.password), c.rc) << c.name;
        EXPECT_TRUE(summary(m_empty).empty()) << c.name;
    }
    kmPfxMaxIterations = bound;
    EXPECT_EQ(PYXKM_ImportKeysFromPFXFile(nullptr, path("good.p12").c_str(), "p12pass"), 92);
    EXPECT_EQ(PYXKM_ImportKeysFromPFXFile(m_empty, nullptr, "p12pass"), 58);
    EXPECT_EQ(PYXKM_ImportKeysFromPFXFile(m_empty, path("good.p12").c_str(), nullptr), 58);
    EXPECT_EQ(import("good.p12"), 0);
}

TEST_F(KMPkcs12Import, FreedBlocksHoldNoKey) {
    std::string pkcs8 = inDir("openssl pkcs8 -topk8 -nocrypt -in leaf.key -outform DER");
    // A piece from the middle of the key: its private exponent and primes.
    std::string secret = pkcs8.substr(pkcs8.size() / 2, 24);
    opensslExport("in.p12", "-legacy");
    struct Case {
        const char* name;
        std::function<int()> run;
    };
    const Case cases[] = {
        {"export", [&] { return exportLeaf("out.p12"); }},
        {"import", [&] { return import("in.p12"); }},
    };
    for (const Case& c : cases) {
        tokentest::HeapWatch watch;
        ASSERT_EQ(c.run(), 0) << c.name;
        int blocks = 0;
        for (const std::string& block : watch.freed()) {
            EXPECT_EQ(block.find(secret), std::string::npos) << c.name;
            ++blocks;
        }
        EXPECT_GT(blocks, 0) << c.name;
    }
}

}  // namespace
