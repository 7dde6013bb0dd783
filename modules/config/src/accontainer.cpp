// The container pages: create, edit, move, copy and delete sections of the
// target's configuration, tree and file lines together.
#include <strings.h>

#include <cstring>
#include <string>

#include "adminmod.h"

namespace {

const char* arg0(const ac_obj* o) {
    return o->nargs > 0 && o->args[0] ? o->args[0] : "";
}

// What a report may carry of the request: only this handler's own fields,
// since the page's other fields may hold passwords.
std::string own_fields(const ac_form_field* row, const char* value, const char* other = nullptr,
                       const char* other_value = nullptr) {
    std::string s = std::string(row->name) + "=" + (value ? value : "");
    if (other)
        s += std::string("&") + other + "=" + (other_value ? other_value : "");
    return s;
}

// The container a path names, looking through Include nodes for the parent.
const ac_obj* owner_of(const ac_obj* n) {
    while (n && n->obj_class == AC_INCLUDE) n = n->parent;
    return n;
}

ac_obj* last_child(const ac_obj* c) {
    ac_obj* n = c->first_child;
    while (n && n->next) n = n->next;
    return n;
}

// The last line of a node in its own file: a section's closing tag.
ac_line* end_line(const ac_obj* n) {
    if (ac_is_container(n->obj_class) && n->obj_class != AC_INCLUDE) {
        ac_obj* close = last_child(n);
        return close ? ac_last_line(close) : nullptr;
    }
    return ac_last_line(n);
}

ac_line* open_line(const ac_obj* c) {
    return c->first_child ? c->first_child->first_line : nullptr;
}

void unlink_lines(ac_line* first, ac_line* last) {
    ac_file* f = first->file;
    if (first->prev)
        first->prev->next = last->next;
    else if (f && f->first_line == first)
        f->first_line = last->next;
    if (last->next)
        last->next->prev = first->prev;
    if (f && f->cursor) {
        for (ac_line* l = first;; l = l->next) {
            if (f->cursor == l)
                f->cursor = last->next;
            if (l == last)
                break;
        }
    }
    first->prev = nullptr;
    last->next = nullptr;
}

// Links a chain of lines after at (or at the start of file when at is null).
void link_lines(ac_file* file, ac_line* at, ac_line* first, ac_line* last) {
    for (ac_line* l = first;; l = l->next) {
        l->file = file;
        if (l == last)
            break;
    }
    if (at) {
        last->next = at->next;
        if (at->next)
            at->next->prev = last;
        at->next = first;
        first->prev = at;
    } else {
        last->next = file->first_line;
        if (file->first_line)
            file->first_line->prev = last;
        file->first_line = first;
        first->prev = nullptr;
    }
    file->modified = 1;
}

void unlink_node(ac_obj* n) {
    if (n->prev)
        n->prev->next = n->next;
    else if (n->parent && n->parent->first_child == n)
        n->parent->first_child = n->next;
    if (n->next)
        n->next->prev = n->prev;
    n->next = n->prev = nullptr;
}

void link_node_after(ac_obj* n, ac_obj* parent, ac_obj* pred) {
    n->parent = parent;
    if (pred) {
        n->prev = pred;
        n->next = pred->next;
        if (pred->next)
            pred->next->prev = n;
        pred->next = n;
    } else {
        n->prev = nullptr;
        n->next = parent->first_child;
        if (parent->first_child)
            parent->first_child->prev = n;
        parent->first_child = n;
    }
}

bool inside(const ac_obj* n, const ac_obj* c) {
    for (; n; n = n->parent)
        if (n == c)
            return true;
    return false;
}

ac_obj* tree_root(ac_obj* n) {
    while (n->parent) n = n->parent;
    return n;
}

bool quoted_class(int cls) {
    return cls == AC_DIRECTORY || cls == AC_DIRECTORYMATCH || cls == AC_FILES ||
           cls == AC_FILESMATCH;
}

// Whether a section of class cls may stand in parent and hold c's sections.
bool fits(const ac_obj* parent, const ac_obj* c, int cls) {
    const ac_obj* owner = owner_of(parent);
    if (!ac_can_contain(cls, owner ? owner->obj_class : AC_ROOTCONTAINER))
        return false;
    if (!c)
        return true;
    for (const ac_obj* n = c->first_child; n; n = n->next) {
        const ac_obj* k = n;
        if (k->obj_class == AC_INCLUDE) {
            for (const ac_obj* i = k->first_child; i; i = i->next)
                if (ac_is_container(i->obj_class) && i->obj_class != AC_INCLUDE &&
                    !ac_can_contain(i->obj_class, cls))
                    return false;
            continue;
        }
        if (ac_is_container(k->obj_class) && !ac_can_contain(k->obj_class, cls))
            return false;
    }
    return true;
}

}  // namespace

