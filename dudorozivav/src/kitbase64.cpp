// The kit's Base64 coder (RFC 4648 alphabet, '=' padding, no line breaks).
// An update hands out only whole groups, so its output never passes
// 4 x floor(n / 3) + 4 bytes for n input bytes; a final hands out at most 4.
#include <cstdint>
#include <cstring>

#include "kitinternal.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

enum : std::uint8_t { kSkip = 0xFE, kBad = 0xFF, kPad = 0xFD };

struct DecodeTable {
    std::uint8_t value[256];
    constexpr DecodeTable() : value() {
        for (int i = 0; i < 256; ++i) {
            value[i] = kBad;
        }
        for (int i = 0; i < 64; ++i) {
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
        }
        value[static_cast<unsigned char>('=')] = kPad;
        value[static_cast<unsigned char>(' ')] = kSkip;
        value[static_cast<unsigned char>('\t')] = kSkip;
        value[static_cast<unsigned char>('\r')] = kSkip;
        value[static_cast<unsigned char>('\n')] = kSkip;
    }
};

constexpr DecodeTable kDecode;

// The two characters of every 12-bit half group, in memory order.
struct PairTable {
    unsigned char chars[4096][2];
    constexpr PairTable() : chars() {
        for (int i = 0; i < 4096; ++i) {
            chars[i][0] = static_cast<unsigned char>(kAlphabet[i >> 6]);
            chars[i][1] = static_cast<unsigned char>(kAlphabet[i & 0x3F]);
        }
    }
};

constexpr PairTable kPairs;

inline void encode_group(unsigned char* out, std::uint32_t v) {
    std::memcpy(out, kPairs.chars[(v >> 12) & 0xFFF], 2);
    std::memcpy(out + 2, kPairs.chars[v & 0xFFF], 2);
}

}  // namespace

void kit_base64_encoder_start(KitBase64Encoder* e) {
    *e = KitBase64Encoder{};
}

int kit_base64_encode_update(KitBase64Encoder* e, unsigned char* out, unsigned int* outLength,
                             unsigned int maxOutLength, const unsigned char* in,
                             unsigned int inLength) {
    std::uint64_t total = std::uint64_t(e->pendingCount) + inLength;
    std::uint64_t needed = total / 3 * 4;
    if (needed > maxOutLength) {
        return KIT_ERR_OUTPUT_LENGTH;
    }
    if (needed > 0 && !out) {
        return KIT_ERR_ARGUMENT;
    }
    unsigned char* o = out;
    const unsigned char* p = in;
    const unsigned char* end = in + inLength;
    // Complete the group begun by the previous update.
    if (e->pendingCount > 0 && total >= 3) {
        unsigned char group[3];
        unsigned int n = 0;
        for (; n < e->pendingCount; ++n) {
            group[n] = e->pending[n];
        }
        while (n < 3) {
            group[n++] = *p++;
        }
        encode_group(o, std::uint32_t(group[0]) << 16 | std::uint32_t(group[1]) << 8 | group[2]);
        o += 4;
        e->pendingCount = 0;
    }
    while (end - p >= 3) {
        encode_group(o, std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
        p += 3;
        o += 4;
    }
    while (p < end) {
        e->pending[e->pendingCount++] = *p++;
    }
    *outLength = static_cast<unsigned int>(o - out);
    return KIT_OK;
}

int kit_base64_encode_final(KitBase64Encoder* e, unsigned char* out, unsigned int* outLength,
                            unsigned int maxOutLength) {
    if (e->pendingCount == 0) {
        *outLength = 0;
        return KIT_OK;
    }
    if (maxOutLength < 4) {
        return KIT_ERR_OUTPUT_LENGTH;
    }
    if (!out) {
        return KIT_ERR_ARGUMENT;
    }
    std::uint32_t v = std::uint32_t(e->pending[0]) << 16;
    if (e->pendingCount == 2) {
        v |= std::uint32_t(e->pending[1]) << 8;
    }
    encode_group(out, v);
    out[3] = '=';
    if (e->pendingCount == 1) {
        out[2] = '=';
    }
    *outLength = 4;
    kit_base64_encoder_start(e);
    return KIT_OK;
}

void kit_base64_decoder_start(KitBase64Decoder* d) {
    *d = KitBase64Decoder{};
}

int kit_base64_decode_update(KitBase64Decoder* d, unsigned char* out, unsigned int* outLength,
                             unsigned int maxOutLength, const unsigned char* in,
                             unsigned int inLength) {
    unsigned int written = 0;
    for (unsigned int i = 0; i < inLength; ++i) {
        std::uint8_t v = kDecode.value[in[i]];
        if (v == kSkip) {
            continue;
        }
        if (v == kBad || d->ended) {
            return KIT_ERR_DATA;
        }
        if (v == kPad) {
            // "xx==" and "xxx=" are the only padded groups.
            if (d->count < 2) {
                return KIT_ERR_DATA;
            }
            ++d->padding;
            d->bits <<= 6;
        } else {
            if (d->padding > 0) {
                return KIT_ERR_DATA;
            }
            d->bits = d->bits << 6 | v;
        }
        if (++d->count < 4) {
            continue;
        }
        unsigned int n = 3 - d->padding;
        if (maxOutLength - written < n) {
            return KIT_ERR_OUTPUT_LENGTH;
        }
        if (!out) {
            return KIT_ERR_ARGUMENT;
        }
        out[written] = static_cast<unsigned char>(d->bits >> 16);
        if (n > 1) {
            out[written + 1] = static_cast<unsigned char>(d->bits >> 8);
        }
        if (n > 2) {
            out[written + 2] = static_cast<unsigned char>(d->bits);
        }
        written += n;
        d->ended = d->padding > 0;
        d->bits = 0;
        d->count = 0;
        d->padding = 0;
    }
    *outLength = written;
    return KIT_OK;
}

int kit_base64_decode_final(KitBase64Decoder* d, unsigned char*, unsigned int* outLength,
                            unsigned int) {
    // Whole groups were handed out by the updates; what is left is a group
    // cut short.
    bool complete = d->count == 0;
    kit_base64_decoder_start(d);
    if (!complete) {
        return KIT_ERR_DATA;
    }
    *outLength = 0;
    return KIT_OK;
}
