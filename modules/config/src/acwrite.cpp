// The write handlers that turn posted form fields into directives of the
// current container, and the one that changes the session state.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adminmod.h"

char* ac_form_value(request_rec* r, const char* field) {
    char* value = nullptr;
    if (ac_parse_key_value(r, r->args, field, &value, '&') != 0)
        return nullptr;
    ac_unescape_form(value);
    return value;
}

int ac_write_arg_error(request_rec* r, const char* op, const ac_form_field* row) {
    ac_report(r, AC_E_BAD_WRITE_ARG, AC_ERROR, op, {row->write_arg, row->name});
    return -1;
}

namespace {

char* posted(request_rec* r, const char* field) {
    return ac_form_value(r, field);
}

char** write_words(request_rec* r, const ac_form_field* row, int* count) {
    return ac_tokenize_args(r, row->write_arg, count);
}

// The write argument that must be one word; null after the report.
const char* one_word(request_rec* r, const char* op, const ac_form_field* row) {
    int n = 0;
    char** words = write_words(r, row, &n);
    if (!words || n != 1) {
        ac_write_arg_error(r, op, row);
        return nullptr;
    }
    return words[0];
}

void remove_direct(ac_obj* c, const char* name) {
    for (ac_obj* n = ac_first_node(c->first_child); n;) {
        ac_obj* next = ac_next_node(n);
        if (n->obj_class == AC_DIRECTIVE && n->nargs > 0 && strcasecmp(n->args[0], name) == 0)
            ac_remove_obj(n);
        n = next;
    }
}

ac_obj* last_child(ac_obj* c) {
    ac_obj* n = c->first_child;
    while (n && n->next) n = n->next;
    return n;
}

char* canonical(request_rec* r, const char* name) {
    return *name ? ap_os_canonical_filename(r->pool, name) : ap_pstrdup(r->pool, name);
}

}  // namespace

int WriteScalarField(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "WriteScalarField";
    int n = 0;
    char** words = write_words(r, row, &n);
    if (!words)
        return -1;
    const char* first = n ? words[0] : "";
    bool anchored = std::strcmp(first, "after") == 0 || std::strcmp(first, "before") == 0;
    if ((n > 1 && !anchored) || (n == 1 && anchored))
        return ac_write_arg_error(r, op, row);
    int flags;
    if (n == 0 || std::strcmp(first, "true") == 0)
        flags = 0x07;
    else if (std::strcmp(first, "canonical") == 0)
        flags = 0x0F;
    else if (std::strcmp(first, "top") == 0)
        flags = 0x17;
    else if (std::strcmp(first, "after") == 0)
        flags = 0x47;
    else if (std::strcmp(first, "before") == 0)
        flags = 0x27;
    else if (std::strcmp(first, "false") == 0)
        flags = 0x03;
    else
        return ac_write_arg_error(r, op, row);
    char* value = posted(r, row->name);
    if (!value)
        return -1;
    if (flags & 0x08)
        value = canonical(r, value);
    char* text = ap_psprintf(r->pool, "%s %s", row->directive, ac_quote_value(r->pool, value));
    const char* const* anchors = anchored ? words + 1 : nullptr;
    return ac_insert_obj(r, root, st->cont, text, flags, anchors, anchored ? n - 1 : 0);
}

int WriteDirectiveValue(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    char* value = posted(r, row->name);
    if (!value)
        return -1;
    char* text = ap_psprintf(r->pool, "%s %s", row->directive, value);
    return ac_insert_directive(r, root, st->cont, text, 0x07);
}

int WriteArrayField(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    char* value = posted(r, row->name);
    if (!value)
        return -1;
    ac_string_list* items = nullptr;
    if (ac_parse_array(r, value, row->directive, &items) != 0)
        return -1;
    return ac_insert_directive_list(r, root, st->cont, row->directive, items);
}

int WriteListField(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    char* value = posted(r, row->name);
    if (!value)
        return -1;
    ac_string_list* items = nullptr;
    if (ac_parse_array(r, value, nullptr, &items) != 0)
        return -1;
    std::string text = row->directive;
    for (ac_string_list* i = items; i; i = i->next) text += std::string(" ") + i->text;
    if (!items)
        text += " ";
    return ac_insert_directive(r, root, st->cont, text.c_str(), 0x07);
}

