// svcwarden: the NT service that runs and watches the Java administration
// server, and its console commands.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bootprops.h"
#include "jmonproc.h"
#include "platerror.h"
#include "platevent.h"
#include "plateventlog.h"
#include "platmessage.h"
#include "platregistry.h"
#include "platservice.h"
#include "platwait.h"
#include "svcwardenmsg.h"

using namespace pyxplat;
using namespace svcwarden;

namespace {

constexpr const char* kServiceName = "ORVO HV AdminServer";
constexpr const char* kEventSource = "Halvane";
constexpr const char* kParametersKey = "SYSTEM\\CurrentControlSet\\Services\\ORVO HV AdminServer\\Parameters";
constexpr const char* kDependencies = "Browser";
constexpr const char* kListeningEvent = "Service is up and waiting for Admin Server to start";
constexpr const char* kServerUpEvent = "Admin Server is up";
constexpr const char* kShuttingDownEvent = "Service is shutting down";
constexpr const char* kForcedStopText = "Halvane Administration Server is force stopped due to timeout.";
constexpr std::size_t kMaxBootFilePath = 260;
constexpr std::size_t kMaxPortReport = 8;
constexpr int kStartTries = 3;
constexpr std::uint32_t kRestartExitCode = 87;
constexpr std::uint32_t kInconsistentExitCode = 174;
constexpr std::uint32_t kGiveUpCode = 10;
constexpr int kChildPriority = 20;

// The program's time limits; only the test objects shorten them.
struct Limits {
    std::uint32_t listenerMs = 300000;
    std::uint32_t firstWaitMs = 115000;
    std::uint32_t secondWaitMs = 480000;
    std::uint32_t msPerWaitSecond = 1000;
    std::uint32_t giveUpStopMs = 10000;
};

Limits limits() {
    Limits l;
#ifdef SVCWARDEN_TEST_OBJECTS
    if (const char* v = std::getenv("SVCWARDEN_TEST_LIMITS"))
        std::sscanf(v, "%u,%u,%u,%u,%u", &l.listenerMs, &l.firstWaitMs, &l.secondWaitMs,
                    &l.msPerWaitSecond, &l.giveUpStopMs);
#endif
    return l;
}

// --- Process-wide state ---
std::mutex g_handlerLock;
ServiceStatusHandle* g_statusHandle = nullptr;
ServiceStatus g_status;
Event* g_listening = nullptr;
Event* g_serverUp = nullptr;
Event* g_shuttingDown = nullptr;
std::uint32_t g_nannyPort = 0;
std::uint32_t g_adminPort = 0;
bool g_startPending = true;
bool g_nodeRestart = true;
std::uint32_t g_checkpoint = 1;
jmon::ProcessHandle g_child = jmon::kNoProcess;
std::thread g_listener;
int g_listenSocket = -1;
std::mutex g_listenLock;
ServiceBootConfig g_config;

void ReportServiceEvent(std::uint32_t id, const std::vector<std::string>& strings) {
    EventSource* source = nullptr;
    if (event_source_register(nullptr, kEventSource, &source) != 0)
        return;
    event_report(source, svcwardenmsg::event_type(id), id, strings);
    event_source_deregister(source);
}

std::string FormatSystemError(int code) {
    std::string text;
    if (format_system_message(static_cast<std::uint32_t>(code), &text) != 0)
        return "(unable to translate error code)";
    return text.substr(0, 1023);
}

void ReportServiceStatus(std::uint32_t state, std::uint32_t exitCode, std::uint32_t specific,
                         std::uint32_t checkpoint, std::uint32_t waitHint) {
    g_status.serviceType = kServiceWin32OwnProcess;
    g_status.currentState = state;
    g_status.controlsAccepted =
        state == kServiceStartPending ? 0 : (kServiceAcceptStop | kServiceAcceptShutdown);
    g_status.win32ExitCode = exitCode;
    if (exitCode == static_cast<std::uint32_t>(kErrorServiceSpecificError))
        g_status.serviceSpecificExitCode = specific;
    g_status.checkPoint = checkpoint;
    g_status.waitHint = waitHint;
    if (int rc = service_set_status(g_statusHandle, g_status))
        std::fprintf(stderr, "SetServiceStatus failed %d ", rc);
}

// --- The handshake ---

void StopAdminServer() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        ReportServiceEvent(svcwardenmsg::kInvalidSocket, {std::to_string(errno)});
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(g_adminPort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            ReportServiceEvent(svcwardenmsg::kConnectOnSocket, {std::to_string(errno)});
        else
            (void)!send(s, "stop", 4, MSG_NOSIGNAL);
        close(s);
    }
    // Reported before the run loop is woken, so that it precedes the loop's last event.
    ReportServiceEvent(svcwardenmsg::kStopping, {});
    if (g_shuttingDown)
        event_set(g_shuttingDown);
}

