// The block and stream ciphers through the factory: published vectors, the
// openssl command on random inputs, padding, and updates against one call.
#include <gtest/gtest.h>

#include <functional>

#include "softcryptfixture.h"

using namespace softcrypt;

namespace {

typedef PYXKRYEncryptionAlgorithm* (SoftwareKRYAlgorithmFactory::*MakeEncryption)(
    const PYXKRYKey&, const PYXASNCBuffer&, bool) const;
typedef PYXKRYDecryptionAlgorithm* (SoftwareKRYAlgorithmFactory::*MakeDecryption)(
    const PYXKRYKey&, const PYXASNCBuffer&, bool, const PYXASNCBuffer*) const;

struct Cipher {
    const char* name;
    PYXKRYKey::Algorithm algorithm;
    MakeEncryption encryption;  // null for RC4
    MakeDecryption decryption;
};

const Cipher kDES = {"DES", PYXKRYKey::ALGORITHM_DES,
                     &SoftwareKRYAlgorithmFactory::make_DESCBCIV8_EncryptionAlgorithm,
                     &SoftwareKRYAlgorithmFactory::make_DESCBCIV8_DecryptionAlgorithm};
const Cipher kDES2 = {"DES2KEY", PYXKRYKey::ALGORITHM_DES2KEY,
                      &SoftwareKRYAlgorithmFactory::make_DES2KEYEDECBCIV8_EncryptionAlgorithm,
                      &SoftwareKRYAlgorithmFactory::make_DES2KEYEDECBCIV8_DecryptionAlgorithm};
const Cipher kDES3 = {"DES3KEY", PYXKRYKey::ALGORITHM_DES3KEY,
                      &SoftwareKRYAlgorithmFactory::make_DES3KEYEDECBCIV8_EncryptionAlgorithm,
                      &SoftwareKRYAlgorithmFactory::make_DES3KEYEDECBCIV8_DecryptionAlgorithm};
const Cipher kRC2 = {"RC2", PYXKRYKey::ALGORITHM_RC2,
                     &SoftwareKRYAlgorithmFactory::make_RC2CBCIV8_EncryptionAlgorithm,
                     &SoftwareKRYAlgorithmFactory::make_RC2CBCIV8_DecryptionAlgorithm};
const Cipher kRC4 = {"RC4", PYXKRYKey::ALGORITHM_RC4, nullptr, nullptr};

std::unique_ptr<PYXKRYEncryptionAlgorithm> encryptor(const Cipher& c, const std::string& key,
                                                     const std::string& iv, bool pad) {
    PYXKRYKey k = secret_key(c.algorithm, key);
    if (!c.encryption) {
        return own(factory().make_RC4_EncryptionAlgorithm(k));
    }
    return own((factory().*c.encryption)(k, view(iv), pad));
}

std::unique_ptr<PYXKRYDecryptionAlgorithm> decryptor(const Cipher& c, const std::string& key,
                                                     const std::string& iv, bool pad) {
    PYXKRYKey k = secret_key(c.algorithm, key);
    if (!c.decryption) {
        return own(factory().make_RC4_DecryptionAlgorithm(k, nullptr));
    }
    return own((factory().*c.decryption)(k, view(iv), pad, nullptr));
}

std::string encrypt(const Cipher& c, const std::string& key, const std::string& iv, bool pad,
                    const std::string& data) {
    auto e = encryptor(c, key, iv, pad);
    EXPECT_NE(nullptr, e) << c.name;
    return e ? str(e->encryptData(view(data))) : "";
}

std::string decrypt(const Cipher& c, const std::string& key, const std::string& iv, bool pad,
                    const std::string& data) {
    auto d = decryptor(c, key, iv, pad);
    EXPECT_NE(nullptr, d) << c.name;
    return d ? str(d->decryptData(view(data))) : "";
}

const std::string kZeroIV(8, '\0');

}  // namespace

