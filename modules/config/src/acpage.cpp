// The page engine: the handler "admin-parsed" applies a page's form data to
// the target's configuration and copies the page to the client while it runs
// the server-side-include tags in it, cfgdata among them.
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "acpage.h"
#include "adminmod.h"
#include "http_core.h"
#include "http_log.h"
#include "http_protocol.h"
#include "http_request.h"
#include "util_script.h"

namespace {

constexpr const char* kDefaultTimefmt = "%A, %d-%b-%Y %H:%M:%S %Z";
constexpr size_t kOutBuffer = 4096;
constexpr size_t kTagBuffer = MAX_STRING_LEN;  // 8192
constexpr int kMaxIncludeDepth = 16;

enum TagResult { TAG_OK = 0, TAG_EOF = 1, TAG_SKIP = -1 };

struct Page {
    request_rec* r = nullptr;
    FILE* f = nullptr;
    std::string out;
    std::string error = " ";
    std::string timefmt = kDefaultTimefmt;
    bool sizefmt_bytes = false;
    bool printing = true;
    bool cond = true;
    int if_nesting = 0;
    bool noexec = false;
    std::string modules;  // the modules shown fields need, joined by ",  "
    ac_obj* root = nullptr;
    ac_state* st = nullptr;
    Page* parent = nullptr;
    int depth = 0;
    bool nested_child = false;  // the last include ran an admin page of ours
};

// The pages this thread is in the middle of, innermost last: an included
// admin page runs as a sub-request on the including page's thread.
thread_local Page* current_page = nullptr;

void log_line(request_rec* r, const std::string& line) {
    ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r, "%s", line.c_str());
}

std::string fmt2(const char* f, const std::string& a, const std::string& b) {
    std::string out;
    const char* s = f;
    int n = 0;
    for (; *s; ++s) {
        if (s[0] == '%' && s[1] == 's') {
            out += n++ == 0 ? a : b;
            ++s;
        } else {
            out += *s;
        }
    }
    return out;
}

const char* fname(request_rec* r) {
    return r->filename ? r->filename : "";
}

// ---- Reading the template ----

// The next byte, or EOF (a read error is said on standard error).
int get_char(Page& pg) {
    int c = getc(pg.f);
    if (c == EOF && ferror(pg.f))
        std::fputs("encountered error in GET_CHAR macro, mod_orvo_admin.\n", stderr);
    return c;
}

void flush(Page& pg) {
    if (!pg.out.empty()) {
        ap_rwrite(pg.out.data(), static_cast<int>(pg.out.size()), pg.r);
        pg.out.clear();
    }
}

void emit(Page& pg, char c) {
    pg.out += c;
    if (pg.out.size() >= kOutBuffer)
        flush(pg);
}

// Copies (when printing) up to and past str; false at the end of the file.
bool find_string(Page& pg, const char* str, bool printing) {
    size_t len = std::strlen(str), x = 0;
    for (;;) {
        int c = get_char(pg);
        if (c == EOF) {
            if (printing)
                for (size_t i = 0; i < x; ++i) emit(pg, str[i]);
            flush(pg);
            return false;
        }
        if (static_cast<char>(c) == str[x]) {
            if (++x == len) {
                flush(pg);
                return true;
            }
            continue;
        }
        if (printing)
            for (size_t i = 0; i < x; ++i) emit(pg, str[i]);
        // The sequences have no repeated prefix but their first byte.
        if (static_cast<char>(c) == str[0]) {
            x = 1;
            continue;
        }
        x = 0;
        if (printing)
            emit(pg, static_cast<char>(c));
    }
}

bool get_directive(Page& pg, std::string& name) {
    int c;
    do {
        if ((c = get_char(pg)) == EOF)
            return false;
    } while (std::isspace(c));
    name.clear();
    for (;;) {
        if (name.size() >= kTagBuffer - 1)
            return false;
        name += static_cast<char>(std::tolower(c));
        if ((c = get_char(pg)) == EOF)
            return false;
        if (std::isspace(c))
            return true;
    }
}

struct Entity {
    const char* name;
    unsigned char code;
};

// The ISO 8859-1 names of 2 to 6 letters.
const Entity kEntities[] = {
    {"lt", 60},      {"gt", 62},      {"amp", 38},     {"ETH", 208},    {"eth", 240},
    {"quot", 34},    {"Auml", 196},   {"Euml", 203},   {"Iuml", 207},   {"Ouml", 214},
    {"Uuml", 220},   {"auml", 228},   {"euml", 235},   {"iuml", 239},   {"ouml", 246},
    {"uuml", 252},   {"yuml", 255},   {"Acirc", 194},  {"Aring", 197},  {"AElig", 198},
    {"Ecirc", 202},  {"Icirc", 206},  {"Ocirc", 212},  {"Ucirc", 219},  {"THORN", 222},
    {"szlig", 223},  {"acirc", 226},  {"aring", 229},  {"aelig", 230},  {"ecirc", 234},
    {"icirc", 238},  {"ocirc", 244},  {"ucirc", 251},  {"thorn", 254},  {"Agrave", 192},
    {"Aacute", 193}, {"Atilde", 195}, {"Ccedil", 199}, {"Egrave", 200}, {"Eacute", 201},
    {"Igrave", 204}, {"Iacute", 205}, {"Ntilde", 209}, {"Ograve", 210}, {"Oacute", 211},
    {"Otilde", 213}, {"Oslash", 216}, {"Ugrave", 217}, {"Uacute", 218}, {"Yacute", 221},
    {"agrave", 224}, {"aacute", 225}, {"atilde", 227}, {"ccedil", 231}, {"egrave", 232},
    {"eacute", 233}, {"igrave", 236}, {"iacute", 237}, {"ntilde", 241}, {"ograve", 242},
    {"oacute", 243}, {"otilde", 245}, {"oslash", 248}, {"ugrave", 249}, {"uacute", 250},
    {"yacute", 253},
};

