#include "softwarekryencryptionalgorithm.h"

#include <memory>

#include "pyxtrace.h"
#include "randomutility.h"

namespace {

constexpr unsigned int kSlack = 16;

bool is_rsa_row(int row) {
    return row == BSAFE_ROW_RSA_PUBLIC_PKCS || row == BSAFE_ROW_RSA_PRIVATE_PKCS;
}

unsigned int block_length(const BSAFEUtility::Algorithm& cipher, unsigned int keyBits) {
    return is_rsa_row(cipher.getRow()) ? keyBits / 8 : 0;
}

unsigned int update_bound(unsigned int blockLength, unsigned int inputLength) {
    if (blockLength != 0) {
        return blockLength;
    }
    if (inputLength > 0xFFFFFFFFu - kSlack) {
        throw PYXBadAlloc();
    }
    return inputLength + kSlack;
}

unsigned int final_bound(unsigned int blockLength) {
    return blockLength != 0 ? blockLength : kSlack;
}

typedef void (*Step)(KIT_ALGORITHM_OBJ, unsigned char*, unsigned int*, unsigned int,
                     const unsigned char*, unsigned int, KIT_ALGORITHM_OBJ, KIT_SURRENDER_CTX);
typedef void (*Last)(KIT_ALGORITHM_OBJ, unsigned char*, unsigned int*, unsigned int,
                     KIT_ALGORITHM_OBJ, KIT_SURRENDER_CTX);

struct Calls {
    Step update;
    Last final;
};

const Calls kEncrypt = {&BSAFEUtility::encryptUpdate, &BSAFEUtility::encryptFinal};
const Calls kDecrypt = {&BSAFEUtility::decryptUpdate, &BSAFEUtility::decryptFinal};

PYXBuffer adopt(std::unique_ptr<PYXASNBuffer>& area, unsigned int written, bool sensitive) {
    area->set_length(written);
    PYXBuffer result(area.release());
    if (sensitive) {
        result.setSensitiveData();
    }
    return result;
}

// One update or final into a new area; the area goes if the kit call throws.
PYXBuffer step(const Calls& calls, KIT_ALGORITHM_OBJ cipher, KIT_ALGORITHM_OBJ random,
               unsigned int bound, const PYXASNCBuffer* data, bool sensitive) {
    std::unique_ptr<PYXASNBuffer> area(
        new PYXASNBuffer(bound, sensitive ? PYXASN_SENSITIVE : PYXASN_ORDINARY));
    unsigned int written = 0;
    if (data) {
        calls.update(cipher, area->get_block(), &written, bound, data->current, data->remaining,
                     random, nullptr);
    } else {
        calls.final(cipher, area->get_block(), &written, bound, random, nullptr);
    }
    return adopt(area, written, sensitive);
}

// The one-call form: update, then final into the rest of the same area.
PYXBuffer whole(const Calls& calls, KIT_ALGORITHM_OBJ cipher, KIT_ALGORITHM_OBJ random,
                unsigned int bound, const PYXASNCBuffer& data, bool sensitive) {
    std::unique_ptr<PYXASNBuffer> area(
        new PYXASNBuffer(bound, sensitive ? PYXASN_SENSITIVE : PYXASN_ORDINARY));
    unsigned int first = 0;
    calls.update(cipher, area->get_block(), &first, bound, data.current, data.remaining, random,
                 nullptr);
    unsigned int second = 0;
    calls.final(cipher, area->get_block() + first, &second, bound - first, random, nullptr);
    return adopt(area, first + second, sensitive);
}

}  // namespace

SoftwareKRYEncryptionAlgorithm::SoftwareKRYEncryptionAlgorithm(
    const BSAFEUtility::Algorithm& cipher, const BSAFEUtility::Key& key, unsigned int keyBits)
    : m_random(BSAFE_ROW_RANDOM),
      m_cipher(cipher),
      m_key(key),
      m_blockLength(block_length(cipher, keyBits)) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYEncryptionAlgorithm::ctor");
}

