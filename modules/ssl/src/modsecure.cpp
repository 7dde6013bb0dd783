// The module record of the SSL module: its only export.
#include "modsecure.h"
#include "sslconfig.h"
#include "sslinit.h"

extern "C" {

MODULE_VAR_EXPORT module orvo_ssl_module = {
    MODULE_MAGIC_NUMBER_MAJOR,
    MODULE_MAGIC_NUMBER_MINOR,
    -1,
    "mod_orvo_ssl",
    nullptr,
    nullptr,
    MODULE_MAGIC_COOKIE,
    ssl_init,                  // init
    ssl_create_dir_config,     // per-directory record
    ssl_merge_dir_config,      // merge of per-directory records
    ssl_create_server_config,  // per-server record
    ssl_merge_server_config,   // merge of a virtual host with the main server
    ssl_commands,              // directives
    nullptr,                   // no content handlers
    nullptr,                   // translate_handler
    ssl_check_user_id,         // check_user_id
    nullptr,                   // auth_checker
    ssl_access_checker,        // access_checker
    nullptr,                   // type_checker
    nullptr,                   // fixer_upper
    nullptr,                   // logger
    nullptr,                   // header_parser
    nullptr,                   // child_init
    nullptr,                   // child_exit
    ssl_post_read_request,     // post_read_request
};
}
