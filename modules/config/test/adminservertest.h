// What the tests that run an administration server against a target share.
#ifndef ADMINSERVERTEST_H
#define ADMINSERVERTEST_H

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "httpcore_harness.h"
#include "testsupport.h"

namespace admintest {

// A target server root whose program is the host program.
struct Target {
    explicit Target(const std::string& conf) {
        mkdir(dir.file("conf").c_str(), 0755);
        write(conf);
        symlink(httpcoretest::apache_binary().c_str(), dir.file("apache").c_str());
    }
    void write(const std::string& conf) const { pyxtest::write_file(file(), conf); }
    std::string read() const { return pyxtest::read_file(file()); }
    std::string file() const { return dir.file("conf/httpd.conf"); }
    pyxtest::TempDir dir;
};

// A reply as curl gave it.
struct Reply {
    int status = 0;
    std::string headers;
    std::string body;
};

}  // namespace admintest

#endif
