#include "platservice.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "platerror.h"
#include "platinternal.h"
#include "platprocess.h"
#include "platregistry.h"
#include "platsettings.h"

extern char** environ;

namespace pyxplat {

struct ServiceManager {};
struct Service {
    std::string name;
};
struct ServiceStatusHandle {};

namespace {

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
// How the stand-in tells the program it started which start it is.
constexpr const char* kStartVariable = "PYX_SERVICE_START";
// How a service process that executes itself anew hands its hold over.
constexpr const char* kKeepVariable = "PYX_SERVICE_KEEP";
constexpr std::uint32_t kFirstStatusMs = 30000;
constexpr std::uint32_t kControlAnswerMs = 30000;
constexpr std::uint32_t kPollMs = 20;

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool valid_name(const char* name) {
    if (!name || !*name || std::strlen(name) > 256)
        return false;
    return !std::strpbrk(name, "/\\") && name[0] != '.';
}

std::string state_dir(const std::string& name) {
    return settings().runtimeDir + "/services/" + lower(name);
}

std::string key_path(const std::string& name) {
    return std::string(kServicesKey) + "\\" + name;
}

long open_service_key(const std::string& name, reg::Key* key) {
    return reg::open_key(reg::local_machine(), key_path(name).c_str(), key);
}

std::string string_value(reg::Key key, const char* name) {
    std::uint32_t type = 0, size = 0;
    if (reg::query_value(key, name, &type, nullptr, &size) != 0 || size == 0)
        return "";
    std::string data(size, '\0');
    if (reg::query_value(key, name, &type, &data[0], &size) != 0)
        return "";
    data.resize(size);
    while (!data.empty() && data.back() == '\0')
        data.pop_back();
    return data;
}

std::uint32_t dword_value(reg::Key key, const char* name, std::uint32_t fallback) {
    std::uint32_t type = 0, v = 0, size = sizeof v;
    if (reg::query_value(key, name, &type, &v, &size) != 0 || type != reg::kTypeDword)
        return fallback;
    return v;
}

void set_string(reg::Key key, const char* name, const std::string& v) {
    reg::set_value(key, name, reg::kTypeString, v.c_str(), static_cast<std::uint32_t>(v.size() + 1));
}

void set_dword(reg::Key key, const char* name, std::uint32_t v) {
    reg::set_value(key, name, reg::kTypeDword, &v, sizeof v);
}

std::string own_user() {
    struct passwd pw;
    struct passwd* res = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res)
        return res->pw_name;
    return std::to_string(getuid());
}

bool can_log_on(const std::string& account) {
    if (account.empty() || lower(account) == "localsystem")
        return true;
    const std::string me = own_user();
    return account == me || account == ".\\" + me;
}

// Reads the status file; false when there is none.
bool read_status_file(const std::string& dir, ServiceStatus* s) {
    FILE* f = std::fopen((dir + "/status").c_str(), "re");
    if (!f)
        return false;
    unsigned long v[8] = {};
    int n = std::fscanf(f, "%lu %lu %lu %lu %lu %lu %lu %lu", &v[0], &v[1], &v[2], &v[3], &v[4],
                        &v[5], &v[6], &v[7]);
    std::fclose(f);
    if (n != 8)
        return false;
    s->serviceType = static_cast<std::uint32_t>(v[0]);
    s->currentState = static_cast<std::uint32_t>(v[1]);
    s->controlsAccepted = static_cast<std::uint32_t>(v[2]);
    s->win32ExitCode = static_cast<std::uint32_t>(v[3]);
    s->serviceSpecificExitCode = static_cast<std::uint32_t>(v[4]);
    s->checkPoint = static_cast<std::uint32_t>(v[5]);
    s->waitHint = static_cast<std::uint32_t>(v[6]);
    s->processId = static_cast<std::uint32_t>(v[7]);
    return true;
}

int write_status_file(const std::string& dir, const ServiceStatus& s) {
    const std::string tmp = dir + "/status.tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno;
    char line[160];
    int n = std::snprintf(line, sizeof line, "%u %u %u %u %u %u %u %u\n", s.serviceType,
                          s.currentState, s.controlsAccepted, s.win32ExitCode,
                          s.serviceSpecificExitCode, s.checkPoint, s.waitHint, s.processId);
    bool ok = write(fd, line, static_cast<size_t>(n)) == n;
    int e = errno;
    close(fd);
    if (!ok)
        return e ? e : EIO;
    if (rename(tmp.c_str(), (dir + "/status").c_str()) != 0)
        return errno;
    return 0;
}

// True while a process holds the service's lock.
bool lock_held(const std::string& dir) {
    int fd = open((dir + "/lock").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct flock l{};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_len = 1;
    bool held = fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
    close(fd);
    return held;
}

ServiceStatus current_status(const std::string& name) {
    const std::string dir = state_dir(name);
    ServiceStatus s;
    if (!read_status_file(dir, &s))
        return ServiceStatus{};
    if (s.currentState != kServiceStopped && !lock_held(dir)) {
        // Ended without saying so.
        ServiceStatus dead;
        dead.win32ExitCode = kErrorProcessAborted;
        return dead;
    }
    if (s.currentState == kServiceStopped)
        s.processId = 0;
    return s;
}

bool running(const std::string& name) {
    return current_status(name).currentState != kServiceStopped;
}

void remove_state(const std::string& name) {
    const std::string dir = state_dir(name);
    for (const char* f : {"/status", "/status.tmp", "/start", "/control", "/lock", "/output"})
        unlink((dir + f).c_str());
    rmdir(dir.c_str());
}

// A service marked for deletion goes once it is no longer running.
bool delete_if_marked(const std::string& name) {
    reg::Key key = nullptr;
    if (open_service_key(name, &key) != 0)
        return false;
    bool marked = dword_value(key, "DeleteFlag", 0) != 0;
    reg::close_key(key);
    if (!marked || running(name))
        return false;
    reg::Key services = nullptr;
    if (reg::open_key(reg::local_machine(), kServicesKey, &services) == 0) {
        reg::delete_tree(services, name.c_str());
        reg::close_key(services);
    }
    remove_state(name);
    return true;
}

sockaddr_un control_address(const std::string& dir, socklen_t* len, bool* fits) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = dir + "/control";
    *fits = path.size() < sizeof a.sun_path;
    if (*fits)
        std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return a;
}

void put_word(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

std::uint32_t get_word(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads exactly n bytes within timeoutMs.
bool read_all(int fd, unsigned char* b, size_t n, int timeoutMs) {
    size_t done = 0;
    while (done < n) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        ssize_t k = recv(fd, b + done, n - done, 0);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        done += static_cast<size_t>(k);
    }
    return true;
}

constexpr size_t kStatusWords = 8;

void put_status(unsigned char* p, const ServiceStatus& s) {
    const std::uint32_t w[kStatusWords] = {s.serviceType,   s.currentState,
                                           s.controlsAccepted, s.win32ExitCode,
                                           s.serviceSpecificExitCode, s.checkPoint,
                                           s.waitHint,     s.processId};
    for (size_t i = 0; i < kStatusWords; ++i)
        put_word(p + 4 * i, w[i]);
}

ServiceStatus get_status(const unsigned char* p) {
    ServiceStatus s;
    s.serviceType = get_word(p);
    s.currentState = get_word(p + 4);
    s.controlsAccepted = get_word(p + 8);
    s.win32ExitCode = get_word(p + 12);
    s.serviceSpecificExitCode = get_word(p + 16);
    s.checkPoint = get_word(p + 20);
    s.waitHint = get_word(p + 24);
    s.processId = get_word(p + 28);
    return s;
}

std::string read_small_file(const std::string& path) {
    std::string data;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return data;
    char buf[4096];
    ssize_t n;
    while (data.size() < 65536 && (n = read(fd, buf, sizeof buf)) > 0)
        data.append(buf, static_cast<size_t>(n));
    close(fd);
    return data;
}

// The name as the service was created, whatever case the caller used.
std::string canonical_name(const std::string& name) {
    reg::Key key = nullptr;
    std::string found = name;
    if (reg::open_key(reg::local_machine(), kServicesKey, &key) != 0)
        return found;
    char n[260];
    for (std::uint32_t i = 0;; ++i) {
        std::uint32_t size = sizeof n;
        if (reg::enum_key(key, i, n, &size) != 0)
            break;
        if (lower(n) == lower(name)) {
            found = n;
            break;
        }
    }
    reg::close_key(key);
    return found;
}

// --- The service process's side ---

struct Dispatcher {
    std::string name;
    std::string dir;
    std::mutex lock;
    ServiceStatus status;
    ServiceHandlerFunction handler = nullptr;
    int wake = -1;
    std::atomic<bool> done{false};
    bool reported = false;
    int lockFd = -1;
    int listener = -1;
};

std::mutex g_dispatcherLock;
Dispatcher* g_dispatcher = nullptr;

void wake_dispatcher(Dispatcher& d) {
    std::uint64_t one = 1;
    (void)!write(d.wake, &one, sizeof one);
}

bool accepted(const ServiceStatus& s, std::uint32_t control) {
    switch (control) {
    case kServiceControlInterrogate:
        return true;
    case kServiceControlStop:
        return s.currentState != kServiceStopped && (s.controlsAccepted & kServiceAcceptStop);
    case kServiceControlShutdown:
        return s.currentState != kServiceStopped && (s.controlsAccepted & kServiceAcceptShutdown);
    default:
        return false;
    }
}

void serve_control(Dispatcher& d, int conn) {
    struct ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid())
        return;
    unsigned char w[4];
    if (!read_all(conn, w, sizeof w, static_cast<int>(kControlAnswerMs)))
        return;
    const std::uint32_t control = get_word(w);
    ServiceStatus now;
    ServiceHandlerFunction handler;
    {
        std::lock_guard<std::mutex> g(d.lock);
        now = d.status;
        handler = d.handler;
    }
    std::uint32_t result = 0;
    if (!accepted(now, control) || !handler)
        result = kErrorInvalidServiceControl;
    else
        handler(control);
    unsigned char answer[4 + 4 * kStatusWords];
    put_word(answer, result);
    {
        std::lock_guard<std::mutex> g(d.lock);
        put_status(answer + 4, d.status);
    }
    (void)!send(conn, answer, sizeof answer, MSG_NOSIGNAL);
}

}  // namespace

