#include "pyxkrykey.h"
#include "pyxstdexcept.h"

struct PYXKRYKeyBody {
    PYXKRYKey::Type type = PYXKRYKey::TYPE_NONE;
    PYXKRYKey::Algorithm algorithm = PYXKRYKey::ALGORITHM_NONE;
    PYXKRYKey::Format format = PYXKRYKey::FORMAT_NONE;
    PYXBuffer blob;
};

struct PYXKRYKeyPairBody {
    PYXKRYKey publicKey;
    PYXKRYKey privateKey;
};

PYXKRYKey::PYXKRYKey() : m_body(pyx_new<PYXKRYKeyBody>()) {}

PYXKRYKey::PYXKRYKey(Type type, Algorithm algorithm, Format format, const PYXASNCBuffer& blob)
    : m_body(pyx_new<PYXKRYKeyBody>()) {
    m_body->type = type;
    m_body->algorithm = algorithm;
    m_body->format = format;
    setKeyBlob(blob);
}

PYXKRYKey::PYXKRYKey(const PYXKRYKey& other) : m_body(pyx_new<PYXKRYKeyBody>(*other.m_body)) {}

PYXKRYKey::~PYXKRYKey() {
    protectBlob();
    delete m_body;
}

PYXKRYKey& PYXKRYKey::operator=(const PYXKRYKey& other) {
    if (this != &other) {
        protectBlob();
        m_body->type = other.m_body->type;
        m_body->algorithm = other.m_body->algorithm;
        m_body->format = other.m_body->format;
        m_body->blob = other.m_body->blob;
    }
    return *this;
}

PYXKRYKey::Type PYXKRYKey::getType() const {
    return m_body->type;
}

PYXKRYKey::Algorithm PYXKRYKey::getAlgorithm() const {
    return m_body->algorithm;
}

PYXKRYKey::Format PYXKRYKey::getFormat() const {
    return m_body->format;
}

const PYXBuffer& PYXKRYKey::getKeyBlob() const {
    return m_body->blob;
}

void PYXKRYKey::setType(Type type) {
    m_body->type = type;
}

void PYXKRYKey::setAlgorithm(Algorithm algorithm) {
    m_body->algorithm = algorithm;
}

void PYXKRYKey::setFormat(Format format) {
    m_body->format = format;
}

void PYXKRYKey::setKeyBlob(const PYXASNCBuffer& blob) {
    if (blob.remaining == 0 || !blob.current) {
        return;
    }
    protectBlob();
    m_body->blob.assign(blob.remaining, blob.current);
}

void PYXKRYKey::setKeyBlob(const PYXBuffer& blob) {
    protectBlob();
    m_body->blob = blob;
}

void PYXKRYKey::protectBlob() {
    if (m_body->type == TYPE_PRIVATE || m_body->type == TYPE_SECRET) {
        m_body->blob.setSensitiveData();
    }
}

PYXKRYKeyPair::PYXKRYKeyPair() : m_body(pyx_new<PYXKRYKeyPairBody>()) {}

PYXKRYKeyPair::PYXKRYKeyPair(const PYXKRYKey& publicKey, const PYXKRYKey& privateKey)
    : m_body(pyx_new<PYXKRYKeyPairBody>()) {
    m_body->publicKey = publicKey;
    m_body->privateKey = privateKey;
}

PYXKRYKeyPair::PYXKRYKeyPair(const PYXKRYKeyPair& other)
    : m_body(pyx_new<PYXKRYKeyPairBody>(*other.m_body)) {}

PYXKRYKeyPair::~PYXKRYKeyPair() {
    delete m_body;
}

PYXKRYKeyPair& PYXKRYKeyPair::operator=(const PYXKRYKeyPair& other) {
    if (this != &other) {
        m_body->publicKey = other.m_body->publicKey;
        m_body->privateKey = other.m_body->privateKey;
    }
    return *this;
}

const PYXKRYKey& PYXKRYKeyPair::getPublicKey() const {
    return m_body->publicKey;
}

const PYXKRYKey& PYXKRYKeyPair::getPrivateKey() const {
    return m_body->privateKey;
}

void PYXKRYKeyPair::setPublicKey(const PYXKRYKey& key) {
    m_body->publicKey = key;
}

void PYXKRYKeyPair::setPrivateKey(const PYXKRYKey& key) {
    m_body->privateKey = key;
}
