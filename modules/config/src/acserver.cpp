// The target server's program, its module lists, its process id, and the
// service that runs a server.
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adminmod.h"
#include "ap_registry.h"
#include "http_log.h"
#include "platerror.h"
#include "platmessage.h"
#include "platprocess.h"
#include "platservice.h"

const ac_module_row ac_module_table[AC_MODULE_ROWS] = {
    {"mod_orvo_ferro.c", "orvo_ferro_module", "mod_orvo_ferro", 0, 0, 0},
    {"mod_auth_anon.c", "anon_auth_module", "ApacheModuleAuthAnon", 0, 0, 0},
    {"mod_cern_meta.c", "cern_meta_module", "ApacheModuleCERNMeta", 0, 0, 0},
    {"mod_expires.c", "expires_module", "ApacheModuleExpires", 0, 0, 0},
    {"mod_headers.c", "headers_module", "ApacheModuleHeaders", 0, 0, 0},
    {"mod_speling.c", "speling_module", "ApacheModuleSpeling", 0, 0, 0},
    {"mod_status.c", "status_module", "ApacheModuleStatus", 0, 0, 0},
    {"mod_usertrack.c", "usertrack_module", "ApacheModuleUserTrack", 0, 0, 0},
    {"mod_proxy.c", "proxy_module", "ApacheModuleProxy", 0, 0, 0},
    {"mod_orvo_ldap.c", "orvo_ldap_module", "moddirauth", 0, 0, 0},
    {"mod_orvo_ssl.c", "orvo_ssl_module", "modsecurelite", 0, 0, 0},
    {"mod_orvo_ssl.c", "orvo_ssl_module", "modsecure", 0, 0, 0},
    {"mod_isapi.c", "isapi_module", "", 0, 0, 0},
    {"mod_snmp.c", "snmp_agt_module", "modsnmpagent", 0, 0, 0},
    {"mod_dav.c", "dav_module", "mod_dav", 0, 0, 0},
    {"mod_auth.c", "auth_module", "mod_auth", 0, 0, 0},
    {"mod_env.c", "env_module", "mod_env", 0, 0, 0},
    {"mod_log_config.c", "config_log_module", "mod_log_config", 0, 0, 0},
    {"mod_log_agent.c", "agent_log_module", "mod_log_agent", 0, 0, 0},
    {"mod_log_referer.c", "referer_log_module", "mod_log_referer", 0, 0, 0},
    {"mod_mime_magic.c", "mime_magic_module", "mod_mime_magic", 0, 0, 0},
    {"mod_mime.c", "mime_module", "mod_mime", 0, 0, 0},
    {"mod_negotiation.c", "negotiation_module", "mod_negotiation", 0, 0, 0},
    {"mod_include.c", "includes_module", "mod_include", 0, 0, 0},
    {"mod_autoindex.c", "autoindex_module", "mod_autoindex", 0, 0, 0},
    {"mod_dir.c", "dir_module", "mod_dir", 0, 0, 0},
    {"mod_cgi.c", "cgi_module", "mod_cgi", 0, 0, 0},
    {"mod_asis.c", "asis_module", "mod_asis", 0, 0, 0},
    {"mod_imap.c", "imap_module", "mod_imap", 0, 0, 0},
    {"mod_actions.c", "action_module", "mod_actions", 0, 0, 0},
    {"mod_userdir.c", "userdir_module", "mod_userdir", 0, 0, 0},
    {"mod_alias.c", "alias_module", "mod_alias", 0, 0, 0},
    {"mod_rewrite.c", "rewrite_module", "mod_rewrite", 0, 0, 0},
    {"mod_access.c", "access_module", "mod_access", 0, 0, 0},
    {"mod_auth_dbm.c", "dbm_auth_module", "mod_auth_dbm", 0, 0, 0},
    {"mod_digest.c", "digest_module", "mod_digest", 0, 0, 0},
    {"mod_unique_id.c", "unique_id_module", "mod_unique_id", 0, 0, 0},
    {"mod_so.c", "so_module", "mod_so", 0, 0, 0},
    {"mod_setenvif.c", "setenvif_module", "mod_setenvif", 0, 0, 0},
    {"mod_orvo_mt.c", "orvo_mt_module", "mod_orvo_mt", 0, 0, 0},
    {"mod_fastcgi.c", "fastcgi_module", "mod_fastcgi", 0, 0, 0},
    {"", "", "", 0, 1, 0},
    {"", "", "", 0, 1, 0},
};

