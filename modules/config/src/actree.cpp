// The tree: parsing lines into nodes, relinking into containers, includes,
// the whole configuration, queries and the GUI's view lists.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "adminconf.h"

namespace {

enum { MAX_SERVER_ROOT = 255, MAX_INCLUDE_DEPTH = 16, MAX_SECTION_WORD = 31 };

ac_obj* new_node(pool* p, int cls) {
    ac_obj* o = static_cast<ac_obj*>(ap_pcalloc(p, sizeof(ac_obj)));
    o->obj_class = cls;
    return o;
}

const char* arg0(const ac_obj* o) { return o->nargs > 0 && o->args[0] ? o->args[0] : ""; }

const char* file_path(const ac_obj* o) {
    return o->first_line && o->first_line->file && o->first_line->file->path
               ? o->first_line->file->path
               : "";
}

int line_no(const ac_obj* o) { return o->first_line ? o->first_line->line_number : 0; }

ac_obj* last_sibling(ac_obj* o) {
    while (o && o->next) o = o->next;
    return o;
}

// The include chain of the expansion under way.
struct IncludeChain {
    std::vector<std::string> files;
};

int expand(request_rec* r, ac_obj* first, std::string& root, IncludeChain& chain);

}  // namespace

namespace {

// Fills a node's words from its logical line; false after a report.
using LineWords = bool (*)(request_rec* r, char* line, ac_obj* o);

// One node per logical line of the file, in one doubly linked list.
int parse_file(request_rec* r, ac_file* f, ac_obj** first, LineWords words) {
    *first = nullptr;
    f->cursor = f->first_line;
    char* buf = static_cast<char*>(ap_palloc(r->pool, AC_LINE_CAPACITY));
    ac_obj* last = nullptr;
    for (;;) {
        ac_line* line = nullptr;
        int count = 0;
        if (ac_file_getline(r, f, buf, AC_LINE_CAPACITY, &line, &count) != 0)
            return -1;
        if (!line)
            return 0;
        if (!*buf)
            continue;
        ac_obj* o = new_node(r->pool, buf[0] == '#' ? AC_COMMENT : AC_DIRECTIVE);
        if (!words(r, buf, o))
            return -1;
        o->first_line = line;
        o->line_count = count;
        o->prev = last;
        if (last)
            last->next = o;
        else
            *first = o;
        last = o;
    }
}

bool config_words(request_rec* r, char* line, ac_obj* o) {
    o->args = ac_tokenize_args(r, line, &o->nargs);
    return o->args != nullptr;
}

bool colon_words(request_rec* r, char* line, ac_obj* o) {
    o->args = static_cast<char**>(ap_pcalloc(r->pool, 2 * sizeof(char*)));
    char* colon = std::strchr(line, ':');
    char* second = colon ? std::strchr(colon + 1, ':') : nullptr;
    o->args[0] = colon ? ap_pstrndup(r->pool, line, static_cast<int>(colon - line)) : ap_pstrdup(r->pool, line);
    o->nargs = 1;
    if (second) {
        o->args[1] = ap_pstrndup(r->pool, colon + 1, static_cast<int>(second - colon - 1));
        o->nargs = 2;
    }
    return true;
}

}  // namespace

int ac_parse_lines(request_rec* r, ac_file* f, ac_obj** first) {
    return parse_file(r, f, first, config_words);
}

int ac_parse_colon_lines(request_rec* r, ac_file* f, ac_obj** first) {
    return parse_file(r, f, first, colon_words);
}

