// Key derivation of every suite in both protocols against a recomputation
// from the RFC text with python's hmac and hashlib.
#include "tlskeys.h"

#include <gtest/gtest.h>

#include <string>

#include "pyxkryattachinfo.h"
#include "pyxkrycompositealgorithmfactory.h"
#include "testsupport.h"

namespace {

std::string hexOf(const TLSBytes& b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

TLSBytes counting(std::size_t n, unsigned char start) {
    TLSBytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(start + i * 7);
    return b;
}

TEST(TLSKeys, EverySuiteMatchesTheRFCText) {
    PYXKRYCompositeAlgorithmFactory factory;
    ASSERT_NE(factory.attachImpl(PYXKRYAttachInfo::SOFTWARE()), nullptr);
    const TLSBytes premaster = counting(48, 3);
    const TLSBytes clientRandom = counting(32, 101);
    const TLSBytes serverRandom = counting(32, 202);
    const std::string script = pyxtest::source_dir() + "/test/data/tlskeys.py";
    for (std::uint16_t version : {kSSL3Version, kTLS1Version}) {
        for (std::uint8_t code : {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x09, 0x0A, 0x62, 0x64}) {
            const TLSSuite* suite = tlsSuite(code);
            ASSERT_NE(suite, nullptr);
            std::string name = std::to_string(code) + (version == kSSL3Version ? " ssl3" : " tls");
            TLSBytes master = tlskeys::masterSecret(factory, version, premaster,
                                                    clientRandom.data(), serverRandom.data());
            TLSKeyBlock keys;
            ASSERT_TRUE(tlskeys::keyBlock(factory, version, *suite, master, clientRandom.data(),
                                          serverRandom.data(), keys))
                << name;
            std::string expected;
            std::string command =
                "/usr/bin/python3 " + script + (version == kSSL3Version ? " ssl3 " : " tls ") +
                hexOf(premaster) + " " + hexOf(clientRandom) + " " + hexOf(serverRandom) + " " +
                std::to_string(tlskeys::macLength(*suite)) + " " +
                std::to_string(suite->keyMaterial) + " " + std::to_string(suite->expandedKey) +
                " " + std::to_string(suite->ivLength) + " " + (suite->exportBits ? "1" : "0");
            ASSERT_EQ(pyxtest::run(command, &expected), 0) << command;
            std::string got = hexOf(master) + "\n" + hexOf(keys.clientMac) + "\n" +
                              hexOf(keys.serverMac) + "\n" + hexOf(keys.clientKey) + "\n" +
                              hexOf(keys.serverKey) + "\n" + hexOf(keys.clientIV) + "\n" +
                              hexOf(keys.serverIV) + "\n";
            EXPECT_EQ(got, expected) << name;
            EXPECT_EQ(keys.clientKey.size(), suite->exportBits ? suite->expandedKey : suite->keyMaterial)
                << name;
        }
    }
}

}  // namespace
