// OpenSSL as the peer: it reads the messages we make, and we read its own.
#include <gtest/gtest.h>

#include "p7builder.h"
#include "testsupport.h"

using namespace p7test;

namespace {

const std::vector<std::string> kToSecond = {"second"};
const std::vector<std::string> kToBoth = {"second", "signer"};
const char kLegacy[] = " -provider legacy -provider default ";

std::string data1k() {
    std::string d;
    for (int i = 0; i < 1024; ++i)
        d.push_back(static_cast<char>(i * 7 + 3));
    return d;
}

TEST(OpensslReadsOurs, SignedMessagesVerify) {
    Pki7& pki = Pki7::get();
    Env alice("alice.kdb");
    const std::string data = data1k();
    pki.write("data.bin", data);
    struct Case {
        const char* name;
        OM_uint32 operation, sign;
        const char* command;
    } cases[] = {
        {"sign sha1, cms", 1, 0x300,
         "openssl cms -verify -inform DER -binary -CAfile ca.pem -in tok.der -out out.bin"},
        {"sign md5, cms", 1, 0x200,
         "openssl cms -verify -inform DER -binary -CAfile ca.pem -in tok.der -out out.bin"},
        {"sign sha1, smime", 1, 0x300,
         "openssl smime -verify -inform DER -binary -CAfile ca.pem -in tok.der -out out.bin"},
        {"without certificates sha1", 8, 0x300,
         "openssl cms -verify -inform DER -binary -CAfile ca.pem -certfile signer.pem -in tok.der "
         "-out out.bin"},
        {"without certificates md5", 8, 0x200,
         "openssl cms -verify -inform DER -binary -CAfile ca.pem -certfile signer.pem -in tok.der "
         "-out out.bin"},
        {"detached sha1", 7, 0x300,
         "openssl cms -verify -inform DER -binary -CAfile ca.pem -content data.bin -in tok.der "
         "-out out.bin"},
        {"detached md5", 7, 0x200,
         "openssl cms -verify -inform DER -binary -CAfile ca.pem -content data.bin -in tok.der "
         "-out out.bin"},
    };
    for (const Case& c : cases) {
        Outcome p = protect(alice, c.operation, 0, c.sign, data, nullptr);
        ASSERT_EQ(p.major, GSS_S_COMPLETE) << c.name << " minor " << p.minor;
        pki.write("tok.der", p.token);
        pki.write("out.bin", "");
        pki.sh(std::string(c.command) + " 2>&1");
        EXPECT_EQ(pki.read("out.bin"), data) << c.name;
    }
    Outcome p = protect(alice, 1, 0, 0, data, nullptr);
    pki.write("tok.der", p.token);
    EXPECT_NE(pki.sh("openssl pkcs7 -inform DER -print_certs -in tok.der").find("P7 Signer"),
              std::string::npos);
}

TEST(OpensslReadsOurs, EnvelopedMessagesDecrypt) {
    Pki7& pki = Pki7::get();
    Env alice("alice.kdb");
    const std::string data = data1k();
    struct Case {
        const char* name;
        OM_uint32 conf;
        const char* printed;  // in openssl cms -cmsout -print
    } cases[] = {
        {"default", 0, "des-ede3-cbc"},
        {"triple DES", 0x100, "des-ede3-cbc"},
        {"DES", 0x200, "des-cbc"},
        {"RC2", 0x300, "rc2-cbc"},
    };
    for (const Case& c : cases) {
        Outcome p = protect(alice, 2, c.conf, 0xF00, data, &kToSecond);
        ASSERT_EQ(p.major, GSS_S_COMPLETE) << c.name << " minor " << p.minor;
        pki.write("tok.der", p.token);
        pki.write("out.bin", "");
        pki.sh(std::string("openssl cms -decrypt") + kLegacy +
               "-inform DER -binary -recip second.pem -inkey second.key -in tok.der -out out.bin");
        EXPECT_EQ(pki.read("out.bin"), data) << c.name;
        std::string printed = pki.sh(std::string("openssl cms -cmsout -print") + kLegacy +
                                     "-inform DER -in tok.der");
        EXPECT_NE(printed.find(c.printed), std::string::npos) << c.name << printed;
        if (c.conf == 0x300) {
            // SEQUENCE { 160, IV }: the INTEGER 160 is 02 02 00 A0.
            std::string parsed = pki.sh("openssl asn1parse -inform DER -in tok.der");
            EXPECT_NE(parsed.find(":A0"), std::string::npos) << parsed;
        }
    }
}

TEST(OpensslReadsOurs, NestedAndTwoRecipients) {
    Pki7& pki = Pki7::get();
    Env alice("alice.kdb");
    const std::string data = data1k();
    // Sign then encrypt: the decrypted content is a SignedData that verifies.
    Outcome p = protect(alice, 3, 0x100, 0x300, data, &kToSecond);
    ASSERT_EQ(p.major, GSS_S_COMPLETE) << p.minor;
    pki.write("tok.der", p.token);
    pki.sh(std::string("openssl cms -decrypt") + kLegacy +
           "-inform DER -binary -recip second.pem -inkey second.key -in tok.der -out inner.der");
    pki.write("out.bin", "");
    pki.sh("openssl cms -verify -inform DER -binary -CAfile ca.pem -in inner.der -out out.bin");
    EXPECT_EQ(pki.read("out.bin"), data);
    // Encrypt then sign prints as a SignedData over enveloped data.
    p = protect(alice, 6, 0x100, 0x300, data, &kToSecond);
    ASSERT_EQ(p.major, GSS_S_COMPLETE) << p.minor;
    pki.write("tok.der", p.token);
    std::string printed = pki.sh("openssl pkcs7 -inform DER -print -in tok.der");
    EXPECT_NE(printed.find("pkcs7-envelopedData"), std::string::npos) << printed;
    // Two recipients: either key decrypts.
    p = protect(alice, 2, 0, 0xF00, data, &kToBoth);
    ASSERT_EQ(p.major, GSS_S_COMPLETE) << p.minor;
    pki.write("tok.der", p.token);
    for (const char* who : {"second", "signer"}) {
        pki.write("out.bin", "");
        pki.sh(std::string("openssl cms -decrypt") + kLegacy + "-inform DER -binary -recip " +
               who + ".pem -inkey " + who + ".key -in tok.der -out out.bin");
        EXPECT_EQ(pki.read("out.bin"), data) << who;
    }
}

TEST(WeReadOpenssls, SignedMessages) {
    Pki7& pki = Pki7::get();
    Env bob("bob.kdb");
    const std::string data = data1k();
    pki.write("data.bin", data);
    const std::string sign =
        "openssl cms -sign -binary -outform DER -signer signer.pem -inkey signer.key -in data.bin "
        "-out theirs.der ";
    struct Case {
        const char* name;
        std::string command;
        OM_uint32 operation, signQop;
        bool detached;
        bool sameDer;  // decodes and encodes back byte for byte
    } cases[] = {
        {"cms sha1", sign + "-nodetach -md sha1", 1, 0x300, false, true},
        {"cms md5", sign + "-nodetach -md md5", 1, 0x200, false, true},
        {"cms sha1 without capabilities", sign + "-nodetach -md sha1 -nosmimecap", 1, 0x300,
         false, true},
        {"cms md5 without attributes", sign + "-nodetach -md md5 -noattr", 1, 0x200, false, true},
        {"cms sha1 streamed", sign + "-nodetach -md sha1 -stream", 1, 0x300, false, false},
        {"smime sha1",
         "openssl smime -sign -binary -nodetach -md sha1 -outform DER -signer signer.pem -inkey "
         "signer.key -in data.bin -out theirs.der",
         1, 0x300, false, true},
        {"cms detached", sign + "-md sha1", 7, 0x300, true, true},
    };
    for (const Case& c : cases) {
        pki.sh(c.command);
        std::string theirs = pki.read("theirs.der");
        Outcome u = c.detached ? unprotect(bob, data, &theirs) : unprotect(bob, theirs);
        ASSERT_EQ(u.major, GSS_S_COMPLETE) << c.name << " minor " << u.minor;
        EXPECT_EQ(u.minor, 0u) << c.name;
        EXPECT_EQ(u.operation, c.operation) << c.name;
        EXPECT_EQ(u.signQop, c.signQop) << c.name;
        EXPECT_EQ(u.originator, "/CN=P7 Signer/O=P7") << c.name;
        if (!c.detached) {
            EXPECT_EQ(u.data, data) << c.name;
        }
        if (c.sameDer) {
            PYXZEPHContentInfo info;
            PYXASNUtility::setDEREncoding(viewOf(theirs), info);
            EXPECT_EQ(textOf(PYXASNUtility::getDEREncoding(info).get()), theirs) << c.name;
        }
    }
}

TEST(WeReadOpenssls, EnvelopedMessages) {
    Pki7& pki = Pki7::get();
    Env bob("bob.kdb");
    const std::string data = data1k();
    pki.write("data.bin", data);
    struct Case {
        const char* name;
        const char* cipher;
        OM_uint32 confQop;
    } cases[] = {
        {"triple DES", "-des3", 0x100}, {"DES", "-des", 0x200},       {"RC2 of 40 bits", "-rc2-40", 0x300},
        {"RC2 of 64 bits", "-rc2-64", 0x300}, {"RC2 of 128 bits", "-rc2", 0x300},
    };
    for (const Case& c : cases) {
        pki.sh(std::string("openssl cms -encrypt") + kLegacy + c.cipher +
               " -binary -outform DER -in data.bin -out theirs.der second.pem");
        std::string theirs = pki.read("theirs.der");
        Outcome u = unprotect(bob, theirs);
        ASSERT_EQ(u.major, GSS_S_COMPLETE) << c.name << " minor " << u.minor;
        EXPECT_EQ(u.operation, 2u) << c.name;
        EXPECT_EQ(u.confQop, c.confQop) << c.name;
        EXPECT_EQ(u.signQop, 0xF00u) << c.name;
        EXPECT_EQ(u.data, data) << c.name;
        PYXZEPHContentInfo info;
        PYXASNUtility::setDEREncoding(viewOf(theirs), info);
        EXPECT_EQ(textOf(PYXASNUtility::getDEREncoding(info).get()), theirs) << c.name;
    }
}

TEST(WeReadOpenssls, WhatTheFamilyDoesNotSpeak) {
    Pki7& pki = Pki7::get();
    Env bob("bob.kdb");
    pki.write("data.bin", "abc");
    struct Case {
        const char* name;
        std::string command;
        OM_uint32 minor;
    } cases[] = {
        {"sha256 signature",
         "openssl cms -sign -binary -nodetach -md sha256 -outform DER -signer signer.pem -inkey "
         "signer.key -in data.bin -out theirs.der",
         28},
        {"AES content", "openssl cms -encrypt -aes256 -binary -outform DER -in data.bin -out "
                        "theirs.der second.pem",
         26},
        {"certificates none of which is the signer's",
         "openssl cms -sign -binary -nodetach -md sha1 -nocerts -certfile second.pem -outform DER "
         "-signer signer.pem -inkey signer.key -in data.bin -out theirs.der",
         19},
        {"a signer the database holds but does not trust",
         "openssl cms -sign -binary -nodetach -md sha1 -nocerts -outform DER -signer stranger.pem "
         "-inkey stranger.key -in data.bin -out theirs.der",
         33},
    };
    Env alice("alice.kdb");  // holds stranger's certificate, not its CA
    for (const Case& c : cases) {
        pki.sh(c.command);
        Outcome u = unprotect(c.minor == 33 ? alice : bob, pki.read("theirs.der"));
        EXPECT_EQ(u.major, GSS_S_FAILURE) << c.name;
        EXPECT_EQ(u.minor, c.minor) << c.name;
        EXPECT_TRUE(u.data.empty()) << c.name;
    }
}

}  // namespace
