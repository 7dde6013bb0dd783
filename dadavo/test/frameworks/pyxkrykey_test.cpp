#include "pyxkrykey.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>

#include "coretestsupport.h"
#include "pyxexception.h"
#include "pyxpkcs11.h"
#include "testsupport.h"

namespace {

PYXASNCBuffer view(const std::string& s) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                         static_cast<std::uint32_t>(s.size()));
}

std::string value(const PYXBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

bool sensitive(const PYXBuffer& b) {
    return static_cast<const PYXASNBuffer&>(b.get()).get_security_type() == PYXASN_SENSITIVE;
}

bool freed_wiped(const coretest::HeapSpy& spy, size_t length) {
    for (const std::string& block : spy.freedBlocks) {
        if (block.size() >= length && block.find_first_not_of('\0') == std::string::npos) {
            return true;
        }
    }
    return false;
}

bool freed_containing(const coretest::HeapSpy& spy, const std::string& bytes) {
    for (const std::string& block : spy.freedBlocks) {
        if (block.find(bytes) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(PYXKRYKey, ValuesAndCopies) {
    PYXKRYKey none;
    EXPECT_EQ(PYXKRYKey::TYPE_NONE, none.getType());
    EXPECT_EQ(PYXKRYKey::ALGORITHM_NONE, none.getAlgorithm());
    EXPECT_EQ(PYXKRYKey::FORMAT_NONE, none.getFormat());
    EXPECT_EQ(0u, none.getKeyBlob().getLength());

    std::string bytes = "secret-bytes";
    PYXKRYKey key(PYXKRYKey::TYPE_SECRET, PYXKRYKey::ALGORITHM_RC4, PYXKRYKey::FORMAT_CLEAR_BUFFER,
                  view(bytes));
    bytes[0] = 'X';  // the key holds a copy
    EXPECT_EQ("secret-bytes", value(key.getKeyBlob()));
    PYXKRYKey copy(key);
    EXPECT_EQ(key.getKeyBlob().getValue(), copy.getKeyBlob().getValue());
    EXPECT_EQ(PYXKRYKey::ALGORITHM_RC4, copy.getAlgorithm());
    copy.setAlgorithm(PYXKRYKey::ALGORITHM_RC2);
    EXPECT_EQ(PYXKRYKey::ALGORITHM_RC4, key.getAlgorithm());  // no shared values

    PYXKRYKey assigned;
    assigned = key;
    assigned = assigned;
    EXPECT_EQ(PYXKRYKey::TYPE_SECRET, assigned.getType());
    EXPECT_EQ(key.getKeyBlob().getValue(), assigned.getKeyBlob().getValue());

    // Any value of each enumeration is kept as given.
    PYXKRYKey odd;
    odd.setType(static_cast<PYXKRYKey::Type>(9));
    odd.setFormat(PYXKRYKey::FORMAT_PKCS11);
    EXPECT_EQ(9, odd.getType());
    EXPECT_EQ(PYXKRYKey::FORMAT_PKCS11, odd.getFormat());
}

TEST(PYXKRYKey, SetKeyBlobCopiesAViewAndSharesABuffer) {
    PYXKRYKey key(PYXKRYKey::TYPE_PUBLIC, PYXKRYKey::ALGORITHM_RSA,
                  PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER, view("first"));
    key.setKeyBlob(view(""));
    EXPECT_EQ("first", value(key.getKeyBlob()));

    PYXBuffer other(6, reinterpret_cast<const unsigned char*>("shared"));
    key.setKeyBlob(other);
    EXPECT_EQ(other.getValue(), key.getKeyBlob().getValue());
    key.setKeyBlob(view("own"));
    EXPECT_EQ("own", value(key.getKeyBlob()));
    EXPECT_EQ("shared", value(other));

    key.setKeyBlob(PYXBuffer());
    EXPECT_EQ(0u, key.getKeyBlob().getLength());
}

TEST(PYXKRYKey, SecretAndPrivateBlobsAreWipedWhenTheLastHolderGoes) {
    for (PYXKRYKey::Type type : {PYXKRYKey::TYPE_SECRET, PYXKRYKey::TYPE_PRIVATE}) {
        coretest::HeapSpy spy;
        PYXBuffer survivor;
        {
            PYXKRYKey key(type, PYXKRYKey::ALGORITHM_DES, PYXKRYKey::FORMAT_CLEAR_BUFFER,
                          view("key material"));
            PYXKRYKey copy(key);
            survivor = copy.getKeyBlob();
        }
        EXPECT_TRUE(sensitive(survivor)) << type;
        EXPECT_EQ("key material", value(survivor)) << type;
        survivor.clear();
        EXPECT_FALSE(freed_containing(spy, "key material")) << type;
        EXPECT_TRUE(freed_wiped(spy, 12)) << type;
    }
}

TEST(PYXKRYKey, AReplacedSecretBlobIsWipedToo) {
    coretest::HeapSpy spy;
    {
        PYXKRYKey key(PYXKRYKey::TYPE_SECRET, PYXKRYKey::ALGORITHM_RC4,
                      PYXKRYKey::FORMAT_CLEAR_BUFFER, view("old secret"));
        key.setKeyBlob(view("new secret"));
        key = PYXKRYKey();
    }
    EXPECT_FALSE(freed_containing(spy, "old secret"));
    EXPECT_FALSE(freed_containing(spy, "new secret"));
}

TEST(PYXKRYKey, APublicBlobKeepsItsMarking) {
    PYXBuffer other(3, reinterpret_cast<const unsigned char*>("pub"));
    {
        PYXKRYKey key;
        key.setType(PYXKRYKey::TYPE_PUBLIC);
        key.setKeyBlob(other);
    }
    EXPECT_FALSE(sensitive(other));
}

TEST(PYXKRYKeyPair, HoldsCopiesOfBothKeys) {
    PYXKRYKey pub(PYXKRYKey::TYPE_PUBLIC, PYXKRYKey::ALGORITHM_DSA,
                  PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER, view("public"));
    PYXKRYKey priv(PYXKRYKey::TYPE_PRIVATE, PYXKRYKey::ALGORITHM_DSA,
                   PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER, view("private"));
    PYXKRYKeyPair empty;
    EXPECT_EQ(PYXKRYKey::TYPE_NONE, empty.getPublicKey().getType());
    PYXKRYKeyPair pair(pub, priv);
    pub.setType(PYXKRYKey::TYPE_NONE);
    EXPECT_EQ(PYXKRYKey::TYPE_PUBLIC, pair.getPublicKey().getType());
    EXPECT_EQ("private", value(pair.getPrivateKey().getKeyBlob()));
    PYXKRYKeyPair copy(pair);
    PYXKRYKeyPair assigned;
    assigned = copy;
    assigned = assigned;
    EXPECT_EQ("public", value(assigned.getPublicKey().getKeyBlob()));
    assigned.setPrivateKey(pub);
    EXPECT_EQ(PYXKRYKey::TYPE_NONE, assigned.getPrivateKey().getType());
    EXPECT_EQ(PYXKRYKey::TYPE_PRIVATE, copy.getPrivateKey().getType());
    copy.setPublicKey(priv);
    EXPECT_EQ(PYXKRYKey::TYPE_PRIVATE, copy.getPublicKey().getType());
}

namespace {

std::string dumped(const PYXKRYKey& key) {
    std::ostringstream out;
    key.dump(out);
    return out.str();
}

std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

const char kHead[] = "PYXKRYKey\n Algorithm: ";

}  // namespace

TEST(PYXKRYKeyDump, NamesEachValueAndNothingOutsideTheRanges) {
    struct Case {
        const char* name;
        std::int32_t type, algorithm, format;
        std::string expected;
    };
    const Case cases[] = {
        {"default", 0, 0, 0,
         "PYXKRYKey\n Algorithm: ALGORITHM_NONE\n Format   : FORMAT_NONE\n Type     : "
         "TYPE_NONE\n KeyRecord: "},
        {"type out of range", 9, 1, 2,
         std::string(kHead) +
             "ALGORITHM_RSA\n Format   : FORMAT_ASNSUBJECTPUBLICKEYINFO_DER\n Type     : \n "
             "KeyRecord: "},
        {"algorithm out of range", 3, 8, 1,
         std::string(kHead) + "\n Format   : FORMAT_CLEAR_BUFFER\n Type     : TYPE_SECRET\n "
                              "KeyRecord: "},
        {"format out of range", 2, 7, -1,
         std::string(kHead) +
             "ALGORITHM_RC4\n Format   : \n Type     : TYPE_PRIVATE\n KeyRecord: "},
        {"last names", 1, 5, 3,
         std::string(kHead) +
             "ALGORITHM_DES3KEY\n Format   : FORMAT_ASNPRIVATEKEYINFO_DER\n Type     : "
             "TYPE_PUBLIC\n KeyRecord: "},
    };
    for (const Case& c : cases) {
        PYXKRYKey key;
        key.setType(static_cast<PYXKRYKey::Type>(c.type));
        key.setAlgorithm(static_cast<PYXKRYKey::Algorithm>(c.algorithm));
        key.setFormat(static_cast<PYXKRYKey::Format>(c.format));
        key.setKeyBlob(view("blob bytes never shown"));
        EXPECT_EQ(c.expected, dumped(key)) << c.name;
    }
}

TEST(PYXKRYKeyDump, ATokenKeyShowsItsLabelAndObjectId) {
    PYXPKCS11ASNKeyRecord record(
        "TOKEN1", PYXBuffer(3, reinterpret_cast<const unsigned char*>("\x01\xAB\xff")));
    PYXKRYKey key(PYXKRYKey::TYPE_PRIVATE, PYXKRYKey::ALGORITHM_RSA, PYXKRYKey::FORMAT_PKCS11,
                  record.getBuffer().get());
    EXPECT_EQ(std::string(kHead) +
                  "ALGORITHM_RSA\n Format   : FORMAT_PKCS11\n Type     : TYPE_PRIVATE\n KeyRecord: "
                  "\n  TokenLabel: TOKEN1\n  ObjectId:   0x01abff",
              dumped(key));
}

TEST(PYXKRYKeyDump, ABadTokenBlobFailsAfterTheKeyRecordLabel) {
    PYXKRYKey key(PYXKRYKey::TYPE_PRIVATE, PYXKRYKey::ALGORITHM_RSA, PYXKRYKey::FORMAT_PKCS11,
                  view("\x04\x02zz"));
    std::ostringstream out;
    EXPECT_THROW(key.dump(out), PYXASNException);
    EXPECT_EQ(
        std::string(kHead) +
            "ALGORITHM_RSA\n Format   : FORMAT_PKCS11\n Type     : TYPE_PRIVATE\n KeyRecord: ",
        out.str());
}

// The dump of a private key made by openssl holds no 8-byte run of its blob.
TEST(PYXKRYKeyDump, APrivateKeyShowsNoKeyMaterial) {
    pyxtest::TempDir dir;
    ASSERT_EQ(0, pyxtest::run("cd '" + dir.path() +
                              "' && openssl genpkey -algorithm RSA "
                              "-out k.pem 2>&1 && openssl pkcs8 -topk8 -nocrypt -in k.pem "
                              "-outform DER -out k.der 2>&1"));
    std::string blob = pyxtest::read_file(dir.file("k.der"));
    ASSERT_GT(blob.size(), 100u);
    PYXKRYKey key(PYXKRYKey::TYPE_PRIVATE, PYXKRYKey::ALGORITHM_RSA,
                  PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER, view(blob));
    std::string text = dumped(key);
    std::string lower = text;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (std::size_t i = 0; i + 8 <= blob.size(); ++i) {
        std::string run = blob.substr(i, 8);
        ASSERT_EQ(std::string::npos, text.find(run)) << "raw bytes at " << i;
        ASSERT_EQ(std::string::npos, lower.find(to_hex(run))) << "hex bytes at " << i;
    }
}
