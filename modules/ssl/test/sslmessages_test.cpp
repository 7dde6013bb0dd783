// The two message tables of the module, each code through the stand-in
// engine in the apache program: its level and its text in the error log.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ssltestutil.h"

using httpcoretest::Server;
using ssltest::Engine;
using ssltest::Install;

namespace {

void append_conf(Server& s, const std::string& more) {
    pyxtest::write_file(s.conf_path(), pyxtest::read_file(s.conf_path()) + more + "\n");
}

struct Row {
    int code;
    const char* line;  // "[level] text" after the date
};

struct MessagesTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
};

TEST_F(MessagesTest, HandshakeTable) {
    const Row rows[] = {
        {1, "[crit] mod_orvo_ssl: SSL Handshake Failed, Internal error - Bad handle"},
        {2, "[error] mod_orvo_ssl: SSL Handshake Failed, The PYX library unloaded."},
        {3, "[error] mod_orvo_ssl: SSL Handshake Failed, PYX internal error."},
        {4, "[crit] mod_orvo_ssl: SSL Handshake Failed, Internal memory allocation failure."},
        {5,
         "[error] mod_orvo_ssl: SSL Handshake Failed, PYX handle is in an invalid state for "
         "operation."},
        {6, "[error] mod_orvo_ssl: SSL Handshake Failed, Key-file label not found."},
        {7, "[error] mod_orvo_ssl: SSL Handshake Failed, Certificate is not available."},
        {101, "[error] mod_orvo_ssl: SSL Handshake Failed, Open failed due to cipher error."},
        {401, "[error] mod_orvo_ssl: SSL Handshake Failed, Invalid date."},
        {402, "[info] mod_orvo_ssl: SSL Handshake Failed, No ciphers specified."},
        {403, "[error] mod_orvo_ssl: SSL Handshake Failed, No certificate."},
        {404,
         "[error] mod_orvo_ssl: SSL Handshake Failed, Invalid or improperly formatted "
         "certificate."},
        {405, "[error] mod_orvo_ssl: SSL Handshake Failed, Unsupported certificate type."},
        {406, "[info] mod_orvo_ssl: SSL Handshake Failed, I/O error during handshake."},
        {407,
         "[crit] mod_orvo_ssl: SSL Handshake Failed, Specified label could not be found in "
         "the key file."},
        {408, "[crit] mod_orvo_ssl: SSL Handshake Failed, Invalid password for keyfile."},
        {409, "[error] mod_orvo_ssl: SSL Handshake Failed, Invalid key length for export."},
        {410,
         "[info] mod_orvo_ssl: SSL Handshake Failed, An incorrectly formatted SSL message "
         "was received."},
        {411, "[warn] mod_orvo_ssl: SSL Handshake Failed, Could not verify MAC."},
        {413, "[warn] mod_orvo_ssl: SSL Handshake Failed, Invalid certificate signature."},
        {414, "[warn] mod_orvo_ssl: SSL Handshake Failed, Invalid certificate sent by client."},
        {415, "[warn] mod_orvo_ssl: SSL Handshake Failed, Invalid peer."},
        {416, "[warn] mod_orvo_ssl: SSL Handshake Failed, Permission denied."},
        {417,
         "[warn] mod_orvo_ssl: SSL Handshake Failed, The self-signed certificate is not "
         "valid."},
        {418, "[error] mod_orvo_ssl: SSL Handshake Failed, Internal error - read failed."},
        {419, "[error] mod_orvo_ssl: SSL Handshake Failed, Internal error - write failed."},
        {420, "[info] mod_orvo_ssl: SSL Handshake Failed, Socket has been closed."},
        {421, "[error] mod_orvo_ssl: SSL Handshake Failed, Invalid SSLV2 Cipher Spec."},
        {422, "[error] mod_orvo_ssl: SSL Handshake Failed, Invalid SSLV3 Cipher Spec."},
        {423, "[error] mod_orvo_ssl: SSL Handshake Failed, Invalid security type."},
        {424, "[error] mod_orvo_ssl: SSL Handshake Failed, Invalid security type combination."},
        {425,
         "[error] mod_orvo_ssl: SSL Handshake Failed, Internal error - SSL Handle creation "
         "failure."},
        {426,
         "[error] mod_orvo_ssl: SSL Handshake Failed, Internal error - PYX initialization "
         "has failed."},
        {427, "[error] mod_orvo_ssl: SSL Handshake Failed, LDAP server not available."},
        {501, "[error] mod_orvo_ssl: SSL Internal error - I/O failed, buffer size invalid."},
        {502, "[error] mod_orvo_ssl: SSL Handshake Failed, Operation would block."},
        {601,
         "[error] mod_orvo_ssl: SSL Internal error - SSLV3 is required for reset_cipher, and "
         "the connection uses SSLV2."},
        {602,
         "[error] mod_orvo_ssl: SSL Internal error - An invalid ID was specified for the "
         "pyx_secure_soc_misc function call"},
        {412, "[error] mod_orvo_ssl: SSL Handshake Failed, stub error 412."},
        {9, "[error] mod_orvo_ssl: SSL Handshake Failed, stub error 9."},
        // The attribute codes carry the failing call's text.
        {701,
         "[error] mod_orvo_ssl: SSL Handshake Failed, The function call, "
         "attrib_set_enum(soc_handle,PYX_SESSION_TYPE, 508,  has an invalid ID\n"},
        {702,
         "[error] mod_orvo_ssl: SSL Handshake Failed, Internal error - The attribute has a "
         "negative length in: attrib_set_enum(soc_handle,PYX_SESSION_TYPE, 508\n"},
        {703,
         "[error] mod_orvo_ssl: SSL Handshake Failed, The enumeration value is invalid for "
         "the specified enumeration type in: attrib_set_enum(soc_handle,PYX_SESSION_TYPE, "
         "508\n"},
        {704,
         "[error] mod_orvo_ssl: SSL Handshake Failed, The SID cache is invalid: "
         "attrib_set_enum(soc_handle,PYX_SESSION_TYPE, 508 \n"},
        {705,
         "[error] mod_orvo_ssl: SSL Handshake Failed, The attribute has an invalid numeric "
         "value: attrib_set_enum(soc_handle,PYX_SESSION_TYPE, 508\n"},
    };
    Install in(Engine::kStub);
    Server s;
    s.put("keys.kdb", "x");
    append_conf(s, in.load() + "Keyfile " + s.file("keys.kdb") +
                       "\nListen 127.0.0.2:0\n<VirtualHost 127.0.0.2>\nServerName ssl.test\n"
                       "SSLEnable\n</VirtualHost>\n");
    ASSERT_TRUE(s.start()) << s.error_log();
    int port = ssltest::port_of(s.error_log(), "127.0.0.2");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        if (r.code >= 701)
            in.script("pyx_attribute_set_enum:402 " + std::to_string(r.code) + "\n");
        else
            in.script("pyx_secure_soc_init " + std::to_string(r.code) + "\n");
        EXPECT_EQ("", ssltest::http_get(port, "127.0.0.2", "/"));
        EXPECT_TRUE(ssltest::log_has(s, r.line)) << s.error_log();
    }
    // Every socket the handshakes opened was closed.
    std::string calls = in.calls();
    EXPECT_EQ(ssltest::count(calls, "pyx_secure_soc_open"),
              ssltest::count(calls, "pyx_secure_soc_close"));
    EXPECT_EQ(std::size(rows), ssltest::count(calls, "pyx_secure_soc_close"));
}