namespace {

// The section word of an opening tag ("<Directory" -> "Directory"), or "".
std::string section_word(const ac_obj* o) {
    if (o->obj_class != AC_DIRECTIVE)
        return "";
    const char* a = arg0(o);
    if (a[0] != '<')
        return "";
    std::string word(a + 1);
    if (!word.empty() && word.back() == '>')
        word.pop_back();
    if (word.empty() || word.size() > MAX_SECTION_WORD)
        return "";
    return word;
}

bool section_class(int cls) {
    return cls > 0 && ac_is_container(cls) && cls != AC_CONTAINER && cls != AC_INCLUDE &&
           cls != AC_ROOTCONTAINER && cls != AC_ANYCLASS;
}

int relink_section(request_rec* r, ac_obj* tag, const std::string& word, int cls,
                   const char* argument, ac_obj** out) {
    // Sections of the same kind nest: the closing tag is the one at the same level.
    std::string closing = "</" + word + ">";
    ac_obj* end = tag->next;
    for (int level = 0; end; end = end->next) {
        if (end->obj_class != AC_DIRECTIVE)
            continue;
        if (strcasecmp(arg0(end), closing.c_str()) == 0) {
            if (level == 0)
                break;
            --level;
        } else if (strcasecmp(section_word(end).c_str(), word.c_str()) == 0) {
            ++level;
        }
    }
    if (!end) {
        ac_report(r, AC_E_NOENDTAG, AC_ERROR, "ac_relink_section",
                  {word, file_path(tag), line_no(tag)});
        return -1;
    }
    ac_obj* c = new_node(r->pool, cls);
    std::string arg = argument;
    if (cls == AC_VIRTUALHOST) {
        // The section's own ServerName only: another host's would give two hosts one path.
        for (ac_obj* n = tag->next; n != end; n = n->next)
            if (n->obj_class == AC_DIRECTIVE && std::strcmp(arg0(n), "ServerName") == 0 &&
                n->nargs > 1) {
                arg += std::string(" (") + n->args[1] + ")";
                break;
            }
    }
    c->args = static_cast<char**>(ap_pcalloc(r->pool, sizeof(char*)));
    c->args[0] = ap_pstrdup(r->pool, arg.c_str());
    c->nargs = 1;
    c->parent = tag->parent;
    c->first_line = end->first_line;
    c->prev = tag->prev;
    c->next = end->next;
    if (c->prev)
        c->prev->next = c;
    if (c->next)
        c->next->prev = c;
    if (c->parent && c->parent->first_child == tag)
        c->parent->first_child = c;
    c->first_child = tag;
    tag->prev = nullptr;
    end->next = nullptr;
    for (ac_obj* n = tag; n; n = n->next) n->parent = c;
    *out = c;
    return 0;
}

}  // namespace

int ac_relink_objects(request_rec* r, ac_obj* first, ac_obj* parent, int parent_class,
                      ac_obj** out_first) {
    static const char* const op = "ac_relink_objects";
    if (out_first)
        *out_first = first;
    for (ac_obj* n = first; n; n = n->next) {
        if (parent && (n == first || !n->next))
            continue;
        std::string word = section_word(n);
        if (word.empty())
            continue;
        if (word[0] == '/') {
            ac_report(r, AC_E_SYNTAX, AC_ERROR, op, {file_path(n), line_no(n)});
            return -1;
        }
        int cls = ac_class_by_name(word.c_str());
        if (!section_class(cls)) {
            ac_report(r, AC_E_BADNAME, AC_ERROR, op, {word});
            return -1;
        }
        if (!ac_can_contain(cls, parent_class)) {
            ac_report(r, AC_E_BADCTXT, AC_ERROR, op, {file_path(n), line_no(n)});
            return -1;
        }
        const char* raw = n->first_line ? n->first_line->text : "";
        const char* gt = std::strchr(raw, '>');
        if (!gt) {
            ac_report(r, AC_E_SYNTAX, AC_ERROR, op, {file_path(n), line_no(n)});
            return -1;
        }
        const char* s = raw;
        while (*s == ' ' || *s == '\t') ++s;
        while (*s && *s != ' ' && *s != '\t' && *s != '>') ++s;
        if (*s == '>')
            ++s;  // "<Limit>": no argument
        while (*s == ' ' || *s == '\t') ++s;
        const char* end = std::strchr(s, '>');
        std::string argument = end ? std::string(s, end) : std::string();
        char** args = static_cast<char**>(ap_pcalloc(r->pool, 2 * sizeof(char*)));
        args[0] = n->args[0];
        args[1] = ap_pstrdup(r->pool, end ? std::string(s, end + 1).c_str() : "");
        n->args = args;
        n->nargs = 2;
        if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"')
            argument = argument.substr(1, argument.size() - 2);
        ac_obj* c = nullptr;
        bool at_first = n == first;
        if (relink_section(r, n, word, cls, argument.c_str(), &c) != 0)
            return -1;
        if (at_first) {
            first = c;
            if (out_first)
                *out_first = c;
        }
        if (ac_relink_objects(r, c->first_child, c, cls, nullptr) != 0)
            return -1;
        n = c;
    }
    return 0;
}

