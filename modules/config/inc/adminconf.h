// The administration module's model of a target server's configuration:
// files read line by line, a tree of containers and directives named by path
// strings, edits of tree and lines together, and the one message record of a
// request. Everything lives in the request's pool.
#ifndef ADMINCONF_H
#define ADMINCONF_H

#include <sys/types.h>

#include <ctime>
#include <initializer_list>
#include <string>

#include "httpd.h"

// Object classes (bit masks).
enum {
    AC_NOCLASS = 0x0,
    AC_LEAFOBJ = 0xf,
    AC_COMMENT = 0x1,
    AC_DIRECTIVE = 0x2,
    AC_CONTAINER = 0xffff0,
    AC_DIRECTORY = 0x10,
    AC_DIRECTORYMATCH = 0x20,
    AC_FILES = 0x40,
    AC_FILESMATCH = 0x80,
    AC_LOCATION = 0x100,
    AC_LOCATIONMATCH = 0x200,
    AC_VIRTUALHOST = 0x400,
    AC_IFDEFINE = 0x800,
    AC_IFMODULE = 0x1000,
    AC_LIMIT = 0x2000,
    AC_LIMITEXCEPT = 0x4000,
    AC_SNMP = 0x8000,
    AC_INCLUDE = 0x10000,
    AC_ADMINROOT = 0x20000,
    AC_ROOTCONTAINER = 0x40000,
    AC_ANYCLASS = 0xfffff
};

struct ac_class_row {
    int mask;
    const char* name;
    const char* code;
};
extern const ac_class_row ac_class_table[21];

int ac_class_by_name(const char* name);  // -1 when unknown
int ac_class_by_code(const char* code);  // -1 when unknown
const char* ac_class_name(int mask);     // "(Unknown)"
const char* ac_class_code(int mask);     // ""
int ac_can_contain(int child_class, int parent_class);
inline bool ac_is_leaf(int cls) { return (cls & 0xf) != 0; }
inline bool ac_is_container(int cls) { return (cls & 0xffff0) != 0; }

struct ac_file;

struct ac_line {
    ac_file* file;
    char* text;       // ends in "\n"
    int line_number;  // from 1; -1 for lines the module made
    ac_line* next;
    ac_line* prev;
};

struct ac_file {
    char* path;  // canonical
    pool* sub_pool;
    ac_line* first_line;
    ac_line* cursor;
    int modified;
    time_t time;  // of the last read or write
    ac_file* next;
    ac_file* prev;
    // What the file on disk was at that read or write: a change in any of
    // them makes the record stale.
    struct timespec disk_mtime;
    off_t disk_size;
    ino_t disk_inode;
    dev_t disk_dev;
};

struct ac_obj {
    ac_obj* parent;
    int obj_class;
    char** args;
    int nargs;
    ac_line* first_line;
    int line_count;  // 0 for a container
    char* path;
    int depth;
    ac_obj* first_child;
    ac_obj* next;
    ac_obj* prev;
};

// The last of a node's lines: a directive may run on over continuation lines.
inline ac_line* ac_last_line(const ac_obj* o) {
    ac_line* l = o->first_line;
    for (int i = 1; l && i < o->line_count; ++i) l = l->next;
    return l;
}

struct ac_obj_list {
    ac_obj* obj;
    ac_obj_list* next;
};

struct ac_string_list {
    char* text;
    ac_string_list* next;
};

struct ac_selector {
    int obj_class;
    char* value;
    ac_selector* next;
};

struct ac_view_row {
    int id;
    int parent_id;
    char* label;
    const char* icon;
    char* path;
    int expandable;
    ac_view_row* next;
};

struct ac_dirfile {
    char* name;
    off_t size;
    time_t mtime;
    ac_dirfile* next;
};

// The administration server's side (filled from its directives).
struct ac_message_def {
    char* id;
    char* format;
    ac_message_def* next;
};

struct ac_allow_dir {
    char* path;  // canonical
    int deep;
    ac_allow_dir* next;
};

struct ac_admin_root {
    int section_open;
    char* server_root;
    char* server_config;
    char* resource_config;
    char* access_config;
    char* alias;
    ac_allow_dir* allow_dirs;  // the server root first, deep
    ac_admin_root* next;
};

struct admin_server_conf {
    ac_admin_root* roots;         // in declaration order
    ac_message_def* messages;     // newest first
    char* admin_conf_path;        // the file of the first <AdminRoot
    char* deny_remote;
};

