// Name states fed from the input: a two-byte big-endian length, that many
// DER bytes read as a NameConstraints value, the rest read as GeneralNames.
// Every name is then asked of a permitted and an excluded state. Only the
// documented exceptions may leave the calls: bad address sizes and
// unsupported forms (PYXVALException 571016, 571004) and unreadable values
// (PYXASNException).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "asnx509extensions.h"
#include "pyxerrcodes.h"
#include "pyxexception.h"
#include "pyxnamestate.h"

namespace {

template <class T>
bool decode(const std::uint8_t* data, std::size_t size, T& object) {
    std::vector<unsigned char> bytes(data, data + size);
    PYXASNCBuffer in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return object.read(in) == 0 && in.remaining == 0;
}

template <class F>
void guarded(F f) {
    try {
        f();
    } catch (const PYXVALException& e) {
        if (e.getError() != PYX_ERR_INVALID_DATA && e.getError() != PYX_ERR_NOT_SUPPORTED)
            std::abort();
    } catch (const PYXASNException&) {
    } catch (...) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 1 << 14)
        return 0;
    std::size_t split = (std::size_t(data[0]) << 8) | data[1];
    if (split > size - 2)
        return 0;
    PYXASNXNameConstraints nc;
    PYXASNSequenceOf<PYXASNGeneralName> names;
    bool haveNc = decode(data + 2, split, nc);
    bool haveNames = decode(data + 2 + split, size - 2 - split, names);
    if (!haveNc)
        return 0;
    PYXNameState permitted(true);
    PYXNameState excluded(false);
    if (nc.permittedSubtrees.is_present()) {
        guarded([&] { permitted.intersectWith(nc.permittedSubtrees.inner); });
        guarded([&] { permitted.intersectWith(nc.permittedSubtrees.inner); });
    }
    if (nc.excludedSubtrees.is_present()) {
        guarded([&] { excluded.unionWith(nc.excludedSubtrees.inner); });
    }
    if (haveNames) {
        for (unsigned int i = 0; i < names.get_child_count(); ++i) {
            const PYXASNGeneralName& n = *names.get_child(i);
            guarded([&] { permitted.isPermitted(n); });
            guarded([&] { excluded.isExcluded(n); });
        }
    }
    return 0;
}
