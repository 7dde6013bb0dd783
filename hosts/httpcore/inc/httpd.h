// The records of the HTTP server core (server, connection, request), its
// result codes and its utility functions, as modules of the 1.3 module
// interface use them.
#ifndef AP_HTTPD_H
#define AP_HTTPD_H

#include <netinet/in.h>
#include <regex.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

#include "alloc.h"
#include "buff.h"

AP_BEGIN_DECLS

#define SERVER_BASEVERSION "Apache/1.3.12"
#define DEFAULT_HTTP_PORT 80
#define MAX_STRING_LEN 8192
#define HUGE_STRING_LEN 8192
#define DOCUMENT_LOCATION "/usr/local/apache/htdocs"
#define DEFAULT_TIMEOUT 300
#define DEFAULT_TYPE "text/plain"

// Bounds on what a client may send.
#define DEFAULT_LIMIT_REQUEST_LINE 8190
#define DEFAULT_LIMIT_REQUEST_FIELDSIZE 8190
#define DEFAULT_LIMIT_REQUEST_FIELDS 100

// Results of hooks and handlers; anything else is an HTTP status.
#define DECLINED -1
#define DONE -2
#define OK 0

#define HTTP_CONTINUE 100
#define HTTP_OK 200
#define HTTP_MOVED_PERMANENTLY 301
#define HTTP_MOVED_TEMPORARILY 302
#define HTTP_NOT_MODIFIED 304
#define HTTP_BAD_REQUEST 400
#define HTTP_UNAUTHORIZED 401
#define HTTP_FORBIDDEN 403
#define HTTP_NOT_FOUND 404
#define HTTP_METHOD_NOT_ALLOWED 405
#define HTTP_REQUEST_TIME_OUT 408
#define HTTP_LENGTH_REQUIRED 411
#define HTTP_REQUEST_ENTITY_TOO_LARGE 413
#define HTTP_REQUEST_URI_TOO_LARGE 414
#define HTTP_INTERNAL_SERVER_ERROR 500
#define HTTP_NOT_IMPLEMENTED 501
#define HTTP_SERVICE_UNAVAILABLE 503
#define HTTP_VERSION_NOT_SUPPORTED 505

#define REDIRECT HTTP_MOVED_TEMPORARILY
#define AUTH_REQUIRED HTTP_UNAUTHORIZED
#define FORBIDDEN HTTP_FORBIDDEN
#define NOT_FOUND HTTP_NOT_FOUND
#define BAD_REQUEST HTTP_BAD_REQUEST
#define SERVER_ERROR HTTP_INTERNAL_SERVER_ERROR
#define NOT_IMPLEMENTED HTTP_NOT_IMPLEMENTED

#define M_GET 0
#define M_PUT 1
#define M_POST 2
#define M_DELETE 3
#define M_CONNECT 4
#define M_OPTIONS 5
#define M_TRACE 6
#define M_INVALID 7
#define METHODS 8

#define CGI_MAGIC_TYPE "application/x-httpd-cgi"
#define DIR_MAGIC_TYPE "httpd/unix-directory"

// Remote-host lookup kinds of ap_get_remote_host.
#define REMOTE_HOST 0
#define REMOTE_NAME 1
#define REMOTE_NOLOOKUP 2
#define REMOTE_DOUBLE_REV 3

typedef struct server_addr_rec {
    struct server_addr_rec* next;
    struct in_addr host_addr;  // INADDR_ANY for "*"
    unsigned short host_port;  // 0 for any port
    char* virthost;            // the text it was written as
} server_addr_rec;