int WriteMultiOptions(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "WriteMultiOptions";
    int n = 0;
    char** specs = write_words(r, row, &n);
    if (!specs || n < 1)
        return ac_write_arg_error(r, op, row);
    int columns = 0;
    while (columns < n && std::strcmp(specs[columns], "before") != 0 &&
           std::strcmp(specs[columns], "after") != 0)
        ++columns;
    char* value = posted(r, row->name);
    if (!value)
        return -1;
    ac_string_list* items = nullptr;
    if (ac_parse_array(r, value, nullptr, &items) != 0)
        return -1;
    ac_obj* c = ac_get_container(r, root, st->cont);
    if (!c) {
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, "WriteMultiDirectives", {st->cont});
        return -1;
    }
    remove_direct(c, row->directive);
    for (ac_string_list* item = items; item; item = item->next) {
        int nc = 0;
        char** cols = ac_tokenize_list(r, item->text, ',', &nc);
        if (nc > columns) {
            ac_report(r, AC_E_BAD_WRITE_ARG, AC_ERROR, op, {item->text, row->name});
            continue;
        }
        std::string text = row->directive;
        int mode = 0;
        const char* const* anchors = nullptr;
        int anchor_count = 0;
        for (int i = 0; i < n; ++i) {
            const char* spec = specs[i];
            if (std::strcmp(spec, "before") == 0 || std::strcmp(spec, "after") == 0) {
                mode = spec[0] == 'b' ? AC_INS_BEFORE_ANCHOR : AC_INS_AFTER_ANCHOR;
                anchors = specs + i + 1;
                anchor_count = n - i - 1;
                break;
            }
            std::string col = i < nc ? cols[i] : "";
            if (spec[0] == '#') {
                if (col == "1")
                    text += std::string(" ") + (spec + 1);
            } else if (std::strcmp(spec, "*") == 0) {
                text += " ";
                text += col.find(' ') != std::string::npos ? "\"" + col + "\"" : col;
            } else if (spec[0] == '-') {
                int nw = 0;
                char** words = ac_tokenize_list(r, col.c_str(), ' ', &nw);
                for (int w = 0; w < nw; ++w) text += std::string(" ") + spec + " " + words[w];
            } else {
                ac_report(r, AC_E_BAD_WRITE_ARG, AC_ERROR, op, {spec, row->name});
            }
        }
        if (ac_insert_obj(r, root, st->cont, text.c_str(), AC_INS_WHOLE | mode, anchors,
                          anchor_count) != 0)
            return -1;
    }
    return 0;
}

int WriteAllowDenyEnv(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "WriteAllowDenyEnv";
    const char* word = one_word(r, op, row);
    if (!word)
        return -1;
    char* end = nullptr;
    long set = std::strtol(word, &end, 10);
    if (end == word || *end)
        return ac_write_arg_error(r, op, row);
    char* value = posted(r, row->name);
    if (!value)
        return -1;
    char* prefix = ap_psprintf(r->pool, set ? "%s from env =" : "%s from env =!", row->directive);
    ac_string_list* items = nullptr;
    if (ac_parse_array(r, value, prefix, &items) != 0)
        return -1;
    return ac_insert_allow_deny(r, root, st->cont, row->directive, set != 0, items);
}

int WriteSetEnvIf(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "WriteSetEnvIf";
    if (strcasecmp(row->directive, "SetEnvIfNoCase") != 0) {
        ac_report(r, AC_E_BAD_DIRNAME, AC_ERROR, op, {row->directive});
        return -1;
    }
    const char* companion = one_word(r, op, row);
    if (!companion)
        return -1;
    char* own = posted(r, row->name);
    char* other = own ? posted(r, companion) : nullptr;
    if (!other)
        return -1;
    ac_string_list* nocase = nullptr;
    ac_string_list* plain = nullptr;
    if (ac_parse_array(r, own, "SetEnvIfNoCase", &nocase) != 0 ||
        ac_parse_array(r, other, "SetEnvIf", &plain) != 0)
        return -1;
    ac_obj* c = ac_get_container(r, root, st->cont);
    if (!c) {
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, op, {st->cont});
        return -1;
    }
    remove_direct(c, "SetEnvIf");
    remove_direct(c, "SetEnvIfNoCase");
    if (ac_insert_directive_list(r, root, st->cont, "SetEnvIfNoCase", nocase) != 0)
        return -1;
    return ac_insert_directive_list(r, root, st->cont, "SetEnvIf", plain);
}

