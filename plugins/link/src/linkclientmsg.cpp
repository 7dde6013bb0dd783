// The link client's messages: the init items, a request, and the callback
// mode in which it carries out the engine's requests.
#include <cstring>
#include <initializer_list>

#include "linkcodec.h"
#include "linkmsg.h"
#include "qvllog.h"
#include "qvlprops.h"

using namespace qvllink;

namespace {

constexpr int kInitTextSize = 16384;
constexpr int kEagerCallLimit = 1000;
constexpr int kNumberItemMax = 11;  // a 32-bit number with its sign and NUL
constexpr int kContinue = -100;     // a handler that lets the callback mode go on

size_t text_size(const char* text) {
    return (text ? std::strlen(text) : 0) + 1;
}

int write_map(link_stream* stream, const qvl_host_map& map) {
    if (map.host_count > 0 && !map.hosts)
        return 0;
    for (int h = 0; h < map.host_count; ++h) {
        const qvl_host_entry& host = map.hosts[h];
        if (host.count > 0 && (!host.keys || !host.values))
            return 0;
        if (!write_number_item(stream, kItemData, host.host_id) ||
            !write_number_item(stream, kItemData, host.count))
            return 0;
        for (int i = 0; i < host.count; ++i) {
            if (!write_text_item(stream, kItemData, host.keys[i]) ||
                !write_text_item(stream, kItemData, host.values[i]))
                return 0;
        }
    }
    return 1;
}

// A text item copied into the pool and ended at its last byte; the empty
// item is the empty text.
char* read_text(link_stream* stream, const char* first, qvl_pool* pool) {
    int length = 0;
    char* text = read_item_copy(stream, first, pool, &length);
    if (text && length > 0)
        text[length - 1] = '\0';
    return text;
}

bool read_number(link_stream* stream, const char* first, qvl_pool* pool, int* value) {
    int length = 0;
    char* text = read_item_copy(stream, first, pool, &length);
    if (!text)
        return false;
    *value = parse_number(text);
    return true;
}

// The refusal that gives up the request in hand.
void refuse(link_stream* stream) {
    send_answer(stream, kItemFailure);
}

int translation(link_stream* stream, qvl_request_stub* stub, qvl_pool* pool, int type,
                const char* first) {
    auto callback = type == kItemMime ? stub->mime_translation : stub->alias_translation;
    if (!callback)
        return QVL_NOT_SUPPORTED;
    int capacity = 0;
    int input_length = 0;
    if (!read_number(stream, first, pool, &capacity))
        return QVL_FAILURE;
    const char* second = next_item_of(stream, type);
    if (!second || stream->item_left > kNumberItemMax ||
        !read_number(stream, second, pool, &input_length))
        return QVL_FAILURE;
    if (capacity < 0 || capacity > kLinkPayloadMax || input_length < 0 ||
        input_length > kLinkPayloadMax) {
        refuse(stream);
        return QVL_NO_MEMORY;
    }
    char* out = static_cast<char*>(pool_alloc(pool, static_cast<size_t>(capacity) + 1));
    char* piece = next_item_of(stream, type);
    if (!out || !piece)
        return QVL_FAILURE;
    const char* input = "";
    if (stream->item_left > 0 && !stream->continues) {
        piece[stream->item_left - 1] = '\0';
        input = piece;
    } else if (stream->item_left > 0) {
        input = read_text(stream, piece, pool);
        if (!input)
            return QVL_FAILURE;
    }
    out[0] = '\0';
    int rc = callback(stub, input, out, capacity);
    out[capacity] = '\0';
    int ok;
    if (rc == QVL_SUCCESS) {
        int length = static_cast<int>(std::strlen(out)) + 1;
        ok = write_number_item(stream, kItemLength, length) &&
             link_write_item(stream, kItemData, length, out);
    } else {
        ok = link_write_item(stream, kItemFailure, 0, nullptr);
    }
    if (!ok || !server_message_flush(stream))
        return QVL_FAILURE;
    return kContinue;
}

int prepare_for_write(link_stream* stream, qvl_request_stub* stub, qvl_pool* pool,
                      const char* first, qvl_logger* logger) {
    if (!stub->prepare_for_write)
        return QVL_NOT_SUPPORTED;
    int length = 0;
    char* head = read_item_copy(stream, first, pool, &length);
    if (!head)
        return QVL_WEB_SERVER_FAILED;
    FieldReader fields(head, length);
    int status = 0;
    const char* reason = nullptr;
    int count = 0;
    if (!fields.count(&status) || !fields.text_or_null(&reason) || !fields.count(&count))
        return QVL_WEB_SERVER_FAILED;
    const char** names = nullptr;
    const char** values = nullptr;
    if (count != 0) {
        // Another item here is not a head the web server may be given.
        char* piece = next_item_of(stream, kItemPrepareWrite);
        if (!piece)
            return QVL_FAILURE;
        char* pairs = read_item_copy(stream, piece, pool, &length);
        if (!pairs || !split_pairs(pairs, length, count, pool, &names, &values))
            return QVL_WEB_SERVER_FAILED;
    }
    qvlu_log(logger, QVL_LOG_TRACE, "callback_mode   prep_write response %d : %s\n", status,
             reason ? reason : "(null)");
    if (stub->prepare_for_write(stub, status, reason, names, values, count) != QVL_SUCCESS)
        qvlu_log(logger, QVL_LOG_ERROR, "Error, in %s prepare_for_write_cb failed\n",
                 "queue_pass_service_request");
    return kContinue;
}

int read_body(link_stream* stream, qvl_request_stub* stub, qvl_pool* pool, const char* first,
              qvl_logger* logger) {
    int count = 0;
    if (!read_number(stream, first, pool, &count))
        return QVL_FAILURE;
    if (!stub->read)
        return QVL_NOT_SUPPORTED;
    qvlu_log(logger, QVL_LOG_TRACE, "callback_mode   data_read  length %d\n", count);
    if (count < 0 || count > kLinkPayloadMax) {
        refuse(stream);
        return QVL_FAILURE;
    }
    char* buffer = static_cast<char*>(pool_alloc(pool, count > 0 ? count : 1));
    if (!buffer) {
        refuse(stream);
        return QVL_FAILURE;
    }
    int given = 0;
    int ok;
    if (stub->read(stub, buffer, count, &given) == QVL_SUCCESS) {
        if (given < 0)
            given = 0;
        if (given > count)
            given = count;
        ok = link_write_item(stream, kItemData, given, buffer);
    } else {
        ok = link_write_item(stream, kItemFailure, 0, nullptr);
    }
    if (!ok || !server_message_flush(stream))
        return QVL_FAILURE;
    return kContinue;
}

int write_body(link_stream* stream, qvl_request_stub* stub, qvl_pool* pool, const char* first,
               qvl_logger* logger) {
    if (!stub->write)
        return QVL_NOT_SUPPORTED;
    qvlu_log(logger, QVL_LOG_TRACE, "callback_mode   data_write length %d\n", stream->item_left);
    if (stream->item_left > kLinkPayloadMax) {
        refuse(stream);
        return QVL_NO_MEMORY;
    }
    int length = 0;
    char* data = read_item_copy(stream, first, pool, &length);
    if (!data)
        return QVL_FAILURE;
    int done = 0;
    while (done < length) {
        int written = 0;
        // A callback that takes nothing would keep the request here for ever.
        if (stub->write(stub, data + done, length - done, &written) != QVL_SUCCESS || written <= 0)
            return QVL_WEB_SERVER_FAILED;
        done += written < length - done ? written : length - done;
    }
    return kContinue;
}

int send_error(link_stream* stream, qvl_request_stub* stub, qvl_pool* pool, const char* first,
               qvl_logger* logger) {
    if (!stub->send_error)
        return QVL_NOT_SUPPORTED;
    int status = 0;
    if (!read_number(stream, first, pool, &status))
        return QVL_FAILURE;
    const char* piece = next_item_of(stream, kItemSendError);
    const char* reason = piece ? read_text(stream, piece, pool) : nullptr;
    piece = reason ? next_item_of(stream, kItemSendError) : nullptr;
    const char* message = piece ? read_text(stream, piece, pool) : nullptr;
    if (!message)
        return QVL_FAILURE;
    stub->send_error(stub, status, reason, message);
    qvlu_log(logger, QVL_LOG_TRACE, "callback_mode   send_error response %d : %s\n", status,
             reason);
    return kContinue;
}

}  // namespace

