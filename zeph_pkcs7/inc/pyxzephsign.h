// The PKCS #7 messages of the GSS family (libpyxzephsign.so): the ASN.1
// classes of its content choices, the crypto adapter PYXZEPHKry over the
// core's one-call operations, the PKI interface that binds a builder to an
// IDUP environment, and PYXZEPHPKCS7Builder, which makes signed and
// enveloped data and reads them back. Operations answer the family's minor
// statuses; nothing is thrown past them.
#ifndef PYXZEPHSIGN_H
#define PYXZEPHSIGN_H

#include <ctime>
#include <deque>
#include <functional>

#include "asnattributes.h"
#include "asnbase.h"
#include "asnpkcs7.h"
#include "asnprimitive.h"
#include "asnx509certificate.h"
#include "pyxexport.h"
#include "pyxkrykey.h"
#include "pyxzephenv.h"
#include "pyxzephnames.h"

class PYXKRYEncryptionAlgorithm;

// Minor statuses of the PKCS #7 layer, beside those of pyxzephnames.h.
enum PYXZEPHSignStatus : unsigned {
    PYXZEPH_SIGN_BAD_DIGEST = 8,
    PYXZEPH_SIGN_BAD_SIGNATURE_ALG = 9,
    PYXZEPH_NO_RECIPIENTS = 10,
    PYXZEPH_BAD_CONTENT_TYPE = 20,
    PYXZEPH_CONTENT_DECRYPT = 26,
    PYXZEPH_KEY_DECRYPT = 27,
    PYXZEPH_BAD_QOS = 28,
    PYXZEPH_BAD_DIGEST_ENCRYPTION = 29,
    PYXZEPH_SIGNER_INVALID = 33,
    PYXZEPH_NO_RECIPIENT_KEY = 43,
    PYXZEPH_NOT_CONTENT_INFO = 44,
    PYXZEPH_KRY_DIGEST = 46,
    PYXZEPH_KRY_ENCRYPT = 47,
    PYXZEPH_KRY_DECRYPT = 48,
};

class PYX_EXPORT PYXZEPHRecipientInfos : public PYXASNSetOf<PYXASNRecipientInfo> {
public:
    explicit PYXZEPHRecipientInfos(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXZEPHRecipientInfos() override;
};

class PYX_EXPORT PYXZEPHEnvelopedData : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXZEPHRecipientInfos recipientInfos;
    PYXASNEncryptedContentInfo encryptedContentInfo;

    explicit PYXZEPHEnvelopedData(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXZEPHEnvelopedData() override;
};

class PYX_EXPORT PYXZEPHSignerInfo : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXASNIssuerAndSerialNumber issuerAndSerialNumber;
    PYXASNAlgorithmID digestAlgorithm;
    PYXASNImplicit<PYXASNAttributes, 2, 0> authenticatedAttributes;
    PYXASNAlgorithmID digestEncryptionAlgorithm;
    PYXASNOctetString encryptedDigest;

    explicit PYXZEPHSignerInfo(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXZEPHSignerInfo() override;

    // The authenticated attributes as last read, [0] tag and all; empty
    // when none were read. Signatures are checked over these bytes.
    const PYXASNBuffer& receivedAttributes() const { return m_received; }

private:
    static void attributesStart(PYXASNObject* o, PYXASNCBuffer& in);
    static void attributesEnd(PYXASNObject* o, PYXASNCBuffer& in, int result);

    PYXASNBuffer m_received;
    unsigned char* m_readStart;
};

class PYX_EXPORT PYXZEPHSignerInfos : public PYXASNSetOf<PYXZEPHSignerInfo> {
public:
    explicit PYXZEPHSignerInfos(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXZEPHSignerInfos() override;
};

// What a SignedData may carry: never another SignedData.
class PYX_EXPORT PYXZEPHSignedContent : public PYXASNChoice {
public:
    PYXASNOctetString data;
    PYXASNDigestedData digestedData;
    PYXASNEncryptedData encryptedData;
    PYXZEPHEnvelopedData envelopedData;

    explicit PYXZEPHSignedContent(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXZEPHSignedContent() override;
};

class PYX_EXPORT PYXZEPHSignedContentInfo : public PYXASNSequence {
public:
    PYXASNObjectID contentType;
    PYXASNExplicit<PYXZEPHSignedContent, 2, 0> content;

