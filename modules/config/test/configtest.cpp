#include "configtest.h"

std::string AdminSession::write(const std::string& name, const std::string& text) const {
    pyxtest::write_file(path(name), text);
    return path(name);
}

std::string AdminSession::read(const std::string& name) const {
    return pyxtest::read_file(path(name));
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
