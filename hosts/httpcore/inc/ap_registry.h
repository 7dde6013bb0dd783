// The configuration file of a server installed as a service: the value
// "ConfPath" under "SYSTEM\CurrentControlSet\Services\<service>\Parameters".
#ifndef AP_REGISTRY_H
#define AP_REGISTRY_H

#include "httpd.h"

AP_BEGIN_DECLS

// 0 with the file in buf (size bytes with the terminator), -1 when there is
// none or it does not fit.
API_EXPORT(int) ap_registry_get_service_conf(pool* p, char* buf, int size, const char* service);
// 0 when stored, -1 when the key could not be made or written.
API_EXPORT(int) ap_registry_set_service_conf(const char* file, const char* service);

AP_END_DECLS

#endif
