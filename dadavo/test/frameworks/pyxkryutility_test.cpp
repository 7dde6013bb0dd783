// The one-call operations and the password encryption of private keys over
// scripted providers; the software provider's own answers are tested through
// the probe program.
#include "pyxkryutility.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "asnpkcs12.h"
#include "asnpkcs8.h"
#include "asntestutil.h"
#include "coretestsupport.h"
#include "krytestutil.h"
#include "pkcstestutil.h"
#include "pyxasnutility.h"
#include "pyxexception.h"
#include "pyxkrycompositealgorithmfactory.h"
#include "pyxlibrarymanager.h"
#include "testtoken.h"

using asntest::bytes;
using asntest::hex;
using krytest::SoftwareStandIn;
using pkcstest::tlv;

namespace {

std::string str(const PYXBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

std::string str(const PYXASNCBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.current), b.remaining);
}

PYXBuffer buf(const std::string& s) {
    return PYXBuffer(static_cast<unsigned>(s.size()),
                     reinterpret_cast<const unsigned char*>(s.data()));
}

// What the fake provider was asked, in order.
struct Journal {
    std::vector<std::string> calls;
    int deleted = 0;
};

class StubRandom : public PYXKRYRandomDataGenAlgorithm {
public:
    StubRandom(Journal& j, unsigned char& next) : j_(j), next_(next) {}
    ~StubRandom() override { ++j_.deleted; }
    PYXBuffer generateRandomData(unsigned int n) override {
        j_.calls.push_back("random " + std::to_string(n));
        std::string s;
        for (unsigned int i = 0; i < n; ++i) s += static_cast<char>(next_++);
        return buf(s);
    }
    void updateSeed(const PYXASNCBuffer&) override {}

private:
    Journal& j_;
    unsigned char& next_;
};

class StubKeyGen : public PYXKRYSecretKeyGenAlgorithm {
public:
    StubKeyGen(Journal& j, std::string key, std::string iv) : j_(j), key_(key), iv_(iv) {}
    ~StubKeyGen() override { ++j_.deleted; }
    PYXKRYKey generateKey() override {
        j_.calls.push_back("key");
        std::string k = key_;
        return PYXKRYKey(PYXKRYKey::TYPE_SECRET, PYXKRYKey::ALGORITHM_DES,
                         PYXKRYKey::FORMAT_CLEAR_BUFFER, asntest::view(k));
    }
    PYXBuffer generateInitVector(unsigned int n) override {
        j_.calls.push_back("vector " + std::to_string(n));
        return buf(iv_);
    }

private:
    Journal& j_;
    std::string key_, iv_;
};

// XOR with the key's first byte: its own inverse.
PYXBuffer mix(const PYXKRYKey& key, const PYXASNCBuffer& data) {
    std::string s = str(data);
    for (char& c : s) c = static_cast<char>(c ^ key.getKeyBlob().getValue()[0]);
    return buf(s);
}

class StubCipher : public PYXKRYEncryptionAlgorithm {
public:
    StubCipher(Journal& j, const PYXKRYKey& key, const PYXBuffer* block)
        : j_(j), key_(key), block_(block) {}
    ~StubCipher() override { ++j_.deleted; }
    PYXBuffer encryptData(const PYXASNCBuffer& d) override {
        j_.calls.push_back("encrypt");
        return mix(key_, d);
    }
    void encryptDataInit() override {}
    PYXBuffer encryptDataUpdate(const PYXASNCBuffer&) override { return PYXBuffer(); }
    PYXBuffer encryptDataFinal() override { return PYXBuffer(); }
    const PYXBuffer* getKeyRecoveryBlock() override {
        j_.calls.push_back("recovery");
        return block_;
    }

private:
    Journal& j_;
    PYXKRYKey key_;
    const PYXBuffer* block_;
};

class StubDecipher : public PYXKRYDecryptionAlgorithm {
public:
    StubDecipher(Journal& j, const PYXKRYKey& key) : j_(j), key_(key) {}
    ~StubDecipher() override { ++j_.deleted; }
    PYXBuffer decryptData(const PYXASNCBuffer& d) override {
        j_.calls.push_back("decrypt");
        return mix(key_, d);
    }
    void decryptDataInit() override {}
    PYXBuffer decryptDataUpdate(const PYXASNCBuffer&) override { return PYXBuffer(); }
    PYXBuffer decryptDataFinal() override { return PYXBuffer(); }

private:
    Journal& j_;
    PYXKRYKey key_;
};

// A provider of random data, the password-based generators and the four
// ciphers the password encryption uses; it writes each make into the journal
// with its arguments.
class PbeFactory : public PYXKRYAlgorithmFactory {
public:
    explicit PbeFactory(Journal& j) : j_(j) {}
    PYXKRYAlgorithmFactory* duplicate() const override { return new PbeFactory(j_); }

