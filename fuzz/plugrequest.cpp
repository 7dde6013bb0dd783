// What a request brings to the plug-in core: the URI and Cookie headers
// searched for the session id, a Base64 client certificate, level lists.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qvlprops.h"
#include "qvlutil.h"

namespace {

// The input as NUL-separated parts: URI, cookie name, then cookie headers.
std::vector<std::string> parts(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            out.emplace_back();
        else
            out.back() += static_cast<char>(data[i]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> p = parts(data, size);
    std::string name = p.size() > 1 ? p[1] : "sesessionid";
    std::vector<const char*> names;
    std::vector<const char*> values;
    for (std::size_t i = 2; i < p.size(); ++i) {
        names.push_back(i % 2 ? "Accept" : "Cookie");
        values.push_back(p[i].c_str());
    }
    qvl_request_stub stub;
    std::memset(&stub, 0, sizeof stub);
    stub.req_uri = p[0].c_str();
    stub.num_headers = static_cast<int>(names.size());
    stub.header_names = names.data();
    stub.header_values = values.data();
    const char* start = nullptr;
    int length = 0;
    if (qvlu_locate_clone_id_in_session_state(&stub, name.c_str(), &start, &length, nullptr) == 0 &&
        start) {
        volatile char sink = 0;
        for (int i = 0; i < length; ++i) sink = sink ^ start[i];
    }

    std::string text(reinterpret_cast<const char*>(data), size);
    std::string copy = text.c_str();
    std::vector<unsigned char> out(copy.size() + 1);
    int decoded = 0;
    qvlu_base64_decode(&copy[0], out.data(), &decoded);

    copy = text.c_str();
    int mask = 0;
    qvlu_parse_log_levels(&copy[0], &mask);

    copy = text.c_str();
    unescape_property(&copy[0]);
    return 0;
}
