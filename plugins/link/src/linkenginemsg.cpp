// The engine side's messages: reading the init exchange and a request, and
// the stub callbacks that carry a servlet's reads and writes over the link.
#include <cstring>

#include "linkcodec.h"
#include "linkmsg.h"
#include "qvllog.h"
#include "qvlprops.h"

using namespace qvllink;

namespace {

constexpr int kScratchPoolSize = 4096;
constexpr int kInitItemMax = 16384;

service_data_entry* entry_of(qvl_request_stub* stub) {
    return static_cast<service_data_entry*>(stub->context);
}

int min_int(int a, int b) {
    return a < b ? a : b;
}

// An init item copied into the pool; items beyond the init buffer are refused.
char* read_init_item(link_stream* stream, const char* first, qvl_pool* pool, int* length) {
    const char* piece = first ? first : link_next_chunk(stream);
    if (!piece || stream->item_left > kInitItemMax)
        return nullptr;
    return read_item_copy(stream, piece, pool, length);
}

bool read_init_number(link_stream* stream, qvl_pool* pool, int* value) {
    int length = 0;
    char* text = read_init_item(stream, nullptr, pool, &length);
    if (!text)
        return false;
    *value = parse_number(text);
    return true;
}

const char* read_init_text(link_stream* stream, qvl_pool* pool) {
    int length = 0;
    char* text = read_init_item(stream, nullptr, pool, &length);
    if (text && length > 0)
        text[length - 1] = '\0';
    return text;
}

// Arrays sized by what arrived, not by a count the peer claims.
template <typename T>
bool grow(qvl_pool* pool, T** array, int* capacity, int used) {
    if (used < *capacity)
        return true;
    int next = *capacity ? *capacity * 2 : 8;
    T* bigger = static_cast<T*>(pool_alloc(pool, sizeof(T) * static_cast<size_t>(next)));
    if (!bigger)
        return false;
    if (used > 0)
        std::memcpy(static_cast<void*>(bigger), *array, sizeof(T) * static_cast<size_t>(used));
    *array = bigger;
    *capacity = next;
    return true;
}

bool read_host(link_stream* stream, qvl_pool* pool, qvl_host_entry* host) {
    int count = 0;
    if (!read_init_number(stream, pool, &host->host_id) ||
        !read_init_number(stream, pool, &count) || count < 0)
        return false;
    host->unused = nullptr;
    host->count = 0;
    host->keys = nullptr;
    host->values = nullptr;
    const char** keys = nullptr;
    const char** values = nullptr;
    int key_capacity = 0;
    int value_capacity = 0;
    for (int i = 0; i < count; ++i) {
        if (!grow(pool, &keys, &key_capacity, i) || !grow(pool, &values, &value_capacity, i))
            return false;
        keys[i] = read_init_text(stream, pool);
        values[i] = keys[i] ? read_init_text(stream, pool) : nullptr;
        if (!values[i])
            return false;
    }
    host->count = count;
    host->keys = keys;
    host->values = values;
    return true;
}

bool read_map(link_stream* stream, qvl_pool* pool, qvl_host_map* map, int host_count) {
    map->hosts = nullptr;
    map->host_count = 0;
    if (host_count < 0)
        return false;
    qvl_host_entry* hosts = nullptr;
    int capacity = 0;
    for (int h = 0; h < host_count; ++h) {
        if (!grow(pool, &hosts, &capacity, h) || !read_host(stream, pool, &hosts[h]))
            return false;
    }
    map->hosts = hosts;
    map->host_count = host_count;
    return true;
}

// The current item copied into the entry's pool; its length must be expected.
const unsigned char* read_exact(link_stream* stream, qvl_pool* pool, int expected) {
    int length = 0;
    char* copy = read_item_copy(stream, nullptr, pool, &length);
    if (!copy || length != expected)
        return nullptr;
    return reinterpret_cast<const unsigned char*>(copy);
}

bool read_pairs(link_stream* stream, qvl_pool* pool, int count, const char*** names,
                const char*** values) {
    int length = 0;
    char* item = read_item_copy(stream, nullptr, pool, &length);
    return item && split_pairs(item, length, count, pool, names, values);
}

bool read_service(service_data_entry* entry, const char* first) {
    link_stream* stream = &entry->stream;
    qvl_pool* pool = &entry->pool;
    qvl_request_stub* stub = &entry->stub;
    int length = 0;
    char* text = read_item_copy(stream, first, pool, &length);
    if (!text)
        return false;
    FieldReader f(text, length);
    if (!(f.count(&stub->version) && f.count(&stub->host_id) && f.text_or_null(&stub->scheme) &&
          f.text_or_null(&stub->method) && f.text_or_null(&stub->protocol) &&
          f.text_or_null(&stub->req_uri) && f.text_or_null(&stub->remote_addr) &&
          f.text_or_null(&stub->remote_host) && f.text_or_null(&stub->remote_user) &&
          f.text_or_null(&stub->auth_type) && f.text_or_null(&stub->query_string) &&
          f.text_or_null(&stub->server_name) && f.count(&stub->server_port) &&
          f.count(&stub->content_length) && f.text_or_null(&stub->content_type) &&
          f.count(&stub->num_headers) && f.count(&stub->is_ssl) && f.count(&stub->ssl_cert_len) &&
          f.text_or_null(&stub->cipher) && f.count(&stub->cred_buf_len) && f.at_end()))
        return false;
    // The certificate and the credential are read back by these lengths, so
    // an item of another length is refused rather than over-read later.
    if (stub->is_ssl && stub->ssl_cert_len &&
        !(stub->ssl_cert = read_exact(stream, pool, stub->ssl_cert_len)))
        return false;
    if (stub->cred_buf_len && !(stub->cred_buf = read_exact(stream, pool, stub->cred_buf_len)))
        return false;
    if (stub->num_headers &&
        !read_pairs(stream, pool, stub->num_headers, &stub->header_names, &stub->header_values))
        return false;
    return true;
}

bool read_servlet(service_data_entry* entry) {
    link_stream* stream = &entry->stream;
    qvl_pool* pool = &entry->pool;
    qvl_servlet_data* servlet = &entry->servlet;
    int length = 0;
    char* text = read_item_copy(stream, nullptr, pool, &length);
    if (!text)
        return false;
    FieldReader f(text, length);
    if (!(f.count(&servlet->version) && f.text_or_null(&servlet->servlet_name) &&
          f.text_or_null(&servlet->servlet_code) && f.text_or_null(&servlet->code_base) &&
          f.count(&servlet->init_count) && f.count(&servlet->extra_count) && f.at_end()))
        return false;
    if (servlet->init_count &&
        !read_pairs(stream, pool, servlet->init_count, &servlet->init_names, &servlet->init_values))
        return false;
    if (servlet->extra_count && !read_pairs(stream, pool, servlet->extra_count,
                                            &servlet->extra_names, &servlet->extra_values))
        return false;
    return true;
}

void clear_request(service_data_entry* entry) {
    qvl_request_stub& s = entry->stub;
    s.version = 0;
    s.scheme = s.method = s.protocol = s.req_uri = nullptr;
    s.remote_addr = s.remote_host = s.remote_user = s.auth_type = nullptr;
    s.query_string = s.server_name = s.cipher = s.content_type = nullptr;
    s.server_port = s.is_ssl = s.ssl_cert_len = s.content_length = s.num_headers = 0;
    s.ssl_cert = nullptr;
    s.header_names = s.header_values = nullptr;
    s.host_id = s.cred_buf_len = s.reserved = 0;
    s.cred_buf = nullptr;
    entry->servlet = qvl_servlet_data{};
    entry->run_servlet = 0;
    entry->eager = nullptr;
    entry->eager_length = 0;
    entry->eager_given = 0;
}

// ---- The stub's callbacks ----------------------------------------------

int engine_stub_read(qvl_request_stub* stub, char* buffer, int size, int* count) {
    if (!stub || !buffer || !count || size < 0)
        return QVL_INVALID_INPUT;
    service_data_entry* e = entry_of(stub);
    if (!e || !e->connected)
        return QVL_NO_MEMORY;
    *count = 0;
    int eager_left = e->eager_length - e->eager_given;
    if (eager_left > 0) {
        int n = min_int(size, eager_left);
        std::memcpy(buffer, e->eager + e->eager_given, static_cast<size_t>(n));
        e->eager_given += n;
        *count = n;
        return QVL_SUCCESS;
    }
    link_stream* stream = &e->stream;
    int got = 0;
    while (got < size) {
        int ask = min_int(size - got, kLinkPayloadMax);
        if (!write_number_item(stream, kItemRead, ask) || !server_message_flush(stream))
            return QVL_FAILURE;
        const char* piece = link_next_chunk(stream);
        if (!piece || stream->item_type != kItemData || stream->item_left > ask)
            return QVL_FAILURE;
        int n = stream->item_left;
        if (!link_read_item_data(stream, buffer + got, ask, piece))
            return QVL_FAILURE;
        got += n;
        *count = got;
        if (n == 0)
            break;
    }
    return QVL_SUCCESS;
}

int engine_stub_write(qvl_request_stub* stub, const char* data, int size, int* written) {
    if (!stub || !written || size < 0 || (size > 0 && !data))
        return QVL_INVALID_INPUT;
    service_data_entry* e = entry_of(stub);
    if (!e || !e->connected)
        return QVL_NO_MEMORY;
    *written = 0;
    for (int done = 0; done < size;) {
        int n = min_int(size - done, kLinkPayloadMax);
        if (!link_write_item(&e->stream, kItemWrite, n, data + done))
            return QVL_FAILURE;
        done += n;
    }
    if (!server_message_flush(&e->stream))
        return QVL_FAILURE;
    *written = size;
    return QVL_SUCCESS;
}

// The whole message is checked and built before its first item is appended:
// a refused head must leave nothing on the link for the client to misread.
int engine_prepare_for_write(qvl_request_stub* stub, int status, const char* reason,
                             const char** names, const char** values, int count) {
    if (!stub || !reason || count < 0 || (count > 0 && (!names || !values)))
        return QVL_INVALID_INPUT;
    for (int i = 0; i < count; ++i)
        if (!names[i] || !*names[i])
            return QVL_INVALID_INPUT;
    service_data_entry* e = entry_of(stub);
    if (!e || !e->connected)
        return QVL_NO_MEMORY;
    size_t size = std::strlen(reason) + 1 + 2 * 12;
    if (size > static_cast<size_t>(kLinkItemMax))
        return QVL_NO_MEMORY;
    char* pairs = nullptr;
    int pairs_length = 0;
    if (count > 0) {
        int rc = build_pair_item(names, values, count, &e->pool, &pairs, &pairs_length);
        if (rc != QVL_SUCCESS)
            return rc;
    }
    char* head = static_cast<char*>(pool_alloc(&e->pool, size));
    if (!head)
        return QVL_NO_MEMORY;
    FieldWriter fields(head, static_cast<int>(size));
    fields.count(status);
    fields.text(reason);
    fields.count(count);
    if (!fields.ok())
        return QVL_NO_MEMORY;
    if (!link_write_item(&e->stream, kItemPrepareWrite, fields.length(), head) ||
        (count > 0 && !link_write_item(&e->stream, kItemPrepareWrite, pairs_length, pairs)))
        return QVL_FAILURE;
    return QVL_SUCCESS;
}

int engine_send_error(qvl_request_stub* stub, int status, const char* reason, const char* message) {
    if (!stub)
        return QVL_INVALID_INPUT;
    if (message && std::strlen(message) >= static_cast<size_t>(kLinkPayloadMax))
        return QVL_NO_MEMORY;
    if (reason && std::strlen(reason) + 1 > static_cast<size_t>(kLinkItemMax))
        return QVL_NO_MEMORY;
    service_data_entry* e = entry_of(stub);
    if (!e || !e->connected)
        return QVL_NO_MEMORY;
    link_stream* stream = &e->stream;
    if (!write_number_item(stream, kItemSendError, status) ||
        !write_text_item(stream, kItemSendError, reason) ||
        !write_text_item(stream, kItemSendError, message) || !server_message_flush(stream))
        return QVL_FAILURE;
    return QVL_SUCCESS;
}

int engine_translate(int type, qvl_request_stub* stub, const char* input, char* out, int out_size) {
    if (!stub || !input || !out || out_size < 0)
        return QVL_INVALID_INPUT;
    size_t input_length = std::strlen(input) + 1;
    if (out_size > kLinkPayloadMax || input_length > static_cast<size_t>(kLinkPayloadMax))
        return QVL_NO_MEMORY;
    service_data_entry* e = entry_of(stub);
    if (!e || !e->connected)
        return QVL_NO_MEMORY;
    link_stream* stream = &e->stream;
    if (!write_number_item(stream, type, out_size) ||
        !write_number_item(stream, type, static_cast<int>(input_length)) ||
        !write_text_item(stream, type, input) || !server_message_flush(stream))
        return QVL_FAILURE;
    const char* piece = link_next_chunk(stream);
    char length_text[16];
    if (!piece || stream->item_type != kItemLength ||
        !link_read_item_data(stream, length_text, sizeof length_text - 1, piece))
        return QVL_FAILURE;
    piece = link_next_chunk(stream);
    if (!piece || stream->item_type != kItemData || stream->item_left > out_size)
        return QVL_FAILURE;
    int n = stream->item_left;
    if (!link_read_item_data(stream, out, out_size, piece))
        return QVL_FAILURE;
    if (n < out_size)
        out[n] = '\0';
    else if (n > 0)
        out[n - 1] = '\0';
    return QVL_SUCCESS;
}

int engine_mime(qvl_request_stub* stub, const char* name, char* out, int out_size) {
    return engine_translate(kItemMime, stub, name, out, out_size);
}

int engine_alias(qvl_request_stub* stub, const char* path, char* out, int out_size) {
    return engine_translate(kItemAlias, stub, path, out, out_size);
}

void* engine_malloc(qvl_request_stub* stub, int size) {
    if (!stub || size <= 0 || !entry_of(stub))
        return nullptr;
    return pool_alloc(&entry_of(stub)->pool, static_cast<size_t>(size));
}

}  // namespace

