// The crypto operations against openssl and nettle as peers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "asnkeyrecord.h"
#include "asnpkcs8.h"
#include "kmcrypto.h"
#include "kmerrors.h"
#include "kmglobal.h"
#include "kmtestutil.h"
#include "pyxasnutility.h"
#include "pyxkryalgorithm.h"
#include "pyxkryutility.h"

namespace {

std::string hexOf(const KMCMS_Buffer& b) {
    return kmtest::hex(std::string(reinterpret_cast<const char*>(b.data), b.length));
}

PYXASNCBuffer view(std::string& bytes) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(&bytes[0]),
                         static_cast<std::uint32_t>(bytes.size()));
}

std::string derOf(const PYXASNObject& o) {
    PYXBuffer b = PYXASNUtility::getDEREncoding(o);
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

// The first word of a tool's output line.
std::string firstWord(const std::string& command) {
    std::string out;
    EXPECT_EQ(pyxtest::run(command, &out), 0) << command;
    return out.substr(0, out.find_first_of(" \n"));
}

using Make = int (*)(KMCMS_Algorithm*);

// Init, then the text in pieces, then Final.
std::string streamed(Make make, const std::string& text, std::size_t piece) {
    KMCMS_Algorithm algorithm{};
    EXPECT_EQ(make(&algorithm), 0);
    EXPECT_EQ(KMCMS_DigestDataInit(&algorithm), 0);
    for (std::size_t at = 0; at < text.size(); at += piece) {
        std::string part = text.substr(at, piece);
        KMCMS_Buffer data{static_cast<std::uint32_t>(part.size()),
                          reinterpret_cast<unsigned char*>(&part[0])};
        EXPECT_EQ(KMCMS_DigestDataUpdate(&algorithm, &data), 0);
    }
    KMCMS_Buffer digest{};
    EXPECT_EQ(KMCMS_DigestDataFinal(&algorithm, &digest), 0);
    std::string hex = hexOf(digest);
    KMCMS_FreeBuffer(&digest);
    KMCMS_FreeAlgorithm(&algorithm);
    EXPECT_EQ(algorithm.algorithm, nullptr);
    return hex;
}

class KMCrypto : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(PYXKM_Init(), 0); }
};

struct DigestCase {
    const char* name;
    Make make;
    const char* tool;  // the peer's command before the file name
    std::size_t hexLength;
};

TEST_F(KMCrypto, DigestsEqualThePeers) {
    const DigestCase cases[] = {
        {"md5", KMCMS_Make_MD5_DigestAlgorithm, "openssl dgst -md5 -r", 32},
        {"sha1", KMCMS_Make_SHA1_DigestAlgorithm, "openssl dgst -sha1 -r", 40},
        {"md2", KMCMS_Make_MD2_DigestAlgorithm, "nettle-hash -a md2 --raw | xxd -p #", 32},
    };
    pyxtest::TempDir dir;
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += static_cast<char>(i * 7);
    std::string file = dir.file("data");
    pyxtest::write_file(file, text);
    for (const DigestCase& c : cases) {
        std::string tool = c.tool;
        std::string command = tool.find('#') != std::string::npos
                                  ? "nettle-hash -a md2 --raw < " + file + " | xxd -p -c 64"
                                  : tool + " " + file;
        std::string peer = firstWord(command);
        EXPECT_EQ(peer.size(), c.hexLength) << c.name;
        for (std::size_t piece : {std::size_t{1}, std::size_t{15}, std::size_t{64}, text.size()})
            EXPECT_EQ(streamed(c.make, text, piece), peer) << c.name << " in pieces of " << piece;
    }
}