int ac_get_obj_tree(request_rec* r, ac_obj** top, const char* server_root, const char* file) {
    *top = nullptr;
    const char* name = file ? file : "";
    char* joined = ac_is_absolute_name(name) ? ap_pstrdup(r->pool, name)
                                       : ap_make_full_path(r->pool, server_root ? server_root : "", name);
    char* canon = ap_os_canonical_filename(r->pool, joined);
    if (!ac_is_absolute_name(canon)) {
        ac_report(r, AC_E_BADDIR, AC_ERROR, "ac_get_obj_tree", {canon});
        return -1;
    }
    ac_file* f = ac_get_file(r, canon);
    if (!f)
        return -1;
    ac_obj* first = nullptr;
    if (ac_parse_lines(r, f, &first) != 0)
        return -1;
    if (ac_relink_objects(r, first, nullptr, AC_ROOTCONTAINER, &first) != 0)
        return -1;
    *top = first;
    return 0;
}

namespace {

int set_root(request_rec* r, std::string& root, const char* value) {
    if (std::strlen(value) > MAX_SERVER_ROOT) {
        ac_report(r, AC_E_BADDIR, AC_ERROR, "ac_expand_includes", {value});
        return -1;
    }
    root = value;
    return 0;
}

int expand(request_rec* r, ac_obj* first, std::string& root, IncludeChain& chain) {
    for (ac_obj* n = first; n; n = n->next) {
        if (n->obj_class == AC_DIRECTIVE && std::strcmp(arg0(n), "ServerRoot") == 0 &&
            n->nargs > 1) {
            if (set_root(r, root, n->args[1]) != 0)
                return -1;
        } else if (n->obj_class == AC_DIRECTIVE && std::strcmp(arg0(n), "Include") == 0 &&
                   n->nargs > 1) {
            const char* name = n->args[1];
            std::string full = ac_is_absolute_name(name) ? name : ap_make_full_path(r->pool, root.c_str(), name);
            std::string canon = ap_os_canonical_filename(r->pool, full.c_str());
            if (chain.files.size() >= MAX_INCLUDE_DEPTH ||
                std::find(chain.files.begin(), chain.files.end(), canon) != chain.files.end()) {
                ac_report(r, AC_E_SYNTAX, AC_ERROR, "ac_expand_includes",
                          {file_path(n), line_no(n)});
                return -1;
            }
            ac_obj* top = nullptr;
            if (ac_get_obj_tree(r, &top, root.c_str(), name) != 0)
                return -1;
            ac_obj* inc = new_node(r->pool, AC_INCLUDE);
            inc->args = static_cast<char**>(ap_pcalloc(r->pool, sizeof(char*)));
            inc->args[0] = ap_pstrdup(r->pool, name);
            inc->nargs = 1;
            // New lines after the Include go after the directive's last line:
            // it may run on over continuation lines.
            inc->first_line = ac_last_line(n);
            inc->parent = n->parent;
            inc->first_child = top;
            for (ac_obj* c = top; c; c = c->next) c->parent = inc;
            inc->prev = n;
            inc->next = n->next;
            if (n->next)
                n->next->prev = inc;
            n->next = inc;
            chain.files.push_back(canon);
            int rc = expand(r, top, root, chain);
            chain.files.pop_back();
            if (rc != 0)
                return -1;
            n = inc;
        } else if (ac_is_container(n->obj_class) && n->obj_class != AC_INCLUDE) {
            if (expand(r, n->first_child, root, chain) != 0)
                return -1;
        }
    }
    return 0;
}

}  // namespace

