// Certification requests from outside, and their attributes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "asnpkcs10.h"
#include "roundtrip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    std::vector<unsigned char> in(data, data + size), der;
    PYXASNCertificationRequest req;
    if (fuzzcheck::round_trip(req, in, der)) {
        PYXASNAttributes& attributes = req.certificationRequestInfo.attributes.inner;
        for (unsigned int i = 0; i < attributes.get_child_count(); ++i) {
            fuzzcheck::element(attributes[i]->values);
        }
    }
    PYXASNCertificationRequestInfo info;
    fuzzcheck::round_trip(info, in, der);
    return 0;
}
