// Helpers of the provider's tests: views and values of toolkit buffers, the
// provider's objects as the factory builds them, and a trace capture.
#ifndef PROVIDERTESTUTIL_H
#define PROVIDERTESTUTIL_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asnbuffer.h"
#include "bsafeutility.h"
#include "pyxbuffer.h"
#include "pyxexception.h"
#include "pyxtrace.h"
#include "softwarekrydigestalgorithm.h"
#include "softwarekryencodealgorithm.h"
#include "tracefile.h"

namespace providertest {

inline PYXASNCBuffer view(const std::string& s) {
    return PYXASNCBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())),
                         static_cast<std::uint32_t>(s.size()));
}

inline std::string str(const PYXBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

inline std::string message(const PYXException& e) {
    return e.getMessage().c_str();
}

inline std::unique_ptr<PYXKRYDigestAlgorithm> digest(int row) {
    return std::make_unique<SoftwareKRYDigestAlgorithm>(BSAFEUtility::Algorithm(row, nullptr));
}

inline std::unique_ptr<PYXKRYDigestAlgorithm> keyed(int row, const std::string& key) {
    return std::make_unique<SoftwareKRYKeyedDigestAlgorithm>(digest(row).release(), view(key));
}

inline std::unique_ptr<PYXKRYEncodeAlgorithm> encoder() {
    return std::make_unique<SoftwareKRYEncodeAlgorithm>(
        0, BSAFEUtility::Algorithm(BSAFE_ROW_BASE64, nullptr));
}

inline std::unique_ptr<PYXKRYDecodeAlgorithm> decoder() {
    return std::make_unique<SoftwareKRYDecodeAlgorithm>(
        0, BSAFEUtility::Algorithm(BSAFE_ROW_BASE64, nullptr));
}

using coretest::TraceRecord;

// The records of a trace file, in file order.
std::vector<TraceRecord> read_trace(const std::string& path);

// Turns the default trace on into a file for the life of the object, for the
// crypto component and every event.
class TraceCapture {
public:
    explicit TraceCapture(const std::string& path);
    ~TraceCapture();
    // The texts of the records written so far, each with its event.
    std::vector<TraceRecord> records() const;

private:
    std::string path_;
};

}  // namespace providertest

#endif
