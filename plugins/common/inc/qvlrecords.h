/*
 * The records that pass by address between the separately built libraries of
 * the plug-in family (adapters, router, transports, engine-side natives), the
 * result codes they answer, and the router library's contract.
 *
 * Every field keeps its place and its type; pointers are 64 bits here, so the
 * byte offsets differ from the 32-bit ones, but a slot number (offset divided
 * by the width of a slot) names the same field on both.  Plain C, so a record
 * reads the same in every library whatever it is compiled with.
 */
#ifndef QVLRECORDS_H
#define QVLRECORDS_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the family's functions, router calls and transports. */
#define QVL_SUCCESS 0
#define QVL_FAILURE 1
#define QVL_NO_MEMORY 2 /* also: an unknown configuration word */
#define QVL_INVALID_INPUT 3
#define QVL_BUFFER_TOO_SMALL 4
#define QVL_EOF 5
#define QVL_NOT_INITIALISED 7    /* the interface was not set up */
#define QVL_PROTOCOL_VIOLATION 7 /* from a stub callback: calls in the wrong order */
#define QVL_CLONE_CONNECT_FAILED 8
#define QVL_NO_CLONE 9
#define QVL_WEB_SERVER_FAILED 10
#define QVL_NOT_SUPPORTED (-1) /* a stub callback that this adapter does not offer */

/* Level bits of the logger; one level argument may carry several. */
#define QVL_LOG_TRACE 1
#define QVL_LOG_INFORM 2
#define QVL_LOG_WARNING 4
#define QVL_LOG_ERROR 8
#define QVL_LOG_BAD_INPUT (QVL_LOG_TRACE | QVL_LOG_ERROR)

/* ---- Logger ------------------------------------------------------------ */

/* A library's trace-file state; each library has its own. */
typedef struct qvl_log_file {
    int initialised;
    FILE* file; /* NULL when none is open */
} qvl_log_file;

typedef struct qvl_logger qvl_logger;

/* Writes one formatted message; text is plain text, never a format. */
typedef void (*qvl_sink_fn)(qvl_logger* sink, int level, const char* text);

/* One sink of a logger chain. */
struct qvl_logger {
    int id;                    /* 1 in the built-in records; not interpreted */
    qvl_log_file* file_holder; /* the trace-file sink's state, NULL for other sinks */
    int level_mask;            /* levels this sink writes */
    qvl_logger* next;          /* NULL at the end of the chain */
    qvl_sink_fn sink;
};

/* ---- Properties store and string pool ---------------------------------- */

/* Keys and values are heap copies owned by the store; both arrays are
 * zero-filled beyond count. */
typedef struct qvl_props {
    char** values;
    char** keys;
    int count;
    int capacity;
    int validated; /* set once the bootstrap validation has passed */
} qvl_props;

/* A request's strings and arrays: the caller's fixed buffer first, then
 * heap blocks, all released at once. */
typedef struct qvl_pool {
    int size;       /* length of the caller's buffer */
    int pos;        /* bytes of it in use */
    char* buf;      /* the caller's buffer */
    int dyn_size;   /* capacity of the overflow-block list */
    int dyn_pos;    /* overflow blocks in use */
    void** dynamic; /* the overflow blocks */
} qvl_pool;

/* ---- Initialisation data ----------------------------------------------- */

/* One host of the URL or MIME map: keys are URLs (or file extensions for
 * MIME), values parallel to them. */
typedef struct qvl_host_entry {
    int host_id;
    const void* unused; /* not read by this system: 0, or an empty text */
    int count;
    const char** keys;
    const char** values;
} qvl_host_entry;

typedef struct qvl_host_map {
    int version;
    int flag;
    qvl_host_entry* hosts; /* NULL, or host_count entries */
    int host_count;
} qvl_host_map;

/* Built once by an adapter and kept for the router object's lifetime. */
typedef struct se_init_data {
    int version; /* 1 */
    int number1; /* the three numbers pass through unread */
    int number2;
    int number3;
    const char* boot_props; /* path of the bootstrap file */
    int default_port;
    const char* default_server_name;
    const char* default_server_software;
    qvl_host_map url_map;
    qvl_host_map mime_map;
    qvl_logger* logger; /* the adapter's logger chain */
} se_init_data;

/* ---- Request stubs ----------------------------------------------------- */

typedef struct qvl_request_stub qvl_request_stub;
typedef struct qvl_protect_stub qvl_protect_stub;

