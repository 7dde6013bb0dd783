// Edits of the tree that change the loaded files' line lists with it.
#include <strings.h>

#include <cstring>
#include <string>

#include "adminconf.h"

namespace {

const char* arg0(const ac_obj* o) { return o->nargs > 0 && o->args[0] ? o->args[0] : ""; }

// The container a node's path and depth count from: Include nodes are transparent.
const ac_obj* owner_of(const ac_obj* parent) {
    while (parent && parent->obj_class == AC_INCLUDE) parent = parent->parent;
    return parent;
}

void insert_line_after(ac_line* at, ac_line* l) {
    l->prev = at;
    l->next = at->next;
    if (at->next)
        at->next->prev = l;
    at->next = l;
}

void unlink_line(ac_line* l) {
    if (l->prev)
        l->prev->next = l->next;
    else if (l->file && l->file->first_line == l)
        l->file->first_line = l->next;
    if (l->next)
        l->next->prev = l->prev;
    if (l->file && l->file->cursor == l)
        l->file->cursor = l->next;
    l->next = l->prev = nullptr;
}

// One posted value must stay one configuration line.
int refuse_line_breaks(request_rec* r, const char* op, const char* text) {
    if (!text || !std::strpbrk(text, "\r\n"))
        return 0;
    ac_report(r, AC_E_BAD_FORM_DATA, AC_ERROR, op, {std::string(text).substr(0, 64), op});
    return -1;
}

ac_obj* first_child(const ac_obj* c) { return c->first_child; }

ac_obj* last_child(const ac_obj* c) {
    ac_obj* n = c->first_child;
    while (n && n->next) n = n->next;
    return n;
}

ac_obj* last_of(const ac_obj_list* list) {
    ac_obj* last = nullptr;
    for (; list; list = list->next) last = list->obj;
    return last;
}

void remove_all(const ac_obj_list* list) {
    for (; list; list = list->next) ac_remove_obj(list->obj);
}

ac_obj* find_container(request_rec* r, ac_obj* root, const char* path, const char* op) {
    ac_obj* c = ac_get_container(r, root, path);
    if (!c)
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, op, {path});
    return c;
}

// Directives of that name directly in the container (through Include nodes).
ac_obj_list* direct(request_rec* r, ac_obj* c, const char* name) {
    ac_obj_list* out = nullptr;
    ac_obj_list** tail = &out;
    for (ac_obj* n = ac_first_node(c->first_child); n; n = ac_next_node(n)) {
        if (n->obj_class == AC_DIRECTIVE && strcasecmp(arg0(n), name) == 0) {
            ac_obj_list* e = static_cast<ac_obj_list*>(ap_pcalloc(r->pool, sizeof(ac_obj_list)));
            e->obj = n;
            *tail = e;
            tail = &e->next;
        }
    }
    return out;
}

}  // namespace

namespace {

// The texts in order after the last of the old directives (or before the
// closing tag), then the old ones removed.
int replace_with(request_rec* r, ac_obj* c, const ac_obj_list* old, const ac_string_list* texts) {
    ac_obj* pred = last_of(old);
    if (!pred)
        pred = last_child(c)->prev;
    for (const ac_string_list* t = texts; t; t = t->next) {
        pred = ac_new_obj(r, c, pred, AC_DIRECTIVE, t->text);
        if (!pred)
            return -1;
    }
    remove_all(old);
    return 0;
}

}  // namespace

ac_obj* ac_new_obj(request_rec* r, ac_obj* parent, ac_obj* pred, int cls, const char* text) {
    int nargs = 0;
    char** args = ac_tokenize_args(r, text, &nargs);
    if (!args)
        return nullptr;
    ac_obj* o = static_cast<ac_obj*>(ap_pcalloc(r->pool, sizeof(ac_obj)));
    // A predecessor inside an included file keeps the new node in that file.
    if (pred && pred->parent && pred->parent->obj_class == AC_INCLUDE)
        parent = pred->parent;
    const ac_obj* owner = owner_of(parent);
    o->parent = parent;
    o->obj_class = cls;
    o->args = args;
    o->nargs = nargs;
    o->depth = owner ? owner->depth + 1 : 1;
    const char* base = owner && owner->path ? owner->path : "&";
    o->path = ap_pstrcat(r->pool, base, ac_class_code(cls), "=", nargs ? args[0] : "",
                         ac_is_container(cls) ? "&" : "", nullptr);
    if (pred) {
        o->prev = pred;
        o->next = pred->next;
        if (pred->next)
            pred->next->prev = o;
        pred->next = o;
    } else if (parent) {
        parent->first_child = o;
    }
    if (ac_is_container(cls)) {
        o->first_line = parent ? parent->first_line : nullptr;
        return o;
    }
    const ac_obj* before = pred ? pred : (parent ? parent->prev : nullptr);
    ac_line* at = before ? (ac_is_container(before->obj_class) ? before->first_line : ac_last_line(before))
                         : nullptr;
    if (at && at->line_number == -1 && !at->file)
        at = nullptr;
    ac_file* file = at ? at->file : (parent && parent->first_line ? parent->first_line->file : nullptr);
    if (!file) {
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, "ac_new_obj", {base});
        return nullptr;
    }
    ac_line* l = static_cast<ac_line*>(ap_pcalloc(file->sub_pool, sizeof(ac_line)));
    l->file = file;
    l->text = ap_psprintf(file->sub_pool, "%s\n", text);
    l->line_number = -1;
    if (at && at->file == file && at->text && *at->text) {
        insert_line_after(at, l);
    } else {
        l->next = file->first_line;
        if (file->first_line)
            file->first_line->prev = l;
        file->first_line = l;
    }
    o->first_line = l;
    o->line_count = 1;
    file->modified = 1;
    return o;
}