SoftwareKRYEncryptionAlgorithm::~SoftwareKRYEncryptionAlgorithm() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYEncryptionAlgorithm::dtor");
}

bool SoftwareKRYEncryptionAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYEncryptionAlgorithm::isKindOf(name);
}

PYXString SoftwareKRYEncryptionAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString SoftwareKRYEncryptionAlgorithm::getClassName() {
    return "SoftwareKRYEncryptionAlgorithm";
}

PYXBuffer SoftwareKRYEncryptionAlgorithm::encryptData(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "encryptData");
    encryptDataInit();
    return whole(kEncrypt, m_cipher.getObject(), m_random.getObject(),
                 update_bound(m_blockLength, data.remaining), data, false);
}

void SoftwareKRYEncryptionAlgorithm::encryptDataInit() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "encryptDataInit");
    if (m_cipher.getRow() == BSAFE_ROW_RSA_PUBLIC_PKCS) {
        m_random = getBSAFERandomDataGenAlgorithm();
    }
    BSAFEUtility::encryptInit(m_cipher.getObject(), m_key.getObject(), BSAFE_ENCRYPTION_CHOOSER,
                              nullptr);
}

PYXBuffer SoftwareKRYEncryptionAlgorithm::encryptDataUpdate(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "encryptDataUpdate");
    return step(kEncrypt, m_cipher.getObject(), m_random.getObject(),
                update_bound(m_blockLength, data.remaining), &data, false);
}

PYXBuffer SoftwareKRYEncryptionAlgorithm::encryptDataFinal() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "encryptDataFinal");
    return step(kEncrypt, m_cipher.getObject(), m_random.getObject(), final_bound(m_blockLength),
                nullptr, false);
}

const PYXBuffer* SoftwareKRYEncryptionAlgorithm::getKeyRecoveryBlock() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "getKeyRecoveryBlock");
    return nullptr;
}

SoftwareKRYDecryptionAlgorithm::SoftwareKRYDecryptionAlgorithm(
    const BSAFEUtility::Algorithm& cipher, const BSAFEUtility::Key& key, unsigned int keyBits)
    : m_cipher(cipher), m_key(key), m_blockLength(block_length(cipher, keyBits)) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYDecryptionAlgorithm::ctor");
}

SoftwareKRYDecryptionAlgorithm::~SoftwareKRYDecryptionAlgorithm() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY,
                          "SoftwareKRYDecryptionAlgorithm::dtor");
}

bool SoftwareKRYDecryptionAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYDecryptionAlgorithm::isKindOf(name);
}

PYXString SoftwareKRYDecryptionAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString SoftwareKRYDecryptionAlgorithm::getClassName() {
    return "SoftwareKRYDecryptionAlgorithm";
}

PYXBuffer SoftwareKRYDecryptionAlgorithm::decryptData(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "decryptData");
    decryptDataInit();
    return whole(kDecrypt, m_cipher.getObject(), nullptr,
                 update_bound(m_blockLength, data.remaining), data, true);
}

void SoftwareKRYDecryptionAlgorithm::decryptDataInit() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "decryptDataInit");
    BSAFEUtility::decryptInit(m_cipher.getObject(), m_key.getObject(), BSAFE_DECRYPTION_CHOOSER,
                              nullptr);
}

PYXBuffer SoftwareKRYDecryptionAlgorithm::decryptDataUpdate(const PYXASNCBuffer& data) {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "decryptDataUpdate");
    return step(kDecrypt, m_cipher.getObject(), nullptr,
                update_bound(m_blockLength, data.remaining), &data, true);
}

PYXBuffer SoftwareKRYDecryptionAlgorithm::decryptDataFinal() {
    PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KRY, "decryptDataFinal");
    return step(kDecrypt, m_cipher.getObject(), nullptr, final_bound(m_blockLength), nullptr, true);
}