int ac_expand_includes(request_rec* r, ac_obj* first, const char* server_root) {
    std::string root;
    if (set_root(r, root, server_root ? server_root : "") != 0)
        return -1;
    IncludeChain chain;
    if (first && first->first_line && first->first_line->file)
        chain.files.push_back(first->first_line->file->path);
    return expand(r, first, root, chain);
}

ac_obj* ac_first_node(const ac_obj* node) {
    while (node && node->obj_class == AC_INCLUDE) {
        if (node->first_child)
            node = node->first_child;
        else
            return ac_next_node(node);
    }
    return const_cast<ac_obj*>(node);
}

ac_obj* ac_next_node(const ac_obj* node) {
    while (node) {
        if (node->next)
            return ac_first_node(node->next);
        node = node->parent && node->parent->obj_class == AC_INCLUDE ? node->parent : nullptr;
    }
    return nullptr;
}

namespace {

// Top-level ServerRoot, ResourceConfig and AccessConfig, through Include nodes.
int load_conf_files(request_rec* r, ac_obj* first, std::string& root, std::string& srm,
                    std::string& access) {
    for (ac_obj* n = ac_first_node(first); n; n = ac_next_node(n)) {
        if (n->obj_class != AC_DIRECTIVE)
            continue;
        std::string* slot = nullptr;
        const char* name = arg0(n);
        if (strcasecmp(name, "ServerRoot") == 0)
            slot = &root;
        else if (strcasecmp(name, "ResourceConfig") == 0)
            slot = &srm;
        else if (strcasecmp(name, "AccessConfig") == 0)
            slot = &access;
        if (!slot)
            continue;
        if (n->nargs < 2) {
            ac_report(r, AC_E_SYNTAX, AC_ERROR, "ac_load_conf_files", {file_path(n), line_no(n)});
            return -1;
        }
        if (slot == &root && std::strlen(n->args[1]) > MAX_SERVER_ROOT) {
            ac_report(r, AC_E_BADDIR, AC_ERROR, "ac_load_conf_files", {n->args[1]});
            return -1;
        }
        *slot = n->args[1];
    }
    return 0;
}

void append_top(ac_obj** first, ac_obj* more) {
    if (!more)
        return;
    ac_obj* last = last_sibling(*first);
    if (!last) {
        *first = more;
        return;
    }
    last->next = more;
    more->prev = last;
    for (ac_obj* n = more; n; n = n->next) n->parent = last->parent;
}

ac_obj* tag_node(pool* p, ac_obj* parent, const char* text) {
    ac_obj* o = new_node(p, AC_DIRECTIVE);
    o->args = static_cast<char**>(ap_pcalloc(p, sizeof(char*)));
    o->args[0] = ap_pstrdup(p, text);
    o->nargs = 1;
    o->parent = parent;
    return o;
}

}  // namespace

ac_obj* ac_build_tree(request_rec* r, const char* server_root, const char* server_config,
                      const char* resource_config, const char* access_config) {
    ac_obj* first = nullptr;
    if (ac_get_obj_tree(r, &first, server_root, server_config) != 0)
        return nullptr;
    if (ac_expand_includes(r, first, server_root) != 0)
        return nullptr;
    if (resource_config && access_config) {
        std::string root = server_root ? server_root : "";
        std::string srm = resource_config, access = access_config;
        if (load_conf_files(r, first, root, srm, access) != 0)
            return nullptr;
        if (srm.empty())
            srm = "conf/srm.conf";
        if (access.empty())
            access = "conf/access.conf";
        for (const std::string& name : {srm, access}) {
            if (!ac_file_exists(r->pool, root.c_str(), name.c_str()))
                continue;
            ac_obj* more = nullptr;
            if (ac_get_obj_tree(r, &more, root.c_str(), name.c_str()) != 0 ||
                ac_expand_includes(r, more, root.c_str()) != 0)
                return nullptr;
            append_top(&first, more);
        }
    }
    ac_obj* rootc = new_node(r->pool, AC_ROOTCONTAINER);
    rootc->args = static_cast<char**>(ap_pcalloc(r->pool, sizeof(char*)));
    rootc->args[0] = ap_pstrdup(r->pool, "Global");
    rootc->nargs = 1;
    ac_line* line = static_cast<ac_line*>(ap_pcalloc(r->pool, sizeof(ac_line)));
    line->text = ap_pstrdup(r->pool, "");
    line->line_number = -1;
    ac_obj* last = last_sibling(first);
    if (last && last->first_line) {
        line->file = last->first_line->file;
    } else {
        char* joined = ac_is_absolute_name(server_config) ? ap_pstrdup(r->pool, server_config)
                                                    : ap_make_full_path(r->pool, server_root, server_config);
        line->file = ac_get_file(r, joined);
    }
    rootc->first_line = line;
    ac_obj* open = tag_node(r->pool, rootc, ap_psprintf(r->pool, "<%s %s>", "_RootContainer_", "Global"));
    ac_obj* close = tag_node(r->pool, rootc, ap_psprintf(r->pool, "</%s>", "_RootContainer_"));
    rootc->first_child = open;
    open->next = first ? first : close;
    if (first) {
        first->prev = open;
        last->next = close;
        close->prev = last;
    } else {
        close->prev = open;
    }
    for (ac_obj* n = first; n && n != close; n = n->next) n->parent = rootc;
    ac_assign_paths(r->pool, rootc);
    return rootc;
}