int ac_remove_obj(ac_obj* node) {
    if (node->prev)
        node->prev->next = node->next;
    else if (node->parent && node->parent->first_child == node)
        node->parent->first_child = node->next;
    if (node->next)
        node->next->prev = node->prev;
    node->next = node->prev = nullptr;
    if (node->obj_class == AC_INCLUDE)
        return 0;
    if (ac_is_container(node->obj_class)) {
        while (node->first_child) ac_remove_obj(node->first_child);
        return 0;
    }
    ac_line* l = node->first_line;
    for (int i = 0; l && i < node->line_count; ++i) {
        ac_line* next = l->next;
        if (l->file)
            l->file->modified = 1;
        unlink_line(l);
        l = next;
    }
    return 0;
}

int ac_insert_obj(request_rec* r, ac_obj* root, const char* path, const char* text, int flags,
                  const char* const* anchors, int anchor_count) {
    static const char* const op = "ac_insert_obj";
    if (refuse_line_breaks(r, op, text) != 0)
        return -1;
    int nargs = 0;
    char** args = ac_tokenize_args(r, text, &nargs);
    if (!args)
        return -1;
    if (nargs == 0) {
        ac_report(r, AC_E_NODATA, AC_ERROR, "ac_insert_directive");
        return -1;
    }
    ac_obj* c = find_container(r, root, path, op);
    if (!c)
        return -1;
    ac_obj_list* found = direct(r, c, args[0]);
    ac_obj_list* anchor_list = nullptr;
    bool anchored = flags & (AC_INS_BEFORE_ANCHOR | AC_INS_AFTER_ANCHOR);
    if (anchored)
        for (int i = 0; i < anchor_count; ++i) {
            ac_obj_list* more = direct(r, c, anchors[i]);
            ac_obj_list** tail = &anchor_list;
            while (*tail) tail = &(*tail)->next;
            *tail = more;
        }
    if (nargs == 1) {
        remove_all(found);
        return 0;
    }
    const char* inserted = (flags & AC_INS_WHOLE) ? text : args[0];
    ac_obj* pred = last_of(found);
    if (!pred)
        pred = (flags & AC_INS_AFTER_OPEN) ? first_child(c) : last_child(c)->prev;
    if (anchor_list && (flags & AC_INS_AFTER_ANCHOR)) {
        pred = last_child(c);
        while (pred && pred != first_child(c) && !ac_obj_in_list(anchor_list, pred)) pred = pred->prev;
    } else if (anchor_list && (flags & AC_INS_BEFORE_ANCHOR)) {
        ac_obj* at = first_child(c);
        while (at->next && !ac_obj_in_list(anchor_list, at)) at = at->next;
        pred = at->prev ? at->prev : at;
    }
    if (!ac_new_obj(r, c, pred, AC_DIRECTIVE, inserted))
        return -1;
    if ((flags & AC_INS_REPLACE) && (flags & AC_INS_REPLACE_ALL))
        remove_all(found);
    else if ((flags & AC_INS_REPLACE) && found)
        ac_remove_obj(last_of(found));
    return 0;
}

int ac_insert_directive(request_rec* r, ac_obj* root, const char* path, const char* text,
                        int flags) {
    return ac_insert_obj(r, root, path, text, flags & ~(AC_INS_BEFORE_ANCHOR | AC_INS_AFTER_ANCHOR),
                         nullptr, 0);
}

int ac_insert_directive_list(request_rec* r, ac_obj* root, const char* path, const char* name,
                             const ac_string_list* texts) {
    static const char* const op = "ac_insert_obj";
    for (const ac_string_list* t = texts; t; t = t->next)
        if (refuse_line_breaks(r, "ac_insert_directive_list", t->text) != 0)
            return -1;
    ac_obj* c = find_container(r, root, path, op);
    if (!c)
        return -1;
    return replace_with(r, c, direct(r, c, name), texts);
}