int link_write_init_data(link_stream* stream, const se_init_data* init, qvl_pool* /*pool*/,
                         qvl_logger* /*logger*/) {
    if (!stream || !init)
        return 0;
    char text[kInitTextSize];
    FieldWriter fields(text, sizeof text);
    fields.number(init->version);
    fields.number(init->number1);
    fields.number(init->number2);
    fields.number(init->number3);
    fields.text(init->boot_props);
    fields.number(init->default_port);
    fields.text(init->default_server_name);
    fields.text(init->default_server_software);
    for (const qvl_host_map* map : {&init->url_map, &init->mime_map}) {
        fields.number(map->version);
        fields.number(map->flag);
        fields.number(map->host_count);
    }
    if (!fields.ok())
        return 0;
    return link_write_item(stream, kItemData, fields.length(), text) &&
           write_map(stream, init->url_map) && write_map(stream, init->mime_map);
}

int marshale_service_stub_2_m(link_stream* stream, const qvl_request_stub* stub, qvl_pool* pool,
                              qvl_logger* /*logger*/) {
    if (!stream || !stub || !pool)
        return 0;
    const char* texts[] = {stub->scheme,      stub->method,       stub->protocol,
                           stub->req_uri,     stub->remote_addr,  stub->remote_host,
                           stub->remote_user, stub->auth_type,    stub->query_string,
                           stub->server_name, stub->content_type, stub->cipher};
    size_t size = 8 * 12;  // the eight numbers
    for (const char* t : texts) size += text_size(t);
    if (size > static_cast<size_t>(kLinkItemMax))
        return 0;
    char* text = static_cast<char*>(pool_alloc(pool, size));
    if (!text)
        return 0;
    FieldWriter fields(text, static_cast<int>(size));
    fields.count(stub->version);
    fields.count(stub->host_id);
    fields.text(stub->scheme);
    fields.text(stub->method);
    fields.text(stub->protocol);
    fields.text(stub->req_uri);
    fields.text(stub->remote_addr);
    fields.text(stub->remote_host);
    fields.text(stub->remote_user);
    fields.text(stub->auth_type);
    fields.text(stub->query_string);
    fields.text(stub->server_name);
    fields.count(stub->server_port);
    fields.count(stub->content_length);
    fields.text(stub->content_type);
    fields.count(stub->num_headers);
    fields.count(stub->is_ssl);
    fields.count(stub->ssl_cert_len);
    fields.text(stub->cipher);
    fields.count(stub->cred_buf_len);
    if (!fields.ok() || !link_write_item(stream, kItemData, fields.length(), text))
        return 0;
    if (stub->is_ssl > 0 && stub->ssl_cert_len > 0 &&
        !link_write_item(stream, kItemData, stub->ssl_cert_len, stub->ssl_cert))
        return 0;
    if (stub->cred_buf_len > 0 &&
        !link_write_item(stream, kItemData, stub->cred_buf_len, stub->cred_buf))
        return 0;
    if (stub->num_headers > 0 && !write_pair_item(stream, kItemData, stub->header_names,
                                                  stub->header_values, stub->num_headers, pool))
        return 0;
    return 1;
}

