// Decodes arbitrary bytes through a generic nested schema and the leaf types,
// and checks that whatever decodes is written back as DER that decodes again
// to the same DER.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "asngeneric.h"
#include "asnprimitive.h"
#include "asntime.h"

namespace {

PYXASNCBuffer view_of(std::vector<unsigned char>& bytes) {
    return PYXASNCBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void check_generic(std::vector<unsigned char>& in) {
    ASNGenericNode node;
    PYXASNCBuffer v = view_of(in);
    if (node.read(v) != 0)
        return;
    PYXASNBuffer out;
    if (node.write(out) != 0)
        std::abort();
    std::vector<unsigned char> first(out.current, out.current + out.remaining);

    ASNGenericNode again;
    PYXASNCBuffer w = view_of(first);
    if (again.read(w) != 0 || w.remaining != 0)
        std::abort();
    PYXASNBuffer second;
    if (again.write(second) != 0)
        std::abort();
    if (second.remaining != first.size() ||
        std::memcmp(second.current, first.data(), first.size()) != 0) {
        std::abort();
    }
}

template <class T>
T* decode(T& o, std::vector<unsigned char>& in) {
    PYXASNCBuffer v = view_of(in);
    return o.read(v) == 0 ? &o : nullptr;
}

void check_leaves(std::vector<unsigned char>& in) {
    PYXASNBuffer out;
    PYXASNInteger i;
    std::int32_t value;
    if (decode(i, in))
        i.get_value(value), i.write(out);
    PYXASNBitString b;
    if (decode(b, in))
        b.write(out);
    PYXASNNamedBits n;
    bool on;
    if (decode(n, in))
        n.get_bit(9, on), n.write(out);
    PYXASNOctetString s;
    if (decode(s, in))
        s.write(out);
    PYXASNObjectID id;
    if (decode(id, in))
        id.display(out), id.write(out);
    PYXASNMarritTime t;
    std::time_t seconds;
    if (decode(t, in))
        t.get_value(seconds), t.normalize(), t.write(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    std::vector<unsigned char> in(data, data + size);
    check_generic(in);
    check_leaves(in);
    return 0;
}