std::string decode_html(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        size_t semi = s.find(';', i + 1);
        if (semi == std::string::npos) {
            out += s[i];
            continue;
        }
        if (i + 1 < semi && s[i + 1] == '#') {
            size_t j = i + 2;
            long val = 0;
            for (; j < semi && std::isdigit(static_cast<unsigned char>(s[j])); ++j)
                if (val < 1000)
                    val = val * 10 + (s[j] - '0');
            i = semi;
            bool keep = j == semi && (val == 9 || val == 10 || (val >= 32 && val <= 126) ||
                                      (val >= 161 && val <= 255));
            if (keep)
                out += static_cast<char>(val);
            continue;
        }
        std::string name = s.substr(i + 1, semi - i - 1);
        const Entity* hit = nullptr;
        if (name.size() >= 2 && name.size() <= 6)
            for (const Entity& e : kEntities)
                if (name == e.name)
                    hit = &e;
        if (!hit) {
            out += '&';
            continue;
        }
        out += static_cast<char>(hit->code);
        i = semi;
    }
    return out;
}

// One name=value parameter of a tag. false: the tag cannot be read on
// (end of file, a malformed parameter, a name or value too long).
bool get_tag(Page& pg, std::string& name, std::string& value, bool decode) {
    int c;
    do {
        if ((c = get_char(pg)) == EOF)
            return false;
    } while (std::isspace(c));
    name.clear();
    value.clear();
    if (c == '-') {
        if ((c = get_char(pg)) == EOF || c != '-')
            return false;
        do {
            if ((c = get_char(pg)) == EOF)
                return false;
        } while (std::isspace(c));
        if (c != '>')
            return false;
        name = "done";
        return true;
    }
    for (;;) {
        if (name.size() >= kTagBuffer - 1)
            return false;
        if (c == '=' || std::isspace(c))
            break;
        name += static_cast<char>(std::tolower(c));
        if ((c = get_char(pg)) == EOF)
            return false;
    }
    while (std::isspace(c))
        if ((c = get_char(pg)) == EOF)
            return false;
    if (c != '=')
        return false;
    do {
        if ((c = get_char(pg)) == EOF)
            return false;
    } while (std::isspace(c));
    if (c != '"' && c != '\'')
        return false;
    int term = c;
    for (;;) {
        if ((c = get_char(pg)) == EOF)
            return false;
        if (name.size() + 1 + value.size() >= kTagBuffer - 1)
            return false;
        if (c == '\\') {
            int next = get_char(pg);
            if (next == EOF)
                return false;
            if (next != term)
                value += '\\';
            value += static_cast<char>(next);
            continue;
        }
        if (c == term)
            break;
        value += static_cast<char>(c);
    }
    if (decode)
        value = decode_html(value);
    return true;
}

// ---- Variables ----

// $name and ${name} replaced by their values; escape_values passes each
// value through the shell escape and leaves unset names as written.
std::string substitute(request_rec* r, const std::string& in, bool exec_cmd) {
    std::string out;
    const size_t limit = kTagBuffer - 1;
    size_t i = 0;
    auto put = [&](const std::string& s) {
        size_t room = limit - out.size();
        out.append(s, 0, s.size() < room ? s.size() : room);
    };
    while (i < in.size() && out.size() < limit) {
        char ch = in[i++];
        if (ch == '\\') {
            if (i < in.size() && in[i] == '$')
                out += in[i++];
            else
                out += ch;
            continue;
        }
        if (ch != '$') {
            out += ch;
            continue;
        }
        size_t expansion = i - 1;
        std::string var;
        if (i < in.size() && in[i] == '{') {
            size_t close = in.find('}', i + 1);
            if (close == std::string::npos) {
                log_line(r, "Missing '}' on variable \"" + in.substr(expansion) + "\"");
                return out;
            }
            var = in.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            size_t start = i;
            while (i < in.size() &&
                   (std::isalnum(static_cast<unsigned char>(in[i])) || in[i] == '_'))
                ++i;
            var = in.substr(start, i - start);
        }
        if (var.empty()) {
            put("$");
            continue;
        }
        const char* val = ap_table_get(r->subprocess_env, var.c_str());
        if (val)
            put(exec_cmd ? ap_escape_shell_cmd(r->pool, val) : val);
        else if (exec_cmd)
            put(in.substr(expansion, i - expansion));
    }
    return out;
}

// Skips the rest of a tag; false at the end of the file.
bool skip_tag(Page& pg) {
    return find_string(pg, "-->", false);
}

// ---- Expressions ----

enum TokType {
    T_STRING,
    T_AND,
    T_OR,
    T_NOT,
    T_EQ,
    T_NE,
    T_LT,
    T_LE,
    T_GT,
    T_GE,
    T_LBRACE,
    T_RBRACE
};

struct Token {
    TokType type;
    std::string value;
};

struct ExprError {
    std::string line;
};

class Expr {
public:
    Expr(Page& pg, const std::string& text) : pg_(pg), r_(pg.r), text_(text) {}

