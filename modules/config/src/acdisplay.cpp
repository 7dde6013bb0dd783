// The display handlers that show directive values in the administration
// pages: bare values, check marks, and script statements filling arrays.
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "acdisplay.h"
#include "acescape.h"
#include "http_protocol.h"

namespace acdisp {

int bad_arg(request_rec* r, const char* op, const ac_form_field* row) {
    ac_report(r, AC_E_BAD_DISP_ARG, AC_ERROR, op, {row->display_arg, row->name});
    return -1;
}

std::vector<std::string> words(request_rec* r, const ac_form_field* row) {
    std::vector<std::string> out;
    int n = 0;
    char** w = ac_tokenize_args(r, row->display_arg, &n);
    for (int i = 0; w && i < n; ++i) out.push_back(w[i]);
    return out;
}

bool is_number(const std::string& w, long* v) {
    if (w.empty())
        return false;
    size_t i = w[0] == '-' || w[0] == '+' ? 1 : 0;
    if (i == w.size() || w.find_first_not_of("0123456789", i) != std::string::npos || w.size() > 9)
        return false;
    *v = std::strtol(w.c_str(), nullptr, 10);
    return true;
}

const char* js(request_rec* r, const char* s) {
    return ac_escape_js(r->pool, s);
}

const char* html(request_rec* r, const char* s) {
    return ap_escape_html(r->pool, s ? s : "");
}

const char* arg(const ac_obj* o, int i) {
    return i < o->nargs && o->args[i] ? o->args[i] : "";
}

int occurrences(request_rec* r, ac_obj* root, ac_state* st, const char* name, Scope scope,
                bool last_only, std::vector<ac_obj*>* out) {
    out->clear();
    ac_obj_list* list = nullptr;
    int rc = scope == GLOBAL ? ac_get_directives(r, root, &list, "&", name, AC_SCOPE_DEEP)
                             : ac_get_directives(r, root, &list, st->cont, name,
                                                 scope == FIND ? AC_SCOPE_FIND : AC_SCOPE_DIRECT);
    if (rc != 0)
        return -1;
    for (ac_obj_list* l = list; l; l = l->next) out->push_back(l->obj);
    if (last_only && out->size() > 1)
        out->erase(out->begin(), out->end() - 1);
    return 0;
}

// "local"/"global" and "last"/"all"; false for any other word.
bool scope_words(const std::string& where, const std::string& which, Scope* scope, bool* last) {
    if (strcasecmp(where.c_str(), "local") == 0)
        *scope = LOCAL;
    else if (strcasecmp(where.c_str(), "global") == 0)
        *scope = GLOBAL;
    else
        return false;
    if (strcasecmp(which.c_str(), "last") == 0)
        *last = true;
    else if (strcasecmp(which.c_str(), "all") == 0)
        *last = false;
    else
        return false;
    return true;
}

void declare(request_rec* r, const std::string& array) {
    ap_rprintf(r, "%s = new Array();\n", array.c_str());
}

void string_row(request_rec* r, const std::string& array, int i, const char* value) {
    ap_rprintf(r, "%s[%d] = new Array(\"%s\");\n", array.c_str(), i, js(r, value));
}

const char* server_root_of(request_rec* r, ac_obj* root, ac_state* st) {
    std::vector<ac_obj*> roots;
    if (occurrences(r, root, st, "ServerRoot", FIND, true, &roots) != 0 || roots.empty() ||
        roots.back()->nargs < 2)
        return "/apache";
    return roots.back()->args[1];
}

char* full_path(request_rec* r, const char* server_root, const char* name) {
    char* c = ap_os_canonical_filename(r->pool, name);
    if (!ac_is_absolute_name(c))
        c = ap_os_canonical_filename(r->pool, ap_make_full_path(r->pool, server_root, c));
    return c;
}

}  // namespace acdisp

using namespace acdisp;