int WriteLoadedModules(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state*) {
    static const char* const op = "WriteLoadedModules";
    char* value = posted(r, row->name);
    if (!value)
        return -1;
    ac_string_list* items = nullptr;
    if (ac_parse_array(r, value, nullptr, &items) != 0)
        return -1;
    ac_reverse_list(r->pool, &items);
    struct Item {
        char** w;
    };
    std::vector<Item> parsed;
    for (ac_string_list* i = items; i; i = i->next) {
        int n = 0;
        char** w = ac_tokenize_args(r, i->text, &n);
        if (!w || n != 5) {
            ac_report(r, AC_E_BAD_FORM_DATA, AC_ERROR, op, {i->text, "(array)"});
            return -1;
        }
        parsed.push_back({w});
    }
    if (!root) {
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, op, {"&"});
        return -1;
    }
    for (const char* name : {"AddModule", "LoadModule", "ClearModuleList"})
        remove_direct(root, name);
    ac_obj* pred = root->first_child;
    for (ac_obj* n = ac_first_node(root->first_child); n; n = ac_next_node(n))
        if (n->obj_class == AC_DIRECTIVE && n->nargs > 0 &&
            strcasecmp(n->args[0], "ServerRoot") == 0) {
            pred = n;
            break;
        }
    auto add = [&](const std::string& text) {
        pred = ac_new_obj(r, root, pred, AC_DIRECTIVE, text.c_str());
        return pred != nullptr;
    };
    for (const Item& i : parsed)
        if (i.w[4][0] == '2' && !add(std::string("LoadModule ") + i.w[1] + " " + i.w[2]))
            return -1;
    if (!add("ClearModuleList"))
        return -1;
    for (const Item& i : parsed)
        if (i.w[3][0] == '1' && !*i.w[2] && !add(std::string("AddModule ") + i.w[0]))
            return -1;
    for (const Item& i : parsed)
        if (i.w[3][0] == '1' && *i.w[2] && i.w[4][0] != '2' &&
            !add(std::string("LoadModule ") + i.w[1] + " " + i.w[2]))
            return -1;
    return 0;
}

int WriteLogList(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "WriteLogList";
    const char* companion = one_word(r, op, row);
    if (!companion)
        return -1;
    char* own = posted(r, row->name);
    char* formats_value = own ? posted(r, companion) : nullptr;
    if (!formats_value)
        return -1;
    ac_string_list* logs = nullptr;
    ac_string_list* formats = nullptr;
    if (ac_parse_array(r, own, nullptr, &logs) != 0 ||
        ac_parse_array(r, formats_value, nullptr, &formats) != 0)
        return -1;
    ac_obj* c = ac_get_container(r, root, st->cont);
    if (!c) {
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, "WriteLogFormats", {st->cont});
        return -1;
    }
    for (const char* name : {"LogFormat", "CustomLog", "TransferLog"}) remove_direct(c, name);
    ac_obj* pred = nullptr;
    if (c == root) {
        pred = root->first_child;
        for (ac_obj* m = ac_first_node(root->first_child); m; m = ac_next_node(m))
            if (m->obj_class == AC_DIRECTIVE && m->nargs > 0 &&
                (strcasecmp(m->args[0], "AddModule") == 0 ||
                 strcasecmp(m->args[0], "LoadModule") == 0))
                pred = m;
    } else {
        pred = last_child(c)->prev;
    }
    auto add = [&](const std::string& text) {
        std::string t = text;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        pred = ac_new_obj(r, c, pred, AC_DIRECTIVE, t.c_str());
        return pred != nullptr;
    };
    // Words of an item, a missing one read as "".
    auto item_words = [&](const char* text, int want) {
        int count = 0;
        char** w = ac_tokenize_args(r, text, &count);
        std::vector<std::string> out(static_cast<size_t>(want));
        for (int i = 0; w && i < count && i < want; ++i) out[static_cast<size_t>(i)] = w[i];
        return out;
    };
    auto q = [&](const std::string& s) { return std::string(ac_quote_value(r->pool, s.c_str())); };
    auto canon = [&](const std::string& s) { return std::string(canonical(r, s.c_str())); };
    for (int pass = 0; pass < 2; ++pass)
        for (ac_string_list* l = logs; l; l = l->next) {
            std::vector<std::string> w = item_words(l->text, 5);
            if (strncasecmp(w[0].c_str(), "Transfer", 8) != 0 || (pass == 0) != w[3].empty())
                continue;
            if (pass == 1 && !add("LogFormat " + q(w[3])))
                return -1;
            if (!add("TransferLog " + q(canon(w[1]))))
                return -1;
        }
    std::vector<std::string> held;
    for (ac_string_list* f = formats; f; f = f->next) {
        std::vector<std::string> w = item_words(f->text, 3);
        if (w[2] == "l" && !w[1].empty()) {
            if (!add("LogFormat " + q(w[0]) + " " + q(canon(w[1]))))
                return -1;
        } else if (w[2] == "f") {
            held = w;
        }
    }
    if (!held.empty() && !add("LogFormat " + q(held[0]) + " " + q(canon(held[1]))))
        return -1;
    for (ac_string_list* l = logs; l; l = l->next) {
        std::vector<std::string> w = item_words(l->text, 5);
        if (strncasecmp(w[0].c_str(), "Custom", 6) != 0)
            continue;
        std::string how = !w[2].empty() ? w[2] : q(w[3]);
        if (!add("CustomLog " + q(canon(w[1])) + " " + how + " " + w[4]))
            return -1;
    }
    return 0;
}

