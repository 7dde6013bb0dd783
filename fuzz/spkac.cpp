// Signed public keys and challenges from outside (browser key generation):
// the signed form and the inner one it carries.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "asnspkac.h"
#include "roundtrip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    std::vector<unsigned char> in(data, data + size), der;
    PYXASNSignedPublicKeyAndChallenge signedForm;
    fuzzcheck::round_trip(signedForm, in, der);
    PYXASNPublicKeyAndChallenge inner;
    fuzzcheck::round_trip(inner, in, der);
    return 0;
}