namespace {

void assign_children(pool* p, ac_obj* list, const ac_obj* owner) {
    for (ac_obj* n = list; n; n = n->next) {
        if (n->obj_class == AC_INCLUDE) {
            n->depth = owner->depth + 1;
            n->path = ap_psprintf(p, "%s%s=%s&", owner->path, "in", arg0(n));
            assign_children(p, n->first_child, owner);
            continue;
        }
        n->depth = owner->depth + 1;
        if (ac_is_container(n->obj_class)) {
            n->path = ap_psprintf(p, "%s%s=%s&", owner->path, ac_class_code(n->obj_class), arg0(n));
            assign_children(p, n->first_child, n);
        } else {
            n->path = ap_psprintf(p, "%s%s=%s", owner->path, ac_class_code(n->obj_class), arg0(n));
        }
    }
}

}  // namespace

void ac_assign_paths(pool* p, ac_obj* root) {
    root->path = ap_pstrdup(p, "&");
    root->depth = 0;
    assign_children(p, root->first_child, root);
}

ac_selector* ac_parse_query_string(request_rec* r, const char* path, char sep) {
    if (!path || path[0] != sep) {
        ac_report(r, AC_E_PARSE_QUERY, AC_ERROR, "ac_parse_query_string");
        return nullptr;
    }
    ac_selector* head = static_cast<ac_selector*>(ap_pcalloc(r->pool, sizeof(ac_selector)));
    head->obj_class = AC_ROOTCONTAINER;
    head->value = ap_pstrdup(r->pool, "GLOBAL");
    ac_selector* tail = head;
    const char* s = path + 1;
    while (*s) {
        const char* end = std::strchr(s, sep);
        std::string comp = end ? std::string(s, end) : std::string(s);
        int cls = comp.size() >= 3 && comp[2] == '=' ? ac_class_by_code(comp.substr(0, 2).c_str()) : -1;
        if (cls < 0) {
            ac_report(r, AC_E_PARSE_QUERY, AC_ERROR, "ac_parse_query_string");
            return nullptr;
        }
        ac_selector* el = static_cast<ac_selector*>(ap_pcalloc(r->pool, sizeof(ac_selector)));
        el->obj_class = cls;
        el->value = ap_pstrdup(r->pool, comp.c_str() + 3);
        tail->next = el;
        tail = el;
        if (!end)
            break;
        s = end + 1;
    }
    return head;
}

