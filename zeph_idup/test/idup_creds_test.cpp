// Containers and credentials through the exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "idup_keyrings.h"
#include "idup_trace.h"
#include "testsupport.h"

using namespace idupkeys;

namespace {

std::string sha1(const std::string& file) {
    std::string out;
    pyxtest::run("sha1sum " + file, &out);
    return out.substr(0, 40);
}

TEST(EstablishCreds, OpeningTable) {
    Keyrings& k = Keyrings::get();
    pyxtest::write_file(k.path("damaged.kdb"), pyxtest::read_file(k.path("keys.kdb")).substr(0, 300));
    struct Case {
        const char* name;
        std::string keyring;
        const char* password;
        gss_OID type;
        OM_uint32 major;
        OM_uint32 minor;
    } cases[] = {
        {"with the password", k.path("keys.kdb"), kPassword, ZEPHGetOID(ZEPH_OID_USER_NAME),
         GSS_S_COMPLETE, 0},
        {"through the stash", k.path("keys.kdb"), nullptr, ZEPHGetOID(ZEPH_OID_USER_NAME),
         GSS_S_COMPLETE, 0},
        {"a 128-byte stash leaves the minor status", k.path("short.kdb"), nullptr,
         ZEPHGetOID(ZEPH_OID_USER_NAME), GSS_S_FAILURE, 77},
        {"no stash leaves the minor status", k.path("certs.kdb"), nullptr,
         ZEPHGetOID(ZEPH_OID_USER_NAME), GSS_S_FAILURE, 77},
        {"certificates only", k.path("certs.kdb"), kPassword, ZEPHGetOID(ZEPH_OID_USER_NAME),
         GSS_S_FAILURE, 12},
        {"the export-name type", k.path("keys.kdb"), kPassword,
         ZEPHGetOID(ZEPH_OID_EXPORT_NAME), GSS_S_FAILURE, 13},
        {"a missing database", k.path("missing.kdb"), kPassword, ZEPHGetOID(ZEPH_OID_USER_NAME),
         GSS_S_FAILURE, 14},
        {"a damaged database", k.path("damaged.kdb"), kPassword, ZEPHGetOID(ZEPH_OID_USER_NAME),
         GSS_S_FAILURE, 14},
        {"a wrong password", k.path("keys.kdb"), "Wrong-pw1234-Secret",
         ZEPHGetOID(ZEPH_OID_USER_NAME), GSS_S_FAILURE, 14},
    };
    for (const Case& c : cases) {
        OM_uint32 minor = 77;
        gss_buffer_t handle = nullptr;
        EXPECT_EQ(establish(c.keyring, c.password, &handle, &minor, c.type), c.major) << c.name;
        EXPECT_EQ(minor, c.minor) << c.name;
        EXPECT_EQ(handle != nullptr, c.major == GSS_S_COMPLETE) << c.name;
        if (handle) {
            EXPECT_EQ(handle->length, 4u) << c.name;
            EXPECT_EQ(zeph_abolish_creds(&handle, &minor), GSS_S_COMPLETE) << c.name;
            EXPECT_EQ(handle, nullptr) << c.name;
        }
    }
}

TEST(EstablishCreds, StashNameTable) {
    Keyrings& k = Keyrings::get();
    struct Case {
        const char* name;
        const char* keyring;
        const char* stash;
    } cases[] = {
        {"extension replaced", "key.kdb", "key.sth"},
        {"no extension", "keydb", "keydb.sth"},
        {"only the last extension", "a.b.kdb", "a.b.sth"},
        {"a plain name", "keys1", "keys1.sth"},
    };
    for (const Case& c : cases) {
        k.kdbmake(std::string(c.keyring) + " " + kPassword + " denc:denc.pem:denc.key:-");
        k.kdbmake(std::string("--stash ") + c.stash + " " + kPassword);
        OM_uint32 minor = 77;
        gss_buffer_t handle = nullptr;
        EXPECT_EQ(establish(k.path(c.keyring), nullptr, &handle, &minor), GSS_S_COMPLETE)
            << c.name;
        if (handle)
            zeph_abolish_creds(&handle, &minor);
    }
    // A stash path that would not fit its 400-byte area.
    OM_uint32 minor = 77;
    gss_buffer_t handle = nullptr;
    EXPECT_EQ(establish("/" + std::string(396, 'k'), nullptr, &handle, &minor), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    EXPECT_EQ(handle, nullptr);
}

TEST(EstablishCreds, KeyFileInADirectoryOpensAndStaysUnchanged) {
    Keyrings& k = Keyrings::get();
    pyxtest::run("mkdir -p " + k.path("dir"));
    k.kdbmake("dir/keys.kdb " + std::string(kPassword) + " signer:signer.pem:signer.key:-");
    std::vector<std::string> files = {k.path("dir/keys.kdb"), k.path("dir/keys.rdb"),
                                      k.path("dir/keys.crl")};
    std::vector<std::string> before;
    for (const std::string& f : files)
        before.push_back(sha1(f));
    {
        Creds creds("dir/keys.kdb");
        ASSERT_NE(creds.handle, nullptr);
        OM_uint32 cred = 0, minor = 0;
        EXPECT_EQ(creds.acquire(nullptr, 0x78, &cred, &minor), GSS_S_COMPLETE);
        EXPECT_EQ(gss_release_cred(&minor, &cred), GSS_S_COMPLETE);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(before[i].size(), 40u) << files[i];
        EXPECT_EQ(sha1(files[i]), before[i]) << files[i];
    }
}

TEST(EstablishCreds, ArgumentRows) {
    std::string path = Keyrings::get().path("keys.kdb");
    gss_buffer_desc name = {path.size(), const_cast<char*>(path.c_str())};
    gss_buffer_desc noValue = {4, nullptr};
    gss_buffer_desc password = {std::strlen(kPassword), const_cast<char*>(kPassword)};
    gss_OID user = ZEPHGetOID(ZEPH_OID_USER_NAME);
    gss_buffer_t handle = nullptr;
    struct Case {
        const char* name;
        gss_buffer_t keyring;
        gss_buffer_t password;
        gss_OID type;
        gss_buffer_t* out;
        OM_uint32 major;
        OM_uint32 minor;
    } cases[] = {
        {"null keyring name", nullptr, &password, user, &handle, GSS_S_BAD_NAME, 10},
        {"keyring name without value", &noValue, &password, user, &handle, GSS_S_FAILURE, 10},
        {"null keyring type", &name, &password, nullptr, &handle, GSS_S_FAILURE, 10},
        {"password without value", &name, &noValue, user, &handle, GSS_S_FAILURE, 77},
        {"null output", &name, &password, user, nullptr, GSS_S_FAILURE, 77},
    };
    for (const Case& c : cases) {
        OM_uint32 minor = 77;
        EXPECT_EQ(zeph_establish_creds(c.keyring, c.password, c.type, &minor, c.out), c.major)
            << c.name;
        EXPECT_EQ(minor, c.minor) << c.name;
    }
    EXPECT_EQ(zeph_establish_creds(&name, &password, user, nullptr, &handle), GSS_S_FAILURE);
    EXPECT_EQ(handle, nullptr);
}

TEST(AbolishCreds, ArgumentRowsAndRefusal) {
    unsigned char unknown[4] = {0xEF, 0xBE, 0xAD, 0xDE};
    gss_buffer_desc stranger = {4, unknown};
    gss_buffer_desc noValue = {4, nullptr};
    gss_buffer_t strangerPtr = &stranger, noValuePtr = &noValue, nullHandle = nullptr;
    struct Case {
        const char* name;
        gss_buffer_t* handle;
        OM_uint32 major;
        OM_uint32 minor;
    } cases[] = {
        {"null pointer", nullptr, GSS_S_NO_CRED, 10},
        {"null handle", &nullHandle, GSS_S_NO_CRED, 10},
        {"handle without value", &noValuePtr, GSS_S_NO_CRED, 10},
        {"not registered", &strangerPtr, GSS_S_NO_CRED, 11},
    };
    for (const Case& c : cases) {
        OM_uint32 minor = 77;
        EXPECT_EQ(zeph_abolish_creds(c.handle, &minor), c.major) << c.name;
        EXPECT_EQ(minor, c.minor) << c.name;
    }
    // A container with a credential, then a credential with an environment.
    Creds creds("keys.kdb");
    OM_uint32 cred = 0, env = 0, minor = 0;
    ASSERT_EQ(creds.acquire(nullptr, 0x78, &cred, &minor), GSS_S_COMPLETE);
    EXPECT_EQ(zeph_abolish_creds(&creds.handle, &minor), GSS_S_FAILURE);
    EXPECT_EQ(minor, 16u);
    EXPECT_NE(creds.handle, nullptr);
    gss_OID_set supported = nullptr;
    ASSERT_EQ(gss_create_empty_oid_set(&minor, &supported), GSS_S_COMPLETE);
    ASSERT_EQ(establishEnv(cred, nullptr, &env, &minor, supported), GSS_S_COMPLETE);
    EXPECT_EQ(gss_release_cred(&minor, &cred), GSS_S_FAILURE);
    EXPECT_EQ(minor, 17u);
    EXPECT_NE(cred, 0u);
    EXPECT_EQ(idup_abolish_env(&env, &minor), GSS_S_COMPLETE);
    EXPECT_EQ(env, 0u);
    EXPECT_EQ(gss_release_cred(&minor, &cred), GSS_S_COMPLETE);
    EXPECT_EQ(cred, 0u);
    EXPECT_EQ(zeph_abolish_creds(&creds.handle, &minor), GSS_S_COMPLETE);
    EXPECT_EQ(creds.handle, nullptr);
    gss_release_oid_set(&minor, &supported);
}

TEST(AcquireCred, UsageTable) {
    Creds creds("keys.kdb");
    struct Case {
        const char* name;
        const char* labels;
        std::uint32_t usage;
        OM_uint32 major;
        OM_uint32 minor;
        std::uint32_t actual;
    } cases[] = {
        {"usage 0 means all", nullptr, 0, GSS_S_COMPLETE, 0, 0x78},
        {"bits outside 0x78 only mean all", nullptr, 0x87, GSS_S_COMPLETE, 0, 0x78},
        {"bits outside 0x78 are dropped", nullptr, 0x1028, GSS_S_COMPLETE, 0, 0x28},
        {"digitalSignature signs", "\nsigner", 0x30, GSS_S_COMPLETE, 0, 0x20},
        {"nonRepudiation signs", "\nnonrep", 0x30, GSS_S_COMPLETE, 0, 0x20},
        {"keyEncipherment decrypts", "\nkenc", 0x30, GSS_S_COMPLETE, 0, 0x10},
        {"dataEncipherment decrypts", "\ndenc", 0x30, GSS_S_COMPLETE, 0, 0x10},
        {"no KeyUsage: everything", "\nplain", 0x78, GSS_S_COMPLETE, 0, 0x78},
        {"two labels both taken", "\nsigner\ndenc", 0x30, GSS_S_COMPLETE, 0, 0x30},
        {"the path alone: every key", "", 0x78, GSS_S_COMPLETE, 0, 0x78},
        {"an unknown label", "\nnobody", 0x78, GSS_S_BAD_NAME, 10, 0},
        {"a label the usage refuses", "\nkenc", 0x20, GSS_S_BAD_NAME, 10, 0},
    };
    for (const Case& c : cases) {
        OM_uint32 cred = 0, minor = 77;
        std::uint32_t actual = 0;
        EXPECT_EQ(creds.acquire(c.labels, c.usage, &cred, &minor, ZEPH_INDEFINITE, &actual),
                  c.major)
            << c.name;
        EXPECT_EQ(minor, c.minor) << c.name;
        EXPECT_EQ(actual, c.actual) << c.name;
        EXPECT_EQ(cred != 0, c.major == GSS_S_COMPLETE) << c.name;
        if (cred) {
            EXPECT_EQ(gss_release_cred(&minor, &cred), GSS_S_COMPLETE) << c.name;
        }
    }
}

TEST(AcquireCred, DesiredNameOfAnotherPath) {
    Creds creds("keys.kdb");
    std::string other = Keyrings::get().path("kenc.kdb") + "\nkenc";
    gss_buffer_desc text = {other.size(), const_cast<char*>(other.c_str())};
    OM_uint32 minor = 0, cred = 0, when = 0;
    gss_name_t name = nullptr;
    ASSERT_EQ(gss_import_name(&minor, &text, nullptr, &name), GSS_S_COMPLETE);
    gss_OID_set mechs = nullptr;
    gss_buffer_t usage = nullptr;
    EXPECT_EQ(idup_acquire_cred_with_auth(name, creds.handle, 0, nullptr, nullptr, &minor, &cred,
                                          &mechs, &usage, &when),
              GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    EXPECT_EQ(cred, 0u);
    gss_release_name(&minor, &name);
}

TEST(AcquireCred, OutputsAndArgumentRows) {
    Creds creds("keys.kdb");
    unsigned char unknown[4] = {0xEF, 0xBE, 0xAD, 0xDE};
    gss_buffer_desc stranger = {4, unknown};
    gss_buffer_desc noValue = {4, nullptr};
    OM_uint32 cred = 0, when = 0;
    gss_OID_set mechs = nullptr;
    gss_buffer_t usage = nullptr;
    struct Case {
        const char* name;
        gss_buffer_t authenticator;
        OM_uint32* cred;
        OM_uint32 major;
        OM_uint32 minor;
    } cases[] = {
        {"null authenticator", nullptr, &cred, GSS_S_FAILURE, 10},
        {"authenticator without value", &noValue, &cred, GSS_S_FAILURE, 10},
        {"null output", creds.handle, nullptr, GSS_S_FAILURE, 10},
        {"unknown container", &stranger, &cred, GSS_S_FAILURE, 11},
    };
    for (const Case& c : cases) {
        OM_uint32 minor = 77;
        EXPECT_EQ(idup_acquire_cred_with_auth(nullptr, c.authenticator, 0, nullptr, nullptr,
                                              &minor, c.cred, &mechs, &usage, &when),
                  c.major)
            << c.name;
        EXPECT_EQ(minor, c.minor) << c.name;
    }
    OM_uint32 minor = 0;
    std::time_t before = std::time(nullptr);
    ASSERT_EQ(idup_acquire_cred_with_auth(nullptr, creds.handle, 100, nullptr, nullptr, &minor,
                                          &cred, &mechs, &usage, &when),
              GSS_S_COMPLETE);
    std::time_t after = std::time(nullptr);
    EXPECT_GE(when, OM_uint32(before + 100));
    EXPECT_LE(when, OM_uint32(after + 100));
    ASSERT_EQ(mechs->count, 1u);
    int present = 0;
    gss_test_oid_set_member(&minor, ZEPHGetOID(ZEPH_OID_PKCS7), mechs, &present);
    EXPECT_EQ(present, 1);
    gss_release_oid_set(&minor, &mechs);
    // The usage buffer belongs to the credential: the release frees it.
    ASSERT_EQ(usage->length, 4u);
    EXPECT_EQ(*static_cast<std::uint32_t*>(usage->value), 0x78u);
    EXPECT_EQ(gss_release_cred(&minor, &cred), GSS_S_COMPLETE);
    ASSERT_EQ(idup_acquire_cred_with_auth(nullptr, creds.handle, ZEPH_INDEFINITE, nullptr,
                                          nullptr, &minor, &cred, &mechs, &usage, &when),
              GSS_S_COMPLETE);
    EXPECT_EQ(when, ZEPH_INDEFINITE);
    gss_release_oid_set(&minor, &mechs);
    EXPECT_EQ(gss_release_cred(&minor, &cred), GSS_S_COMPLETE);
    EXPECT_EQ(gss_release_cred(&minor, &cred), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    OM_uint32 gone = 0xDEADu;
    EXPECT_EQ(gss_release_cred(&minor, &gone), GSS_S_NO_CRED);
    EXPECT_EQ(minor, 39u);
}

TEST(InquireCred, LifetimesAndMechanism) {
    Creds creds("keys.kdb");
    struct Case {
        const char* name;
        OM_uint32 lifetime;
        OM_uint32 major;
        OM_uint32 minor;
    } cases[] = {
        {"never expires", ZEPH_INDEFINITE, GSS_S_COMPLETE, 0},
        {"expired at once", 0, GSS_S_CREDENTIALS_EXPIRED, 18},
    };
    for (const Case& c : cases) {
        OM_uint32 cred = 0, minor = 0;
        ASSERT_EQ(creds.acquire("\nsigner", 0x20, &cred, &minor, c.lifetime), GSS_S_COMPLETE);
        gss_name_t name = nullptr;
        OM_uint32 lifetime = 77;
        gss_buffer_t usage = nullptr;
        gss_OID_set mechs = nullptr;
        EXPECT_EQ(gss_inquire_cred(&minor, cred, &name, &lifetime, &usage, &mechs), c.major)
            << c.name;
        EXPECT_EQ(minor, c.minor) << c.name;
        if (c.major == GSS_S_COMPLETE) {
            EXPECT_EQ(lifetime, ZEPH_INDEFINITE) << c.name;
            ASSERT_NE(name, nullptr);
            gss_buffer_desc shown = {0, nullptr};
            gss_display_name(&minor, name, &shown, nullptr);
            EXPECT_EQ(std::string(static_cast<char*>(shown.value)), creds.path + "\nsigner");
            gss_release_buffer(&minor, &shown);
            EXPECT_EQ(*static_cast<std::uint32_t*>(usage->value), 0x20u);
            idup_release_buffer(&minor, &usage);
            gss_release_oid_set(&minor, &mechs);
            gss_release_name(&minor, &name);
            OM_uint32 initiator = 0, acceptor = 0;
            EXPECT_EQ(gss_inquire_cred_by_mech(cred, ZEPHGetOID(ZEPH_OID_PKCS7), &minor, &name,
                                               &initiator, &acceptor, &usage),
                      GSS_S_COMPLETE);
            EXPECT_EQ(acceptor, initiator);
            idup_release_buffer(&minor, &usage);
            gss_release_name(&minor, &name);
            EXPECT_EQ(gss_inquire_cred_by_mech(cred, ZEPHGetOID(ZEPH_OID_MD5), &minor, &name,
                                               &initiator, &acceptor, &usage),
                      GSS_S_BAD_MECH);
            EXPECT_EQ(minor, 10u);
        } else {
            EXPECT_EQ(lifetime, 0u) << c.name;
            EXPECT_EQ(name, nullptr) << c.name;
        }
        EXPECT_EQ(gss_release_cred(&minor, &cred), GSS_S_COMPLETE);
    }
    OM_uint32 minor = 0, lifetime = 0;
    gss_name_t name = nullptr;
    gss_buffer_t usage = nullptr;
    gss_OID_set mechs = nullptr;
    EXPECT_EQ(gss_inquire_cred(&minor, 0, &name, &lifetime, &usage, &mechs), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    EXPECT_EQ(gss_inquire_cred(&minor, 5, nullptr, &lifetime, &usage, &mechs), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
}

}  // namespace

namespace {

// The texts of the refusals, each from the container module's source; the
// trace never holds the password.
TEST(EstablishCreds, TracedTexts) {
    Keyrings& k = Keyrings::get();
    pyxtest::TempDir dir;
    std::string file = dir.file("creds.trc");
    struct Case {
        const char* name;
        std::string keyring;
        const char* password;
        bool valueless;
        const char* text;
    } cases[] = {
        {"keyring name without value", "", kPassword, true,
         "message One of the input parameter values was NULL @zeph_ccon"},
        {"password without value", k.path("keys.kdb"), kPassword, false,
         "message One of the input parameter values was NULL. @zeph_ccon"},
        {"no stash file", k.path("certs.kdb"), nullptr, false,
         "message Password stash file could not be opened. @zeph_ccon"},
        {"a short stash file", k.path("short.kdb"), nullptr, false,
         "message The password file was empty. @zeph_ccon"},
        {"certificates only", k.path("certs.kdb"), kPassword, false,
         "message No private keys were found in the principal's keyring @zeph_ccon"},
        {"a missing database", k.path("missing.kdb"), kPassword, false,
         "message Pyxit exception thrown while accessing the principal's keyring. @zeph_ccon"},
    };
    for (const Case& c : cases) {
        PYXTrace& trace = PYXTrace::globalTrace();
        std::remove(file.c_str());
        ASSERT_TRUE(trace.turnOn(PYXTRACE_OPTION_FLUSH, PYXTRACE_ZEPH, ~0UL, file.c_str(), 1 << 20, 1));
        OM_uint32 minor = 0;
        gss_buffer_t handle = nullptr;
        gss_buffer_desc name = {c.keyring.size(), c.valueless ? nullptr
                                                              : const_cast<char*>(c.keyring.c_str())};
        gss_buffer_desc password = {std::strlen(kPassword),
                                    c.valueless || c.keyring.find("keys.kdb") == std::string::npos
                                        ? const_cast<char*>(kPassword)
                                        : nullptr};
        zeph_establish_creds(&name, c.password ? &password : nullptr,
                             ZEPHGetOID(ZEPH_OID_USER_NAME), &minor, &handle);
        trace.turnOff();
        std::vector<std::string> seen = iduptest::traced(file);
        EXPECT_NE(std::find(seen.begin(), seen.end(), c.text), seen.end()) << c.name;
        EXPECT_EQ(pyxtest::read_file(file).find(kPassword), std::string::npos) << c.name;
        EXPECT_EQ(handle, nullptr) << c.name;
    }
}

}  // namespace