void link_entry_init(service_data_entry* entry, void* owner, qvl_logger* logger) {
    pool_init(&entry->pool, entry->pool_buffer, kEntryPoolSize);
    entry->preallocated = 0;
    entry->io = link_io{};
    entry->until_ms = 0;
    entry->connected = 0;
    entry->owner = owner;
    entry->next_free = -1;
    entry->logger = logger;
    entry->stub = qvl_request_stub{};
    entry->stub.context = entry;
    entry->stub.read = engine_stub_read;
    entry->stub.write = engine_stub_write;
    entry->stub.prepare_for_write = engine_prepare_for_write;
    entry->stub.send_error = engine_send_error;
    entry->stub.mime_translation = engine_mime;
    entry->stub.alias_translation = engine_alias;
    entry->stub.malloc = engine_malloc;
    clear_request(entry);
}

void link_entry_begin(service_data_entry* entry, const link_io* io, std::intptr_t handle,
                      int is_tcp) {
    clear_request(entry);
    link_stream_open(&entry->stream, io, handle, is_tcp, kLinkKindService, kLinkRevision);
    entry->connected = 1;
}

int dmarshal_data(service_data_entry* entry, qvl_logger* logger) {
    if (!entry)
        return QVL_NO_MEMORY;
    link_stream* stream = &entry->stream;
    const char* first = link_next_chunk(stream);
    qvlu_log(logger, QVL_LOG_TRACE, "dmarshal_data message type %d\n", stream->kind);
    if (!first)
        return QVL_NO_MEMORY;
    if (stream->kind == kLinkKindInit) {
        alignas(8) char buffer[kScratchPoolSize];
        qvl_pool scratch;
        pool_init(&scratch, buffer, sizeof buffer);
        se_init_data init{};
        link_read_init_data(stream, first, &init, &scratch, logger);
        pool_destroy(&scratch);
        send_answer(stream, kItemInitAccepted);
        return QVL_NO_MEMORY;
    }
    if (stream->kind != kLinkKindService && stream->kind != kLinkKindServlet)
        return QVL_NO_MEMORY;
    entry->run_servlet = stream->kind == kLinkKindServlet;
    if (!read_service(entry, first) || (entry->run_servlet && !read_servlet(entry)))
        return QVL_NO_MEMORY;
    if (entry->stub.content_length > 0) {
        int expected = min_int(entry->stub.content_length, kLinkPayloadMax);
        const unsigned char* body = read_exact(stream, &entry->pool, expected);
        if (!body)
            return QVL_FAILURE;
        entry->eager = reinterpret_cast<const char*>(body);
        entry->eager_length = expected;
    }
    return QVL_SUCCESS;
}

