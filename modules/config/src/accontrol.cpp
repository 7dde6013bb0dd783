// Whole-server pages: verifying, starting, stopping and restarting a target
// (or the administration server itself) through its program, the output of
// a failed verification, and the <AdminRoot> sections with one service per
// target kept in step with them.
#include <signal.h>
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "acescape.h"
#include "adminmod.h"
#include "http_log.h"
#include "http_protocol.h"
#include "ap_registry.h"

namespace {

// The only state shared between requests.
std::mutex verify_lock;
std::string verify_output;

void log_line(request_rec* r, const std::string& line) {
    ap_log_rerror(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, r, "%s", line.c_str());
}

std::string without_white(const char* text) {
    std::string out;
    for (const char* s = text ? text : ""; *s; ++s)
        if (!std::isspace(static_cast<unsigned char>(*s)))
            out += *s;
    return out;
}

std::string js(request_rec* r, const char* text) {
    return ac_escape_js(r->pool, text ? text : "");
}

// The page acts only for a POST of its own origin: a link or an image
// elsewhere must not start or stop servers.
bool may_act(request_rec* r) {
    return r->method_number == M_POST && ac_same_origin(r);
}

enum { CMD_START = 1, CMD_STOP = 2, CMD_RESTART = 3 };
enum { OUT_DONE = 0, OUT_NOTHING = 2, OUT_FAILED = 4 };
constexpr size_t kLastLine = 8147;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            out.push_back(line);
        start = end + 1;
    }
    return out;
}

bool has(const std::string& line, const char* phrase) {
    return line.find(phrase) != std::string::npos;
}