TEST_F(KMCrypto, MD2KnownAnswers) {
    struct Case {
        const char* text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "8350e5a3e24c153df2275c9f80692773"},
        {"a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
        {"abc", "da853b0d3f88d99b30283a69e6ded6bb"},
        {"message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
        {"abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "da33def2a42df13975352846c30338cd"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "d5976f79d83d3a0dc9806c3c66f3efd8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(streamed(KMCMS_Make_MD2_DigestAlgorithm, c.text, 5), c.digest) << c.text;
}

TEST_F(KMCrypto, StreamedEqualsOneCall) {
    std::string text = "the quick brown fox";
    PYXBuffer whole = PYXKRYUtility::digestData_SHA1(view(text), kmglobal::factory());
    KMCMS_Buffer b{whole.getLength(), const_cast<unsigned char*>(whole.getValue())};
    EXPECT_EQ(streamed(KMCMS_Make_SHA1_DigestAlgorithm, text, 4), hexOf(b));
}

TEST_F(KMCrypto, DigestMisuse) {
    KMCMS_Algorithm cleared{};
    KMCMS_Buffer out{};
    KMCMS_Buffer empty{};
    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
    };
    KMCMS_Algorithm sha{};
    ASSERT_EQ(KMCMS_Make_SHA1_DigestAlgorithm(&sha), 0);
    KMCMS_Algorithm wrongKind = sha;
    wrongKind.kind = 3;
    const Case cases[] = {
        {"init of a cleared object", [&] { return KMCMS_DigestDataInit(&cleared); }, 57},
        {"init of null", [&] { return KMCMS_DigestDataInit(nullptr); }, 57},
        {"update of a cleared object", [&] { return KMCMS_DigestDataUpdate(&cleared, &empty); }, 57},
        {"update of another kind", [&] { return KMCMS_DigestDataUpdate(&wrongKind, &empty); }, 57},
        {"final of a cleared object", [&] { return KMCMS_DigestDataFinal(&cleared, &out); }, 57},
        {"final without out", [&] { return KMCMS_DigestDataFinal(&sha, nullptr); }, 57},
        {"make without out", [&] { return KMCMS_Make_MD5_DigestAlgorithm(nullptr); }, 57},
        {"update without data", [&] { return KMCMS_DigestDataUpdate(&sha, nullptr); }, 0},
        {"update with empty data", [&] { return KMCMS_DigestDataUpdate(&sha, &empty); }, 0},
    };
    ASSERT_EQ(KMCMS_DigestDataInit(&sha), 0);
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;
    ASSERT_EQ(KMCMS_DigestDataFinal(&sha, &out), 0);
    EXPECT_EQ(hexOf(out), "da39a3ee5e6b4b0d3255bfef95601890afd80709") << "nothing fed";
    KMCMS_FreeBuffer(&out);
    KMCMS_FreeAlgorithm(&sha);
    KMCMS_FreeAlgorithm(nullptr);
}

TEST(KMCryptoBeforeInit, MakersAnswerNotInitialised) {
    if (kmglobal::factory())
        GTEST_SKIP() << "needs a process where PYXKM_Init has not run";
    for (Make make : {KMCMS_Make_MD2_DigestAlgorithm, KMCMS_Make_MD5_DigestAlgorithm,
                      KMCMS_Make_SHA1_DigestAlgorithm}) {
        KMCMS_Algorithm out{7, reinterpret_cast<PYXKRYDigestAlgorithm*>(0x1)};
        EXPECT_EQ(make(&out), 69);
        EXPECT_EQ(out.kind, 7);
    }
}

TEST(KMCryptoBuffers, ItemsAndBuffers) {
    KMCMS_Buffer out{5, reinterpret_cast<unsigned char*>(0x1)};
    PYXBuffer empty;
    KMCMS_ItemFromBuffer(&empty, &out);
    EXPECT_EQ(out.length, 0u);
    EXPECT_EQ(out.data, nullptr);
    KMCMS_FreeBuffer(&out);  // only clears
    EXPECT_EQ(out.data, nullptr);
    KMCMS_ItemFromBuffer(nullptr, &out);
    EXPECT_EQ(out.data, nullptr);

    const unsigned char bytes[] = {1, 2, 3};
    PYXBuffer three(3, bytes);
    KMCMS_ItemFromBuffer(&three, &out);
    ASSERT_EQ(out.length, 3u);
    EXPECT_EQ(std::memcmp(out.data, bytes, 3), 0);
    PYXBuffer back = KMCMS_BufferFromItem(&out);
    EXPECT_EQ(back.compare(3, bytes), 0);
    KMCMS_FreeBuffer(&out);
    EXPECT_EQ(out.length, 0u);
    EXPECT_EQ(KMCMS_BufferFromItem(nullptr).getLength(), 0u);
    KMCMS_Buffer noData{4, nullptr};
    EXPECT_EQ(KMCMS_BufferFromItem(&noData).getLength(), 0u);
    KMCMS_Algorithm a{4, nullptr};
    KMCMS_ResetItem(&a);
    EXPECT_EQ(a.kind, 0);
    KMCMS_ResetItem(static_cast<KMCMS_Algorithm*>(nullptr));
    KMCMS_ResetItem(static_cast<KMCMS_Buffer*>(nullptr));
    static_assert(sizeof(KMCMS_Buffer::data) == sizeof(void*), "pointers full width");
    static_assert(sizeof(KMCMS_Algorithm::algorithm) == sizeof(void*), "pointers full width");
}

TEST(KMCryptoBuffers, MakeStringEndsAtTheFirstZero) {
    PYXASNBuffer b;
    b.append(reinterpret_cast<const unsigned char*>("ab\0cd"), 5);
    EXPECT_STREQ(KMCMS_MakeString(b).c_str(), "ab");
    PYXASNBuffer none;
    EXPECT_STREQ(KMCMS_MakeString(none).c_str(), "");
}

// An RSA key of openssl's, as PKCS #8, with its certificate.
class KMCryptoKeys : public KMCrypto {
protected:
    void SetUp() override {
        KMCrypto::SetUp();
        kmtest::sh("cd " + m_dir.path() +
                   " && openssl req -x509 -newkey rsa:1024 -nodes -keyout k.pem -out c.pem"
                   " -subj /CN=k -days 2"
                   " && openssl pkcs8 -topk8 -nocrypt -in k.pem -outform DER -out k.der"
                   " && openssl x509 -in c.pem -outform DER -out c.der");
        m_key = pyxtest::read_file(m_dir.file("k.der"));
        m_cert = pyxtest::read_file(m_dir.file("c.der"));
        PYXASNUtility::setDEREncoding(view(m_key), m_keyInfo);
    }
    pyxtest::TempDir m_dir;
    std::string m_key;
    std::string m_cert;
    PYXASNPrivateKeyInfo m_keyInfo;
};

TEST_F(KMCryptoKeys, EncryptedWithMD2AndDESEightByteSaltFiveRounds) {
    PYXBuffer password = PYXKRYUtility::getPasswordAsBuffer("pass1234");
    std::vector<std::string> salts;
    for (auto encrypt : {KMCMS_GetEncryptedPrivateKeyInfo,
                         KMCMS_GetEncryptedPrivateKeyInfoWithPBE_DESCBC_MD2}) {
        for (int i = 0; i < 2; ++i) {
            PYXASNEncryptedPrivateKeyInfo epki;
            encrypt(m_keyInfo, password, epki);
            std::string file = m_dir.file("e.der");
            pyxtest::write_file(file, derOf(epki));
            std::string out;
            ASSERT_EQ(pyxtest::run("openssl asn1parse -inform DER -in " + file, &out), 0);
            EXPECT_NE(out.find(":pbeWithMD2AndDES-CBC"), std::string::npos) << out;
            std::size_t salt = out.find("l=   8 prim: OCTET STRING      [HEX DUMP]:");
            ASSERT_NE(salt, std::string::npos) << out;
            salts.push_back(out.substr(salt, out.find('\n', salt) - salt));
            EXPECT_NE(out.find("prim: INTEGER           :05"), std::string::npos) << out;
            // And back, with the same password.
            PYXASNPrivateKeyInfo back;
            KMCMS_GetPrivateKeyInfo(epki, password, back);
            EXPECT_EQ(derOf(back), m_key);
        }
    }
    for (std::size_t i = 0; i < salts.size(); ++i)
        for (std::size_t j = i + 1; j < salts.size(); ++j)
            EXPECT_NE(salts[i], salts[j]) << "a new salt each time";
}

TEST_F(KMCryptoKeys, ReadsKeysEncryptedByTheOpenSSLTool) {
    struct Case {
        const char* scheme;
        const char* providers;
        int expected;
    };
    // The core knows the SHA-1 RC2 and triple-DES schemes only under its own
    // older identifiers: the PKCS #12 ones are an unsupported algorithm.
    const Case cases[] = {
        {"PBE-MD5-DES", "-provider legacy -provider default", 0},
        {"PBE-SHA1-DES", "-provider legacy -provider default", 0},
        {"PBE-SHA1-3DES", "", 26},
        {"PBE-SHA1-RC2-40", "-provider legacy -provider default", 26},
    };
    PYXBuffer password = PYXKRYUtility::getPasswordAsBuffer("peerpass");
    for (const Case& c : cases) {
        std::string out = m_dir.file(std::string(c.scheme) + ".der");
        kmtest::sh("openssl pkcs8 -topk8 " + std::string(c.providers) + " -v1 " + c.scheme +
                   " -in " + m_dir.file("k.pem") + " -outform DER -passout pass:peerpass -out " +
                   out);
        std::string der = pyxtest::read_file(out);
        PYXASNPrivateKeyInfo keyInfo;
        int rc = kmGuard([&] {
            PYXASNEncryptedPrivateKeyInfo epki;
            PYXASNUtility::setDEREncoding(view(der), epki);
            KMCMS_GetPrivateKeyInfo(epki, password, keyInfo);
            return 0;
        });
        EXPECT_EQ(rc, c.expected) << c.scheme;
        if (rc == 0) {
            EXPECT_EQ(derOf(keyInfo), m_key) << c.scheme;
        }
    }
}

TEST_F(KMCryptoKeys, WrongPasswordRaisesAMappedError) {
    PYXBuffer right = PYXKRYUtility::getPasswordAsBuffer("right");
    PYXBuffer wrong = PYXKRYUtility::getPasswordAsBuffer("wrong");
    PYXASNEncryptedPrivateKeyInfo epki;
    KMCMS_GetEncryptedPrivateKeyInfo(m_keyInfo, right, epki);
    int rc = kmGuard([&] {
        PYXASNPrivateKeyInfo keyInfo;
        KMCMS_GetPrivateKeyInfo(epki, wrong, keyInfo);
        return 0;
    });
    EXPECT_NE(rc, 0);
    EXPECT_NE(rc, 1);
}

TEST_F(KMCryptoKeys, KeySizesAndSignatures) {
    PYXASNKeyRecord record;
    record.entry.select(1);
    PYXASNUtility::setDEREncoding(view(m_cert), record.entry.certificate.inner);
    kmtest::TraceCapture trace;
    EXPECT_EQ(KMCMS_GetKeySizeInBits(record), 1024u);
    PYXKRYKey key = PYXKRYUtility::convertPrivateKey(m_keyInfo);
    EXPECT_EQ(KMCMS_GetKeySizeInBits(key), 1024u);
    std::vector<std::string> texts = trace.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "KMCMS_GetKeySizeInBits"), 4);

    std::string md5WithRSA("\x30\x0d\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x01\x04\x05\x00", 15);
    PYXASNAlgorithmID algorithm;
    PYXASNUtility::setDEREncoding(view(md5WithRSA), algorithm);
    std::string text = "signed text";
    PYXBuffer data(static_cast<unsigned>(text.size()),
                   reinterpret_cast<const unsigned char*>(text.data()));
    PYXASNBitString signature;
    KMCMS_SignData(m_keyInfo, data, algorithm, signature);
    const PYXASNx509Certificate& cert = record.getCertificate();
    EXPECT_TRUE(PYXKRYUtility::verifyData(cert.tbsCertificate.subjectPublicKeyInfo, algorithm,
                                          data.get(), signature, kmglobal::factory()));
}