int WriteConfigText(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "WriteConfigText";
    std::string lead = std::string(row->name) + "=";
    if (!r->args || std::strncmp(r->args, lead.c_str(), lead.size()) != 0) {
        ac_report(r, AC_E_BAD_FORM_DATA, AC_ERROR, op, {r->args ? r->args : "", row->name});
        return -1;
    }
    char* text = ap_pstrdup(r->pool, r->args + lead.size());
    ac_unescape_form(text);
    pool* sub = ap_make_sub_pool(r->pool);
    auto* f = static_cast<ac_file*>(ap_pcalloc(sub, sizeof(ac_file)));
    f->path = ap_pstrdup(sub, "(text)");
    f->sub_pool = sub;
    ac_line* tail = nullptr;
    int number = 0;
    for (const char* s = text; *s;) {
        const char* end = s + std::strcspn(s, "\r\n");
        std::string line(s, end);
        s = end;
        // Browsers end lines with CR LF; a bare LF or CR ends one too, so no
        // stored line holds a break. White space after a break is the next
        // line's indentation, and blank lines go with it.
        while (*s == '\r' || *s == '\n') {
            ++s;
            while (*s == ' ' || *s == '\t') ++s;
        }
        if (line.empty())
            continue;
        auto* l = static_cast<ac_line*>(ap_pcalloc(sub, sizeof(ac_line)));
        l->file = f;
        l->text = ap_pstrcat(sub, line.c_str(), "\n", nullptr);
        l->line_number = ++number;
        l->prev = tail;
        if (tail)
            tail->next = l;
        else
            f->first_line = l;
        tail = l;
    }
    f->cursor = f->first_line;
    ac_obj* nodes = nullptr;
    ac_obj* c = nullptr;
    if (ac_parse_lines(r, f, &nodes) != 0)
        return -1;
    c = ac_get_container(r, root, st->cont);
    if (!c) {
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, op, {st->cont});
        return -1;
    }
    ac_obj* linked = nodes;
    if (nodes && ac_relink_objects(r, nodes, nullptr, c->obj_class, &linked) != 0)
        return -1;
    ac_obj* open = c->first_child;
    ac_obj* close = last_child(c);
    if (!open || !close || open == close) {
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, op, {st->cont});
        return -1;
    }
    while (open->next && open->next != close) ac_remove_obj(open->next);
    ac_obj* last = open;
    for (ac_obj* n = linked; n;) {
        ac_obj* next = n->next;
        n->parent = c;
        n->prev = last;
        last->next = n;
        last = n;
        n = next;
    }
    last->next = close;
    close->prev = last;
    ac_assign_paths(r->pool, root);
    // The lines go after the opening tag's, or at the start of the root's file.
    ac_line* at = nullptr;
    ac_file* file = nullptr;
    if (c != root && open->first_line && open->first_line->file) {
        at = open->first_line;
        for (int i = 1; i < open->line_count && at->next; ++i) at = at->next;
        file = at->file;
    } else if (root->first_line && root->first_line->file) {
        file = root->first_line->file;
    } else if (ac_file* loaded = ac_loaded_files()) {
        file = loaded;
    }
    if (!file) {
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, op, {st->cont});
        return -1;
    }
    if (f->first_line) {
        for (ac_line* l = f->first_line; l; l = l->next) l->file = file;
        ac_line* next = at ? at->next : file->first_line;
        f->first_line->prev = at;
        tail->next = next;
        if (next)
            next->prev = tail;
        if (at)
            at->next = f->first_line;
        else
            file->first_line = f->first_line;
    }
    file->modified = 1;
    return 0;
}

int WriteCookie(request_rec* r, ac_obj*, const ac_form_field* row, ac_state* st) {
    static const char* const op = "WriteCookie";
    const char* word = one_word(r, op, row);
    if (!word)
        return -1;
    if (!strcasestr("cont task alias", word))
        return ac_write_arg_error(r, op, row);
    char* value = posted(r, row->name);
    if (!value)
        return -1;
    if (strcasecmp(word, "cont") == 0) {
        st->cont = value;
        st->cont_changed = 1;
    } else if (strcasecmp(word, "task") == 0) {
        st->task = value;
        st->task_changed = 1;
    } else if (strcasecmp(word, "alias") == 0) {
        st->root = value;
        st->root_changed = 1;
    }
    return 0;
}