namespace {

bool matches(const ac_obj* n, const ac_selector* el) {
    if (!(n->obj_class & el->obj_class))
        return false;
    if (n->obj_class == AC_ROOTCONTAINER || std::strcmp(el->value, "*") == 0)
        return true;
    if (n->obj_class == AC_DIRECTIVE)
        return strcasecmp(arg0(n), el->value) == 0;
    return std::strcmp(arg0(n), el->value) == 0;
}

void push(pool* p, ac_obj_list**& tail, ac_obj* o) {
    ac_obj_list* e = static_cast<ac_obj_list*>(ap_pcalloc(p, sizeof(ac_obj_list)));
    e->obj = o;
    *tail = e;
    tail = &e->next;
}

void select(pool* p, const ac_selector* el, ac_obj* list, ac_obj_list**& tail) {
    for (ac_obj* n = list; n; n = n->next) {
        if (n->obj_class == AC_INCLUDE) {
            select(p, el, n->first_child, tail);
            continue;
        }
        if (!matches(n, el))
            continue;
        if (!el->next)
            push(p, tail, n);
        else if (ac_is_container(n->obj_class))
            select(p, el->next, n->first_child, tail);
    }
}

ac_obj* container_of(request_rec* r, ac_obj* root, const char* path, const char* op) {
    ac_obj* c = ac_get_container(r, root, path);
    if (!c)
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, op, {path});
    return c;
}

void direct(pool* p, ac_obj* container, const char* name, ac_obj_list**& tail) {
    ac_selector el{AC_DIRECTIVE, const_cast<char*>(name), nullptr};
    select(p, &el, container->first_child, tail);
}

}  // namespace

ac_obj* ac_get_container(request_rec* r, ac_obj* root, const char* path) {
    if (!root || !path)
        return nullptr;
    if (std::strcmp(path, "&") == 0)
        return root;
    ac_selector* chain = ac_parse_query_string(r, path, '&');
    if (!chain)
        return nullptr;
    ac_obj_list* found = nullptr;
    ac_obj_list** tail = &found;
    select(r->pool, chain, root, tail);
    return found ? found->obj : nullptr;
}

int ac_get_directives(request_rec* r, ac_obj* root, ac_obj_list** out, const char* path,
                      const char* name, int scope) {
    static const char* const op = "ac_get_directives";
    *out = nullptr;
    ac_obj_list** tail = out;
    if (scope != AC_SCOPE_DIRECT && scope != AC_SCOPE_DEEP && scope != AC_SCOPE_FIND) {
        ac_report(r, AC_E_BADSCOPE, AC_ERROR, op, {scope});
        return -1;
    }
    if (!path || !*path) {
        ac_report(r, AC_E_NO_DATA, AC_ERROR, op);
        return -1;
    }
    ac_obj* c = container_of(r, root, path, op);
    if (!c)
        return -1;
    if (scope == AC_SCOPE_DEEP) {
        ac_collect_objects(r->pool, c == root ? root : c->first_child, out, AC_DIRECTIVE, name);
        return 0;
    }
    direct(r->pool, c, name, tail);
    if (scope == AC_SCOPE_FIND)
        for (ac_obj* up = c->parent; !*out && up; up = up->parent)
            if (up->obj_class != AC_INCLUDE)
                direct(r->pool, up, name, tail);
    return 0;
}

namespace {

void collect(pool* p, ac_obj* first, ac_obj_list**& tail, int cls, const char* name) {
    for (ac_obj* n = first; n; n = n->next) {
        if ((n->obj_class & cls) && n->obj_class != AC_INCLUDE &&
            (std::strcmp(name, "*") == 0 || std::strcmp(arg0(n), name) == 0))
            push(p, tail, n);
        if (ac_is_container(n->obj_class))
            collect(p, n->first_child, tail, cls, name);
    }
}

}  // namespace

void ac_collect_objects(pool* p, ac_obj* first, ac_obj_list** out, int cls, const char* name) {
    ac_obj_list** tail = out;
    while (*tail) tail = &(*tail)->next;
    collect(p, first, tail, cls, name ? name : "*");
}

int ac_obj_in_list(const ac_obj_list* list, const ac_obj* node) {
    for (; list; list = list->next)
        if (list->obj == node)
            return 1;
    return 0;
}