namespace {

int GenTextField(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "GenTextField";
    std::vector<std::string> w = words(r, row);
    long first = 1, last = 1;
    bool last_is_end = false;
    if (w.size() > 2)
        return bad_arg(r, op, row);
    if (w.size() >= 1 && !is_number(w[0], &first))
        return bad_arg(r, op, row);
    if (w.size() == 1)
        last_is_end = true;
    if (w.size() == 2 && !is_number(w[1], &last))
        return bad_arg(r, op, row);
    std::vector<ac_obj*> occ;
    if (occurrences(r, root, st, row->directive, LOCAL, true, &occ) != 0)
        return -1;
    if (occ.empty() || occ.back()->nargs < 2)
        return 0;
    const ac_obj* o = occ.back();
    long end = o->nargs - 1;
    if (last_is_end || (w.size() == 2 && (last < 1 || last > end)))
        last = end;
    if (first < 1)
        return 0;
    std::string out;
    for (long i = first; i <= last && i <= end; ++i) {
        if (i > first)
            out += " ";
        const char* a = html(r, o->args[i]);
        if (first != last && std::strchr(a, ' '))
            out += std::string("\"") + a + "\"";
        else
            out += a;
    }
    ap_rputs(out.c_str(), r);
    return 0;
}

// A test word matches when an argument equals it, case aside.
bool has_arg(const ac_obj* o, const std::string& word) {
    for (int i = 1; i < o->nargs; ++i)
        if (strcasecmp(o->args[i], word.c_str()) == 0)
            return true;
    return false;
}

int GenTestValue(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "GenTestValue";
    std::vector<std::string> w = words(r, row);
    if (w.size() < 4)
        return bad_arg(r, op, row);
    bool last;
    if (strcasecmp(w[1].c_str(), "last") == 0)
        last = true;
    else if (strcasecmp(w[1].c_str(), "all") == 0)
        last = false;
    else
        return bad_arg(r, op, row);
    std::vector<ac_obj*> occ;
    if (occurrences(r, root, st, row->directive, LOCAL, last, &occ) != 0)
        return -1;
    if (occ.empty())
        return 0;
    bool result = false, done = false;
    for (const ac_obj* o : occ) {
        for (size_t i = 3; i < w.size() && !done; ++i) {
            std::string t = w[i];
            bool negative = false;
            if (!t.empty() && t[0] == '!') {
                negative = true;
                t.erase(0, 1);
            } else if (t.size() > 1 && t[0] == '\\' && t[1] == '!') {
                t.erase(0, 1);
            }
            if (!has_arg(o, t))
                continue;
            if (negative) {
                result = false;
                done = true;
            } else {
                result = true;
            }
        }
        if (done)
            break;
    }
    bool want = strcasecmp(w[0].c_str(), "true") == 0;
    ap_rputs(result == want ? html(r, w[2].c_str()) : " ", r);
    return 0;
}

int GenTestExist(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    std::vector<std::string> w = words(r, row);
    if (w.size() != 1 ||
        (strcasecmp(w[0].c_str(), "true") != 0 && strcasecmp(w[0].c_str(), "false") != 0))
        return bad_arg(r, "GenTestExist", row);
    std::vector<ac_obj*> occ;
    if (occurrences(r, root, st, row->directive, LOCAL, false, &occ) != 0)
        return -1;
    bool want = strcasecmp(w[0].c_str(), "true") == 0;
    ap_rputs(!occ.empty() == want ? "checked" : " ", r);
    return 0;
}

int GenSelectList(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "GenSelectList";
    std::vector<std::string> w = words(r, row);
    long first, last;
    Scope scope;
    bool only_last;
    if (w.size() != 5 || !is_number(w[0], &first) || !is_number(w[1], &last) ||
        !scope_words(w[2], w[3], &scope, &only_last))
        return bad_arg(r, op, row);
    std::vector<ac_obj*> occ;
    if (occurrences(r, root, st, row->directive, scope, only_last, &occ) != 0)
        return -1;
    declare(r, w[4]);
    int i = 0;
    for (const ac_obj* o : occ) {
        long end = last < 0 ? o->nargs - 1 : last;
        std::string line = w[4] + "[" + std::to_string(i++) + "] = new Array(";
        for (long a = first; a <= end && a < o->nargs; ++a) {
            line += a == first ? "\"" : ", \"";
            line += js(r, o->args[a]);
            line += "\"";
        }
        line += ");\n";
        ap_rputs(line.c_str(), r);
    }
    return 0;
}

int GenDirList(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    std::vector<std::string> w = words(r, row);
    long first;
    if (w.size() < 4 || !is_number(w[0], &first))
        return bad_arg(r, "GenOTableDirList", row);
    Scope scope;
    bool only_last;
    if (!scope_words(w[1], w[2], &scope, &only_last))
        return bad_arg(r, "GenDirList", row);
    std::vector<ac_obj*> occ;
    if (occurrences(r, root, st, row->directive, scope, only_last, &occ) != 0)
        return -1;
    declare(r, w[3]);
    int i = 0;
    for (const ac_obj* o : occ) {
        bool match = true;
        for (size_t m = 4; m < w.size() && match; ++m)
            match = static_cast<int>(m - 3) < o->nargs && w[m] == o->args[m - 3];
        if (!match)
            continue;
        for (long a = first; a >= 1 && a < o->nargs; ++a) string_row(r, w[3], i++, o->args[a]);
    }
    return 0;
}

int GenOrderedList(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    std::vector<std::string> w = words(r, row);
    Scope scope;
    bool only_last;
    if (w.size() < 3 || !scope_words(w[0], w[1], &scope, &only_last))
        return bad_arg(r, "GenOrderedList", row);
    bool full = w.size() > 3 && strcasecmp(w[3].c_str(), "makefullpath") == 0;
    std::vector<ac_obj*> occ;
    if (occurrences(r, root, st, row->directive, scope, only_last, &occ) != 0)
        return -1;
    const char* server_root = server_root_of(r, root, st);
    ac_string_list* list = nullptr;
    for (const ac_obj* o : occ) {
        if (o->nargs < 2)
            continue;
        const char* v = full ? full_path(r, server_root, o->args[1]) : o->args[1];
        ac_sorted_insert(r->pool, &list, v);
    }
    declare(r, w[2]);
    int i = 0;
    for (ac_string_list* l = list; l; l = l->next)
        ap_rprintf(r, "%s[%d] = new Array(\"%s\");\n", w[2].c_str(), i++, js(r, l->text));
    return 0;
}

int GenParam(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    std::vector<std::string> w = words(r, row);
    if (w.size() != 1)
        return bad_arg(r, "GenParam", row);
    std::vector<ac_obj*> occ;
    if (occurrences(r, root, st, row->directive, LOCAL, true, &occ) != 0)
        return -1;
    if (occ.empty())
        return 0;
    const ac_obj* o = occ.back();
    for (int i = o->nargs - 1; i >= 1; --i) {
        if (std::strncmp(o->args[i], w[0].c_str(), w[0].size()) != 0)
            continue;
        const char* eq = std::strchr(o->args[i], '=');
        if (eq && eq[1]) {
            const char* text = eq + 1;
            char* word = ap_getword_conf(r->pool, &text);
            if (*word)
                ap_rputs(html(r, word), r);
        }
        return 0;
    }
    return 0;
}

std::string column_value(request_rec* r, const std::vector<std::string>& line,
                         const std::string& spec, size_t j) {
    if (spec == "*")
        return j < line.size() ? line[j] : "";
    std::string out;
    if (spec.size() > 1 && spec[0] == '#') {
        for (size_t k = 1; k < line.size(); ++k)
            if (strcasecmp(line[k].c_str(), spec.c_str() + 1) == 0)
                out += "1";
        return out;
    }
    if (spec.size() > 1 && spec[0] == '-') {
        for (size_t k = 1; k + 1 < line.size(); ++k)
            if (strcasecmp(line[k].c_str(), spec.c_str()) == 0)
                out += (out.empty() ? "" : " ") + line[k + 1];
        return out;
    }
    (void)r;
    return out;
}

int GenMultiOptions(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    std::vector<std::string> w = words(r, row);
    if (w.size() < 2)
        return bad_arg(r, "GenMultiOptions", row);
    std::vector<ac_obj*> occ;
    if (occurrences(r, root, st, row->directive, LOCAL, false, &occ) != 0)
        return -1;
    ap_rprintf(r, "var %s = new Array();\n", w[0].c_str());
    int i = 0;
    for (const ac_obj* o : occ) {
        std::vector<std::string> line;
        int n = 0;
        char** lw = o->first_line ? ac_tokenize_args(r, o->first_line->text, &n) : nullptr;
        for (int k = 0; lw && k < n; ++k) line.push_back(lw[k]);
        std::string out = w[0] + "[" + std::to_string(i++) + "] = new Array(";
        for (size_t j = 1; j < w.size(); ++j) {
            out += j == 1 ? "\"" : ",\"";
            out += js(r, column_value(r, line, w[j], j).c_str());
            out += "\"";
        }
        out += ");\n";
        ap_rputs(out.c_str(), r);
    }
    return 0;
}

int GenFormValue(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state*) {
    char* value = nullptr;
    if (ac_parse_key_value(r, r->args, row->name, &value, '&') != 0)
        return -1;
    ac_unescape_form(value);
    if (*value) {
        int n = 0;
        char** pieces = ac_tokenize_list(r, value, '|', &n);
        if (pieces && n > 0)
            ap_rputs(js(r, pieces[0]), r);
        return 0;
    }
    if (!row->directive || !*row->directive)
        return 0;
    ac_obj_list* list = nullptr;
    if (ac_get_directives(r, root, &list, "&", row->directive, AC_SCOPE_DEEP) != 0)
        return -1;
    if (list && list->obj->nargs > 1)
        ap_rputs(js(r, list->obj->args[1]), r);
    return 0;
}

int GenScriptAction(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    std::vector<std::string> w = words(r, row);
    if (w.size() != 1)
        return bad_arg(r, "GenScriptAction", row);
    std::vector<ac_obj*> occ;
    if (occurrences(r, root, st, row->directive, LOCAL, false, &occ) != 0)
        return -1;
    const ac_obj* hit = nullptr;
    for (const ac_obj* o : occ)
        if (o->nargs >= 3 && strcasecmp(o->args[1], w[0].c_str()) == 0)
            hit = o;
    ap_rputs(hit ? html(r, hit->args[2]) : "\"\"", r);
    return 0;
}

bool allow_or_deny(const ac_form_field* row) {
    if (row->directive &&
        (std::strcmp(row->directive, "Allow") == 0 || std::strcmp(row->directive, "Deny") == 0))
        return true;
    return false;
}

int bad_directive(request_rec* r, const char* op, const ac_form_field* row) {
    ac_report(r, AC_E_BAD_DIRECTIVE, AC_ERROR, op, {row->directive});
    return -1;
}

int GenAllowDenyAll(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    if (!allow_or_deny(row))
        return bad_directive(r, "GenAllowDenyAll", row);
    std::vector<ac_obj*> occ;
    if (occurrences(r, root, st, row->directive, LOCAL, false, &occ) != 0)
        return -1;
    bool all = false;
    for (const ac_obj* o : occ) {
        if (o->nargs < 2 || strcasecmp(o->args[1], "from") != 0)
            continue;
        for (int i = 2; i < o->nargs; ++i)
            if (strcasecmp(o->args[i], "all") == 0)
                all = true;
    }
    ap_rputs(all ? "true" : "false", r);
    return 0;
}

int GenAllowDenyHost(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "GenAllowDenyHost";
    if (!allow_or_deny(row))
        return bad_directive(r, op, row);
    std::vector<std::string> w = words(r, row);
    if (w.size() != 1)
        return bad_arg(r, op, row);
    std::vector<ac_obj*> occ;
    if (occurrences(r, root, st, row->directive, LOCAL, false, &occ) != 0)
        return -1;
    declare(r, w[0]);
    int n = 0;
    for (const ac_obj* o : occ) {
        if (o->nargs < 3 || strcasecmp(o->args[1], "from") != 0 ||
            strncasecmp(o->args[2], "env", 3) == 0)
            continue;
        for (int i = 2; i < o->nargs; ++i)
            if (strcasecmp(o->args[i], "all") != 0)
                string_row(r, w[0], n++, o->args[i]);
    }
    return 0;
}

int GenAllowDenyEnv(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "GenAllowDenyEnv";
    if (!allow_or_deny(row))
        return bad_directive(r, op, row);
    std::vector<std::string> w = words(r, row);
    long set;
    if (w.size() != 2 || !is_number(w[0], &set) || (set != 0 && set != 1))
        return bad_arg(r, op, row);
    std::vector<ac_obj*> occ;
    if (occurrences(r, root, st, row->directive, LOCAL, false, &occ) != 0)
        return -1;
    declare(r, w[1]);
    int n = 0;
    for (const ac_obj* o : occ) {
        if (o->nargs < 3 || strcasecmp(o->args[1], "from") != 0 ||
            std::strncmp(o->args[2], "env", 3) != 0)
            continue;
        std::string joined;
        for (int i = 2; i < o->nargs && joined.size() < AC_LINE_CAPACITY; ++i) joined += o->args[i];
        if (joined.size() > AC_LINE_CAPACITY)
            joined.resize(AC_LINE_CAPACITY);
        if (joined.size() < 4 || joined[3] != '=')
            continue;
        bool negated = joined.size() > 4 && joined[4] == '!';
        if (set == 1 && !negated)
            string_row(r, w[1], n++, joined.c_str() + 4);
        else if (set == 0 && negated)
            string_row(r, w[1], n++, joined.c_str() + 5);
    }
    return 0;
}

void string_entries(request_rec* r, const std::string& array, const ac_string_list* list) {
    declare(r, array);
    int i = 0;
    for (; list; list = list->next)
        ap_rprintf(r, "%s[%d] = \"%s\";\n", array.c_str(), i++, js(r, list->text));
}

int GenMIMEEncoding(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state*) {
    std::vector<std::string> w = words(r, row);
    if (w.size() != 1)
        return bad_arg(r, "GenMIMEEncoding", row);
    ac_string_list* list = nullptr;
    for (const char* e : {"7bit", "8bit", "base64", "binary", "quoted-printable"})
        ac_sorted_insert(r->pool, &list, e);
    ac_obj_list* occ = nullptr;
    if (ac_get_directives(r, root, &occ, "&", "AddEncoding", AC_SCOPE_DEEP) != 0)
        return -1;
    for (; occ; occ = occ->next)
        if (occ->obj->nargs > 1)
            ac_sorted_insert(r->pool, &list, occ->obj->args[1]);
    string_entries(r, w[0], list);
    return 0;
}

int GenMIMEType(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state*) {
    std::vector<std::string> w = words(r, row);
    if (w.size() != 1)
        return bad_arg(r, "GenMIMEType", row);
    ac_obj_list* occ = nullptr;
    if (ac_get_directives(r, root, &occ, "&", "TypesConfig", AC_SCOPE_DEEP) != 0)
        return -1;
    const char* types = occ && occ->obj->nargs > 1 ? occ->obj->args[1] : "conf/mime.types";
    if (!ac_is_absolute_name(types)) {
        // Relative to the target's server root, whose configuration this is.
        const ac_admin_root* ar = ac_find_admin_root(ac_current_alias());
        types = ap_make_full_path(r->pool, ar && ar->server_root ? ar->server_root : "", types);
    }
    ac_string_list* list = nullptr;
    if (FILE* f = ap_pfopen(r->pool, types, "r")) {
        char buf[AC_LINE_CAPACITY];
        while (std::fgets(buf, sizeof buf, f)) {
            if (buf[0] == '#')
                continue;
            const char* s = buf;
            char* first = ap_getword_conf(r->pool, &s);
            if (*first)
                ac_sorted_insert(r->pool, &list, first);
        }
        ap_pfclose(r->pool, f);
    }
    if (ac_get_directives(r, root, &occ, "&", "AddType", AC_SCOPE_DEEP) != 0)
        return -1;
    for (; occ; occ = occ->next)
        if (occ->obj->nargs > 1)
            ac_sorted_insert(r->pool, &list, occ->obj->args[1]);
    string_entries(r, w[0], list);
    return 0;
}

int get_container_error(request_rec* r, ac_state* st) {
    ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, "ac_get_container", {st->cont});
    return -1;
}