    explicit PYXZEPHSignedContentInfo(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXZEPHSignedContentInfo() override;
};

class PYX_EXPORT PYXZEPHSignedData : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXASNDigestAlgorithmIDs digestAlgorithms;
    PYXZEPHSignedContentInfo contentInfo;
    PYXASNImplicit<PYXASNExtendedCertsAndCertificates, 2, 0> certificates;
    PYXZEPHSignerInfos signerInfos;

    explicit PYXZEPHSignedData(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXZEPHSignedData() override;
};

// Alternatives in this order: 0 data, 1 encryptedData, 2 digestedData,
// 3 signedData, 4 envelopedData.
class PYX_EXPORT PYXZEPHContent : public PYXASNChoice {
public:
    PYXASNOctetString data;
    PYXASNEncryptedData encryptedData;
    PYXASNDigestedData digestedData;
    PYXZEPHSignedData signedData;
    PYXZEPHEnvelopedData envelopedData;

    explicit PYXZEPHContent(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXZEPHContent() override;
};

class PYX_EXPORT PYXZEPHContentInfo : public PYXASNSequence {
public:
    PYXASNObjectID contentType;
    PYXASNExplicit<PYXZEPHContent, 2, 0> content;

    explicit PYXZEPHContentInfo(PYXASNSecurityType t = PYXASN_ORDINARY);
    ~PYXZEPHContentInfo() override;
};

// The one door of the builder to cryptography. Symmetric encryptions take
// the data first and the key bytes third, decryptions the key bytes first.
class PYX_EXPORT PYXZEPHKryInterface {
public:
    virtual ~PYXZEPHKryInterface();

    virtual unsigned sign(const PYXASNAlgorithmID& digest, const PYXASNAlgorithmID& signature,
                          const PYXKRYKey& privateKey, const PYXASNCBuffer& data,
                          PYXASNBuffer*& out) = 0;
    virtual unsigned generateKey_RC2(unsigned keyBits, PYXASNBuffer& iv, PYXASNBuffer& key) = 0;
    virtual unsigned generateKey_RC4(unsigned keyBits, PYXASNBuffer& key) = 0;
    virtual unsigned generateKey_DES(PYXASNBuffer& key, PYXASNBuffer& iv) = 0;
    virtual unsigned generateKey_DES3KEY(PYXASNBuffer& key, PYXASNBuffer& iv) = 0;
    virtual unsigned encryptData_RSAPKCS(const PYXKRYKey& key, const PYXASNCBuffer& data,
                                         PYXASNBuffer& out) = 0;
    virtual unsigned encryptData_RSAPKCS(const PYXASNSubjectPublicKeyInfo& key,
                                         const PYXASNCBuffer& data, PYXASNBuffer& out) = 0;
    virtual unsigned encryptData_RC2CBCIV8(const PYXASNCBuffer& data,
                                           const PYXASNAlgorithmID& algorithm,
                                           const PYXASNCBuffer& key, PYXASNBuffer& out) = 0;
    virtual unsigned encryptData_RC4(const PYXASNCBuffer& data, const PYXASNAlgorithmID& algorithm,
                                     const PYXASNCBuffer& key, PYXASNBuffer& out) = 0;
    virtual unsigned encryptData_DESCBCIV8(const PYXASNCBuffer& data,
                                           const PYXASNAlgorithmID& algorithm,
                                           const PYXASNCBuffer& key, PYXASNBuffer& out) = 0;
    virtual unsigned encryptData_DES3KEYEDECBCIV8(const PYXASNCBuffer& data,
                                                  const PYXASNAlgorithmID& algorithm,
                                                  const PYXASNCBuffer& key, PYXASNBuffer& out) = 0;
    virtual unsigned digestData_MD5(const PYXASNCBuffer& data, PYXASNBuffer*& out) = 0;
    virtual unsigned digestData_MD2(const PYXASNCBuffer& data, PYXASNBuffer*& out) = 0;
    virtual unsigned digestData_SHA1(const PYXASNCBuffer& data, PYXASNBuffer*& out) = 0;
    virtual unsigned decryptData_RSAPKCS(const PYXASNCBuffer& data, const PYXKRYKey& key,
                                         PYXASNBuffer*& out) = 0;
    virtual unsigned decryptData_RSAPKCS(const PYXASNCBuffer& data,
                                         const PYXASNx509Certificate& certificate,
                                         PYXASNBuffer*& out) = 0;
    virtual unsigned decryptData_RC2CBCIV8(const PYXASNCBuffer& key,
                                           const PYXASNAlgorithmID& algorithm,
                                           const PYXASNCBuffer& data, PYXASNBuffer& out) = 0;
    virtual unsigned decryptData_RC4(const PYXASNCBuffer& key, const PYXASNAlgorithmID& algorithm,
                                     const PYXASNCBuffer& data, PYXASNBuffer& out) = 0;
    virtual unsigned decryptData_DESCBCIV8(const PYXASNCBuffer& key,
                                           const PYXASNAlgorithmID& algorithm,
                                           const PYXASNCBuffer& data, PYXASNBuffer& out) = 0;
    virtual unsigned decryptData_DES3KEYEDECBCIV8(const PYXASNCBuffer& key,
                                                  const PYXASNAlgorithmID& algorithm,
                                                  const PYXASNCBuffer& data,
                                                  PYXASNBuffer& out) = 0;
};

// Statuses: 0; 1 no memory; 8 digest not md5, md2 or sha1; 9 signature
// algorithm not rsaEncryption; 46, 47, 48 a toolkit exception while
// digesting, encrypting or signing, decrypting.
class PYX_EXPORT PYXZEPHKry : public virtual PYXZEPHKryInterface {
public:
    PYXZEPHKry();
    ~PYXZEPHKry() override;

