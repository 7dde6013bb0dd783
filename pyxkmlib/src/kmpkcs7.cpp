// Certificate lists from PKCS #7 signed data, certificate files and the
// self-signed test.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "asnpkcs7.h"
#include "asnx509certificate.h"
#include "kmcerts.h"
#include "kmconvert.h"
#include "kmengines.h"
#include "kmerrors.h"
#include "kmglobal.h"
#include "kmitems.h"
#include "kmops.h"
#include "pyxasnoid.h"
#include "pyxasnutility.h"
#include "pyxerrcodes.h"
#include "pyxkryutility.h"
#include "pyxtrace.h"

namespace {

#define KM_TRACE(text) PYXTraceSentry sentry(__FILE_NAME__, __LINE__, PYXTRACE_KM, text)

constexpr unsigned kSignedDataAlternative = 3;
constexpr int kCertificateArmour = 2;

bool selfIssued(const PYXASNx509Certificate& c) {
    return PYXASNx500Name::compare(c.tbsCertificate.subject, c.tbsCertificate.issuer) == 0;
}

bool issued(const PYXASNx509Certificate& issuer, const PYXASNx509Certificate& subject) {
    return PYXASNx500Name::compare(issuer.tbsCertificate.subject,
                                   subject.tbsCertificate.issuer) == 0;
}

// Issuers before what they issued. Within one pass a certificate becomes the
// candidate at most once, so issuer links that form a cycle still end.
std::vector<const PYXASNx509Certificate*> issuersFirst(
    std::vector<const PYXASNx509Certificate*> pending) {
    std::vector<const PYXASNx509Certificate*> ordered;
    ordered.reserve(pending.size());
    while (!pending.empty()) {
        std::vector<bool> wasCandidate(pending.size(), false);
        size_t candidate = 0;
        wasCandidate[0] = true;
        size_t taken = pending.size();
        for (size_t at = 1; at < pending.size(); ++at) {
            if (selfIssued(*pending[at])) {
                taken = at;
                break;
            }
            if (!issued(*pending[at], *pending[candidate]))
                continue;
            if (wasCandidate[at]) {
                taken = candidate;
                break;
            }
            candidate = at;
            wasCandidate[at] = true;
            at = static_cast<size_t>(-1);  // the scan starts again at 0
        }
        if (taken == pending.size())
            taken = candidate;
        ordered.push_back(pending[taken]);
        pending.erase(pending.begin() + static_cast<long>(taken));
    }
    return ordered;
}

// Decodes the certificate; the DER of its to-be-signed part.
PYXBuffer decodeCertificate(const unsigned char* der, unsigned int length,
                            PYXASNx509Certificate& certificate) {
    PYXASNCBuffer view(const_cast<unsigned char*>(der), length);
    PYXASNUtility::setDEREncoding(view, certificate);
    return PYXASNUtility::getDEREncoding(certificate.tbsCertificate);
}

}  // namespace

