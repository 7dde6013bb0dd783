// Validates a chain cut out of the input: one flag byte (bit 0 clear: the
// X.509 validator, set: the PKIX one), then items of one kind byte (even: a
// certificate, odd: a CRL), a two-byte big-endian length and that many DER
// bytes. Certificates come root first; the first one is the only trust
// point, the lists are what the CRL source answers. The answer must be 0 or
// a validation code (or the bad-address code), never an exception.
//
// With flag bit 1 the path is searched instead: the last certificate is
// validated, every other one is in the certificate source (bit 3: in the
// caller's extra container instead), the first also a trust point with bit 2;
// both validators, with and without the path handed back. A path comes back
// exactly with code 0, ends with the copy of that certificate and stays
// within the search's depth limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pyxasnutility.h"
#include "pyxerrcodes.h"
#include "pyxnativevalidator.h"
#include "pyxpkixvalidator.h"
#include "valtestsource.h"

namespace {

template <class T>
bool decodes(const std::string& der) {
    std::vector<unsigned char> bytes(der.begin(), der.end());
    T object;
    PYXASNCBuffer in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return object.read(in) == 0 && in.remaining == 0;
}

bool validCode(int rc) {
    return rc == 0 || rc == PYX_ERR_INVALID_DATA || (rc >= 575001 && rc <= 575060);
}

PYXASNx509Certificate* decodeCertificate(const std::string& der) {
    PYXASNx509Certificate* c = new PYXASNx509Certificate();
    std::vector<unsigned char> bytes(der.begin(), der.end());
    PYXASNCBuffer in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    c->read(in);
    return c;
}

void search(std::uint8_t flags, const std::vector<std::string>& certs,
            const std::vector<std::string>& crls) {
    valtest::TestSource trust, pool, lists;
    if (flags & 4)
        trust.addCert(certs.front());
    bool asExtra = (flags & 8) != 0;
    PYXASNCertificateContainer extra;
    for (std::size_t i = 0; i + 1 < certs.size(); ++i) {
        if (asExtra)
            extra.push_back(decodeCertificate(certs[i]));
        else
            pool.addCert(certs[i]);
    }
    for (const std::string& l : crls) lists.addCRL(l);
    PYXDataSourceSet t, c, l;
    if (flags & 4)
        t.insert(&trust);
    c.insert(&pool);
    l.insert(&lists);
    PYXVALMethod::X509 method(&t, &c, &l, nullptr);
    std::unique_ptr<PYXASNx509Certificate> subject(decodeCertificate(certs.back()));
    PYXBuffer subjectDER;
    try {
        subjectDER = PYXASNUtility::getDEREncoding(*subject);
    } catch (...) {
    }
    try {
        for (int pkix = 0; pkix < 2; ++pkix) {
            std::unique_ptr<PYXNativeValidator> v(pkix ? new PYXPKIXValidator(method)
                                                       : new PYXNativeValidator(method));
            const PYXASNCertificateContainer* given = asExtra ? &extra : nullptr;
            int rc = v->validateCertificate(*subject, given);
            PYXRCPair<PYXASNCertificateContainer*> built = v->buildCertificateChain(*subject, given);
            std::unique_ptr<PYXASNCertificateContainer> path(built.value);
            if (!validCode(rc) || !validCode(built.rc) || rc != built.rc)
                std::abort();
            if ((built.rc == 0) != (path != nullptr))
                std::abort();
            if (path && (path->size() == 0 || path->size() > 32 ||
                         PYXASNUtility::getDEREncoding(*path->back()).compare(subjectDER) != 0))
                std::abort();
        }
    } catch (...) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 16)
        return 0;
    bool pkix = data[0] % 2 == 1;
    bool searching = (data[0] & 2) != 0;
    std::size_t most = searching ? 24 : 8;
    std::vector<std::string> certs, crls;
    std::size_t at = 1;
    while (at + 3 <= size && certs.size() + crls.size() < most) {
        std::uint8_t kind = data[at];
        std::size_t length = (std::size_t(data[at + 1]) << 8) | data[at + 2];
        at += 3;
        if (length > size - at)
            break;
        std::string der(reinterpret_cast<const char*>(data + at), length);
        at += length;
        if (kind % 2 == 0) {
            if (decodes<PYXASNx509Certificate>(der))
                certs.push_back(der);
        } else if (decodes<PYXASNCertificateList>(der)) {
            crls.push_back(der);
        }
    }
    if (certs.empty())
        return 0;
    if (searching) {
        search(data[0], certs, crls);
        return 0;
    }

    valtest::TestSource trust, lists;
    trust.addCert(certs.front());
    for (const std::string& l : crls) lists.addCRL(l);
    PYXDataSourceSet t, l;
    t.insert(&trust);
    l.insert(&lists);
    PYXVALMethod::X509 method(&t, nullptr, &l, nullptr);
    int rc;
    try {
        std::unique_ptr<PYXNativeValidator> made(pkix ? new PYXPKIXValidator(method)
                                                      : new PYXNativeValidator(method));
        PYXNativeValidator& validator = *made;
        PYXASNCertificateContainer chain;
        for (const std::string& der : certs) {
            PYXASNx509Certificate* c = new PYXASNx509Certificate();
            std::vector<unsigned char> bytes(der.begin(), der.end());
            PYXASNCBuffer in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            c->read(in);
            chain.push_back(c);
        }
        rc = validator.validateCertificateChain(chain);
    } catch (...) {
        std::abort();
    }
    if (rc != 0 && rc != PYX_ERR_INVALID_DATA && (rc < 575001 || rc > 575060))
        std::abort();
    return 0;
}
