#include "pyxkrykey.h"

#include <gtest/gtest.h>

#include <string>

#include "coretestsupport.h"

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
