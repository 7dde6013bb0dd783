// Decodes arbitrary bytes as a CRL, reads every field, entry and extension
// value through the accessors, and checks that whatever decodes is written
// back as DER that decodes again to the same DER.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "x509walk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    std::vector<unsigned char> in(data, data + size);
    PYXASNCertificateList crl;
    PYXASNCBuffer v(in.data(), static_cast<std::uint32_t>(in.size()));
    if (crl.read(v) != 0)
        return 0;
    x509walk::Reader reader;
    reader.crl(crl);
    const PYXASNTBSCertList& tbs = crl.tbsCertList;
    if (tbs.crlExtensions.is_present() && !x509walk::read_values(reader, tbs.crlExtensions.inner))
        std::abort();
    if (tbs.revokedCertificates.is_present()) {
        for (unsigned i = 0; i < tbs.revokedCertificates.get_child_count(); ++i) {
            const PYXASNRevokedCertificate& r = *tbs.revokedCertificates[i];
            if (r.crlEntryExtensions.is_present() &&
                !x509walk::read_values(reader, r.crlEntryExtensions))
                std::abort();
        }
    }
    PYXASNCertificateList again;
    if (!x509walk::stable(crl, again))
        std::abort();
    return 0;
}