TEST(SoftwareKRYCipher, PublishedVectors) {
    struct Case {
        const char* name;
        const Cipher& cipher;
        const char* key;
        const char* iv;
        std::string plain;
        const char* expected;
    } cases[] = {
        {"FIPS 81 CBC example", kDES, "0123456789abcdef", "1234567890abcdef",
         "Now is the time for all ", "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"},
        {"RFC 2268 all ones, 64 bits", kRC2, "ffffffffffffffff", "0000000000000000",
         from_hex("ffffffffffffffff"), "278b27e42e2f0d49"},
        {"RFC 2268 30..., 64 bits", kRC2, "3000000000000000", "0000000000000000",
         from_hex("1000000000000001"), "30649edf9be7d2c2"},
        {"RFC 2268 88bc..., 128 bits", kRC2, "88bca90e90875a7f0f79c384627bafb2", "0000000000000000",
         from_hex("0000000000000000"), "2269552ab0f85ca6"},
    };
    for (const Case& c : cases) {
        std::string key = from_hex(c.key), iv = from_hex(c.iv);
        EXPECT_EQ(c.expected, to_hex(encrypt(c.cipher, key, iv, false, c.plain))) << c.name;
        EXPECT_EQ(c.plain, decrypt(c.cipher, key, iv, false, from_hex(c.expected))) << c.name;
    }
}

