// Base64, the armour writer and the two armour readers, against openssl,
// keytool and base64 as peers.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <tuple>

#include "kmtestutil.h"
#include "pyxkeyadmin.h"
#include "testsupport.h"

namespace {

using kmtest::sh;

struct Result {
    int rc;
    std::string bytes;
    bool nullOutput;
};

Result take(int rc, unsigned char* out, unsigned int length) {
    Result r{rc, out ? std::string(reinterpret_cast<char*>(out), length) : std::string(),
             out == nullptr};
    PYXKM_Free(out);
    return r;
}

Result encode(const std::string& in) {
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    unsigned int length = 99;
    int rc = PYXKM_Base64EncodeBufToBuf(reinterpret_cast<const unsigned char*>(in.data()),
                                        static_cast<unsigned>(in.size()), &out, &length);
    return take(rc, out, length);
}

Result decode(const std::string& in) {
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    unsigned int length = 99;
    int rc = PYXKM_Base64DecodeBufToBuf(reinterpret_cast<const unsigned char*>(in.data()),
                                        static_cast<unsigned>(in.size()), &out, &length);
    return take(rc, out, length);
}

Result readFile(const std::string& path) {
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    unsigned int length = 99;
    int rc = PYXKM_Base64DecodeFileToBuf(path.c_str(), &out, &length);
    return take(rc, out, length);
}

int writeArmour(const std::string& text, const std::string& path, int type) {
    return PYXKM_Base64WriteEncodedBuf(reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<unsigned>(text.size()),
                                       path.empty() ? nullptr : path.c_str(), type);
}

class KMBase64 : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(PYXKM_Init(), 0); }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    std::string run(const std::string& command) {
        std::string out;
        EXPECT_EQ(pyxtest::run("cd " + m_dir.path() + " && " + command, &out), 0) << command;
        return out;
    }
    pyxtest::TempDir m_dir;
};

struct CodecCase {
    const char* name;
    std::string bytes;
    std::string text;
};

