#include "linknet.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "platsettings.h"
#include "qvllog.h"

unsigned link_hex32(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p));
}

void link_set_option(int sd, int level, int option, const char* text, qvl_logger* logger) {
    int one = 1;
    if (setsockopt(sd, level, option, &one, sizeof one) != 0)
        qvlu_log(logger, QVL_LOG_WARNING, text, errno);
}

std::int64_t link_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t link_deadline_ms() {
    return link_now_ms() + pyxplat::settings().linkIdleMs;
}

int link_ms_left(std::int64_t until_ms) {
    std::int64_t left = until_ms - link_now_ms();
    if (left <= 0)
        return 0;
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}
