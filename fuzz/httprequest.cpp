// The HTTP server core's request-head parser and chunked-body decoder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "reqparse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    httpcore::Limits limits;
    limits.request_line = 256;
    limits.field_size = 256;
    limits.fields = 16;
    httpcore::HeadParser head(limits);
    size_t at = 0;
    // The head, line by line, as the server reads it; then the rest as a chunked body.
    while (at < in.size()) {
        size_t nl = in.find('\n', at);
        if (nl == std::string::npos)
            nl = in.size();
        std::string line = in.substr(at, nl - at);
        at = nl + 1;
        if (line.size() > head.line_limit() + 1)
            break;
        if (head.add_line(line) != 0)
            break;
    }
    if (at < in.size()) {
        httpcore::ChunkDecoder dec;
        char out[64];
        size_t pos = at;
        // Uneven pieces, so that every state meets the end of its input.
        size_t step = 1 + in.size() % 7;
        while (pos < in.size() && !dec.done()) {
            size_t n = in.size() - pos < step ? in.size() - pos : step;
            size_t used = 0, produced = 0;
            auto res = dec.feed(in.data() + pos, n, &used, out, sizeof out, &produced);
            if (res == httpcore::ChunkDecoder::kError)
                break;
            if (used == 0 && produced == 0)
                pos += n;  // keeps the loop bounded whatever the decoder answers
            pos += used;
        }
    }
    return 0;
}