TEST_F(KMBase64, RFC4648VectorsBothWays) {
    const CodecCase cases[] = {
        {"f", "f", "Zg=="},         {"fo", "fo", "Zm8="},         {"foo", "foo", "Zm9v"},
        {"foob", "foob", "Zm9vYg=="}, {"fooba", "fooba", "Zm9vYmE="}, {"foobar", "foobar", "Zm9vYmFy"},
        {"a alone fills four", "a", "YQ=="}, {"ab", "ab", "YWI="}, {"abc", "abc", "YWJj"},
        {"high bytes", std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const CodecCase& c : cases) {
        Result e = encode(c.bytes);
        EXPECT_EQ(e.rc, 0) << c.name;
        EXPECT_EQ(e.bytes, c.text) << c.name;
        Result d = decode(c.text);
        EXPECT_EQ(d.rc, 0) << c.name;
        EXPECT_EQ(d.bytes, c.bytes) << c.name;
    }
}

struct DecodeCase {
    const char* name;
    std::string text;
    int rc;
    std::string bytes;
};

TEST_F(KMBase64, DecoderTable) {
    const DecodeCase cases[] = {
        {"blanks, tabs and line ends between", " Y W\r\nJ\tj \n", 0, "abc"},
        {"fourth of a group with '=' third not examined", "YQ=x", 0, "a"},
        {"groups after a padded group", "YQ==YWI=", 0, "aab"},
        {"character outside the alphabet", "YW!j", 88, ""},
        {"cut group", "YWJjYW", 88, ""},
        {"group cut after padding", "YQ=", 88, ""},
        {"padding as first character", "=WJj", 88, ""},
        {"padding as second character", "Y=Jj", 88, ""},
        {"only blanks", " \t\r\n", 0, ""},
        {"a zero byte is outside the alphabet", std::string("YW\0j", 4), 88, ""},
    };
    for (const DecodeCase& c : cases) {
        Result d = decode(c.text);
        EXPECT_EQ(d.rc, c.rc) << c.name;
        EXPECT_EQ(d.bytes, c.bytes) << c.name;
        if (c.rc != 0) {
            EXPECT_TRUE(d.nullOutput) << c.name;
        }
    }
}

TEST_F(KMBase64, NullAndEmptyArguments) {
    unsigned char* out = nullptr;
    unsigned int length = 7;
    const unsigned char in[] = "YWJj";
    EXPECT_EQ(PYXKM_Base64EncodeBufToBuf(in, 4, nullptr, &length), 58);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(PYXKM_Base64EncodeBufToBuf(in, 4, &out, nullptr), 58);
    EXPECT_EQ(PYXKM_Base64DecodeBufToBuf(in, 4, nullptr, &length), 58);
    EXPECT_EQ(PYXKM_Base64DecodeBufToBuf(in, 4, &out, nullptr), 58);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(PYXKM_Base64EncodeBufToBuf(nullptr, 4, &out, &length), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(PYXKM_Base64DecodeBufToBuf(in, 0, &out, &length), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(PYXKM_Base64DecodeFileToBuf(nullptr, &out, &length), 58);
    EXPECT_EQ(PYXKM_Base64DecodeFileToBuf(file("x").c_str(), nullptr, &length), 58);
    EXPECT_EQ(writeArmour("", file("x"), 2), 58);
    EXPECT_EQ(PYXKM_Base64WriteEncodedBuf(nullptr, 4, file("x").c_str(), 2), 58);
}

TEST_F(KMBase64, OneMebibyteRoundTripsLikeBase64Tool) {
    std::mt19937 random(42);
    std::string bytes(1 << 20, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    pyxtest::write_file(file("random.bin"), bytes);
    run("base64 -w0 random.bin > random.b64");
    std::string tool = pyxtest::read_file(file("random.b64"));
    Result e = encode(bytes);
    ASSERT_EQ(e.rc, 0);
    EXPECT_TRUE(e.bytes == tool);
    Result d = decode(tool);
    ASSERT_EQ(d.rc, 0);
    EXPECT_TRUE(d.bytes == bytes);
}

struct WriterCase {
    const char* name;
    std::size_t characters;
    int type;
    std::string expected;
};

TEST_F(KMBase64, WriterLinesByType) {
    std::string l64(64, 'A');
    const WriterCase cases[] = {
        {"certificate, 130 characters", 130, 2,
         "-----BEGIN CERTIFICATE-----\n" + l64 + "\n" + l64 + "\nAA\n-----END CERTIFICATE-----\n"},
        {"privacy-enhanced message", 4, 1,
         "-----BEGIN PRIVACY-ENHANCED MESSAGE-----\nAAAA\n-----END PRIVACY-ENHANCED MESSAGE-----\n"},
        {"request", 64, 3,
         "-----BEGIN NEW CERTIFICATE REQUEST-----\n" + l64 +
             "\n-----END NEW CERTIFICATE REQUEST-----\n"},
        {"x509 certificate", 4, 4,
         "-----BEGIN X509 CERTIFICATE-----\nAAAA\n-----END X509 CERTIFICATE-----\n"},
        {"signed data", 4, 5,
         "-----BEGIN PKCS #7 SIGNED DATA-----\nAAAA\n-----END PKCS #7 SIGNED DATA-----\n"},
        {"type 7: text lines only", 130, 7, l64 + "\n" + l64 + "\nAA\n"},
        {"negative type: text lines only", 3, -1, "AAA\n"},
    };
    for (const WriterCase& c : cases) {
        std::string path = file(std::string("w") + std::to_string(c.type));
        EXPECT_EQ(writeArmour(std::string(c.characters, 'A'), path, c.type), 0) << c.name;
        EXPECT_EQ(pyxtest::read_file(path), c.expected) << c.name;
    }
}

TEST_F(KMBase64, WriterFailures) {
    EXPECT_EQ(writeArmour("AAAA", file("w0"), 0), 86);
    EXPECT_NE(access(file("w0").c_str(), F_OK), 0);
    EXPECT_EQ(writeArmour("AAAA", file("missing/dir/f.arm"), 2), 80);
    if (access("/dev/full", W_OK) == 0) {
        // A write that fails is reported; the device behind the link stays.
        ASSERT_EQ(symlink("/dev/full", file("full").c_str()), 0);
        EXPECT_EQ(writeArmour(std::string(100000, 'A'), file("full"), 2), 83);
        struct stat st;
        EXPECT_EQ(stat("/dev/full", &st), 0);
    }
    {
        // A file that cannot grow: the half-written file is removed.
        kmtest::FileSizeLimit limit(1000);
        EXPECT_EQ(writeArmour(std::string(5000, 'A'), file("big.arm"), 2), 83);
    }
    EXPECT_NE(access(file("big.arm").c_str(), F_OK), 0);
}

TEST_F(KMBase64, ArmouredCertificateAndRequestReadByPeers) {
    run("openssl req -x509 -newkey rsa:1024 -nodes -keyout k.pem -out c.pem -days 30 "
        "-subj /CN=armour -outform PEM 2>/dev/null && openssl x509 -in c.pem -outform DER -out c.der"
        " && openssl req -new -key k.pem -subj /CN=req -outform DER -out r.der");
    for (auto [der, type, out] : {std::tuple<const char*, int, const char*>{"c.der", 2, "c.arm"},
                                  {"r.der", 3, "r.arm"}}) {
        std::string bytes = pyxtest::read_file(file(der));
        Result e = encode(bytes);
        ASSERT_EQ(e.rc, 0);
        ASSERT_EQ(writeArmour(e.bytes, file(out), type), 0);
        Result back = readFile(file(out));
        EXPECT_EQ(back.rc, 0);
        EXPECT_TRUE(back.bytes == bytes) << out;
    }
    EXPECT_EQ(run("openssl x509 -in c.arm -noout -fingerprint"),
              run("openssl x509 -in c.pem -noout -fingerprint"));
    EXPECT_NE(run("keytool -printcert -file c.arm").find("CN=armour"), std::string::npos);
    run("openssl req -in r.arm -verify -noout");
}

TEST_F(KMBase64, ReadersGivePeerDER) {
    run("openssl req -x509 -newkey rsa:1024 -nodes -keyout k.pem -out c.pem -days 30 "
        "-subj /CN=reader 2>/dev/null && openssl x509 -in c.pem -outform DER -out c.der"
        " && openssl req -new -key k.pem -subj /CN=req -out r.pem"
        " && openssl req -in r.pem -outform DER -out r.der"
        " && openssl crl2pkcs7 -nocrl -certfile c.pem -out p.pem"
        " && openssl crl2pkcs7 -nocrl -certfile c.pem -outform DER -out p.der");
    struct Case {
        const char* name;
        const char* armour;
        const char* der;
    };
    const Case cases[] = {
        {"certificate", "c.pem", "c.der"},
        {"CERTIFICATE REQUEST through type 6", "r.pem", "r.der"},
        {"PKCS7 through type 6", "p.pem", "p.der"},
    };
    for (const Case& c : cases) {
        Result r = readFile(file(c.armour));
        EXPECT_EQ(r.rc, 0) << c.name;
        EXPECT_TRUE(r.bytes == pyxtest::read_file(file(c.der))) << c.name;
    }
}

TEST_F(KMBase64, ReaderEdgeCases) {
    run("openssl req -x509 -newkey rsa:1024 -nodes -keyout k.pem -out c.pem -days 30 "
        "-subj /CN=edges 2>/dev/null && openssl x509 -in c.pem -outform DER -out c.der");
    std::string der = pyxtest::read_file(file("c.der"));
    std::string b64 = encode(der).bytes;
    auto lines = [&](std::size_t width, const std::string& indent) {
        std::string out;
        for (std::size_t at = 0; at < b64.size(); at += width)
            out += indent + b64.substr(at, width) + "\r\n";
        return out;
    };
    struct Case {
        const char* name;
        std::string text;
        int rc;
    };
    const Case cases[] = {
        {"lines of 200 characters arrive in pieces",
         "-----BEGIN CERTIFICATE-----\n" + lines(200, "") + "-----END CERTIFICATE-----\n", 0},
        {"any BEGIN and END line", "junk\n-----BEGIN FOO-----\n" + lines(64, "") +
                                       "-----END FOO-----\ntrailer\n", 0},
        {"BEGIN without its END", "-----BEGIN CERTIFICATE-----\n" + lines(64, ""), 85},
        {"no BEGIN line", lines(64, ""), 85},
        {"END of another type does not end", "-----BEGIN CERTIFICATE-----\n" + lines(64, "") +
                                                 "-----END X509 CERTIFICATE-----\n", 85},
        {"privacy-enhanced message through the second reader",
         "-----BEGIN PRIVACY-ENHANCED MESSAGE-----\nproc-TYPE : 4, mic-only\n"
         "\tContent-Domain:rfc822\nORIGINATOR-certificate:\n" +
             lines(64, "  ") + "MIC-Info: RSA-MD5, RSA,\n MICMICMIC==\n"
             "-----END PRIVACY-ENHANCED MESSAGE-----\n", 0},
        {"privacy-enhanced message with an MD2 end line",
         "-----BEGIN PRIVACY-ENHANCED MESSAGE-----\nProc-Type: 4,MIC-ONLY\n"
         "Content-Domain: RFC822\nOriginator-Certificate:\n" + lines(64, "\t") +
             "mic-info: rsa-md2,rsa,\n", 0},
        {"privacy-enhanced message with a header missing",
         "-----BEGIN PRIVACY-ENHANCED MESSAGE-----\nProc-Type: 4,MIC-ONLY\n"
         "Originator-Certificate:\n" + lines(64, "") + "MIC-Info: RSA-MD5,RSA,\n", 85},
        {"privacy-enhanced message without its end line",
         "-----BEGIN PRIVACY-ENHANCED MESSAGE-----\nProc-Type: 4,MIC-ONLY\n"
         "Content-Domain: RFC822\nOriginator-Certificate:\n" + lines(64, ""), 85},
        // The first reader's 88 is followed by the second reader's answer.
        {"not Base64 between the lines",
         "-----BEGIN CERTIFICATE-----\nnot base64!\n-----END CERTIFICATE-----\n", 85},
    };
    for (const Case& c : cases) {
        pyxtest::write_file(file("case.arm"), c.text);
        Result r = readFile(file("case.arm"));
        EXPECT_EQ(r.rc, c.rc) << c.name;
        if (c.rc == 0) {
            EXPECT_TRUE(r.bytes == der) << c.name;
        } else {
            EXPECT_TRUE(r.nullOutput) << c.name;
        }
    }
    // Each reader on its own: a BEGIN line without its END is 85 from both.
    for (const std::string& text :
         {"-----BEGIN CERTIFICATE-----\n" + lines(64, ""),
          "-----BEGIN PRIVACY-ENHANCED MESSAGE-----\nProc-Type: 4,MIC-ONLY\n"
          "Content-Domain: RFC822\nOriginator-Certificate:\n" + lines(64, "")}) {
        pyxtest::write_file(file("cut.arm"), text);
        for (auto reader : {&KMCMS_Base64ReadArmorFile, &KMCMS_Base64ReadPEMFile}) {
            unsigned char* out = reinterpret_cast<unsigned char*>(1);
            unsigned int length = 5;
            EXPECT_EQ(reader(file("cut.arm").c_str(), &out, &length), 85);
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(length, 0u);
        }
    }
    EXPECT_EQ(readFile(file("missing.arm")).rc, 81);
    EXPECT_EQ(readFile(file("no/such/dir.arm")).rc, 81);
    EXPECT_EQ(readFile(m_dir.path()).rc, 79);
}

}  // namespace