// The rest of a directive's first physical line after its name and first word.
std::string rest_after_code(const ac_obj* o) {
    std::string line = o->first_line && o->first_line->text ? o->first_line->text : "";
    size_t at = line.find_first_not_of(" \t");
    for (int word = 0; word < 2 && at != std::string::npos; ++word) {
        at = line.find_first_of(" \t", at);
        if (at != std::string::npos)
            at = line.find_first_not_of(" \t", at);
    }
    std::string rest = at == std::string::npos ? "" : line.substr(at);
    if (!rest.empty())
        rest.pop_back();  // the newline
    return rest;
}

bool is_digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

int GenErrorDocs(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    std::vector<std::string> w = words(r, row);
    if (w.size() != 1)
        return bad_arg(r, "GenErrorDocs", row);
    if (!ac_get_container(r, root, st->cont))
        return get_container_error(r, st);
    std::vector<ac_obj*> occ;
    if (occurrences(r, root, st, row->directive, LOCAL, false, &occ) != 0)
        return -1;
    std::vector<std::string> entries;
    for (const ac_obj* o : occ) {
        if (o->nargs < 2)
            continue;
        std::string code = o->args[1];
        std::string rest = rest_after_code(o);
        std::string text = code + (!rest.empty() && rest[0] == '"' ? " \\" : " ") + rest;
        bool reused = false;
        for (std::string& e : entries)
            if (e.compare(0, code.size(), code) == 0) {
                e = text;
                reused = true;
                break;
            }
        if (!reused)
            entries.push_back(text);
    }
    declare(r, w[0]);
    int i = 0;
    std::vector<std::string> seen;
    for (const std::string& e : entries) {
        std::string code = e.substr(0, e.find(' '));
        bool dup = false;
        for (const std::string& s : seen) dup = dup || s == code;
        if (dup)
            continue;
        seen.push_back(code);
        std::string rest = e.size() > code.size() ? e.substr(code.size() + 1) : "";
        // A status code is a number; anything else is written as a string.
        std::string shown = is_digits(code) ? code : "\"" + std::string(js(r, code.c_str())) + "\"";
        ap_rprintf(r, "%s[%i] = new Array(%s, ", w[0].c_str(), i++, shown.c_str());
        ap_rprintf(r, "\"%s\");\n", js(r, rest.c_str()));
    }
    return 0;
}

