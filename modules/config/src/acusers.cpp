// The user-management and access pages: password, digest and group files
// shown as page arrays and rewritten from posted arrays, password hashes,
// and new names carried into Require lines and group files.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "acescape.h"
#include "adminmod.h"
#include "http_protocol.h"

namespace {

const char kSaltAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string js(request_rec* r, const char* text) {
    return ac_escape_js(r->pool, text ? text : "");
}

void put(request_rec* r, const std::string& text) {
    ap_rputs(text.c_str(), r);
}

char** words_of(request_rec* r, const char* text, int* n) {
    *n = 0;
    return ac_tokenize_args(r, text ? text : "", n);
}

// The word i, "" past the end (missing words count as empty).
const char* word(char** w, int n, int i) {
    return i < n && w ? w[i] : "";
}

// The pieces of a "shown|chosen" value; piece 0 or 1, null when absent.
const char* piece(request_rec* r, const char* value, int which) {
    int n = 0;
    char** p = ac_tokenize_list(r, value ? value : "", '|', &n);
    return p && which < n ? p[which] : nullptr;
}

int disp_arg_error(request_rec* r, const char* op, const ac_form_field* row) {
    ac_report(r, AC_E_BAD_DISP_ARG, AC_ERROR, op, {row->display_arg, row->name});
    return -1;
}

bool exists(const char* path) {
    struct stat st {};
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// A file read whole without joining the request's loaded files; null when it
// cannot be read (after the report).
ac_file* read_plain(request_rec* r, const char* path) {
    ac_file* f = static_cast<ac_file*>(ap_pcalloc(r->pool, sizeof(ac_file)));
    if (ac_read_file(r, f, path) != 0)
        return nullptr;
    return f;
}

// The records of a parsed file that have words.
std::vector<ac_obj*> records(ac_obj* first) {
    std::vector<ac_obj*> out;
    for (ac_obj* o = first; o; o = o->next)
        if (o->obj_class == AC_DIRECTIVE && o->nargs > 0)
            out.push_back(o);
    return out;
}

int read_records(request_rec* r, const char* path, bool colon, std::vector<ac_obj*>* out) {
    out->clear();
    ac_file* f = read_plain(r, path);
    if (!f)
        return -1;
    ac_obj* first = nullptr;
    if ((colon ? ac_parse_colon_lines(r, f, &first) : ac_parse_lines(r, f, &first)) != 0)
        return -1;
    *out = records(first);
    return 0;
}

// A group file's records with the final ":" of each group name removed.
int read_groups(request_rec* r, const char* path, std::vector<ac_obj*>* out) {
    if (read_records(r, path, false, out) != 0)
        return -1;
    for (ac_obj* g : *out) {
        size_t n = std::strlen(g->args[0]);
        if (n && g->args[0][n - 1] == ':')
            g->args[0][n - 1] = '\0';
    }
    return 0;
}

// A file made of the given lines, each ending in "\n".
ac_file* file_of_lines(request_rec* r, const std::vector<std::string>& lines) {
    ac_file* f = static_cast<ac_file*>(ap_pcalloc(r->pool, sizeof(ac_file)));
    f->sub_pool = ap_make_sub_pool(r->pool);
    ac_line* last = nullptr;
    int number = 0;
    for (const std::string& text : lines) {
        ac_line* l = static_cast<ac_line*>(ap_pcalloc(f->sub_pool, sizeof(ac_line)));
        std::string t = text;
        if (t.empty() || t.back() != '\n')
            t += '\n';
        l->text = ap_pstrdup(f->sub_pool, t.c_str());
        l->file = f;
        l->line_number = ++number;
        l->prev = last;
        if (last)
            last->next = l;
        else
            f->first_line = l;
        last = l;
    }
    return f;
}

// A name that could split or end a record of these files.
bool bad_name(const char* name) {
    return std::strpbrk(name, ":\r\n") != nullptr;
}

char* canon(request_rec* r, const char* name) {
    return *name ? ap_os_canonical_filename(r->pool, name) : ap_pstrdup(r->pool, name);
}

void wipe(char* text) {
    if (text)
        OPENSSL_cleanse(text, std::strlen(text));
}

}  // namespace

// ---- Hashes ----

int ac_salt_chars(char out[9]) {
    unsigned char raw[6];
    size_t got = 0;
    while (got < sizeof raw) {
        ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        got += static_cast<size_t>(n);
    }
    // 48 random bits, 6 a character, least significant first.
    std::uint64_t bits = 0;
    for (int i = 5; i >= 0; --i) bits = (bits << 8) | raw[i];
    for (int i = 0; i < 8; ++i) {
        out[i] = kSaltAlphabet[bits & 0x3f];
        bits >>= 6;
    }
    out[8] = '\0';
    OPENSSL_cleanse(raw, sizeof raw);
    return 0;
}

char* ac_password_hash(pool* p, const char* password) {
    char salt[9];
    if (ac_salt_chars(salt) != 0)
        return nullptr;
    char result[120];
    ap_MD5Encode(reinterpret_cast<const unsigned char*>(password),
                 reinterpret_cast<const unsigned char*>(salt), result, sizeof result);
    return ap_pstrdup(p, result);
}

char* ac_digest_hash(pool* p, const char* name, const char* realm, const char* password) {
    std::string text = std::string(name) + ":" + realm + ":" + password;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    bool ok = EVP_Digest(text.data(), text.size(), md, &len, EVP_md5(), nullptr) == 1;
    OPENSSL_cleanse(&text[0], text.size());
    if (!ok)
        return nullptr;
    char hex[2 * EVP_MAX_MD_SIZE + 1];
    for (unsigned int i = 0; i < len; ++i) std::snprintf(hex + 2 * i, 3, "%02x", md[i]);
    return ap_pstrdup(p, hex);
}

// ---- Display ----

namespace {

int gen_user_table(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st,
                   const char* op, bool digest) {
    int n = 0;
    char** w = words_of(r, row->display_arg, &n);
    if (n != 3)
        return disp_arg_error(r, op, row);
    char* type = ac_form_value(r, w[2]);
    if (!type)
        return -1;
    const char* chosen = piece(r, type, 0);
    if (!chosen || strcasecmp(chosen, digest ? "digest" : "basic") != 0)
        return 0;
    char* value = ac_form_value(r, w[0]);
    if (!value)
        return -1;
    const char* file = piece(r, value, 0);
    put(r, std::string(w[1]) + " = new Array();\n");
    if (!file || !*file)
        return 0;
    char* path = ac_resolve_path(r, root, st->cont, file);
    if (!path)
        return -1;
    if (!exists(path) || access(path, R_OK) != 0)
        return 0;
    std::vector<ac_obj*> users;
    if (read_records(r, path, true, &users) != 0)
        return -1;
    int i = 0;
    for (ac_obj* u : users) {
        if (digest && u->nargs < 2)
            continue;
        std::string name = js(r, u->args[0]);
        std::string line = std::string(w[1]) + "[" + std::to_string(i++) + "] = new Array(\"" +
                           name + "\", \"" + name + "\", ";
        if (digest)
            line += "\"" + js(r, u->args[1]) + "\", ";
        put(r, line + "0, 0, \"\")\n");
    }
    return 0;
}

bool has_user(const std::vector<ac_obj*>& users, const char* name, const char* realm) {
    for (ac_obj* u : users)
        if (std::strcmp(u->args[0], name) == 0 &&
            (!realm || (u->nargs > 1 && std::strcmp(u->args[1], realm) == 0)))
            return true;
    return false;
}

const ac_obj* find_group(const std::vector<ac_obj*>& groups, const char* name) {
    for (ac_obj* g : groups)
        if (std::strcmp(g->args[0], name) == 0)
            return g;
    return nullptr;
}

// ", \"m\"" or ", \"m*\"" per member: the asterisk marks a user the file lacks.
std::string members(request_rec* r, const ac_obj* g, const std::vector<ac_obj*>& users,
                    const char* realm) {
    std::string out;
    for (int m = 1; m < g->nargs; ++m)
        out += ", \"" + js(r, g->args[m]) + (has_user(users, g->args[m], realm) ? "\"" : "*\"");
    return out;
}

}  // namespace

int GenTableAuthUser(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    return gen_user_table(r, root, row, st, "GenTableAuthUser", false);
}

int GenTableAuthDigestUser(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    return gen_user_table(r, root, row, st, "GenTableAuthDigestUser", true);
}

int GenTableAuthGroup(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "GenTableAuthGroup";
    int n = 0;
    char** w = words_of(r, row->display_arg, &n);
    if (n != 5)
        return disp_arg_error(r, op, row);
    char* group_value = ac_form_value(r, w[0]);
    char* user_value = ac_form_value(r, w[1]);
    if (!group_value || !user_value)
        return -1;
    std::vector<ac_obj*> groups, users;
    if (*group_value && *user_value) {
        const char* gname = piece(r, group_value, 0);
        const char* uname = piece(r, user_value, 0);
        char* gpath = gname ? ac_resolve_path(r, root, st->cont, canon(r, gname)) : nullptr;
        char* upath = uname ? ac_resolve_path(r, root, st->cont, canon(r, uname)) : nullptr;
        if (!gpath || !upath)
            return -1;
        if (exists(gpath) && read_groups(r, gpath, &groups) != 0)
            return -1;
        if (exists(upath) && read_records(r, upath, true, &users) != 0)
            return -1;
    }
    put(r, std::string(w[2]) + " = new Array();\n");
    int i = 0;
    for (ac_obj* g : groups)
        put(r, std::string(w[2]) + "[" + std::to_string(i++) + "] = new Array(\"" +
                   js(r, g->args[0]) + "\"" + members(r, g, users, nullptr) + ");\n");
    put(r, std::string("\n") + w[3] + " = new Array();\n");
    i = 0;
    for (ac_obj* g : groups) {
        std::string line = std::string(w[3]) + "[" + std::to_string(i++) + "] = new Array(";
        bool first = true;
        for (ac_obj* u : users) {
            bool member = false;
            for (int m = 1; m < g->nargs && !member; ++m)
                member = std::strcmp(g->args[m], u->args[0]) == 0;
            if (member)
                continue;
            line += (first ? "\"" : ", \"") + js(r, u->args[0]) + "\"";
            first = false;
        }
        put(r, line + ");\n");
    }
    std::string all = std::string("\n") + w[4] + " = new Array(";
    for (size_t k = 0; k < users.size(); ++k)
        all += (k ? ", \"" : "\"") + js(r, users[k]->args[0]) + "\"";
    put(r, all + ");\n");
    return 0;
}

int GenTableAccess(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "GenTableAccess";
    int n = 0;
    char** w = words_of(r, row->display_arg, &n);
    if (n < 3 || n > 5)
        return disp_arg_error(r, op, row);
    bool for_users = strcasecmp(w[0], "user") == 0;
    if (!for_users && strcasecmp(w[0], "group") != 0)
        return disp_arg_error(r, op, row);
    ac_obj* c = ac_get_container(r, root, st->cont);
    if (!c) {
        ac_report(r, AC_E_GET_CONTAINER, AC_ERROR, op, {st->cont});
        return -1;
    }
    auto last_of = [&](const char* name) -> ac_obj* {
        ac_obj_list* list = nullptr;
        if (ac_get_directives(r, root, &list, st->cont, name, AC_SCOPE_DIRECT) != 0)
            return nullptr;
        ac_obj* last = nullptr;
        for (ac_obj_list* e = list; e; e = e->next) last = e->obj;
        return last;
    };
    const char* directive = "AuthUserFile";
    const char* realm = nullptr;
    const char* posted_file = nullptr;
    bool digest = false;
    if (n == 5) {
        char* realm_value = ac_form_value(r, w[3]);
        char* file_value = ac_form_value(r, w[4]);
        if (!realm_value || !file_value)
            return -1;
        realm = realm_value;
        posted_file = file_value;
        const char* type = "";
        if (!*file_value) {
            ac_obj* t = last_of("AuthType");
            ac_obj* name = last_of("AuthName");
            type = t && t->nargs > 1 ? t->args[1] : "";
            realm = name && name->nargs > 1 ? name->args[1] : "";
        }
        if (strcasecmp(type, "digest") == 0) {
            directive = "AuthDigestFile";
            digest = true;
        }
    }
    std::vector<ac_obj*> users;
    const char* user_file = nullptr;
    if (posted_file && *posted_file) {
        user_file = posted_file;
    } else {
        ac_obj* d = last_of(directive);
        user_file = d && d->nargs > 1 ? d->args[1] : nullptr;
    }
    if (user_file && *user_file && read_records(r, user_file, true, &users) != 0)
        return -1;
    std::vector<ac_obj*> groups;
    if (!for_users) {
        ac_obj* d = last_of("AuthGroupFile");
        const char* gfile = d && d->nargs > 1 ? d->args[1] : nullptr;
        if (!gfile && n == 4) {
            gfile = ac_form_value(r, w[3]);
            if (!gfile)
                return -1;
        }
        if (gfile && *gfile && read_groups(r, gfile, &groups) != 0)
            return -1;
    }
    std::vector<const char*> granted;
    ac_obj_list* requires_ = nullptr;
    if (ac_get_directives(r, root, &requires_, st->cont, "Require", AC_SCOPE_DIRECT) != 0)
        return -1;
    for (ac_obj_list* e = requires_; e; e = e->next)
        if (e->obj->nargs > 1 && strcasecmp(e->obj->args[1], w[0]) == 0)
            for (int k = 2; k < e->obj->nargs; ++k) granted.push_back(e->obj->args[k]);
    const char* realm_test = digest ? realm : nullptr;
    auto in_base = [&](const char* name) -> const ac_obj* {
        if (for_users) {
            for (ac_obj* u : users)
                if (std::strcmp(u->args[0], name) == 0 &&
                    (!realm_test || (u->nargs > 1 && std::strcmp(u->args[1], realm_test) == 0)))
                    return u;
            return nullptr;
        }
        return find_group(groups, name);
    };
    put(r, std::string(w[1]) + " = new Array();\n");
    int i = 0;
    for (const char* g : granted) {
        const ac_obj* found = in_base(g);
        std::string line = std::string(w[1]) + "[" + std::to_string(i++) + "] = new Array(\"" +
                           js(r, g) + (found ? "\"" : "*\"");
        if (!for_users && found)
            line += members(r, found, users, realm_test);
        put(r, line + ");\n");
    }
    put(r, std::string("\n") + w[2] + " = new Array();\n");
    i = 0;
    const std::vector<ac_obj*>& base = for_users ? users : groups;
    for (ac_obj* b : base) {
        if (realm_test && (b->nargs < 2 || std::strcmp(b->args[1], realm_test) != 0))
            continue;
        bool is_granted = false;
        for (const char* g : granted) is_granted = is_granted || std::strcmp(g, b->args[0]) == 0;
        if (is_granted)
            continue;
        std::string line = std::string(w[2]) + "[" + std::to_string(i++) + "] = new Array(\"" +
                           js(r, b->args[0]) + "\"";
        if (!for_users)
            line += members(r, b, users, realm_test);
        put(r, line + ");\n");
    }
    return 0;
}

// ---- Writes ----

namespace {

// The resolved file of a "shown|chosen" field and whether the type field
// chooses this kind; 0 with path null when there is nothing to do.
int chosen_file(request_rec* r, ac_obj* root, ac_state* st, const char* file_field,
                const char* type_field, const char* kind, char** path) {
    *path = nullptr;
    if (type_field) {
        char* type = ac_form_value(r, type_field);
        if (!type)
            return -1;
        if (!*type)
            return 0;
        const char* chosen = piece(r, type, 1);
        if (chosen && strcasecmp(chosen, kind) != 0)
            return 0;
    }
    char* value = ac_form_value(r, file_field);
    if (!value)
        return -1;
    const char* name = piece(r, value, 1);
    if (!*value || !name)
        return 0;
    *path = ac_resolve_path(r, root, st->cont, name);
    return *path ? 0 : -1;
}

// The kept hash of a user: after the first ":" (users) or the last (digest
// users) of the old line of that name, without the line end.
const char* kept_hash(ac_file* old, const char* name, bool digest) {
    if (!old)
        return nullptr;
    size_t len = std::strlen(name);
    for (ac_line* l = old->first_line; l; l = l->next) {
        if (std::strncmp(l->text, name, len) != 0 || l->text[len] != ':')
            continue;
        std::string line = l->text;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        size_t at = digest ? line.rfind(':') : len;
        // An empty hash is no password to keep.
        if (at + 1 >= line.size())
            return nullptr;
        return ap_pstrdup(old->sub_pool, line.c_str() + at + 1);
    }
    return nullptr;
}

int write_users(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st,
                const char* op, bool digest) {
    int n = 0;
    char** w = words_of(r, row->display_arg, &n);
    if (n != 3)
        return ac_write_arg_error(r, op, row);
    char* path = nullptr;
    if (chosen_file(r, root, st, w[0], w[2], digest ? "digest" : "basic", &path) != 0)
        return -1;
    if (!path)
        return 0;
    ac_file* old = nullptr;
    if (exists(path) && !(old = read_plain(r, path)))
        return -1;
    char* value = ac_form_value(r, row->name);
    if (!value)
        return -1;
    ac_string_list* items = nullptr;
    if (ac_parse_array(r, value, nullptr, &items) != 0)
        return -1;
    const int words_needed = digest ? 4 : 3;
    std::vector<std::string> lines;
    int status = 0;
    for (ac_string_list* it = items; it; it = it->next) {
        int k = 0;
        char** iw = words_of(r, it->text, &k);
        if (k < words_needed) {
            // Written as it stands, so it may not carry a record of its own.
            bool bad = std::strpbrk(it->text, "\r\n") != nullptr;
            for (int m = 0; m < k && !bad; ++m) bad = bad_name(iw[m]);
            if (bad) {
                ac_report(r, AC_E_BAD_FORM_DATA, AC_ERROR, op, {word(iw, k, 0), row->name});
                status = -1;
                break;
            }
            lines.push_back(it->text);
            continue;
        }
        const char* old_name = word(iw, k, 0);
        const char* new_name = word(iw, k, 1);
        const char* realm = digest ? word(iw, k, 2) : "";
        const char* changed = word(iw, k, digest ? 3 : 2);
        char* password = const_cast<char*>(word(iw, k, digest ? 5 : 4));
        if (!*new_name || bad_name(new_name) || (digest && bad_name(realm))) {
            ac_report(r, AC_E_BAD_FORM_DATA, AC_ERROR, op, {new_name, row->name});
            status = -1;
            break;
        }
        const char* hash = nullptr;
        if (changed[0] != '1') {
            // No hash is ever invented: an unknown user without a password is refused.
            hash = kept_hash(old, old_name, digest);
            if (!hash) {
                ac_report(r, AC_E_BAD_FORM_DATA, AC_ERROR, op, {new_name, row->name});
                status = -1;
                break;
            }
        } else {
            hash = digest ? ac_digest_hash(r->pool, new_name, realm, password)
                          : ac_password_hash(r->pool, password);
            if (!hash) {
                ac_report(r, AC_E_SYSERR, AC_ERROR, op, {errno});
                status = -1;
                break;
            }
        }
        lines.push_back(digest ? std::string(new_name) + ":" + realm + ":" + hash
                               : std::string(new_name) + ":" + hash);
    }
    // The posted passwords leave memory once hashed.
    for (ac_string_list* it = items; it; it = it->next) wipe(it->text);
    wipe(value);
    if (status != 0) {
        for (std::string& l : lines) OPENSSL_cleanse(&l[0], l.size());
        return -1;
    }
    return ac_write_named_file(r, file_of_lines(r, lines), path);
}

}  // namespace

int WriteUserFile(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    return write_users(r, root, row, st, "WriteUserFile", false);
}

int WriteDigestFile(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    return write_users(r, root, row, st, "WriteDigestFile", true);
}

int WriteTableFile(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "WriteTableFile";
    int n = 0;
    char** w = words_of(r, row->write_arg, &n);
    if (n != 2)
        return ac_write_arg_error(r, op, row);
    char* path = nullptr;
    if (chosen_file(r, root, st, w[0], nullptr, nullptr, &path) != 0)
        return -1;
    if (!path)
        return 0;
    char* value = ac_form_value(r, w[1]);
    if (!value)
        return -1;
    ac_string_list* items = nullptr;
    if (ac_parse_array(r, value, nullptr, &items) != 0)
        return -1;
    std::vector<std::string> lines;
    for (ac_string_list* it = items; it; it = it->next) {
        const char* colon = std::strchr(it->text, ':');
        std::string group = colon ? std::string(it->text, static_cast<size_t>(colon - it->text))
                                  : std::string(it->text);
        // One record a line: a group name may not split it or hide the colon.
        if (std::strpbrk(it->text, "\r\n") || group.empty() || bad_name(group.c_str()) ||
            group.find_first_of(" \t") != std::string::npos) {
            ac_report(r, AC_E_BAD_FORM_DATA, AC_ERROR, op, {it->text, row->name});
            return -1;
        }
        lines.push_back(it->text);
    }
    return ac_write_named_file(r, file_of_lines(r, lines), path);
}

namespace {

struct Rename {
    const char* to;
    const char* from;
};

const char* renamed(const std::vector<Rename>& renames, const char* name) {
    for (const Rename& rn : renames)
        if (strcasecmp(rn.from, name) == 0)
            return rn.to;
    return nullptr;
}

// The file a directive argument names, as one canonical server-root-relative path.
char* concerned(request_rec* r, ac_obj* root, const char* name) {
    return ac_resolve_path(r, root, "&", canon(r, name));
}

// Replaces a node's only line by new text.
void replace_line(request_rec* r, ac_obj* node, const std::string& text) {
    ac_line* l = node->first_line;
    if (!l)
        return;
    l->text = ap_pstrdup(r->pool, text.c_str());
    if (l->file)
        l->file->modified = 1;
}

}  // namespace

int PropagateRenamed(request_rec* r, ac_obj* root, const ac_form_field* row, ac_state* st) {
    static const char* const op = "PropagateRenamed";
    int n = 0;
    char** w = words_of(r, row->display_arg, &n);
    if (n != 2)
        return disp_arg_error(r, op, row);
    char* value = ac_form_value(r, row->name);
    if (!value)
        return -1;
    ac_string_list* items = nullptr;
    if (ac_parse_array(r, value, nullptr, &items) != 0)
        return -1;
    std::vector<Rename> renames;
    for (ac_string_list* it = items; it; it = it->next) {
        int k = 0;
        char** iw = words_of(r, it->text, &k);
        if (k != 2)
            continue;
        if (bad_name(iw[0])) {
            ac_report(r, AC_E_BAD_FORM_DATA, AC_ERROR, op, {iw[0], row->name});
            return -1;
        }
        renames.push_back({iw[0], iw[1]});
    }
    if (renames.empty())
        return 0;
    (void)st;
    char* file_value = ac_form_value(r, w[1]);
    if (!file_value)
        return -1;
    const char* file_name = piece(r, file_value, 1);
    if (!*file_value || !file_name)
        return 0;
    char* file = concerned(r, root, file_name);
    if (!file)
        return -1;
    const bool groups = strcasecmp(w[0], "AuthGroupFile") == 0;
    ac_obj_list* containers = nullptr;
    ac_collect_objects(r->pool, root, &containers, AC_CONTAINER, "*");
    for (ac_obj_list* c = containers; c; c = c->next) {
        ac_obj_list* list = nullptr;
        if (ac_get_directives(r, root, &list, c->obj->path, w[0], AC_SCOPE_DIRECT) != 0)
            return -1;
        ac_obj* last = nullptr;
        for (ac_obj_list* e = list; e; e = e->next) last = e->obj;
        if (!last || last->nargs < 2)
            continue;
        char* named = concerned(r, root, last->args[1]);
        if (!named)
            return -1;
        if (strcasecmp(named, file) != 0)
            continue;
        ac_obj_list* reqs = nullptr;
        if (ac_get_directives(r, root, &reqs, c->obj->path, "Require", AC_SCOPE_DIRECT) != 0)
            return -1;
        for (ac_obj_list* e = reqs; e; e = e->next) {
            ac_obj* q = e->obj;
            if (q->nargs < 3 || strcasecmp(q->args[1], groups ? "Group" : "User") != 0)
                continue;
            bool changed = false;
            std::string text = "Require";
            for (int a = 1; a < q->nargs; ++a) {
                if (a >= 2)
                    if (const char* to = renamed(renames, q->args[a])) {
                        q->args[a] = ap_pstrdup(r->pool, to);
                        changed = true;
                    }
                text += std::string(" ") + ac_quote_value(r->pool, q->args[a]);
            }
            if (changed)
                replace_line(r, q, text + "\n");
        }
        if (groups)
            continue;
        ac_obj_list* gl = nullptr;
        if (ac_get_directives(r, root, &gl, c->obj->path, "AuthGroupFile", AC_SCOPE_DIRECT) != 0)
            return -1;
        ac_obj* g = nullptr;
        for (ac_obj_list* e = gl; e; e = e->next) g = e->obj;
        if (!g || g->nargs < 2)
            continue;
        char* gpath = concerned(r, root, g->args[1]);
        if (!gpath)
            return -1;
        if (!exists(gpath))
            continue;
        ac_file* gf = read_plain(r, gpath);
        ac_obj* first = nullptr;
        if (!gf || ac_parse_lines(r, gf, &first) != 0)
            return -1;
        bool any = false;
        for (ac_obj* grp : records(first)) {
            bool changed = false;
            std::string text = grp->args[0];
            for (int m = 1; m < grp->nargs; ++m) {
                const char* to = renamed(renames, grp->args[m]);
                changed = changed || to;
                text += std::string(" ") + ac_quote_value(r->pool, to ? to : grp->args[m]);
            }
            if (changed) {
                replace_line(r, grp, text + "\n");
                any = true;
            }
        }
        if (any && ac_write_named_file(r, gf, gpath) != 0)
            return -1;
    }
    return 0;
}