    PYXKRYRandomDataGenAlgorithm* make_Default_RandomDataGenAlgorithm(
        const PYXASNCBuffer*) const override {
        return new StubRandom(j_, next_);
    }
    PYXKRYSecretKeyGenAlgorithm* make_DES_SecretKeyGenAlgorithm() const override {
        j_.calls.push_back("make DES");
        return new StubKeyGen(j_, "K", "V");
    }
    PYXKRYSecretKeyGenAlgorithm* make_PBEDESWithMD2_SecretKeyGenAlgorithm(
        const PYXASNCBuffer& w, const PYXASNCBuffer& s, unsigned int n) const override {
        return pbe("PBEMD2", 0, w, s, n);
    }
    PYXKRYSecretKeyGenAlgorithm* make_PBEDESWithMD5_SecretKeyGenAlgorithm(
        const PYXASNCBuffer& w, const PYXASNCBuffer& s, unsigned int n) const override {
        return pbe("PBEMD5", 0, w, s, n);
    }
    PYXKRYSecretKeyGenAlgorithm* make_PBEDESWithSHA1_SecretKeyGenAlgorithm(
        const PYXASNCBuffer& w, const PYXASNCBuffer& s, unsigned int n) const override {
        return pbe("PBESHA1", 0, w, s, n);
    }
    PYXKRYSecretKeyGenAlgorithm* make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(
        const PYXASNCBuffer& w, const PYXASNCBuffer& s, unsigned int n) const override {
        return pbe("PFX3DES", 0, w, s, n);
    }
    PYXKRYSecretKeyGenAlgorithm* make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(
        unsigned int bits, const PYXASNCBuffer& w, const PYXASNCBuffer& s,
        unsigned int n) const override {
        return pbe("PFXRC2", bits, w, s, n);
    }
    PYXKRYSecretKeyGenAlgorithm* make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(
        unsigned int bits, const PYXASNCBuffer& w, const PYXASNCBuffer& s,
        unsigned int n) const override {
        return pbe("PFXRC4", bits, w, s, n);
    }
    PYXKRYEncryptionAlgorithm* make_DESCBCIV8_EncryptionAlgorithm(const PYXKRYKey& k,
                                                                  const PYXASNCBuffer& iv,
                                                                  bool pad) const override {
        return cipher("DES", k, &iv, pad);
    }
    PYXKRYEncryptionAlgorithm* make_DES3KEYEDECBCIV8_EncryptionAlgorithm(const PYXKRYKey& k,
                                                                         const PYXASNCBuffer& iv,
                                                                         bool pad) const override {
        return cipher("3DES", k, &iv, pad);
    }
    PYXKRYEncryptionAlgorithm* make_RC2CBCIV8_EncryptionAlgorithm(const PYXKRYKey& k,
                                                                  const PYXASNCBuffer& iv,
                                                                  bool pad) const override {
        return cipher("RC2", k, &iv, pad);
    }
    PYXKRYEncryptionAlgorithm* make_RC4_EncryptionAlgorithm(const PYXKRYKey& k) const override {
        return cipher("RC4", k, nullptr, false);
    }
    PYXKRYDecryptionAlgorithm* make_DESCBCIV8_DecryptionAlgorithm(
        const PYXKRYKey& k, const PYXASNCBuffer& iv, bool pad,
        const PYXASNCBuffer* extra) const override {
        return decipher("DES", k, &iv, pad, extra);
    }
    PYXKRYDecryptionAlgorithm* make_DES3KEYEDECBCIV8_DecryptionAlgorithm(
        const PYXKRYKey& k, const PYXASNCBuffer& iv, bool pad,
        const PYXASNCBuffer* extra) const override {
        return decipher("3DES", k, &iv, pad, extra);
    }
    PYXKRYDecryptionAlgorithm* make_RC2CBCIV8_DecryptionAlgorithm(
        const PYXKRYKey& k, const PYXASNCBuffer& iv, bool pad,
        const PYXASNCBuffer* extra) const override {
        return decipher("RC2", k, &iv, pad, extra);
    }
    PYXKRYDecryptionAlgorithm* make_RC4_DecryptionAlgorithm(
        const PYXKRYKey& k, const PYXASNCBuffer* extra) const override {
        return decipher("RC4", k, nullptr, false, extra);
    }