/* The request fields, in the same order at the head of both stub forms. */
#define QVL_REQUEST_FIELDS                                   \
    int version;   /* 1 */                                   \
    void* context; /* the adapter's own per-request state */ \
    const char* scheme;                                      \
    const char* method;                                      \
    const char* protocol;                                    \
    const char* req_uri; /* without the query */             \
    const char* remote_addr;                                 \
    const char* remote_host;                                 \
    const char* remote_user;  /* or NULL */                  \
    const char* auth_type;    /* or NULL */                  \
    const char* query_string; /* or NULL */                  \
    const char* server_name;                                 \
    int server_port;                                         \
    int is_ssl;                                              \
    const unsigned char* ssl_cert; /* DER, or NULL */        \
    int ssl_cert_len;                                        \
    const char* cipher;       /* or NULL */                  \
    const char* content_type; /* or NULL */                  \
    int content_length;       /* 0 when unknown */           \
    const char** header_names;                               \
    const char** header_values;                              \
    int num_headers

/* The service form: one request served through its callbacks. */
struct qvl_request_stub {
    QVL_REQUEST_FIELDS;
    int host_id;
    const unsigned char* cred_buf; /* the request's private credential, or NULL */
    int cred_buf_len;
    int reserved;
    const char* (*get_doc_root)(qvl_request_stub* stub);
    int (*read)(qvl_request_stub* stub, char* buffer, int size, int* count);
    int (*alias_translation)(qvl_request_stub* stub, const char* path, char* out, int out_size);
    int (*mime_translation)(qvl_request_stub* stub, const char* name, char* out, int out_size);
    int (*write)(qvl_request_stub* stub, const char* data, int size, int* written);
    int (*prepare_for_write)(qvl_request_stub* stub, int status, const char* reason,
                             const char** header_names, const char** header_values, int count);
    int (*send_error)(qvl_request_stub* stub, int status, const char* reason, const char* message);
    void* (*malloc)(qvl_request_stub* stub, int size); /* lives until the request ends */
};

/* The protect form: authentication of one request, never read or written. */
struct qvl_protect_stub {
    QVL_REQUEST_FIELDS;
    int (*alias_translation)(qvl_protect_stub* stub, const char* path, char* out, int out_size);
    int (*mime_translation)(qvl_protect_stub* stub, const char* name, char* out, int out_size);
    int (*reject)(qvl_protect_stub* stub, int status, const char* reason, const char* message);
    int (*add_header)(qvl_protect_stub* stub, const char* name, const char* value);
    int (*set_security_variables)(qvl_protect_stub* stub, const char* remote_user,
                                  const char* auth_type, const unsigned char* credential,
                                  int length);
    void* (*malloc)(qvl_protect_stub* stub, int size);
};

/* A run-servlet request (the script gateway's). */
typedef struct qvl_servlet_data {
    int version;
    const char* servlet_name;
    const char* servlet_code;
    const char* code_base;
    const void* reserved; /* stays 0 */
    const char** init_names;
    const char** init_values;
    int init_count;
    const char** extra_names;
    const char** extra_values;
    int extra_count;
} qvl_servlet_data;

/* ---- Transport interface ----------------------------------------------- */

typedef struct se_interface se_interface;

typedef int (*sei_verify_fn)(se_interface* iface, const char* queue, qvl_props* props,
                             qvl_logger* logger);
/* init takes the arguments of its transport; the slot holds one of these. */
typedef int (*sei_link_init_fn)(se_interface* iface, const char* queue, qvl_props* queue_props,
                                qvl_props* link_props, qvl_logger* logger);
typedef int (*sei_jvm_init_fn)(se_interface* iface, const char* queue, qvl_props* props,
                               qvl_logger* logger);
typedef void (*sei_any_fn)(void);
typedef int (*sei_destroy_fn)(se_interface** iface, qvl_logger* logger);
typedef int (*sei_pass_init_fn)(se_interface* iface, se_init_data* init, int send,
                                qvl_logger* logger);
typedef int (*sei_mediate_fn)(se_interface* iface, qvl_request_stub* stub,
                              qvl_servlet_data* servlet, qvl_logger* logger);

/* A transport library's operation table. */
struct se_interface {
    void* state; /* the transport's own */
    sei_verify_fn verify;
    sei_any_fn init;
    sei_destroy_fn destroy;
    sei_pass_init_fn pass_init_request;
    sei_mediate_fn mediate_service;
};

/* The one export of a transport library, "sei_create_se_interface". */
typedef int (*sei_create_fn)(se_interface** iface, qvl_props* props, qvl_logger* logger);

/* ---- Router library ---------------------------------------------------- */

/* Adapter kinds handed to qvl_init. */
#define QVL_KIND_APACHE 2
#define QVL_KIND_IIS 3
#define QVL_KIND_PLAIN 8 /* the NSAPI, BRAPI and TXAPI adapters */