    unsigned sign(const PYXASNAlgorithmID& digest, const PYXASNAlgorithmID& signature,
                  const PYXKRYKey& privateKey, const PYXASNCBuffer& data,
                  PYXASNBuffer*& out) override;
    unsigned generateKey_RC2(unsigned keyBits, PYXASNBuffer& iv, PYXASNBuffer& key) override;
    unsigned generateKey_RC4(unsigned keyBits, PYXASNBuffer& key) override;
    unsigned generateKey_DES(PYXASNBuffer& key, PYXASNBuffer& iv) override;
    unsigned generateKey_DES3KEY(PYXASNBuffer& key, PYXASNBuffer& iv) override;
    unsigned encryptData_RSAPKCS(const PYXKRYKey& key, const PYXASNCBuffer& data,
                                 PYXASNBuffer& out) override;
    unsigned encryptData_RSAPKCS(const PYXASNSubjectPublicKeyInfo& key, const PYXASNCBuffer& data,
                                 PYXASNBuffer& out) override;
    unsigned encryptData_RC2CBCIV8(const PYXASNCBuffer& data, const PYXASNAlgorithmID& algorithm,
                                   const PYXASNCBuffer& key, PYXASNBuffer& out) override;
    unsigned encryptData_RC4(const PYXASNCBuffer& data, const PYXASNAlgorithmID& algorithm,
                             const PYXASNCBuffer& key, PYXASNBuffer& out) override;
    unsigned encryptData_DESCBCIV8(const PYXASNCBuffer& data, const PYXASNAlgorithmID& algorithm,
                                   const PYXASNCBuffer& key, PYXASNBuffer& out) override;
    unsigned encryptData_DES3KEYEDECBCIV8(const PYXASNCBuffer& data,
                                          const PYXASNAlgorithmID& algorithm,
                                          const PYXASNCBuffer& key, PYXASNBuffer& out) override;
    unsigned digestData_MD5(const PYXASNCBuffer& data, PYXASNBuffer*& out) override;
    unsigned digestData_MD2(const PYXASNCBuffer& data, PYXASNBuffer*& out) override;
    unsigned digestData_SHA1(const PYXASNCBuffer& data, PYXASNBuffer*& out) override;
    unsigned decryptData_RSAPKCS(const PYXASNCBuffer& data, const PYXKRYKey& key,
                                 PYXASNBuffer*& out) override;
    unsigned decryptData_RSAPKCS(const PYXASNCBuffer& data,
                                 const PYXASNx509Certificate& certificate,
                                 PYXASNBuffer*& out) override;
    unsigned decryptData_RC2CBCIV8(const PYXASNCBuffer& key, const PYXASNAlgorithmID& algorithm,
                                   const PYXASNCBuffer& data, PYXASNBuffer& out) override;
    unsigned decryptData_RC4(const PYXASNCBuffer& key, const PYXASNAlgorithmID& algorithm,
                             const PYXASNCBuffer& data, PYXASNBuffer& out) override;
    unsigned decryptData_DESCBCIV8(const PYXASNCBuffer& key, const PYXASNAlgorithmID& algorithm,
                                   const PYXASNCBuffer& data, PYXASNBuffer& out) override;
    unsigned decryptData_DES3KEYEDECBCIV8(const PYXASNCBuffer& key,
                                          const PYXASNAlgorithmID& algorithm,
                                          const PYXASNCBuffer& data, PYXASNBuffer& out) override;