int CreateContainer(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "CreateContainer";
    int n = 0;
    char** w = ac_tokenize_args(r, row->write_arg, &n);
    if (!w || n != 3)
        return ac_write_arg_error(r, op, row);
    char* cls_name = ac_form_value(r, row->name);
    char* argument = ac_form_value(r, w[0]);
    char* parent_path = ac_form_value(r, w[1]);
    char* new_path = ac_form_value(r, w[2]);
    if (!cls_name || !argument || !parent_path || !new_path)
        return -1;
    if (!*argument) {
        ac_report(r, AC_E_NO_CONT_NAME, AC_ERROR, op);
        return -1;
    }
    if (strcasecmp(cls_name, "virtualhost") != 0 && *new_path &&
        ac_get_container(r, root, new_path)) {
        ac_report(r, AC_E_COPY_CLASH, AC_ERROR, op, {argument});
        return -1;
    }
    ac_reset_report();
    int cls = ac_class_by_name(cls_name);
    ac_obj* parent = ac_get_container(r, root, parent_path);
    if (cls > 0 && parent && !fits(parent, nullptr, cls)) {
        ac_report(r, AC_E_BADCTXT, AC_ERROR, op,
                  {parent_path, std::string("<") + cls_name + " " + argument + ">"});
        return -1;
    }
    ac_reset_report();
    if (!ac_create_container(r, root, parent_path, cls_name, argument))
        return -1;
    ac_assign_paths(r->pool, root);
    st->cont = ap_pstrdup(r->pool, new_path);
    return 0;
}

int EditContainer(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "EditContainer";
    int n = 0;
    char** w = ac_tokenize_args(r, row->write_arg, &n);
    if (!w || n != 1)
        return ac_write_arg_error(r, op, row);
    char* cls_name = ac_form_value(r, row->name);
    char* argument = ac_form_value(r, w[0]);
    if (!cls_name || !argument)
        return -1;
    int cls = ac_class_by_name(cls_name);
    if (cls <= 0 || !ac_is_container(cls) || cls == AC_INCLUDE || cls == AC_ROOTCONTAINER ||
        cls == AC_CONTAINER || cls == AC_ANYCLASS) {
        ac_report(r, AC_E_BADNAME_INT, AC_ERROR, op, {cls_name});
        return -1;
    }
    ac_obj* c = ac_get_container(r, root, st->cont);
    if (!c || c == root) {
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, op, {st->cont});
        return -1;
    }
    ac_reset_report();
    bool new_class = c->obj_class != cls;
    bool new_arg = std::strcmp(arg0(c), argument) != 0;
    if (!new_class && !new_arg)
        return 0;
    ac_obj* open = c->first_child;
    ac_obj* close = last_child(c);
    if (!open || !close || open == close || !open->first_line || !close->first_line) {
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, op, {st->cont});
        return -1;
    }
    if (std::strpbrk(argument, "\r\n") || (new_class && !fits(c->parent, c, cls))) {
        ac_report(r, AC_E_BADCTXT, AC_ERROR, op,
                  {st->cont, std::string("<") + cls_name + " " + argument + ">"});
        return -1;
    }
    if (new_class) {
        c->obj_class = cls;
        open->args[0] = ap_psprintf(r->pool, "<%s", cls_name);
        close->args[0] = ap_psprintf(r->pool, "</%s>", cls_name);
        close->first_line->text = ap_psprintf(r->pool, "%s\n", close->args[0]);
    }
    if (new_arg) {
        c->args[0] = ap_pstrdup(r->pool, argument);
        if (open->nargs < 2) {
            char** args = static_cast<char**>(ap_pcalloc(r->pool, 2 * sizeof(char*)));
            args[0] = open->args[0];
            open->args = args;
            open->nargs = 2;
        }
        open->args[1] = ap_psprintf(r->pool, "%s>", argument);
    }
    const char* shown = quoted_class(cls) ? ac_quote_value(r->pool, argument) : argument;
    open->first_line->text = ap_psprintf(r->pool, "<%s %s>\n", cls_name, shown);
    ac_assign_paths(r->pool, root);
    st->cont = ap_pstrdup(r->pool, c->path);
    st->cont_changed = 1;
    open->first_line->file->modified = 1;
    return 0;
}

