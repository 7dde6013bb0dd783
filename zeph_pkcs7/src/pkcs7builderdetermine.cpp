// The builder's classifications of algorithm identifiers and content
// types, the RC2 parameters, the protect-operation codes and the
// interoperability switch.
#include <atomic>
#include <cstring>

#include "pyxasnutility.h"
#include "pyxzephsign.h"
#include "zephsignint.h"

namespace {

const char kSource[] = "zeph_pkcs7/src/pkcs7builderdetermine";

// RFC 2268: the parameter version of each effective key size below 256.
const unsigned char kRC2Versions[256] = {
    0xbd, 0x56, 0xea, 0xf2, 0xa2, 0xf1, 0xac, 0x2a, 0xb0, 0x93, 0xd1, 0x9c, 0x1b, 0x33, 0xfd, 0xd0,
    0x30, 0x04, 0xb6, 0xdc, 0x7d, 0xdf, 0x32, 0x4b, 0xf7, 0xcb, 0x45, 0x9b, 0x31, 0xbb, 0x21, 0x5a,
    0x41, 0x9f, 0xe1, 0xd9, 0x4a, 0x4d, 0x9e, 0xda, 0xa0, 0x68, 0x2c, 0xc3, 0x27, 0x5f, 0x80, 0x36,
    0x3e, 0xee, 0xfb, 0x95, 0x1a, 0xfe, 0xce, 0xa8, 0x34, 0xa9, 0x13, 0xf0, 0xa6, 0x3f, 0xd8, 0x0c,
    0x78, 0x24, 0xaf, 0x23, 0x52, 0xc1, 0x67, 0x17, 0xf5, 0x66, 0x90, 0xe7, 0xe8, 0x07, 0xb8, 0x60,
    0x48, 0xe6, 0x1e, 0x53, 0xf3, 0x92, 0xa4, 0x72, 0x8c, 0x08, 0x15, 0x6e, 0x86, 0x00, 0x84, 0xfa,
    0xf4, 0x7f, 0x8a, 0x42, 0x19, 0xf6, 0xdb, 0xcd, 0x14, 0x8d, 0x50, 0x12, 0xba, 0x3c, 0x06, 0x4e,
    0xec, 0xb3, 0x35, 0x11, 0xa1, 0x88, 0x8e, 0x2b, 0x94, 0x99, 0xb7, 0x71, 0x74, 0xd3, 0xe4, 0xbf,
    0x3a, 0xde, 0x96, 0x0e, 0xbc, 0x0a, 0xed, 0x77, 0xfc, 0x37, 0x6b, 0x03, 0x79, 0x89, 0x62, 0xc6,
    0xd7, 0xc0, 0xd2, 0x7c, 0x6a, 0x8b, 0x22, 0xa3, 0x5b, 0x05, 0x5d, 0x02, 0x75, 0xd5, 0x61, 0xe3,
    0x18, 0x8f, 0x55, 0x51, 0xad, 0x1f, 0x0b, 0x5e, 0x85, 0xe5, 0xc2, 0x57, 0x63, 0xca, 0x3d, 0x6c,
    0xb4, 0xc5, 0xcc, 0x70, 0xb2, 0x91, 0x59, 0x0d, 0x47, 0x20, 0xc8, 0x4f, 0x58, 0xe0, 0x01, 0xe2,
    0x16, 0x38, 0xc4, 0x6f, 0x3b, 0x0f, 0x65, 0x46, 0xbe, 0x7e, 0x2d, 0x7b, 0x82, 0xf9, 0x40, 0xb5,
    0x1d, 0x73, 0xf8, 0xeb, 0x26, 0xc7, 0x87, 0x97, 0x25, 0x54, 0xb1, 0x28, 0xaa, 0x98, 0x9d, 0xa5,
    0x64, 0x6d, 0x7a, 0xd4, 0x10, 0x81, 0x44, 0xef, 0x49, 0xd6, 0xae, 0x2e, 0xdd, 0x76, 0x5c, 0x2f,
    0xa7, 0x1c, 0xc9, 0x09, 0x69, 0x9a, 0x83, 0xcf, 0x29, 0x39, 0xb9, 0xe9, 0x4c, 0xff, 0x43, 0xab,
};

std::atomic<bool> s_interop{true};

bool algorithmIs(const PYXASNAlgorithmID* algorithm, int row) {
    return algorithm && zephsign::isOID(algorithm->algorithm, row);
}

// The parameters read as the RC2 parameter; false when they are not one.
bool readRC2(const PYXASNAlgorithmID& algorithm, PYXZEPHRC2CBCParameter& parameter) {
    if (!algorithm.parameters.is_present())
        return false;
    PYXBuffer der = PYXASNUtility::getDEREncoding(algorithm.parameters);
    PYXASNCBuffer view(der.get());
    return parameter.read(view) == 0 && parameter.selected() >= 0;
}

}  // namespace

