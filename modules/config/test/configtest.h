// A request with one admin root over a temporary directory, for the tests.
#ifndef CONFIGTEST_H
#define CONFIGTEST_H

#include <string>

#include "adminconf.h"
#include "coreshim.h"
#include "testsupport.h"

struct TempDirFirst {
    pyxtest::TempDir dir;
};

struct AdminSession : TempDirFirst, adminshim::AdminRequest {
    AdminSession() : AdminRequest(dir.path()) {}

    std::string path(const std::string& name) const { return dir.file(name); }
    std::string write(const std::string& name, const std::string& text) const;
    std::string read(const std::string& name) const;
    // "<id> <operation>" of the kept report, "" when there is none.
    std::string report() const;
    int severity() const;
    std::string text() const;
};

#endif
