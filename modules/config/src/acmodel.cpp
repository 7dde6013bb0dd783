// Classes, the request's state, the message record and the access check.
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "adminconf.h"
#include "http_log.h"

const ac_class_row ac_class_table[21] = {
    {0x0, "NoClass", "nc"},         {0xf, "LeafObj", "le"},
    {0x1, "Comment", "co"},         {0x2, "Directive", "dv"},
    {0xffff0, "Container", "ct"},   {0x10, "Directory", "di"},
    {0x20, "DirectoryMatch", "dm"}, {0x40, "Files", "fi"},
    {0x80, "FilesMatch", "fm"},     {0x100, "Location", "lo"},
    {0x200, "LocationMatch", "lm"}, {0x400, "VirtualHost", "vh"},
    {0x800, "IfDefine", "id"},      {0x1000, "IfModule", "im"},
    {0x2000, "Limit", "li"},        {0x4000, "LimitExcept", "lx"},
    {0x8000, "SNMP", "sn"},         {0x10000, "Include", "in"},
    {0x20000, "AdminRoot", "ar"},   {0x40000, "_RootContainer_", "rt"},
    {0xfffff, "AnyClass", "ac"},
};

#define AC_LIST_ID(name) name,
const char* const ac_message_ids[57] = {AC_MESSAGE_IDS(AC_LIST_ID)};
#undef AC_LIST_ID

int ac_class_by_name(const char* name) {
    for (const ac_class_row& row : ac_class_table)
        if (name && strcasecmp(row.name, name) == 0)
            return row.mask;
    return -1;
}

int ac_class_by_code(const char* code) {
    for (const ac_class_row& row : ac_class_table)
        if (code && std::strcmp(row.code, code) == 0)
            return row.mask;
    return -1;
}

const char* ac_class_name(int mask) {
    for (const ac_class_row& row : ac_class_table)
        if (row.mask == mask)
            return row.name;
    return "(Unknown)";
}

const char* ac_class_code(int mask) {
    for (const ac_class_row& row : ac_class_table)
        if (row.mask == mask)
            return row.code;
    return "";
}

int ac_can_contain(int child, int parent) {
    switch (child) {
    case AC_DIRECTORY:
    case AC_DIRECTORYMATCH:
    case AC_LOCATION:
    case AC_LOCATIONMATCH:
        return parent == AC_ROOTCONTAINER || parent == AC_VIRTUALHOST;
    case AC_FILES:
    case AC_FILESMATCH:
        return parent == AC_ROOTCONTAINER || parent == AC_VIRTUALHOST || parent == AC_DIRECTORY ||
               parent == AC_DIRECTORYMATCH;
    case AC_VIRTUALHOST:
    case AC_ADMINROOT:
        return parent == AC_ROOTCONTAINER;
    case AC_IFDEFINE:
    case AC_IFMODULE:
    case AC_LIMIT:
    case AC_LIMITEXCEPT:
        return 1;
    default:
        return parent != 0;
    }
}

namespace {

// One request runs on one thread from start to end, so the thread holds it.
struct RequestState {
    const admin_server_conf* conf = nullptr;
    std::string alias;
    ac_file* files = nullptr;
    int severity = 0;
    std::string id, op, text;
};
thread_local RequestState state;

}  // namespace

void ac_begin_request(const admin_server_conf* conf, const char* alias) {
    state.conf = conf;
    state.alias = alias ? alias : "";
    state.files = nullptr;
}

const admin_server_conf* ac_server_conf() { return state.conf; }
const char* ac_current_alias() { return state.alias.c_str(); }
ac_file* ac_loaded_files() { return state.files; }

// The loaded-file list's head, for the file functions.
ac_file** ac_loaded_files_head() { return &state.files; }

std::string ac_format_message(const char* format, ac_args args) {
    std::string out;
    const ac_arg* next = args.begin();
    for (const char* s = format; *s; ++s) {
        if (*s != '%') {
            out += *s;
            continue;
        }
        const char* conv = s + 1;
        size_t len = 0;
        if (*conv == 's' || *conv == 'd' || *conv == 'i' || *conv == 'u')
            len = 1;
        else if (*conv == 'l' && (conv[1] == 'd' || conv[1] == 'i'))
            len = 2;
        if (len) {
            if (next != args.end())
                out += (next++)->text;
            s += len;
        } else if (*conv == '%') {
            out += '%';
            ++s;
        } else {
            out += '%';  // copied as it stands
        }
    }
    return out;
}

