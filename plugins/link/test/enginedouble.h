// An engine clone for the link client's tests: the engine side of the
// message layer behind a TCP listener on 127.0.0.1 or a set of named-pipe
// instances. It passes the init exchange on its first connection (when
// asked to) and serves every later one as a request.
#ifndef LINK_TEST_ENGINEDOUBLE_H
#define LINK_TEST_ENGINEDOUBLE_H

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvlrecords.h"

namespace pyxplat {
class Event;
class Pipe;
}  // namespace pyxplat

class EngineDouble {
public:
    // Binds 127.0.0.1 on a port of its own (or on port, where an engine
    // before it listened); mute closes every connection unanswered.
    static std::unique_ptr<EngineDouble> tcp(bool init_first = true, bool mute = false,
                                             int port = 0);
    // instances of the pipe "\\.\pipe\<name>".
    static std::unique_ptr<EngineDouble> pipe(const std::string& name, int instances = 4,
                                              bool init_first = true);
    ~EngineDouble();
    EngineDouble(const EngineDouble&) = delete;
    EngineDouble& operator=(const EngineDouble&) = delete;

    int port() const { return port_; }
    const std::string& id() const { return id_; }
    void set_id(const std::string& id) { id_ = id; }

    // What each request runs; by default a head and "served by <id>".
    std::function<void(qvl_request_stub*)> servlet;

    std::atomic<int> connections{0};
    std::atomic<int> inits{0};
    std::atomic<int> refused_inits{0};
    std::atomic<int> requests{0};
    std::atomic<int> bad_requests{0};
    se_init_data init{};  // the last init data accepted (its texts are gone)
    std::string boot_props;

private:
    EngineDouble() = default;
    void serve(std::intptr_t handle, int is_tcp);
    void tcp_loop();
    void pipe_loop(pyxplat::Pipe* instance);

    bool init_first_ = true;
    bool mute_ = false;
    std::atomic<bool> init_done_{false};
    std::atomic<bool> stop_{false};
    std::string id_;
    int listen_fd_ = -1;
    int port_ = 0;
    pyxplat::Event* stop_event_ = nullptr;
    std::mutex lock_;
    std::vector<std::thread> threads_;
};

// A TCP port on 127.0.0.1 that refuses connections: bound, never listening.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A TCP port on 127.0.0.1 whose engine is wedged: it listens and never
// accepts. The kernel takes connections into its backlog, which answer
// nothing; full (fill) it drops new ones unanswered, so a connect hangs.
class WedgedPort {
public:
    explicit WedgedPort(int backlog = 64);
    ~WedgedPort();
    int port() const { return port_; }
    // Connects until the backlog takes no more; false when it never filled.
    bool fill();

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> clients_;
};

#endif
