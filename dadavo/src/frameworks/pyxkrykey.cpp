#include "pyxkrykey.h"
#include "pyxstdexcept.h"

#include <ostream>

#include "pyxpkcs11.h"

namespace {

const char* typeName(PYXKRYKey::Type t) {
    switch (t) {
        case PYXKRYKey::TYPE_NONE:
            return "TYPE_NONE";
        case PYXKRYKey::TYPE_PUBLIC:
            return "TYPE_PUBLIC";
        case PYXKRYKey::TYPE_PRIVATE:
            return "TYPE_PRIVATE";
        case PYXKRYKey::TYPE_SECRET:
            return "TYPE_SECRET";
    }
    return "";
}

const char* algorithmName(PYXKRYKey::Algorithm a) {
    switch (a) {
        case PYXKRYKey::ALGORITHM_NONE:
            return "ALGORITHM_NONE";
        case PYXKRYKey::ALGORITHM_RSA:
            return "ALGORITHM_RSA";
        case PYXKRYKey::ALGORITHM_DSA:
            return "ALGORITHM_DSA";
        case PYXKRYKey::ALGORITHM_DES:
            return "ALGORITHM_DES";
        case PYXKRYKey::ALGORITHM_DES2KEY:
            return "ALGORITHM_DES2KEY";
        case PYXKRYKey::ALGORITHM_DES3KEY:
            return "ALGORITHM_DES3KEY";
        case PYXKRYKey::ALGORITHM_RC2:
            return "ALGORITHM_RC2";
        case PYXKRYKey::ALGORITHM_RC4:
            return "ALGORITHM_RC4";
    }
    return "";
}

const char* formatName(PYXKRYKey::Format f) {
    switch (f) {
        case PYXKRYKey::FORMAT_NONE:
            return "FORMAT_NONE";
        case PYXKRYKey::FORMAT_CLEAR_BUFFER:
            return "FORMAT_CLEAR_BUFFER";
        case PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER:
            return "FORMAT_ASNSUBJECTPUBLICKEYINFO_DER";
        case PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER:
            return "FORMAT_ASNPRIVATEKEYINFO_DER";
        case PYXKRYKey::FORMAT_PKCS11:
            return "FORMAT_PKCS11";
    }
    return "";
}

}  // namespace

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

std::ostream& PYXKRYKey::dump(std::ostream& out) const {
    out << "PYXKRYKey"
        << "\n Algorithm: " << algorithmName(m_body->algorithm)
        << "\n Format   : " << formatName(m_body->format)
        << "\n Type     : " << typeName(m_body->type) << "\n KeyRecord: ";
    // Only a token reference is shown: other blobs are key material.
    if (m_body->format == FORMAT_PKCS11) {
        out.flush();
        PYXPKCS11ASNKeyRecord record(m_body->blob);
        out << "\n  TokenLabel: " << record.getTokenLabel() << "\n  ObjectId:   ";
        record.getObjectId().dump(out);
    }
    out.flush();
    return out;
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
