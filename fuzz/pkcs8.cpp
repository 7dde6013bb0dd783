// Private-key structures from outside: clear and encrypted key infos and
// key lists, ordinary and sensitive.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "asnpkcs8.h"
#include "roundtrip.h"

namespace {

class SensitiveKeyInfo : public PYXASNPrivateKeyInfo {
public:
    SensitiveKeyInfo() : PYXASNPrivateKeyInfo(PYXASN_SENSITIVE) {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    std::vector<unsigned char> in(data, data + size), der;
    PYXASNPrivateKeyInfo key;
    fuzzcheck::round_trip(key, in, der);
    SensitiveKeyInfo secret;
    fuzzcheck::round_trip(secret, in, der);
    PYXASNEncryptedPrivateKeyInfo encrypted;
    fuzzcheck::round_trip(encrypted, in, der);
    PYXASNKeyList list;
    fuzzcheck::round_trip(list, in, der);
    return 0;
}