    // The expression's truth; an invalid expression logs its error and is false.
    bool eval() {
        try {
            tokenize();
            if (toks_.empty())
                return false;
            pos_ = 0;
            bool v = parse_or();
            if (pos_ < toks_.size()) {
                if (toks_[pos_].type == T_RBRACE)
                    fail("Unmatched ')' in \"%s\" in file %s");
                fail("Invalid expression \"%s\" in file %s");
            }
            return v;
        } catch (const ExprError& e) {
            log_line(r_, e.line);
            return false;
        }
    }

private:
    [[noreturn]] void fail(const char* format) { throw ExprError{fmt2(format, text_, fname(r_))}; }

    void tokenize() {
        const std::string& s = text_;
        size_t i = 0;
        while (i < s.size()) {
            while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
            if (i >= s.size())
                break;
            char ch = s[i++];
            auto next_is = [&](char c) { return i < s.size() && s[i] == c; };
            switch (ch) {
                case '(':
                    toks_.push_back({T_LBRACE, ""});
                    continue;
                case ')':
                    toks_.push_back({T_RBRACE, ""});
                    continue;
                case '=':
                    toks_.push_back({T_EQ, ""});
                    continue;
                case '!':
                    if (next_is('=')) {
                        ++i;
                        toks_.push_back({T_NE, ""});
                    } else {
                        toks_.push_back({T_NOT, ""});
                    }
                    continue;
                case '|':
                    if (next_is('|')) {
                        ++i;
                        toks_.push_back({T_OR, ""});
                        continue;
                    }
                    break;
                case '&':
                    if (next_is('&')) {
                        ++i;
                        toks_.push_back({T_AND, ""});
                        continue;
                    }
                    break;
                case '>':
                case '<': {
                    bool eq = next_is('=');
                    if (eq)
                        ++i;
                    toks_.push_back({ch == '>' ? (eq ? T_GE : T_GT) : (eq ? T_LE : T_LT), ""});
                    continue;
                }
                default:
                    break;
            }
            // A string: bare up to white space or an operator, or quoted.
            bool quoted = ch == '\'';
            std::string v;
            if (!quoted)
                v += ch;
            bool closed = !quoted;
            while (i < s.size()) {
                char c = s[i];
                if (c == '\\') {
                    if (++i >= s.size())
                        break;
                    v += s[i++];
                    continue;
                }
                if (quoted) {
                    ++i;
                    if (c == '\'') {
                        closed = true;
                        break;
                    }
                    v += c;
                    continue;
                }
                if (std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')' ||
                    c == '=' || c == '!' || c == '<' || c == '>')
                    break;
                if ((c == '|' || c == '&') && i + 1 < s.size() && s[i + 1] == c)
                    break;
                v += c;
                ++i;
            }
            if (!closed) {
                log_line(r_, "Unmatched ' character found while parsing expression");
                v.clear();
            }
            // Neighbouring strings make one, joined by a blank.
            if (!toks_.empty() && toks_.back().type == T_STRING &&
                toks_.back().value.size() + v.size() < kTagBuffer)
                toks_.back().value += " " + v;
            else
                toks_.push_back({T_STRING, v});
        }
    }

    const Token* peek() const { return pos_ < toks_.size() ? &toks_[pos_] : nullptr; }

    bool parse_or() {
        bool v = parse_unary();
        while (const Token* t = peek()) {
            if (t->type != T_AND && t->type != T_OR)
                break;
            ++pos_;
            bool rhs = parse_unary();
            v = t->type == T_AND ? (v && rhs) : (v || rhs);
        }
        return v;
    }

    bool parse_unary() {
        const Token* t = peek();
        if (!t)
            fail("Invalid expression \"%s\" in file %s");
        if (t->type == T_NOT) {
            ++pos_;
            return !parse_unary();
        }
        return parse_compare();
    }

    bool parse_compare() {
        const Token* t = peek();
        if (!t)
            fail("Invalid expression \"%s\" in file %s");
        if (t->type == T_LBRACE) {
            ++pos_;
            bool v = parse_or();
            const Token* close = peek();
            if (!close || close->type != T_RBRACE)
                fail("Unmatched '(' in \"%s\" in file %s");
            ++pos_;
            return v;
        }
        if (t->type == T_RBRACE)
            fail("Unmatched ')' in \"%s\" in file %s");
        if (t->type != T_STRING)
            fail("Invalid expression \"%s\" in file %s");
        ++pos_;
        std::string left = substitute(r_, t->value, false);
        const Token* op = peek();
        if (!op || op->type < T_EQ || op->type > T_GE)
            return !left.empty();
        ++pos_;
        const Token* rt = peek();
        if (!rt || rt->type != T_STRING)
            fail("Invalid expression \"%s\" in file %s");
        ++pos_;
        std::string right = substitute(r_, rt->value, false);
        if (op->type == T_EQ || op->type == T_NE) {
            bool match;
            if (!right.empty() && right[0] == '/') {
                if (right.size() < 2 || right.back() != '/')
                    throw ExprError{fmt2("Invalid rexp \"%s\" in file %s", right, fname(r_))};
                std::string pattern = right.substr(1, right.size() - 2);
                regex_t* re = ap_pregcomp(r_->pool, pattern.c_str(), REG_EXTENDED | REG_NOSUB);
                if (!re)
                    throw ExprError{"unable to compile pattern \"" + pattern + "\""};
                match = ap_regexec(re, left.c_str(), 0, nullptr, 0) == 0;
                ap_pregfree(r_->pool, re);
            } else {
                match = left == right;
            }
            return op->type == T_EQ ? match : !match;
        }
        int cmp = std::strcmp(left.c_str(), right.c_str());
        switch (op->type) {
            case T_LT:
                return cmp < 0;
            case T_LE:
                return cmp <= 0;
            case T_GT:
                return cmp > 0;
            default:
                return cmp >= 0;
        }
    }

