// pyx_environment_init over key databases that kdbmake writes from
// openssl-made keys and certificates.
#include "pyxtlsapi.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "heapwatch.h"
#include "pyxbuffer.h"
#include "testsupport.h"
#include "tlsapi.h"
#include "tlsenvironment.h"
#include "sessioncache.h"
#include "tlskeystore.h"
#include "tlsvalidation.h"
#include "tlstestutil.h"

namespace {

class TLSInit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new pyxtest::TempDir;
        std::string d = dir->path();
        auto sh = [&](const std::string& c) {
            ASSERT_EQ(pyxtest::run("cd " + d + " && (" + c + ") >/dev/null 2>&1"), 0) << c;
        };
        sh("openssl req -x509 -newkey rsa:1024 -nodes -keyout rsa.key -out rsa.pem -days 30 "
           "-subj '/CN=Server RSA'");
        sh("openssl req -x509 -newkey rsa:1024 -nodes -keyout other.key -out other.pem -days 30 "
           "-subj '/CN=Other RSA'");
        sh("openssl req -x509 -newkey rsa:1024 -nodes -keyout ca.key -out ca.pem -days 30 "
           "-subj '/CN=Trusted Root'");
        sh("openssl dsaparam -out dsa.param 1024 && openssl req -x509 -newkey dsa:dsa.param "
           "-nodes -keyout dsa.key -out dsa.pem -days 30 -subj '/CN=Server DSA'");
        std::string kdbmake = pyxtest::bin_dir() + "/kdbmake";
        sh(kdbmake + " keys.kdb Kdb-pw1234-Secret server:rsa.pem:rsa.key:d "
                     "other:other.pem:other.key:- dsa:dsa.pem:dsa.key:- root:ca.pem::t");
        sh(kdbmake + " nodefault.kdb Kdb-pw1234-Secret server:rsa.pem:rsa.key:-");
        sh(kdbmake + " --stash keys.sth Kdb-pw1234-Secret");
        sh(kdbmake + " --stash wrong.sth Stash-nope-Secret");
        sh("head -c 128 keys.sth > short.sth && cat keys.sth > long.sth && printf x >> long.sth");
        sh("mkdir dir.sth");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        clearTLSVariables();
        ASSERT_EQ(pyx_environment_open(&env), 0);
    }
    void TearDown() override { pyx_environment_close(&env); }
    static std::string path(const char* name) { return dir->file(name); }

    static pyxtest::TempDir* dir;
    pyx_env_handle env = 0;
};
pyxtest::TempDir* TLSInit::dir = nullptr;

// How many of the toolkit heap's freed blocks still hold the text.
int freedHolding(const std::vector<std::string>& freed, const std::string& text) {
    int n = 0;
    for (const std::string& block : freed)
        n += block.find(text) != std::string::npos;
    return n;
}

