// A provider for tests: each make operation answers what the test scripted
// for it (null when nothing is scripted) and counts its calls. Copies made by
// duplicate share the script, so a test sees every copy's calls; the script
// lives as long as any factory holding it.
#ifndef SCRIPTEDFACTORY_H
#define SCRIPTEDFACTORY_H

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "pyxkryalgorithmfactory.h"

namespace coretest {

struct FactoryScript {
    // Keyed by the make operation's name ("make_SHA1_DigestAlgorithm").
    std::map<std::string, std::function<PYXKRYAlgorithm*()>> answers;
    std::map<std::string, int> calls;
    // The trailing buffer pointer of the last decryption make (passed on
    // unread), and the last key a make operation was given.
    const PYXASNCBuffer* lastExtra = nullptr;
    PYXKRYKey lastKey;
    int duplicates = 0;
    int live = 0;  // factories alive on this script

    int count(const std::string& op) const {
        auto it = calls.find(op);
        return it == calls.end() ? 0 : it->second;
    }
};

class ScriptedFactory : public PYXKRYAlgorithmFactory {
public:
    explicit ScriptedFactory(std::shared_ptr<FactoryScript> script = std::make_shared<FactoryScript>())
        : script_(std::move(script)) {
        ++script_->live;
    }
    ScriptedFactory(const ScriptedFactory& other)
        : PYXKRYAlgorithmFactory(), script_(other.script_) {
        ++script_->live;
    }
    ~ScriptedFactory() override { --script_->live; }

    const std::shared_ptr<FactoryScript>& script() const { return script_; }

