// What a client's request brings to the adapters of the outside web
// servers: a REQHDR text, a raw request head with carried headers, a URL in
// a buffer of a given size, and parameter blocks made into a stub.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "brantheaders.h"
#include "nsstub.h"
#include "pblocks.h"
#include "qvladapt.h"
#include "qvlprops.h"
#include "txheaders.h"

namespace {

char* no_dns(Session*) {
    return nullptr;
}

nsapi_function_table g_table = {ns_pblock_findval, ns_pblock_remove, ns_param_free,
                                ns_pblock_nvinsert, ns_pblock_pblock2str, ns_system_free,
                                nullptr, nullptr, no_dns, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr};

void ignore(qvl_logger*, int, const char*) {}
qvl_logger g_sink = {1, nullptr, 15, nullptr, ignore};

void touch(const char* const* names, const char* const* values, int count) {
    volatile size_t total = 0;
    for (int i = 0; names && values && i < count; ++i)
        total = total + std::strlen(names[i]) + std::strlen(values[i]);
}

void reqhdr(const std::uint8_t* data, std::size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    alignas(8) char buffer[2048];
    qvl_pool pool;
    pool_init(&pool, buffer, sizeof buffer);
    const char** names = nullptr;
    const char** values = nullptr;
    touch(names, values, brant_parse_headers(text.data(), &names, &values, &pool));
    pool_destroy(&pool);
}

void raw_head(const std::uint8_t* data, std::size_t size) {
    static const char* carried_names[] = {"X-Engine", "Set-Cookie", "X-Three"};
    static const char* carried_values[] = {"yes", "a=1", ""};
    int carried = size ? data[0] % 4 : 0;
    alignas(8) char buffer[2048];
    qvl_pool pool;
    pool_init(&pool, buffer, sizeof buffer);
    const char** names = nullptr;
    const char** values = nullptr;
    int n = tessaro_parse_raw_headers(reinterpret_cast<const char*>(data), size, carried_names,
                                      carried_values, carried, &pool, &names, &values);
    touch(names, values, n);
    pool_destroy(&pool);
}

void url(const std::uint8_t* data, std::size_t size) {
    // A buffer of exactly the input's size, terminated or not.
    if (size == 0)
        return;
    std::vector<char> buffer(data, data + size);
    unescape_url(buffer.data(), static_cast<int>(size), &g_sink);
}

// Lines "name=value" into the headers, variables and client blocks in turn.
void blocks(const std::uint8_t* data, std::size_t size) {
    pblock* blocks[] = {pblock_create(1), pblock_create(5), pblock_create(5), pblock_create(5)};
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    for (int i = 0; at < text.size(); ++i) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? end : end - at);
        size_t eq = line.find('=');
        std::string name = line.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
        ns_pblock_nvinsert(name.c_str(), value.c_str(), blocks[i % 4]);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    Session sn{blocks[2], nullptr, nullptr};
    Request rq{blocks[1], blocks[3], 0, blocks[0], 0, nullptr};
    alignas(8) char buffer[16384];
    ns_context c{};
    c.sn = &sn;
    c.rq = &rq;
    pool_init(&c.pool, buffer, sizeof buffer);
    qvl_request_stub stub;
    clear_service_stub(&stub);
    ns_fill_request(&stub, &c, "/x", "host", 80, "service", &g_sink);
    touch(stub.header_names, stub.header_values, stub.num_headers);
    dump_service_stub(&g_sink, &stub);
    pool_destroy(&c.pool);
    for (pblock* pb : blocks) pblock_free(pb);
}

}  // namespace

nsapi_function_table* __nsapi30_table = &g_table;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reqhdr(data, size);
    raw_head(data, size);
    url(data, size);
    blocks(data, size);
    return 0;
}