TEST_F(TLSInit, ByCase) {
    struct Case {
        const char* name;
        const char* keyFile;   // in the test directory; null: not set
        const char* password;  // null: not set
        const char* stash;     // in the test directory; null: not set
        const char* label;
        int expected;
    } cases[] = {
        {"password attribute", "keys.kdb", "Kdb-pw1234-Secret", nullptr, nullptr, 0},
        {"stash file", "keys.kdb", nullptr, "keys.sth", nullptr, 0},
        {"password before stash", "keys.kdb", "Kdb-pw1234-Secret", "wrong.sth", nullptr, 0},
        {"label", "keys.kdb", "Kdb-pw1234-Secret", nullptr, "other", 0},
        {"stash of 128 bytes", "keys.kdb", nullptr, "short.sth", nullptr, 202},
        {"stash of 130 bytes", "keys.kdb", nullptr, "long.sth", nullptr, 202},
        {"stash is a directory", "keys.kdb", nullptr, "dir.sth", nullptr, 202},
        {"stash missing", "keys.kdb", nullptr, "missing.sth", nullptr, 202},
        {"neither source", "keys.kdb", nullptr, nullptr, nullptr, 201},
        {"wrong password", "keys.kdb", "Attr-wrong-Secret", nullptr, nullptr, 408},
        {"wrong stashed password", "keys.kdb", nullptr, "wrong.sth", nullptr, 408},
        {"missing key file", "missing.kdb", "Kdb-pw1234-Secret", nullptr, nullptr, 202},
        {"no key file", nullptr, "Kdb-pw1234-Secret", nullptr, nullptr, 202},
        {"unknown label", "keys.kdb", "Kdb-pw1234-Secret", nullptr, "nobody", 407},
        {"certificate without key as label", "keys.kdb", "Kdb-pw1234-Secret", nullptr, "root", 407},
        {"no label, no default", "nodefault.kdb", "Kdb-pw1234-Secret", nullptr, nullptr, 7},
        {"DSA key", "keys.kdb", "Kdb-pw1234-Secret", nullptr, "dsa", 405},
    };
    {
        // The watch sees a copy left in clear, so the checks below can fail.
        tokentest::HeapWatch watch;
        {
            PYXBuffer clear;
            clear.assign(17, reinterpret_cast<const unsigned char*>("Kdb-pw1234-Secret"));
        }
        ASSERT_EQ(freedHolding(watch.freed(), "Kdb-pw1234-Secret"), 1);
    }
    for (const Case& c : cases) {
        pyx_env_handle e = 0;
        ASSERT_EQ(pyx_environment_open(&e), 0);
        if (c.keyFile) {
            ASSERT_EQ(pyx_attribute_set_buffer(e, 201, path(c.keyFile).c_str(), 0), 0);
        }
        if (c.password) {
            ASSERT_EQ(pyx_attribute_set_buffer(e, 202, c.password, 0), 0);
        }
        if (c.stash) {
            ASSERT_EQ(pyx_attribute_set_buffer(e, 204, path(c.stash).c_str(), 0), 0);
        }
        if (c.label) {
            ASSERT_EQ(pyx_attribute_set_buffer(e, 203, c.label, 0), 0);
        }
        std::vector<std::string> freedByInit, freedByClose;
        {
            tokentest::HeapWatch watch;
            EXPECT_EQ(pyx_environment_init(e), c.expected) << c.name;
            freedByInit = watch.freed();
            auto object = std::static_pointer_cast<TLSEnvironment>(
                tlsapi::handles().find(e, TLSHandleObject::Kind::Environment));
            EXPECT_FALSE(object->passwordSet()) << c.name << ": the password outlived init";
            EXPECT_EQ(object->initialised(), c.expected == 0) << c.name;
            object.reset();
            pyx_environment_close(&e);
            freedByClose = watch.freed();
        }
        // Every source's text, whichever the case read: none may be freed unwiped.
        for (const char* secret : {"Kdb-pw1234-Secret", "Attr-wrong-Secret", "Stash-nope-Secret"}) {
            EXPECT_EQ(freedHolding(freedByInit, secret), 0) << c.name << ": " << secret;
            EXPECT_EQ(freedHolding(freedByClose, secret), 0) << c.name << ": " << secret;
        }
    }
}

TEST_F(TLSInit, OwnKeyByLabelOrDefault) {
    ASSERT_EQ(pyx_attribute_set_buffer(env, 201, path("keys.kdb").c_str(), 0), 0);
    ASSERT_EQ(pyx_attribute_set_buffer(env, 202, "Kdb-pw1234-Secret", 0), 0);
    ASSERT_EQ(pyx_environment_init(env), 0);
    auto object = std::static_pointer_cast<TLSEnvironment>(
        tlsapi::handles().find(env, TLSHandleObject::Kind::Environment));
    ASSERT_NE(object->keyStore(), nullptr);
    EXPECT_EQ(object->keyStore()->ownKey().label, "server");
    EXPECT_EQ(object->keyStore()->keys().size(), 3u);  // the trusted certificate has no key
}