namespace {

ac_view_row* new_row(pool* p, ac_view_row**& tail) {
    ac_view_row* row = static_cast<ac_view_row*>(ap_pcalloc(p, sizeof(ac_view_row)));
    *tail = row;
    tail = &row->next;
    return row;
}

void container_rows(pool* p, ac_obj* list, int parent_id, int& counter, ac_view_row**& tail) {
    for (ac_obj* n = list; n; n = n->next) {
        if (n->obj_class == AC_INCLUDE) {
            container_rows(p, n->first_child, parent_id, counter, tail);
            continue;
        }
        if (!ac_is_container(n->obj_class))
            continue;
        ac_view_row* row = new_row(p, tail);
        row->id = counter++;
        row->parent_id = parent_id;
        row->label = n->obj_class == AC_ROOTCONTAINER
                         ? ap_pstrdup(p, arg0(n))
                         : ap_pstrcat(p, ac_class_name(n->obj_class), " ", arg0(n), nullptr);
        row->icon = "nontask.gif";
        row->path = n->path;
        container_rows(p, n->first_child, row->id, counter, tail);
    }
}

}  // namespace

int ac_container_view_list(request_rec* r, ac_obj* root, ac_view_row** out) {
    *out = nullptr;
    ac_view_row** tail = out;
    int counter = 0;
    root->next = nullptr;
    container_rows(r->pool, root, -1, counter, tail);
    return 0;
}

namespace {

std::vector<std::string> sorted_entries(DIR* d) {
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d)) names.push_back(e->d_name);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

int ac_dir_to_view_list(request_rec* r, const char* dir, ac_view_row** list, int mode,
                        int parent_id, int* counter) {
    static const char* const op = "ac_dir_to_view_list";
    if (!ap_is_directory(dir)) {
        ac_report(r, AC_E_BADDIR, AC_ERROR, op, {dir});
        return -1;
    }
    ac_view_row** tail = list;
    while (*tail) tail = &(*tail)->next;
    if (!*list) {
        ac_view_row* row = new_row(r->pool, tail);
        row->id = (*counter)++;
        row->parent_id = -1;
        row->icon = "folderopen.gif";
        row->label = row->path = ap_pstrdup(r->pool, dir);
        parent_id = row->id;
    }
    ac_view_row* last = *list;
    while (last->next) last = last->next;
    last->expandable = 1;
    DIR* d = opendir(dir);
    if (!d) {
        ac_report(r, AC_E_OPENFILE, AC_WARNING, op, {errno, dir});
        last->expandable = 0;
        return 0;
    }
    std::vector<std::string> names = sorted_entries(d);
    closedir(d);
    for (const std::string& name : names) {
        if (name == "." || name == "..")
            continue;
        char* path = ap_make_full_path(r->pool, dir, name.c_str());
        if (!ap_is_directory(path))
            continue;
        ac_view_row* row = new_row(r->pool, tail);
        row->id = (*counter)++;
        row->parent_id = parent_id;
        row->path = path;
        row->label = ap_pstrdup(r->pool, name.c_str());
        row->icon = "folderopen.gif";
        row->expandable = 1;
        if (mode == AC_VIEW_DEEP) {
            if (ac_dir_to_view_list(r, path, list, mode, row->id, counter) != 0)
                return -1;
            while (*tail) tail = &(*tail)->next;
        }
    }
    return 0;
}

int ac_get_dirfiles(request_rec* r, const char* dir, ac_dirfile** out) {
    static const char* const op = "ac_get_dirfiles";
    *out = nullptr;
    DIR* d = opendir(dir);
    if (!d) {
        ac_report(r, AC_E_OPENFILE, AC_ERROR, op, {errno, dir});
        return -1;
    }
    std::vector<std::string> names = sorted_entries(d);
    closedir(d);
    ac_dirfile** tail = out;
    for (const std::string& name : names) {
        if (name[0] == '.' || name[0] == '#')
            continue;
        struct stat st {};
        if (stat(ap_make_full_path(r->pool, dir, name.c_str()), &st) != 0) {
            ac_report(r, AC_E_STATFILE, AC_ERROR, op, {errno, dir});
            return -1;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        ac_dirfile* e = static_cast<ac_dirfile*>(ap_pcalloc(r->pool, sizeof(ac_dirfile)));
        e->name = ap_pstrdup(r->pool, name.c_str());
        e->size = st.st_size;
        e->mtime = st.st_mtime;
        *tail = e;
        tail = &e->next;
    }
    return 0;
}
