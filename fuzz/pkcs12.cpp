// Personal-information-exchange files from outside: the PFX as callers
// assemble it, its authenticated safes, the safe contents in their data
// contents (ordinary and sensitive), the bags and the parameters.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "asnpkcs12.h"
#include "asnpkcs7.h"
#include "roundtrip.h"

namespace {

// PFX ::= SEQUENCE { version INTEGER, authSafe ContentInfo, macData MacData OPTIONAL }
class PFX : public PYXASNSequence {
public:
    PYXASNInteger version;
    PYXASNContentInfo authSafe;
    PYXASNMACData macData;

    PFX() : PYXASNSequence(PYXASN_ORDINARY) {
        register_child(&version);
        register_child(&authSafe);
        register_child(&macData);
        macData.set_optional(true);
    }
};

class SensitiveSafeContents : public PYXASNSafeContents {
public:
    SensitiveSafeContents() : PYXASNSafeContents(PYXASN_SENSITIVE) {}
};

// The octets of a data content, or nothing.
std::vector<unsigned char> data_octets(const PYXASNContentInfo& info) {
    if (!info.content.is_present() || info.content.inner.selected() != 0)
        return {};
    const PYXASNOctetString& octets = info.content.inner.data;
    unsigned char* bytes = nullptr;
    std::uint32_t n = 0;
    if (octets.get_value(bytes, n) != 0 || !bytes)
        return {};
    return std::vector<unsigned char>(bytes, bytes + n);
}

void safe_contents(const std::vector<unsigned char>& in) {
    std::vector<unsigned char> der;
    PYXASNSafeContents contents;
    fuzzcheck::round_trip(contents, in, der);
    SensitiveSafeContents secret;
    fuzzcheck::round_trip(secret, in, der);
}

void authenticated_safes(const std::vector<unsigned char>& in) {
    std::vector<unsigned char> der;
    PYXASNAuthenticatedSafes safes;
    if (!fuzzcheck::round_trip(safes, in, der))
        return;
    for (unsigned int i = 0; i < safes.get_child_count(); ++i)
        safe_contents(data_octets(*safes[i]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    std::vector<unsigned char> in(data, data + size), der;
    PFX pfx;
    if (fuzzcheck::round_trip(pfx, in, der))
        authenticated_safes(data_octets(pfx.authSafe));
    authenticated_safes(in);
    safe_contents(in);
    PYXASNSafeBag bag;
    fuzzcheck::round_trip(bag, in, der);
    PYXASNCertBag cert;
    fuzzcheck::round_trip(cert, in, der);
    PYXASNCRLBag crl;
    fuzzcheck::round_trip(crl, in, der);
    PYXASNSecretBag secret;
    fuzzcheck::round_trip(secret, in, der);
    PYXASNPKCS12PBEParams pbe;
    fuzzcheck::round_trip(pbe, in, der);
    PYXASNMACData mac;
    fuzzcheck::round_trip(mac, in, der);
    return 0;
}