TEST_F(TLSInit, AfterInit) {
    ASSERT_EQ(pyx_attribute_set_buffer(env, 201, path("keys.kdb").c_str(), 0), 0);
    ASSERT_EQ(pyx_attribute_set_buffer(env, 202, "Kdb-pw1234-Secret", 0), 0);
    ASSERT_EQ(pyx_environment_init(env), 0);
    struct Case {
        const char* name;
        int rc;
        int expected;
    } cases[] = {
        {"second init", pyx_environment_init(env), 5},
        {"set buffer", pyx_attribute_set_buffer(env, 203, "x", 0), 5},
        {"set password", pyx_attribute_set_buffer(env, 202, "x", 0), 5},
        {"set numeric", pyx_attribute_set_numeric_value(env, 301, 5), 5},
        {"set enum", pyx_attribute_set_enum(env, 402, 508), 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rc, c.expected) << c.name;
    const char* out = nullptr;
    int len = 0;
    EXPECT_EQ(pyx_attribute_get_buffer(env, 201, &out, &len), 0);
}

TEST(TLSKeyStoreNames, SplitByCase) {
    struct Case {
        const char* name;
        const char* file;
        bool ok;
        const char* base;
        const char* ext;
    } cases[] = {
        {"plain", "/k/key.kdb", true, "/k/key", ".kdb"},
        {"backslashes", "C:\\k\\key.kdb", true, "C:/k/key", ".kdb"},
        {"dot in directory", "/k.d/key", true, "/k.d/key", ""},
        {"two dots", "/k/a.b.kdb", true, "/k/a.b", ".kdb"},
        {"empty", "", false, "", ""},
        {"directory only", "/k/", false, "", ""},
        {"extension only", "/k/.kdb", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string base, ext;
        EXPECT_EQ(TLSKeyStore::splitName(c.file, base, ext), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(base, c.base) << c.name;
            EXPECT_EQ(ext, c.ext) << c.name;
        }
    }
}

}  // namespace

namespace {

TEST_F(TLSInit, TempKeysOnlyForExportCodes) {
    struct Case {
        const char* name;
        const char* v3;
        bool has512;
        bool has1024;  // the 1024-bit server key is not longer than 1024
    } cases[] = {
        {"default lists", nullptr, true, false},
        {"no export codes", "0A05", false, false},
        {"03 alone", "03", true, false},
        {"06 in the middle", "0A0605", true, false},
        {"odd position does not count", "00300A", false, false},
        {"62 and 64 only", "6264", false, false},
    };
    for (const Case& c : cases) {
        pyx_env_handle e = 0;
        ASSERT_EQ(pyx_environment_open(&e), 0);
        ASSERT_EQ(pyx_attribute_set_buffer(e, 201, path("keys.kdb").c_str(), 0), 0);
        ASSERT_EQ(pyx_attribute_set_buffer(e, 202, "Kdb-pw1234-Secret", 0), 0);
        if (c.v3) {
            ASSERT_EQ(pyx_attribute_set_buffer(e, 206, c.v3, 0), 0);
        }
        ASSERT_EQ(pyx_environment_init(e), 0) << c.name;
        auto object = std::static_pointer_cast<TLSEnvironment>(
            tlsapi::handles().find(e, TLSHandleObject::Kind::Environment));
        EXPECT_EQ(object->hasTempKey(512), c.has512) << c.name;
        EXPECT_EQ(object->hasTempKey(1024), c.has1024) << c.name;
        pyx_environment_close(&e);
    }
}

TEST_F(TLSInit, ValidatorsSubjectsAndCaches) {
    ASSERT_EQ(pyx_attribute_set_buffer(env, 201, path("keys.kdb").c_str(), 0), 0);
    ASSERT_EQ(pyx_attribute_set_buffer(env, 202, "Kdb-pw1234-Secret", 0), 0);
    ASSERT_EQ(pyx_attribute_set_numeric_value(env, 301, 0), 0);
    ASSERT_EQ(pyx_environment_init(env), 0);
    auto object = std::static_pointer_cast<TLSEnvironment>(
        tlsapi::handles().find(env, TLSHandleObject::Kind::Environment));
    ASSERT_NE(object->validation(), nullptr);
    EXPECT_NE(object->validation()->manager(), nullptr);
    EXPECT_EQ(object->validation()->trustedSubjects().size(), 1u);
    ASSERT_NE(object->sessionCache(true), nullptr);
    ASSERT_NE(object->sessionCache(false), nullptr);
    EXPECT_EQ(object->sessionCache(true)->capacity(), 0u);  // timeout 0 keeps nothing
    EXPECT_EQ(object->sessionCache(false)->capacity(), 512u);
}

}  // namespace

namespace {

// A server stopped by a signal leaves its environments and sockets open; the
// process must still end cleanly after the key database's library is gone.
TEST_F(TLSInit, AProcessExitsCleanlyWithItsEnvironmentOpen) {
    std::string out;
    int status = pyxtest::run(pyxtest::bin_dir() + "/tlsattachprobe " + path("keys.kdb") + " " +
                                  path("keys.sth"),
                              &out);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("open 0"), std::string::npos) << out;
}

}  // namespace