namespace {

std::string message_string(const char* id, ac_args args) {
    const ac_message_def* def = state.conf ? state.conf->messages : nullptr;
    for (; def; def = def->next)
        if (def->id && std::strcmp(def->id, id) == 0)
            break;
    if (def && def->format)
        return ac_format_message(def->format, args);
    return std::string(id) + " (Unknown message id string)";
}

}  // namespace

char* ac_message_text(request_rec* r, const char* id, ac_args args) {
    return r ? ap_pstrdup(r->pool, message_string(id, args).c_str()) : nullptr;
}

void ac_report(request_rec* r, const char* id, int severity, const char* op, ac_args args) {
    if (severity < state.severity)
        return;
    std::string text = message_string(id, args);
    state.severity = severity;
    state.id = id;
    state.op = op ? op : "";
    state.text = text;
    if (severity >= AC_WARNING) {
        std::string line = "mod_orvo_admin: " + state.op + ": (" + state.id + ") " + text + "\n";
        if (r)
            ap_log_rerror(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, r, "%s", line.c_str());
        else
            ap_log_error(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, nullptr, "%s", line.c_str());
    }
}

int ac_get_report(pool* p, const char** id, const char** op, const char** text, int clear) {
    if (id)
        *id = ap_pstrdup(p, state.id.c_str());
    if (op)
        *op = ap_pstrdup(p, state.op.c_str());
    if (text)
        *text = ap_pstrdup(p, state.text.c_str());
    int severity = state.severity;
    if (clear)
        ac_reset_report();
    return severity;
}

void ac_reset_report() {
    state.severity = 0;
    state.id.clear();
    state.op.clear();
    state.text.clear();
}

ac_admin_root* ac_find_admin_root(const char* alias) {
    if (!state.conf || !state.conf->roots)
        return nullptr;
    if (alias && *alias)
        for (ac_admin_root* root = state.conf->roots; root; root = root->next)
            if (root->alias && std::strcmp(root->alias, alias) == 0)
                return root;
    return state.conf->roots;
}

namespace {

// The real name of a path; for one that does not exist yet, its directory's
// real name and its own last component.
std::string real_name(const std::string& path) {
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf))
        return buf;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return path;
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    std::string base = path.substr(slash + 1);
    if (!realpath(dir.c_str(), buf))
        return path;
    std::string out = buf;
    return out == "/" ? "/" + base : out + "/" + base;
}

bool under(const std::string& path, std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir == "/")
        return true;
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                           path[dir.size()] == '/');
}

}  // namespace

int ac_file_allowed(request_rec* r, const char* alias, const char* path) {
    if (!path)
        return 0;
    pool* p = r ? r->pool : nullptr;
    std::string canon;
    if (p) {
        canon = ap_os_canonical_filename(p, path);
    } else {
        pool* tmp = ap_make_sub_pool(nullptr);
        canon = ap_os_canonical_filename(tmp, path);
        ap_destroy_pool(tmp);
    }
    std::string real = real_name(canon);
    if (state.conf && state.conf->admin_conf_path) {
        std::string own = state.conf->admin_conf_path;
        size_t slash = own.rfind('/');
        if (slash != std::string::npos && under(real, real_name(own.substr(0, slash ? slash : 1))))
            return 1;
    }
    ac_admin_root* root = ac_find_admin_root(alias);
    if (!root)
        return -1;
    for (ac_allow_dir* d = root->allow_dirs; d; d = d->next)
        if (d->path && under(real, real_name(d->path)))
            return 1;
    return 0;
}

int ac_check_file_access(request_rec* r, const char* op, const char* path) {
    int allowed = ac_file_allowed(r, ac_current_alias(), path);
    if (allowed == 1)
        return 0;
    if (allowed < 0)
        ac_report(r, AC_E_NOROOT, AC_ERROR, op);
    else
        ac_report(r, AC_E_ACCESS, AC_ERROR, op, {path});
    return -1;
}

const char* ac_admin_conf_path(request_rec*) {
    return state.conf ? state.conf->admin_conf_path : nullptr;
}