    // A recovery block for the encryptions, when set.
    const PYXBuffer* block = nullptr;

private:
    PYXKRYSecretKeyGenAlgorithm* pbe(const std::string& name, unsigned int bits,
                                     const PYXASNCBuffer& w, const PYXASNCBuffer& s,
                                     unsigned int n) const {
        j_.calls.push_back("make " + name + (bits ? " " + std::to_string(bits) : "") +
                           " w=" + hex(str(w)) + " s=" + hex(str(s)) + " n=" + std::to_string(n));
        return new StubKeyGen(j_, name, "IV" + name);
    }
    PYXKRYEncryptionAlgorithm* cipher(const std::string& name, const PYXKRYKey& k,
                                      const PYXASNCBuffer* iv, bool pad) const {
        j_.calls.push_back("make " + name + " encryption k=" + str(k.getKeyBlob()) +
                           (iv ? " iv=" + str(*iv) : "") + (pad ? " pad" : ""));
        return new StubCipher(j_, k, block);
    }
    PYXKRYDecryptionAlgorithm* decipher(const std::string& name, const PYXKRYKey& k,
                                        const PYXASNCBuffer* iv, bool pad,
                                        const PYXASNCBuffer* extra) const {
        j_.calls.push_back("make " + name + " decryption k=" + str(k.getKeyBlob()) +
                           (iv ? " iv=" + str(*iv) : "") + (pad ? " pad" : "") +
                           (extra ? " extra" : ""));
        return new StubDecipher(j_, k);
    }

    Journal& j_;
    mutable unsigned char next_ = 0x10;
};

std::string rsa_key_info() {
    return tlv(0x30, bytes("02 01 00") +
                         tlv(0x30, bytes("06 09 2A 86 48 86 F7 0D 01 01 01 05 00")) +
                         tlv(0x04, tlv(0x30, bytes("02 01 00 02 01 21 02 01 03"))));
}

template <class T>
void decode(const std::string& der, T& out) {
    std::string copy = der;
    PYXASNUtility::setDEREncoding(asntest::view(copy), out);
}

std::string der_of(const PYXASNObject& o) {
    return str(PYXASNUtility::getDEREncoding(o));
}

int kry_error(const std::function<void()>& f) {
    try {
        f();
    } catch (const PYXKRYException& e) {
        return e.getError();
    }
    return 0;
}

}  // namespace

