// A router double whose service operation reads the body 4 bytes at a time
// until a read gives none, and answers the counts.
#include <cstdlib>
#include <string>

#include "qvlrecords.h"

namespace {

int is_protected(qvl_obj*, int* flag, qvl_request_info*) {
    *flag = 0;
    return QVL_SUCCESS;
}

int protect(qvl_obj*, qvl_protect_stub*) {
    return QVL_SUCCESS;
}

int is_servlet(qvl_obj*, int* flag, const char*, const char*, int) {
    *flag = 1;
    return QVL_SUCCESS;
}

int service(qvl_obj*, qvl_request_stub* stub) {
    std::string report = "counts";
    for (int i = 0; i < 10; ++i) {
        char buffer[4];
        int n = -1;
        int rc = stub->read(stub, buffer, sizeof buffer, &n);
        report += " " + std::to_string(rc) + ":" + std::to_string(n);
        if (rc != QVL_SUCCESS || n == 0)
            break;
    }
    report += "\n";
    static const char* none = nullptr;
    stub->prepare_for_write(stub, 200, "OK", &none, &none, 0);
    int written = 0;
    return stub->write(stub, report.data(), static_cast<int>(report.size()), &written);
}

int destroy(qvl_obj* self, qvl_obj** address) {
    std::free(self);
    if (address)
        *address = nullptr;
    return QVL_SUCCESS;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int qvl_init(qvl_obj** obj, se_init_data*, int) {
    qvl_obj* o = static_cast<qvl_obj*>(std::calloc(1, sizeof(qvl_obj)));
    o->qvl_is_request_protected = is_protected;
    o->qvl_protect = protect;
    o->qvl_is_servlet_uri = is_servlet;
    o->qvl_service = service;
    o->qvl_destroy = destroy;
    *obj = o;
    return QVL_SUCCESS;
}