int marshale_servlet_data_2_m(link_stream* stream, const qvl_servlet_data* servlet, qvl_pool* pool,
                              qvl_logger* /*logger*/) {
    if (!stream || !servlet || !pool)
        return 0;
    size_t size = 3 * 12 + text_size(servlet->servlet_name) + text_size(servlet->servlet_code) +
                  text_size(servlet->code_base);
    if (size > static_cast<size_t>(kLinkItemMax))
        return 0;
    char* text = static_cast<char*>(pool_alloc(pool, size));
    if (!text)
        return 0;
    FieldWriter fields(text, static_cast<int>(size));
    fields.count(servlet->version);
    fields.text(servlet->servlet_name);
    fields.text(servlet->servlet_code);
    fields.text(servlet->code_base);
    fields.count(servlet->init_count);
    fields.count(servlet->extra_count);
    if (!fields.ok() || !link_write_item(stream, kItemData, fields.length(), text))
        return 0;
    if (servlet->init_count > 0 &&
        !write_pair_item(stream, kItemData, servlet->init_names, servlet->init_values,
                         servlet->init_count, pool))
        return 0;
    if (servlet->extra_count > 0 &&
        !write_pair_item(stream, kItemData, servlet->extra_names, servlet->extra_values,
                         servlet->extra_count, pool))
        return 0;
    return 1;
}