TEST(PYXKRYUtility, EveryOperationRaises572006WhenTheMakeAnswersNull) {
    coretest::ScriptedFactory f;
    std::string d = "data";
    PYXASNCBuffer v = asntest::view(d);
    PYXKRYKey k;
    PYXBuffer iv = buf("kept"), recovery = buf("kept");
    typedef PYXKRYUtility U;
    struct Case {
        const char* make;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"make_Default_RandomDataGenAlgorithm", [&] { U::generateRandomData(8, &v, &f); }},
        {"make_RSA_PublicKeyGenAlgorithm", [&] { U::generateKeyPair_RSA(1024, &f); }},
        {"make_DSA_PublicKeyGenAlgorithm", [&] { U::generateKeyPair_DSA(1024, &f); }},
        {"make_DES_SecretKeyGenAlgorithm", [&] { U::generateKey_DES(&iv, &f); }},
        {"make_DES2KEY_SecretKeyGenAlgorithm", [&] { U::generateKey_DES2KEY(&iv, &f); }},
        {"make_DES3KEY_SecretKeyGenAlgorithm", [&] { U::generateKey_DES3KEY(&iv, &f); }},
        {"make_RC2_SecretKeyGenAlgorithm", [&] { U::generateKey_RC2(128, &iv, &f); }},
        {"make_RC4_SecretKeyGenAlgorithm", [&] { U::generateKey_RC4(128, &f); }},
        {"make_PBEDESWithMD2_SecretKeyGenAlgorithm",
         [&] { U::generateKey_PBEDESWithMD2(v, v, 1, &iv, &f); }},
        {"make_PBEDESWithMD5_SecretKeyGenAlgorithm",
         [&] { U::generateKey_PBEDESWithMD5(v, v, 1, &iv, &f); }},
        {"make_PBEDESWithSHA1_SecretKeyGenAlgorithm",
         [&] { U::generateKey_PBEDESWithSHA1(v, v, 1, &iv, &f); }},
        {"make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm",
         [&] { U::generateKey_PFXDES3KEYWithSHA1(v, v, 1, &iv, &f); }},
        {"make_PFXRC2WithSHA1_SecretKeyGenAlgorithm",
         [&] { U::generateKey_PFXRC2WithSHA1(40, v, v, 1, &iv, &f); }},
        {"make_PFXRC4WithSHA1_SecretKeyGenAlgorithm",
         [&] { U::generateKey_PFXRC4WithSHA1(40, v, v, 1, &f); }},
        {"make_MD2_DigestAlgorithm", [&] { U::digestData_MD2(v, &f); }},
        {"make_MD5_DigestAlgorithm", [&] { U::digestData_MD5(v, &f); }},
        {"make_SHA1_DigestAlgorithm", [&] { U::digestData_SHA1(v, &f); }},
        {"make_MD2_KeyedDigestAlgorithm", [&] { U::digestData_MD2(v, v, &f); }},
        {"make_MD5_KeyedDigestAlgorithm", [&] { U::digestData_MD5(v, v, &f); }},
        {"make_SHA1_KeyedDigestAlgorithm", [&] { U::digestData_SHA1(v, v, &f); }},
        {"make_MD2WithRSA_SignatureAlgorithm", [&] { U::signData_MD2WithRSA(k, v, &f); }},
        {"make_MD5WithRSA_SignatureAlgorithm", [&] { U::signData_MD5WithRSA(k, v, &f); }},
        {"make_SHA1WithRSA_SignatureAlgorithm", [&] { U::signData_SHA1WithRSA(k, v, &f); }},
        {"make_SHA1WithDSA_SignatureAlgorithm", [&] { U::signData_SHA1WithDSA(k, v, &f); }},
        {"make_MD2WithRSA_VerificationAlgorithm", [&] { U::verifyData_MD2WithRSA(k, v, v, &f); }},
        {"make_MD5WithRSA_VerificationAlgorithm", [&] { U::verifyData_MD5WithRSA(k, v, v, &f); }},
        {"make_SHA1WithRSA_VerificationAlgorithm", [&] { U::verifyData_SHA1WithRSA(k, v, v, &f); }},
        {"make_SHA1WithDSA_VerificationAlgorithm", [&] { U::verifyData_SHA1WithDSA(k, v, v, &f); }},
        {"make_RSAPKCS_EncryptionAlgorithm", [&] { U::encryptData_RSAPKCS(k, v, &recovery, &f); }},
        {"make_DESCBCIV8_EncryptionAlgorithm",
         [&] { U::encryptData_DESCBCIV8(k, v, true, v, &recovery, &f); }},
        {"make_DES2KEYEDECBCIV8_EncryptionAlgorithm",
         [&] { U::encryptData_DES2KEYEDECBCIV8(k, v, true, v, &recovery, &f); }},
        {"make_DES3KEYEDECBCIV8_EncryptionAlgorithm",
         [&] { U::encryptData_DES3KEYEDECBCIV8(k, v, true, v, &recovery, &f); }},
        {"make_RC2CBCIV8_EncryptionAlgorithm",
         [&] { U::encryptData_RC2CBCIV8(k, v, true, v, &recovery, &f); }},
        {"make_RC4_EncryptionAlgorithm", [&] { U::encryptData_RC4(k, v, &recovery, &f); }},
        {"make_RSAPKCS_DecryptionAlgorithm", [&] { U::decryptData_RSAPKCS(k, v, &v, &f); }},
        {"make_DESCBCIV8_DecryptionAlgorithm",
         [&] { U::decryptData_DESCBCIV8(k, v, true, v, &v, &f); }},
        {"make_DES2KEYEDECBCIV8_DecryptionAlgorithm",
         [&] { U::decryptData_DES2KEYEDECBCIV8(k, v, true, v, &v, &f); }},
        {"make_DES3KEYEDECBCIV8_DecryptionAlgorithm",
         [&] { U::decryptData_DES3KEYEDECBCIV8(k, v, true, v, &v, &f); }},
        {"make_RC2CBCIV8_DecryptionAlgorithm",
         [&] { U::decryptData_RC2CBCIV8(k, v, true, v, &v, &f); }},
        {"make_RC4_DecryptionAlgorithm", [&] { U::decryptData_RC4(k, v, &v, &f); }},
        {"make_BASE64_EncodeAlgorithm", [&] { U::encodeData_BASE64(v, &f); }},
        {"make_BASE64_DecodeAlgorithm", [&] { U::decodeData_BASE64(v, &f); }},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.make << ": no exception";
        } catch (const PYXKRYException& e) {
            EXPECT_EQ(PYXKRY_ERR_ALGORITHM_NOT_SUPPORTED, e.getError()) << c.make;
            EXPECT_STREQ("", e.getMessage().c_str()) << c.make;
            EXPECT_STREQ("pyxkryutility", e.getFile().c_str()) << c.make;
        }
        EXPECT_EQ(1, f.script()->count(c.make)) << c.make;
    }
    EXPECT_EQ("kept", str(iv)) << "no data touched";
    EXPECT_EQ("kept", str(recovery));
    EXPECT_EQ(&v, f.script()->lastExtra) << "the optional buffer goes to the make";
}