const char* service_state_word(std::uint32_t state) {
    switch (state) {
    case kServiceStopped:
        return "STOPPED";
    case kServiceStartPending:
        return "START_PENDING";
    case kServiceStopPending:
        return "STOP_PENDING";
    case kServiceRunning:
        return "RUNNING";
    case 5:
        return "CONTINUE_PENDING";
    case 6:
        return "PAUSE_PENDING";
    case 7:
        return "PAUSED";
    default:
        return "UNKNOWN";
    }
}

int service_manager_open(ServiceManager** out) {
    if (!out)
        return record(kErrorInvalidParameter);
    reg::Key key = nullptr;
    if (long rc = reg::create_key(reg::local_machine(), kServicesKey, &key))
        return record(static_cast<int>(rc));
    reg::close_key(key);
    *out = new ServiceManager;
    return record(0);
}

int service_manager_close(ServiceManager* m) {
    if (!m)
        return record(kErrorInvalidHandle);
    delete m;
    return record(0);
}

int service_create(ServiceManager* m, const char* name, const ServiceConfig& config,
                   const char* /*password*/, Service** out) {
    if (!m || !out)
        return record(m ? kErrorInvalidParameter : kErrorInvalidHandle);
    *out = nullptr;
    if (!valid_name(name))
        return record(kErrorInvalidName);
    reg::Key key = nullptr;
    bool created = false;
    if (long rc = reg::create_key(reg::local_machine(), key_path(name).c_str(), &key, &created))
        return record(static_cast<int>(rc));
    if (!created) {
        reg::close_key(key);
        return record(kErrorServiceExists);
    }
    set_string(key, "ImagePath", config.binaryPathName);
    set_string(key, "DisplayName", config.displayName.empty() ? name : config.displayName);
    set_dword(key, "Type", config.serviceType);
    set_dword(key, "Start", config.startType);
    set_dword(key, "ErrorControl", config.errorControl);
    std::string multi;
    for (const std::string& d : config.dependencies)
        multi += d + '\0';
    multi += '\0';
    if (!config.dependencies.empty())
        reg::set_value(key, "DependOnService", reg::kTypeMultiString, multi.data(),
                       static_cast<std::uint32_t>(multi.size()));
    set_string(key, "ObjectName", config.serviceStartName.empty() ? "LocalSystem"
                                                                   : config.serviceStartName);
    reg::close_key(key);
    *out = new Service{name};
    return record(0);
}

