// The page and navigation generators: the container and directory trees,
// the file pane, the message line, labels and switches, the configuration
// text of a container and the log viewer.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "acdisplay.h"
#include "acescape.h"
#include "http_protocol.h"

using namespace acdisp;

namespace {

char* posted(request_rec* r, const char* field) {
    char* value = nullptr;
    if (ac_parse_key_value(r, r->args, field, &value, '&') != 0)
        return nullptr;
    ac_unescape_form(value);
    return value;
}

int GenContainerTree(request_rec* r, ac_obj* root, const ac_form_field*, ac_state* st) {
    if (!root)
        return -1;
    ac_view_row* rows = nullptr;
    if (ac_container_view_list(r, root, &rows) != 0 || !rows)
        return -1;
    auto enabled = [&](const char* path) {
        return ac_check_context(r, st->task, path) == 1 ? 1 : 0;
    };
    ap_rprintf(r,
               "rt = addRoot(\"/admin/images/%s\", \"&lt;%s&gt;\", \"javascript:clk('&')\", %d);\n",
               js(r, rows->icon), ac_escape_label(r->pool, rows->label), enabled("&"));
    ap_rputs("if (rt != null) {\n", r);
    int selected = 0, b = 1;
    for (ac_view_row* row = rows->next; row; row = row->next, ++b) {
        std::string parent = row->parent_id == 0 ? "rt" : "var" + std::to_string(row->parent_id);
        ap_rprintf(r,
                   "  var%d = addItem(%s, \"/admin/images/%s\", \"&lt;%s&gt;\", "
                   "\"javascript:clk('%s')\", %d);\n",
                   row->id, parent.c_str(), js(r, row->icon), ac_escape_label(r->pool, row->label),
                   js(r, row->path), enabled(row->path));
        if (!selected && row->path && strcasecmp(row->path, st->cont) == 0)
            selected = b;
    }
    ap_rprintf(r, "pre_selected_index = %i;\n}\n", selected);
    return 0;
}

int GenDirTree(request_rec* r, ac_obj*, const ac_form_field*, ac_state* st) {
    ac_admin_root* ar = ac_get_admin_root(r, st->root);
    if (!ar)
        return -1;
    ap_rputs("rt = ", r);
    ac_allow_dir* dirs = ar->allow_dirs ? ar->allow_dirs->next : nullptr;
    if (!dirs) {
        ap_rputs("addRoot(\"/admin/images/server.gif\", ", r);
        ap_rprintf(r, "\"%s\", ", js(r, ar->alias));
        ap_rputs("\"javascript:void(0)\");\n\n", r);
        return 0;
    }
    ap_rprintf(r, "addRoot(\"/admin/images/server.gif\", \"%s\", ", js(r, ar->alias));
    ap_rputs("\"javascript:void(0)\");\n\n", r);
    ap_rputs("if (rt != null) {\n", r);
    int counter = 0;
    for (ac_allow_dir* d = dirs; d; d = d->next) {
        ac_view_row* rows = nullptr;
        if (ac_dir_to_view_list(r, d->path, &rows, d->deep ? AC_VIEW_DEEP : AC_VIEW_SHALLOW, -1,
                                &counter) != 0)
            continue;
        for (ac_view_row* row = rows; row; row = row->next) {
            ap_rprintf(r, "  var%d = ", row->id);
            if (row->parent_id == -1)
                ap_rputs("addItem(rt, ", r);
            else
                ap_rprintf(r, "addItem(var%d, ", row->parent_id);
            ap_rprintf(r, "\"/admin/images/%s\", \"%s\", ", js(r, row->icon), js(r, row->label));
            ap_rprintf(r, "\"javascript:clk('%s')\", %d);\n", js(r, row->path), row->expandable);
        }
    }
    ap_rputs("}\n", r);
    return 0;
}

int no_browse(request_rec* r) {
    ac_report(r, AC_E_NOBROWSE, AC_ERROR, "GenFileList");
    return -1;
}

int GenFileList(request_rec* r, ac_obj*, const ac_form_field* row, ac_state* st) {
    std::vector<std::string> w = words(r, row);
    if (w.size() != 1)
        return no_browse(r);
    char* dir = posted(r, w[0].c_str());
    if (!dir)
        return -1;
    ac_admin_root* ar = ac_find_admin_root(st->root);
    if (!*dir) {
        if (!ar || !ar->allow_dirs || !ar->allow_dirs->next)
            return no_browse(r);
        dir = ar->allow_dirs->next->path;
    }
    if (!ac_file_allowed(r, ar ? ar->alias : st->root, dir)) {
        ac_report(r, AC_E_ACCESS, AC_ERROR, "GenFileList", {dir});
        return -1;
    }
    ac_dirfile* files = nullptr;
    if (ac_get_dirfiles(r, dir, &files) != 0)
        return -1;
    for (ac_dirfile* f = files; f; f = f->next)
        ap_rprintf(r, "  <a href=\"javascript:clk('%s')\">%s</a><br>\n", js(r, f->name),
                   html(r, f->name));
    return 0;
}

ac_selector* last_selector(request_rec* r, ac_state* st) {
    ac_selector* chain = ac_parse_query_string(r, st->cont, '&');
    while (chain && chain->next) chain = chain->next;
    return chain;
}

int GenVisibility(request_rec* r, ac_obj*, const ac_form_field* row, ac_state* st) {
    std::vector<std::string> w = words(r, row);
    if (w.size() != 1)
        return bad_arg(r, "GenVisibility", row);
    ac_selector* last = last_selector(r, st);
    if (!last)
        return -1;
    ap_rputs(w[0] == ac_class_code(last->obj_class) ? "show" : "hide", r);
    return 0;
}

int GenContainerLabel(request_rec* r, ac_obj*, const ac_form_field*, ac_state* st) {
    ac_selector* last = last_selector(r, st);
    if (!last)
        return -1;
    if (last->obj_class == AC_ROOTCONTAINER)
        ap_rputs("&lt;GLOBAL&gt;", r);
    else
        ap_rprintf(r, "&lt;%s %s&gt;", html(r, ac_class_name(last->obj_class)),
                   html(r, last->value));
    return 0;
}

int GenHeraldMessage(request_rec* r, ac_obj*, const ac_form_field* row, ac_state*) {
    static const char* const op = "GenHeraldMessage";
    std::vector<std::string> w = words(r, row);
    if (w.size() != 1)
        return bad_arg(r, op, row);
    const char *id = nullptr, *rop = nullptr, *text = nullptr;
    int severity = ac_get_report(r->pool, &id, &rop, &text, 0);
    if (severity == 0) {
        ap_rputs(html(r, ac_message_text(r, AC_E_READY)), r);
        return 0;
    }
    if (strcasecmp(w[0].c_str(), "basic") == 0)
        ap_rputs(html(r, text), r);
    else if (strcasecmp(w[0].c_str(), "full") == 0)
        ap_rprintf(r, "%s: (%s) %s", html(r, rop), html(r, id), html(r, text));
    else
        return bad_arg(r, op, row);
    return 0;
}

int GenSeverity(request_rec* r, ac_obj*, const ac_form_field*, ac_state*) {
    ap_rprintf(r, "%d", ac_get_report(r->pool, nullptr, nullptr, nullptr, 1));
    return 0;
}

int GenSubtitle(request_rec* r, ac_obj*, const ac_form_field*, ac_state* st) {
    if (ac_admin_root* ar = ac_get_admin_root(r, st->root))
        ap_rputs(html(r, ar->alias), r);
    return 0;
}

int GenObjectId(request_rec* r, ac_obj*, const ac_form_field*, ac_state*) {
    std::string name = r->filename ? r->filename : "";
    size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    ap_rputs(name.c_str(), r);
    return 0;
}

int GenEnabledItems(request_rec*, ac_obj*, const ac_form_field*, ac_state*) {
    return 0;
}

int GenDisabledItems(request_rec* r, ac_obj*, const ac_form_field*, ac_state*) {
    conn_rec* c = r->connection;
    if (!c || !c->remote_ip || !c->local_ip || std::strcmp(c->remote_ip, c->local_ip) == 0)
        return 0;
    const admin_server_conf* conf = ac_admin_conf(r);
    if (conf && conf->deny_remote)
        ap_rputs(html(r, conf->deny_remote), r);
    return 0;
}

int GenPropsChanged(request_rec* r, ac_obj*, const ac_form_field*, ac_state*) {
    ap_rputs("0", r);
    return 0;
}

// The tags of a section are its first and last children; the root and the
// Include nodes have none.
bool in_section(const ac_obj* n) {
    return n->parent && n->parent->obj_class != AC_ROOTCONTAINER &&
           n->parent->obj_class != AC_INCLUDE;
}

bool first_child(const ac_obj* n) {
    return in_section(n) && n->parent->first_child == n;
}

bool last_child(const ac_obj* n) {
    return in_section(n) && n->next == nullptr;
}

void config_text(request_rec* r, ac_obj* first, int base, std::string& out) {
    for (ac_obj* n = ac_first_node(first); n; n = ac_next_node(n)) {
        if (ac_is_container(n->obj_class)) {
            config_text(r, n->first_child, base, out);
            ac_obj* next = ac_next_node(n);
            if (next && ac_next_node(next))
                out += "\n";
            continue;
        }
        bool opening = first_child(n), closing = last_child(n);
        bool tag = opening || closing;
        if (tag && n->depth == base)
            continue;
        int level = n->depth - base - (tag ? 1 : 0);
        for (int i = 0; i < level; ++i) out += "   ";
        if (opening) {
            out += std::string(arg(n, 0)) + " " +
                   ac_quote_value(r->pool, n->parent ? arg(n->parent, 0) : "") + ">";
        } else {
            for (int i = 0; i < n->nargs; ++i)
                out += std::string(ac_quote_value(r->pool, n->args[i])) + " ";
        }
        out += "\n";
        ac_obj* next = ac_next_node(n);
        if (!opening && next && ac_is_container(next->obj_class))
            out += "\n";
    }
}

int GenConfigText(request_rec* r, ac_obj* root, const ac_form_field*, ac_state* st) {
    ac_obj* c = ac_get_container(r, root, st->cont);
    if (!c)
        return -1;
    ac_obj* first = ac_first_node(c->first_child);
    if (!first)
        return 0;
    std::string out;
    config_text(r, c->first_child, first->depth, out);
    ap_rputs(html(r, out.c_str()), r);
    return 0;
}

int GenLogFileOptions(request_rec* r, ac_obj* root, const ac_form_field*, ac_state* st) {
    char* selected = posted(r, "vlselectedlog");
    if (!selected)
        return -1;
    static const char* const kinds[] = {"ErrorLog",   "CustomLog", "TransferLog",
                                        "RefererLog", "CookieLog", "FerroLogFile"};
    std::vector<ac_obj*> occ[6];
    for (int k = 0; k < 6; ++k)
        if (occurrences(r, root, st, kinds[k], FIND, false, &occ[k]) != 0)
            return -1;
    std::vector<ac_obj*> roots;
    if (occurrences(r, root, st, "ServerRoot", FIND, false, &roots) != 0)
        return -1;
    const char* server_root =
        !roots.empty() && roots.back()->nargs > 1 ? roots.back()->args[1] : "/apache";
    std::vector<std::string> list;  // front first
    auto push_front = [&](const std::string& v) { list.insert(list.begin(), v); };
    auto canonical_join = [&](const char* name) {
        return std::string(
            ap_os_canonical_filename(r->pool, ap_make_full_path(r->pool, server_root, name)));
    };
    if (occ[0].empty())
        push_front(canonical_join("logs/error.log"));
    if (occ[2].empty())
        push_front(canonical_join("logs/access.log"));
    for (auto& kind : occ) {
        for (const ac_obj* o : kind) {
            if (o->nargs < 2 || o->args[1][0] == '|')
                continue;
            std::string v =
                ac_is_absolute_name(o->args[1]) ? o->args[1] : canonical_join(o->args[1]);
            bool dup = false;
            for (const std::string& e : list) dup = dup || e == v;
            if (!dup)
                push_front(v);
        }
    }
    for (const std::string& e : list) {
        if (e == selected)
            ap_rprintf(r, "<option selected>%s\n", html(r, e.c_str()));
        else
            ap_rprintf(r, "<option>%s\n", html(r, e.c_str()));
    }
    return 0;
}

int GenLogFileText(request_rec* r, ac_obj*, const ac_form_field*, ac_state*) {
    char* selected = posted(r, "vlselectedlog");
    if (!selected)
        return -1;
    if (!*selected)
        return 0;
    auto* f = static_cast<ac_file*>(ap_pcalloc(r->pool, sizeof(ac_file)));
    if (ac_read_file(r, f, selected) != 0)
        return -1;
    for (ac_line* l = f->first_line; l; l = l->next) ap_rputs(html(r, l->text), r);
    return 0;
}

}  // namespace

ac_field_handler ac_generator_handler(int id) {
    // clang-format off
    switch (id) {
        case AC_D_GenContainerTree: return GenContainerTree;
        case AC_D_GenDirTree: return GenDirTree;
        case AC_D_GenFileList: return GenFileList;
        case AC_D_GenVisibility: return GenVisibility;
        case AC_D_GenContainerLabel: return GenContainerLabel;
        case AC_D_GenHeraldMessage: return GenHeraldMessage;
        case AC_D_GenSeverity: return GenSeverity;
        case AC_D_GenSubtitle: return GenSubtitle;
        case AC_D_GenObjectId: return GenObjectId;
        case AC_D_GenEnabledItems: return GenEnabledItems;
        case AC_D_GenDisabledItems: return GenDisabledItems;
        case AC_D_GenPropsChanged: return GenPropsChanged;
        case AC_D_GenConfigText: return GenConfigText;
        case AC_D_GenLogFileOptions: return GenLogFileOptions;
        case AC_D_GenLogFileText: return GenLogFileText;
        default: return nullptr;
    }
    // clang-format on
}