typedef struct qvl_obj qvl_obj;

/* The request that qvl_is_request_protected asks about. */
typedef struct qvl_request_info {
    const char* uri;
    const char* host;
    const char* method;
    int port;
} qvl_request_info;

/* The router object; each operation takes the object first. */
struct qvl_obj {
    void* slot0; /* slots 0 and 1 are the router's own */
    void* slot1;
    int (*qvl_is_request_protected)(qvl_obj* self, int* is_protected, qvl_request_info* request);
    int (*qvl_protect)(qvl_obj* self, qvl_protect_stub* stub);
    int (*qvl_is_servlet_uri)(qvl_obj* self, int* is_servlet, const char* uri, const char* host,
                              int port);
    int (*qvl_service)(qvl_obj* self, qvl_request_stub* stub);
    int (*qvl_run_servlet)(qvl_obj* self, qvl_request_stub* stub, qvl_servlet_data* servlet);
    int (*qvl_destroy)(qvl_obj* self, qvl_obj** address); /* clears *address */
};

/* Exports of the router library, "qvl_init" and "qvl_get_instance". */
typedef int (*qvl_init_fn)(qvl_obj** obj, se_init_data* init, int kind);
typedef void* (*qvl_get_instance_fn)(void);

#ifdef __cplusplus
}  // extern "C"

#include <type_traits>

// The records cross library boundaries: their order and field types are fixed.
#define QVL_FIELD(T, f, type) static_assert(std::is_same<decltype(T::f), type>::value, #T "." #f)
#define QVL_ORDER(T, a, b) static_assert(offsetof(T, a) < offsetof(T, b), #T ": " #a " before " #b)
#define QVL_SLOT(T, f, n) static_assert(offsetof(T, f) == (n) * sizeof(void*), #T "." #f " slot")

static_assert(sizeof(int) == 4, "32-bit int fields");

QVL_FIELD(qvl_logger, id, int);
QVL_FIELD(qvl_logger, file_holder, qvl_log_file*);
QVL_FIELD(qvl_logger, level_mask, int);
QVL_FIELD(qvl_logger, next, qvl_logger*);
QVL_FIELD(qvl_logger, sink, qvl_sink_fn);
QVL_ORDER(qvl_logger, id, file_holder);
QVL_ORDER(qvl_logger, file_holder, level_mask);
QVL_ORDER(qvl_logger, level_mask, next);
QVL_ORDER(qvl_logger, next, sink);

QVL_FIELD(qvl_props, values, char**);
QVL_FIELD(qvl_props, keys, char**);
QVL_FIELD(qvl_props, count, int);
QVL_FIELD(qvl_props, capacity, int);
QVL_FIELD(qvl_props, validated, int);
QVL_ORDER(qvl_props, values, keys);
QVL_ORDER(qvl_props, keys, count);
QVL_ORDER(qvl_props, count, capacity);
QVL_ORDER(qvl_props, capacity, validated);

QVL_FIELD(qvl_pool, size, int);
QVL_FIELD(qvl_pool, pos, int);
QVL_FIELD(qvl_pool, buf, char*);
QVL_FIELD(qvl_pool, dyn_size, int);
QVL_FIELD(qvl_pool, dyn_pos, int);
QVL_FIELD(qvl_pool, dynamic, void**);
QVL_ORDER(qvl_pool, size, pos);
QVL_ORDER(qvl_pool, pos, buf);
QVL_ORDER(qvl_pool, buf, dyn_size);
QVL_ORDER(qvl_pool, dyn_size, dyn_pos);
QVL_ORDER(qvl_pool, dyn_pos, dynamic);

QVL_FIELD(qvl_host_entry, host_id, int);
QVL_FIELD(qvl_host_entry, unused, const void*);
QVL_FIELD(qvl_host_entry, count, int);
QVL_FIELD(qvl_host_entry, keys, const char**);
QVL_FIELD(qvl_host_entry, values, const char**);
QVL_ORDER(qvl_host_entry, host_id, unused);
QVL_ORDER(qvl_host_entry, unused, count);
QVL_ORDER(qvl_host_entry, count, keys);
QVL_ORDER(qvl_host_entry, keys, values);

QVL_FIELD(qvl_host_map, version, int);
QVL_FIELD(qvl_host_map, flag, int);
QVL_FIELD(qvl_host_map, hosts, qvl_host_entry*);
QVL_FIELD(qvl_host_map, host_count, int);
QVL_ORDER(qvl_host_map, version, flag);
QVL_ORDER(qvl_host_map, flag, hosts);
QVL_ORDER(qvl_host_map, hosts, host_count);