int service_open(ServiceManager* m, const char* name, Service** out) {
    if (!m || !out)
        return record(m ? kErrorInvalidParameter : kErrorInvalidHandle);
    *out = nullptr;
    if (!valid_name(name))
        return record(kErrorInvalidName);
    if (delete_if_marked(name))
        return record(kErrorServiceDoesNotExist);
    reg::Key key = nullptr;
    if (open_service_key(name, &key) != 0)
        return record(kErrorServiceDoesNotExist);
    reg::close_key(key);
    *out = new Service{canonical_name(name)};
    return record(0);
}

int service_close(Service* s) {
    if (!s)
        return record(kErrorInvalidHandle);
    delete s;
    return record(0);
}

int service_delete(Service* s) {
    if (!s)
        return record(kErrorInvalidHandle);
    reg::Key key = nullptr;
    if (open_service_key(s->name, &key) != 0)
        return record(kErrorServiceDoesNotExist);
    if (dword_value(key, "DeleteFlag", 0) != 0) {
        reg::close_key(key);
        return record(kErrorServiceMarkedForDelete);
    }
    set_dword(key, "DeleteFlag", 1);
    reg::close_key(key);
    delete_if_marked(s->name);
    return record(0);
}

int service_start(Service* s, const std::vector<std::string>& args) {
    if (!s)
        return record(kErrorInvalidHandle);
    reg::Key key = nullptr;
    if (open_service_key(s->name, &key) != 0)
        return record(kErrorServiceDoesNotExist);
    const bool marked = dword_value(key, "DeleteFlag", 0) != 0;
    const std::string image = string_value(key, "ImagePath");
    const std::string account = string_value(key, "ObjectName");
    reg::close_key(key);
    if (marked)
        return record(kErrorServiceMarkedForDelete);
    if (running(s->name))
        return record(kErrorServiceAlreadyRunning);
    if (!can_log_on(account))
        return record(kErrorServiceLogonFailed);
    const std::string dir = state_dir(s->name);
    if (int rc = ensure_private_directory(dir))
        return record(rc);
    // A process that reported STOPPED is on its way out; the next one starts
    // once it has let go.
    for (std::uint32_t waited = 0; lock_held(dir); waited += kPollMs) {
        if (waited >= kFirstStatusMs)
            return record(kErrorServiceAlreadyRunning);
        usleep(kPollMs * 1000);
    }
    unlink((dir + "/status").c_str());
    std::random_device rd;
    const std::string nonce = std::to_string(rd()) + std::to_string(rd()) + std::to_string(getpid());
    std::string start = nonce + "\n";
    for (const std::string& a : args)
        start += a + '\0';
    {
        int fd = open((dir + "/start").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                      0600);
        if (fd < 0)
            return record(errno);
        bool ok = write(fd, start.data(), start.size()) == static_cast<ssize_t>(start.size());
        close(fd);
        if (!ok)
            return record(EIO);
    }
    int out = open((dir + "/output").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                   0600);
    // The environment of this process, with the start's token added.
    std::string block;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, kStartVariable, std::strlen(kStartVariable)) != 0 ||
            (*e)[std::strlen(kStartVariable)] != '=')
            block += std::string(*e) + '\0';
    block += std::string(kStartVariable) + "=" + s->name + "\n" + nonce + '\0';
    block += '\0';
    StartInfo info;
    info.commandLine = image;
    info.environmentBlock = block.c_str();
    info.stdOut = out;
    info.stdErr = out;
    info.detached = true;
    Process* p = nullptr;
    std::uint32_t pid = 0;
    int rc = process_create(info, &p, &pid);
    if (out >= 0)
        close(out);
    if (rc)
        return record(rc);
    int result = kErrorServiceRequestTimeout;
    for (std::uint32_t waited = 0; waited < kFirstStatusMs; waited += kPollMs) {
        ServiceStatus st;
        if (read_status_file(dir, &st) && st.processId == pid) {
            result = 0;
            break;
        }
        if (process_wait(p, kPollMs) == 0) {
            result = read_status_file(dir, &st) && st.processId == pid ? 0 : kErrorProcessAborted;
            break;
        }
    }
    process_close(p);
    return record(result);
}