    PYXKRYAlgorithmFactory* duplicate() const override {
        ++script_->duplicates;
        return new ScriptedFactory(*this);
    }
    bool isKindOf(const PYXString& name) const override {
        return name == getClassName() || PYXKRYAlgorithmFactory::isKindOf(name);
    }
    PYXString getInstanceName() const override { return getClassName(); }
    static PYXString getClassName() { return "ScriptedFactory"; }

#define SCRIPTED(Result, name, params, record)                  \
    Result* name params const override {                        \
        record;                                                 \
        return answer<Result>(#name);                           \
    }
#define NOTHING (void)0
#define KEY script_->lastKey = key
#define KEY_EXTRA script_->lastKey = key, script_->lastExtra = extra

    SCRIPTED(PYXKRYRandomDataGenAlgorithm, make_Default_RandomDataGenAlgorithm,
             (const PYXASNCBuffer*), NOTHING)
    SCRIPTED(PYXKRYPublicKeyGenAlgorithm, make_RSA_PublicKeyGenAlgorithm, (unsigned int), NOTHING)
    SCRIPTED(PYXKRYPublicKeyGenAlgorithm, make_DSA_PublicKeyGenAlgorithm, (unsigned int), NOTHING)
    SCRIPTED(PYXKRYSecretKeyGenAlgorithm, make_DES_SecretKeyGenAlgorithm, (), NOTHING)
    SCRIPTED(PYXKRYSecretKeyGenAlgorithm, make_DES2KEY_SecretKeyGenAlgorithm, (), NOTHING)
    SCRIPTED(PYXKRYSecretKeyGenAlgorithm, make_DES3KEY_SecretKeyGenAlgorithm, (), NOTHING)
    SCRIPTED(PYXKRYSecretKeyGenAlgorithm, make_RC2_SecretKeyGenAlgorithm, (unsigned int), NOTHING)
    SCRIPTED(PYXKRYSecretKeyGenAlgorithm, make_RC4_SecretKeyGenAlgorithm, (unsigned int), NOTHING)
    SCRIPTED(PYXKRYSecretKeyGenAlgorithm, make_PBEDESWithMD2_SecretKeyGenAlgorithm,
             (const PYXASNCBuffer&, const PYXASNCBuffer&, unsigned int), NOTHING)
    SCRIPTED(PYXKRYSecretKeyGenAlgorithm, make_PBEDESWithMD5_SecretKeyGenAlgorithm,
             (const PYXASNCBuffer&, const PYXASNCBuffer&, unsigned int), NOTHING)
    SCRIPTED(PYXKRYSecretKeyGenAlgorithm, make_PBEDESWithSHA1_SecretKeyGenAlgorithm,
             (const PYXASNCBuffer&, const PYXASNCBuffer&, unsigned int), NOTHING)
    SCRIPTED(PYXKRYSecretKeyGenAlgorithm, make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm,
             (const PYXASNCBuffer&, const PYXASNCBuffer&, unsigned int), NOTHING)
    SCRIPTED(PYXKRYSecretKeyGenAlgorithm, make_PFXRC2WithSHA1_SecretKeyGenAlgorithm,
             (unsigned int, const PYXASNCBuffer&, const PYXASNCBuffer&, unsigned int), NOTHING)
    SCRIPTED(PYXKRYSecretKeyGenAlgorithm, make_PFXRC4WithSHA1_SecretKeyGenAlgorithm,
             (unsigned int, const PYXASNCBuffer&, const PYXASNCBuffer&, unsigned int), NOTHING)
    SCRIPTED(PYXKRYDigestAlgorithm, make_MD2_DigestAlgorithm, (), NOTHING)
    SCRIPTED(PYXKRYDigestAlgorithm, make_MD5_DigestAlgorithm, (), NOTHING)
    SCRIPTED(PYXKRYDigestAlgorithm, make_SHA1_DigestAlgorithm, (), NOTHING)
    SCRIPTED(PYXKRYDigestAlgorithm, make_MD2_KeyedDigestAlgorithm, (const PYXASNCBuffer&), NOTHING)
    SCRIPTED(PYXKRYDigestAlgorithm, make_MD5_KeyedDigestAlgorithm, (const PYXASNCBuffer&), NOTHING)
    SCRIPTED(PYXKRYDigestAlgorithm, make_SHA1_KeyedDigestAlgorithm, (const PYXASNCBuffer&), NOTHING)
    SCRIPTED(PYXKRYSignatureAlgorithm, make_MD2WithRSA_SignatureAlgorithm, (const PYXKRYKey& key), KEY)
    SCRIPTED(PYXKRYSignatureAlgorithm, make_MD5WithRSA_SignatureAlgorithm, (const PYXKRYKey& key), KEY)
    SCRIPTED(PYXKRYSignatureAlgorithm, make_SHA1WithRSA_SignatureAlgorithm, (const PYXKRYKey& key), KEY)
    SCRIPTED(PYXKRYSignatureAlgorithm, make_SHA1WithDSA_SignatureAlgorithm, (const PYXKRYKey& key), KEY)
    SCRIPTED(PYXKRYVerificationAlgorithm, make_MD2WithRSA_VerificationAlgorithm,
             (const PYXKRYKey& key), KEY)
    SCRIPTED(PYXKRYVerificationAlgorithm, make_MD5WithRSA_VerificationAlgorithm,
             (const PYXKRYKey& key), KEY)
    SCRIPTED(PYXKRYVerificationAlgorithm, make_SHA1WithRSA_VerificationAlgorithm,
             (const PYXKRYKey& key), KEY)
    SCRIPTED(PYXKRYVerificationAlgorithm, make_SHA1WithDSA_VerificationAlgorithm,
             (const PYXKRYKey& key), KEY)
    SCRIPTED(PYXKRYEncryptionAlgorithm, make_RSAPKCS_EncryptionAlgorithm, (const PYXKRYKey& key), KEY)
    SCRIPTED(PYXKRYEncryptionAlgorithm, make_DESCBCIV8_EncryptionAlgorithm,
             (const PYXKRYKey& key, const PYXASNCBuffer&, bool), KEY)
    SCRIPTED(PYXKRYEncryptionAlgorithm, make_DES2KEYEDECBCIV8_EncryptionAlgorithm,
             (const PYXKRYKey& key, const PYXASNCBuffer&, bool), KEY)
    SCRIPTED(PYXKRYEncryptionAlgorithm, make_DES3KEYEDECBCIV8_EncryptionAlgorithm,
             (const PYXKRYKey& key, const PYXASNCBuffer&, bool), KEY)
    SCRIPTED(PYXKRYEncryptionAlgorithm, make_RC2CBCIV8_EncryptionAlgorithm,
             (const PYXKRYKey& key, const PYXASNCBuffer&, bool), KEY)
    SCRIPTED(PYXKRYEncryptionAlgorithm, make_RC4_EncryptionAlgorithm, (const PYXKRYKey& key), KEY)
    SCRIPTED(PYXKRYDecryptionAlgorithm, make_RSAPKCS_DecryptionAlgorithm,
             (const PYXKRYKey& key, const PYXASNCBuffer* extra), KEY_EXTRA)
    SCRIPTED(PYXKRYDecryptionAlgorithm, make_DESCBCIV8_DecryptionAlgorithm,
             (const PYXKRYKey& key, const PYXASNCBuffer&, bool, const PYXASNCBuffer* extra),
             KEY_EXTRA)
    SCRIPTED(PYXKRYDecryptionAlgorithm, make_DES2KEYEDECBCIV8_DecryptionAlgorithm,
             (const PYXKRYKey& key, const PYXASNCBuffer&, bool, const PYXASNCBuffer* extra),
             KEY_EXTRA)
    SCRIPTED(PYXKRYDecryptionAlgorithm, make_DES3KEYEDECBCIV8_DecryptionAlgorithm,
             (const PYXKRYKey& key, const PYXASNCBuffer&, bool, const PYXASNCBuffer* extra),
             KEY_EXTRA)
    SCRIPTED(PYXKRYDecryptionAlgorithm, make_RC2CBCIV8_DecryptionAlgorithm,
             (const PYXKRYKey& key, const PYXASNCBuffer&, bool, const PYXASNCBuffer* extra),
             KEY_EXTRA)
    SCRIPTED(PYXKRYDecryptionAlgorithm, make_RC4_DecryptionAlgorithm,
             (const PYXKRYKey& key, const PYXASNCBuffer* extra), KEY_EXTRA)
    SCRIPTED(PYXKRYEncodeAlgorithm, make_BASE64_EncodeAlgorithm, (), NOTHING)
    SCRIPTED(PYXKRYDecodeAlgorithm, make_BASE64_DecodeAlgorithm, (), NOTHING)

#undef KEY_EXTRA
#undef KEY
#undef NOTHING
#undef SCRIPTED

private:
    template <class Result>
    Result* answer(const char* op) const {
        ++script_->calls[op];
        auto it = script_->answers.find(op);
        if (it == script_->answers.end() || !it->second)
            return nullptr;
        PYXKRYAlgorithm* a = it->second();
        Result* r = dynamic_cast<Result*>(a);
        if (!r)
            delete a;  // a script answering the wrong kind answers nothing
        return r;
    }

    std::shared_ptr<FactoryScript> script_;
};

}  // namespace coretest

#endif
