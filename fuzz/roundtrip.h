// The check shared by the schema fuzz targets: whatever a type decodes and
// can write is DER that decodes again, completely, to the same DER.
#ifndef FUZZ_ROUNDTRIP_H
#define FUZZ_ROUNDTRIP_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "asnbase.h"

namespace fuzzcheck {

inline PYXASNCBuffer view_of(const std::vector<unsigned char>& bytes) {
    return PYXASNCBuffer(const_cast<unsigned char*>(bytes.data()),
                         static_cast<std::uint32_t>(bytes.size()));
}

// Decodes in into o; on success answers true with o's DER in der when it
// can be written (der stays empty when not).
template <class T>
bool round_trip(T& o, const std::vector<unsigned char>& in, std::vector<unsigned char>& der) {
    der.clear();
    PYXASNCBuffer v = view_of(in);
    if (o.read(v) != 0)
        return false;
    PYXASNBuffer out;
    if (o.write(out) != 0)
        return true;
    der.assign(out.current, out.current + out.remaining);

    T again;
    PYXASNCBuffer w = view_of(der);
    if (again.read(w) != 0 || w.remaining != 0)
        std::abort();
    PYXASNBuffer second;
    if (again.write(second) != 0 || second.remaining != der.size() ||
        std::memcmp(second.current, der.data(), der.size()) != 0) {
        std::abort();
    }
    return true;
}

// The DER of an ANY's element, for decoding it with another type.
inline std::vector<unsigned char> element(const PYXASNObject& any) {
    PYXASNBuffer out;
    if (any.write(out) != 0)
        return {};
    return std::vector<unsigned char>(out.current, out.current + out.remaining);
}

}  // namespace fuzzcheck

#endif
