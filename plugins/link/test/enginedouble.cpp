#include "enginedouble.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

#include "linkmsg.h"
#include "platerror.h"
#include "platevent.h"
#include "platpipe.h"
#include "platwait.h"
#include "qvlprops.h"

namespace {

int tcp_read(void*, int, std::intptr_t h, char* buffer, int count) {
    return static_cast<int>(::recv(static_cast<int>(h), buffer, static_cast<size_t>(count), 0));
}
int tcp_write(void*, int, std::intptr_t h, const char* bytes, int count) {
    return static_cast<int>(
        ::send(static_cast<int>(h), bytes, static_cast<size_t>(count), MSG_NOSIGNAL));
}
int pipe_read_io(void*, int, std::intptr_t h, char* buffer, int count) {
    std::uint32_t got = 0;
    if (pyxplat::pipe_read(reinterpret_cast<pyxplat::Pipe*>(h), buffer,
                           static_cast<std::uint32_t>(count), &got) != 0)
        return -1;
    return static_cast<int>(got);
}
int pipe_write_io(void*, int, std::intptr_t h, const char* bytes, int count) {
    std::uint32_t put = 0;
    if (pyxplat::pipe_write(reinterpret_cast<pyxplat::Pipe*>(h), bytes,
                            static_cast<std::uint32_t>(count), &put) != 0)
        return -1;
    return static_cast<int>(put);
}
const link_io kTcpIo{tcp_read, tcp_write, nullptr};
const link_io kPipeIo{pipe_read_io, pipe_write_io, nullptr};

void default_servlet(const std::string& id, qvl_request_stub* st) {
    const char* names[] = {"X-Clone"};
    const char* values[] = {id.c_str()};
    st->prepare_for_write(st, 200, "OK", names, values, 1);
    std::string text = "served by " + id;
    int written = 0;
    st->write(st, text.data(), static_cast<int>(text.size()), &written);
}

}  // namespace

