#include "tracefile.h"

#include <fstream>
#include <sstream>

namespace coretest {

namespace {

std::uint32_t be32(const std::string& b, std::size_t at) {
    return (std::uint32_t(static_cast<unsigned char>(b[at])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 8) |
           std::uint32_t(static_cast<unsigned char>(b[at + 3]));
}

}  // namespace

TraceFile parse_trace(const std::string& b) {
    TraceFile f;
    std::size_t at = 0;
    while (at < b.size()) {
        std::size_t start = at;
        auto fits = [&](std::size_t n) { return b.size() - at >= n; };
        TraceRecord r;
        if (!fits(28))
            break;
        r.options = be32(b, at);
        r.time = be32(b, at + 4);
        r.pid = be32(b, at + 8);
        r.tid = be32(b, at + 12);
        r.event = be32(b, at + 16);
        r.depth = be32(b, at + 20);
        std::uint32_t n = be32(b, at + 24);
        at += 28;
        if (!fits(std::size_t(n) + 8)) {
            at = start;
            break;
        }
        r.file = b.substr(at, n);
        at += n;
        r.line = be32(b, at);
        std::uint32_t m = be32(b, at + 4);
        at += 8;
        if (!fits(m)) {
            at = start;
            break;
        }
        r.text = b.substr(at, m);
        at += m;
        r.size = at - start;
        f.records.push_back(r);
    }
    f.whole = at == b.size();
    f.badAt = at;
    return f;
}

TraceFile read_trace(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return parse_trace(s.str());
}

std::vector<std::string> texts(const TraceFile& f) {
    std::vector<std::string> out;
    for (const TraceRecord& r : f.records) out.push_back(r.text);
    return out;
}

}  // namespace coretest