TEST(PYXKRYUtility, SecretKeySequenceAsksForTheVectorFirst) {
    Journal j;
    PbeFactory f(j);
    PYXBuffer iv;
    PYXKRYKey k = PYXKRYUtility::generateKey_DES(&iv, &f);
    EXPECT_EQ((std::vector<std::string>{"make DES", "vector 0", "key"}), j.calls);
    EXPECT_EQ("V", str(iv));
    EXPECT_EQ("K", str(k.getKeyBlob()));
    EXPECT_EQ(1, j.deleted);

    j.calls.clear();
    PYXKRYUtility::generateKey_DES(nullptr, &f);
    EXPECT_EQ((std::vector<std::string>{"make DES", "key"}), j.calls) << "no vector asked for";
    EXPECT_EQ(2, j.deleted);
}

TEST(PYXKRYUtility, EncryptionSequenceKeepsTheRecoveryOutWithoutABlock) {
    Journal j;
    PbeFactory f(j);
    std::string key = "\x01", data = "abc", iv = "12345678";
    PYXKRYKey k(PYXKRYKey::TYPE_SECRET, PYXKRYKey::ALGORITHM_DES, PYXKRYKey::FORMAT_CLEAR_BUFFER,
                asntest::view(key));
    PYXBuffer out = buf("previous");
    PYXBuffer c = PYXKRYUtility::encryptData_DESCBCIV8(k, asntest::view(iv), true,
                                                       asntest::view(data), &out, &f);
    EXPECT_EQ("previous", str(out));
    EXPECT_EQ("`cb", str(c));
    EXPECT_EQ((std::vector<std::string>{"make DES encryption k=\x01 iv=12345678 pad", "recovery",
                                        "encrypt"}),
              j.calls);

    PYXBuffer block = buf("recovery block");
    f.block = &block;
    PYXKRYUtility::encryptData_RC4(k, asntest::view(data), &out, &f);
    EXPECT_EQ("recovery block", str(out));
    j.calls.clear();
    PYXKRYUtility::encryptData_RC4(k, asntest::view(data), nullptr, &f);
    EXPECT_EQ((std::vector<std::string>{"make RC4 encryption k=\x01", "encrypt"}), j.calls)
        << "no block asked for without an out";
    EXPECT_EQ(3, j.deleted);
}

TEST(PYXKRYUtility, AlgorithmObjectIsDeletedWhenTheOperationRaises) {
    std::atomic<int> deleted{0};
    class Raising : public krytest::StubDigest {
    public:
        using krytest::StubDigest::StubDigest;
        PYXBuffer digestData(const PYXASNCBuffer&) override {
            throw PYXKRYException("test", 1, PYXKRY_ERR_DIGEST_FAILED, "");
        }
    };
    coretest::ScriptedFactory f;
    f.script()->answers["make_SHA1_DigestAlgorithm"] = [&] { return new Raising("x", &deleted); };
    EXPECT_EQ(PYXKRY_ERR_DIGEST_FAILED,
              kry_error([&] { PYXKRYUtility::digestData_SHA1(PYXASNCBuffer(), &f); }));
    EXPECT_EQ(1, deleted.load());
}

TEST(PYXKRYUtility, NullFactoryMeansTheDefaultFactoryAndEntersTwice) {
    SoftwareStandIn software;
    krytest::offer_sha1(*SoftwareStandIn::state().defaultFactory->script(), "default");
    pyxtest::TempDir dir;
    std::string path = dir.file("utility.trc");
    PYXBuffer d;
    {
        PYXTrace trace(PYXTRACE_OPTION_FLUSH, PYXTRACE_KRY, PYXTRACE_ENTRY, path.c_str(), 1 << 20,
                       1);
        coretest::DefaultTrace use(&trace);
        d = PYXKRYUtility::digestData_SHA1(PYXASNCBuffer(), nullptr);
        EXPECT_EQ(SoftwareStandIn::state().defaultFactory.get(),
                  &PYXKRYUtility::getDefaultAlgorithmFactory());
    }
    EXPECT_EQ("default", str(d));
    std::vector<std::string> entries;
    for (const coretest::TraceRecord& r : coretest::read_trace(path).records)
        if (r.file == "pyxkryutility")
            entries.push_back(r.text);
    EXPECT_EQ((std::vector<std::string>{"digestData_SHA1", "getDefaultAlgorithmFactory",
                                        "digestData_SHA1", "getDefaultAlgorithmFactory"}),
              entries);
    EXPECT_EQ(0, SoftwareStandIn::state().attaches) << "the default factory is not attached";
}

