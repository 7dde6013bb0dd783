// The software provider's digests (MD2, MD5, SHA-1 on the kit) and its keyed
// digests (HMAC with 64-byte pads over any of the three).
#ifndef SOFTWAREKRYDIGESTALGORITHM_H
#define SOFTWAREKRYDIGESTALGORITHM_H

#include <vector>

#include "bsafeutility.h"
#include "pyxkryalgorithm.h"

class SoftwareKRYDigestAlgorithm : public PYXKRYDigestAlgorithm {
public:
    // Shares the holder, which is set to MD2, MD5 or SHA-1.
    explicit SoftwareKRYDigestAlgorithm(const BSAFEUtility::Algorithm& algorithm);
    ~SoftwareKRYDigestAlgorithm() override;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    PYXBuffer digestData(const PYXASNCBuffer& data) override;
    void digestDataInit() override;
    void digestDataUpdate(const PYXASNCBuffer& data) override;
    PYXBuffer digestDataFinal() override;

    // value digested count times over, as that many digestData calls give
    // it, without a buffer per round: a password derivation takes thousands.
    // The result is sensitive.
    PYXBuffer digestRepeatedly(const PYXBuffer& value, unsigned int count);

    // The running state kept in slot 0 or 1, and the digest of the slot's
    // prefix followed by the data into out (room for 20 bytes; answers the
    // length): a prefix digested once serves many messages. digestRepeatedly
    // uses slot 0.
    void saveState(unsigned int slot);
    unsigned int digestFromState(unsigned int slot, const unsigned char* data, unsigned int length,
                                 unsigned char* out);

private:
    BSAFEUtility::Algorithm m_algorithm;
};

// Collects the message until final, which digests it whole; a final leaves
// the message in place, so a second final gives the same value and later
// updates extend it.
class SoftwareKRYKeyedDigestAlgorithm : public PYXKRYDigestAlgorithm {
public:
    // Takes over the digest object and keeps a sensitive copy of the key.
    SoftwareKRYKeyedDigestAlgorithm(PYXKRYDigestAlgorithm* digest, const PYXASNCBuffer& key);
    ~SoftwareKRYKeyedDigestAlgorithm() override;
    SoftwareKRYKeyedDigestAlgorithm(const SoftwareKRYKeyedDigestAlgorithm&) = delete;
    SoftwareKRYKeyedDigestAlgorithm& operator=(const SoftwareKRYKeyedDigestAlgorithm&) = delete;
    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

    PYXBuffer digestData(const PYXASNCBuffer& data) override;
    void digestDataInit() override;
    void digestDataUpdate(const PYXASNCBuffer& data) override;
    PYXBuffer digestDataFinal() override;

private:
    static constexpr unsigned kBlock = 64;

    // The key's inner and outer pads, made at the first final and kept: the
    // key never changes. On the provider's own digest the states after each
    // pad are kept instead, so a message costs no pad blocks.
    void makePads();

    PYXKRYDigestAlgorithm* m_digest;
    SoftwareKRYDigestAlgorithm* m_ownDigest;  // m_digest when it is the provider's
    PYXBuffer m_key;
    // Kept with its room between messages; wiped when the object goes.
    std::vector<unsigned char> m_data;
    bool m_padsMade = false;
    unsigned char m_innerPad[kBlock] = {};
    unsigned char m_outerPad[kBlock] = {};
};

#endif
