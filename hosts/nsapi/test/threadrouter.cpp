// A router double whose service operation calls the stub's read and alias
// translation from a thread of its own, then reports their results through
// the stub on the calling thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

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
    int read_rc = -100, alias_rc = -100;
    std::thread other([&] {
        char buffer[8];
        int n = 0;
        read_rc = stub->read(stub, buffer, sizeof buffer, &n);
        char out[256];
        alias_rc = stub->alias_translation(stub, "/x", out, sizeof out);
    });
    other.join();
    std::string report = "read " + std::to_string(read_rc) + "\nalias " + std::to_string(alias_rc) + "\n";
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
