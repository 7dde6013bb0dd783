// The service's configuration file in the registry.
#include <cstring>
#include <string>

#include "ap_registry.h"
#include "platregistry.h"

namespace {

std::string parameters_key(const char* service) {
    return std::string("SYSTEM\\CurrentControlSet\\Services\\") + service + "\\Parameters";
}

bool usable_name(const char* service) {
    return service && *service && !std::strchr(service, '\\') && !std::strchr(service, '/');
}

}  // namespace

extern "C" {

API_EXPORT(int) ap_registry_get_service_conf(pool*, char* buf, int size, const char* service) {
    namespace reg = pyxplat::reg;
    if (!buf || size <= 0 || !usable_name(service))
        return -1;
    reg::Key key = nullptr;
    if (reg::open_key(reg::local_machine(), parameters_key(service).c_str(), &key) != 0)
        return -1;
    std::uint32_t type = 0;
    std::uint32_t got = static_cast<std::uint32_t>(size);
    long rc = reg::query_value(key, "ConfPath", &type, buf, &got);
    reg::close_key(key);
    if (rc != 0 || type != reg::kTypeString || got == 0 || buf[got - 1] != '\0') {
        buf[0] = '\0';
        return -1;
    }
    return 0;
}

API_EXPORT(int) ap_registry_set_service_conf(const char* file, const char* service) {
    namespace reg = pyxplat::reg;
    if (!file || !usable_name(service))
        return -1;
    reg::Key key = nullptr;
    if (reg::create_key(reg::local_machine(), parameters_key(service).c_str(), &key) != 0)
        return -1;
    long rc = reg::set_value(key, "ConfPath", reg::kTypeString, file,
                             static_cast<std::uint32_t>(std::strlen(file) + 1));
    reg::close_key(key);
    return rc == 0 ? 0 : -1;
}

}  // extern "C"
