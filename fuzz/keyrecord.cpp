// Key-database records as a store file holds them: each kind decoded, its
// accessors and label read, and written back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "asnkeyrecord.h"
#include "pyxasnutility.h"
#include "pyxexception.h"
#include "roundtrip.h"

namespace {

void read_label(const PYXASNLabelString& label) {
    try {
        PYXASNUtility::getAsString(label);
    } catch (const PYXASNException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    std::vector<unsigned char> in(data, data + size), der;

    PYXASNKeyRecord key;
    if (fuzzcheck::round_trip(key, in, der)) {
        try {
            key.getCertificate();
            key.getEncryptedPrivateKeyInfo();
        } catch (const PYXASNException&) {
        }
        std::int32_t flags;
        key.flags.get_value(flags);
        read_label(key.label);
    }
    PYXASNKeyPairRecord pair;
    if (fuzzcheck::round_trip(pair, in, der)) {
        try {
            pair.getKeyPair();
        } catch (const PYXASNException&) {
        }
        read_label(pair.label);
    }
    PYXASNCRLRecord crl;
    if (fuzzcheck::round_trip(crl, in, der))
        read_label(crl.label);
    return 0;
}