std::unique_ptr<EngineDouble> EngineDouble::tcp(bool init_first, bool mute, int port) {
    std::unique_ptr<EngineDouble> d(new EngineDouble);
    d->init_first_ = init_first;
    d->mute_ = mute;
    d->listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    // An engine after it binds the port while the last one's connections linger.
    int one = 1;
    ::setsockopt(d->listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t size = sizeof at;
    if (::bind(d->listen_fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(d->listen_fd_, 64) != 0 ||
        ::getsockname(d->listen_fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
        return nullptr;
    d->port_ = ntohs(at.sin_port);
    d->id_ = "tcp:" + std::to_string(d->port_);
    EngineDouble* self = d.get();
    d->threads_.emplace_back([self] { self->tcp_loop(); });
    return d;
}

std::unique_ptr<EngineDouble> EngineDouble::pipe(const std::string& name, int instances,
                                                 bool init_first) {
    std::unique_ptr<EngineDouble> d(new EngineDouble);
    d->init_first_ = init_first;
    d->id_ = name;
    if (pyxplat::event_create(&d->stop_event_, true, false) != 0)
        return nullptr;
    std::string path = "\\\\.\\pipe\\" + name;
    for (int i = 0; i < instances; ++i) {
        pyxplat::Pipe* p = nullptr;
        if (pyxplat::pipe_create(&p, path.c_str(), pyxplat::kPipeUnlimitedInstances, 1000) != 0)
            return nullptr;
        EngineDouble* self = d.get();
        d->threads_.emplace_back([self, p] { self->pipe_loop(p); });
    }
    return d;
}

EngineDouble::~EngineDouble() {
    stop_ = true;
    if (listen_fd_ >= 0)
        ::shutdown(listen_fd_, SHUT_RDWR);
    if (stop_event_)
        pyxplat::event_set(stop_event_);
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(lock_);
        threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
    threads.clear();
    for (;;) {
        // Connection threads started while the listener stopped.
        {
            std::lock_guard<std::mutex> guard(lock_);
            threads.swap(threads_);
        }
        if (threads.empty())
            break;
        for (auto& t : threads) t.join();
        threads.clear();
    }
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
    if (stop_event_)
        pyxplat::event_close(stop_event_);
}

void EngineDouble::tcp_loop() {
    for (;;) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 || stop_) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        std::lock_guard<std::mutex> guard(lock_);
        threads_.emplace_back([this, fd] {
            serve(fd, 1);
            ::close(fd);
        });
    }
}

void EngineDouble::pipe_loop(pyxplat::Pipe* instance) {
    using namespace pyxplat;
    Event* connected = nullptr;
    event_create(&connected, true, false);
    // Lives until the pipe is closed: a connect may still be running then.
    Overlapped ov;
    ov.event = connected;
    while (!stop_) {
        int rc = pipe_connect(instance, &ov);
        if (rc == kErrorIoPending) {
            Waitable* objects[] = {connected, stop_event_};
            if (wait_for_any(2, objects, kInfinite) != kWaitObject0)
                break;
            std::uint32_t n = 0;
            rc = pipe_overlapped_result(instance, &ov, &n, true);
        } else if (rc == kErrorPipeConnected) {
            rc = 0;
        }
        if (rc != 0)
            break;
        serve(reinterpret_cast<std::intptr_t>(instance), 0);
        pipe_flush(instance);
        pipe_disconnect(instance);
    }
    pipe_close(instance);
    event_close(connected);
}

void EngineDouble::serve(std::intptr_t handle, int is_tcp) {
    ++connections;
    if (mute_)
        return;
    const link_io* io = is_tcp ? &kTcpIo : &kPipeIo;
    if (init_first_ && !init_done_) {
        std::unique_ptr<link_stream> s(new link_stream);
        link_stream_open(s.get(), io, handle, is_tcp, kLinkKindInit, kLinkRevision);
        alignas(8) char buffer[16384];
        qvl_pool pool;
        pool_init(&pool, buffer, sizeof buffer);
        se_init_data got{};
        // Counted before the answer goes out: a client that has its answer
        // finds the count and the data in place.
        const char* first = link_next_chunk(s.get());
        bool accepted = first && s->kind == kLinkKindInit &&
                        link_read_init_data(s.get(), first, &got, &pool, nullptr) == 0;
        if (accepted) {
            std::lock_guard<std::mutex> guard(lock_);
            got.number3 = 1;
            init = got;
            boot_props = got.boot_props ? got.boot_props : "";
            init_done_ = true;
            ++inits;
        } else {
            ++refused_inits;
        }
        link_write_item(s.get(), accepted ? kItemInitAccepted : kItemFailure, 0, nullptr);
        server_message_flush(s.get());
        pool_destroy(&pool);
        return;
    }
    std::unique_ptr<service_data_entry> e(new service_data_entry);
    link_entry_init(e.get(), this, nullptr);
    link_entry_begin(e.get(), io, handle, is_tcp);
    if (dmarshal_data(e.get(), nullptr) == 0) {
        ++requests;
        if (servlet)
            servlet(&e->stub);
        else
            default_servlet(id_, &e->stub);
        link_finish_request(e.get());
    } else {
        ++bad_requests;
    }
    pool_destroy(&e->pool);
}

RefusingPort::RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
}

RefusingPort::~RefusingPort() {
    ::close(fd_);
}

WedgedPort::WedgedPort(int backlog) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(fd_, backlog);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
}

WedgedPort::~WedgedPort() {
    for (int c : clients_) ::close(c);
    ::close(fd_);
}

bool WedgedPort::fill() {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(port_));
    for (int i = 0; i < 256; ++i) {
        int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        clients_.push_back(c);
        if (::connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
            continue;
        if (errno != EINPROGRESS)
            return false;
        pollfd wait{c, POLLOUT, 0};
        if (::poll(&wait, 1, 200) == 0)
            return true;  // dropped: the backlog is full
    }
    return false;
}