int KMCMS_ExtractCertListFromPKCS7Data(const unsigned char* data, unsigned int length,
                                       PYXKM_CertItemList** certList) {
    KM_TRACE("KMCMS_ExtractCertListFromPKCS7Data()");
    if (!certList || (!data && length != 0))
        return PYXKM_ERR_NULL_PARAMETER;
    *certList = nullptr;
    PYXKM_CertItemList* head = nullptr;
    int rc = kmGuard([&] {
        PYXASNContentInfo info;
        PYXASNCBuffer view(const_cast<unsigned char*>(data), length);
        PYXASNUtility::setDEREncoding(view, info);
        if (!info.contentType.is_equal(PYXASNOID::VALUE_PKCS7SignedDataID, 7))
            throw PYXASNException(__FILE_NAME__, __LINE__, 0, "not signed data");
        if (info.content.inner.selected() != static_cast<int>(kSignedDataAlternative))
            throw PYXASNException(__FILE_NAME__, __LINE__, ASN_WRONG_TYPE, "not signed data");
        const PYXASNExtendedCertsAndCertificates& certificates =
            info.content.inner.signedData.certificates.inner;
        std::vector<const PYXASNx509Certificate*> found;
        if (info.content.inner.signedData.certificates.is_present())
            for (unsigned int i = 0; i < certificates.get_child_count(); ++i)
                found.push_back(certificates.get_child(i));
        PYXKM_CertItemList** tail = &head;
        for (const PYXASNx509Certificate* certificate : issuersFirst(found)) {
            PYXKM_CertItemList* node =
                static_cast<PYXKM_CertItemList*>(PYXKM_Malloc(sizeof(PYXKM_CertItemList)));
            if (!node)
                throw PYXBadAlloc();
            memset(node, 0, sizeof *node);
            *tail = node;
            tail = &node->next;
            node->item = KMCMS_GetCertItemFromAsnCert(*certificate);
        }
        return 0;
    });
    if (rc != 0) {
        PYXKM_FreeCertItemList(head);
        return rc;
    }
    *certList = head;
    return 0;
}

int KMCMS_WriteCertToBase64ArmorFile(const char* fileName,
                                     const PYXASNx509Certificate& certificate) {
    KM_TRACE("KMCMS_WriteCertToBase64ArmorFile()");
    return kmWriteArmourFile(fileName, PYXASNUtility::getDEREncoding(certificate),
                             kCertificateArmour);
}

int KMCMS_WriteCertToDERFile(const char* fileName, const PYXBuffer& der) {
    FILE* file = fileName ? fopen(fileName, "wb") : nullptr;
    if (!file)
        return PYXKM_ERR_FILE_OPEN_TO_WRITE;
    unsigned int n = der.getLength();
    bool ok = n == 0 || fwrite(der.getValue(), 1, n, file) == n;
    ok = fclose(file) == 0 && ok;
    if (!ok) {
        kmRemovePartialFile(fileName);
        return PYXKM_ERR_FILE_WRITE;
    }
    return 0;
}

int KMCMS_IsSelfSignedCert(const unsigned char* certificateDER, unsigned int length,
                           PYXKM_BOOL* isSelfSigned) {
    KM_TRACE("KMCMS_IsSelfSignedCert()");
    if (!certificateDER || length == 0 || !isSelfSigned)
        return PYXKM_ERR_NULL_PARAMETER;
    *isSelfSigned = 0;
    return kmGuard([&] {
        PYXASNx509Certificate certificate;
        PYXBuffer tbs = decodeCertificate(certificateDER, length, certificate);
        bool verified = PYXKRYUtility::verifyData(
            certificate.tbsCertificate.subjectPublicKeyInfo, certificate.signatureAlgorithm,
            tbs.get(), certificate.signatureValue, kmglobal::factory());
        *isSelfSigned = verified ? 1 : 0;
        return 0;
    });
}

int KMCMS_GetUnsignedCertFromCert(const unsigned char* certDER, unsigned int length,
                                  unsigned char** tbsDER, unsigned int* tbsLength) {
    KM_TRACE("KMCMS_GetUnsignedCertFromCert()");
    if (!certDER || !tbsDER || !tbsLength)
        return PYXKM_ERR_NULL_PARAMETER;
    *tbsDER = nullptr;
    *tbsLength = 0;
    return kmGuard([&] {
        PYXASNx509Certificate certificate;
        PYXBuffer tbs = decodeCertificate(certDER, length, certificate);
        unsigned char* copy = static_cast<unsigned char*>(PYXKM_Malloc(tbs.getLength()));
        if (!copy)
            return PYXKM_ERR_MEMORY_ALLOCATE;
        memcpy(copy, tbs.getValue(), tbs.getLength());
        *tbsDER = copy;
        *tbsLength = tbs.getLength();
        return 0;
    });
}