void NannyListener(int s) {
    for (;;) {
        int c = accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;  // closed for the next try
        }
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        // Only a server on this machine may report.
        if (getpeername(c, reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
            (ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
            close(c);
            continue;
        }
        char buf[kMaxPortReport];
        std::size_t got = 0;
        for (;;) {
            ssize_t n = recv(c, buf + got, sizeof buf - got, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
            if (got == sizeof buf)
                break;
        }
        close(c);
        g_adminPort = LeadingNumber(std::string(buf, got));
        event_set(g_serverUp);
        break;
    }
    std::lock_guard<std::mutex> g(g_listenLock);
    if (g_listenSocket == s) {
        close(s);
        g_listenSocket = -1;
    }
}

void CloseListener() {
    {
        std::lock_guard<std::mutex> g(g_listenLock);
        if (g_listenSocket >= 0) {
            shutdown(g_listenSocket, SHUT_RDWR);  // wakes the accept
            close(g_listenSocket);
            g_listenSocket = -1;
        }
    }
    if (g_listener.joinable())
        g_listener.join();
}

void StartNannyListener() {
    event_reset(g_serverUp);
    event_reset(g_listening);
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        ReportServiceEvent(svcwardenmsg::kCouldNotCreateSocket, {std::to_string(errno)});
        return;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(g_config.nannyPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0) {
        ReportServiceEvent(svcwardenmsg::kCouldNotBindSocket, {std::to_string(errno)});
        close(s);
        return;
    }
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    g_nannyPort = ntohs(a.sin_port);
    {
        std::lock_guard<std::mutex> g(g_listenLock);
        g_listenSocket = s;
    }
    event_set(g_listening);
    g_listener = std::thread(NannyListener, s);
}

// --- The run loop ---

std::uint32_t wait_child_or(Event* e, std::uint32_t ms) {
    Waitable* objects[2] = {g_child, e};
    if (!g_child)
        return wait_for_single(e, ms) == kWaitObject0 ? kWaitObject0 + 1 : kWaitTimeout;
    return wait_for_any(2, objects, ms);
}

std::uint32_t child_exit_code() {
    std::uint32_t code = 0;
    jmon::win32_GetProcessExitCode(g_child, &code);
    return code;
}

void GiveUp() {
    if (g_child && process_wait(g_child, 0) != 0) {
        // No child runs on behind a stopped service.
        StopAdminServer();
        if (process_wait(g_child, limits().giveUpStopMs) != 0)
            process_terminate(g_child, 0xFFFFFFFFu);
        process_wait(g_child, kInfinite);
    }
    ReportServiceStatus(kServiceStopped, kErrorServiceSpecificError, kGiveUpCode, g_checkpoint, 0);
    CloseListener();
}

void RunAdminServer(const std::string& bootFile) {
    const ServiceBootConfig& c = g_config;
    const Limits lim = limits();
    if (!c.javaProgram || c.mainClass.empty())
        std::fprintf(stderr, "Invalid bootfile missing java executable, server process\n");
    const std::string java = c.javaProgram.value_or("");
    std::vector<std::string> envTexts;
    if (c.classPath)
        envTexts.push_back("CLASSPATH=" + *c.classPath);
    envTexts.push_back("JAVA_EXE=" + java);
    envTexts.push_back("PATH=" + c.childPath.value_or(""));
    std::vector<const char*> envList;
    for (auto& t : envTexts)
        envList.push_back(t.c_str());
    envList.push_back(nullptr);
    const char* names[3] = {nullptr, c.stdoutFile ? c.stdoutFile->c_str() : nullptr,
                            c.stderrFile ? c.stderrFile->c_str() : nullptr};
    for (;;) {
        bool up = false;
        for (int attempt = 0; attempt < kStartTries && !up; ++attempt) {
            CloseListener();
            StartNannyListener();
            if (wait_for_single(g_listening, lim.listenerMs) != kWaitObject0) {
                GiveUp();
                return;
            }
            char line[16384];
            std::snprintf(line, sizeof line,
                          "%s %s -Dcom.orvo.vko.sm.adminServer.nannyPort=%d -D%s=%cDER_DRIVER_PATH%c "
                          "-classpath %s %s  -bootFile %s",
                          java.c_str(), c.jvmArgs.c_str(), static_cast<int>(g_nannyPort),
                          "DER_DRIVER_PATH", '%', '%', c.classPath.value_or("").c_str(),
                          c.mainClass.c_str(), bootFile.c_str());
            std::string command = line;
            if (g_nodeRestart)
                command += std::string(" ") + " -nodeRestart";
            ReportServiceEvent(svcwardenmsg::kStartedWithCommandLine, {command});
            if (g_child)
                jmon::win32_DoneWithProcess(g_child);
            g_child = jmon::kNoProcess;
            std::uint32_t pid = 0;
            jmon::win32_CreateProcess(command.data(), static_cast<std::uint32_t>(command.size()),
                                      envList.data(), nullptr, kChildPriority, names, &pid, &g_child);
            if (g_startPending)
                ReportServiceStatus(kServiceStartPending, 0, 0, g_checkpoint++, 600000);
            std::uint32_t r = wait_child_or(g_serverUp, lim.firstWaitMs);
            if (r == kWaitTimeout) {
                if (g_startPending)
                    ReportServiceStatus(kServiceRunning, 0, 0, g_checkpoint++, 0);
                r = wait_child_or(g_serverUp, lim.secondWaitMs);
            }
            if (r == kWaitObject0 + 1) {
                ReportServiceEvent(svcwardenmsg::kStartedOnPort, {std::to_string(g_adminPort)});
                if (g_startPending)
                    ReportServiceStatus(kServiceRunning, 0, 0, g_checkpoint++, 0);
                g_nodeRestart = false;
                up = true;
            } else if (r == kWaitObject0) {
                std::uint32_t code = child_exit_code();
                if (code == kRestartExitCode) {
                    ReportServiceEvent(svcwardenmsg::kRestartingImmediately, {});
                    g_nodeRestart = true;
                } else {
                    ReportServiceEvent(svcwardenmsg::kExitedRestarting,
                                       {std::to_string(static_cast<int>(code)) + "."});
                }
            } else {
                ReportServiceEvent(svcwardenmsg::kStartTimedOut, {});
                GiveUp();
                return;
            }
        }
        if (!up) {
            ReportServiceEvent(svcwardenmsg::kThreeTriesFailed, {});
            GiveUp();
            return;
        }
        // Running.
        g_startPending = false;
        std::uint32_t r = wait_child_or(g_shuttingDown, kInfinite);
        if (r == kWaitObject0) {
            std::uint32_t code = child_exit_code();
            if (code == 0) {
                ReportServiceEvent(svcwardenmsg::kStoppedCleanly, {});
                return;
            }
            if (code == kInconsistentExitCode) {
                ReportServiceEvent(svcwardenmsg::kInconsistentConfiguration, {});
                ReportServiceStatus(kServiceStopped, kErrorServiceSpecificError, kInconsistentExitCode,
                                    g_checkpoint, 0);
                return;
            }
            if (code == kRestartExitCode) {
                ReportServiceEvent(svcwardenmsg::kRestartingImmediately, {});
                g_nodeRestart = true;
            } else {
                ReportServiceEvent(svcwardenmsg::kExitedRestarting,
                                   {std::to_string(static_cast<int>(code))});
            }
            continue;
        }
        if (r != kWaitObject0 + 1)
            continue;
        if (!WaitForStopEnabled(c))
            return;
        const std::uint64_t ms = static_cast<std::uint64_t>(c.maxWaitSeconds) * lim.msPerWaitSecond;
        int w = process_wait(g_child, ms >= kInfinite ? kInfinite - 1 : static_cast<std::uint32_t>(ms));
        if (w == 0)
            return;
        if (w == static_cast<int>(kProcessWaitTimeout)) {
            process_terminate(g_child, 0xFFFFFFFFu);
            ReportServiceEvent(svcwardenmsg::kForcedStop, {kForcedStopText});
            return;
        }
    }
}

void ServiceCtrlHandler(std::uint32_t control) {
    std::lock_guard<std::mutex> g(g_handlerLock);
    if (control == kServiceControlStop || control == kServiceControlShutdown) {
        ReportServiceStatus(kServiceStopPending, 0, 0, 1, 100);
        ReportServiceStatus(kServiceStopPending, 0, 0, 2, 300);
        if (WaitForStopEnabled(g_config))
            ReportServiceStatus(kServiceStopPending, 0, 0, 3, g_config.maxWaitSeconds * 1000);
        ReportServiceEvent(svcwardenmsg::kStopReceived, {});
        StopAdminServer();
        event_set(g_shuttingDown);
        return;
    }
    ReportServiceStatus(g_status.currentState, 0, 0, 0, 0);
}

bool ReadBootFileValue(std::string* path) {
    reg::Key key = nullptr;
    if (reg::open_key(reg::local_machine(), kParametersKey, &key) != 0)
        return false;
    char buf[kMaxBootFilePath];
    std::uint32_t type = 0, size = sizeof buf;
    long rc = reg::query_value(key, "BootFile", &type, buf, &size);
    reg::close_key(key);
    if (rc != 0 || type != reg::kTypeString)
        return false;
    *path = std::string(buf, strnlen(buf, size));
    return true;
}

void ServiceMain(std::uint32_t argc, char** argv) {
    if (int rc = service_register_handler(kServiceName, ServiceCtrlHandler, &g_statusHandle)) {
        ReportServiceEvent(svcwardenmsg::kHandlerRegistrationFailed, {FormatSystemError(rc)});
        return;
    }
    ReportServiceStatus(kServiceStartPending, 0, 0, 1, 100);
    std::string bootFile;
    bool havePath = argc > 1 ? (bootFile = argv[1], true) : ReadBootFileValue(&bootFile);
    errno = 0;
    if (!havePath || !ReadBootPropertiesFile(bootFile.c_str(), &g_config)) {
        int e = errno ? errno : kErrorFileNotFound;
        char detail[1100];
        std::snprintf(detail, sizeof detail, "%s (0X%X)", FormatSystemError(e).c_str(), e);
        const std::string shown = havePath ? bootFile : "NULL";
        // Once by the reader, once by the service.
        ReportServiceEvent(svcwardenmsg::kPropertiesFileFailed, {shown, detail});
        ReportServiceEvent(svcwardenmsg::kPropertiesFileFailed, {shown, detail});
        ReportServiceStatus(kServiceStopped, g_status.win32ExitCode, g_status.serviceSpecificExitCode,
                            0, 0);
        return;
    }
    event_create(&g_listening, true, false, kListeningEvent);
    event_create(&g_serverUp, true, false, kServerUpEvent);
    event_create(&g_shuttingDown, true, false, kShuttingDownEvent);
    ReportServiceStatus(kServiceStartPending, 0, 0, 2, 100);
    RunAdminServer(bootFile);
    ReportServiceEvent(svcwardenmsg::kShuttingDown, {});
    CloseListener();
    if (g_child)
        jmon::win32_DoneWithProcess(g_child);
    g_child = jmon::kNoProcess;
    ReportServiceStatus(kServiceStopped, g_status.win32ExitCode, g_status.serviceSpecificExitCode, 0, 0);
    event_close(g_listening);
    event_close(g_serverUp);
    event_close(g_shuttingDown);
    g_listening = g_serverUp = g_shuttingDown = nullptr;
}

// --- Console commands ---

void PrintUsage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s install <full path to the boot properties file> <service user name> "
                 "<pass word>\n",
                 program);
    std::fprintf(stderr, "           to install the service, or:\n");
    std::fprintf(stderr, "       %s remove\n", program);
    std::fprintf(stderr, "           to remove the service\n");
    std::fprintf(stderr, "       %s stop\n", program);
    std::fprintf(stderr, "           to stop the service\n");
}