const int ac_module_order[AC_MODULE_ORDER] = {0,  16, 17, 21, 22, 6,  23, 24, 25, 26, 27, 28,
                                              29, 5,  30, 31, 32, 33, 15, 1,  2,  3,  4,  7,
                                              37, 38, 13, 9,  39, 10, 11, 12, 8,  40, 14};

namespace {

const char* const kSslSource = "mod_orvo_ssl.c";
const char* const kSslRecord = "orvo_ssl_module";

// Each request thread marks the rows its target uses.
struct ActiveFlags {
    int flag[AC_MODULE_ROWS];
    ActiveFlags() {
        for (int i = 0; i < AC_MODULE_ROWS; ++i) flag[i] = ac_module_table[i].active;
    }
};
thread_local ActiveFlags active_flags;

const ac_module_row* ordered_row(int i) {
    return &ac_module_table[ac_module_order[i]];
}

const ac_module_row* ordered_by_source(const char* source) {
    for (int i = 0; i < AC_MODULE_ORDER; ++i)
        if (source && std::strcmp(ordered_row(i)->source, source) == 0)
            return ordered_row(i);
    return nullptr;
}

const ac_module_row* ordered_by_record(const char* record) {
    for (int i = 0; i < AC_MODULE_ORDER; ++i)
        if (record && std::strcmp(ordered_row(i)->record, record) == 0)
            return ordered_row(i);
    return nullptr;
}

const char* arg0(const ac_obj* o) {
    return o->nargs > 0 ? o->args[0] : "";
}

std::string error_text(int code) {
    std::string text;
    pyxplat::format_system_message(static_cast<std::uint32_t>(code), &text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return "(" + std::to_string(code) + ") " + text;
}

void log_error(request_rec* r, const std::string& line) {
    if (r)
        ap_log_rerror(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, r, "%s", line.c_str());
    else
        ap_log_error(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, nullptr, "%s", line.c_str());
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The arguments after the program name, which ends at the first blank or
// tab outside quotes.
std::string after_program(const char* line) {
    bool quoted = false;
    const char* s = line;
    for (; *s; ++s) {
        if (*s == '"')
            quoted = !quoted;
        else if (!quoted && (*s == ' ' || *s == '\t'))
            break;
    }
    return s;
}

}  // namespace

int ac_module_active(const ac_module_row* row) {
    long i = row - ac_module_table;
    return i >= 0 && i < AC_MODULE_ROWS ? active_flags.flag[i] : 0;
}

std::uint32_t ac_exec_time_limit_ms = 120000;

int ac_exec_apache_cmd(request_rec* r, const char* alias, const char* cmdline, char** output,
                       int* syserr, int own_program) {
    static const char* const op = "ac_exec_apache_cmd";
    *output = ap_pstrdup(r->pool, "");
    *syserr = 0;
    ac_admin_root* root = ac_find_admin_root(alias);
    if (!root) {
        ac_report(r, AC_E_NOROOT, AC_ERROR, op);
        return -1;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *syserr = errno;
        ac_report(r, AC_E_CREATE_PIPE, AC_ERROR, op, {*syserr});
        return -1;
    }
    fcntl(fds[0], F_SETPIPE_SZ, 8192);
    // "apache.exe" of a server root is the program apache beside it.
    std::string program =
        std::string(own_program ? ap_server_root : (root->server_root ? root->server_root : "")) +
        "/apache";
    FILE* probe = std::fopen(program.c_str(), "r");
    if (!probe) {
        close(fds[0]);
        close(fds[1]);
        ac_report(r, AC_E_CREATE_CHILD, AC_ERROR, op, {alias});
        return -1;
    }
    std::fclose(probe);
    pyxplat::StartInfo info;
    info.commandLine = "\"" + program + "\"" + after_program(cmdline ? cmdline : "");
    info.stdOut = fds[1];
    info.stdErr = fds[1];
    pyxplat::Process* child = nullptr;
    std::uint32_t pid = 0;
    int rc = pyxplat::process_create(info, &child, &pid);
    close(fds[1]);
    if (rc != 0) {
        *syserr = rc;
        ac_report(r, AC_E_CREATE_CHILD, AC_ERROR, op, {alias});
        log_error(r, "ac_exec_apache_cmd: Could not create a child process");
        close(fds[0]);
        return -1;
    }
    // The output ends when the program ends; a program that never ends is stopped.
    int64_t deadline = now_ms() + ac_exec_time_limit_ms;
    std::string out;
    std::vector<char> buf(8192);
    bool expired = false;
    for (;;) {
        int64_t left = deadline - now_ms();
        if (left <= 0) {
            expired = true;
            break;
        }
        pollfd pfd{fds[0], POLLIN, 0};
        int ready = poll(&pfd, 1, static_cast<int>(left > INT_MAX ? INT_MAX : left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            continue;
        ssize_t n = read(fds[0], buf.data(), buf.size());
        if (n > 0) {
            out.append(buf.data(), static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        *syserr = n == 0 ? pyxplat::kErrorBrokenPipe : errno;
        break;
    }
    close(fds[0]);
    if (!expired) {
        int64_t left = deadline - now_ms();
        expired = left <= 0 || pyxplat::process_wait(child, static_cast<std::uint32_t>(left)) != 0;
    }
    if (expired) {
        pyxplat::process_terminate(child, 1);
        pyxplat::process_wait(child, pyxplat::kInfinite);
        pyxplat::process_close(child);
        ac_report(r, AC_E_CREATE_CHILD, AC_ERROR, op, {alias});
        return -1;
    }
    pyxplat::process_close(child);
    *output = ap_pstrndup(r->pool, out.data(), static_cast<int>(out.size()));
    return 0;
}

char** ac_get_compiled_modules(request_rec* r, const char* alias, int* count) {
    *count = 0;
    char* output = nullptr;
    int syserr = 0;
    if (ac_exec_apache_cmd(r, alias, "apache -l", &output, &syserr, 0) != 0)
        return nullptr;
    const char* colon = std::strchr(output, ':');
    if (!colon) {
        ac_report(r, AC_E_LOAD_MODULE, AC_ERROR, "ac_get_compiled_modules", {alias});
        return nullptr;
    }
    char** words = ac_tokenize_args(r, colon + 1, count);
    if (words && *count == 0) {
        ac_report(r, AC_E_LOAD_MODULE, AC_ERROR, "ac_get_compiled_modules", {alias});
        return nullptr;
    }
    return words;
}

namespace {

ac_module_entry* new_entry(pool* p, const char* source, const char* record, const char* library,
                           int compiled) {
    auto* e = static_cast<ac_module_entry*>(ap_pcalloc(p, sizeof(ac_module_entry)));
    e->source = source ? ap_pstrdup(p, source) : nullptr;
    e->record = record ? ap_pstrdup(p, record) : nullptr;
    e->library = library ? ap_pstrdup(p, library) : nullptr;
    e->compiled = compiled;
    return e;
}

bool in_words(char** words, int count, const char* w) {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(words[i], w) == 0)
            return true;
    return false;
}

// The file name without directory and extension.
std::string library_base(const char* path) {
    std::string s = path;
    size_t slash = s.find_last_of("/\\");
    if (slash != std::string::npos)
        s.erase(0, slash + 1);
    size_t dot = s.rfind('.');
    if (dot != std::string::npos)
        s.resize(dot);
    return s;
}

const char* file_of(const ac_obj* n) {
    return n->first_line && n->first_line->file && n->first_line->file->path
               ? n->first_line->file->path
               : "";
}

int modules_from(request_rec* r, ac_obj* root, char** words, int count, ac_module_entry** out,
                 int walk) {
    pool* p = r->pool;
    ac_module_entry* list = nullptr;
    auto prepend = [&](ac_module_entry* e) {
        e->next = list;
        list = e;
    };
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(words[i], "http_core.c") == 0)
            continue;
        if (std::strcmp(words[i], "suexec:") == 0)
            break;
        prepend(new_entry(p, words[i], nullptr, nullptr, 1));
    }
    if (walk && root) {
        struct Loaded {
            std::string record, base;
        };
        std::vector<Loaded> loaded;
        for (ac_obj* n = ac_first_node(root->first_child); n; n = ac_next_node(n)) {
            if (n->obj_class != AC_DIRECTIVE)
                continue;
            const char* name = arg0(n);
            if (strcasecmp(name, "ClearModuleList") == 0) {
                list = nullptr;
            } else if (strcasecmp(name, "LoadModule") == 0) {
                if (n->nargs != 3) {
                    ac_report(r, AC_E_SYNTAX, AC_ERROR, "ac_get_modules", {file_of(n), 0});
                    return -1;
                }
                loaded.push_back({n->args[1], library_base(n->args[2])});
                if (!ac_module_list_has(list, n->args[1], AC_HAS_RECORD))
                    prepend(new_entry(p, nullptr, n->args[1], n->args[2], 0));
            } else if (strcasecmp(name, "AddModule") == 0) {
                if (n->nargs != 2) {
                    ac_report(r, AC_E_SYNTAX, AC_ERROR, "ac_get_modules", {file_of(n), 0});
                    return -1;
                }
                const char* source = n->args[1];
                if (ac_module_list_has(list, source, AC_HAS_SOURCE) ||
                    std::strcmp(source, "http_core.c") == 0)
                    continue;
                bool ssl = std::strcmp(source, kSslSource) == 0;
                const ac_module_row* row = ordered_by_source(source);
                bool compiled = in_words(words, count, source);
                const Loaded* ssl_item = nullptr;
                bool is_loaded = false;
                for (const Loaded& l : loaded) {
                    if (ssl && l.record == kSslRecord) {
                        ssl_item = &l;
                        is_loaded = true;
                    } else if (!ssl && row && l.record == row->record && l.base == row->library) {
                        is_loaded = true;
                    }
                }
                if (row && !compiled && !is_loaded)
                    continue;
                if (ssl && ssl_item)
                    prepend(new_entry(p, nullptr, kSslRecord,
                                      ("modules/" + ssl_item->base + ".dll").c_str(), 0));
                else if (ssl)
                    prepend(new_entry(p, source, nullptr, nullptr, 0));
                else
                    prepend(new_entry(p, source, nullptr, nullptr, compiled ? 1 : 0));
            }
        }
    }
    *out = list;
    return 0;
}

}  // namespace

int ac_get_modules(request_rec* r, ac_obj* root, const char* alias, ac_module_entry** out,
                   int walk) {
    *out = nullptr;
    int count = 0;
    char** words = ac_get_compiled_modules(r, alias, &count);
    if (!words)
        return -1;
    return modules_from(r, root, words, count, out, walk);
}

int ac_mark_active_modules(request_rec* r, ac_obj* root, const char* alias) {
    ac_module_entry* list = nullptr;
    if (ac_get_modules(r, root, alias, &list, 1) != 0)
        return -1;
    for (int i = 0; i < AC_MODULE_ORDER; ++i) active_flags.flag[ac_module_order[i]] = 0;
    for (ac_module_entry* e = list; e; e = e->next) {
        const ac_module_row* row =
            e->source ? ordered_by_source(e->source) : ordered_by_record(e->record);
        if (row)
            active_flags.flag[row - ac_module_table] = 1;
    }
    return 0;
}

int ac_module_list_has(const ac_module_entry* list, const char* text, int kind) {
    if (!text)
        return 0;
    for (const ac_module_entry* e = list; e; e = e->next) {
        if ((kind & AC_HAS_SOURCE) && e->source && std::strcmp(e->source, text) == 0)
            return 1;
        if ((kind & AC_HAS_RECORD) && e->record && std::strcmp(e->record, text) == 0)
            return 1;
        if ((kind & AC_HAS_LIBRARY) && e->library) {
            const char* slash = std::strrchr(e->library, '/');
            const char* file = slash ? slash + 1 : e->library;
            if (std::strncmp(file, text, std::strlen(text)) == 0)
                return 1;
        }
    }
    return 0;
}

int ac_list_modules(request_rec* r, ac_obj* root, const char* alias, ac_module_entry** out) {
    *out = nullptr;
    pool* p = r->pool;
    int count = 0;
    // One run of the program serves both lists.
    char** words = ac_get_compiled_modules(r, alias, &count);
    if (!words)
        return -1;
    ac_module_entry* configured = nullptr;
    ac_module_entry* compiled = nullptr;
    if (modules_from(r, root, words, count, &configured, 1) != 0 ||
        modules_from(r, root, words, count, &compiled, 0) != 0)
        return -1;
    std::vector<ac_module_entry*> v;
    for (ac_module_entry* e = configured; e; e = e->next) {
        e->active = 1;
        v.push_back(e);
    }
    for (ac_module_entry* e = compiled; e; e = e->next) {
        bool listed = false;
        for (ac_module_entry* x : v)
            listed = listed || (x->source && std::strcmp(x->source, e->source) == 0);
        if (!listed)
            v.push_back(new_entry(p, e->source, nullptr, nullptr, 1));
    }
    for (ac_module_entry* e : v) {
        if (!e->source)
            continue;
        const ac_module_row* row = ordered_by_source(e->source);
        if (!row)
            continue;
        e->record = ap_pstrdup(p, row->record);
        if (!in_words(words, count, e->source)) {
            e->compiled = 0;
            if (*row->library)
                e->library = ap_pstrcat(p, "modules/", row->library, ".dll", nullptr);
        }
    }
    if (root) {
        bool clear_seen = false;
        bool has_clear = false;
        for (ac_obj* n = ac_first_node(root->first_child); n; n = ac_next_node(n))
            has_clear = has_clear || (n->obj_class == AC_DIRECTIVE &&
                                      strcasecmp(arg0(n), "ClearModuleList") == 0);
        for (ac_obj* n = ac_first_node(root->first_child); n; n = ac_next_node(n)) {
            if (n->obj_class != AC_DIRECTIVE)
                continue;
            if (strcasecmp(arg0(n), "ClearModuleList") == 0)
                clear_seen = true;
            if (strcasecmp(arg0(n), "LoadModule") != 0 || n->nargs != 3)
                continue;
            bool known = false;
            for (const ac_module_row& row : ac_module_table)
                known = known || (*row.record && std::strcmp(row.record, n->args[1]) == 0);
            if (known)
                continue;
            v.push_back(
                new_entry(p, nullptr, n->args[1], n->args[2], has_clear && !clear_seen ? 2 : 3));
        }
    }
    for (int i = 0; i < AC_MODULE_ORDER; ++i) {
        const ac_module_row* row = ordered_row(i);
        bool represented = false;
        for (ac_module_entry* e : v) {
            if (std::strcmp(row->record, kSslRecord) == 0) {
                if (e->library) {
                    const char* slash = std::strrchr(e->library, '/');
                    const char* file = slash ? slash + 1 : e->library;
                    represented = represented ||
                                  std::strncmp(file, row->library, std::strlen(row->library)) == 0;
                }
            } else {
                represented = represented ||
                              (e->source && std::strcmp(e->source, row->source) == 0) ||
                              (e->record && std::strcmp(e->record, row->record) == 0);
            }
        }
        if (!represented)
            v.push_back(new_entry(
                p, row->source, nullptr,
                *row->library ? ap_pstrcat(p, "modules/", row->library, ".dll", nullptr) : nullptr,
                0));
    }
    // Entries of one record become the later one; the two SSL builds stay apart.
    std::vector<bool> gone(v.size(), false);
    for (size_t i = 0; i < v.size(); ++i) {
        ac_module_entry* a = v[i];
        if (!a->record || !*a->record)
            continue;
        for (size_t j = i + 1; j < v.size(); ++j) {
            ac_module_entry* b = v[j];
            if (gone[j] || !b->record || std::strcmp(a->record, b->record) != 0)
                continue;
            if (std::strcmp(a->record, kSslRecord) == 0 && a->library && b->library &&
                std::strcmp(a->library, b->library) != 0)
                continue;
            b->active = a->active || b->active;
            if (a->compiled == 1)
                b->compiled = 1;
            if (a->library)
                b->library = a->library;
            if (!b->source)
                b->source = a->source;
            gone[i] = true;
            break;
        }
    }
    ac_module_entry** tail = out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (gone[i])
            continue;
        v[i]->next = nullptr;
        *tail = v[i];
        tail = &v[i]->next;
    }
    return 0;
}

// ---- Process id ----

char* ac_pid_file_path(request_rec* r, ac_obj* root, const char* alias) {
    ac_admin_root* a = ac_find_admin_root(alias);
    if (!a || !a->server_root) {
        log_error(r, "GetPidfileNum: No AdminRoot sections specified in config");
        return nullptr;
    }
    ac_obj_list* list = nullptr;
    if (!root || ac_get_directives(r, root, &list, "&", "PidFile", AC_SCOPE_DEEP) != 0) {
        log_error(r, "GetPidfileNum: No PidFile Directive");
        return nullptr;
    }
    const ac_obj* last = nullptr;
    for (ac_obj_list* e = list; e; e = e->next)
        if (e->obj->nargs > 1)
            last = e->obj;
    if (!last)
        return ap_pstrcat(r->pool, a->server_root, "/logs/httpd.pid", nullptr);
    const char* file = last->args[1];
    if (ac_is_absolute_name(file))
        return ap_pstrdup(r->pool, file);
    return ap_pstrcat(r->pool, a->server_root, "/", file, nullptr);
}

long GetPidfileNum(request_rec* r, ac_obj* root, const char* alias) {
    char* path = ac_pid_file_path(r, root, alias);
    if (!path)
        return -1;
    FILE* f = std::fopen(path, "re");
    if (!f) {
        log_error(r, "GetPidfileNum: Could not OPEN PidFile");
        return -1;
    }
    char line[1024];
    bool ok = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!ok) {
        log_error(r, "GetPidfileNum: Read error on PidFile");
        return -1;
    }
    return std::strtol(line, nullptr, 10);
}

// ---- Services ----

namespace {

constexpr std::uint32_t kAutoStart = 2;

}  // namespace

int ac_install_service(const char* name, const char* conf_file) {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        log_error(nullptr, "GetModuleFileName failed: " + error_text(errno));
        return 1;
    }
    exe[n] = '\0';
    pyxplat::ServiceManager* m = nullptr;
    if (int rc = pyxplat::service_manager_open(&m)) {
        log_error(nullptr, "OpenSCManager failed: " + error_text(rc));
        return 4;
    }
    pyxplat::ServiceConfig config;
    config.binaryPathName = std::string("\"") + exe + "\"";
    config.displayName = name ? name : "";
    config.serviceType = pyxplat::kServiceWin32OwnProcess;
    config.startType = kAutoStart;
    config.errorControl = pyxplat::kServiceErrorNormal;
    config.serviceStartName = "LocalSystem";
    pyxplat::Service* s = nullptr;
    if (int rc = pyxplat::service_create(m, name ? name : "", config, nullptr, &s)) {
        log_error(nullptr, "CreateService failed: " + error_text(rc));
        pyxplat::service_manager_close(m);
        return 4;
    }
    pyxplat::service_close(s);
    pyxplat::service_manager_close(m);
    if (ap_registry_set_service_conf(conf_file, name) == 0) {
        std::printf("The %s service has been installed successfully.\n", name);
        std::fflush(stdout);
    }
    return 0;
}

