// Runs the apache program on a free port of 127.0.0.1 in a directory of its own.
#ifndef HTTPCORE_HARNESS_H
#define HTTPCORE_HARNESS_H

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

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

// A connected socket to 127.0.0.1:port, or -1.
int connect_to(int port);

// Sends bytes on a fresh connection to 127.0.0.1:port and reads until the
// server closes (bounded); xor applies 0x5A to everything sent and read.
std::string exchange(int port, const std::string& bytes, bool x = false);

std::string apache_binary();

// Connections that hold a server's attention without asking much: slow ones
// send one byte of an endless request head per second, idle ones make one
// keep-alive request and then stay silent. A thread of its own keeps them up
// until the attack is destroyed.
class Attack {
public:
    Attack(int port, int slow, int idle);
    ~Attack();
    Attack(const Attack&) = delete;
    Attack& operator=(const Attack&) = delete;
    // Every connection is open and every idle one had its answer.
    bool ready() const { return ready_; }
    // Connections the server has closed so far.
    int closed();

private:
    void run();
    std::vector<int> slow_, idle_;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> closed_{0};
    std::thread thread_;
};

}  // namespace httpcoretest

#endif