TEST(PYXKRYPkcs8, EncryptedLayoutAndRows) {
    struct Case {
        const char* name;
        int algorithm;
        std::string oid;  // contents
        std::string generator, cipher;
    };
    const std::string w = "pw";
    const std::string s = "s=10 11 12 13 14 15 16 17 n=5";
    const Case cases[] = {
        {"0x21", 0x21, bytes("2A 86 48 86 F7 0D 01 05 01"), "make PBEMD2 w=70 77 " + s,
         "make DES encryption k=PBEMD2 iv=IVPBEMD2 pad"},
        {"0x22", 0x22, bytes("2A 86 48 86 F7 0D 01 05 03"), "make PBEMD5 w=70 77 " + s,
         "make DES encryption k=PBEMD5 iv=IVPBEMD5 pad"},
        {"0x23", 0x23, bytes("2A 86 48 86 F7 0D 01 05 0A"), "make PBESHA1 w=70 77 " + s,
         "make DES encryption k=PBESHA1 iv=IVPBESHA1 pad"},
        {"0x24", 0x24, bytes("2A 86 48 86 F7 0D 01 0C 05 01 05"), "make PFXRC2 40 w=70 77 " + s,
         "make RC2 encryption k=PFXRC2 iv=IVPFXRC2 pad"},
        {"0x25", 0x25, bytes("2A 86 48 86 F7 0D 01 0C 05 01 04"), "make PFXRC2 128 w=70 77 " + s,
         "make RC2 encryption k=PFXRC2 iv=IVPFXRC2 pad"},
        {"0x26", 0x26, bytes("2A 86 48 86 F7 0D 01 0C 05 01 02"), "make PFXRC4 40 w=70 77 " + s,
         "make RC4 encryption k=PFXRC4"},
        {"0x27", 0x27, bytes("2A 86 48 86 F7 0D 01 0C 05 01 01"), "make PFXRC4 128 w=70 77 " + s,
         "make RC4 encryption k=PFXRC4"},
        {"0x28", 0x28, bytes("2A 86 48 86 F7 0D 01 0C 05 01 03"), "make PFX3DES w=70 77 " + s,
         "make 3DES encryption k=PFX3DES iv=IVPFX3DES pad"},
    };
    const std::string keyInfo = rsa_key_info();
    for (const Case& c : cases) {
        Journal j;
        PbeFactory f(j);
        PYXASNPrivateKeyInfo k;
        decode(keyInfo, k);
        std::string pw = w;
        PYXASNEncryptedPrivateKeyInfo e;
        PYXKRYUtility::getEncryptedPrivateKeyInfo(static_cast<PYXASNOID::Type>(c.algorithm), k,
                                                  asntest::view(pw), e, &f);
        std::vector<std::string> expected = {"random 8", c.generator};
        if (c.cipher.find("RC4") == std::string::npos)
            expected.push_back("vector 0");
        expected.insert(expected.end(), {"key", c.cipher, "encrypt"});
        EXPECT_EQ(expected, j.calls) << c.name;

        std::string cipher = keyInfo;
        for (char& ch : cipher) ch = static_cast<char>(ch ^ c.generator[5]);
        std::string expectedDer =
            tlv(0x30,
                tlv(0x30, tlv(0x06, c.oid) + tlv(0x30, tlv(0x04, bytes("10 11 12 13 14 15 16 17")) +
                                                           bytes("02 01 05"))) +
                    tlv(0x04, cipher));
        EXPECT_EQ(hex(expectedDer), hex(der_of(e))) << c.name;

        // Read back: the same row, the stored count, the key marked sensitive.
        j.calls.clear();
        PYXASNPrivateKeyInfo back;
        PYXKRYUtility::getPrivateKeyInfo(e, asntest::view(pw), back, &f);
        EXPECT_EQ(hex(keyInfo), hex(der_of(back))) << c.name;
        ASSERT_LE(2u, j.calls.size());
        EXPECT_EQ(c.generator, j.calls[0]) << c.name;
        std::string decryption = c.cipher;
        decryption.replace(decryption.find("encryption"), 10, "decryption");
        EXPECT_EQ(decryption, j.calls[j.calls.size() - 2]) << c.name << " (no optional buffer)";
    }
}

TEST(PYXKRYPkcs8, ZeroEightAndTwentyNineAreRefusedAfterTheSaltAndTheEncoding) {
    for (int algorithm : {0x20, 0x29, 0}) {
        Journal j;
        PbeFactory f(j);
        PYXASNPrivateKeyInfo k;
        decode(rsa_key_info(), k);
        PYXASNEncryptedPrivateKeyInfo e;
        std::string pw = "pw";
        EXPECT_EQ(PYXKRY_ERR_INVALID_ALGORITHM, kry_error([&] {
                      PYXKRYUtility::getEncryptedPrivateKeyInfo(
                          static_cast<PYXASNOID::Type>(algorithm), k, asntest::view(pw), e, &f);
                  }))
            << algorithm;
        EXPECT_EQ((std::vector<std::string>{"random 8"}), j.calls) << algorithm;
        // A key that cannot be encoded fails before the algorithm is looked at.
        PYXASNPrivateKeyInfo unset;
        EXPECT_NE(0, pkcstest::asn_error([&] {
                      PYXKRYUtility::getEncryptedPrivateKeyInfo(
                          static_cast<PYXASNOID::Type>(algorithm), unset, asntest::view(pw), e, &f);
                  }))
            << algorithm;
    }
}

