// Builders of names, requests, certificates and validity periods. They fill
// the caller's empty objects and raise: PYXASNException for a failed ASN.1
// call, a plain PYXKM_ERR_ integer for a key-management condition.
#ifndef KMBUILD_H
#define KMBUILD_H

#include <cstdint>
#include <ctime>

#include "pyxbuffer.h"
#include "pyxkeyadmin.h"

class PYXASNAlgorithmID;
class PYXASNBitString;
class PYXASNCertificationRequest;
class PYXASNCertificationRequestInfo;
class PYXASNInteger;
class PYXASNMarritTime;
class PYXASNPrivateKeyInfo;
class PYXASNSubjectPublicKeyInfo;
class PYXASNTBSCertificate;
class PYXASNValidity;
class PYXASNx500Name;
class PYXASNx509Certificate;

// The longest certificate life the library makes, in days.
constexpr unsigned int kKMMaxValidDays = 7300;

void KMCMS_MakeX500Name(const PYXKM_DNItem& subject, PYXASNx500Name& out);
void KMCMS_MakeCertReqInfo(const PYXASNx500Name& subject, const PYXASNSubjectPublicKeyInfo& keyInfo,
                           const PYXBuffer& attributesDER, PYXASNCertificationRequestInfo& out);
void KMCMS_MakeCertReq(const PYXASNCertificationRequestInfo& info,
                       const PYXASNAlgorithmID& signatureAlgorithm,
                       const PYXASNBitString& signature, PYXASNCertificationRequest& out);
void KMCMS_MakeTBSCertificate(int version, const PYXASNInteger& serial,
                              const PYXASNAlgorithmID& signatureAlgorithm,
                              const PYXASNx500Name& issuer, const PYXASNValidity& validity,
                              const PYXASNx500Name& subject,
                              const PYXASNSubjectPublicKeyInfo& keyInfo,
                              const PYXBuffer& extensionsDER, PYXASNTBSCertificate& out);
void KMCMS_AssembleCertificate(const PYXASNTBSCertificate& tbs,
                               const PYXASNAlgorithmID& signatureAlgorithm,
                               const PYXASNBitString& signature, PYXASNx509Certificate& out);
void KMCMS_SetTime(long time, PYXASNMarritTime& out);
// 0 days means 365.
void KMCMS_MakeValidityFromNow(unsigned int numValidDays, PYXASNValidity& out);
// Within the issuer's validity, which must hold now (39); 40 when it cannot be.
void KMCMS_MakeValidity(unsigned int numValidDays, const PYXASNValidity& issuerValidity,
                        PYXASNValidity& out);
// Every certificate the library signs; an empty issuer validity means one
// that runs from a day before now.
void KMCMS_MakeCertificate(int version, const PYXASNInteger& serial,
                           const PYXASNx500Name& issuer, const PYXASNx500Name& subject,
                           unsigned int numValidDays, const PYXBuffer& issuerValidityDER,
                           const PYXBuffer& extensionsDER, const PYXASNPrivateKeyInfo& signerKey,
                           const PYXASNSubjectPublicKeyInfo& subjectKeyInfo,
                           const PYXASNAlgorithmID& signatureAlgorithm,
                           PYXASNx509Certificate& out);
// A new RSA key and a certificate it signs for name; the serial is the time.
void KMCMS_MakeSelfSignedCertificate(int version, unsigned int keySize, const PYXASNx500Name& name,
                                     unsigned int numValidDays,
                                     const unsigned char* extensionsData,
                                     unsigned int extensionsLength, PYXBuffer& certificateDER,
                                     PYXBuffer& privateKeyInfoDER);

// A new RSA key pair of bits, exponent 65537, as its two key infos.
void kmNewRSAKey(unsigned int bits, PYXASNSubjectPublicKeyInfo& publicKey,
                 PYXASNPrivateKeyInfo& privateKey);
// md5WithRSAEncryption with NULL parameters.
void kmSetMD5WithRSA(PYXASNAlgorithmID& out);
// The DER of a request for subject and keyInfo, signed with key.
PYXBuffer kmSignedRequest(const PYXASNx500Name& subject, const PYXASNSubjectPublicKeyInfo& keyInfo,
                          const PYXASNPrivateKeyInfo& key);
// Leading 00 and FF octets that DER does not allow go; the value stays.
void kmMinimalInteger(const unsigned char*& bytes, std::uint32_t& length);

#endif