namespace zephsign {

void setOID(PYXASNObjectID& oid, int row) {
    gss_OID r = ZEPHGetOID(row);
    oid.set_value(static_cast<const unsigned char*>(r->elements), r->length);
}

bool isOID(const PYXASNObjectID& oid, int row) {
    gss_OID r = ZEPHGetOID(row);
    PYXASNBuffer der;
    if (!r || oid.get_value(der) != 0)
        return false;
    return der.remaining == r->length && std::memcmp(der.current, r->elements, r->length) == 0;
}

unsigned qualityOfSigning(const PYXASNAlgorithmID* algorithm) {
    if (algorithmIs(algorithm, ZEPH_OID_MD5))
        return 1;
    if (algorithmIs(algorithm, ZEPH_OID_MD2))
        return 2;
    if (algorithmIs(algorithm, ZEPH_OID_SHA1))
        return 3;
    return 0;
}

bool setNullParameters(PYXASNAlgorithmID& algorithm) {
    static const unsigned char kNull[] = {0x05, 0x00};
    PYXASNCBuffer view(const_cast<unsigned char*>(kNull), sizeof kNull);
    return algorithm.parameters.read(view) == 0;
}

bool parameterIV(const PYXASNAlgorithmID& algorithm, bool rc2, PYXASNBuffer& iv) {
    iv.clear();
    try {
        unsigned char* bytes = nullptr;
        std::uint32_t n = 0;
        if (rc2) {
            PYXZEPHRC2CBCParameter parameter;
            if (!readRC2(algorithm, parameter))
                return false;
            const PYXASNOctetString& value =
                parameter.selected() == 0 ? parameter.iv : parameter.versionAndIV.iv;
            return value.get_value(bytes, n) == 0 && n == 8 && iv.append(bytes, n) == 0;
        }
        if (!algorithm.parameters.is_present())
            return false;
        PYXBuffer der = PYXASNUtility::getDEREncoding(algorithm.parameters);
        PYXASNCBuffer view(der.get());
        PYXASNOctetString value;
        return value.read(view) == 0 && value.get_value(bytes, n) == 0 && n == 8 &&
               iv.append(bytes, n) == 0;
    } catch (PYXException&) {
        return false;
    }
}

unsigned rc2ParameterBits(const PYXASNAlgorithmID& algorithm) {
    try {
        PYXZEPHRC2CBCParameter parameter;
        if (!readRC2(algorithm, parameter))
            return 0;
        if (parameter.selected() == 0)
            return 32;
        std::int32_t version = 0;
        if (parameter.versionAndIV.version.get_value(version) != 0 || version < 0)
            return 0;
        if (version >= 256)
            return version <= 1024 ? static_cast<unsigned>(version) : 0;
        for (unsigned bits = 1; bits < 256; ++bits)
            if (kRC2Versions[bits] == version)
                return bits;
        return 0;
    } catch (PYXException&) {
        return 0;
    }
}

}  // namespace zephsign

const unsigned PYXZEPHProtectOperation::none = 0;
const unsigned PYXZEPHProtectOperation::sign_only = 1;
const unsigned PYXZEPHProtectOperation::encrypt_only = 2;
const unsigned PYXZEPHProtectOperation::sign_and_encrypt = 3;
const unsigned PYXZEPHProtectOperation::sign_then_encrypt_data = 4;
const unsigned PYXZEPHProtectOperation::sign_then_encrypt_full = 5;
const unsigned PYXZEPHProtectOperation::encrypt_then_sign = 6;
const unsigned PYXZEPHProtectOperation::clear_sign_only = 7;