    Page& pg_;
    request_rec* r_;
    std::string text_;
    std::vector<Token> toks_;
    size_t pos_ = 0;
};

// ---- Tags ----

void include_vars(Page& pg) {
    request_rec* r = pg.r;
    table* e = r->subprocess_env;
    time_t date = r->request_time ? r->request_time : time(nullptr);
    ap_table_set(e, "DATE_LOCAL", ap_ht_time(r->pool, date, pg.timefmt.c_str(), 0));
    ap_table_set(e, "DATE_GMT", ap_ht_time(r->pool, date, pg.timefmt.c_str(), 1));
    ap_table_set(e, "LAST_MODIFIED", ap_ht_time(r->pool, r->finfo.st_mtime, pg.timefmt.c_str(), 0));
}

void set_document_vars(Page& pg) {
    request_rec* r = pg.r;
    table* e = r->subprocess_env;
    include_vars(pg);
    ap_table_set(e, "DOCUMENT_URI", r->uri ? r->uri : "");
    ap_table_set(e, "DOCUMENT_PATH_INFO", r->path_info ? r->path_info : "");
    const char* slash = r->filename ? std::strrchr(r->filename, '/') : nullptr;
    ap_table_set(e, "DOCUMENT_NAME", slash ? slash + 1 : (r->uri ? r->uri : ""));
}

void set_query_vars(request_rec* r, const char* query) {
    if (!query)
        return;
    char* copy = ap_pstrdup(r->pool, query);
    ap_unescape_url(copy);
    ap_table_set(r->subprocess_env, "QUERY_STRING", query);
    ap_table_set(r->subprocess_env, "QUERY_STRING_UNESCAPED", ap_escape_shell_cmd(r->pool, copy));
}

std::string dir_of(const char* file) {
    std::string d = file ? file : "";
    size_t slash = d.rfind('/');
    return slash == std::string::npos ? "." : d.substr(0, slash);
}

// A "file" parameter stays below the page's directory: no absolute name,
// no drive letter, no ".." component.
bool only_below(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'))
        return false;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find_first_of("/\\", at);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(at, end - at, "..") == 0)
            return false;
        at = end + 1;
    }
    return true;
}

// The real name of a file lies below the real name of the page's directory.
bool really_below(request_rec* r, const char* file) {
    char dir[PATH_MAX], real[PATH_MAX];
    if (!realpath(dir_of(r->filename).c_str(), dir) || !file || !realpath(file, real))
        return false;
    size_t n = std::strlen(dir);
    return std::strncmp(real, dir, n) == 0 && (real[n] == '/' || (n == 1 && dir[0] == '/'));
}

bool already_included(const Page& pg, const char* file) {
    if (!file)
        return false;
    char real[PATH_MAX];
    const char* want = realpath(file, real) ? real : file;
    for (const Page* p = &pg; p; p = p->parent) {
        char mine[PATH_MAX];
        const char* have = p->r->filename && realpath(p->r->filename, mine) ? mine : p->r->filename;
        if (have && std::strcmp(have, want) == 0)
            return true;
    }
    return false;
}

// Calls fn(name, value) for each parameter up to the tag's end: TAG_OK at
// its end, TAG_EOF when it cannot be read, else what fn answered.
template <class Fn>
int each_param(Page& pg, bool decode, Fn fn) {
    std::string tag, val;
    for (;;) {
        if (!get_tag(pg, tag, val, decode))
            return TAG_EOF;
        if (tag == "done")
            return TAG_OK;
        int rc = fn(tag, val);
        if (rc != TAG_OK)
            return rc;
    }
}

int handle_include(Page& pg) {
    request_rec* r = pg.r;
    return each_param(pg, true, [&](const std::string& tag, const std::string& val) {
        if (tag != "file" && tag != "virtual") {
            log_line(r, fmt2("unknown parameter \"%s\" to tag include in %s", tag, fname(r)));
            return TAG_OK;
        }
        std::string parsed = substitute(r, val, false);
        request_rec* rr = nullptr;
        const char* error_fmt = nullptr;
        if (tag == "file") {
            if (!only_below(parsed)) {
                error_fmt = "unable to include file \"%s\" in parsed file %s";
            } else {
                rr = ap_sub_req_lookup_file(parsed.c_str(), r);
                if (rr->status == HTTP_OK && !really_below(r, rr->filename))
                    error_fmt = "unable to include file \"%s\" in parsed file %s";
            }
        } else {
            rr = ap_sub_req_lookup_uri(parsed.c_str(), r);
        }
        if (!error_fmt && rr->status != HTTP_OK)
            error_fmt = "unable to include \"%s\" in parsed file %s";
        if (!error_fmt && pg.noexec && rr->content_type &&
            std::strncmp(rr->content_type, "text/", 5) != 0)
            error_fmt = "unable to include potential exec \"%s\" in parsed file %s";
        if (!error_fmt && (pg.depth + 1 >= kMaxIncludeDepth || already_included(pg, rr->filename)))
            error_fmt = "Recursive include of \"%s\" in parsed file %s";
        pg.nested_child = false;
        if (!error_fmt && ap_run_sub_req(rr))
            error_fmt = "unable to include \"%s\" in parsed file %s";
        if (error_fmt)
            log_line(r, fmt2(error_fmt, val, fname(r)));
        // A nested admin page shared our environment table: its strings
        // live in its pool, which therefore stays until the page ends.
        if (rr && !pg.nested_child)
            ap_destroy_sub_req(rr);
        return TAG_OK;
    });
}