    // The key transport of encryptData_RSAPKCS to a subject public-key info
    // as an object (new) that serves one encryption after another.
    unsigned makeEncryption_RSAPKCS(const PYXASNSubjectPublicKeyInfo& key,
                                    PYXKRYEncryptionAlgorithm*& out);
    unsigned encryptData(PYXKRYEncryptionAlgorithm& cipher, const PYXASNCBuffer& data,
                         PYXASNBuffer& out);
};

// Where the builder gets certificates, keys and validity answers.
class PYX_EXPORT PYXZEPHPKIInterface {
public:
    virtual ~PYXZEPHPKIInterface();

    virtual unsigned getSignerInfoFromCred(PYXASNx509Certificate*& certificate,
                                           PYXKRYKey*& key) = 0;
    virtual unsigned getInfoByIssuerAndSNFromCred(const PYXASNx500Name& issuer,
                                                  const PYXASNInteger& serial,
                                                  PYXASNx509Certificate*& certificate,
                                                  PYXKRYKey*& key, PYXASNBuffer*& label) = 0;
    virtual unsigned getCertByIssuerAndSNFromAllCert(const PYXASNx500Name& issuer,
                                                     const PYXASNInteger& serial,
                                                     PYXASNx509Certificate& certificate) = 0;
    virtual unsigned getInfoByLabelFromAllCert(PYXZEPHInternalName* name,
                                               PYXASNx509Certificate*& certificate,
                                               PYXKRYKey*& key) = 0;
    virtual unsigned validateCert(const PYXASNx509Certificate& certificate, bool* valid) = 0;
};

// A PKI interface over one IDUP environment of the environment manager.
class PYX_EXPORT PYXZEPHGSSEnvPKI : public virtual PYXZEPHPKIInterface {
public:
    PYXZEPHGSSEnvPKI();
    ~PYXZEPHGSSEnvPKI() override;

    void setEnvHandle(const unsigned long* handle);
    void setEnvHandle(void* const* handle);

    unsigned getSignerInfoFromCred(PYXASNx509Certificate*& certificate, PYXKRYKey*& key) override;
    unsigned getInfoByIssuerAndSNFromCred(const PYXASNx500Name& issuer,
                                          const PYXASNInteger& serial,
                                          PYXASNx509Certificate*& certificate, PYXKRYKey*& key,
                                          PYXASNBuffer*& label) override;
    unsigned getCertByIssuerAndSNFromAllCert(const PYXASNx500Name& issuer,
                                             const PYXASNInteger& serial,
                                             PYXASNx509Certificate& certificate) override;
    unsigned getInfoByLabelFromAllCert(PYXZEPHInternalName* name,
                                       PYXASNx509Certificate*& certificate,
                                       PYXKRYKey*& key) override;
    // Always 0; valid tells the answer.
    unsigned validateCert(const PYXASNx509Certificate& certificate, bool* valid) override;
    // The certificate getInfoByLabelFromAllCert would copy, handed to use
    // in place and without decrypting the record's key: what a recipient needs.
    unsigned readCertByLabelFromAllCert(
        PYXZEPHInternalName* name,
        const std::function<unsigned(const PYXASNx509Certificate&)>& use);
    // What the environment keeps for that record (PYXZEPHEnvManager::useRecipientState).
    unsigned useRecipientState(
        PYXZEPHInternalName* name,
        const std::function<PYXZEPHRecipientState*(const PYXASNx509Certificate&, unsigned&)>& make,
        const std::function<unsigned(PYXZEPHRecipientState&)>& use);
    // The environment's callback record, or null.
    const PYXZEPHSignerCallbacks* getSignerCertCallback();

private:
    unsigned long m_envHandle;
    PYXZEPHGSSEnvGlobal m_global;
};

class PYX_EXPORT PYXZEPHProtectOperation {
public:
    static const unsigned none;
    static const unsigned sign_only;
    static const unsigned encrypt_only;
    static const unsigned sign_and_encrypt;
    static const unsigned sign_then_encrypt_data;
    static const unsigned sign_then_encrypt_full;
    static const unsigned encrypt_then_sign;
    static const unsigned clear_sign_only;