TEST(PYXKRYPkcs8, StoredIterationCountsAndForeignParameters) {
    const std::string cipher = tlv(0x04, std::string(16, 'c'));
    const std::string salt = tlv(0x04, bytes("01 02 03 04 05 06 07 08"));
    const std::string md5 = tlv(0x06, bytes("2A 86 48 86 F7 0D 01 05 03"));
    struct Case {
        const char* name;
        std::string encrypted;
        int asnError;  // the PYXASNException expected, 0, or -1 for any
        int kryError;
        std::string generator;  // the derivation asked for, or "" for none
    };
    auto epki = [&](const std::string& oid, const std::string& params) {
        return tlv(0x30, tlv(0x30, oid + params) + cipher);
    };
    const std::string s = " s=01 02 03 04 05 06 07 08 n=";
    const Case cases[] = {
        {"2048 iterations", epki(md5, tlv(0x30, salt + bytes("02 02 08 00"))), -1, 0,
         "make PBEMD5 w=70 77" + s + "2048"},
        {"no iterations at all", epki(md5, tlv(0x30, salt + bytes("02 01 00"))), -1, 0,
         "make PBEMD5 w=70 77" + s + "0"},
        {"the INTEGER -1", epki(md5, tlv(0x30, salt + bytes("02 01 FF"))), ASN_INVALID_VALUE, 0,
         ""},
        {"a large negative count", epki(md5, tlv(0x30, salt + bytes("02 04 80 00 00 00"))),
         ASN_INVALID_VALUE, 0, ""},
        {"a count beyond 32 bits", epki(md5, tlv(0x30, salt + bytes("02 05 01 00 00 00 00"))),
         ASN_VALUE_OVERFLOW, 0, ""},
        {"parameters not a PBE SEQUENCE", epki(md5, bytes("05 00")), ASN_WRONG_TYPE, 0, ""},
        {"no parameters", epki(md5, ""), -1, 0, ""},
        {"the final PKCS #12 arc",
         epki(tlv(0x06, bytes("2A 86 48 86 F7 0D 01 0C 01 03")),
              tlv(0x30, salt + bytes("02 01 05"))),
         0, PYXKRY_ERR_INVALID_ALGORITHM, ""},
    };
    for (const Case& c : cases) {
        Journal j;
        PbeFactory f(j);
        PYXASNEncryptedPrivateKeyInfo e;
        decode(c.encrypted, e);
        std::string pw = "pw";
        PYXASNPrivateKeyInfo k;
        int asn = 0, kry = 0;
        try {
            PYXKRYUtility::getPrivateKeyInfo(e, asntest::view(pw), k, &f);
        } catch (const PYXASNException& x) {
            asn = x.getError();
        } catch (const PYXKRYException& x) {
            kry = x.getError();
        }
        if (c.asnError < 0) {
            EXPECT_NE(0, asn) << c.name;
        } else {
            EXPECT_EQ(c.asnError, asn) << c.name;
        }
        EXPECT_EQ(c.kryError, kry) << c.name;
        if (c.generator.empty()) {
            EXPECT_TRUE(j.calls.empty()) << c.name << ": no derivation";
        } else {
            EXPECT_EQ(c.generator, j.calls.empty() ? "" : j.calls[0]) << c.name;
        }
    }
}

namespace {

class StubVerifier : public PYXKRYVerificationAlgorithm {
public:
    bool verifyData(const PYXASNCBuffer&, const PYXASNCBuffer&) override { return true; }
    void verifyDataInit() override {}
    void verifyDataUpdate(const PYXASNCBuffer&) override {}
    bool verifyDataFinal(const PYXASNCBuffer&) override { return true; }
};

}  // namespace

TEST(PYXKRYSignature, SelfSignedThroughATokenOnlyComposite) {
    testtoken::reset();
    PYXLibraryManager::addLibEntry("pyxpkcs11", &testtoken::pkcs11_entry);
    pyxtest::TempDir dir;
    pkcstest::openssl(dir,
                      "req -x509 -newkey rsa:1024 -nodes -keyout k.pem -subj /CN=t -sha1 "
                      "-days 2 -outform DER -out c.der");
    PYXASNx509Certificate cert;
    decode(pyxtest::read_file(dir.file("c.der")), cert);
    auto script = testtoken::library()->script;
    script->answers["make_SHA1WithRSA_VerificationAlgorithm"] = [] { return new StubVerifier; };
    {
        PYXKRYCompositeAlgorithmFactory token;
        token.attachImpl(PYXKRYAttachInfo::PKCS11("token.so", 1, PYXBuffer()));
        EXPECT_TRUE(PYXKRYUtility::isSelfSigned(cert, &token));
    }
    PYXLibraryManager::removeLibEntries(&testtoken::pkcs11_entry);
    EXPECT_EQ(1, script->count("make_SHA1WithRSA_VerificationAlgorithm"));
    EXPECT_EQ(PYXKRYKey::TYPE_PUBLIC, script->lastKey.getType());
    EXPECT_EQ(hex(der_of(cert.tbsCertificate.subjectPublicKeyInfo)),
              hex(str(script->lastKey.getKeyBlob())));
}