struct server_rec {
    server_rec* next;  // the core's server list: the main server first
    const char* defn_name;
    unsigned defn_line_number;
    char* srm_confname;
    char* access_confname;
    char* server_admin;
    char* server_hostname;
    unsigned short port;  // the port the server answers on
    char* error_fname;
    FILE* error_log;
    int loglevel;
    int is_virtual;
    void* module_config;    // per-server records, by module index
    void* lookup_defaults;  // per-directory records outside any section
    server_addr_rec* addrs;
    int timeout;             // seconds
    int keep_alive_timeout;  // seconds
    int keep_alive_max;
    int keep_alive;
    int send_buffer_size;
    char* path;
    int pathlen;
    array_header* names;  // ServerAlias
    array_header* wild_names;
    uid_t server_uid;
    gid_t server_gid;
    int limit_req_line;
    int limit_req_fieldsize;
    int limit_req_fields;
    // Extensions, written by the SNMP module.
    int32_t snmp_vhost_index;  // 0 to 29
    void* snmp_stats;
};

struct conn_rec {
    pool* pool;
    server_rec* server;       // the host the request names, or the address's
    server_rec* base_server;  // the host of the connection's address
    void* vhost_lookup_data;
    int child_num;  // the worker thread's scoreboard slot
    BUFF* client;
    struct sockaddr_in local_addr;
    struct sockaddr_in remote_addr;
    char* remote_ip;
    char* remote_host;
    char* remote_logname;
    char* user;          // set by authentication
    char* ap_auth_type;  // set by authentication
    unsigned aborted : 1;
    signed int keepalive : 2;
    unsigned doublereverse : 2;
    int keepalives;
    char* local_ip;
    char* local_host;
};

typedef struct request_rec request_rec;

struct request_rec {
    pool* pool;
    conn_rec* connection;
    server_rec* server;
    request_rec* next;  // internal redirects
    request_rec* prev;
    request_rec* main;  // the request a sub-request was made for
    char* the_request;  // the request line
    int assbackwards;   // HTTP/0.9
    int proxyreq;
    int header_only;  // HEAD
    char* protocol;
    int proto_num;  // 1000 * major + minor
    const char* hostname;
    time_t request_time;
    const char* status_line;  // "404 Not Found"; null: from status
    int status;
    const char* method;
    int method_number;
    int allowed;
    int sent_bodyct;
    long bytes_sent;
    time_t mtime;
    int chunked;  // the response goes out chunked
    int byterange;
    char* boundary;
    const char* range;
    long clength;
    long remaining;  // body bytes still to read
    long read_length;
    int read_body;  // REQUEST_NO_BODY, ...
    int read_chunked;
    unsigned expecting_100;
    table* headers_in;
    table* headers_out;
    table* err_headers_out;  // sent with errors too
    table* subprocess_env;
    table* notes;
    const char* content_type;
    const char* handler;
    const char* content_encoding;
    const char* content_language;
    array_header* content_languages;
    char* vlist_validator;
    int no_cache;
    int no_local_copy;
    char* unparsed_uri;
    char* uri;
    char* filename;
    char* path_info;
    char* args;
    struct stat finfo;  // st_mode 0: no such file
    void* per_dir_config;
    void* request_config;
    const void* htaccess;
    char* case_preserved_filename;
};