int syntax_error(request_rec* r, const char* op, const ac_obj* o) {
    ac_report(r, AC_E_SYNTAX, AC_ERROR, op,
              {o->first_line && o->first_line->file ? o->first_line->file->path : "",
               o->first_line ? o->first_line->line_number : 0});
    return -1;
}

void format_row(request_rec* r, const std::string& array, int i, const ac_obj* o,
                const char* where) {
    ap_rprintf(r, "%s[%d] = new Array(", array.c_str(), i);
    ap_rprintf(r, "\"%s\", ", js(r, arg(o, 1)));
    if (o->nargs > 2)
        ap_rprintf(r, "\"%s\", ", js(r, o->args[2]));
    else
        ap_rputs("\"\", ", r);
    ap_rprintf(r, "\"%s\");\n", where);
}

int GenLogFormats(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "GenLogFormats";
    std::vector<std::string> w = words(r, row);
    if (w.size() != 1)
        return bad_arg(r, op, row);
    std::vector<ac_obj*> occ;
    if (occurrences(r, root, st, "LogFormat", LOCAL, false, &occ) != 0)
        return -1;
    for (const ac_obj* o : occ)
        if (o->nargs < 2)
            return syntax_error(r, op, o);
    declare(r, w[0]);
    int i = 0;
    for (const ac_obj* o : occ) format_row(r, w[0], i++, o, "l");
    ac_obj* c = ac_get_container(r, root, st->cont);
    if (!c) {
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, "GenLogList", {st->cont});
        return -1;
    }
    if (c == root || c->obj_class == AC_ROOTCONTAINER)
        return 0;
    bool first = true;
    for (ac_obj* s = c->prev; s; s = s->prev) {
        if (s->obj_class != AC_DIRECTIVE || s->nargs < 1 ||
            strcasecmp(s->args[0], "LogFormat") != 0)
            continue;
        format_row(r, w[0], i++, s, first ? "i" : "g");
        first = false;
    }
    return 0;
}

