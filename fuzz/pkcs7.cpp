// Cryptographic messages from outside, through both families: the content
// info with its trial-decoded content, and the simple signed data inside the
// data of its content info.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "asnpkcs7.h"
#include "asnspkac.h"
#include "roundtrip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    std::vector<unsigned char> in(data, data + size), der;

    PYXASNContentInfo full;
    if (fuzzcheck::round_trip(full, in, der) && full.content.is_present() &&
        full.content.inner.selected() == 3) {
        PYXASNPKCSSignedData& sd = full.content.inner.signedData;
        for (unsigned int i = 0; i < sd.signerInfos.get_child_count(); ++i) {
            sd.signerInfos[i]->authenticatedAttributes.inner.get_child_sorted(0);
        }
    }

    PYXASNSignedDataContentInfo simple;
    if (fuzzcheck::round_trip(simple, in, der) && simple.content.is_present() &&
        simple.content.inner.selected() == 0) {
        PYXASNSignedData sd;
        fuzzcheck::round_trip(sd, fuzzcheck::element(simple.content.inner.data), der);
    }
    PYXASNSignedData bare;
    fuzzcheck::round_trip(bare, in, der);
    return 0;
}
