// Decodes arbitrary bytes as a certificate, reads every field and every
// extension value through the accessors, and checks that whatever decodes
// is written back as DER that decodes again to the same DER.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "x509walk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    std::vector<unsigned char> in(data, data + size);
    PYXASNx509Certificate cert;
    PYXASNCBuffer v(in.data(), static_cast<std::uint32_t>(in.size()));
    if (cert.read(v) != 0)
        return 0;
    x509walk::Reader reader;
    reader.certificate(cert);
    const PYXASNTBSCertificate& tbs = cert.tbsCertificate;
    if (tbs.extensions.is_present() && !x509walk::read_values(reader, tbs.extensions.inner))
        std::abort();
    PYXASNx509Certificate again;
    if (!x509walk::stable(cert, again))
        std::abort();
    return 0;
}
