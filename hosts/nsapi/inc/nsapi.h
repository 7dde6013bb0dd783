/*
 * The server application function interface that nshost offers its modules:
 * parameter blocks, the session and request records, the input buffer and
 * the function table "__nsapi30_table" that the program exports. A module
 * calls the functions through the table, by the names below.
 */
#ifndef NSAPI_H
#define NSAPI_H

#ifdef __cplusplus
extern "C" {
#endif

/* Results of a server application function. */
#define REQ_PROCEED 0
#define REQ_ABORTED -1
#define REQ_NOACTION -2
#define REQ_EXIT -3

/* netbuf_getc at the end of the input; net_write's failure. */
#define IO_EOF -1
#define IO_ERROR -1

/* Degrees of log_error. */
#define LOG_WARN 0
#define LOG_MISCONFIG 1
#define LOG_SECURITY 2
#define LOG_FAILURE 3
#define LOG_CATASTROPHE 4
#define LOG_INFORM 5

typedef struct pb_param {
    char* name;
    char* value;
} pb_param;

struct pb_entry {
    pb_param* param;
    struct pb_entry* next;
};

/* Entries hang in hsize lists; a walk over ht[0] .. ht[hsize - 1] meets
 * every entry once, in the block's order. */
typedef struct pblock {
    int hsize;
    struct pb_entry** ht;
} pblock;

typedef struct netbuf netbuf;
typedef void* SYS_NETFD;

typedef struct Session {
    pblock* client; /* "ip", and on a secure listener "cipher" and "secret-keysize" */
    SYS_NETFD csd;  /* the connection, for net_write */
    netbuf* inbuf;  /* the request body, for netbuf_getc */
} Session;

typedef struct Request {
    pblock* vars;    /* "path", "auth-user", "auth-type", "auth-cert", ... */
    pblock* reqpb;   /* "method", "uri", "protocol", "query", "clf-request" */
    int loadhdrs;
    pblock* headers; /* the request headers, names in lower case */
    int senthdrs;
    pblock* srvhdrs; /* the response headers */
} Request;

typedef struct conf_global_vars_s {
    int Vport;
    char* Vserver_hostname;
} conf_global_vars_s;

typedef int SAF(pblock* pb, Session* sn, Request* rq);

typedef struct nsapi_function_table {
    char* (*f_pblock_findval)(const char* name, pblock* pb);
    pb_param* (*f_pblock_remove)(const char* name, pblock* pb);
    void (*f_param_free)(pb_param* pp);
    pb_param* (*f_pblock_nvinsert)(const char* name, const char* value, pblock* pb);
    /* The block as name="value" words, appended to str (or new); system_free it. */
    char* (*f_pblock_pblock2str)(pblock* pb, char* str);
    void (*f_system_free)(void* ptr);
    conf_global_vars_s* (*f_conf_getglobals)(void);
    const char* (*f_system_version)(void);
    char* (*f_session_dns)(Session* sn);
    /* A new text (system_free it), or NULL when the path has no file. */
    char* (*f_request_translate_uri)(const char* uri, Session* sn);
    int (*f_protocol_status)(Session* sn, Request* rq, int n, const char* r);
    int (*f_protocol_start_response)(Session* sn, Request* rq);
    int (*f_net_write)(SYS_NETFD sd, const char* buf, int sz);
    const char* (*f_system_errmsg)(void);
    int (*f_netbuf_getc)(netbuf* buf);
    int (*f_log_error)(int degree, const char* func, Session* sn, Request* rq,
                       const char* fmt, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 5, 6)))
#endif
        ;
} nsapi_function_table;

extern nsapi_function_table* __nsapi30_table;

#define pblock_findval (*__nsapi30_table->f_pblock_findval)
#define pblock_remove (*__nsapi30_table->f_pblock_remove)
#define param_free (*__nsapi30_table->f_param_free)
#define pblock_nvinsert (*__nsapi30_table->f_pblock_nvinsert)
#define pblock_pblock2str (*__nsapi30_table->f_pblock_pblock2str)
#define system_free (*__nsapi30_table->f_system_free)
#define conf_getglobals (*__nsapi30_table->f_conf_getglobals)
#define system_version (*__nsapi30_table->f_system_version)
#define session_dns (*__nsapi30_table->f_session_dns)
#define request_translate_uri (*__nsapi30_table->f_request_translate_uri)
#define protocol_status (*__nsapi30_table->f_protocol_status)
#define protocol_start_response (*__nsapi30_table->f_protocol_start_response)
#define net_write (*__nsapi30_table->f_net_write)
#define system_errmsg (*__nsapi30_table->f_system_errmsg)
#define netbuf_getc (*__nsapi30_table->f_netbuf_getc)
#define log_error (*__nsapi30_table->f_log_error)

#ifdef __cplusplus
}
#endif

#endif
