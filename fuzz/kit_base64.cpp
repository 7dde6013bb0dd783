// The crypto kit's Base64 decoder on arbitrary text, fed in pieces whose
// sizes the first byte chooses; each update gets exactly the room the
// provider gives it. Whatever decodes must encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit.h"

namespace {

struct Object {
    Object() {
        kit_CreateAlgorithmObject(&obj);
        kit_SetAlgorithmInfo(obj, &KIT_AI_BASE64, nullptr);
    }
    ~Object() { kit_DestroyAlgorithmObject(&obj); }
    KIT_ALGORITHM_OBJ obj = nullptr;
};

unsigned int room(unsigned int n) {
    return 4 * (n / 3) + 20;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    unsigned int step = data[0] % 16 + 1;
    const std::uint8_t* text = data + 1;
    unsigned int length = static_cast<unsigned int>(size - 1);

    Object decoder;
    std::string decoded;
    if (kit_DecodeInit(decoder.obj) != KIT_OK) {
        std::abort();
    }
    for (unsigned int at = 0; at < length; at += step) {
        unsigned int n = length - at < step ? length - at : step;
        std::vector<unsigned char> out(room(n));
        unsigned int written = 0;
        if (kit_DecodeUpdate(decoder.obj, out.data(), &written, room(n), text + at, n) != KIT_OK) {
            return 0;
        }
        if (written > room(n)) {
            std::abort();
        }
        decoded.append(reinterpret_cast<char*>(out.data()), written);
    }
    unsigned char last[20];
    unsigned int written = 0;
    if (kit_DecodeFinal(decoder.obj, last, &written, sizeof last) != KIT_OK) {
        return 0;
    }

    Object encoder;
    std::vector<unsigned char> text2(room(static_cast<unsigned int>(decoded.size())) + 20);
    unsigned int n1 = 0, n2 = 0;
    if (kit_EncodeInit(encoder.obj) != KIT_OK ||
        kit_EncodeUpdate(encoder.obj, text2.data(), &n1,
                         room(static_cast<unsigned int>(decoded.size())),
                         reinterpret_cast<const unsigned char*>(decoded.data()),
                         static_cast<unsigned int>(decoded.size())) != KIT_OK ||
        kit_EncodeFinal(encoder.obj, text2.data() + n1, &n2, 20) != KIT_OK) {
        std::abort();
    }
    Object again;
    std::vector<unsigned char> back(room(n1 + n2));
    unsigned int n3 = 0, n4 = 0;
    if (kit_DecodeInit(again.obj) != KIT_OK ||
        kit_DecodeUpdate(again.obj, back.data(), &n3, room(n1 + n2), text2.data(), n1 + n2) !=
            KIT_OK ||
        kit_DecodeFinal(again.obj, last, &n4, sizeof last) != KIT_OK || n4 != 0 ||
        std::string(reinterpret_cast<char*>(back.data()), n3) != decoded) {
        std::abort();
    }
    return 0;
}