    PYXZEPHProtectOperation();
    virtual ~PYXZEPHProtectOperation();

    unsigned setProtectOperation(unsigned operation);
    unsigned getProtectOperation() const;

private:
    unsigned m_operation;
};

class PYXZEPHRC2CBCParameter;

// A content chain: the pieces an application handed over, in order.
typedef std::deque<PYXASNBuffer*> PYXZEPHBufferChain;

class PYX_EXPORT PYXZEPHPKCS7Builder {
public:
    PYXZEPHPKCS7Builder();
    virtual ~PYXZEPHPKCS7Builder();
    PYXZEPHPKCS7Builder(const PYXZEPHPKCS7Builder&) = delete;
    // The PKI interface and the send-certificates flag; the adapter stays.
    PYXZEPHPKCS7Builder& operator=(const PYXZEPHPKCS7Builder& other);

    void setPKIInterface(PYXZEPHGSSEnvPKI* pki);
    void setSendCertFlag(unsigned char flag);

    unsigned buildSignOnly(const PYXASNAlgorithmID* digest, const PYXZEPHBufferChain* chain,
                           unsigned char detached, PYXASNBuffer** token,
                           PYXASNBuffer** detachedSignature);
    unsigned buildEncryptOnly(unsigned qop, PYXZEPHInternalNameSet* recipients,
                              const PYXZEPHBufferChain* chain, PYXASNBuffer** token);
    unsigned buildSignThenEncrypt(unsigned qop, const PYXASNAlgorithmID* digest,
                                  PYXZEPHInternalNameSet* recipients,
                                  const PYXZEPHBufferChain* chain, PYXASNBuffer** token);
    unsigned buildEncryptThenSign(unsigned qop, const PYXASNAlgorithmID* digest,
                                  PYXZEPHInternalNameSet* recipients,
                                  const PYXZEPHBufferChain* chain, PYXASNBuffer** token);
    unsigned buildData(const PYXASNCBuffer& data, PYXZEPHContentInfo*& out);
    unsigned parseData(const PYXZEPHContentInfo& info, PYXASNBuffer*& out);
    // 1 also when the pieces together pass 0xFFFFFFFF bytes.
    unsigned convertBufferListToSingleBuffer(const PYXZEPHBufferChain* chain, PYXASNBuffer*& out);

    // Unwraps any nesting of data, signed and enveloped data. With reset
    // the outputs are nulled and the time zeroed first.
    unsigned parse(const PYXZEPHBufferChain* chain, const PYXASNBuffer* detachedSignature,
                   PYXZEPHProtectOperation*& operation, PYXASNAlgorithmID*& contentAlgorithm,
                   PYXASNAlgorithmID*& digestAlgorithm, PYXASNBuffer*& data,
                   PYXZEPHInternalNameSet*& signers, std::tm& signingTime, bool reset);

    unsigned determineContentType(const PYXZEPHContentInfo& info, PYXZEPHInternalOID& type);
    bool isValidContentType(const PYXZEPHInternalOID& type);
    unsigned setAlgorithmIDParametersToNull(PYXASNAlgorithmID& algorithm);

    // 1 rc2-cbc, 2 rc4, 3 desCBC, 4 des-ede3-cbc, 0 other.
    unsigned determineQualityOfProtection(const PYXASNAlgorithmID* algorithm);
    // 1 md5, 2 md2, 3 sha1, 0 other.
    unsigned determineQualityOfSigning(const PYXASNAlgorithmID* algorithm);
    // 1 rsaEncryption, 0 other.
    unsigned determineDigestEncryptionAlgorithm(const PYXASNAlgorithmID* algorithm);
    unsigned determineQOPAndKeySize(unsigned qop, PYXASNAlgorithmID& algorithm,
                                    unsigned& keyBits);

    void buildRC2Parms(PYXZEPHRC2CBCParameter& parameter, const PYXASNCBuffer& iv,
                       unsigned keyBits);

private:
    void deleteAlgorithmIdentifierList(std::deque<PYXASNAlgorithmID*>** list);
    void deleteInternalNameSet(PYXZEPHInternalNameSet** set);
    unsigned finish(PYXZEPHContentInfo* outer, PYXASNBuffer** token);
    // The chain as data, wrapped by each layer in turn: 's' signed, 'e'
    // enveloped; the outermost DER to out.
    unsigned buildLayers(const char* layers, unsigned qop, const PYXASNAlgorithmID* digest,
                         PYXZEPHInternalNameSet* recipients, const PYXZEPHBufferChain* chain,
                         unsigned char detached, PYXASNBuffer** out);
    unsigned parseLayer(const PYXASNCBuffer& bytes, PYXZEPHProtectOperation*& operation,
                        PYXASNAlgorithmID*& contentAlgorithm, PYXASNAlgorithmID*& digestAlgorithm,
                        PYXASNBuffer*& data, PYXZEPHInternalNameSet*& signers,
                        std::tm& signingTime, unsigned depth);