QVL_FIELD(se_init_data, version, int);
QVL_FIELD(se_init_data, number1, int);
QVL_FIELD(se_init_data, number2, int);
QVL_FIELD(se_init_data, number3, int);
QVL_FIELD(se_init_data, boot_props, const char*);
QVL_FIELD(se_init_data, default_port, int);
QVL_FIELD(se_init_data, default_server_name, const char*);
QVL_FIELD(se_init_data, default_server_software, const char*);
QVL_FIELD(se_init_data, url_map, qvl_host_map);
QVL_FIELD(se_init_data, mime_map, qvl_host_map);
QVL_FIELD(se_init_data, logger, qvl_logger*);
QVL_ORDER(se_init_data, version, number1);
QVL_ORDER(se_init_data, number1, number2);
QVL_ORDER(se_init_data, number2, number3);
QVL_ORDER(se_init_data, number3, boot_props);
QVL_ORDER(se_init_data, boot_props, default_port);
QVL_ORDER(se_init_data, default_port, default_server_name);
QVL_ORDER(se_init_data, default_server_name, default_server_software);
QVL_ORDER(se_init_data, default_server_software, url_map);
QVL_ORDER(se_init_data, url_map, mime_map);
QVL_ORDER(se_init_data, mime_map, logger);

// The request fields: the same types and places in both stub forms.
#define QVL_REQUEST_FIELD(f, type)                                                \
    QVL_FIELD(qvl_request_stub, f, type);                                         \
    QVL_FIELD(qvl_protect_stub, f, type);                                         \
    static_assert(offsetof(qvl_request_stub, f) == offsetof(qvl_protect_stub, f), \
                  #f " at one place in both stubs")
QVL_REQUEST_FIELD(version, int);
QVL_REQUEST_FIELD(context, void*);
QVL_REQUEST_FIELD(scheme, const char*);
QVL_REQUEST_FIELD(method, const char*);
QVL_REQUEST_FIELD(protocol, const char*);
QVL_REQUEST_FIELD(req_uri, const char*);
QVL_REQUEST_FIELD(remote_addr, const char*);
QVL_REQUEST_FIELD(remote_host, const char*);
QVL_REQUEST_FIELD(remote_user, const char*);
QVL_REQUEST_FIELD(auth_type, const char*);
QVL_REQUEST_FIELD(query_string, const char*);
QVL_REQUEST_FIELD(server_name, const char*);
QVL_REQUEST_FIELD(server_port, int);
QVL_REQUEST_FIELD(is_ssl, int);
QVL_REQUEST_FIELD(ssl_cert, const unsigned char*);
QVL_REQUEST_FIELD(ssl_cert_len, int);
QVL_REQUEST_FIELD(cipher, const char*);
QVL_REQUEST_FIELD(content_type, const char*);
QVL_REQUEST_FIELD(content_length, int);
QVL_REQUEST_FIELD(header_names, const char**);
QVL_REQUEST_FIELD(header_values, const char**);
QVL_REQUEST_FIELD(num_headers, int);
#undef QVL_REQUEST_FIELD
QVL_ORDER(qvl_request_stub, version, context);
QVL_ORDER(qvl_request_stub, context, scheme);
QVL_ORDER(qvl_request_stub, scheme, method);
QVL_ORDER(qvl_request_stub, method, protocol);
QVL_ORDER(qvl_request_stub, protocol, req_uri);
QVL_ORDER(qvl_request_stub, req_uri, remote_addr);
QVL_ORDER(qvl_request_stub, remote_addr, remote_host);
QVL_ORDER(qvl_request_stub, remote_host, remote_user);
QVL_ORDER(qvl_request_stub, remote_user, auth_type);
QVL_ORDER(qvl_request_stub, auth_type, query_string);
QVL_ORDER(qvl_request_stub, query_string, server_name);
QVL_ORDER(qvl_request_stub, server_name, server_port);
QVL_ORDER(qvl_request_stub, server_port, is_ssl);
QVL_ORDER(qvl_request_stub, is_ssl, ssl_cert);
QVL_ORDER(qvl_request_stub, ssl_cert, ssl_cert_len);
QVL_ORDER(qvl_request_stub, ssl_cert_len, cipher);
QVL_ORDER(qvl_request_stub, cipher, content_type);
QVL_ORDER(qvl_request_stub, content_type, content_length);
QVL_ORDER(qvl_request_stub, content_length, header_names);
QVL_ORDER(qvl_request_stub, header_names, header_values);
QVL_ORDER(qvl_request_stub, header_values, num_headers);

QVL_FIELD(qvl_request_stub, host_id, int);
QVL_FIELD(qvl_request_stub, cred_buf, const unsigned char*);
QVL_FIELD(qvl_request_stub, cred_buf_len, int);
QVL_FIELD(qvl_request_stub, reserved, int);
QVL_ORDER(qvl_request_stub, num_headers, host_id);
QVL_ORDER(qvl_request_stub, host_id, cred_buf);
QVL_ORDER(qvl_request_stub, cred_buf, cred_buf_len);
QVL_ORDER(qvl_request_stub, cred_buf_len, reserved);
QVL_ORDER(qvl_request_stub, reserved, get_doc_root);
QVL_ORDER(qvl_request_stub, get_doc_root, read);
QVL_ORDER(qvl_request_stub, read, alias_translation);
QVL_ORDER(qvl_request_stub, alias_translation, mime_translation);
QVL_ORDER(qvl_request_stub, mime_translation, write);
QVL_ORDER(qvl_request_stub, write, prepare_for_write);
QVL_ORDER(qvl_request_stub, prepare_for_write, send_error);
QVL_ORDER(qvl_request_stub, send_error, malloc);

QVL_ORDER(qvl_protect_stub, num_headers, alias_translation);
QVL_ORDER(qvl_protect_stub, alias_translation, mime_translation);
QVL_ORDER(qvl_protect_stub, mime_translation, reject);
QVL_ORDER(qvl_protect_stub, reject, add_header);
QVL_ORDER(qvl_protect_stub, add_header, set_security_variables);
QVL_ORDER(qvl_protect_stub, set_security_variables, malloc);

QVL_FIELD(qvl_servlet_data, version, int);
QVL_FIELD(qvl_servlet_data, servlet_name, const char*);
QVL_FIELD(qvl_servlet_data, servlet_code, const char*);
QVL_FIELD(qvl_servlet_data, code_base, const char*);
QVL_FIELD(qvl_servlet_data, reserved, const void*);
QVL_FIELD(qvl_servlet_data, init_names, const char**);
QVL_FIELD(qvl_servlet_data, init_values, const char**);
QVL_FIELD(qvl_servlet_data, init_count, int);
QVL_FIELD(qvl_servlet_data, extra_names, const char**);
QVL_FIELD(qvl_servlet_data, extra_values, const char**);
QVL_FIELD(qvl_servlet_data, extra_count, int);
QVL_ORDER(qvl_servlet_data, version, servlet_name);
QVL_ORDER(qvl_servlet_data, servlet_name, servlet_code);
QVL_ORDER(qvl_servlet_data, servlet_code, code_base);
QVL_ORDER(qvl_servlet_data, code_base, reserved);
QVL_ORDER(qvl_servlet_data, reserved, init_names);
QVL_ORDER(qvl_servlet_data, init_names, init_values);
QVL_ORDER(qvl_servlet_data, init_values, init_count);
QVL_ORDER(qvl_servlet_data, init_count, extra_names);
QVL_ORDER(qvl_servlet_data, extra_names, extra_values);
QVL_ORDER(qvl_servlet_data, extra_values, extra_count);

QVL_SLOT(se_interface, state, 0);
QVL_SLOT(se_interface, verify, 1);
QVL_SLOT(se_interface, init, 2);
QVL_SLOT(se_interface, destroy, 3);
QVL_SLOT(se_interface, pass_init_request, 4);
QVL_SLOT(se_interface, mediate_service, 5);
static_assert(sizeof(se_interface) == 6 * sizeof(void*), "six slots");

QVL_FIELD(qvl_request_info, uri, const char*);
QVL_FIELD(qvl_request_info, host, const char*);
QVL_FIELD(qvl_request_info, method, const char*);
QVL_FIELD(qvl_request_info, port, int);
QVL_ORDER(qvl_request_info, uri, host);
QVL_ORDER(qvl_request_info, host, method);
QVL_ORDER(qvl_request_info, method, port);

QVL_SLOT(qvl_obj, qvl_is_request_protected, 2);
QVL_SLOT(qvl_obj, qvl_protect, 3);
QVL_SLOT(qvl_obj, qvl_is_servlet_uri, 4);
QVL_SLOT(qvl_obj, qvl_service, 5);
QVL_SLOT(qvl_obj, qvl_run_servlet, 6);
QVL_SLOT(qvl_obj, qvl_destroy, 7);

#undef QVL_FIELD
#undef QVL_ORDER
#undef QVL_SLOT

#endif /* __cplusplus */

#endif