int send_eager_data(link_stream* stream, qvl_request_stub* stub, qvl_logger* /*logger*/) {
    if (!stream || !stub || !stub->read)
        return QVL_FAILURE;
    int count = stub->content_length < kLinkPayloadMax ? stub->content_length : kLinkPayloadMax;
    if (count < 0)
        count = 0;
    char buffer[kLinkPayloadMax];
    int have = 0;
    for (int calls = 0; have < count; ++calls) {
        if (calls == kEagerCallLimit)
            return QVL_FAILURE;
        int given = 0;
        int rc = stub->read(stub, buffer + have, count - have, &given);
        if (rc != QVL_SUCCESS)
            return rc;
        if (given > 0)
            have += given < count - have ? given : count - have;
    }
    return link_write_item(stream, kItemData, count, buffer) ? QVL_SUCCESS : QVL_FAILURE;
}

int enter_callback_mode(link_stream* stream, qvl_request_stub* stub, qvl_pool* pool,
                        const char* client_queue, qvl_logger* logger, int* refused_first) {
    if (refused_first)
        *refused_first = 0;
    if (!stream || !pool)
        return QVL_INVALID_INPUT;
    for (bool at_first = true;; at_first = false) {
        char* first = link_next_chunk(stream);
        qvlu_log(logger, QVL_LOG_TRACE, "callback_mode   client_queue %s data type %d\n",
                 client_queue ? client_queue : "(null)", stream->item_type);
        if (first && stream->item_type == kItemFailure && at_first && refused_first)
            *refused_first = 1;
        if (!first || stream->item_type == kItemFailure)
            return QVL_FAILURE;
        if (!stub)
            return QVL_SUCCESS;
        int rc;
        switch (stream->item_type) {
            case kItemMime:
            case kItemAlias:
                rc = translation(stream, stub, pool, stream->item_type, first);
                break;
            case kItemPrepareWrite:
                rc = prepare_for_write(stream, stub, pool, first, logger);
                break;
            case kItemRead:
                rc = read_body(stream, stub, pool, first, logger);
                break;
            case kItemWrite:
                rc = write_body(stream, stub, pool, first, logger);
                break;
            case kItemSendError:
                rc = send_error(stream, stub, pool, first, logger);
                break;
            case kItemFinished:
            case kItemFinishedToo:
                return QVL_SUCCESS;
            default:
                return QVL_PROTOCOL_VIOLATION;
        }
        if (rc != kContinue) {
            if (rc == QVL_WEB_SERVER_FAILED)
                qvlu_log(logger, QVL_LOG_TRACE, "callback_mode return CLIENT_ERROR\n");
            return rc;
        }
        pool_reset(pool);
    }
}
