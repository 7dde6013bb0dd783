// The parts of reading a request that face the client's bytes: the request
// line, the header fields and a chunked body. Kept free of sockets so that a
// fuzzer drives exactly this code.
#ifndef HTTPCORE_REQPARSE_H
#define HTTPCORE_REQPARSE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace httpcore {

struct Limits {
    size_t request_line = 8190;
    size_t field_size = 8190;
    size_t fields = 100;
};

struct RequestHead {
    std::string method, uri, protocol;
    int proto_num = 0;  // 1000 * major + minor
    std::vector<std::pair<std::string, std::string>> fields;
};

// Takes the head one line at a time (without its line end).
class HeadParser {
public:
    explicit HeadParser(const Limits& limits) : limits_(limits) {}
    // 0: more lines wanted; 1: the head is complete (the empty line came);
    // else the HTTP status that refuses it (400, 414, 505).
    int add_line(const std::string& line);
    // The line was longer than the limit the reader was given.
    int too_long() const { return started_ ? 400 : 414; }
    size_t line_limit() const { return started_ ? limits_.field_size : limits_.request_line; }
    RequestHead& head() { return head_; }

private:
    int request_line(const std::string& line);
    Limits limits_;
    RequestHead head_;
    bool started_ = false;
};

// Decodes a chunked body incrementally.
class ChunkDecoder {
public:
    enum Result { kNeedMore, kOutput, kDone, kError };
    // Consumes bytes of in (*used); writes body bytes to out, at most cap
    // (*produced). kOutput once some body bytes came out, kDone after the last
    // chunk and its trailer, kNeedMore when in ran out first.
    Result feed(const char* in, size_t n, size_t* used, char* out, size_t cap, size_t* produced);
    bool done() const { return state_ == kEnd; }

private:
    enum State { kSize, kExt, kSizeLf, kData, kDataCr, kDataLf, kTrailer, kTrailerLf, kEnd, kBad };
    State state_ = kSize;
    uint64_t remaining_ = 0;
    int digits_ = 0;
    size_t line_ = 0;
};

}  // namespace httpcore

#endif
