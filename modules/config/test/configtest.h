// A request with one admin root over a temporary directory, for the tests.
#ifndef CONFIGTEST_H
#define CONFIGTEST_H

#include <string>

#include "adminconf.h"
#include "coreshim.h"
#include "testsupport.h"

struct AdminSession {
    AdminSession();
    pyxtest::TempDir dir;
    adminshim::FakeRequest req;
    request_rec* r;
    admin_server_conf conf{};
    ac_admin_root root{};
    ac_allow_dir allow{};

    std::string path(const std::string& name) const { return dir.file(name); }
    std::string write(const std::string& name, const std::string& text) const;
    std::string read(const std::string& name) const;
    // The tree of the file under the directory (resource and access files not read).
    ac_obj* build(const std::string& main = "httpd.conf");
    // "<id> <operation>" of the kept report, "" when there is none.
    std::string report() const;
    int severity() const;
    std::string text() const;
};

#endif