struct ExecChild {
    const char* dir;
    char* const* argv;
    char* const* envp;
};

int exec_shell(void* data, child_info*) {
    auto* c = static_cast<ExecChild*>(data);
    if (c->dir && chdir(c->dir) != 0)
        _exit(126);
    execve("/bin/sh", c->argv, c->envp);
    _exit(127);
}

int include_cmd(Page& pg, const std::string& cmd) {
    request_rec* r = pg.r;
    table* env = ap_copy_table(r->pool, r->subprocess_env);
    if (r->path_info && *r->path_info) {
        ap_table_set(env, "PATH_INFO", r->path_info);
        request_rec* pa = ap_sub_req_lookup_uri(ap_escape_uri(r->pool, r->path_info), r);
        if (pa->filename)
            ap_table_set(env, "PATH_TRANSLATED",
                         ap_pstrcat(r->pool, pa->filename, pa->path_info, nullptr));
        ap_destroy_sub_req(pa);
    }
    if (r->args) {
        char* copy = ap_pstrdup(r->pool, r->args);
        ap_unescape_url(copy);
        ap_table_set(env, "QUERY_STRING", r->args);
        ap_table_set(env, "QUERY_STRING_UNESCAPED", ap_escape_shell_cmd(r->pool, copy));
    }
    std::string dir = dir_of(r->filename);
    char** argv = static_cast<char**>(ap_palloc(r->pool, 4 * sizeof(char*)));
    argv[0] = ap_pstrdup(r->pool, "/bin/sh");
    argv[1] = ap_pstrdup(r->pool, "-c");
    argv[2] = ap_pstrdup(r->pool, cmd.c_str());
    argv[3] = nullptr;
    ExecChild child{ap_pstrdup(r->pool, dir.c_str()), argv, ap_create_environment(r->pool, env)};
    BUFF* out = nullptr;
    pool* sub = ap_make_sub_pool(r->pool);
    if (!ap_bspawn_child(sub, exec_shell, &child, kill_after_timeout, nullptr, &out, nullptr)) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, r, "couldn't spawn include command");
        ap_destroy_pool(sub);
        return -1;
    }
    char buf[8192];
    int n;
    while ((n = ap_bread(out, buf, sizeof buf)) > 0) ap_rwrite(buf, n, r);
    ap_destroy_pool(sub);
    return 0;
}

int include_cgi(Page& pg, const std::string& uri) {
    request_rec* r = pg.r;
    request_rec* rr = ap_sub_req_lookup_uri(uri.c_str(), r);
    if (rr->status != HTTP_OK || (rr->path_info && *rr->path_info) || rr->args ||
        rr->finfo.st_mode == 0) {
        ap_destroy_sub_req(rr);
        return -1;
    }
    rr->path_info = r->path_info;
    rr->args = r->args;
    rr->content_type = CGI_MAGIC_TYPE;
    rr->handler = nullptr;
    int status = ap_run_sub_req(rr);
    if (status == HTTP_MOVED_PERMANENTLY || status == HTTP_MOVED_TEMPORARILY ||
        rr->status == HTTP_MOVED_TEMPORARILY) {
        const char* location = ap_table_get(rr->headers_out, "Location");
        if (location) {
            char* l = ap_escape_html(r->pool, location);
            ap_rprintf(r, "<A HREF=\"%s\">%s</A>", l, l);
        }
    }
    ap_destroy_sub_req(rr);
    return 0;
}

int handle_exec(Page& pg) {
    request_rec* r = pg.r;
    return each_param(pg, true, [&](const std::string& tag, const std::string& val) {
        if (tag == "cmd") {
            if (include_cmd(pg, substitute(r, val, true)) == -1)
                log_line(r, fmt2("execution failure for parameter \"%s\" to tag exec in file %s",
                                 tag, fname(r)));
        } else if (tag == "cgi") {
            if (include_cgi(pg, substitute(r, val, false)) == -1)
                log_line(r, fmt2("invalid CGI ref \"%s\" in %s", val, fname(r)));
        } else {
            log_line(r, fmt2("unknown parameter \"%s\" to tag exec in %s", tag, fname(r)));
        }
        return TAG_OK;
    });
}

int handle_echo(Page& pg) {
    request_rec* r = pg.r;
    return each_param(pg, true, [&](const std::string& tag, const std::string& val) {
        if (tag == "var") {
            const char* v = ap_table_get(r->subprocess_env, val.c_str());
            ap_rputs(v ? v : "(none)", r);
        } else {
            log_line(r, fmt2("unknown parameter \"%s\" to tag echo in %s", tag, fname(r)));
        }
        return TAG_OK;
    });
}

int handle_config(Page& pg) {
    request_rec* r = pg.r;
    return each_param(pg, false, [&](const std::string& tag, const std::string& val) {
        if (tag == "errmsg") {
            pg.error = substitute(r, val, false);
        } else if (tag == "timefmt") {
            pg.timefmt = substitute(r, val, false);
            include_vars(pg);
        } else if (tag == "sizefmt") {
            std::string s = decode_html(substitute(r, val, false));
            if (s == "bytes")
                pg.sizefmt_bytes = true;
            else if (s == "abbrev")
                pg.sizefmt_bytes = false;
        } else {
            log_line(r, fmt2("unknown parameter \"%s\" to tag config in %s", tag, fname(r)));
        }
        return TAG_OK;
    });
}