    unsigned buildSignedData(const PYXASNAlgorithmID* digest, const PYXZEPHContentInfo& inner,
                             unsigned char detached, PYXZEPHContentInfo*& out);
    unsigned parseSignedData(std::deque<PYXASNAlgorithmID*>*& digests,
                             PYXZEPHInternalNameSet*& signers, const PYXZEPHContentInfo& info,
                             const PYXASNBuffer* detachedSignature, PYXZEPHContentInfo*& inner,
                             std::tm& signingTime);
    unsigned findSignerCertificate(const PYXZEPHSignerInfo& signer,
                                   const PYXASNImplicit<PYXASNExtendedCertsAndCertificates, 2, 0>&
                                       certificates,
                                   PYXASNx509Certificate& certificate, PYXASNBuffer& origin);
    const PYXASNAttribute* findAttribute(const PYXASNAttributes& attributes, gss_OID oid);
    unsigned verifyCurrentSigner(const PYXZEPHSignerInfo& signer,
                                 const PYXASNx509Certificate& certificate,
                                 const PYXASNCBuffer& data, bool* verified);
    unsigned digestBy(unsigned quality, const PYXASNCBuffer& data, PYXASNBuffer*& out);

    unsigned buildRecipientInfo(PYXZEPHInternalName* recipient, const PYXASNAlgorithmID& algorithm,
                                unsigned keyBits, const PYXASNCBuffer& contentKey,
                                PYXASNRecipientInfo& info);
    unsigned buildEnvelopedData(unsigned qop, PYXZEPHInternalNameSet* recipients,
                                const PYXZEPHContentInfo& inner, PYXZEPHContentInfo*& out);
    // The envelope's fields around plain bytes of the inner type.
    unsigned buildEnvelopedContent(unsigned qop, PYXZEPHInternalNameSet* recipients,
                                   const PYXASNObjectID& innerType, const PYXASNCBuffer& plain,
                                   PYXZEPHEnvelopedData& ed);
    // The same EnvelopedData in its ContentInfo, written as DER without the objects.
    unsigned writeEnvelopedContent(unsigned qop, PYXZEPHInternalNameSet* recipients,
                                   const PYXASNObjectID& innerType, const PYXASNCBuffer& plain,
                                   PYXASNBuffer& out);
    // One RecipientInfo's DER, as buildRecipientInfo fills it, appended to out.
    unsigned writeRecipientInfo(PYXZEPHInternalName* recipient, const PYXASNCBuffer& contentKey,
                                PYXASNBuffer& out);
    // A message's content key and the identifier with its parameters.
    struct ContentKey;
    unsigned makeContentKey(unsigned qop, ContentKey& key);
    unsigned encryptContent(const ContentKey& key, const PYXASNCBuffer& plain,
                            PYXASNBuffer& cipher);
    // The enveloped ContentInfo's DER around inner, or without one around
    // data as a data ContentInfo.
    unsigned buildEnvelopedToken(unsigned qop, PYXZEPHInternalNameSet* recipients,
                                 const PYXZEPHContentInfo* inner, const PYXASNCBuffer& data,
                                 PYXASNBuffer& out);
    unsigned findRecipientInfo(const PYXASNRecipientInfo& info, PYXASNBuffer*& label,
                               PYXASNx509Certificate*& certificate, PYXKRYKey*& key);
    unsigned parseEnvelopedData(PYXZEPHInternalNameSet*& recipients,
                                const PYXZEPHContentInfo& info, PYXZEPHContentInfo*& inner,
                                PYXASNAlgorithmID*& contentAlgorithm);

    PYXZEPHGSSEnvPKI* m_pki;
    PYXZEPHKry* m_kry;
    unsigned char m_sendCerts;
};

// The process-wide switch of the enveloped-data format; on at load.
PYX_EXPORT void pyxzeph_set_entrust_interop(bool on);
PYX_EXPORT bool pyxzeph_get_entrust_interop();

#endif
