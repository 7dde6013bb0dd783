// A transport library of the types that lie outside the system: it exports
// only sei_create_se_interface. Its verify fails for queues named "bad..."
// with the code 6, and every interface it makes is destroyed through it.
#include <cstdlib>
#include <cstring>

#include "qvlrecords.h"

namespace {

int verify(se_interface*, const char* queue, qvl_props*, qvl_logger*) {
    return queue && std::strncmp(queue, "bad", 3) == 0 ? 6 : 0;
}

int destroy(se_interface** iface, qvl_logger*) {
    if (!iface || !*iface)
        return QVL_INVALID_INPUT;
    std::free(*iface);
    *iface = nullptr;
    return QVL_SUCCESS;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int sei_create_se_interface(se_interface** iface,
                                                                              qvl_props* props,
                                                                              qvl_logger*) {
    if (!iface || !props)
        return QVL_INVALID_INPUT;
    *iface = static_cast<se_interface*>(std::calloc(1, sizeof(se_interface)));
    if (!*iface)
        return QVL_FAILURE;
    (*iface)->verify = verify;
    (*iface)->destroy = destroy;
    return QVL_SUCCESS;
}