int ac_remove_service(const char* name) {
    pyxplat::ServiceManager* m = nullptr;
    if (int rc = pyxplat::service_manager_open(&m)) {
        log_error(nullptr, "OpenSCManager failed: " + error_text(rc));
        return 1;
    }
    pyxplat::Service* s = nullptr;
    if (int rc = pyxplat::service_open(m, name ? name : "", &s)) {
        log_error(nullptr, "OpenService failed: " + error_text(rc));
        pyxplat::service_manager_close(m);
        return 1;
    }
    int rc = pyxplat::service_delete(s);
    pyxplat::service_close(s);
    pyxplat::service_manager_close(m);
    if (rc != 0) {
        log_error(nullptr, "DeleteService failed: " + error_text(rc));
        return 1;
    }
    std::printf("The %s service has been removed successfully.\n", name);
    std::fflush(stdout);
    return 0;
}

int ac_service_exists(const char* name) {
    pyxplat::ServiceManager* m = nullptr;
    if (int rc = pyxplat::service_manager_open(&m)) {
        log_error(nullptr, "OpenSCManager failed: " + error_text(rc));
        return 0;
    }
    pyxplat::Service* s = nullptr;
    int rc = pyxplat::service_open(m, name ? name : "", &s);
    if (rc == 0)
        pyxplat::service_close(s);
    else if (rc != pyxplat::kErrorServiceDoesNotExist && rc != pyxplat::kErrorInvalidName)
        log_error(nullptr, "OpenService failed: " + error_text(rc));
    pyxplat::service_manager_close(m);
    return rc == 0 ? 1 : 0;
}
