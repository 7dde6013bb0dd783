// Walks arbitrary bytes as BER: identifier, length, then the contents as a
// BIT STRING or OCTET STRING copy where they fit, descending into constructed
// values; every helper must keep the view inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "asnbuffer.h"
#include "pyxsystem.h"

namespace {

void walk(unsigned char* pos, std::uint32_t remaining, int depth) {
    while (remaining > 0 && depth < 64) {
        unsigned char* const end = pos + remaining;
        std::uint32_t tag, constructed, cls, definite, length;
        if (pyxasn_GetType(&pos, &remaining, &tag, &constructed, &cls) != 0)
            return;
        if (pyxasn_GetLength(&pos, &remaining, &definite, &length) != 0)
            return;
        if (pos + remaining != end || cls > 3 || constructed > 1)
            std::abort();
        if (!definite) {
            walk(pos, remaining, depth + 1);
            return;
        }
        if (length > remaining)
            return;
        if (constructed) {
            walk(pos, length, depth + 1);
        } else {
            unsigned char* p = pos;
            std::uint32_t r = remaining, count;
            unsigned char* out = nullptr;
            int rc = (tag == 3) ? pyxasn_GetBitstringValue(&p, &r, length, &out, &count)
                                : pyxasn_GetOctetstringValue(&p, &r, length, &out, &count);
            if (rc == 0) {
                if (p != pos + length || r != remaining - length)
                    std::abort();
                pyx_free(out);
            } else if (p != pos || r != remaining) {
                std::abort();
            }
        }
        pos += length;
        remaining -= length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFFu)
        return 0;
    PYXASNBuffer copy(PYXASN_SENSITIVE);
    copy.append(data, static_cast<std::uint32_t>(size));
    walk(copy.current, copy.remaining, 0);
    return 0;
}
