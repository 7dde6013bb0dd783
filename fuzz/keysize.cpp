// Keys from outside (a peer's certificate, a request, an imported key, a
// key-database record): their sizes, their conversion to provider keys and
// their decryption under a password.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "asnpkcs12.h"
#include "asnpkcs8.h"
#include "asnx509certificate.h"
#include "pyxasnutility.h"
#include "pyxexception.h"
#include "pyxkryutility.h"

namespace {

// Each derivation runs the stored count; larger ones only make runs slow.
const std::int32_t kMaxIterations = 64;

template <class F>
void guarded(F f) {
    try {
        f();
    } catch (const PYXException&) {
    }
}

bool decodes(const PYXASNCBuffer& der, PYXASNObject& o) {
    try {
        PYXASNUtility::setDEREncoding(der, o);
        return true;
    } catch (const PYXException&) {
        return false;
    }
}

bool few_iterations(const PYXASNEncryptedPrivateKeyInfo& e) {
    PYXASNBuffer der;
    if (e.encryptionAlgorithm.parameters.write(der) != 0)
        return true;
    PYXASNPKCS12PBEParams params;
    PYXASNCBuffer view(der);
    std::int32_t n = 0;
    if (params.read(view) != 0 || params.iterations.get_value(n) != 0)
        return true;
    return n <= kMaxIterations;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    std::vector<unsigned char> in(data, data + size);
    PYXASNCBuffer der(in.data(), static_cast<std::uint32_t>(in.size()));

    for (PYXKRYKey::Format format :
         {PYXKRYKey::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER, PYXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER}) {
        PYXKRYKey key(PYXKRYKey::TYPE_NONE, PYXKRYKey::ALGORITHM_NONE, format, der);
        guarded([&] { PYXKRYUtility::getKeySizeInBits(key); });
    }

    PYXASNSubjectPublicKeyInfo spki;
    if (decodes(der, spki)) {
        guarded([&] { PYXKRYUtility::getModulusBits_RSA(spki); });
        guarded([&] { PYXKRYUtility::getPrimeBits_DSA(spki); });
        guarded([&] {
            PYXKRYKey k = PYXKRYUtility::convertPublicKey(spki);
            PYXASNSubjectPublicKeyInfo back;
            PYXKRYUtility::convertPublicKey(k, back);
        });
    }
    PYXASNPrivateKeyInfo pki(PYXASN_SENSITIVE);
    if (decodes(der, pki)) {
        guarded([&] { PYXKRYUtility::getModulusBits_RSA(pki); });
        guarded([&] { PYXKRYUtility::getPrimeBits_DSA(pki); });
    }
    PYXASNEncryptedPrivateKeyInfo epki;
    if (decodes(der, epki) && few_iterations(epki)) {
        unsigned char password[] = {'a', 'b', 'c'};
        PYXASNPrivateKeyInfo out(PYXASN_SENSITIVE);
        guarded([&] {
            PYXKRYUtility::getPrivateKeyInfo(epki, PYXASNCBuffer(password, 3), out, nullptr);
        });
    }
    return 0;
}