void RemoveService(const char* name) {
    ServiceManager* m = nullptr;
    if (service_manager_open(&m) != 0)
        return;
    Service* s = nullptr;
    if (int rc = service_open(m, name, &s)) {
        std::fprintf(stderr, "failure: OpenService (0x%02x)\n", rc);
    } else {
        if (int rc = service_delete(s))
            std::fprintf(stderr, "failure: DeleteService (0x%02x)\n", rc);
        else
            std::fprintf(stderr, "DeleteService SUCCESS\n");
        service_close(s);
    }
    service_manager_close(m);
}

void InstallService(const char* name, const std::string& program, const char* user,
                    const char* password) {
    RemoveService(name);
    ServiceManager* m = nullptr;
    if (int rc = service_manager_open(&m)) {
        std::fprintf(stderr, "failure: OpenSCManager (0x%02x)\n", rc);
        return;
    }
    ServiceConfig c;
    // A path with a blank is quoted, or the manager would run its first word.
    c.binaryPathName = program.find(' ') != std::string::npos ? "\"" + program + "\"" : program;
    c.displayName = name;
    c.dependencies = {kDependencies};
    if (user)
        c.serviceStartName = user;
    Service* s = nullptr;
    if (int rc = service_create(m, name, c, password, &s)) {
        std::fprintf(stderr, "failure: CreateService (0x%02x)\n", rc);
        std::fprintf(stderr,
                     "Usage : <service_name> <bootfile> <DOMAIN_NAME>\\<principal> <password>\n");
    } else {
        std::fprintf(stderr, "CreateService SUCCESS\n");
        service_close(s);
    }
    service_manager_close(m);
}

