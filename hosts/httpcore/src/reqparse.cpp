#include "reqparse.h"

#include <cctype>
#include <cstring>

namespace httpcore {

namespace {

constexpr size_t kMaxChunkLine = 8190;

bool is_token_char(unsigned char c) {
    return c > 32 && c < 127 && !std::strchr("()<>@,;:\\\"/[]?={}", c);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

}  // namespace

int HeadParser::request_line(const std::string& line) {
    size_t sp1 = line.find(' ');
    if (sp1 == std::string::npos || sp1 == 0)
        return 400;
    size_t at = line.find_first_not_of(' ', sp1);
    if (at == std::string::npos)
        return 400;
    size_t sp2 = line.find(' ', at);
    head_.method = line.substr(0, sp1);
    for (unsigned char c : head_.method)
        if (!is_token_char(c))
            return 400;
    head_.uri = line.substr(at, sp2 == std::string::npos ? std::string::npos : sp2 - at);
    if (sp2 == std::string::npos)
        return 400;  // no protocol: HTTP/0.9 is not served
    head_.protocol = trim(line.substr(sp2));
    const std::string& p = head_.protocol;
    if (p.size() != 8 || p.compare(0, 5, "HTTP/") != 0 || !std::isdigit((unsigned char)p[5]) ||
        p[6] != '.' || !std::isdigit((unsigned char)p[7]))
        return 400;
    int major = p[5] - '0', minor = p[7] - '0';
    if (major != 1)
        return 505;
    head_.proto_num = 1000 * major + minor;
    for (unsigned char c : head_.uri)
        if (c <= 32 || c == 127)
            return 400;
    return 0;
}

int HeadParser::add_line(const std::string& in) {
    std::string line = in;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.find('\0') != std::string::npos)
        return 400;
    if (!started_) {
        if (line.empty())
            return 0;  // blank lines before the request line are passed over
        if (line.size() > limits_.request_line)
            return 414;
        started_ = true;
        return request_line(line);
    }
    if (line.empty())
        return 1;
    if (line.size() > limits_.field_size)
        return 400;
    if (line[0] == ' ' || line[0] == '\t') {
        // A continuation of the field before.
        if (head_.fields.empty())
            return 400;
        std::string& v = head_.fields.back().second;
        v += ' ';
        v += trim(line);
        if (v.size() > limits_.field_size)
            return 400;
        return 0;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0)
        return 400;
    std::string name = line.substr(0, colon);
    for (unsigned char c : name)
        if (!is_token_char(c))
            return 400;
    if (head_.fields.size() >= limits_.fields)
        return 400;
    head_.fields.emplace_back(name, trim(line.substr(colon + 1)));
    return 0;
}

ChunkDecoder::Result ChunkDecoder::feed(const char* in, size_t n, size_t* used, char* out,
                                        size_t cap, size_t* produced) {
    size_t i = 0, o = 0;
    auto finish = [&](Result r) {
        *used = i;
        *produced = o;
        return r;
    };
    while (i < n) {
        char c = in[i];
        switch (state_) {
            case kSize: {
                int d = hex_digit(c);
                if (d >= 0) {
                    if (++digits_ > 15)
                        return state_ = kBad, finish(kError);
                    remaining_ = remaining_ * 16 + static_cast<unsigned>(d);
                    ++i;
                    break;
                }
                if (digits_ == 0)
                    return state_ = kBad, finish(kError);
                state_ = kExt;
                line_ = 0;
                break;
            }
            case kExt:
                ++i;
                if (c == '\r') {
                    state_ = kSizeLf;
                } else if (c == '\n') {
                    state_ = kSizeLf;
                    --i;
                } else if (++line_ > kMaxChunkLine ||
                           (line_ == 1 && c != ';' && c != ' ' && c != '\t')) {
                    return state_ = kBad, finish(kError);
                }
                break;
            case kSizeLf:
                if (c != '\n')
                    return state_ = kBad, finish(kError);
                ++i;
                digits_ = 0;
                if (remaining_ == 0) {
                    state_ = kTrailer;
                    line_ = 0;
                } else {
                    state_ = kData;
                }
                break;
            case kData: {
                if (o == cap)
                    return finish(kOutput);
                size_t take = n - i;
                if (take > remaining_)
                    take = static_cast<size_t>(remaining_);
                if (take > cap - o)
                    take = cap - o;
                std::memcpy(out + o, in + i, take);
                i += take;
                o += take;
                remaining_ -= take;
                if (remaining_ == 0)
                    state_ = kDataCr;
                break;
            }
            case kDataCr:
                if (c == '\r') {
                    ++i;
                    state_ = kDataLf;
                } else if (c == '\n') {
                    state_ = kDataLf;
                } else {
                    return state_ = kBad, finish(kError);
                }
                break;
            case kDataLf:
                if (c != '\n')
                    return state_ = kBad, finish(kError);
                ++i;
                state_ = kSize;
                if (o > 0)
                    return finish(kOutput);
                break;
            case kTrailer:
                // Trailer fields are read and dropped; an empty line ends the body.
                ++i;
                if (c == '\r') {
                    state_ = kTrailerLf;
                } else if (c == '\n') {
                    if (line_ == 0)
                        return state_ = kEnd, finish(kDone);
                    line_ = 0;
                } else if (++line_ > kMaxChunkLine) {
                    return state_ = kBad, finish(kError);
                }
                break;
            case kTrailerLf:
                if (c != '\n')
                    return state_ = kBad, finish(kError);
                ++i;
                if (line_ == 0)
                    return state_ = kEnd, finish(kDone);
                line_ = 0;
                state_ = kTrailer;
                break;
            case kEnd:
                return finish(kDone);
            case kBad:
                return finish(kError);
        }
    }
    if (state_ == kEnd)
        return finish(kDone);
    return finish(o > 0 ? kOutput : kNeedMore);
}

}  // namespace httpcore