int MoveContainer(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "MoveContainer";
    (void)st;
    int n = 0;
    char** w = ac_tokenize_args(r, row->write_arg, &n);
    if (!w || n != 1)
        return ac_write_arg_error(r, op, row);
    char* value = ac_form_value(r, row->name);
    if (!value)
        return -1;
    if (!*value)
        return 0;
    int k = 0;
    char** paths = ac_tokenize_args(r, value, &k);
    if (!paths || k != 2) {
        ac_report(r, AC_E_BAD_FORM_DATA, AC_ERROR, op, {value, row->name});
        return -1;
    }
    char* where = ac_form_value(r, w[0]);
    if (!where)
        return -1;
    bool within = strcasecmp(where, "within") == 0;
    if (!within && strcasecmp(where, "after") != 0) {
        ac_report(r, AC_E_BAD_FORM_DATA, AC_ERROR, op, {where, w[0]});
        return -1;
    }
    std::string args = own_fields(row, value, w[0], where);
    if (std::strcmp(paths[0], "&") == 0 || (!within && std::strcmp(paths[1], "&") == 0)) {
        ac_report(r, AC_E_MOVE_ROOT, AC_WARNING, op, {args});
        return -1;
    }
    ac_obj* c = ac_get_container(r, root, paths[0]);
    ac_obj* target = ac_get_container(r, root, paths[1]);
    if (!c || !target) {
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, op, {args});
        return -1;
    }
    ac_reset_report();
    // A section cannot be linked into its own subtree.
    if (inside(target, c)) {
        ac_report(r, AC_E_BAD_FORM_DATA, AC_ERROR, op, {value, row->name});
        return -1;
    }
    ac_obj* parent;
    ac_obj* pred;
    if (within) {
        std::string clash =
            std::string(target->path) + ac_class_code(c->obj_class) + "=" + arg0(c) + "&";
        if (ac_get_container(r, root, clash.c_str())) {
            ac_report(r, AC_E_COPY_CLASH, AC_WARNING, op, {clash});
            return -1;
        }
        ac_reset_report();
        parent = target;
        // Before the closing tag (the root's is a tag of no line of its own).
        ac_obj* close = last_child(target);
        pred = close ? close->prev : nullptr;
    } else {
        parent = target->parent;
        pred = target;
    }
    ac_line* first = open_line(c);
    ac_line* last = end_line(c);
    if (!first || !last) {
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, op, {args});
        return -1;
    }
    // The line that the moved lines follow, and its file.
    ac_line* at = nullptr;
    ac_file* file = nullptr;
    if (pred) {
        at = end_line(pred);
        if (pred->obj_class == AC_INCLUDE || !at)
            at = pred->first_line;
    }
    if (at) {
        file = at->file;
    } else if (within && target != root) {
        at = open_line(target);
        file = at ? at->file : nullptr;
    } else {
        file = first->file;
    }
    if (!file) {
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, op, {args});
        return -1;
    }
    ac_file* source = first->file;
    unlink_node(c);
    unlink_lines(first, last);
    if (source)
        source->modified = 1;
    link_node_after(c, parent, pred);
    link_lines(file, at, first, last);
    ac_assign_paths(r->pool, tree_root(c));
    return 0;
}

