// Runs the apache program on a free port of 127.0.0.1 in a directory of its own.
#ifndef HTTPCORE_HARNESS_H
#define HTTPCORE_HARNESS_H

#include <sys/types.h>

#include <string>

#include "testsupport.h"

namespace httpcoretest {

class Server {
public:
    // The configuration: the basics (ServerRoot, Listen 127.0.0.1:0,
    // DocumentRoot htdocs, TypesConfig /etc/mime.types, logs, PidFile) and extra.
    explicit Server(const std::string& extra = "", int threads = 8);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const std::string& root() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    void put(const std::string& name, const std::string& bytes, bool executable = false);

    // Starts and waits for the port line of the error log; false when the
    // program ended first or the line did not come.
    bool start();
    int stop(int signal = 15);  // the exit status, or -1 after a kill
    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    std::string url(const std::string& path) const;
    std::string error_log() const;
    std::string conf_path() const { return dir_.file("conf/t.conf"); }

private:
    pyxtest::TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// The modules built for the tests, as LoadModule lines.
std::string load(const std::string& record, const std::string& library);

// curl with the arguments (a shell word list); its standard output.
std::string curl(const std::string& args, int* exit_code = nullptr);

// Sends bytes on a fresh connection to 127.0.0.1:port and reads until the
// server closes (bounded); xor applies 0x5A to everything sent and read.
std::string exchange(int port, const std::string& bytes, bool x = false);

std::string apache_binary();

}  // namespace httpcoretest

#endif
