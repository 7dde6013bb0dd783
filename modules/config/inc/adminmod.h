// The administration module around the model: its directives and state
// cookies, the form-field table and its write handlers, the target server's
// program, modules and services, and the TEMO protocol.
#ifndef ADMINMOD_H
#define ADMINMOD_H

#include <cstdint>
#include <string>

#include "adminconf.h"
#include "http_config.h"

extern "C" module orvo_admin_module;

// The administration state of one browser session, carried in four cookies.
struct ac_state {
    char* cont;  // AAT_CONT, "&"
    char* task;  // AAT_TASK, ""
    char* root;  // AAT_ROOT, ""
    long time;   // AAT_TIME, 0
    int cont_changed;
    int task_changed;
    int root_changed;
    int time_changed;
};

// The module's per-server record of this request's server (null outside one).
admin_server_conf* ac_admin_conf(request_rec* r);

ac_admin_root* ac_get_admin_root(request_rec* r, const char* alias);
void ac_read_cookies(request_rec* r, ac_state* st);
void ac_send_cookies(request_rec* r, ac_state* st);
void ac_refresh_time(request_rec* r, const char* server_config, ac_state* st);
void ac_task_from_page(request_rec* r, ac_state* st);

// The request may change files: Basic authentication named a user.
// Otherwise 403 is the answer and the refusal is logged.
int ac_require_user(request_rec* r);
// Neither Origin nor Referer names another scheme, host or port than the request's own.
int ac_same_origin(request_rec* r);
// A page whose file path holds a DenyRemote fragment, asked from another address.
int ac_remote_denied(request_rec* r, const char* path);

// ac_process_form_data's answer when it refused to write: the caller answers 403.
enum { AC_FORM_REFUSED = -2 };
// writes: the caller lets write handlers run (a POST of the console or of a page).
int ac_process_form_data(request_rec* r, ac_obj* root, ac_state* st, int writes);

// ---- Modules of the target server ----

struct ac_module_row {
    const char* source;
    const char* record;
    const char* library;
    int flag1;
    int active;  // the rows' initial active flags; per request: ac_module_active
    int flag3;
};
enum { AC_MODULE_ROWS = 43, AC_MODULE_ORDER = 35, AC_ROW_CORE = 41, AC_ROW_ADMIN = 42 };
extern const ac_module_row ac_module_table[AC_MODULE_ROWS];
extern const int ac_module_order[AC_MODULE_ORDER];
// Set per request by ac_mark_active_modules, kept per thread so requests never share it.
int ac_module_active(const ac_module_row* row);

struct ac_module_entry {
    char* source;
    char* record;
    char* library;
    int compiled;
    int active;
    ac_module_entry* next;
};

int ac_exec_apache_cmd(request_rec* r, const char* alias, const char* cmdline, char** output,
                       int* syserr, int own_program);
// A test seam: how long a run of the target's program may take.
extern std::uint32_t ac_exec_time_limit_ms;
char** ac_get_compiled_modules(request_rec* r, const char* alias, int* count);
int ac_get_modules(request_rec* r, ac_obj* root, const char* alias, ac_module_entry** out,
                   int walk);
int ac_mark_active_modules(request_rec* r, ac_obj* root, const char* alias);
enum { AC_HAS_SOURCE = 1, AC_HAS_RECORD = 2, AC_HAS_LIBRARY = 4 };
int ac_module_list_has(const ac_module_entry* list, const char* text, int kind);
int ac_list_modules(request_rec* r, ac_obj* root, const char* alias, ac_module_entry** out);
long GetPidfileNum(request_rec* r, ac_obj* root, const char* alias);
char* ac_pid_file_path(request_rec* r, ac_obj* root, const char* alias);
int ac_install_service(const char* name, const char* conf_file);
int ac_remove_service(const char* name);
int ac_service_exists(const char* name);

// ---- Form fields ----