int GenLogList(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "GenLogList";
    std::vector<std::string> w = words(r, row);
    if (w.size() != 1)
        return bad_arg(r, op, row);
    ac_obj* c = ac_get_container(r, root, st->cont);
    if (!c) {
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, op, {st->cont});
        return -1;
    }
    std::vector<ac_obj*> occ;
    if (occurrences(r, root, st, "CustomLog", LOCAL, false, &occ) != 0)
        return -1;
    declare(r, w[0]);
    const std::string& a = w[0];
    int i = 0;
    for (const ac_obj* o : occ) {
        std::string line = a + "[" + std::to_string(i++) + "] = new Array(\"Custom\", ";
        line += std::string("\"") + js(r, ap_os_canonical_filename(r->pool, arg(o, 1))) + "\", ";
        const char* fmt = arg(o, 2);
        if (std::strchr(fmt, '%'))
            line += std::string("\"\", \"") + js(r, fmt) + "\", ";
        else
            line += std::string("\"") + js(r, fmt) + "\", \"\", ";
        line += std::string("\"") + (o->nargs == 4 ? js(r, o->args[3]) : "") + "\"";
        line += ");\n";
        ap_rputs(line.c_str(), r);
    }
    std::string format, nickname;
    for (ac_obj* n = ac_first_node(c->first_child); n; n = ac_next_node(n)) {
        if (n->obj_class != AC_DIRECTIVE || n->nargs < 1)
            continue;
        if (strcasecmp(n->args[0], "LogFormat") == 0) {
            if (n->nargs < 2)
                return syntax_error(r, op, n);
            format = n->args[1];
            nickname = n->nargs > 2 ? n->args[2] : "";
        } else if (strcasecmp(n->args[0], "TransferLog") == 0) {
            std::string line = a + "[" + std::to_string(i++) + "] = new Array(\"Transfer\", ";
            line +=
                std::string("\"") + js(r, ap_os_canonical_filename(r->pool, arg(n, 1))) + "\", ";
            line += std::string("\"") + js(r, nickname.c_str()) + "\", ";
            line += std::string("\"") + js(r, format.c_str()) + "\", ";
            line += "\"\");\n";
            ap_rputs(line.c_str(), r);
        }
    }
    return 0;
}