PYXZEPHProtectOperation::PYXZEPHProtectOperation() : m_operation(none) {}

PYXZEPHProtectOperation::~PYXZEPHProtectOperation() {}

unsigned PYXZEPHProtectOperation::setProtectOperation(unsigned operation) {
    m_operation = operation;
    return 0;
}

unsigned PYXZEPHProtectOperation::getProtectOperation() const {
    return m_operation;
}

void pyxzeph_set_entrust_interop(bool on) {
    s_interop.store(on, std::memory_order_relaxed);
}

bool pyxzeph_get_entrust_interop() {
    return s_interop.load(std::memory_order_relaxed);
}

unsigned PYXZEPHPKCS7Builder::determineQualityOfProtection(const PYXASNAlgorithmID* algorithm) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHPKCS7Builder::determineQualityOfProtection()");
    if (algorithmIs(algorithm, ZEPH_OID_RC2_CBC))
        return 1;
    if (algorithmIs(algorithm, ZEPH_OID_RC4))
        return 2;
    if (algorithmIs(algorithm, ZEPH_OID_DES_CBC))
        return 3;
    if (algorithmIs(algorithm, ZEPH_OID_DES_EDE3_CBC))
        return 4;
    return 0;
}

unsigned PYXZEPHPKCS7Builder::determineQualityOfSigning(const PYXASNAlgorithmID* algorithm) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHPKCS7Builder::determineQualityOfSigning()");
    return zephsign::qualityOfSigning(algorithm);
}

unsigned PYXZEPHPKCS7Builder::determineDigestEncryptionAlgorithm(
    const PYXASNAlgorithmID* algorithm) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHPKCS7Builder::determineDigestEncryptionAlgorithm()");
    return algorithmIs(algorithm, ZEPH_OID_RSA_ENCRYPTION) ? 1 : 0;
}

unsigned PYXZEPHPKCS7Builder::determineQOPAndKeySize(unsigned qop, PYXASNAlgorithmID& algorithm,
                                                     unsigned& keyBits) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH,
                          "PYXZEPHPKCS7Builder::determineQOPAndKeySize()");
    gss_OID oid = nullptr;
    unsigned bits = 0;
    unsigned rc = PYXZEPHInternalOID::ConvertFromTSToOID(qop, &oid, &bits);
    if (rc != 0)
        return rc;
    algorithm.algorithm.set_value(static_cast<const unsigned char*>(oid->elements), oid->length);
    keyBits = bits;
    return 0;
}

unsigned PYXZEPHPKCS7Builder::determineContentType(const PYXZEPHContentInfo& info,
                                                   PYXZEPHInternalOID& type) {
    type.set(&info.contentType);
    return 0;
}

bool PYXZEPHPKCS7Builder::isValidContentType(const PYXZEPHInternalOID& type) {
    for (int row = ZEPH_OID_PKCS7_DATA; row <= ZEPH_OID_PKCS7_ENCRYPTED; ++row)
        if (type.isEqual(ZEPHGetOID(row)))
            return true;
    return false;
}

unsigned PYXZEPHPKCS7Builder::setAlgorithmIDParametersToNull(PYXASNAlgorithmID& algorithm) {
    if (!zephsign::setNullParameters(algorithm))
        return PYXZEPH_ASN_FAILURE;
    return 0;
}

void PYXZEPHPKCS7Builder::buildRC2Parms(PYXZEPHRC2CBCParameter& parameter,
                                        const PYXASNCBuffer& iv, unsigned keyBits) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_ZEPH, "PYXZEPHPKCS7Builder::buildRC2Parms()");
    if (keyBits == 0 || keyBits > 1024)
        return;
    if (keyBits == 32) {
        parameter.iv.set_value(iv.current, iv.remaining);
        parameter.select(0);
        return;
    }
    std::int32_t version = keyBits < 256 ? kRC2Versions[keyBits] : static_cast<std::int32_t>(keyBits);
    parameter.versionAndIV.version.set_value(version);
    parameter.versionAndIV.iv.set_value(iv.current, iv.remaining);
    parameter.select(1);
}
