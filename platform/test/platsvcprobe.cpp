// A service for the tests of the service stand-in: "platsvcprobe MODE NAME".
// run: RUNNING until STOP; die: ends while START_PENDING; pending: accepts no control.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platservice.h"

using namespace pyxplat;

namespace {

std::string g_mode;
std::string g_name;
ServiceStatusHandle* g_status = nullptr;
std::mutex g_lock;
std::condition_variable g_cv;
bool g_stop = false;

void report(std::uint32_t state, std::uint32_t accepts) {
    ServiceStatus s;
    s.currentState = state;
    s.controlsAccepted = accepts;
    service_set_status(g_status, s);
}

void handler(std::uint32_t control) {
    if (control == kServiceControlStop || control == kServiceControlShutdown) {
        report(kServiceStopPending, 0);
        std::lock_guard<std::mutex> g(g_lock);
        g_stop = true;
        g_cv.notify_all();
    }
}

void service_main(std::uint32_t argc, char** argv) {
    for (std::uint32_t i = 0; i < argc; ++i)
        std::printf("arg %s\n", argv[i]);
    std::fflush(stdout);
    if (service_register_handler(g_name.c_str(), handler, &g_status) != 0)
        return;
    if (g_mode == "die") {
        report(kServiceStartPending, 0);
        _exit(3);
    }
    if (g_mode == "pending") {
        report(kServiceStartPending, 0);
    } else {
        report(kServiceRunning, kServiceAcceptStop | kServiceAcceptShutdown);
    }
    std::unique_lock<std::mutex> g(g_lock);
    g_cv.wait(g, [] { return g_stop; });
    report(kServiceStopped, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    g_mode = argv[1];
    g_name = argv[2];
    if (int rc = service_start_dispatcher(g_name.c_str(), service_main)) {
        std::printf("error %d\n", rc);
        return 1;
    }
    return 0;
}