int service_control(Service* s, std::uint32_t control, ServiceStatus* status) {
    if (!s)
        return record(kErrorInvalidHandle);
    if (control != kServiceControlStop && control != kServiceControlShutdown &&
        control != kServiceControlInterrogate)
        return record(kErrorInvalidServiceControl);
    ServiceStatus now = current_status(s->name);
    if (status)
        *status = now;
    if (now.currentState == kServiceStopped)
        return record(kErrorServiceNotActive);
    socklen_t len = 0;
    bool fits = false;
    sockaddr_un a = control_address(state_dir(s->name), &len, &fits);
    if (!fits)
        return record(kErrorFilenameExcedRange);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return record(errno);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), len) != 0) {
        close(fd);
        return record(kErrorServiceNotActive);
    }
    unsigned char w[4];
    put_word(w, control);
    unsigned char answer[4 + 4 * kStatusWords];
    bool ok = send(fd, w, sizeof w, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof w) &&
              read_all(fd, answer, sizeof answer, static_cast<int>(kControlAnswerMs));
    close(fd);
    if (!ok)
        return record(running(s->name) ? kErrorServiceRequestTimeout : kErrorServiceNotActive);
    if (status)
        *status = get_status(answer + 4);
    return record(static_cast<int>(get_word(answer)));
}

