#include "providertestutil.h"

#include "testsupport.h"

namespace providertest {

namespace {

std::uint32_t be32(const std::string& b, size_t at) {
    return std::uint32_t(static_cast<unsigned char>(b[at])) << 24 |
           std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 8 |
           std::uint32_t(static_cast<unsigned char>(b[at + 3]));
}

}  // namespace

std::vector<TraceRecord> read_trace(const std::string& path) {
    std::string b = pyxtest::read_file(path);
    std::vector<TraceRecord> out;
    size_t at = 0;
    while (at + 36 <= b.size()) {
        TraceRecord r;
        r.event = be32(b, at + 16);
        std::uint32_t n = be32(b, at + 24);
        if (at + 36 + n > b.size()) {
            break;
        }
        r.file = b.substr(at + 28, n);
        r.line = be32(b, at + 28 + n);
        std::uint32_t m = be32(b, at + 32 + n);
        if (at + 36 + n + m > b.size()) {
            break;
        }
        r.text = b.substr(at + 36 + n, m);
        out.push_back(r);
        at += 36 + n + m;
    }
    return out;
}

TraceCapture::TraceCapture(const std::string& path) : path_(path) {
    pyxtest::write_file(path, "");
    PYXTrace::globalTrace().turnOn(PYXTRACE_OPTION_FLUSH, PYXTRACE_KRY, 0xFFFFFFFFUL, path.c_str(),
                                   PYXTrace::defaultFileSize, 1);
}

TraceCapture::~TraceCapture() {
    PYXTrace::globalTrace().turnOff();
}

std::vector<TraceRecord> TraceCapture::records() const {
    return read_trace(path_);
}

}  // namespace providertest