// The file a fsize or flastmod tag names; false after its message.
bool find_file(Page& pg, const std::string& directive, const std::string& tag,
               const std::string& val, struct stat* finfo) {
    request_rec* r = pg.r;
    std::string parsed = substitute(r, val, false);
    if (tag == "file") {
        std::string path = dir_of(r->filename) + "/" + parsed;
        if (!only_below(parsed) || stat(path.c_str(), finfo) != 0) {
            log_line(r, fmt2("unable to get information about \"%s\" in parsed file %s", parsed,
                             fname(r)));
            return false;
        }
        return true;
    }
    if (tag == "virtual") {
        request_rec* rr = ap_sub_req_lookup_uri(parsed.c_str(), r);
        bool ok = rr->status == HTTP_OK && rr->finfo.st_mode != 0;
        if (ok)
            *finfo = rr->finfo;
        else
            log_line(r, fmt2("unable to lookup information about \"%s\" in parsed file %s", parsed,
                             fname(r)));
        ap_destroy_sub_req(rr);
        return ok;
    }
    ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                  "unknown parameter \"%s\" to tag %s in %s", tag.c_str(), directive.c_str(),
                  fname(r));
    return false;
}

std::string with_commas(long long size) {
    std::string digits = std::to_string(size), out;
    size_t l = digits.size();
    for (size_t x = 0; x < l; ++x) {
        if (x && (l - x) % 3 == 0)
            out += ',';
        out += digits[x];
    }
    return out;
}

int handle_file_info(Page& pg, const std::string& directive) {
    request_rec* r = pg.r;
    return each_param(pg, true, [&](const std::string& tag, const std::string& val) {
        struct stat finfo;
        if (!find_file(pg, directive, tag, val, &finfo))
            return TAG_OK;
        if (directive == "flastmod")
            ap_rputs(ap_ht_time(r->pool, finfo.st_mtime, pg.timefmt.c_str(), 0), r);
        else if (pg.sizefmt_bytes)
            ap_rputs(with_commas(static_cast<long long>(finfo.st_size)).c_str(), r);
        else
            ap_send_size(static_cast<long>(finfo.st_size), r);
        return TAG_OK;
    });
}

int handle_if(Page& pg, bool elif) {
    request_rec* r = pg.r;
    std::string tag, val, expr;
    bool have = false;
    if (!elif)
        pg.printing = false;
    for (;;) {
        if (!get_tag(pg, tag, val, false))
            return TAG_EOF;
        if (tag == "done") {
            if (elif && pg.cond) {
                pg.printing = false;
                return TAG_OK;
            }
            if (!have) {
                log_line(r, std::string(elif ? "missing expr in elif statement: "
                                             : "missing expr in if statement: ") +
                                fname(r));
                pg.printing = false;
                return TAG_OK;
            }
            pg.printing = pg.cond = Expr(pg, expr).eval();
            return TAG_OK;
        }
        if (tag == "expr") {
            expr = val;
            have = true;
        } else {
            log_line(r, fmt2("unknown parameter \"%s\" to tag if in %s", tag, fname(r)));
        }
    }
}

int handle_no_tags(Page& pg, const char* message) {
    std::string tag, val;
    if (!get_tag(pg, tag, val, true))
        return TAG_EOF;
    if (tag == "done")
        return TAG_OK;
    log_line(pg.r, std::string(message) + fname(pg.r));
    return TAG_SKIP;
}

int handle_set(Page& pg) {
    request_rec* r = pg.r;
    std::string var;
    bool have_var = false;
    return each_param(pg, true, [&](const std::string& tag, const std::string& val) {
        if (tag == "var") {
            var = val;
            have_var = true;
        } else if (tag == "value") {
            if (!have_var) {
                log_line(
                    r, std::string("variable must precede value in set directive in ") + fname(r));
                return TAG_SKIP;
            }
            ap_table_set(r->subprocess_env, var.c_str(), substitute(r, val, false).c_str());
        } else {
            log_line(r, std::string("Invalid tag for set directive in ") + fname(r));
            return TAG_SKIP;
        }
        return TAG_OK;
    });
}

int handle_printenv(Page& pg) {
    int rc = handle_no_tags(pg, "printenv directive does not take tags in ");
    if (rc != TAG_OK)
        return rc;
    const array_header* a = ap_table_elts(pg.r->subprocess_env);
    auto* e = reinterpret_cast<const table_entry*>(a->elts);
    for (int i = 0; i < a->nelts; ++i)
        if (e[i].key && e[i].val)
            ap_rprintf(pg.r, "%s=%s\n", e[i].key, e[i].val);
    return TAG_OK;
}

const char* module_name(pool* p, const ac_module_row* row) {
    if (row->library && *row->library)
        return row->library;
    std::string src = row->source ? row->source : "";
    size_t dot = src.rfind('.');
    if (dot != std::string::npos)
        src.resize(dot);
    return ap_pstrdup(p, src.c_str());
}