// Message ids: each text is its own name.
#define AC_MESSAGE_IDS(X)                                                                     \
    X(AC_E_ACCESS) X(AC_E_ARRAY_SYNTAX) X(AC_E_BADCTXT) X(AC_E_BADDIR) X(AC_E_BADNAME)         \
    X(AC_E_BADNAME_INT) X(AC_E_BADSCOPE) X(AC_E_BAD_DIRECTIVE) X(AC_E_BAD_HTTP_ARG)           \
    X(AC_E_BAD_QUERY_SYNTAX) X(AC_E_BAD_VARNAME) X(AC_E_BLANKCONT) X(AC_E_BLANKLINE)          \
    X(AC_E_CREATE_CHILD) X(AC_E_CREATE_PIPE) X(AC_E_FILECHANGED) X(AC_E_GET_CONTAINER)        \
    X(AC_E_LOAD_MODULE) X(AC_E_NOENDTAG) X(AC_E_NODATA) X(AC_E_NOROOT) X(AC_E_NO_DATA)        \
    X(AC_E_OPENFILE) X(AC_E_OVERFLOW) X(AC_E_PARSE_QUERY) X(AC_E_PATH_SYNTAX) X(AC_E_READFILE) \
    X(AC_E_STATFILE) X(AC_E_SYNTAX) X(AC_E_SYSERR) X(AC_E_TASK_CONTEXT) X(AC_E_TOOLONG)       \
    X(AC_E_TOO_MANY_ARGS) X(AC_E_WRITEFILE) X(AC_E_BAD_DIRNAME) X(AC_E_BAD_DISP_ARG)          \
    X(AC_E_BAD_FORM_DATA) X(AC_E_BAD_WRITE_ARG) X(AC_E_COPY_CLASH) X(AC_E_COPY_ROOT)          \
    X(AC_E_MOVE_ROOT) X(AC_E_NOBROWSE) X(AC_E_NO_CONT_NAME) X(AC_E_READY)                     \
    X(AC_E_RESTARTADM_BAD) X(AC_E_RESTARTADM_INPROCESS) X(AC_E_RESTART_BAD)                   \
    X(AC_E_RESTART_FAILED) X(AC_E_RESTART_OK) X(AC_E_RESTART_STOPPED) X(AC_E_START_FAILED)    \
    X(AC_E_START_OK) X(AC_E_START_RUNNING) X(AC_E_STOP_FAILED) X(AC_E_STOP_OK)                \
    X(AC_E_STOP_STOPPED) X(AC_E_VERIFY_ERROR)

#define AC_DECLARE_ID(name) inline constexpr const char name[] = #name;
AC_MESSAGE_IDS(AC_DECLARE_ID)
#undef AC_DECLARE_ID

extern const char* const ac_message_ids[57];

enum { AC_NOTE = 1, AC_WARNING = 2, AC_ERROR = 3 };

// One argument of a report: every argument is text by the time a format sees it.
struct ac_arg {
    ac_arg(const char* s) : text(s ? s : "") {}
    ac_arg(const std::string& s) : text(s) {}
    ac_arg(int v) : text(std::to_string(v)) {}
    ac_arg(long v) : text(std::to_string(v)) {}
    ac_arg(unsigned v) : text(std::to_string(v)) {}
    std::string text;
};
using ac_args = std::initializer_list<ac_arg>;

// The request's state: loaded files, admin-root alias, message record.
// conf is the administration server's configuration (may be null).
void ac_begin_request(const admin_server_conf* conf, const char* alias);
const admin_server_conf* ac_server_conf();
const char* ac_current_alias();
ac_file* ac_loaded_files();

void ac_report(request_rec* r, const char* id, int severity, const char* op, ac_args args = {});
int ac_get_report(pool* p, const char** id, const char** op, const char** text, int clear);
char* ac_message_text(request_rec* r, const char* id, ac_args args = {});
std::string ac_format_message(const char* format, ac_args args);
void ac_reset_report();

int ac_file_allowed(request_rec* r, const char* alias, const char* path);
// 0 when the current admin root may use path, else -1 after the refusal's report.
int ac_check_file_access(request_rec* r, const char* op, const char* path);
// "/" rooted, or a drive letter's ":" second.
inline bool ac_is_absolute_name(const char* name) {
    return name[0] == '/' || (name[0] && name[1] == ':');
}
ac_admin_root* ac_find_admin_root(const char* alias);

// Files.
enum { AC_READ_BUFFER = 8193, AC_LINE_CAPACITY = 8192 };
int ac_read_file(request_rec* r, ac_file* f, const char* path);
ac_file* ac_get_file(request_rec* r, const char* path);
int ac_write_named_file(request_rec* r, ac_file* f, const char* path);
int ac_write_file(request_rec* r, ac_file* f);
int ac_update_files(request_rec* r, int force);
int ac_file_getline(request_rec* r, ac_file* f, char* buf, int capacity, ac_line** first,
                    int* count);
int ac_file_is_stale(const ac_file* f);
std::string ac_file_text(const ac_file* f);

// A test seam: when set, called before each step of a file write
// ("write", "fsync", "rename"); a crash test stops the process there.
extern void (*ac_write_step_hook)(const char* step);

