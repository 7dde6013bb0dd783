#include "configtest.h"

AdminSession::AdminSession() : r(&req.rec) {
    allow.path = ap_pstrdup(req.p, dir.path().c_str());
    allow.deep = 1;
    root.server_root = allow.path;
    root.server_config = ap_pstrdup(req.p, "httpd.conf");
    root.alias = ap_pstrdup(req.p, "probe");
    root.allow_dirs = &allow;
    conf.roots = &root;
    ac_begin_request(&conf, "probe");
    ac_reset_report();
    adminshim::log_lines().clear();
}

std::string AdminSession::write(const std::string& name, const std::string& text) const {
    pyxtest::write_file(path(name), text);
    return path(name);
}

std::string AdminSession::read(const std::string& name) const {
    return pyxtest::read_file(path(name));
}

ac_obj* AdminSession::build(const std::string& main) {
    return ac_build_tree(r, dir.path().c_str(), main.c_str(), nullptr, nullptr);
}

std::string AdminSession::report() const {
    const char* id = nullptr;
    const char* op = nullptr;
    const char* t = nullptr;
    if (!ac_get_report(req.p, &id, &op, &t, 0))
        return "";
    return std::string(id) + " " + op;
}

int AdminSession::severity() const {
    return ac_get_report(req.p, nullptr, nullptr, nullptr, 0);
}

std::string AdminSession::text() const {
    const char* t = nullptr;
    ac_get_report(req.p, nullptr, nullptr, &t, 0);
    return t;
}
