// What the other end of a link connection can send: packets and items read
// back, a request and the client's answers as the engine side reads them,
// an init message, and the engine's requests as the client carries them out.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "linkmsg.h"
#include "qvlprops.h"

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
};

int read_input(void* context, int, std::intptr_t, char* buffer, int count) {
    auto* in = static_cast<Input*>(context);
    std::size_t n = in->size - in->pos;
    if (n > static_cast<std::size_t>(count))
        n = static_cast<std::size_t>(count);
    // Short reads now and then, as a socket gives them.
    if (n > 7 && in->data[in->pos] & 1)
        n = 7;
    std::memcpy(buffer, in->data + in->pos, n);
    in->pos += n;
    return static_cast<int>(n);
}

int write_nowhere(void*, int, std::intptr_t, const char*, int count) {
    return count;
}

// A web server whose callbacks take whatever comes.
int ws_read(qvl_request_stub*, char* buffer, int size, int* count) {
    int n = size < 100 ? size : 100;
    std::memset(buffer, 'b', static_cast<std::size_t>(n > 0 ? n : 0));
    *count = n;
    return 0;
}
int ws_write(qvl_request_stub*, const char*, int size, int* written) {
    *written = size;
    return 0;
}
int ws_prepare(qvl_request_stub*, int, const char* reason, const char** names, const char** values,
               int count) {
    std::size_t sum = reason ? std::strlen(reason) : 0;
    for (int i = 0; i < count; ++i) sum += std::strlen(names[i]) + std::strlen(values[i]);
    return sum % 2;
}
int ws_error(qvl_request_stub*, int, const char* reason, const char* message) {
    return static_cast<int>((std::strlen(reason) + std::strlen(message)) % 2);
}
int ws_translate(qvl_request_stub*, const char* input, char* out, int out_size) {
    std::size_t n = std::strlen(input);
    if (static_cast<int>(n) >= out_size)
        return 1;
    std::memcpy(out, input, n + 1);
    return 0;
}

void packets(link_stream* s) {
    char buffer[512];
    for (int i = 0; i < 64; ++i) {
        char* piece = link_next_chunk(s);
        if (!piece)
            return;
        if (s->item_type & 1)
            link_read_item_data(s, buffer, sizeof buffer, piece);
    }
}

void engine(const link_io* io) {
    std::unique_ptr<service_data_entry> e(new service_data_entry);
    link_entry_init(e.get(), nullptr, nullptr);
    link_entry_begin(e.get(), io, 0, 1);
    if (dmarshal_data(e.get(), nullptr) == 0) {
        qvl_request_stub* st = &e->stub;
        char buffer[20000];
        int n = 0;
        st->read(st, buffer, sizeof buffer, &n);
        st->read(st, buffer, sizeof buffer, &n);
        st->mime_translation(st, "a.gif", buffer, 64);
        st->alias_translation(st, "/x", buffer, sizeof buffer);
        st->send_error(st, 500, "r", "m");
        link_finish_request(e.get());
    }
    pool_destroy(&e->pool);
}

void init_exchange(link_stream* s) {
    alignas(8) char buffer[4096];
    qvl_pool pool;
    pool_init(&pool, buffer, sizeof buffer);
    se_init_data init{};
    link_engine_init_exchange(s, &init, &pool, nullptr);
    pool_destroy(&pool);
}

void client(link_stream* s) {
    qvl_request_stub stub{};
    stub.read = ws_read;
    stub.write = ws_write;
    stub.prepare_for_write = ws_prepare;
    stub.send_error = ws_error;
    stub.mime_translation = ws_translate;
    stub.alias_translation = ws_translate;
    alignas(8) char buffer[4096];
    qvl_pool pool;
    pool_init(&pool, buffer, sizeof buffer);
    enter_callback_mode(s, &stub, &pool, "q", nullptr);
    pool_destroy(&pool);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    Input in{data + 1, size - 1};
    link_io io{read_input, write_nowhere, &in};
    std::unique_ptr<link_stream> s(new link_stream);
    link_stream_open(s.get(), &io, 0, 1, kLinkKindService, kLinkRevision);
    switch (data[0] % 4) {
        case 0:
            packets(s.get());
            break;
        case 1:
            engine(&io);
            break;
        case 2:
            init_exchange(s.get());
            break;
        default:
            client(s.get());
            break;
    }
    return 0;
}
