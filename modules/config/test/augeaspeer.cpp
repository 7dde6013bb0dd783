#include "augeaspeer.h"

#include <cstring>
#include <sstream>

#include "testsupport.h"

namespace {

// The word as the configuration reader gives it: quotes off, escaped quotes plain.
std::string unquote(std::string v) {
    if (v.size() < 2 || !((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
        return v;
    char q = v.front();
    std::string out;
    for (size_t i = 1; i + 1 < v.size(); ++i) {
        if (v[i] == '\\' && v[i + 1] == q && i + 2 < v.size())
            ++i;
        out += v[i];
    }
    return out;
}

void model_walk(request_rec* r, const ac_obj* n, int depth, std::vector<std::string>& out) {
    for (; n; n = n->next) {
        if (n->obj_class == AC_COMMENT)
            continue;
        if (ac_is_container(n->obj_class)) {
            out.push_back("S " + std::to_string(depth) + " " + ac_class_name(n->obj_class));
            const ac_obj* tag = n->first_child;
            std::string raw = tag->nargs > 1 ? tag->args[1] : "";
            if (!raw.empty() && raw.back() == '>')
                raw.pop_back();
            int count = 0;
            char** words = ac_tokenize_args(r, raw.c_str(), &count);
            for (int i = 0; words && i < count; ++i)
                out.push_back("A " + std::to_string(depth + 1) + " " + words[i]);
            const ac_obj* inner = tag->next;
            for (const ac_obj* c = inner; c && c->next; c = c->next) {
                ac_obj copy = *c;
                copy.next = nullptr;
                model_walk(r, &copy, depth + 1, out);
            }
            continue;
        }
        out.push_back("D " + std::to_string(depth) + " " + n->args[0]);
        for (int i = 1; i < n->nargs; ++i) out.push_back("A " + std::to_string(depth) + " " + n->args[i]);
    }
}

}  // namespace

std::vector<std::string> augeas_structure(const std::string& file, bool* ok) {
    std::string text;
    int rc = pyxtest::run("augtool --noautoload -t 'Httpd incl " + file + "' print /files" + file + " 2>&1", &text);
    std::vector<std::string> out;
    *ok = rc == 0 && text.find("/files" + file) == 0 && text.find("/error") == std::string::npos;
    if (!*ok)
        return out;
    std::istringstream lines(text);
    std::string line;
    const std::string base = "/files" + file;
    while (std::getline(lines, line)) {
        if (line.compare(0, base.size(), base) != 0 || line.size() == base.size())
            continue;
        std::string rest = line.substr(base.size() + 1);
        std::string value;
        size_t eq = rest.find(" = \"");
        if (eq != std::string::npos) {
            value = rest.substr(eq + 4, rest.size() - eq - 5);
            rest = rest.substr(0, eq);
            std::string plain;
            for (size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == '"' || value[i + 1] == '\\'))
                    ++i;
                plain += value[i];
            }
            value = plain;
        }
        std::vector<std::string> parts;
        std::istringstream comps(rest);
        for (std::string c; std::getline(comps, c, '/');) parts.push_back(c.substr(0, c.find('[')));
        const std::string& label = parts.back();
        if (label == "#comment")
            continue;
        int depth = 0;
        for (size_t i = 0; i + 1 < parts.size(); ++i)
            if (parts[i] != "directive" && parts[i] != "arg")
                ++depth;
        if (label == "arg")
            out.push_back("A " + std::to_string(depth) + " " + unquote(value));
        else if (label == "directive")
            out.push_back("D " + std::to_string(depth) + " " + value);
        else
            out.push_back("S " + std::to_string(depth) + " " + label);
    }
    return out;
}

std::vector<std::string> model_structure(request_rec* r, const std::string& file) {
    std::vector<std::string> out;
    ac_obj* top = nullptr;
    if (ac_get_obj_tree(r, &top, "/", file.c_str()) != 0)
        return {"model refused the file"};
    model_walk(r, top, 0, out);
    return out;
}
