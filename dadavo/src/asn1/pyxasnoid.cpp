// The object-identifier constants.
#include "pyxasnoid.h"

const std::uint32_t PYXASNOID::VALUE_AuthorityKeyIdentifier[4] = {2, 5, 29, 35};
const std::uint32_t PYXASNOID::VALUE_SubjectKeyIdentifier[4] = {2, 5, 29, 14};
const std::uint32_t PYXASNOID::VALUE_KeyUsage[4] = {2, 5, 29, 15};
const std::uint32_t PYXASNOID::VALUE_PrivateKeyUsagePeriod[4] = {2, 5, 29, 16};
const std::uint32_t PYXASNOID::VALUE_SubjectAlternativeName[4] = {2, 5, 29, 17};
const std::uint32_t PYXASNOID::VALUE_IssuerAlternativeName[4] = {2, 5, 29, 18};
const std::uint32_t PYXASNOID::VALUE_BasicConstraints[4] = {2, 5, 29, 19};
const std::uint32_t PYXASNOID::VALUE_CRLDistributionPoints[4] = {2, 5, 29, 31};
const std::uint32_t PYXASNOID::VALUE_ExtendedKeyUsage[4] = {2, 5, 29, 37};
const std::uint32_t PYXASNOID::VALUE_IssuingDistributionPoint[4] = {2, 5, 29, 28};
const std::uint32_t PYXASNOID::VALUE_CertificatePolicies[4] = {2, 5, 29, 32};
const std::uint32_t PYXASNOID::VALUE_PolicyMappings[4] = {2, 5, 29, 33};
const std::uint32_t PYXASNOID::VALUE_NameConstraints[4] = {2, 5, 29, 30};
const std::uint32_t PYXASNOID::VALUE_PolicyConstraints[4] = {2, 5, 29, 36};
const std::uint32_t PYXASNOID::VALUE_AuthorityInfoAccess[9] = {1, 3, 6, 1, 5, 5, 7, 1, 1};
const std::uint32_t PYXASNOID::VALUE_SubjectDirectoryAttributes[4] = {2, 5, 29, 9};
const std::uint32_t PYXASNOID::VALUE_CRLNumber[4] = {2, 5, 29, 20};
const std::uint32_t PYXASNOID::VALUE_DeltaCRLIndicator[4] = {2, 5, 29, 27};
const std::uint32_t PYXASNOID::VALUE_CommonName[4] = {2, 5, 4, 3};
const std::uint32_t PYXASNOID::VALUE_CountryName[4] = {2, 5, 4, 6};
const std::uint32_t PYXASNOID::VALUE_LocalityName[4] = {2, 5, 4, 7};
const std::uint32_t PYXASNOID::VALUE_StateOrProvinceName[4] = {2, 5, 4, 8};
const std::uint32_t PYXASNOID::VALUE_OrganizationName[4] = {2, 5, 4, 10};
const std::uint32_t PYXASNOID::VALUE_OrganizationUnitName[4] = {2, 5, 4, 11};
const std::uint32_t PYXASNOID::VALUE_PostalCode[4] = {2, 5, 4, 17};
const std::uint32_t PYXASNOID::VALUE_EmailAddress[7] = {1, 2, 840, 113549, 1, 9, 1};
const std::uint32_t PYXASNOID::VALUE_RSA[7] = {1, 2, 840, 113549, 1, 1, 1};
const std::uint32_t PYXASNOID::VALUE_DSA[6] = {1, 3, 14, 3, 2, 12};
const std::uint32_t PYXASNOID::VALUE_MD2WithRSASignature[7] = {1, 2, 840, 113549, 1, 1, 2};
const std::uint32_t PYXASNOID::VALUE_MD5WithRSASignature[7] = {1, 2, 840, 113549, 1, 1, 4};
const std::uint32_t PYXASNOID::VALUE_SHA1WithRSASignature[7] = {1, 2, 840, 113549, 1, 1, 5};
const std::uint32_t PYXASNOID::VALUE_SHA1WithDSASignature[6] = {1, 2, 840, 10040, 4, 3};
const std::uint32_t PYXASNOID::VALUE_PBEWithMD2AndDESCBC[7] = {1, 2, 840, 113549, 1, 5, 1};
const std::uint32_t PYXASNOID::VALUE_PBEWithMD5AndDESCBC[7] = {1, 2, 840, 113549, 1, 5, 3};
const std::uint32_t PYXASNOID::VALUE_PBEWithSHA1AndDESCBC[7] = {1, 2, 840, 113549, 1, 5, 10};
const std::uint32_t PYXASNOID::VALUE_PBEWithSHA1And40BitRC2[9] = {1,  2, 840, 113549, 1,
                                                                  12, 5, 1,   5};
const std::uint32_t PYXASNOID::VALUE_PBEWithSHA1And128BitRC2[9] = {1,  2, 840, 113549, 1,
                                                                   12, 5, 1,   4};
const std::uint32_t PYXASNOID::VALUE_PBEWithSHA1And40BitRC4[9] = {1,  2, 840, 113549, 1,
                                                                  12, 5, 1,   2};
const std::uint32_t PYXASNOID::VALUE_PBEWithSHA1And128BitRC4[9] = {1,  2, 840, 113549, 1,
                                                                   12, 5, 1,   1};
const std::uint32_t PYXASNOID::VALUE_PBEWithSHA1And3DESCBC[9] = {1, 2, 840, 113549, 1, 12, 5, 1, 3};
const std::uint32_t PYXASNOID::VALUE_MD5DigestAlgorithm[6] = {1, 2, 840, 113549, 2, 5};
const std::uint32_t PYXASNOID::VALUE_SHA1DigestAlgorithm[6] = {1, 3, 14, 3, 2, 26};
const std::uint32_t PYXASNOID::VALUE_SSLStepUpApproval[7] = {2, 16, 840, 1, 113730, 4, 1};
const std::uint32_t PYXASNOID::VALUE_PKCS7SignedDataID[7] = {1, 2, 840, 113549, 1, 7, 2};
