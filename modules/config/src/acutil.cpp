// Text utilities shared by the handlers: tokenizers, form and cookie values,
// arrays, quoting, lists, the request body, the task check and file names.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "adminconf.h"
#include "http_protocol.h"

namespace {

enum { MAX_RESOLVE_ROOT = 259 };

char** word_array(pool* p, const std::vector<char*>& words) {
    char** out = static_cast<char**>(ap_pcalloc(p, static_cast<int>((words.size() + 1) * sizeof(char*))));
    for (size_t i = 0; i < words.size(); ++i) out[i] = words[i];
    return out;
}

bool white(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

char** ac_tokenize_args(request_rec* r, const char* text, int* count) {
    std::vector<char*> words;
    const char* s = text ? text : "";
    while (white(*s)) ++s;
    while (*s) {
        char* w = ap_getword_conf(r->pool, &s);
        if (words.size() >= AC_MAX_WORDS) {
            ac_report(r, AC_E_TOO_MANY_ARGS, AC_ERROR, "ac_tokenize_args", {AC_MAX_WORDS, w});
            *count = 0;
            return nullptr;
        }
        words.push_back(w);
    }
    *count = static_cast<int>(words.size());
    return word_array(r->pool, words);
}

char** ac_tokenize_list(request_rec* r, const char* text, char sep, int* count) {
    std::vector<char*> words;
    const char* s = text ? text : "";
    for (;;) {
        char* w = ap_getword(r->pool, &s, sep);
        if (!*w)
            break;
        if (words.size() >= AC_MAX_WORDS) {
            ac_report(r, AC_E_TOO_MANY_ARGS, AC_ERROR, "ac_tokenize_list", {AC_MAX_WORDS, w});
            *count = 0;
            return nullptr;
        }
        words.push_back(w);
    }
    *count = static_cast<int>(words.size());
    return words.empty() ? nullptr : word_array(r->pool, words);
}

// The whole text is searched and the whole value returned: a cut value would
// lose the entries of a long posted list after the cut.
int ac_parse_key_value(request_rec* r, const char* text, const char* name, char** value, char sep) {
    *value = ap_pstrdup(r->pool, "");
    if (!text || !name || !*name)
        return 0;
    const char* s = text;
    while (*s) {
        const char* end = std::strchr(s, sep);
        if (!end)
            end = s + std::strlen(s);
        const char* e = s;
        while (e < end && white(*e)) ++e;
        if (e < end) {
            const char* eq = static_cast<const char*>(std::memchr(e, '=', static_cast<size_t>(end - e)));
            if (!eq) {
                ac_report(r, AC_E_BAD_HTTP_ARG, AC_ERROR, "ac_parse_key_value", {std::string(e, end)});
                return -1;
            }
            if (std::string(e, eq) == name) {
                *value = ap_pstrndup(r->pool, eq + 1, static_cast<int>(end - eq - 1));
                return 0;
            }
        }
        if (!*end)
            break;
        s = end + 1;
    }
    return 0;
}

void ac_unescape_braces(char* text) {
    char* out = text;
    for (char* s = text; *s; ++s) {
        if (*s == '\\' && s[1] == '\\') {
            *out++ = *s++;
            *out++ = *s;
        } else if (*s == '\\' && (s[1] == '&' || s[1] == '{' || s[1] == '}')) {
            *out++ = *++s;
        } else {
            *out++ = *s;
        }
    }
    *out = '\0';
}

int ac_parse_array(request_rec* r, const char* text, const char* prefix, ac_string_list** out) {
    *out = nullptr;
    ac_string_list** tail = out;
    const char* s = text ? text : "";
    for (;;) {
        while (white(*s)) ++s;
        if (!*s)
            return 0;
        const char* end = nullptr;
        if (*s == '{') {
            for (const char* c = s + 1; *c; ++c) {
                if (*c != '}')
                    continue;
                size_t run = 0;
                for (const char* b = c; b > s + 1 && b[-1] == '\\'; --b) ++run;
                if (run % 2 == 0) {
                    end = c;
                    break;
                }
            }
        }
        if (!end) {
            ac_report(r, AC_E_ARRAY_SYNTAX, AC_ERROR, "ac_parse_array");
            *out = nullptr;
            return -1;
        }
        char* item = ap_pstrndup(r->pool, s + 1, static_cast<int>(end - s - 1));
        ac_unescape_braces(item);
        ac_string_list* e = static_cast<ac_string_list*>(ap_pcalloc(r->pool, sizeof(ac_string_list)));
        e->text = prefix && *prefix ? ap_pstrcat(r->pool, prefix, " ", item, nullptr) : item;
        *tail = e;
        tail = &e->next;
        s = end + 1;
    }
}

char* ac_escape_quotes(pool* p, const char* text) {
    std::string out;
    for (const char* s = text ? text : ""; *s; ++s) {
        if (*s == '"')
            out += '\\';
        out += *s;
    }
    return ap_pstrdup(p, out.c_str());
}

char* ac_quote_value(pool* p, const char* text) {
    const char* t = text ? text : "";
    size_t n = std::strlen(t);
    bool quoted = n >= 2 && t[0] == '"' && t[n - 1] == '"';
    if (!std::strpbrk(t, " \t") || quoted)
        return ap_pstrdup(p, t);
    return ap_pstrcat(p, "\"", ac_escape_quotes(p, t), "\"", nullptr);
}

char* ac_escape_backslashes(pool* p, const char* text) {
    std::string out;
    for (const char* s = text ? text : ""; *s; ++s) {
        if (*s != '\\') {
            out += *s;
        } else if (s[1] == '\\' || s[1] == '{' || s[1] == '}' || s[1] == '"') {
            out += *s++;  // already an escape: kept as a pair
            out += *s;
        } else {
            out += "\\\\";
        }
    }
    return ap_pstrdup(p, out.c_str());
}

void ac_unescape_form(char* text) {
    for (char* s = text; *s; ++s)
        if (*s == '+')
            *s = ' ';
    ap_unescape_url(text);
}

void ac_strip_white(char* text) {
    char* out = text;
    for (char* s = text; *s; ++s)
        if (!white(*s))
            *out++ = *s;
    *out = '\0';
}

int ac_sorted_insert(pool* p, ac_string_list** list, const char* text) {
    ac_string_list** at = list;
    while (*at) {
        int cmp = strcasecmp((*at)->text, text);
        if (cmp == 0)
            return 0;
        if (cmp > 0)
            break;
        at = &(*at)->next;
    }
    ac_string_list* e = static_cast<ac_string_list*>(ap_pcalloc(p, sizeof(ac_string_list)));
    e->text = ap_pstrdup(p, text);
    e->next = *at;
    *at = e;
    return 0;
}

int ac_reverse_list(pool*, ac_string_list** list) {
    ac_string_list* done = nullptr;
    for (ac_string_list* e = *list; e;) {
        ac_string_list* next = e->next;
        e->next = done;
        done = e;
        e = next;
    }
    *list = done;
    return 0;
}

const char* ac_get_header(request_rec* r, const char* name) {
    return r->headers_in ? ap_table_get(r->headers_in, name) : nullptr;
}

char* ac_get_request_body(request_rec* r) {
    static const char* const op = "ac_get_request_body";
    if (ap_setup_client_block(r, REQUEST_CHUNKED_DECHUNK) != OK) {
        ac_report(r, AC_E_SYSERR, AC_ERROR, op);
        return nullptr;
    }
    if (!ap_should_client_block(r))
        return nullptr;
    std::string body;
    std::vector<char> block(AC_BODY_BLOCK);
    for (;;) {
        long n = ap_get_client_block(r, block.data(), AC_BODY_BLOCK);
        if (n == 0)
            break;
        if (n < 0 || body.size() + static_cast<size_t>(n) > AC_BODY_LIMIT) {
            ac_report(r, AC_E_SYSERR, AC_ERROR, op);
            return nullptr;
        }
        body.append(block.data(), static_cast<size_t>(n));
    }
    return ap_pstrndup(r->pool, body.data(), static_cast<int>(body.size()));
}

const ac_task_row ac_task_table[81] = {
    {"apgettingstarted", "ct"},
    {"apselectserver", "ct"},
    {"apmanageservers", "ct"},
    {"apbasicsettings", "ct"},
    {"apcoresettings", "rt vh"},
    {"apadvanceprops", "rt"},
    {"apserveroptions", "ct"},
    {"apmanageheaders", "ct"},
    {"apsetcacheexpire", "ct"},
    {"apmodsequence", "rt"},
    {"aploadfiles", "rt"},
    {"apmachinexlate", "ct"},
    {"apmetaheaders", "ct"},
    {"apmanageconfig", "ct"},
    {"apcreatecontainer", "ct"},
    {"apeditcontainer", "vh di dm lo lm fi fm li lx sn im id"},
    {"apcmdcontainer", "ct"},
    {"apindexing", "ct"},
    {"apindexoption", "rt vh di dm"},
    {"apindexfiles", "rt vh di dm"},
    {"apindexicons", "rt vh di dm"},
    {"apindexfiledesc", "rt vh di dm"},
    {"apindexicondesc", "rt vh di dm"},
    {"apusers", "ct"},
    {"apmanageusers", "ct"},
    {"apmanagegroups", "ct"},
    {"apaccess", "ct"},
    {"apgenaccess", "di dm lo lm fi fm"},
    {"apuseraccess", "di dm lo lm fi fm li lx"},
    {"apgroupaccess", "di dm lo lm fi fm li lx"},
    {"aphostaccess", "di dm lo lm fi fm li lx"},
    {"apaccessvars", "di dm lo lm fi fm li lx"},
    {"apanonaccess", "di dm lo lm fi fm li lx"},
    {"apsecurity", "ct"},
    {"apenablesecurity", "rt"},
    {"aphostauthorize", "vh"},
    {"apdirauthorize", "di dm lo lm fi fm"},
    {"apmanagelogs", "ct"},
    {"apmainlogs", "rt vh"},
    {"apextralogs", "rt vh"},
    {"apdirlogs", "ct"},
    {"aplogformats", "rt vh"},
    {"apviewlogs", "ct"},
    {"apmappings", "ct"},
    {"apmessages", "ct"},
    {"apaliases", "rt vh"},
    {"apredirects", "ct"},
    {"apuserdirmaps", "rt vh"},
    {"apscripts", "ct"},
    {"apactions", "ct"},
    {"apdefinevars", "rt vh"},
    {"apsetvars", "rt"},
    {"apbrowserdetect", "rt"},
    {"apunsetvars", "rt vh"},
    {"apperformance", "ct"},
    {"apserversettings", "rt"},
    {"apresourcelimit", "rt vh"},
    {"apsetcache", "rt vh di dm lo lm"},
    {"apsnmpsettings", "sn"},
    {"apmanagemime", "ct"},
    {"apmimefiles", "rt vh"},
    {"apmimetypes", "ct"},
    {"apmimeencodes", "ct"},
    {"apadddochandler", "ct"},
    {"apremdochandler", "di dm lo lm fi"},
    {"aplangfiles", "ct"},
    {"apfiletypes", "di dm lo lm"},
    {"apviewconfig", "ct"},
    {"apeditconfig", "ct"},
    {"apfilesystems", "ct"},
    {"apdavenable", "di dm lo lm fi fm"},
    {"apdavsettings", "rt vh"},
    {"apfcgi", "ct"},
    {"apfcgiserver", "rt vh"},
    {"apfcgiextserver", "rt"},
    {"apfcgiconfig", "rt"},
    {"apfcgiaccess", "di dm"},
    {"approxy", "ct"},
    {"approxysettings", "rt vh"},
    {"approxycache", "rt vh"},
    {"apdirectiveindex", "ct"},
};

int ac_check_context(request_rec* r, const char* task, const char* path) {
    size_t n = path ? std::strlen(path) : 0;
    if (n == 0 || path[0] != '&' || path[n - 1] != '&') {
        ac_report(r, AC_E_PATH_SYNTAX, AC_ERROR, "ac_check_context", {path});
        return -1;
    }
    const ac_task_row* row = nullptr;
    for (const ac_task_row& t : ac_task_table)
        if (task && std::strcmp(t.task, task) == 0) {
            row = &t;
            break;
        }
    if (!row)
        return 0;
    if (std::strcmp(row->classes, "ct") == 0)
        return 1;
    std::string code = "rt";
    if (n > 1) {
        std::string p(path, n - 1);
        std::string last = p.substr(p.rfind('&') + 1);
        code = last.size() >= 3 && last[2] == '=' ? last.substr(0, 2) : "";
    }
    const char* s = row->classes;
    while (*s) {
        const char* end = std::strchr(s, ' ');
        if (!end)
            end = s + std::strlen(s);
        if (std::string(s, end) == code)
            return 1;
        s = *end ? end + 1 : end;
    }
    return 0;
}

namespace {

char* joined_name(pool* p, const char* root, const char* file) {
    char* joined = ac_is_absolute_name(file) ? ap_pstrdup(p, file) : ap_make_full_path(p, root ? root : "", file);
    return ap_os_canonical_filename(p, joined);
}

}  // namespace

int ac_file_exists(pool* p, const char* root, const char* file) {
    if (!file || !*file)
        return 0;
    struct stat st {};
    return stat(joined_name(p, root, file), &st) == 0;
}

int ac_create_empty_file(request_rec* r, const char* root, const char* file) {
    static const char* const op = "ac_create_empty_file";
    if (!file || !*file) {
        ac_report(r, AC_E_BADDIR, AC_ERROR, op, {""});
        return -1;
    }
    char* path = joined_name(r->pool, root, file);
    if (!ac_is_absolute_name(path)) {
        ac_report(r, AC_E_BADDIR, AC_ERROR, op, {path});
        return -1;
    }
    // A name from a form: only inside the directories the module may write.
    if (ac_check_file_access(r, op, path) != 0)
        return -1;
    int fd = open(path, O_CREAT | O_EXCL | O_WRONLY, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return 0;
        ac_report(r, AC_E_OPENFILE, AC_ERROR, op, {errno, path});
        return -1;
    }
    close(fd);
    return 0;
}

char* ac_resolve_path(request_rec* r, ac_obj* root, const char* path, const char* file) {
    static const char* const op = "ac_resolve_path";
    const char* server_root = "/apache";
    ac_obj_list* found = nullptr;
    if (ac_get_directives(r, root, &found, path, "ServerRoot", AC_SCOPE_FIND) != 0)
        return nullptr;
    for (ac_obj_list* e = found; e; e = e->next)
        if (e->obj->nargs > 1)
            server_root = e->obj->args[1];
    if (std::strlen(server_root) > MAX_RESOLVE_ROOT) {
        ac_report(r, AC_E_BADDIR, AC_ERROR, op, {server_root});
        return nullptr;
    }
    return joined_name(r->pool, server_root, file ? file : "");
}
