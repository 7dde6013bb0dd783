#include "providertestutil.h"

#include "testsupport.h"

namespace providertest {

std::vector<TraceRecord> read_trace(const std::string& path) {
    return coretest::read_trace(path).records;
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