// Key sizes trace under the component of the toolkit's key-size records,
// the digests under key management.
TEST_F(KMCryptoKeys, TraceComponents) {
    PYXASNKeyRecord record;
    record.entry.select(1);
    PYXASNUtility::setDEREncoding(view(m_cert), record.entry.certificate.inner);
    struct Case {
        const char* name;
        unsigned long components;
        long keySizeRecords;
        long digestRecords;
    };
    const Case cases[] = {
        {"key management only", PYXTRACE_KM, 0, 2},
        {"0x40 only", 0x40, 2, 0},
    };
    for (const Case& c : cases) {
        kmtest::TraceCapture trace;
        PYXTrace::s_defaultTracePtr->setFilter(c.components, ~0UL);
        KMCMS_GetKeySizeInBits(record);
        KMCMS_Algorithm md5{};
        KMCMS_Make_MD5_DigestAlgorithm(&md5);
        KMCMS_FreeAlgorithm(&md5);
        std::vector<std::string> texts = trace.texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "KMCMS_GetKeySizeInBits"),
                  c.keySizeRecords)
            << c.name;
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "KMCMS_Make_MD5_DigestAlgorithm()"),
                  c.digestRecords)
            << c.name;
    }
}

TEST_F(KMCrypto, RandomDataAndKeyPairs) {
    PYXBuffer a = KMCMS_GenerateRandomData(8, nullptr);
    PYXBuffer b = KMCMS_GenerateRandomData(8, nullptr);
    EXPECT_EQ(a.getLength(), 8u);
    EXPECT_NE(a.compare(b), 0);
    PYXKRYKeyPair pair = KMCMS_RSA_GenerateKeyPair(512);
    EXPECT_EQ(KMCMS_GetKeySizeInBits(pair.getPublicKey()), 512u);
}

}  // namespace
