// The service control manager and the service side of it.
//
// A service is the registry key HKLM "SYSTEM\CurrentControlSet\Services\<name>"
// (ImagePath, DisplayName, Type, Start, ErrorControl, DependOnService,
// ObjectName; a password is never kept). Its run-time state lives in
// <PYX_PLATFORM_RUNTIME_DIR>/services/<name>/ (mode 0700): the status file,
// written whole by rename; a lock file the running service process holds, so
// a process that ended without reporting STOPPED reads as STOPPED with 1067;
// and the Unix socket its controls arrive on, taken only from our own uid.
//
// Dependencies are kept and shown but not started. An account other than
// LocalSystem or the caller's own user cannot log on here (1069).
//
// Every call answers 0 or a Win32 error number, also recorded as the last error.
#ifndef PLATSERVICE_H
#define PLATSERVICE_H

#include <cstdint>
#include <string>
#include <vector>

namespace pyxplat {

constexpr std::uint32_t kServiceWin32OwnProcess = 0x10;
constexpr std::uint32_t kServiceDemandStart = 3;
constexpr std::uint32_t kServiceErrorNormal = 1;

constexpr std::uint32_t kServiceStopped = 1;
constexpr std::uint32_t kServiceStartPending = 2;
constexpr std::uint32_t kServiceStopPending = 3;
constexpr std::uint32_t kServiceRunning = 4;

constexpr std::uint32_t kServiceControlStop = 1;
constexpr std::uint32_t kServiceControlInterrogate = 4;
constexpr std::uint32_t kServiceControlShutdown = 5;

constexpr std::uint32_t kServiceAcceptStop = 1;
constexpr std::uint32_t kServiceAcceptShutdown = 4;

constexpr int kErrorServiceRequestTimeout = 1053;  // no first status within 30 s
constexpr int kErrorServiceCannotAcceptCtrl = 1061;
constexpr int kErrorServiceNotActive = 1062;
constexpr int kErrorFailedServiceControllerConnect = 1063;
constexpr int kErrorServiceSpecificError = 1066;
constexpr int kErrorProcessAborted = 1067;
constexpr int kErrorServiceLogonFailed = 1069;
constexpr int kErrorServiceMarkedForDelete = 1072;
constexpr int kErrorServiceExists = 1073;
constexpr int kErrorServiceAlreadyRunning = 1056;
constexpr int kErrorServiceDoesNotExist = 1060;
constexpr int kErrorInvalidServiceControl = 1052;

struct ServiceStatus {
    std::uint32_t serviceType = kServiceWin32OwnProcess;
    std::uint32_t currentState = kServiceStopped;
    std::uint32_t controlsAccepted = 0;
    std::uint32_t win32ExitCode = 0;
    std::uint32_t serviceSpecificExitCode = 0;
    std::uint32_t checkPoint = 0;
    std::uint32_t waitHint = 0;
    std::uint32_t processId = 0;  // 0 while stopped
};

struct ServiceConfig {
    std::string binaryPathName;
    std::string displayName;
    std::uint32_t serviceType = kServiceWin32OwnProcess;
    std::uint32_t startType = kServiceDemandStart;
    std::uint32_t errorControl = kServiceErrorNormal;
    std::vector<std::string> dependencies;
    std::string serviceStartName;  // empty: LocalSystem
};

// The words of a state in scctl's "STATE" line.
const char* service_state_word(std::uint32_t state);

struct ServiceManager;
struct Service;

// --- The controlling side ---

int service_manager_open(ServiceManager** out);
int service_manager_close(ServiceManager* m);

// 1073 when the service exists. The password decides nothing here and is
// never stored.
int service_create(ServiceManager* m, const char* name, const ServiceConfig& config,
                   const char* password, Service** out);
// 1060 when there is no such service.
int service_open(ServiceManager* m, const char* name, Service** out);
int service_close(Service* s);

// Deletes the service; a running one is deleted when it stops (1072 when it
// is marked already).
int service_delete(Service* s);

// Runs ImagePath detached with this process's environment and answers once
// the service reported its first status: 1056 when it runs, 1069 for an
// account that cannot log on, 1053 when no status came within 30 s, 1067 when
// the process ended first.
int service_start(Service* s, const std::vector<std::string>& args);

// STOP, SHUTDOWN or INTERROGATE: 1062 when not running, 1052 for a control
// the service does not accept (or does not know).
int service_control(Service* s, std::uint32_t control, ServiceStatus* status);

int service_query_status(Service* s, ServiceStatus* status);
int service_query_config(Service* s, ServiceConfig* config);

// The names of every installed service.
int service_list(std::vector<std::string>* names);

// --- The service process ---

using ServiceMainFunction = void (*)(std::uint32_t argc, char** argv);
using ServiceHandlerFunction = void (*)(std::uint32_t control);
struct ServiceStatusHandle;

// StartServiceCtrlDispatcher: runs serviceMain on a thread of its own with
// the service name and the start arguments, carries controls to the handler
// and returns when the service reported STOPPED or serviceMain returned.
// 1063 in a program the stand-in did not start. An empty name stands for
// whichever service started this process (an own-process service).
int service_start_dispatcher(const char* name, ServiceMainFunction serviceMain);

// Before this service process executes itself anew: its hold on the service
// (the lock and the control socket) stays open across the exec, and the
// dispatcher of the program executed takes it over with the state reported
// so far. 1063 outside a running dispatcher.
int service_keep_across_exec();

// RegisterServiceCtrlHandler: 1063 outside a service started here, 1060 for
// another name.
int service_register_handler(const char* name, ServiceHandlerFunction handler,
                             ServiceStatusHandle** out);

int service_set_status(ServiceStatusHandle* h, const ServiceStatus& status);

}  // namespace pyxplat

#endif
