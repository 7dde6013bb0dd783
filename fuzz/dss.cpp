// DSS structures from outside: domain parameters, signature values and the
// private-key forms, ordinary and sensitive.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "asndss.h"
#include "roundtrip.h"

namespace {

class SensitiveDssPrivateKey : public PYXASNDssPrivateKey {
public:
    SensitiveDssPrivateKey() : PYXASNDssPrivateKey(PYXASN_SENSITIVE) {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    std::vector<unsigned char> in(data, data + size), der;
    PYXASNDssParms parms;
    fuzzcheck::round_trip(parms, in, der);
    PYXASNDssSigValue sig;
    fuzzcheck::round_trip(sig, in, der);
    PYXASNDssPrivateParms privateParms;
    fuzzcheck::round_trip(privateParms, in, der);
    PYXASNDssPrivateKey key;
    fuzzcheck::round_trip(key, in, der);
    SensitiveDssPrivateKey secret;
    fuzzcheck::round_trip(secret, in, der);
    return 0;
}
