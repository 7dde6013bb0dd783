#include "pyxkryalgorithm.h"

PYXKRYAlgorithm::PYXKRYAlgorithm() {}

PYXKRYAlgorithm::~PYXKRYAlgorithm() {}

bool PYXKRYAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName();
}

PYXString PYXKRYAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString PYXKRYAlgorithm::getClassName() {
    return "PYXKRYAlgorithm";
}

PYXKRYDigestAlgorithm::PYXKRYDigestAlgorithm() {}

PYXKRYDigestAlgorithm::~PYXKRYDigestAlgorithm() {}

bool PYXKRYDigestAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYAlgorithm::isKindOf(name);
}

PYXString PYXKRYDigestAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString PYXKRYDigestAlgorithm::getClassName() {
    return "PYXKRYDigestAlgorithm";
}

PYXKRYSignatureAlgorithm::PYXKRYSignatureAlgorithm() {}

PYXKRYSignatureAlgorithm::~PYXKRYSignatureAlgorithm() {}

bool PYXKRYSignatureAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYAlgorithm::isKindOf(name);
}

PYXString PYXKRYSignatureAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString PYXKRYSignatureAlgorithm::getClassName() {
    return "PYXKRYSignatureAlgorithm";
}

PYXKRYVerificationAlgorithm::PYXKRYVerificationAlgorithm() {}

PYXKRYVerificationAlgorithm::~PYXKRYVerificationAlgorithm() {}

bool PYXKRYVerificationAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYAlgorithm::isKindOf(name);
}

PYXString PYXKRYVerificationAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString PYXKRYVerificationAlgorithm::getClassName() {
    return "PYXKRYVerificationAlgorithm";
}

PYXKRYEncryptionAlgorithm::PYXKRYEncryptionAlgorithm() {}

PYXKRYEncryptionAlgorithm::~PYXKRYEncryptionAlgorithm() {}

bool PYXKRYEncryptionAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYAlgorithm::isKindOf(name);
}

PYXString PYXKRYEncryptionAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString PYXKRYEncryptionAlgorithm::getClassName() {
    return "PYXKRYEncryptionAlgorithm";
}

PYXKRYDecryptionAlgorithm::PYXKRYDecryptionAlgorithm() {}

PYXKRYDecryptionAlgorithm::~PYXKRYDecryptionAlgorithm() {}

bool PYXKRYDecryptionAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYAlgorithm::isKindOf(name);
}

PYXString PYXKRYDecryptionAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString PYXKRYDecryptionAlgorithm::getClassName() {
    return "PYXKRYDecryptionAlgorithm";
}

PYXKRYEncodeAlgorithm::PYXKRYEncodeAlgorithm() {}

PYXKRYEncodeAlgorithm::~PYXKRYEncodeAlgorithm() {}

bool PYXKRYEncodeAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYAlgorithm::isKindOf(name);
}

PYXString PYXKRYEncodeAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString PYXKRYEncodeAlgorithm::getClassName() {
    return "PYXKRYEncodeAlgorithm";
}

PYXKRYDecodeAlgorithm::PYXKRYDecodeAlgorithm() {}

PYXKRYDecodeAlgorithm::~PYXKRYDecodeAlgorithm() {}

bool PYXKRYDecodeAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYAlgorithm::isKindOf(name);
}

PYXString PYXKRYDecodeAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString PYXKRYDecodeAlgorithm::getClassName() {
    return "PYXKRYDecodeAlgorithm";
}

PYXKRYPublicKeyGenAlgorithm::PYXKRYPublicKeyGenAlgorithm() {}

PYXKRYPublicKeyGenAlgorithm::~PYXKRYPublicKeyGenAlgorithm() {}

bool PYXKRYPublicKeyGenAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYAlgorithm::isKindOf(name);
}

PYXString PYXKRYPublicKeyGenAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString PYXKRYPublicKeyGenAlgorithm::getClassName() {
    return "PYXKRYPublicKeyGenAlgorithm";
}

PYXKRYRandomDataGenAlgorithm::PYXKRYRandomDataGenAlgorithm() {}

PYXKRYRandomDataGenAlgorithm::~PYXKRYRandomDataGenAlgorithm() {}

bool PYXKRYRandomDataGenAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYAlgorithm::isKindOf(name);
}

PYXString PYXKRYRandomDataGenAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString PYXKRYRandomDataGenAlgorithm::getClassName() {
    return "PYXKRYRandomDataGenAlgorithm";
}

PYXKRYSecretKeyGenAlgorithm::PYXKRYSecretKeyGenAlgorithm() {}

PYXKRYSecretKeyGenAlgorithm::~PYXKRYSecretKeyGenAlgorithm() {}

bool PYXKRYSecretKeyGenAlgorithm::isKindOf(const PYXString& name) const {
    return name == getClassName() || PYXKRYAlgorithm::isKindOf(name);
}

PYXString PYXKRYSecretKeyGenAlgorithm::getInstanceName() const {
    return getClassName();
}

PYXString PYXKRYSecretKeyGenAlgorithm::getClassName() {
    return "PYXKRYSecretKeyGenAlgorithm";
}