int service_query_status(Service* s, ServiceStatus* status) {
    if (!s || !status)
        return record(s ? kErrorInvalidParameter : kErrorInvalidHandle);
    *status = current_status(s->name);
    return record(0);
}

int service_query_config(Service* s, ServiceConfig* config) {
    if (!s || !config)
        return record(s ? kErrorInvalidParameter : kErrorInvalidHandle);
    reg::Key key = nullptr;
    if (open_service_key(s->name, &key) != 0)
        return record(kErrorServiceDoesNotExist);
    ServiceConfig c;
    c.binaryPathName = string_value(key, "ImagePath");
    c.displayName = string_value(key, "DisplayName");
    c.serviceType = dword_value(key, "Type", kServiceWin32OwnProcess);
    c.startType = dword_value(key, "Start", kServiceDemandStart);
    c.errorControl = dword_value(key, "ErrorControl", kServiceErrorNormal);
    c.serviceStartName = string_value(key, "ObjectName");
    std::uint32_t type = 0, size = 0;
    if (reg::query_value(key, "DependOnService", &type, nullptr, &size) == 0 && size) {
        std::string multi(size, '\0');
        reg::query_value(key, "DependOnService", &type, &multi[0], &size);
        for (size_t i = 0; i < size && multi[i];) {
            size_t e = multi.find('\0', i);
            if (e == std::string::npos)
                e = size;
            c.dependencies.push_back(multi.substr(i, e - i));
            i = e + 1;
        }
    }
    reg::close_key(key);
    *config = c;
    return record(0);
}