int link_read_init_data(link_stream* stream, const char* first, se_init_data* init, qvl_pool* pool,
                        qvl_logger* /*logger*/) {
    if (!stream || !init || !pool)
        return QVL_FAILURE;
    int length = 0;
    char* text = read_init_item(stream, first, pool, &length);
    if (!text)
        return QVL_FAILURE;
    FieldReader f(text, length);
    int url_hosts = 0;
    int mime_hosts = 0;
    if (!(f.number(&init->version) && f.number(&init->number1) && f.number(&init->number2) &&
          f.number(&init->number3) && f.text_or_null(&init->boot_props) &&
          f.number(&init->default_port) && f.text_or_null(&init->default_server_name) &&
          f.text_or_null(&init->default_server_software) && f.number(&init->url_map.version) &&
          f.number(&init->url_map.flag) && f.number(&url_hosts) &&
          f.number(&init->mime_map.version) && f.number(&init->mime_map.flag) &&
          f.number(&mime_hosts)))
        return QVL_FAILURE;
    if (!init->boot_props || !init->default_server_name || !init->default_server_software)
        return QVL_FAILURE;
    if (!read_map(stream, pool, &init->url_map, url_hosts) ||
        !read_map(stream, pool, &init->mime_map, mime_hosts))
        return QVL_FAILURE;
    return QVL_SUCCESS;
}

int link_engine_init_exchange(link_stream* stream, se_init_data* init, qvl_pool* pool,
                              qvl_logger* logger) {
    if (!stream || !init || !pool)
        return QVL_FAILURE;
    *init = se_init_data{};
    const char* first = link_next_chunk(stream);
    if (!first || stream->kind != kLinkKindInit ||
        link_read_init_data(stream, first, init, pool, logger) != QVL_SUCCESS) {
        send_answer(stream, kItemFailure);
        return QVL_FAILURE;
    }
    init->number3 = 1;
    init->logger = logger;
    return send_answer(stream, kItemInitAccepted) ? QVL_SUCCESS : QVL_FAILURE;
}

int link_finish_request(service_data_entry* entry) {
    if (!entry || !entry->connected)
        return 0;
    int ok = link_write_item(&entry->stream, kItemFinished, 0, nullptr) &&
             server_message_flush(&entry->stream);
    entry->connected = 0;
    return ok;
}