// clang-format off
enum ac_display_id {
    AC_D_NONE,
    AC_D_DoRestart, AC_D_GenAdminDirectives, AC_D_GenAllowDenyAll, AC_D_GenAllowDenyEnv,
    AC_D_GenAllowDenyHost, AC_D_GenCommonLogFormat, AC_D_GenConfigText, AC_D_GenContainerLabel,
    AC_D_GenContainerTree, AC_D_GenDirList, AC_D_GenDirTree, AC_D_GenDisabledItems,
    AC_D_GenEnabledItems, AC_D_GenErrorDocs, AC_D_GenFileList, AC_D_GenFormValue,
    AC_D_GenHeraldMessage, AC_D_GenLogFileOptions, AC_D_GenLogFileText, AC_D_GenLogFormats,
    AC_D_GenLogList, AC_D_GenMIMEEncoding, AC_D_GenMIMEType, AC_D_GenModules,
    AC_D_GenMultiOptions, AC_D_GenObjectId, AC_D_GenOrderedList, AC_D_GenParam,
    AC_D_GenPropsChanged, AC_D_GenScriptAction, AC_D_GenSelectList, AC_D_GenServerOptions,
    AC_D_GenSeverity, AC_D_GenSubtitle, AC_D_GenTableAccess, AC_D_GenTableAuthDigestUser,
    AC_D_GenTableAuthGroup, AC_D_GenTableAuthUser, AC_D_GenTestExist, AC_D_GenTestValue,
    AC_D_GenTextField, AC_D_GenVerifyResult, AC_D_GenVisibility,
    AC_D_COUNT
};

enum ac_write_id {
    AC_W_NONE,
    AC_W_CopyContainer, AC_W_CreateContainer, AC_W_DeleteContainer, AC_W_DoRestart,
    AC_W_EditContainer, AC_W_MoveContainer, AC_W_PropagateRenamed, AC_W_WriteAdminDirectives,
    AC_W_WriteAllowDenyEnv, AC_W_WriteArrayField, AC_W_WriteConfigText, AC_W_WriteCookie,
    AC_W_WriteDigestFile, AC_W_WriteDirectiveValue, AC_W_WriteListField, AC_W_WriteLoadedModules,
    AC_W_WriteLogList, AC_W_WriteMultiOptions, AC_W_WriteScalarField, AC_W_WriteSetEnvIf,
    AC_W_WriteTableFile, AC_W_WriteUserFile,
    AC_W_COUNT
};
// clang-format on

struct ac_form_field {
    const char* name;
    int display;  // ac_display_id
    int write;    // ac_write_id
    const char* directive;
    const ac_module_row* module;
    const char* display_arg;
    const char* write_arg;
};
enum { AC_FORM_FIELDS = 395 };
extern const ac_form_field ac_form_table[AC_FORM_FIELDS];
const char* ac_display_name(int id);
const char* ac_write_name(int id);

const ac_form_field* ac_find_form_field(const char* name);
int ac_display_field(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int ac_write_field(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);

using ac_field_handler = int (*)(request_rec*, ac_obj*, const ac_form_field*, ac_state*);
// The posted value of a field, decoded; "" when it was not posted, null after a report.
char* ac_form_value(request_rec* r, const char* field);
// AC_E_BAD_WRITE_ARG (the row's write argument, its name); -1.
int ac_write_arg_error(request_rec* r, const char* op, const ac_form_field* row);
// The display handler of an id; null for the ids without one.
ac_field_handler ac_display_handler(int id);
int WriteScalarField(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int WriteDirectiveValue(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int WriteArrayField(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int WriteListField(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int WriteMultiOptions(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int WriteAllowDenyEnv(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int WriteSetEnvIf(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int WriteLoadedModules(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int WriteLogList(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int WriteConfigText(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int WriteCookie(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);

// ---- User, digest and group files ----

// 8 characters of "./0-9A-Za-z" from the system's random source; -1 without one.
int ac_salt_chars(char out[9]);
char* ac_password_hash(pool* p, const char* password);  // null without a salt
// H(A1) of name, realm and password: 32 lowercase hexadecimal digits.
char* ac_digest_hash(pool* p, const char* name, const char* realm, const char* password);
int GenTableAuthUser(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int GenTableAuthDigestUser(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int GenTableAuthGroup(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int GenTableAccess(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int WriteUserFile(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int WriteDigestFile(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int WriteTableFile(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int PropagateRenamed(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);

// ---- Container operations ----

int CreateContainer(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int EditContainer(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int MoveContainer(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int CopyContainer(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int DeleteContainer(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);

// ---- Target-server control and admin roots ----

// The same display handler acts for the pages and, as write handler, for sscommand.
int DoRestart(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int GenVerifyResult(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int GenServerOptions(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int GenAdminDirectives(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int WriteAdminDirectives(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
int GenModules(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st);
// The verification output kept between requests (a copy; "" when none).
std::string ac_verify_output();
void ac_set_verify_output(const std::string& text);

// ---- TEMO ----

int ac_temo_handler(request_rec* r);

#endif
