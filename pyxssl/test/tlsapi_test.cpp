// The C API over its handles: codes, attributes, defaults and variables.
#include "pyxtlsapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tlsapi.h"
#include "tlsenvironment.h"
#include "tlstestutil.h"

namespace {

class TLSApi : public ::testing::Test {
protected:
    void SetUp() override {
        clearTLSVariables();
        ASSERT_EQ(pyx_environment_open(&env), 0);
        ASSERT_EQ(pyx_secure_soc_open(env, &soc), 0);
    }
    void TearDown() override {
        if (soc)
            pyx_secure_soc_close(&soc);
        if (env)
            pyx_environment_close(&env);
    }
    std::shared_ptr<TLSEnvironment> object() {
        return std::static_pointer_cast<TLSEnvironment>(
            tlsapi::handles().find(env, TLSHandleObject::Kind::Environment));
    }
    pyx_env_handle env = 0;
    pyx_soc_handle soc = 0;
};

std::string text(int n) { return std::string(n, '0'); }

// Which handle a case calls.
enum Target { Env, Soc, Zero, Foreign };

TEST_F(TLSApi, SettersByCase) {
    std::string v2_15 = text(15), v2_16 = text(16), v3_31 = text(31), v3_32 = text(32);
    struct Case {
        const char* name;
        Target target;
        char kind;  // b buffer, n numeric, e enum
        int id;
        const char* value;
        int number;  // length for buffers, value otherwise
        int expected;
    } cases[] = {
        {"205 of 15", Env, 'b', 205, v2_15.c_str(), 0, 0},
        {"205 of 16", Env, 'b', 205, v2_16.c_str(), 0, 702},
        {"206 of 31", Env, 'b', 206, v3_31.c_str(), 0, 0},
        {"206 of 32", Env, 'b', 206, v3_32.c_str(), 0, 702},
        {"socket 205 of 16", Soc, 'b', 205, v2_16.c_str(), 0, 702},
        {"socket 206 of 31", Soc, 'b', 206, v3_31.c_str(), 0, 0},
        {"negative length", Env, 'b', 201, "key.kdb", -1, 702},
        {"NUL inside length", Env, 'b', 201, "ab\0cd", 5, 702},
        {"given length", Env, 'b', 201, "key.kdbXYZ", 7, 0},
        {"null clears", Env, 'b', 203, nullptr, 0, 0},
        {"password", Env, 'b', 202, "secret", 0, 0},
        {"kept 209", Env, 'b', 209, "x", 0, 0},
        {"kept 213", Env, 'b', 213, "x", 0, 0},
        {"env 200", Env, 'b', 200, "x", 0, 701},
        {"env 207", Env, 'b', 207, "x", 0, 701},
        {"env 212", Env, 'b', 212, "x", 0, 701},
        {"socket 200", Soc, 'b', 200, "x", 0, 0},
        {"socket 201", Soc, 'b', 201, "x", 0, 701},
        {"socket 204", Soc, 'b', 204, "x", 0, 701},
        {"socket 207 read only", Soc, 'b', 207, "x", 0, 701},
        {"unknown buffer", Env, 'b', 999, "x", 0, 701},
        {"301 of 100", Env, 'n', 301, nullptr, 100, 0},
        {"301 of 101", Env, 'n', 301, nullptr, 101, 705},
        {"301 of -1", Env, 'n', 301, nullptr, -1, 705},
        {"302 of 86400", Env, 'n', 302, nullptr, 86400, 0},
        {"302 of 86401", Env, 'n', 302, nullptr, 86401, 705},
        {"302 of 0", Env, 'n', 302, nullptr, 0, 0},
        {"env 300", Env, 'n', 300, nullptr, 3, 701},
        {"socket 300", Soc, 'n', 300, nullptr, 3, 0},
        {"socket 300 negative", Soc, 'n', 300, nullptr, -1, 705},
        {"socket 301", Soc, 'n', 301, nullptr, 3, 701},
        {"401 503", Env, 'e', 401, nullptr, 503, 0},
        {"401 505", Env, 'e', 401, nullptr, 505, 0},
        {"401 504", Env, 'e', 401, nullptr, 504, 703},
        {"402 506", Env, 'e', 402, nullptr, 506, 703},
        {"402 509", Env, 'e', 402, nullptr, 509, 0},
        {"403 511", Env, 'e', 403, nullptr, 511, 0},
        {"403 512", Env, 'e', 403, nullptr, 512, 703},
        {"404 513", Env, 'e', 404, nullptr, 513, 0},
        {"404 510", Env, 'e', 404, nullptr, 510, 703},
        {"socket 401", Soc, 'e', 401, nullptr, 503, 701},
        {"socket 402 508", Soc, 'e', 402, nullptr, 508, 0},
        {"socket 402 506", Soc, 'e', 402, nullptr, 506, 703},
        {"unknown enum", Env, 'e', 405, nullptr, 503, 701},
        {"handle 0", Zero, 'b', 201, "x", 0, 1},
        {"foreign handle", Foreign, 'n', 301, nullptr, 1, 1},
    };
    for (const Case& c : cases) {
        std::uint32_t h = c.target == Env ? env : c.target == Soc ? soc : c.target == Zero ? 0 : 0x12345678;
        int rc = c.kind == 'b'   ? pyx_attribute_set_buffer(h, c.id, c.value, c.number)
                 : c.kind == 'n' ? pyx_attribute_set_numeric_value(h, c.id, c.number)
                                 : pyx_attribute_set_enum(h, c.id, c.number);
        EXPECT_EQ(rc, c.expected) << c.name;
    }
}

TEST_F(TLSApi, TextsReadBack) {
    ASSERT_EQ(pyx_attribute_set_buffer(env, 201, "key.kdbXYZ", 7), 0);
    ASSERT_EQ(pyx_attribute_set_buffer(env, 210, "kept", 0), 0);
    ASSERT_EQ(pyx_attribute_set_buffer(env, 202, "secret", 0), 0);
    ASSERT_EQ(pyx_attribute_set_buffer(soc, 206, nullptr, 0), 0);
    struct Case {
        const char* name;
        std::uint32_t handle;
        int id;
        int rc;
        const char* value;
    } cases[] = {
        {"key file", env, 201, 0, "key.kdb"},
        {"kept 210", env, 210, 0, "kept"},
        {"password never readable", env, 202, 701, nullptr},
        {"default V3 list", env, 206, 0, "6264030609020100"},
        {"default V2 list", env, 205, 0, "642"},
        {"socket copy of V2", soc, 205, 0, "642"},
        {"socket cleared V3", soc, 206, 0, ""},
        {"cipher before handshake", soc, 207, 5, nullptr},
        {"session id before handshake", soc, 212, 5, nullptr},
        {"env 207", env, 207, 701, nullptr},
        {"unknown", soc, 555, 701, nullptr},
    };
    for (const Case& c : cases) {
        const char* out = "unset";
        int len = -5;
        EXPECT_EQ(pyx_attribute_get_buffer(c.handle, c.id, &out, &len), c.rc) << c.name;
        if (c.value) {
            ASSERT_NE(out, nullptr) << c.name;
            EXPECT_EQ(std::string(out, len), c.value) << c.name;
        }
    }
}

TEST_F(TLSApi, EnumsReadBack) {
    struct Case {
        const char* name;
        std::uint32_t handle;
        int id;
        int rc;
        int value;
    } cases[] = {
        {"client auth", env, 401, 0, 503},
        {"session type", env, 402, 0, 507},
        {"SSLv2", env, 403, 0, 510},
        {"SSLv3", env, 404, 0, 512},
        {"socket session type", soc, 402, 0, 507},
        {"session id new before handshake", soc, 406, 5, 500},
        {"bad id leaves 500", env, 999, 701, 500},
        {"socket 401", soc, 401, 701, 500},
        {"bad handle leaves 500", 0, 401, 1, 500},
    };
    for (const Case& c : cases) {
        int value = 12345;
        EXPECT_EQ(pyx_attribute_get_enum(c.handle, c.id, &value), c.rc) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

TEST_F(TLSApi, DefaultsOfAFreshEnvironment) {
    TLSEnvironment::Settings s = object()->settings();
    EXPECT_EQ(s.v2Timeout, 100);
    EXPECT_EQ(s.v3Timeout, 86400);
    EXPECT_EQ(s.v2CacheSize, 256);
    EXPECT_EQ(s.v3CacheSize, 512);
    EXPECT_EQ(s.clientAuth, 503);
    EXPECT_EQ(s.sessionType, 507);
    EXPECT_EQ(s.cipherV2, 510);
    EXPECT_EQ(s.cipherV3, 512);
    EXPECT_EQ(s.cipherTLSv1, 515);
}

TEST_F(TLSApi, HandlesByCase) {
    pyx_env_handle closedEnv = 0;
    ASSERT_EQ(pyx_environment_open(&closedEnv), 0);
    pyx_env_handle stale = closedEnv;
    ASSERT_EQ(pyx_environment_close(&closedEnv), 0);
    EXPECT_EQ(closedEnv, 0u);
    EXPECT_EQ(pyx_environment_close(&stale), 1);
    pyx_env_handle newer = 0;
    ASSERT_EQ(pyx_environment_open(&newer), 0);  // may take the stale handle's slot
    EXPECT_NE(newer, stale);
    struct Case {
        const char* name;
        std::uint32_t handle;
        int expected;
    } cases[] = {
        {"zero", 0, 1},
        {"closed", stale, 1},
        {"socket as environment", soc, 1},
    };
    for (const Case& c : cases) {
        pyx_soc_handle s = 0;
        EXPECT_EQ(pyx_secure_soc_open(c.handle, &s), c.expected) << c.name;
        EXPECT_EQ(pyx_environment_init(c.handle), c.expected) << c.name;
        pyx_env_handle copy = c.handle;
        EXPECT_EQ(pyx_environment_close(&copy), c.expected) << c.name;
    }
    pyx_soc_handle envAsSocket = env;
    EXPECT_EQ(pyx_secure_soc_close(&envAsSocket), 1);
    EXPECT_EQ(pyx_secure_soc_init(env), 1);
    pyx_environment_close(&newer);
}

TEST_F(TLSApi, SocketCloseTwice) {
    pyx_soc_handle s = soc;
    EXPECT_EQ(pyx_secure_soc_close(&soc), 0);
    EXPECT_EQ(soc, 0u);
    EXPECT_EQ(pyx_secure_soc_close(&s), 1);
}

TEST_F(TLSApi, ReadWriteCodes) {
    char buf[8];
    int len = 7;
    EXPECT_EQ(pyx_secure_soc_read(0, buf, 8, &len), 1);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(pyx_secure_soc_read(soc, buf, 0, &len), 501);
    EXPECT_EQ(pyx_secure_soc_write(soc, buf, -1, &len), 501);
    EXPECT_EQ(pyx_secure_soc_read(soc, buf, 8, &len), 5);
    EXPECT_EQ(pyx_secure_soc_write(env, buf, 8, &len), 1);
}

TEST_F(TLSApi, CertInfoBeforeInit) {
    pyx_cert_info_element* elements = reinterpret_cast<pyx_cert_info_element*>(1);
    int count = 9;
    EXPECT_EQ(pyx_attribute_get_cert_info(env, 701, &elements, &count), 5);
    EXPECT_EQ(elements, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(pyx_attribute_get_cert_info(soc, 700, &elements, &count), 5);
    EXPECT_EQ(pyx_attribute_get_cert_info(0, 701, &elements, &count), 1);
}

TEST_F(TLSApi, EnvironmentClosedUnderASocket) {
    pyx_env_handle e = env;
    ASSERT_EQ(pyx_environment_close(&env), 0);
    const char* out = nullptr;
    int len = 0;
    EXPECT_EQ(pyx_attribute_get_buffer(soc, 205, &out, &len), 0);
    EXPECT_EQ(std::string(out, len), "642");
    pyx_soc_handle other = 0;
    EXPECT_EQ(pyx_secure_soc_open(e, &other), 1);
    EXPECT_EQ(pyx_secure_soc_close(&soc), 0);
}

TEST(TLSStrerror, Texts) {
    struct Case {
        const char* name;
        int code;
        const char* prefix;
    } cases[] = {
        {"io", 406, "PYX_ERROR_IO - "},
        {"ok", 0, "PYX_OK - "},
        {"label", 407, "PYX_ERROR_BAD_KEYFILE_LABEL - Specified label"},
        {"no password", 201, "PYX_NO_KEYFILE_PASSWORD - "},
        {"numeric", 705, "PYX_ATTRIBUTE_INVALID_NUMERIC_VALUE - "},
    };
    for (const Case& c : cases) {
        const char* t = pyx_strerror(c.code);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(std::strncmp(t, c.prefix, std::strlen(c.prefix)), 0) << c.name << ": " << t;
    }
    EXPECT_STREQ(pyx_strerror(9999), "Error value unknown");
    EXPECT_STREQ(pyx_strerror(-1), "Error value unknown");
}

TEST(TLSCipherInfo, BuiltIn) {
    struct Case {
        const char* name;
        int level;
        int rc;
        const char* v3;
        const char* v2;
    } cases[] = {
        {"level 2", 2, 0, "6264030609020100", "642"},
        {"level 1", 1, 0, "0306020100", "42"},
        {"level 3", 3, -28, nullptr, nullptr},
        {"level 0", 0, -28, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        pyx_cipher_info info;
        std::memset(&info, 0x55, sizeof info);
        EXPECT_EQ(vrel_get_cipher_info(c.level, &info, nullptr), c.rc) << c.name;
        if (c.v3) {
            EXPECT_STREQ(info.v3_cipher_specs, c.v3) << c.name;
            EXPECT_STREQ(info.v2_cipher_specs, c.v2) << c.name;
            EXPECT_EQ(info.flags, 2) << c.name;
        }
    }
}

int g_calls = 0;
int g_level = 0;
void* g_reserved = reinterpret_cast<void*>(1);
pyx_cipher_info* g_record = nullptr;
int supplier(int level, pyx_cipher_info* info, void* reserved) {
    ++g_calls;
    g_level = level;
    g_record = info;
    g_reserved = reserved;
    if (level != 1 && level != 2)
        return -28;
    std::strcpy(info->v3_cipher_specs, "05040A6264030609020100");
    std::strcpy(info->v2_cipher_specs, "713642");
    info->flags = 1;
    return level == 2 ? 0 : 77;
}

// The supplier is remembered for the process: the story runs in a child.
TEST(TLSCipherInfo, SupplierRemembered) {
    EXPECT_EXIT(
        {
            clearTLSVariables();
            pyx_cipher_info info{};
            bool ok = vrel_get_cipher_info(1, &info, supplier) == 77 && g_calls == 1 &&
                      g_level == 1 && g_record == &info && g_reserved == nullptr;
            ok = ok && vrel_get_cipher_info(9, &info, nullptr) == -28 && g_calls == 2;
            pyx_env_handle e = 0;
            ok = ok && pyx_environment_open(&e) == 0 && g_calls == 3 && g_level == 2;
            const char* out = nullptr;
            int len = 0;
            ok = ok && pyx_attribute_get_buffer(e, 206, &out, &len) == 0 &&
                 std::string(out, len) == "05040A6264030609020100";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

int failingSupplier(int, pyx_cipher_info*, void*) { return -5; }

TEST(TLSCipherInfo, OpenWithoutCipherInformation) {
    EXPECT_EXIT(
        {
            clearTLSVariables();
            pyx_cipher_info info{};
            vrel_get_cipher_info(2, &info, failingSupplier);
            pyx_env_handle e = 7;
            bool ok = pyx_environment_open(&e) == 101 && e == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Each variable as its attribute; bad values traced and ignored.
TEST(TLSVariables, ChangeTheirAttributes) {
    struct Case {
        const char* name;
        const char* variable;
        const char* value;
        int id;
        const char* text;  // expected text, or null for the settings check
        int TLSEnvironment::Settings::*field;
        int expected;
    } cases[] = {
        {"key file", "PYX_KEYRING_FILE", "/k/key.kdb", 201, "/k/key.kdb", nullptr, 0},
        {"label", "PYX_KEYRING_LABEL", "server", 203, "server", nullptr, 0},
        {"stash", "PYX_KEYRING_STASH_FILE", "/k/key.sth", 204, "/k/key.sth", nullptr, 0},
        {"v2 specs", "PYX_V2_CIPHER_SPECS", "31", 205, "31", nullptr, 0},
        {"v3 specs", "PYX_V3_CIPHER_SPECS", "0A05", 206, "0A05", nullptr, 0},
        {"v2 specs too long", "PYX_V2_CIPHER_SPECS", "0123456789ABCDEF", 205, "642", nullptr, 0},
        {"v2 timeout", "PYX_V2_SESSION_TIMEOUT", "42", 0, nullptr,
         &TLSEnvironment::Settings::v2Timeout, 42},
        {"v2 timeout 101", "PYX_V2_SESSION_TIMEOUT", "101", 0, nullptr,
         &TLSEnvironment::Settings::v2Timeout, 100},
        {"v2 timeout text", "PYX_V2_SESSION_TIMEOUT", "12x", 0, nullptr,
         &TLSEnvironment::Settings::v2Timeout, 100},
        {"v3 timeout", "PYX_V3_SESSION_TIMEOUT", "600", 0, nullptr,
         &TLSEnvironment::Settings::v3Timeout, 600},
        {"client auth", "PYX_CLIENT_AUTH_TYPE", "505", 0, nullptr,
         &TLSEnvironment::Settings::clientAuth, 505},
        {"session type", "PYX_SESSION_TYPE", "508", 0, nullptr,
         &TLSEnvironment::Settings::sessionType, 508},
        {"cipher v2 off", "PYX_CIPHER_V2", "511", 0, nullptr,
         &TLSEnvironment::Settings::cipherV2, 511},
        {"cipher v2 999", "PYX_CIPHER_V2", "999", 0, nullptr,
         &TLSEnvironment::Settings::cipherV2, 510},
        {"cipher v3 off", "PYX_CIPHER_V3", "513", 0, nullptr,
         &TLSEnvironment::Settings::cipherV3, 513},
        {"tls on", "PYX_CIPHER_TLSV1", "514", 0, nullptr,
         &TLSEnvironment::Settings::cipherTLSv1, 514},
        {"tls 512", "PYX_CIPHER_TLSV1", "512", 0, nullptr,
         &TLSEnvironment::Settings::cipherTLSv1, 515},
    };
    for (const Case& c : cases) {
        clearTLSVariables();
        setenv(c.variable, c.value, 1);
        pyx_env_handle e = 0;
        ASSERT_EQ(pyx_environment_open(&e), 0) << c.name;
        auto object = std::static_pointer_cast<TLSEnvironment>(
            tlsapi::handles().find(e, TLSHandleObject::Kind::Environment));
        if (c.text) {
            const char* out = nullptr;
            int len = 0;
            EXPECT_EQ(pyx_attribute_get_buffer(e, c.id, &out, &len), 0) << c.name;
            EXPECT_EQ(std::string(out, len), c.text) << c.name;
        } else {
            EXPECT_EQ(object->settings().*c.field, c.expected) << c.name;
        }
        pyx_environment_close(&e);
    }
    clearTLSVariables();
}

}  // namespace

namespace {

// Handles opened, used and closed from many threads; stale handles answer 1.
TEST(TLSApiThreads, OpenUseClose) {
    clearTLSVariables();
    pyx_env_handle shared = 0;
    ASSERT_EQ(pyx_environment_open(&shared), 0);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                pyx_soc_handle s = 0;
                if (pyx_secure_soc_open(shared, &s) != 0)
                    ++failures;
                if (pyx_attribute_set_buffer(s, 203, "label", 0) != 0)
                    ++failures;
                const char* out = nullptr;
                int len = 0;
                if (pyx_attribute_get_buffer(shared, 205, &out, &len) != 0)
                    ++failures;
                pyx_soc_handle stale = s;
                if (pyx_secure_soc_close(&s) != 0 || pyx_secure_soc_close(&stale) != 1)
                    ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(pyx_environment_close(&shared), 0);
}

}  // namespace