int handle_cfgdata(Page& pg) {
    request_rec* r = pg.r;
    std::string tag, val;
    Page& top = *[&] {
        Page* p = &pg;
        while (p->parent) p = p->parent;
        return p;
    }();
    const char* noted = nullptr;
    for (;;) {
        if (!get_tag(pg, tag, val, true))
            return TAG_EOF;
        if (tag == "done")
            break;
        if (tag != "var") {
            log_line(r,
                     fmt2("unknown parameter \"%s\" passed with tag cfgdata in %s", tag, fname(r)));
            continue;
        }
        const ac_form_field* row = ac_find_form_field(val.c_str());
        if (!row) {
            log_line(r,
                     fmt2("undefined field \"%s\" passed with tag cfgdata in %s", val, fname(r)));
            continue;
        }
        if (row->display == AC_D_NONE)
            continue;
        if (row->module && !ac_module_active(row->module))
            noted = module_name(r->pool, row->module);
        if (ac_display_field(r, top.root, row, top.st) != 0)
            log_line(r, fmt2("display error with field \"%s\" passed with tag cfgdata in %s", val,
                             fname(r)));
    }
    if (noted) {
        // Whole names of the list, not parts of longer ones.
        std::string padded = ",  " + top.modules + ",  ";
        if (padded.find(",  " + std::string(noted) + ",  ") == std::string::npos)
            top.modules += (top.modules.empty() ? "" : ",  ") + std::string(noted);
        ac_report(r, AC_E_LOAD_MODULE, AC_NOTE, "handle_cfgdata", {top.modules});
    }
    return TAG_OK;
}

void send_parsed_content(Page& pg) {
    request_rec* r = pg.r;
    std::string directive;
    for (;;) {
        if (!find_string(pg, "<!--#", pg.printing))
            return;
        if (!get_directive(pg, directive)) {
            log_line(r, std::string("mod_orvo_admin: error reading directive in ") + fname(r));
            return;
        }
        int ret = TAG_OK;
        if (directive == "if") {
            if (!pg.printing) {
                ++pg.if_nesting;
                ret = skip_tag(pg) ? TAG_OK : TAG_EOF;
            } else {
                ret = handle_if(pg, false);
                pg.if_nesting = 0;
            }
        } else if (directive == "else" || directive == "elif" || directive == "endif") {
            if (pg.if_nesting) {
                if (directive == "endif")
                    --pg.if_nesting;
                ret = skip_tag(pg) ? TAG_OK : TAG_EOF;
            } else if (directive == "elif") {
                ret = handle_if(pg, true);
            } else if (directive == "else") {
                ret = handle_no_tags(pg, "else directive does not take tags in ");
                if (ret != TAG_EOF) {
                    pg.printing = !pg.cond;
                    pg.cond = true;
                }
            } else {
                ret = handle_no_tags(pg, "endif directive does not take tags in ");
                if (ret != TAG_EOF)
                    pg.printing = pg.cond = true;
            }
        } else if (!pg.printing) {
            ret = skip_tag(pg) ? TAG_OK : TAG_EOF;
        } else if (directive == "exec") {
            if (pg.noexec) {
                log_line(r, std::string("httpd: exec used but not allowed in ") + fname(r));
                ret = skip_tag(pg) ? TAG_OK : TAG_EOF;
            } else {
                ret = handle_exec(pg);
            }
        } else if (directive == "config") {
            ret = handle_config(pg);
        } else if (directive == "set") {
            ret = handle_set(pg);
        } else if (directive == "include") {
            ret = handle_include(pg);
        } else if (directive == "echo") {
            ret = handle_echo(pg);
        } else if (directive == "fsize" || directive == "flastmod") {
            ret = handle_file_info(pg, directive);
        } else if (directive == "printenv") {
            ret = handle_printenv(pg);
        } else if (directive == "cfgdata") {
            ret = handle_cfgdata(pg);
        } else {
            ap_log_rerror(APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r,
                          "httpd: unknown directive \"%s\" in parsed doc %s", directive.c_str(),
                          fname(r));
            ret = skip_tag(pg) ? TAG_OK : TAG_EOF;
        }
        if (ret == TAG_SKIP)
            ret = skip_tag(pg) ? TAG_OK : TAG_EOF;
        if (ret == TAG_EOF) {
            log_line(r, std::string("httpd: premature EOF in parsed file ") + fname(r));
            return;
        }
    }
}

// The target's server configuration file, resolved against its server root.
const char* server_config_path(request_rec* r, const ac_admin_root* root) {
    if (!root || !root->server_config)
        return nullptr;
    if (ac_is_absolute_name(root->server_config) || !root->server_root)
        return root->server_config;
    return ap_make_full_path(r->pool, root->server_root, root->server_config);
}

// GET: only the rows that change the session state (navigation between
// admin roots); everything else of a query string is ignored.
void apply_query_cookies(request_rec* r, ac_obj* root, ac_state* st) {
    for (const char* s = r->args; s && *s;) {
        const char* amp = std::strchr(s, '&');
        std::string pair(s, amp ? static_cast<size_t>(amp - s) : std::strlen(s));
        size_t eq = pair.find('=');
        if (eq != std::string::npos) {
            const ac_form_field* row = ac_find_form_field(pair.substr(0, eq).c_str());
            if (row && row->write == AC_W_WriteCookie)
                ac_write_field(r, root, row, st);
        }
        s = amp ? amp + 1 : nullptr;
    }
}