int GenCommonLogFormat(request_rec* r, ac_obj*, const ac_form_field*, ac_state*) {
    ap_rputs(ac_escape_quotes(r->pool, "%h %l %u %t \"%r\" %>s %b"), r);
    return 0;
}

}  // namespace

ac_field_handler ac_display_handler(int id) {
    // clang-format off
    switch (id) {
        case AC_D_GenTextField: return GenTextField;
        case AC_D_GenTestValue: return GenTestValue;
        case AC_D_GenTestExist: return GenTestExist;
        case AC_D_GenSelectList: return GenSelectList;
        case AC_D_GenDirList: return GenDirList;
        case AC_D_GenOrderedList: return GenOrderedList;
        case AC_D_GenParam: return GenParam;
        case AC_D_GenMultiOptions: return GenMultiOptions;
        case AC_D_GenFormValue: return GenFormValue;
        case AC_D_GenScriptAction: return GenScriptAction;
        case AC_D_GenAllowDenyAll: return GenAllowDenyAll;
        case AC_D_GenAllowDenyHost: return GenAllowDenyHost;
        case AC_D_GenAllowDenyEnv: return GenAllowDenyEnv;
        case AC_D_GenMIMEEncoding: return GenMIMEEncoding;
        case AC_D_GenMIMEType: return GenMIMEType;
        case AC_D_GenErrorDocs: return GenErrorDocs;
        case AC_D_GenLogFormats: return GenLogFormats;
        case AC_D_GenLogList: return GenLogList;
        case AC_D_GenCommonLogFormat: return GenCommonLogFormat;
        case AC_D_DoRestart: return DoRestart;
        case AC_D_GenVerifyResult: return GenVerifyResult;
        case AC_D_GenServerOptions: return GenServerOptions;
        case AC_D_GenAdminDirectives: return GenAdminDirectives;
        case AC_D_GenModules: return GenModules;
        case AC_D_GenTableAuthUser: return GenTableAuthUser;
        case AC_D_GenTableAuthDigestUser: return GenTableAuthDigestUser;
        case AC_D_GenTableAuthGroup: return GenTableAuthGroup;
        case AC_D_GenTableAccess: return GenTableAccess;
        default: return ac_generator_handler(id);
    }
    // clang-format on
}