TEST(SoftwareKRYCipher, RC4KeystreamsAtEveryListedOffset) {
    struct Case {
        const char* key;
        std::vector<std::pair<unsigned, const char*>> stream;
    } cases[] = {
        {"0102030405",
         {{0, "b2396305f03dc027ccc3524a0a1118a8"},
          {16, "6982944f18fc82d589c403a47a0d0919"},
          {240, "28cb1132c96ce286421dcaadb8b69eae"},
          {256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
          {496, "42b7d0cdd918a8a33dd51781c81f4041"},
          {512, "6459844432a7da923cfb3eb4980661f6"},
          {752, "ec10327bde2beefd18f9277680457e22"},
          {768, "eb62638d4f0ba1fe9fca20e05bf8ff2b"},
          {1008, "45129048e6a0ed0b56b490338f078da5"},
          {1024, "30abbcc7c20b01609f23ee2d5f6bb7df"},
          {1520, "3294f744d8f9790507e70f62e5bbceea"},
          {1536, "d8729db41882259bee4f825325f5a130"},
          {2032, "1eb14a0c13b3bf47fa2a0ba93ad45b8b"},
          {2048, "cc582f8ba9f265e2b1be9112e975d2d7"},
          {3056, "f2e30f9bd102ecbf75aaade9bc35c43c"},
          {3072, "ec0e11c479dc329dc8da7968fe965681"},
          {4080, "068326a2118416d21f9d04b2cd1ca050"},
          {4096, "ff25b58995996707e51fbdf08b34d875"}}},
        {"0102030405060708090a0b0c0d0e0f10",
         {{0, "9ac7cc9a609d1ef7b2932899cde41b97"},
          {16, "5248c4959014126a6e8a84f11d1a9e1c"},
          {240, "065902e4b620f6cc36c8589f66432f2b"},
          {256, "d39d566bc6bce3010768151549f3873f"},
          {496, "b6d1e6c4a5e4771cad79538df295fb11"},
          {512, "c68c1d5c559a974123df1dbc52a43b89"},
          {752, "c5ecf88de897fd57fed301701b82a259"},
          {768, "eccbe13de1fcc91c11a0b26c0bc8fa4d"},
          {1008, "e7a72574f8782ae26aabcf9ebcd66065"},
          {1024, "bdf0324e6083dcc6d3cedd3ca8c53c16"},
          {1520, "b40110c4190b5622a96116b0017ed297"},
          {1536, "ffa0b514647ec04f6306b892ae661181"},
          {2032, "d03d1bc03cd33d70dff9fa5d71963ebd"},
          {2048, "8a44126411eaa78bd51e8d87a8879bf5"},
          {3056, "fabeb76028ade2d0e48722e46c4615a3"},
          {3072, "c05d88abd50357f935a63c59ee537623"},
          {4080, "ff38265c1642c1abe8d3c2fe5e572bf8"},
          {4096, "a36a4c301ae8ac13610ccbc12256cacc"}}},
    };
    for (const Case& c : cases) {
        std::string stream = encrypt(kRC4, from_hex(c.key), "", false, std::string(4112, '\0'));
        ASSERT_EQ(4112u, stream.size()) << c.key;
        for (const auto& at : c.stream) {
            EXPECT_EQ(at.second, to_hex(stream.substr(at.first, 16)))
                << c.key << " at " << at.first;
        }
    }
}

TEST(SoftwareKRYCipher, RandomInputsEqualTheOpensslCommand) {
    struct Case {
        const char* name;
        const Cipher& cipher;
        unsigned keyLength;
        const char* command;
        bool cbc;
    } cases[] = {
        {"des-cbc", kDES, 8, "-des-cbc", true},
        {"des-ede3-cbc", kDES3, 24, "-des-ede3-cbc", true},
        {"rc2-40-cbc", kRC2, 5, "-rc2-40-cbc", true},
        {"rc2-64-cbc", kRC2, 8, "-rc2-64-cbc", true},
        {"rc2-cbc", kRC2, 16, "-rc2-cbc", true},
        {"rc4", kRC4, 16, "-rc4", false},
    };
    pyxtest::TempDir dir;
    unsigned seed = 1;
    for (const Case& c : cases) {
        for (bool pad : {true, false}) {
            if (!c.cbc && !pad) {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + (pad ? " padded" : " unpadded"));
            std::string key = random_bytes(c.keyLength, seed++);
            std::string iv = random_bytes(8, seed++);
            std::string data = random_bytes(pad ? 77 : 80, seed++);
            pyxtest::write_file(dir.file("in"), data);
            std::string args = std::string("enc -provider legacy -provider default ") + c.command +
                               " -K " + to_hex(key) + (c.cbc ? " -iv " + to_hex(iv) : "") +
                               (pad ? "" : " -nopad") + " -in in -out out";
            openssl(dir, args);
            std::string expected = pyxtest::read_file(dir.file("out"));
            EXPECT_EQ(to_hex(expected), to_hex(encrypt(c.cipher, key, iv, pad, data)));
            EXPECT_EQ(to_hex(data), to_hex(decrypt(c.cipher, key, iv, pad, expected)));
        }
    }
}

TEST(SoftwareKRYCipher, TwoKeyTripleDESRunsAsK1K2K1) {
    std::string k1 = from_hex("0123456789abcdef"), k2 = from_hex("fedcba9876543210");
    std::string iv = from_hex("0011223344556677");
    std::string data = random_bytes(40, 7);
    pyxtest::TempDir dir;
    pyxtest::write_file(dir.file("in"), data);
    openssl(dir, "enc -des-ede3-cbc -K " + to_hex(k1 + k2 + k1) + " -iv " + to_hex(iv) +
                     " -in in -out out");
    std::string expected = pyxtest::read_file(dir.file("out"));
    EXPECT_EQ(to_hex(expected), to_hex(encrypt(kDES2, k1 + k2, iv, true, data)));
    EXPECT_EQ(expected, encrypt(kDES3, k1 + k2 + k1, iv, true, data));
    EXPECT_EQ(data, decrypt(kDES2, k1 + k2, iv, true, expected));
}

TEST(SoftwareKRYCipher, PaddingSetsTheOutputLength) {
    std::string key = from_hex("0123456789abcdef");
    struct Case {
        const char* name;
        bool pad;
        unsigned input;
        int code;  // of encryptData, 0 for none
        unsigned output;
    } cases[] = {
        {"8 padded", true, 8, 0, 16},
        {"0 padded", true, 0, 0, 8},
        {"8 unpadded", false, 8, 0, 8},
        {"7 unpadded", false, 7, 572016, 0},
    };
    for (const Case& c : cases) {
        auto e = encryptor(kDES, key, kZeroIV, c.pad);
        ASSERT_NE(nullptr, e);
        std::string data(c.input, 'x');
        std::string out;
        EXPECT_EQ(c.code, code_of([&] { out = str(e->encryptData(view(data))); })) << c.name;
        EXPECT_EQ(c.output, out.size()) << c.name;
    }
}

TEST(SoftwareKRYCipher, UpdatesAndTheFinalEqualTheOneCallResult) {
    struct Case {
        const Cipher& cipher;
        unsigned keyLength;
        bool pad;
    } cases[] = {{kDES, 8, true}, {kDES, 8, false},  {kDES2, 16, true}, {kDES3, 24, true},
                 {kRC2, 5, true}, {kRC2, 16, false}, {kRC4, 16, false}};
    const unsigned pieces[] = {1, 7, 3, 9, 0, 12};  // 32 bytes in all
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cipher.name) + (c.pad ? " padded" : ""));
        std::string key = random_bytes(c.keyLength, 11), iv = random_bytes(8, 12);
        std::string data = random_bytes(32, 13);
        std::string whole = encrypt(c.cipher, key, iv, c.pad, data);
        auto e = encryptor(c.cipher, key, iv, c.pad);
        auto d = decryptor(c.cipher, key, iv, c.pad);
        for (int round = 0; round < 2; ++round) {  // the objects run any number of cycles
            e->encryptDataInit();
            std::string joined;
            size_t at = 0;
            for (unsigned n : pieces) {
                std::string out = str(e->encryptDataUpdate(view(data.substr(at, n))));
                if (c.cipher.encryption) {
                    EXPECT_EQ(0u, out.size() % 8) << "whole blocks only";
                }
                joined += out;
                at += n;
            }
            joined += str(e->encryptDataFinal());
            EXPECT_EQ(to_hex(whole), to_hex(joined));
            d->decryptDataInit();
            std::string plain;
            for (size_t i = 0; i < whole.size(); i += 5) {
                plain += str(d->decryptDataUpdate(view(whole.substr(i, 5))));
            }
            plain += str(d->decryptDataFinal());
            EXPECT_EQ(data, plain);
        }
    }
}

