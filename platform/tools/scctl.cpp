// scctl: installs, starts, stops, shows and removes services of the stand-in.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platservice.h"

using namespace pyxplat;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: scctl create NAME BINPATH | start NAME [ARG...] | stop NAME | query NAME |"
                 " qc NAME | delete NAME | list\n");
    return 2;
}

int fail(int error) {
    std::printf("error %d\n", error);
    return 1;
}

void print_status(const ServiceStatus& s) {
    std::printf("STATE: %u %s\n", s.currentState, service_state_word(s.currentState));
    std::printf("WIN32_EXIT_CODE: %u\n", s.win32ExitCode);
    std::printf("SERVICE_EXIT_CODE: %u\n", s.serviceSpecificExitCode);
    std::printf("CHECKPOINT: %u\n", s.checkPoint);
    std::printf("WAIT_HINT: %u\n", s.waitHint);
    std::printf("PID: %u\n", s.processId);
}

const char* start_word(std::uint32_t t) {
    switch (t) {
    case 0:
        return "BOOT_START";
    case 1:
        return "SYSTEM_START";
    case 2:
        return "AUTO_START";
    case 3:
        return "DEMAND_START";
    case 4:
        return "DISABLED";
    default:
        return "UNKNOWN";
    }
}

int with_service(ServiceManager* m, const char* name, int (*work)(Service*, int, char**), int argc,
                 char** argv) {
    Service* s = nullptr;
    if (int rc = service_open(m, name, &s))
        return fail(rc);
    int result = work(s, argc, argv);
    service_close(s);
    return result;
}

int do_start(Service* s, int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (int rc = service_start(s, args))
        return fail(rc);
    ServiceStatus st;
    service_query_status(s, &st);
    print_status(st);
    return 0;
}

int do_stop(Service* s, int, char**) {
    ServiceStatus st;
    if (int rc = service_control(s, kServiceControlStop, &st))
        return fail(rc);
    print_status(st);
    return 0;
}

int do_query(Service* s, int, char**) {
    ServiceStatus st;
    if (int rc = service_query_status(s, &st))
        return fail(rc);
    print_status(st);
    return 0;
}

int do_qc(Service* s, int, char**) {
    ServiceConfig c;
    if (int rc = service_query_config(s, &c))
        return fail(rc);
    std::string deps;
    for (const std::string& d : c.dependencies)
        deps += (deps.empty() ? "" : " ") + d;
    std::printf("BINARY_PATH_NAME: %s\n", c.binaryPathName.c_str());
    std::printf("START_TYPE: %u %s\n", c.startType, start_word(c.startType));
    std::printf("DEPENDENCIES: %s\n", deps.c_str());
    std::printf("SERVICE_START_NAME: %s\n", c.serviceStartName.c_str());
    return 0;
}

int do_delete(Service* s, int, char**) {
    if (int rc = service_delete(s))
        return fail(rc);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const std::string verb = argv[1];
    ServiceManager* m = nullptr;
    if (int rc = service_manager_open(&m))
        return fail(rc);
    int result;
    if (verb == "list" && argc == 2) {
        std::vector<std::string> names;
        int rc = service_list(&names);
        result = rc ? fail(rc) : 0;
        for (const std::string& n : names)
            std::printf("%s\n", n.c_str());
    } else if (verb == "create" && argc == 4) {
        ServiceConfig c;
        c.binaryPathName = argv[3];
        Service* s = nullptr;
        result = service_create(m, argv[2], c, nullptr, &s);
        result = result ? fail(result) : 0;
        if (s)
            service_close(s);
    } else if (verb == "start" && argc >= 3) {
        result = with_service(m, argv[2], do_start, argc - 3, argv + 3);
    } else if (argc == 3 && verb == "stop") {
        result = with_service(m, argv[2], do_stop, 0, nullptr);
    } else if (argc == 3 && verb == "query") {
        result = with_service(m, argv[2], do_query, 0, nullptr);
    } else if (argc == 3 && verb == "qc") {
        result = with_service(m, argv[2], do_qc, 0, nullptr);
    } else if (argc == 3 && verb == "delete") {
        result = with_service(m, argv[2], do_delete, 0, nullptr);
    } else {
        result = usage();
    }
    service_manager_close(m);
    return result;
}