// The target's process still exists; one we may not signal exists too.
bool process_alive(long pid) {
    if (pid <= 0)
        return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::string ac_verify_output() {
    std::lock_guard<std::mutex> g(verify_lock);
    return verify_output;
}

void ac_set_verify_output(const std::string& text) {
    std::lock_guard<std::mutex> g(verify_lock);
    verify_output = text;
}

int DoRestart(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "DoRestart";
    if (!may_act(r))
        return 0;
    int n = 0;
    char** dw = ac_tokenize_args(r, row->display_arg, &n);
    const bool admin = dw && n > 0 && *dw[0] && std::strstr("admin", dw[0]) != nullptr;
    int command = CMD_RESTART;
    if (!admin) {
        char* value = ac_form_value(r, row->name);
        if (!value)
            return -1;
        if (strcasecmp(value, "start") == 0)
            command = CMD_START;
        else if (strcasecmp(value, "stop") == 0)
            command = CMD_STOP;
        else if (strcasecmp(value, "restart") == 0 || strcasecmp(value, "true") == 0)
            command = CMD_RESTART;
        else
            return -1;
    }
    ac_admin_root* a = ac_find_admin_root(st->root);
    if (!a) {
        log_line(r, "DoRestart: No AdminRoot sections specified in config");
        ac_report(r, admin ? AC_E_RESTARTADM_BAD : AC_E_RESTART_BAD, AC_ERROR, op);
        return -1;
    }
    const char* alias = a->alias ? a->alias : "";
    const std::string service = without_white(st->root && *st->root ? st->root : alias);
    const char* conf = admin ? ac_admin_conf_path(r) : a->server_config;
    const std::string file = conf ? conf : "";
    const std::string verify = "apache.exe -f \"" + file + "\" -t";
    std::string action;
    if (command == CMD_START)
        action = "apache.exe -n " + service + " -k start";
    else if (command == CMD_STOP)
        action = "apache.exe  -n " + service + " -k shutdown";
    else
        action = "apache.exe -f \"" + file + "\" -k restart";
    ac_reset_report();

    char* output = nullptr;
    int syserr = 0;
    if (command != CMD_STOP) {
        if (ac_exec_apache_cmd(r, alias, verify.c_str(), &output, &syserr, admin) != 0) {
            log_line(r, "DoRestart: COMMAND ?: " + std::to_string(syserr));
            return -1;
        }
        if (!output || !*output) {
            log_line(r, "DoRestart: CMD: " + verify + "; ERRCODE: " + std::to_string(syserr));
            return -1;
        }
        ac_set_verify_output(output);
        bool verified = false;
        for (const std::string& line : lines_of(output)) {
            if (has(line, "Check Administration")) {
                log_line(r, "DoRestart: Configuration file: " + file + " ERROR " + line);
                return -1;
            }
            if (has(line, "Syntax OK")) {
                log_line(r, "DoRestart: Verify Okay: " + verify + ":  " + line + " ");
                verified = true;
                ac_set_verify_output("");
            }
            log_line(r, "DoRestart:" + line + "-Length:0");
        }
        if (!verified) {
            ac_report(r, AC_E_VERIFY_ERROR, AC_WARNING, op, {file});
            return -1;
        }
    }

    output = nullptr;
    syserr = 0;
    if (ac_exec_apache_cmd(r, alias, action.c_str(), &output, &syserr, admin) != 0) {
        log_line(r, "DoRestart: COMMAND ?: " + std::to_string(syserr));
        return -1;
    }
    int outcome = OUT_DONE;
    std::string last;
    std::vector<std::string> lines = lines_of(output ? output : "");
    if (lines.empty() && syserr != 109 && !admin) {
        log_line(r, "DoRestart: CMD: " + action + "; ERRCODE: " + std::to_string(syserr));
        outcome = OUT_FAILED;
    }
    for (const std::string& line : lines) {
        if (has(line, "service has stopped") || has(line, "service has started") ||
            has(line, "service has restarted")) {
            outcome = OUT_DONE;
        } else if (has(line, "already been started") || has(line, "service is not started")) {
            outcome = OUT_NOTHING;
        } else if (has(line, "Cannot read apache PID file")) {
            outcome = OUT_NOTHING;
            ac_set_verify_output(output);
        } else {
            outcome = OUT_FAILED;
        }
        log_line(r, "DoRestart: COMMAND: " + action + ":  " + line);
        last = line.substr(0, kLastLine);
    }

    struct Result {
        const char* id;
        int severity;
    };
    static const Result table[3][3] = {
        {{AC_E_START_OK, AC_NOTE}, {AC_E_START_RUNNING, AC_WARNING}, {AC_E_START_FAILED, AC_ERROR}},
        {{AC_E_STOP_OK, AC_NOTE}, {AC_E_STOP_STOPPED, AC_WARNING}, {AC_E_STOP_FAILED, AC_WARNING}},
        {{AC_E_RESTART_OK, AC_NOTE},
         {AC_E_RESTART_STOPPED, AC_WARNING},
         {AC_E_RESTART_FAILED, AC_ERROR}},
    };
    Result res = table[command - 1][outcome / 2];
    if (outcome != OUT_DONE) {
        log_line(r, "DoRestart: SIGNAL return code  " + std::to_string(outcome) + ", errno " +
                        std::to_string(syserr));
        ac_report(r, res.id, res.severity, op, {last});
        return -1;
    }
    log_line(r, std::string("DoRestart: Restart of Server ") + alias + " successful");
    if (admin) {
        ac_report(r, AC_E_RESTARTADM_INPROCESS, AC_NOTE, op);
        return 0;
    }
    if (command != CMD_STOP && !process_alive(GetPidfileNum(r, root, alias))) {
        ac_report(r, command == CMD_START ? AC_E_START_FAILED : AC_E_RESTART_FAILED, AC_ERROR, op);
        return 0;
    }
    ac_report(r, res.id, res.severity, op);
    return 0;
}

int GenVerifyResult(request_rec* r, ac_obj*, const ac_form_field*, ac_state*) {
    std::string text;
    {
        std::lock_guard<std::mutex> g(verify_lock);
        text.swap(verify_output);
    }
    ap_rputs(ap_escape_html(r->pool, text.c_str()), r);
    ap_rputs("\n", r);
    return 0;
}

int GenServerOptions(request_rec* r, ac_obj*, const ac_form_field*, ac_state* st) {
    const admin_server_conf* conf = ac_server_conf();
    const ac_admin_root* current = ac_find_admin_root(st->root);
    for (const ac_admin_root* a = conf ? conf->roots : nullptr; a; a = a->next) {
        bool selected =
            current && current->alias && a->alias && std::strcmp(current->alias, a->alias) == 0;
        std::string line = std::string("<option") + (selected ? " selected" : "") + ">" +
                           ap_escape_html(r->pool, a->alias ? a->alias : "") + "</option>\n";
        ap_rputs(line.c_str(), r);
    }
    return 0;
}

int GenAdminDirectives(request_rec* r, ac_obj*, const ac_form_field* row, ac_state*) {
    static const char* const op = "GenAdminDirectives";
    int n = 0;
    char** w = ac_tokenize_args(r, row->display_arg, &n);
    if (!w || n != 1) {
        ac_report(r, AC_E_BAD_DISP_ARG, AC_ERROR, op, {row->display_arg, row->name});
        return -1;
    }
    std::string out = std::string(w[0]) + " = new Array();\n";
    const admin_server_conf* conf = ac_server_conf();
    int i = 0;
    for (const ac_admin_root* a = conf ? conf->roots : nullptr; a; a = a->next) {
        out += std::string(w[0]) + "[" + std::to_string(i++) + "] = new Array(";
        out += "\"" + js(r, a->alias) + "\", ";
        out += "\"" + js(r, a->server_root) + "\", ";
        out += "\"" + js(r, a->server_config) + "\", ";
        out += "\"" + js(r, a->resource_config) + "\", ";
        out += "\"" + js(r, a->access_config) + "\"";
        for (const ac_allow_dir* d = a->allow_dirs ? a->allow_dirs->next : nullptr; d; d = d->next)
            out += std::string(", \"") + (d->deep ? "1" : "0") + " " + js(r, d->path) + "\"";
        out += ");\n";
    }
    ap_rputs(out.c_str(), r);
    return 0;
}

namespace {

char* canon(request_rec* r, const char* name) {
    return *name ? ap_os_canonical_filename(r->pool, name) : ap_pstrdup(r->pool, name);
}

// Appends a directive line to a new section; null after a report.
ac_obj* add_line(request_rec* r, ac_obj* section, ac_obj* pred, const std::string& text) {
    return ac_new_obj(r, section, pred, AC_DIRECTIVE, text.c_str());
}

// The old alias of a section: the rest of its first AdminAlias line.
bool old_alias(const ac_obj* section, std::string* alias) {
    for (const ac_obj* n = section->first_child; n; n = n->next) {
        if (n->obj_class != AC_DIRECTIVE || n->nargs < 1 || !std::strstr(n->args[0], "AdminAlias"))
            continue;
        std::string text = n->first_line ? n->first_line->text : "";
        size_t at = text.find(n->args[0]);
        text = at == std::string::npos ? "" : text.substr(at + std::strlen(n->args[0]));
        size_t b = text.find_first_not_of(" \t");
        size_t e = text.find_last_not_of(" \t\r\n");
        text = b == std::string::npos ? "" : text.substr(b, e - b + 1);
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            text = text.substr(1, text.size() - 2);
        *alias = text;
        return true;
    }
    return false;
}

}  // namespace

int WriteAdminDirectives(request_rec* r, ac_obj*, const ac_form_field* row, ac_state*) {
    static const char* const op = "WriteAdminDirectives";
    char* value = ac_form_value(r, row->name);
    if (!value)
        return -1;
    ac_string_list* items = nullptr;
    if (ac_parse_array(r, value, nullptr, &items) != 0)
        return -1;
    struct Item {
        char** w;
        int n;
        const char* text;
    };
    std::vector<Item> posted;
    for (ac_string_list* it = items; it; it = it->next) {
        Item item{nullptr, 0, it->text};
        item.w = ac_tokenize_args(r, it->text, &item.n);
        // Every value becomes one line of the server's own configuration.
        if (!item.w || item.n < 5 || std::strpbrk(it->text, "\r\n")) {
            ac_report(r, AC_E_BAD_FORM_DATA, AC_ERROR, op, {it->text, row->name});
            return -1;
        }
        posted.push_back(item);
    }
    const char* conf_path = ac_admin_conf_path(r);
    ac_obj* tree = conf_path ? ac_build_tree(r, "", conf_path, nullptr, nullptr) : nullptr;
    if (!tree)
        return -1;
    ac_obj_list* sections = nullptr;
    ac_collect_objects(r->pool, tree, &sections, AC_ADMINROOT, "*");
    if (!sections) {
        ac_report(r, AC_E_NOROOT, AC_ERROR, op);
        return -1;
    }
    ac_obj* last = nullptr;
    for (ac_obj_list* e = sections; e; e = e->next) last = e->obj;
    ac_obj* pred = last;
    for (const Item& it : posted) {
        const char* alias = it.w[0];
        char* server_root = ac_quote_value(r->pool, canon(r, it.w[1]));
        ac_obj* c = ac_new_obj(r, last->parent, pred, AC_ADMINROOT, server_root);
        if (!c)
            return -1;
        ac_obj* open = add_line(r, c, nullptr, std::string("<AdminRoot ") + server_root + ">");
        if (!open)
            return -1;
        char** args = static_cast<char**>(ap_pcalloc(r->pool, 2 * sizeof(char*)));
        args[0] = open->args[0];
        args[1] = ap_psprintf(r->pool, "%s>", server_root);
        open->args = args;
        open->nargs = 2;
        ac_obj* at = open;
        struct Line {
            const char* name;
            const char* value;
            bool file;
        } lines[] = {{"AdminAlias", alias, false},
                     {"TargetServerConfig", it.w[2], true},
                     {"TargetResourceConfig", it.w[3], true},
                     {"TargetAccessConfig", it.w[4], true}};
        for (const Line& l : lines) {
            if (!*l.value)
                continue;
            const char* v = l.file ? canon(r, l.value) : l.value;
            at = add_line(r, c, at, std::string(l.name) + " " + ac_quote_value(r->pool, v));
            if (!at)
                return -1;
        }
        for (int k = 5; k < it.n; ++k) {
            const char* dir = std::strlen(it.w[k]) > 2 ? it.w[k] + 2 : "";
            std::string text = std::string("AdminAllowDir ") + ac_quote_value(r->pool, dir);
            if (it.w[k][0] != '0')
                text += " deep";
            at = add_line(r, c, at, text);
            if (!at)
                return -1;
        }
        ac_obj* close = add_line(r, c, at, "</AdminRoot>");
        if (!close)
            return -1;
        c->first_line = close->first_line;
        pred = c;
    }
    for (const Item& it : posted) {
        if (!*it.w[0])
            continue;
        std::string name = without_white(it.w[0]);
        if (ac_service_exists(name.c_str()))
            continue;
        if (!*it.w[2]) {
            ac_report(r, AC_E_BAD_FORM_DATA, AC_ERROR, op, {it.text, row->name});
            return -1;
        }
        if (ac_install_service(name.c_str(), ap_os_case_canonical_filename(r->pool, it.w[2])) !=
            0) {
            ac_report(r, AC_E_SYSERR, AC_ERROR, op, {name});
            return -1;
        }
    }
    for (ac_obj_list* e = sections; e; e = e->next) {
        std::string alias;
        if (old_alias(e->obj, &alias)) {
            bool kept = false;
            for (const Item& it : posted) {
                if (strcasecmp(it.w[0], alias.c_str()) != 0)
                    continue;
                std::string name = without_white(it.w[0]);
                char stored[1024];
                if (ap_registry_get_service_conf(r->pool, stored, sizeof stored, name.c_str()) != 0)
                    continue;
                const char* a = ap_os_case_canonical_filename(r->pool, stored);
                const char* b = ap_os_case_canonical_filename(r->pool, it.w[2]);
                if (strcasecmp(a, b) != 0 && ap_registry_set_service_conf(b, name.c_str()) != 0) {
                    ac_report(r, AC_E_SYSERR, AC_ERROR, op, {name});
                    return -1;
                }
                kept = true;
            }
            if (!kept)
                ac_remove_service(without_white(alias.c_str()).c_str());
        }
        ac_remove_obj(e->obj);
    }
    if (ac_file* f = ac_get_file(r, conf_path))
        f->modified = 1;
    return 0;
}

int GenModules(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "GenModules";
    int n = 0;
    char** w = ac_tokenize_args(r, row->display_arg, &n);
    if (!w || n != 1) {
        ac_report(r, AC_E_BAD_DISP_ARG, AC_ERROR, op, {row->display_arg, row->name});
        return -1;
    }
    ac_module_entry* list = nullptr;
    if (ac_list_modules(r, root, st->root, &list) != 0)
        return -1;
    std::string out = std::string(w[0]) + " = new Array();\n";
    int i = 0;
    for (const ac_module_entry* e = list; e; e = e->next) {
        out += std::string(w[0]) + "[" + std::to_string(i++) + "] = new Array(";
        for (const char* v : {e->source, e->record, e->library})
            out += v ? "\"" + js(r, v) + "\", " : std::string("\"\", ");
        out += std::to_string(e->active ? 1 : 0) + ", " + std::to_string(e->compiled) + ");\n";
    }
    ap_rputs(out.c_str(), r);
    return 0;
}