// Trees.
int ac_parse_lines(request_rec* r, ac_file* f, ac_obj** first);
int ac_parse_colon_lines(request_rec* r, ac_file* f, ac_obj** first);
int ac_relink_objects(request_rec* r, ac_obj* first, ac_obj* parent, int parent_class,
                      ac_obj** out_first);
int ac_get_obj_tree(request_rec* r, ac_obj** top, const char* server_root, const char* file);
int ac_expand_includes(request_rec* r, ac_obj* first, const char* server_root);
ac_obj* ac_build_tree(request_rec* r, const char* server_root, const char* server_config,
                      const char* resource_config, const char* access_config);
void ac_assign_paths(pool* p, ac_obj* node);
ac_obj* ac_next_node(const ac_obj* node);   // next sibling, through Include nodes
ac_obj* ac_first_node(const ac_obj* node);  // the node or the first real one inside Includes
ac_selector* ac_parse_query_string(request_rec* r, const char* path, char sep);
ac_obj* ac_get_container(request_rec* r, ac_obj* root, const char* path);
enum { AC_SCOPE_DIRECT = 'd', AC_SCOPE_DEEP = 'e', AC_SCOPE_FIND = 'f' };
int ac_get_directives(request_rec* r, ac_obj* root, ac_obj_list** out, const char* path,
                      const char* name, int scope);
void ac_collect_objects(pool* p, ac_obj* first, ac_obj_list** out, int cls, const char* name);
int ac_obj_in_list(const ac_obj_list* list, const ac_obj* node);
int ac_container_view_list(request_rec* r, ac_obj* root, ac_view_row** out);
int ac_dir_to_view_list(request_rec* r, const char* dir, ac_view_row** list, int mode,
                        int parent_id, int* counter);
int ac_get_dirfiles(request_rec* r, const char* dir, ac_dirfile** out);
enum { AC_VIEW_SHALLOW = 100, AC_VIEW_DEEP = 101 };

// Edits.
enum {
    AC_INS_REPLACE = 0x01,
    AC_INS_REPLACE_ALL = 0x02,
    AC_INS_WHOLE = 0x04,
    AC_INS_AFTER_OPEN = 0x10,
    AC_INS_BEFORE_ANCHOR = 0x20,
    AC_INS_AFTER_ANCHOR = 0x40
};
ac_obj* ac_new_obj(request_rec* r, ac_obj* parent, ac_obj* pred, int cls, const char* text);
int ac_remove_obj(ac_obj* node);
int ac_insert_obj(request_rec* r, ac_obj* root, const char* path, const char* text, int flags,
                  const char* const* anchors, int anchor_count);
int ac_insert_directive(request_rec* r, ac_obj* root, const char* path, const char* text,
                        int flags);
int ac_insert_directive_list(request_rec* r, ac_obj* root, const char* path, const char* name,
                             const ac_string_list* texts);
int ac_insert_allow_deny(request_rec* r, ac_obj* root, const char* path, const char* name,
                         int positive, const ac_string_list* texts);
ac_obj* ac_create_container(request_rec* r, ac_obj* root, const char* parent_path,
                            const char* class_name, const char* argument);
ac_obj* ac_copy_container(request_rec* r, const ac_obj* container);

// Utilities.
enum { AC_MAX_WORDS = 128 };
char** ac_tokenize_args(request_rec* r, const char* text, int* count);
char** ac_tokenize_list(request_rec* r, const char* text, char sep, int* count);
int ac_parse_key_value(request_rec* r, const char* text, const char* name, char** value,
                       char sep);
int ac_parse_array(request_rec* r, const char* text, const char* prefix, ac_string_list** out);
void ac_unescape_braces(char* text);
char* ac_quote_value(pool* p, const char* text);
char* ac_escape_quotes(pool* p, const char* text);
char* ac_escape_backslashes(pool* p, const char* text);
void ac_unescape_form(char* text);
void ac_strip_white(char* text);
int ac_sorted_insert(pool* p, ac_string_list** list, const char* text);
int ac_reverse_list(pool* p, ac_string_list** list);
const char* ac_get_header(request_rec* r, const char* name);
char* ac_get_request_body(request_rec* r);
enum { AC_BODY_BLOCK = 8192, AC_BODY_LIMIT = 8 * 1024 * 1024 };

struct ac_task_row {
    const char* task;
    const char* classes;
};
extern const ac_task_row ac_task_table[81];
int ac_check_context(request_rec* r, const char* task, const char* path);

int ac_file_exists(pool* p, const char* root, const char* file);
int ac_create_empty_file(request_rec* r, const char* root, const char* file);
char* ac_resolve_path(request_rec* r, ac_obj* root, const char* path, const char* file);
const char* ac_admin_conf_path(request_rec* r);

#endif