TEST(PYXKRYSignature, UnsupportedSignatureAlgorithmsAreRefused) {
    coretest::ScriptedFactory f;
    const std::string rsaKey =
        tlv(0x30, tlv(0x30, bytes("06 09 2A 86 48 86 F7 0D 01 01 01 05 00")) +
                      tlv(0x03, std::string(1, '\0') + tlv(0x30, bytes("02 01 05 02 01 03"))));
    PYXASNSubjectPublicKeyInfo pub;
    decode(rsaKey, pub);
    PYXASNPrivateKeyInfo priv;
    decode(rsa_key_info(), priv);
    PYXASNBitString sig;
    const unsigned char one[1] = {1};
    ASSERT_EQ(0, sig.set_value(one, 8));
    struct Case {
        const char* name;
        std::string oid;
        int error;
        const char* make;  // the make operation asked, or ""
    };
    const Case cases[] = {
        {"sha256WithRSAEncryption", bytes("06 09 2A 86 48 86 F7 0D 01 01 0B"),
         PYXKRY_ERR_INVALID_ALGORITHM, ""},
        {"rsaEncryption", bytes("06 09 2A 86 48 86 F7 0D 01 01 01"), PYXKRY_ERR_INVALID_ALGORITHM,
         ""},
        {"md2WithRSA", bytes("06 09 2A 86 48 86 F7 0D 01 01 02"),
         PYXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "MD2WithRSA"},
        {"md5WithRSA with parameters", bytes("06 09 2A 86 48 86 F7 0D 01 01 04 02 01 07"),
         PYXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "MD5WithRSA"},
        {"sha1WithRSA", bytes("06 09 2A 86 48 86 F7 0D 01 01 05"),
         PYXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "SHA1WithRSA"},
        {"dsaWithSHA1", bytes("06 07 2A 86 48 CE 38 04 03"), PYXKRY_ERR_ALGORITHM_NOT_SUPPORTED,
         "SHA1WithDSA"},
    };
    for (const Case& c : cases) {
        PYXASNAlgorithmID id;
        decode(tlv(0x30, c.oid), id);
        std::string data = "data";
        EXPECT_EQ(c.error, kry_error([&] {
                      PYXKRYUtility::signData(priv, id, asntest::view(data), sig, &f);
                  }))
            << c.name;
        EXPECT_EQ(c.error, kry_error([&] {
                      PYXKRYUtility::verifyData(pub, id, asntest::view(data), sig, &f);
                  }))
            << c.name;
        if (*c.make) {
            EXPECT_EQ(1, f.script()->count(std::string("make_") + c.make + "_SignatureAlgorithm"))
                << c.name;
            EXPECT_EQ(1,
                      f.script()->count(std::string("make_") + c.make + "_VerificationAlgorithm"))
                << c.name;
        }
    }
}

TEST(PYXKRYPkcs8, DecryptedKeyBytesAreWiped) {
    Journal j;
    PbeFactory f(j);
    // A key whose private part is easy to find in freed memory.
    const std::string secret = "PRIVATE-KEY-BYTES-0123456789";
    const std::string keyInfo =
        tlv(0x30, bytes("02 01 00") + tlv(0x30, bytes("06 09 2A 86 48 86 F7 0D 01 01 01 05 00")) +
                      tlv(0x04, secret));
    PYXASNEncryptedPrivateKeyInfo e;
    {
        PYXASNPrivateKeyInfo k(PYXASN_SENSITIVE);
        decode(keyInfo, k);
        std::string pw = "pw";
        PYXKRYUtility::getEncryptedPrivateKeyInfo(PYXASNOID::PBEWithMD5AndDESCBC, k,
                                                  asntest::view(pw), e, &f);
    }
    coretest::HeapSpy spy;
    {
        std::string pw = "pw";
        PYXASNPrivateKeyInfo back(PYXASN_SENSITIVE);
        PYXKRYUtility::getPrivateKeyInfo(e, asntest::view(pw), back, &f);
        EXPECT_EQ(secret, pkcstest::octets(back.privateKey));
    }
    ASSERT_FALSE(spy.freedBlocks.empty());
    for (const std::string& block : spy.freedBlocks)
        EXPECT_EQ(std::string::npos, block.find("PRIVATE-KEY")) << hex(block);
}
