#include "platerror.h"

#include <cerrno>

namespace pyxplat {

namespace {
thread_local int t_lastError = 0;
}

int last_error() {
    return t_lastError;
}

void set_last_error(int error) {
    t_lastError = error;
}

int set_last_error_from_errno() {
    t_lastError = errno;
    return t_lastError;
}

}  // namespace pyxplat