// Everything before the page's first byte; OK or the status to answer.
int page_start(Page& pg) {
    request_rec* r = pg.r;
    ac_reset_report();
    if (r->args)
        set_query_vars(r, r->args);
    bool post = r->method && std::strcmp(r->method, "POST") == 0;
    if (post)
        r->args = ac_get_request_body(r);
    bool form = r->args && *r->args;

    ac_state* st = static_cast<ac_state*>(ap_pcalloc(r->pool, sizeof(ac_state)));
    ac_read_cookies(r, st);
    pg.st = st;
    ac_begin_request(ac_admin_conf(r), st->root);
    ac_admin_root* root = ac_get_admin_root(r, st->root);
    static ac_admin_root empty_root;
    if (!root) {
        log_line(r, "mod_orvo_admin: error getting admin root");
        root = &empty_root;
    }
    if (root->server_root && root->server_config)
        ac_create_empty_file(r, root->server_root, root->server_config);
    const char* conf_path = server_config_path(r, root);

    if (form && post && st->time != 0 && conf_path) {
        struct stat sb;
        if (stat(conf_path, &sb) == 0 && static_cast<long>(sb.st_mtime) != st->time) {
            ac_report(r, AC_E_FILECHANGED, AC_ERROR, "ac_file_changed", {conf_path});
            form = false;
        }
    }
    if (root->server_root && root->server_config)
        pg.root = ac_build_tree(r, root->server_root, root->server_config, root->resource_config,
                                root->access_config);
    if (!pg.root)
        log_line(r, "mod_orvo_admin: error building configuration tree");
    ac_task_from_page(r, st);
    int ctx = ac_check_context(r, st->task, st->cont);
    if (ctx == -1) {
        log_line(r, "mod_orvo_admin: error checking container-task compatibility");
    } else if (ctx == 1) {
        if (pg.root)
            ac_mark_active_modules(r, pg.root, root->alias);
        if (form && pg.root) {
            int rc = 0;
            if (post) {
                rc = ac_process_form_data(r, pg.root, st, 1);
            } else {
                apply_query_cookies(r, pg.root, st);
            }
            if (rc == AC_FORM_REFUSED)
                return HTTP_FORBIDDEN;
            if (rc != 0)
                log_line(r, "mod_orvo_admin: error processsing form data");
        }
    } else {
        ac_report(r, AC_E_TASK_CONTEXT, AC_WARNING, "send_parsed_content");
    }
    if (conf_path)
        ac_refresh_time(r, conf_path, st);
    ac_send_cookies(r, st);
    ap_send_http_header(r);
    return OK;
}

}  // namespace

int ac_parsed_handler(request_rec* r) {
    if (!(ap_allow_options(r) & OPT_INCLUDES))
        return DECLINED;
    r->allowed |= (1 << M_GET);
    if (r->method_number != M_GET && r->method_number != M_POST)
        return DECLINED;
    Page* parent = r->main && current_page && current_page->r == r->main ? current_page : nullptr;
    if (!parent && !ac_require_user(r))
        return HTTP_FORBIDDEN;
    if (r->finfo.st_mode == 0) {
        ap_log_rerror(
            APLOG_MARK, APLOG_NOERRNO | APLOG_ERR, r, "File does not exist: %s",
            r->path_info ? ap_pstrcat(r->pool, fname(r), r->path_info, nullptr) : fname(r));
        return HTTP_NOT_FOUND;
    }
    if (!parent)
        ac_begin_request(ac_admin_conf(r), nullptr);
    if (ac_remote_denied(r, fname(r)))
        return HTTP_FORBIDDEN;
    FILE* f = ap_pfopen(r->pool, fname(r), "r");
    if (!f) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, r, "file permissions deny server access: %s",
                      fname(r));
        return HTTP_FORBIDDEN;
    }
    auto* xbithack = static_cast<int*>(ap_get_module_config(r->per_dir_config, &orvo_admin_module));
    if (xbithack && *xbithack == 2) {
        ap_update_mtime(r, r->finfo.st_mtime);
        ap_set_last_modified(r);
    }
    int status = ap_meets_conditions(r);
    if (status != OK)
        return status;
    if (r->header_only) {
        ap_send_http_header(r);
        return OK;
    }
    Page pg;
    pg.r = r;
    pg.f = f;
    pg.noexec = (ap_allow_options(r) & OPT_INCNOEXEC) != 0;
    if (parent) {
        // An included admin page: the including page's variables, tree and state.
        r->subprocess_env = parent->r->subprocess_env;
        r->finfo.st_mtime = parent->r->finfo.st_mtime;
        pg.parent = parent;
        pg.depth = parent->depth + 1;
        pg.root = parent->root;
        pg.st = parent->st;
        pg.timefmt = parent->timefmt;
        parent->nested_child = true;
    } else {
        ap_add_common_vars(r);
        ap_add_cgi_vars(r);
        set_document_vars(pg);
        if (r->args)
            set_query_vars(r, r->args);
    }
    ap_hard_timeout(const_cast<char*>("send SSI"), r);
    Page* saved = current_page;
    current_page = &pg;
    if (!parent) {
        status = page_start(pg);
        if (status != OK) {
            current_page = saved;
            ap_kill_timeout(r);
            ap_pfclose(r->pool, f);
            return status;
        }
    }
    send_parsed_content(pg);
    current_page = saved;
    ap_kill_timeout(r);
    ap_pfclose(r->pool, f);
    return OK;
}

// For the fuzz target and the tests without a server: runs a template.
int ac_run_page(request_rec* r, FILE* f, int noexec, ac_obj* root, ac_state* st) {
    Page pg;
    pg.r = r;
    pg.f = f;
    pg.noexec = noexec != 0;
    pg.root = root;
    pg.st = st;
    Page* saved = current_page;
    current_page = &pg;
    send_parsed_content(pg);
    current_page = saved;
    return 0;
}
