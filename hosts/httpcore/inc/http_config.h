// Modules, their directives and their per-server and per-directory records.
#ifndef AP_HTTP_CONFIG_H
#define AP_HTTP_CONFIG_H

#include "httpd.h"

AP_BEGIN_DECLS

// How a directive's arguments reach its function (cmd is the cmd_parms,
// mconfig the module's per-directory record of the section, or null):
enum cmd_how {
    RAW_ARGS,  // (cmd, mconfig, const char* rest_of_line)
    TAKE1,     // (cmd, mconfig, const char* w)
    TAKE2,     // (cmd, mconfig, w1, w2)
    ITERATE,   // once per word: (cmd, mconfig, w)
    ITERATE2,  // once per word after the first: (cmd, mconfig, w1, w)
    FLAG,      // On or Off: (cmd, mconfig, int)
    NO_ARGS,   // (cmd, mconfig)
    TAKE12,    // (cmd, mconfig, w1, w2 or null)
    TAKE3,
    TAKE23,
    TAKE123,
    TAKE13
};

typedef const char* (*cmd_func)();
// A directive function as the table holds it (through the type that
// converts to any other without a warning).
#define AP_CMD_FUNC(f) ((cmd_func)(void (*)(void))(f))

typedef struct command_struct {
    const char* name;
    const char* (*func)();  // cast from its real type, per args_how
    void* cmd_data;         // handed on as cmd->info
    int req_override;       // where it may stand: the OR_ and *_CONF bits
    enum cmd_how args_how;
    const char* errmsg;  // usage text
} command_rec;

#define OR_NONE 0
#define OR_LIMIT 1
#define OR_OPTIONS 2
#define OR_FILEINFO 4
#define OR_AUTHCFG 8
#define OR_INDEXES 16
#define OR_UNSET 32
#define ACCESS_CONF 64  // inside <Directory> and <Location>
#define RSRC_CONF 128   // the server configuration and <VirtualHost>
#define OR_ALL (OR_LIMIT | OR_OPTIONS | OR_FILEINFO | OR_AUTHCFG | OR_INDEXES)

// A directive function's answer that hands the same directive on to the next
// module that has it.
#define DECLINE_CMD "\a\b"

typedef struct {
    void* info;
    int override;  // the bits of the place being read
    int limited;
    configfile_t* config_file;
    pool* pool;
    struct pool* temp_pool;
    server_rec* server;
    char* path;  // the section's path or URL; null outside sections
    const command_rec* cmd;
    const char* end_token;
} cmd_parms;

typedef struct {
    const char* content_type;  // a handler name or a content type, "type/*" or "*/*"
    int (*handler)(request_rec*);
} handler_rec;

typedef struct module_struct {
    int version;
    int minor_version;
    int module_index;
    const char* name;
    void* dynamic_load_handle;
    struct module_struct* next;
    unsigned long magic;

    void (*init)(server_rec* s, pool* p);
    void* (*create_dir_config)(pool* p, char* dir);
    void* (*merge_dir_config)(pool* p, void* base_conf, void* new_conf);
    void* (*create_server_config)(pool* p, server_rec* s);
    void* (*merge_server_config)(pool* p, void* base_conf, void* new_conf);
    const command_rec* cmds;
    const handler_rec* handlers;
    int (*translate_handler)(request_rec*);
    int (*ap_check_user_id)(request_rec*);
    int (*auth_checker)(request_rec*);
    int (*access_checker)(request_rec*);
    int (*type_checker)(request_rec*);
    int (*fixer_upper)(request_rec*);
    int (*logger)(request_rec*);
    int (*header_parser)(request_rec*);
    void (*child_init)(server_rec* s, pool* p);
    void (*child_exit)(server_rec* s, pool* p);
    int (*post_read_request)(request_rec*);
} module;

#define MODULE_MAGIC_NUMBER_MAJOR 19990320
#define MODULE_MAGIC_NUMBER_MINOR 8
#define MODULE_MAGIC_NUMBER MODULE_MAGIC_NUMBER_MAJOR
#define MODULE_MAGIC_COOKIE 0x41503133UL  // "AP13"

#define STANDARD_MODULE_STUFF                                                       \
    MODULE_MAGIC_NUMBER_MAJOR, MODULE_MAGIC_NUMBER_MINOR, -1, __FILE__, NULL, NULL, \
        MODULE_MAGIC_COOKIE

API_EXPORT(void*) ap_get_module_config(void* conf_vector, module* m);
API_EXPORT(void) ap_set_module_config(void* conf_vector, module* m, void* val);

// Ready-made directive functions: cmd_data is the field's offset in mconfig.
API_EXPORT_NONSTD(const char*) ap_set_string_slot(cmd_parms* cmd, char* mconfig, char* arg);
API_EXPORT_NONSTD(const char*) ap_set_string_slot_lower(cmd_parms* cmd, char* mconfig, char* arg);
API_EXPORT_NONSTD(const char*) ap_set_flag_slot(cmd_parms* cmd, char* mconfig, int arg);
API_EXPORT_NONSTD(const char*) ap_set_file_slot(cmd_parms* cmd, char* mconfig, char* arg);

// Null when the directive may stand where it is, else the error text.
#define NOT_IN_VIRTUALHOST 1
#define NOT_IN_LIMIT 2
#define NOT_IN_DIRECTORY 4
#define NOT_IN_LOCATION 8
#define NOT_IN_FILES 16
#define NOT_IN_DIR_LOC_FILE (NOT_IN_DIRECTORY | NOT_IN_LOCATION | NOT_IN_FILES)
#define GLOBAL_ONLY (NOT_IN_VIRTUALHOST | NOT_IN_LIMIT | NOT_IN_DIR_LOC_FILE)
API_EXPORT(const char*) ap_check_cmd_context(cmd_parms* cmd, unsigned forbidden);

API_EXPORT(module*) ap_find_linked_module(const char* name);
API_EXPORT(const char*) ap_find_module_name(module* m);

extern API_VAR_EXPORT module* top_module;
extern API_VAR_EXPORT char ap_server_root[MAX_STRING_LEN];

AP_END_DECLS

#endif