// Strings and words.
API_EXPORT(char*) ap_getword(pool* p, const char** line, char stop);
API_EXPORT(char*) ap_getword_nc(pool* p, char** line, char stop);
API_EXPORT(char*) ap_getword_white(pool* p, const char** line);
API_EXPORT(char*) ap_getword_nulls(pool* p, const char** line, char stop);
API_EXPORT(char*) ap_getword_conf(pool* p, const char** line);  // quotes and escapes
API_EXPORT(void) ap_str_tolower(char* s);
API_EXPORT(int) ap_ind(const char* s, char c);
API_EXPORT(int) ap_rind(const char* s, char c);
API_EXPORT(int) ap_is_url(const char* u);
API_EXPORT(int) ap_unescape_url(char* url);  // 0, or 400 for a bad escape or "%00"
API_EXPORT(char*) ap_escape_path_segment(pool* p, const char* s);
API_EXPORT(char*) ap_os_escape_path(pool* p, const char* path, int partial);
#define ap_escape_uri(p, path) ap_os_escape_path(p, path, 1)
API_EXPORT(char*) ap_escape_html(pool* p, const char* s);
// A backslash before every character a shell reads as its own.
API_EXPORT(char*) ap_escape_shell_cmd(pool* p, const char* s);
// POSIX regular expressions freed with the pool; null when pattern does not compile.
API_EXPORT(regex_t*) ap_pregcomp(pool* p, const char* pattern, int cflags);
API_EXPORT(void) ap_pregfree(pool* p, regex_t* reg);
API_EXPORT(int)
ap_regexec(const regex_t* preg, const char* string, size_t nmatch, regmatch_t pmatch[], int eflags);
API_EXPORT(char*) ap_make_full_path(pool* p, const char* dir, const char* file);
API_EXPORT(int) ap_os_is_path_absolute(const char* file);
API_EXPORT(void) ap_no2slash(char* name);
API_EXPORT(void) ap_getparents(char* name);
API_EXPORT(int) ap_is_directory(const char* name);
API_EXPORT(char*) ap_server_root_relative(pool* p, char* file);
// "\" read as "/", repeated separators and "." dropped, ".." resolved in the
// text, no trailing "/"; case kept (names here differ by case).
API_EXPORT(char*) ap_os_canonical_filename(pool* p, const char* file);
API_EXPORT(char*) ap_os_case_canonical_filename(pool* p, const char* file);
// 0 when str matches exp ("*" any run, "?" one character), else non-zero.
API_EXPORT(int) ap_strcmp_match(const char* str, const char* exp);
API_EXPORT(int) ap_strcasecmp_match(const char* str, const char* exp);

// Times: the text the core uses in its log lines and headers.
API_EXPORT(char*) ap_get_time(void);  // "Tue Apr 13 09:26:44 1999", this thread's buffer
API_EXPORT(char*) ap_ht_time(pool* p, time_t t, const char* fmt, int gmt);

// Base64, MD5 and password hashes.
API_EXPORT(int) ap_base64encode_len(int len);
API_EXPORT(int) ap_base64encode(char* coded, const char* plain, int len);  // length, with NUL
API_EXPORT(int) ap_base64decode_len(const char* coded);
API_EXPORT(int) ap_base64decode(char* plain, const char* coded);  // decoded length
API_EXPORT(char*) ap_md5(pool* p, const unsigned char* string);   // 32 hex digits
API_EXPORT(char*) ap_md5_binary(pool* p, const unsigned char* buf, int len);
// "$apr1$salt$hash" of pw (salt up to 8 characters, "$apr1$" prefix optional).
API_EXPORT(void)
ap_MD5Encode(const unsigned char* pw, const unsigned char* salt, char* result, size_t nbytes);
// NULL when passwd matches hash, else a reason. Only "$apr1$" hashes match.
API_EXPORT(char*) ap_validate_password(const char* passwd, const char* hash);

// Configuration files, read line by line: lines up to 8192 characters.
typedef struct {
    int (*getch)(void* param);
    void* (*getstr)(void* buf, size_t bufsiz, void* param);
    int (*close)(void* param);
    void* param;
    const char* name;
    unsigned line_number;
} configfile_t;

API_EXPORT(configfile_t*) ap_pcfg_openfile(pool* p, const char* name);
// 0 with the next line (trimmed, continuation lines joined), 1 at the end.
API_EXPORT(int) ap_cfg_getline(char* buf, size_t bufsize, configfile_t* cfp);
API_EXPORT(int) ap_cfg_closefile(configfile_t* cfp);
API_EXPORT(FILE*) ap_pfopen(pool* p, const char* name, const char* fmode);
API_EXPORT(int) ap_pfclose(pool* p, FILE* fd);

API_EXPORT(const char*) ap_get_server_name(request_rec* r);
API_EXPORT(unsigned) ap_get_server_port(const request_rec* r);
API_EXPORT(char*) ap_construct_url(pool* p, const char* uri, request_rec* r);
API_EXPORT(const char*) ap_get_server_version(void);
API_EXPORT(int) ap_method_number_of(const char* method);

AP_END_DECLS

#endif
