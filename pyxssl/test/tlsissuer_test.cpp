// Only a CA issues, through the engine: each issuer shape's leaf as a
// client certificate to an engine server that asks for one (509), and as
// the server certificate to an engine client, beside `openssl verify`.
#include <gtest/gtest.h>

#include <string>

#include "issuershapes.h"
#include "testsupport.h"
#include "tlspeers.h"

using tlspeers::Background;
using tlspeers::field;
using tlspeers::peer;

namespace {

// Real time: the shapes are valid from 2020 to 2040.
std::string verifyNow(const valtest::Pki& pki, const valtest::IssuerShape& s) {
    bool direct = std::string(s.issuer) == s.root;
    return pki.verify(s.root, direct ? "" : s.issuer, s.leaf, "", std::time(nullptr));
}

}  // namespace

TEST(TLSIssuerShapes, PeerCertificatesOfEveryIssuerShape) {
    valtest::Pki pki;
    valtest::buildIssuerShapes(pki);
    pki.issue({"server", "/CN=localhost", "root", 1024, "20200101000000Z", "20400101000000Z",
               "basicConstraints = CA:FALSE", "sha1", ""});
    std::string kdbmake = tlspeers::binDir() + "/kdbmake";
    valtest::sh(kdbmake + " " + pki.path("engine.kdb") + " pw server:" + pki.path("server.pem") +
                ":" + pki.path("server.key") + ":d root:" + pki.path("root.pem") +
                "::t v1root:" + pki.path("v1root.pem") + "::t");
    const std::string accepted = "0";
    const std::string refusedClient = "414";  // PYX_ERROR_BAD_CERT
    const std::string refusedServer = "415";  // PYX_ERROR_BAD_PEER

    for (const valtest::IssuerShape& s : valtest::issuerShapes()) {
        bool direct = std::string(s.issuer) == s.root;
        std::string chain =
            direct ? "" : " -cert_chain " + pki.path(std::string(s.issuer) + ".pem");
        std::string cert = " -cert " + pki.path(std::string(s.leaf) + ".pem") + " -key " +
                           pki.path(std::string(s.leaf) + ".key");
        std::string answer = verifyNow(pki, s);
        EXPECT_EQ(0u, answer.find(s.openssl))
            << s.name << ": openssl said " << answer << " (" << s.difference << ")";

        // The engine as server, the leaf as client certificate.
        {
            Background server(
                peer() + " server -k " + pki.path("engine.kdb") + " -p pw -t -a -s 02 -n 1",
                pki.path("server.out"));
            int port = server.port();
            ASSERT_GT(port, 0) << s.name;
            std::string out;
            pyxtest::run("echo hello | timeout 30 openssl s_client -connect 127.0.0.1:" +
                             std::to_string(port) + " -tls1 -cipher 'NULL-SHA:@SECLEVEL=0'" + cert +
                             chain + " 2>&1",
                         &out);
            server.wait();
            EXPECT_EQ(field(server.output(), "HANDSHAKE"), s.issues ? accepted : refusedClient)
                << s.name << "\n"
                << server.output() << out;
        }
        // The engine as client, the leaf as server certificate.
        {
            Background server(
                "sh -c \"sleep 30 | openssl s_server -accept 0 -tls1 -cipher "
                "'NULL-SHA:@SECLEVEL=0' -naccept 1" +
                    cert + chain + "\"",
                pki.path("openssl.out"));
            int port = server.port();
            ASSERT_GT(port, 0) << s.name;
            std::string out;
            pyxtest::run("timeout 30 " + peer() + " client -t -k " + pki.path("engine.kdb") +
                             " -p pw -s 02 -c 127.0.0.1:" + std::to_string(port) + " -b 10 -x",
                         &out);
            server.stop();
            EXPECT_EQ(field(out, "HANDSHAKE"), s.issues ? accepted : refusedServer)
                << s.name << "\n"
                << out << server.output();
        }
    }
}