void WriteBootFileValue(const char* path) {
    reg::Key key = nullptr;
    if (reg::create_key(reg::local_machine(), kParametersKey, &key) != 0) {
        std::fprintf(stderr, "Could not create %s\n", kParametersKey);
        return;
    }
    if (reg::set_value(key, "BootFile", reg::kTypeString, path,
                       static_cast<std::uint32_t>(std::strlen(path) + 1)) == 0)
        std::fprintf(stderr, "Boot file %s was added into %s\n", path, kParametersKey);
    else
        std::fprintf(stderr, "Could not add boot file %s into %s\n", path, kParametersKey);
    reg::close_key(key);
}

// The console's stop: STOP to the running service through the manager.
void StopService() {
    ServiceManager* m = nullptr;
    if (service_manager_open(&m) != 0)
        return;
    Service* s = nullptr;
    if (service_open(m, kServiceName, &s) == 0) {
        ServiceStatus st;
        service_control(s, kServiceControlStop, &st);
        service_close(s);
    }
    service_manager_close(m);
}

std::string own_path() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

bool is_file(const char* path) {
    FILE* f = std::fopen(path, "re");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string password;
    if (argc == 5 && strcasecmp(argv[1], "install") == 0) {
        // Out of the argument copy at once, so that ps shows no password.
        password = argv[4];
        explicit_bzero(argv[4], std::strlen(argv[4]));
    }
    if (argc == 1) {
        if (int rc = service_start_dispatcher(kServiceName, ServiceMain))
            std::fprintf(stderr, "StartServiceCtrlDispatcher failed with error %d ", rc);
        return 0;
    }
    if (strcasecmp(argv[1], "remove") == 0) {
        RemoveService(kServiceName);
    } else if (strcasecmp(argv[1], "stop") == 0) {
        StopService();
    } else if (strcasecmp(argv[1], "install") == 0 && (argc == 3 || argc == 5)) {
        if (is_file(argv[2])) {
            const std::string program = own_path();
            std::printf("Installing executable %s as %s service\n", program.c_str(), kServiceName);
            std::fflush(stdout);
            InstallService(kServiceName, program, argc == 5 ? argv[3] : nullptr,
                           argc == 5 ? password.c_str() : nullptr);
            WriteBootFileValue(argv[2]);
        } else if (argc == 3) {
            std::fprintf(stderr, "Error %s is not a file\n", argv[2]);
            PrintUsage(argv[0]);
        }
    } else {
        PrintUsage(argv[0]);
    }
    explicit_bzero(&password[0], password.size());
    return 0;
}