int CopyContainer(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "CopyContainer";
    (void)st;
    char* value = ac_form_value(r, row->name);
    if (!value)
        return -1;
    if (!*value)
        return 0;
    int k = 0;
    char** paths = ac_tokenize_args(r, value, &k);
    if (!paths || k != 2) {
        ac_report(r, AC_E_BAD_FORM_DATA, AC_ERROR, op, {value, row->name});
        return -1;
    }
    std::string args = own_fields(row, value);
    if (std::strcmp(paths[0], "&") == 0 || std::strcmp(paths[1], "&") == 0) {
        ac_report(r, AC_E_COPY_ROOT, AC_WARNING, op, {args});
        return -1;
    }
    // The new path's last component: class code and argument.
    std::string np = paths[1];
    size_t end = np.size() && np.back() == '&' ? np.size() - 1 : np.size();
    size_t start = np.rfind('&', end ? end - 1 : 0);
    std::string last = start == std::string::npos ? "" : np.substr(start + 1, end - start - 1);
    std::string parent_path = start == std::string::npos ? "" : np.substr(0, start + 1);
    size_t eq = last.find('=');
    if (eq == std::string::npos || parent_path.empty()) {
        ac_report(r, AC_E_BAD_FORM_DATA, AC_ERROR, op, {value, row->name});
        return -1;
    }
    std::string code = last.substr(0, eq);
    std::string argument = last.substr(eq + 1);
    ac_obj* src = ac_get_container(r, root, paths[0]);
    ac_obj* parent = ac_get_container(r, root, parent_path.c_str());
    if (!src || !parent || src == root) {
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, op, {args});
        return -1;
    }
    ac_reset_report();
    if (ac_get_container(r, root, paths[1])) {
        ac_report(r, AC_E_COPY_CLASH, AC_WARNING, op, {paths[1]});
        return -1;
    }
    ac_reset_report();
    int cls = ac_class_by_code(code.c_str());
    if (cls <= 0 || !ac_is_container(cls) || cls == AC_INCLUDE || cls == AC_ROOTCONTAINER) {
        ac_report(r, AC_E_BAD_FORM_DATA, AC_ERROR, op, {value, row->name});
        return -1;
    }
    ac_obj* copy = ac_copy_container(r, src);
    ac_obj* open = copy ? copy->first_child : nullptr;
    ac_obj* close = copy ? last_child(copy) : nullptr;
    ac_line* src_end = end_line(src);
    if (!open || !close || open == close || !open->first_line || !src_end) {
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, op, {args});
        return -1;
    }
    copy->args[0] = ap_pstrdup(r->pool, argument.c_str());
    if (open->nargs < 2) {
        char** a = static_cast<char**>(ap_pcalloc(r->pool, 2 * sizeof(char*)));
        a[0] = open->args[0];
        open->args = a;
        open->nargs = 2;
    }
    open->args[1] = ap_psprintf(r->pool, "%s>", ac_quote_value(r->pool, argument.c_str()));
    if (cls != src->obj_class) {
        copy->obj_class = cls;
        open->args[0] = ap_psprintf(r->pool, "<%s", ac_class_name(cls));
        close->args[0] = ap_psprintf(r->pool, "</%s>", ac_class_name(cls));
        close->first_line->text = ap_psprintf(r->pool, "%s\n", close->args[0]);
    }
    open->first_line->text = ap_psprintf(r->pool, "%s %s\n", open->args[0], open->args[1]);
    link_node_after(copy, src->parent, src);
    link_lines(src_end->file, src_end, open->first_line, end_line(copy));
    ac_assign_paths(r->pool, tree_root(src));
    return 0;
}

int DeleteContainer(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "DeleteContainer";
    char* value = ac_form_value(r, row->name);
    if (!value)
        return -1;
    if (!*value)
        return 0;
    ac_obj* c = ac_get_container(r, root, value);
    if (!c) {
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, op, {value});
        return -1;
    }
    if (c == root)
        return 0;
    ac_obj* current = st->cont ? ac_get_container(r, root, st->cont) : nullptr;
    ac_reset_report();
    if (current == c) {
        const ac_obj* parent = owner_of(c->parent);
        st->cont = ap_pstrdup(r->pool, parent && parent->path ? parent->path : "&");
        st->cont_changed = 1;
    }
    return ac_remove_obj(c);
}