int ac_insert_allow_deny(request_rec* r, ac_obj* root, const char* path, const char* name,
                         int positive, const ac_string_list* texts) {
    static const char* const op = "ac_insert_allow_deny";
    if (!name || (strcasecmp(name, "Allow") != 0 && strcasecmp(name, "Deny") != 0)) {
        ac_report(r, AC_E_BAD_DIRECTIVE, AC_ERROR, op, {name});
        return -1;
    }
    for (const ac_string_list* t = texts; t; t = t->next)
        if (refuse_line_breaks(r, op, t->text) != 0)
            return -1;
    ac_obj* c = find_container(r, root, path, op);
    if (!c)
        return -1;
    ac_obj_list* taken = nullptr;
    ac_obj_list** tail = &taken;
    for (ac_obj_list* e = direct(r, c, name); e; e = e->next) {
        ac_obj* n = e->obj;
        if (n->nargs < 3 || strcasecmp(n->args[1], "from") != 0 || strncasecmp(n->args[2], "env", 3) != 0)
            continue;
        std::string joined;
        for (int i = 2; i < n->nargs; ++i) joined += n->args[i];
        bool env = strncasecmp(joined.c_str(), "env=", 4) == 0;
        bool negated = env && joined[4] == '!';
        if (!env || negated == static_cast<bool>(positive))
            continue;
        ac_obj_list* keep = static_cast<ac_obj_list*>(ap_pcalloc(r->pool, sizeof(ac_obj_list)));
        keep->obj = n;
        *tail = keep;
        tail = &keep->next;
    }
    return replace_with(r, c, taken, texts);
}

ac_obj* ac_create_container(request_rec* r, ac_obj* root, const char* parent_path,
                            const char* class_name, const char* argument) {
    static const char* const op = "ac_create_container";
    if (refuse_line_breaks(r, op, argument) != 0)
        return nullptr;
    ac_obj* parent = find_container(r, root, parent_path, op);
    if (!parent)
        return nullptr;
    int cls = ac_class_by_name(class_name);
    if (cls <= 0 || !ac_is_container(cls) || cls == AC_CONTAINER || cls == AC_INCLUDE ||
        cls == AC_ROOTCONTAINER || cls == AC_ANYCLASS) {
        ac_report(r, AC_E_BADNAME_INT, AC_ERROR, op, {class_name});
        return nullptr;
    }
    const char* name = ac_class_name(cls);
    char* quoted = ac_quote_value(r->pool, argument ? argument : "");
    ac_obj* pred = last_child(parent)->prev;
    ac_obj* c = ac_new_obj(r, parent, pred, cls, quoted);
    if (!c)
        return nullptr;
    const char* tag_arg = cls == AC_LIMIT || cls == AC_LIMITEXCEPT ? argument : quoted;
    ac_obj* open = ac_new_obj(r, c, nullptr, AC_DIRECTIVE, ap_psprintf(r->pool, "<%s %s>", name, tag_arg));
    if (!open)
        return nullptr;
    ac_obj* close = ac_new_obj(r, c, open, AC_DIRECTIVE, ap_psprintf(r->pool, "</%s>", name));
    if (!close)
        return nullptr;
    // The tag line's own argument, as the reader gives it.
    char** args = static_cast<char**>(ap_pcalloc(r->pool, 2 * sizeof(char*)));
    args[0] = open->args[0];
    args[1] = ap_psprintf(r->pool, "%s>", tag_arg);
    open->args = args;
    open->nargs = 2;
    c->first_line = close->first_line;
    return c;
}

namespace {

ac_obj* copy_node(request_rec* r, const ac_obj* from, ac_file* file, ac_line** last_line) {
    ac_obj* o = static_cast<ac_obj*>(ap_pcalloc(r->pool, sizeof(ac_obj)));
    o->obj_class = from->obj_class;
    if (ac_is_container(from->obj_class)) {
        o->args = static_cast<char**>(ap_pcalloc(r->pool, sizeof(char*)));
        o->args[0] = ap_pstrdup(r->pool, arg0(from));
        o->nargs = 1;
        ac_obj* prev = nullptr;
        for (const ac_obj* c = from->first_child; c; c = c->next) {
            ac_obj* child = copy_node(r, c, file, last_line);
            child->parent = o;
            child->prev = prev;
            if (prev)
                prev->next = child;
            else
                o->first_child = child;
            prev = child;
        }
        o->first_line = prev ? prev->first_line : nullptr;
        return o;
    }
    o->args = static_cast<char**>(ap_pcalloc(r->pool, (from->nargs + 1) * static_cast<int>(sizeof(char*))));
    for (int i = 0; i < from->nargs; ++i) o->args[i] = ap_pstrdup(r->pool, from->args[i]);
    o->nargs = from->nargs;
    o->line_count = from->line_count;
    const ac_line* src = from->first_line;
    for (int i = 0; src && i < from->line_count; ++i, src = src->next) {
        ac_line* l = static_cast<ac_line*>(ap_pcalloc(r->pool, sizeof(ac_line)));
        l->file = file;
        l->text = ap_pstrdup(r->pool, src->text);
        l->line_number = -1;
        l->prev = *last_line;
        if (*last_line)
            (*last_line)->next = l;
        *last_line = l;
        if (!o->first_line)
            o->first_line = l;
    }
    return o;
}

}  // namespace

ac_obj* ac_copy_container(request_rec* r, const ac_obj* container) {
    ac_file* file = container->first_line ? container->first_line->file : nullptr;
    ac_line* last = nullptr;
    return copy_node(r, container, file, &last);
}