int service_list(std::vector<std::string>* names) {
    if (!names)
        return record(kErrorInvalidParameter);
    names->clear();
    reg::Key key = nullptr;
    if (reg::open_key(reg::local_machine(), kServicesKey, &key) != 0)
        return record(0);
    char name[260];
    for (std::uint32_t i = 0;; ++i) {
        std::uint32_t size = sizeof name;
        if (reg::enum_key(key, i, name, &size) != 0)
            break;
        reg::Key sub = nullptr;
        // Keys without an image (the event log's own) are no services.
        if (reg::open_key(key, name, &sub) == 0) {
            if (!string_value(sub, "ImagePath").empty())
                names->push_back(name);
            reg::close_key(sub);
        }
    }
    reg::close_key(key);
    return record(0);
}

namespace {

// The hold of a process that executed itself anew: "name\nlockfd\nlistener".
bool take_kept_hold(const char* name, Dispatcher* d) {
    const char* keep = std::getenv(kKeepVariable);
    if (!keep)
        return false;
    std::string t = keep;
    unsetenv(kKeepVariable);
    size_t a = t.find('\n');
    size_t b = a == std::string::npos ? a : t.find('\n', a + 1);
    if (b == std::string::npos)
        return false;
    d->name = t.substr(0, a);
    if (name && *name && lower(name) != lower(d->name))
        return false;
    d->lockFd = std::atoi(t.substr(a + 1, b - a - 1).c_str());
    d->listener = std::atoi(t.substr(b + 1).c_str());
    for (int fd : {d->lockFd, d->listener})
        if (fd < 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
            return false;
    d->dir = state_dir(d->name);
    // The state stays what the process before the exec reported.
    d->reported = read_status_file(d->dir, &d->status);
    return true;
}

}  // namespace

int service_start_dispatcher(const char* name, ServiceMainFunction serviceMain) {
    if (!serviceMain)
        return record(kErrorFailedServiceControllerConnect);
    Dispatcher d;
    std::vector<std::string> args;
    socklen_t len = 0;
    bool fits = false;
    sockaddr_un a{};
    if (take_kept_hold(name, &d)) {
        args.push_back(d.name);
        a = control_address(d.dir, &len, &fits);
    } else {
        const char* token = std::getenv(kStartVariable);
        if (!token)
            return record(kErrorFailedServiceControllerConnect);
        std::string t = token;
        size_t nl = t.find('\n');
        if (nl == std::string::npos || (name && *name && lower(t.substr(0, nl)) != lower(name)))
            return record(kErrorFailedServiceControllerConnect);
        const std::string nonce = t.substr(nl + 1);
        d.name = t.substr(0, nl);
        d.dir = state_dir(d.name);
        std::string start = read_small_file(d.dir + "/start");
        if (start.compare(0, nonce.size() + 1, nonce + "\n") != 0 || nonce.empty())
            return record(kErrorFailedServiceControllerConnect);
        unsetenv(kStartVariable);
        args.push_back(d.name);
        for (size_t i = nonce.size() + 1; i < start.size();) {
            size_t e = start.find('\0', i);
            if (e == std::string::npos)
                e = start.size();
            args.push_back(start.substr(i, e - i));
            i = e + 1;
        }
        d.lockFd = open((d.dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        struct flock l{};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        l.l_len = 1;
        if (d.lockFd < 0 || fcntl(d.lockFd, F_OFD_SETLK, &l) != 0) {
            if (d.lockFd >= 0)
                close(d.lockFd);
            return record(kErrorServiceAlreadyRunning);
        }
        a = control_address(d.dir, &len, &fits);
        d.listener = fits ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
        unlink(a.sun_path);
        if (d.listener < 0 || bind(d.listener, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            listen(d.listener, 8) != 0) {
            int e = fits ? errno : kErrorFilenameExcedRange;
            if (d.listener >= 0)
                close(d.listener);
            close(d.lockFd);
            return record(e);
        }
    }
    const int lockFd = d.lockFd;
    const int listener = d.listener;
    d.wake = eventfd(0, EFD_CLOEXEC);
    d.status.processId = static_cast<std::uint32_t>(getpid());
    {
        std::lock_guard<std::mutex> g(g_dispatcherLock);
        g_dispatcher = &d;
    }
    std::thread main([&d, &args, serviceMain] {
        std::vector<char*> argv;
        for (auto& s : args)
            argv.push_back(&s[0]);
        argv.push_back(nullptr);
        serviceMain(static_cast<std::uint32_t>(args.size()), argv.data());
        d.done = true;
        wake_dispatcher(d);
    });
    for (;;) {
        bool stopped;
        {
            std::lock_guard<std::mutex> g(d.lock);
            stopped = d.done || (d.reported && d.status.currentState == kServiceStopped);
        }
        if (stopped)
            break;
        pollfd p[2] = {{listener, POLLIN, 0}, {d.wake, POLLIN, 0}};
        if (poll(p, 2, -1) < 0)
            continue;
        if (p[1].revents) {
            std::uint64_t n;
            (void)!read(d.wake, &n, sizeof n);
        }
        if (p[0].revents & POLLIN) {
            int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn >= 0) {
                serve_control(d, conn);
                close(conn);
            }
        }
    }
    close(listener);
    unlink(a.sun_path);
    main.join();
    {
        std::lock_guard<std::mutex> g(g_dispatcherLock);
        g_dispatcher = nullptr;
    }
    close(d.wake);
    close(lockFd);
    delete_if_marked(d.name);
    return record(0);
}

int service_keep_across_exec() {
    std::lock_guard<std::mutex> g(g_dispatcherLock);
    if (!g_dispatcher)
        return record(kErrorFailedServiceControllerConnect);
    Dispatcher& d = *g_dispatcher;
    for (int fd : {d.lockFd, d.listener})
        if (fcntl(fd, F_SETFD, 0) != 0)
            return record(errno);
    const std::string keep =
        d.name + "\n" + std::to_string(d.lockFd) + "\n" + std::to_string(d.listener);
    if (setenv(kKeepVariable, keep.c_str(), 1) != 0)
        return record(errno);
    return record(0);
}

int service_register_handler(const char* name, ServiceHandlerFunction handler,
                             ServiceStatusHandle** out) {
    std::lock_guard<std::mutex> g(g_dispatcherLock);
    if (!out)
        return record(kErrorInvalidParameter);
    *out = nullptr;
    if (!g_dispatcher)
        return record(kErrorFailedServiceControllerConnect);
    if (!name || lower(name) != lower(g_dispatcher->name))
        return record(kErrorServiceDoesNotExist);
    std::lock_guard<std::mutex> d(g_dispatcher->lock);
    g_dispatcher->handler = handler;
    *out = reinterpret_cast<ServiceStatusHandle*>(g_dispatcher);
    return record(0);
}

int service_set_status(ServiceStatusHandle* h, const ServiceStatus& status) {
    std::lock_guard<std::mutex> g(g_dispatcherLock);
    if (!h || reinterpret_cast<Dispatcher*>(h) != g_dispatcher)
        return record(kErrorInvalidHandle);
    Dispatcher& d = *g_dispatcher;
    std::lock_guard<std::mutex> dl(d.lock);
    ServiceStatus s = status;
    s.processId = static_cast<std::uint32_t>(getpid());
    if (int rc = write_status_file(d.dir, s))
        return record(rc);
    d.status = s;
    d.reported = true;
    if (s.currentState == kServiceStopped)
        wake_dispatcher(d);
    return record(0);
}

}  // namespace pyxplat