TEST_F(MessagesTest, InitialisationTable) {
    const Row rows[] = {
        {1, "[crit] mod_orvo_ssl: Initialization, Internal error - Bad handle"},
        {2, "[error] mod_orvo_ssl: Initialization, The PYX library unloaded."},
        {3, "[error] mod_orvo_ssl: Initialization, PYX internal error."},
        {4, "[crit] mod_orvo_ssl: PYX could not initialize, Internal memory allocation failure."},
        {5,
         "[error] mod_orvo_ssl: Initialization, PYX handle is in an invalid state for "
         "operation."},
        {6, "[error] mod_orvo_ssl: Initialization, Key-file label not found."},
        {7, "[error] mod_orvo_ssl: Initialization, Certificate is not available."},
        {101, "[error] mod_orvo_ssl: Initialization, Open failed due to cipher error."},
        {201,
         "[crit] mod_orvo_ssl: PYX could not initialize, Neither the password nor the "
         "stash-file name was specified. Could not open keyfile."},
        {202, "[crit] mod_orvo_ssl: PYX could not initialize, Could not open keyfile."},
        {203,
         "[crit] mod_orvo_ssl: Internal error - PYX could not initialize, Unable to "
         "generate a temporary key pair."},
        {401, "[crit] mod_orvo_ssl: PYX could not initialize, Invalid date."},
        {407, "[crit] mod_orvo_ssl: PYX could not initialize, Invalid label."},
        {408, "[crit] mod_orvo_ssl: PYX could not initialize, Invalid password for keyfile."},
        {999, "[crit] mod_orvo_ssl: PYX could not initialize, stub error 999\n"},
        {701,
         "[error] mod_orvo_ssl: Initialization error, The function call, "
         "attrib_set_numeric_value(env_handle, PYX_V2_SESSION_TIMEOUT, 40),  has an invalid "
         "ID\n"},
        {702,
         "[error] mod_orvo_ssl: Initialization error, Internal error - The attribute has a "
         "negative length: attrib_set_numeric_value(env_handle, PYX_V2_SESSION_TIMEOUT, "
         "40)\n"},
        {703,
         "[error] mod_orvo_ssl: Initialization error, The enumeration value is invalid for "
         "the specified enumeration type: attrib_set_numeric_value(env_handle, "
         "PYX_V2_SESSION_TIMEOUT, 40)\n"},
        {704,
         "[error] mod_orvo_ssl: Initialization error, The SID cache is invalid: "
         "attrib_set_numeric_value(env_handle, PYX_V2_SESSION_TIMEOUT, 40) \n"},
        {705,
         "[error] mod_orvo_ssl: Initialization error, The attribute has an invalid numeric "
         "value: attrib_set_numeric_value(env_handle, PYX_V2_SESSION_TIMEOUT, 40)\n"},
    };
    // One SSL virtual host per row; environment k fails with row k's code.
    Install in(Engine::kStub);
    Server s;
    s.put("keys.kdb", "x");
    std::string conf = in.load() + "Keyfile " + s.file("keys.kdb") + "\n";
    std::string script;
    int k = 0;
    for (const Row& r : rows) {
        ++k;
        conf += "<VirtualHost 127.0.1." + std::to_string(k) + ">\nServerName v" +
                std::to_string(k) + ".test\nSSLEnable\n</VirtualHost>\n";
        if (r.code >= 701)
            script += "pyx_attribute_set_numeric_value@" + std::to_string(k) + ":301 " +
                      std::to_string(r.code) + "\n";
        else
            script +=
                "pyx_environment_init@" + std::to_string(k) + " " + std::to_string(r.code) + "\n";
    }
    in.script(script);
    append_conf(s, conf);
    ASSERT_TRUE(s.start()) << s.error_log();
    std::string log = s.error_log();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(1u, ssltest::count(log, r.line)) << log;
    }
    // A failed init closes its environment; a failing attribute does not stop the init.
    std::string calls = in.calls();
    for (int i = 1; i <= k; ++i) {
        std::string h = std::to_string(i);
        EXPECT_EQ(1u, ssltest::count(calls, "pyx_environment_init " + h + "\n"));
        EXPECT_EQ(rows[i - 1].code < 701 ? 1u : 0u,
                  ssltest::count(calls, "pyx_environment_close " + h + "\n"))
            << h;
    }
}

TEST_F(MessagesTest, InitialisationFailuresOnTheWay) {
    struct Case {
        const char* name;
        std::string script;
        std::vector<const char*> lines;
    } cases[] = {
        {"open fails",
         "pyx_environment_open 4\n",
         {"[crit] mod_orvo_ssl: PYX could not initialize, Internal memory allocation failure."}},
        {"close fails too",
         "pyx_environment_init 3\npyx_environment_close 1\n",
         {"[error] mod_orvo_ssl: Initialization, PYX internal error.",
          "[crit] mod_orvo_ssl: Initialization, Internal error - Bad handle"}},
        {"supported lists fail",
         "vrel_get_cipher_info -28\n",
         {"[error] mod_orvo_ssl: Failure obtaining supported cipher specs from the PYX library"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install in(Engine::kStub);
        in.script(c.script);
        Server s;
        s.put("keys.kdb", "x");
        append_conf(s, in.load() + "SSLEnable\nKeyfile " + s.file("keys.kdb") + "\n");
        ASSERT_TRUE(s.start()) << s.error_log();
        for (const char* line : c.lines)
            EXPECT_NE(std::string::npos, s.error_log().find(line)) << s.error_log();
    }
}

}  // namespace
