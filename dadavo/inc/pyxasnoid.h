// The object identifiers that the toolkit and its users compare against or
// set, as arc arrays for PYXASNObjectID::is_equal and set_value; the arc
// count is the array's size.
#ifndef PYXASNOID_H
#define PYXASNOID_H

#include <cstdint>

#include "pyxexport.h"

class PYX_EXPORT PYXASNOID {
public:
    // The password-based encryption schemes of encrypted private keys; the
    // values are part of the key-management callers' interface.
    enum Type : int {
        PBEWithMD2AndDESCBC = 0x21,
        PBEWithMD5AndDESCBC = 0x22,
        PBEWithSHA1AndDESCBC = 0x23,
        PBEWithSHA1And40BitRC2 = 0x24,
        PBEWithSHA1And128BitRC2 = 0x25,
        PBEWithSHA1And40BitRC4 = 0x26,
        PBEWithSHA1And128BitRC4 = 0x27,
        PBEWithSHA1And3DESCBC = 0x28,
    };

    // 2.5.29.35, certificate extension authorityKeyIdentifier
    static const std::uint32_t VALUE_AuthorityKeyIdentifier[4];
    // 2.5.29.14, certificate extension subjectKeyIdentifier
    static const std::uint32_t VALUE_SubjectKeyIdentifier[4];
    // 2.5.29.15, certificate extension keyUsage
    static const std::uint32_t VALUE_KeyUsage[4];
    // 2.5.29.16, certificate extension privateKeyUsagePeriod
    static const std::uint32_t VALUE_PrivateKeyUsagePeriod[4];
    // 2.5.29.17, certificate extension subjectAltName
    static const std::uint32_t VALUE_SubjectAlternativeName[4];
    // 2.5.29.18, certificate extension issuerAltName
    static const std::uint32_t VALUE_IssuerAlternativeName[4];
    // 2.5.29.19, certificate extension basicConstraints
    static const std::uint32_t VALUE_BasicConstraints[4];
    // 2.5.29.31, certificate extension cRLDistributionPoints
    static const std::uint32_t VALUE_CRLDistributionPoints[4];
    // 2.5.29.37, certificate extension extKeyUsage
    static const std::uint32_t VALUE_ExtendedKeyUsage[4];
    // 2.5.29.28, CRL extension issuingDistributionPoint
    static const std::uint32_t VALUE_IssuingDistributionPoint[4];
    // 2.5.29.32, certificate extension certificatePolicies
    static const std::uint32_t VALUE_CertificatePolicies[4];
    // 2.5.29.33, certificate extension policyMappings
    static const std::uint32_t VALUE_PolicyMappings[4];
    // 2.5.29.30, certificate extension nameConstraints
    static const std::uint32_t VALUE_NameConstraints[4];
    // 2.5.29.36, certificate extension policyConstraints
    static const std::uint32_t VALUE_PolicyConstraints[4];
    // 1.3.6.1.5.5.7.1.1, certificate extension authorityInfoAccess
    static const std::uint32_t VALUE_AuthorityInfoAccess[9];
    // 2.5.29.9, certificate extension subjectDirectoryAttributes
    static const std::uint32_t VALUE_SubjectDirectoryAttributes[4];
    // 2.5.29.20, CRL extension cRLNumber
    static const std::uint32_t VALUE_CRLNumber[4];
    // 2.5.29.27, CRL extension deltaCRLIndicator
    static const std::uint32_t VALUE_DeltaCRLIndicator[4];
    // 2.5.4.3, attribute commonName
    static const std::uint32_t VALUE_CommonName[4];
    // 2.5.4.6, attribute countryName
    static const std::uint32_t VALUE_CountryName[4];
    // 2.5.4.7, attribute localityName
    static const std::uint32_t VALUE_LocalityName[4];
    // 2.5.4.8, attribute stateOrProvinceName
    static const std::uint32_t VALUE_StateOrProvinceName[4];
    // 2.5.4.10, attribute organizationName
    static const std::uint32_t VALUE_OrganizationName[4];
    // 2.5.4.11, attribute organizationalUnitName
    static const std::uint32_t VALUE_OrganizationUnitName[4];
    // 2.5.4.17, attribute postalCode
    static const std::uint32_t VALUE_PostalCode[4];
    // 1.2.840.113549.1.9.1, PKCS #9 emailAddress
    static const std::uint32_t VALUE_EmailAddress[7];
    // 1.2.840.113549.1.1.1, PKCS #1 rsaEncryption
    static const std::uint32_t VALUE_RSA[7];
    // 1.3.14.3.2.12, DSA public key (OIW arc)
    static const std::uint32_t VALUE_DSA[6];
    // 1.2.840.113549.1.1.2, PKCS #1 md2WithRSAEncryption
    static const std::uint32_t VALUE_MD2WithRSASignature[7];
    // 1.2.840.113549.1.1.4, PKCS #1 md5WithRSAEncryption
    static const std::uint32_t VALUE_MD5WithRSASignature[7];
    // 1.2.840.113549.1.1.5, PKCS #1 sha1WithRSAEncryption
    static const std::uint32_t VALUE_SHA1WithRSASignature[7];
    // 1.2.840.10040.4.3, id-dsa-with-sha1
    static const std::uint32_t VALUE_SHA1WithDSASignature[6];
    // 1.2.840.113549.1.5.1, PKCS #5 pbeWithMD2AndDES-CBC
    static const std::uint32_t VALUE_PBEWithMD2AndDESCBC[7];
    // 1.2.840.113549.1.5.3, PKCS #5 pbeWithMD5AndDES-CBC
    static const std::uint32_t VALUE_PBEWithMD5AndDESCBC[7];
    // 1.2.840.113549.1.5.10, PKCS #5 pbeWithSHA1AndDES-CBC
    static const std::uint32_t VALUE_PBEWithSHA1AndDESCBC[7];
    // 1.2.840.113549.1.12.5.1.5, PKCS #12 draft: SHA-1 and 40-bit RC2-CBC
    static const std::uint32_t VALUE_PBEWithSHA1And40BitRC2[9];
    // 1.2.840.113549.1.12.5.1.4, PKCS #12 draft: SHA-1 and 128-bit RC2-CBC
    static const std::uint32_t VALUE_PBEWithSHA1And128BitRC2[9];
    // 1.2.840.113549.1.12.5.1.2, PKCS #12 draft: SHA-1 and 40-bit RC4
    static const std::uint32_t VALUE_PBEWithSHA1And40BitRC4[9];
    // 1.2.840.113549.1.12.5.1.1, PKCS #12 draft: SHA-1 and 128-bit RC4
    static const std::uint32_t VALUE_PBEWithSHA1And128BitRC4[9];
    // 1.2.840.113549.1.12.5.1.3, PKCS #12 draft: SHA-1 and triple-DES-CBC
    static const std::uint32_t VALUE_PBEWithSHA1And3DESCBC[9];
    // 1.2.840.113549.2.5, md5
    static const std::uint32_t VALUE_MD5DigestAlgorithm[6];
    // 1.3.14.3.2.26, SHA-1 (OIW arc)
    static const std::uint32_t VALUE_SHA1DigestAlgorithm[6];
    // 2.16.840.1.113730.4.1, step-up approval
    static const std::uint32_t VALUE_SSLStepUpApproval[7];
    // 1.2.840.113549.1.7.2, PKCS #7 signedData content type
    static const std::uint32_t VALUE_PKCS7SignedDataID[7];

private:
    PYXASNOID() = delete;
};

#endif