TEST(SoftwareKRYCipher, CallsOutOfOrderAndBadPaddingAreRefused) {
    std::string key = from_hex("0123456789abcdef");
    auto e = encryptor(kDES, key, kZeroIV, true);
    auto d = decryptor(kDES, key, kZeroIV, true);
    std::string data(8, 'a');
    EXPECT_EQ(572016, code_of([&] { e->encryptDataUpdate(view(data)); }));
    EXPECT_EQ(572016, code_of([&] { e->encryptDataFinal(); }));
    EXPECT_EQ(572017, code_of([&] { d->decryptDataUpdate(view(data)); }));
    EXPECT_EQ(572017, code_of([&] { d->decryptDataFinal(); }));
    EXPECT_EQ(nullptr, e->getKeyRecoveryBlock());
    // A block whose last byte is 0 never passes as padding.
    std::string block = encrypt(kDES, key, kZeroIV, false, std::string(8, '\0'));
    EXPECT_EQ(572017, code_of([&] { d->decryptData(view(block)); }));
    // Whole blocks only without padding, and at least one with it.
    EXPECT_EQ(572017, code_of([&] { d->decryptData(view(block.substr(0, 7))); }));
    auto unpadded = decryptor(kDES, key, kZeroIV, false);
    EXPECT_EQ(572017, code_of([&] { unpadded->decryptData(view(block.substr(0, 5))); }));
}

TEST(SoftwareKRYCipher, RC4RoundTripsAnyLength) {
    for (unsigned n : {0u, 1u, 100u, 1000u}) {
        std::string key = random_bytes(7, n + 1), data = random_bytes(n, n + 2);
        std::string out = encrypt(kRC4, key, "", false, data);
        EXPECT_EQ(n, out.size());
        EXPECT_EQ(data, decrypt(kRC4, key, "", false, out));
    }
}
