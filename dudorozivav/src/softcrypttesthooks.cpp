// The test build's hooks (softcrypttesthooks.h).
#include "softcrypttesthooks.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<bool> g_failArmed{false};
thread_local unsigned int t_failCountdown = 0;
thread_local int t_failStatus = 0;

// Written by static constructors only, which the loader runs one at a time;
// constant-initialised, so it is ready before the first of them.
char g_steps[256];

}  // namespace

void kit_fail_after(unsigned int calls, int status) {
    t_failCountdown = calls;
    t_failStatus = status;
    if (status != 0) {
        g_failArmed.store(true, std::memory_order_relaxed);
    }
}

int kit_injected_status() {
    if (!g_failArmed.load(std::memory_order_relaxed) || t_failStatus == 0) {
        return 0;
    }
    if (t_failCountdown > 0) {
        --t_failCountdown;
        return 0;
    }
    int status = t_failStatus;
    t_failStatus = 0;
    return status;
}

void softcrypt_note_startup(const char* step) {
    std::size_t used = std::strlen(g_steps);
    std::size_t need = std::strlen(step) + (used ? 2 : 0);
    if (used + need >= sizeof g_steps) {
        return;
    }
    if (used) {
        std::strcat(g_steps, ", ");
    }
    std::strcat(g_steps, step);
}

const char* softcrypt_startup_steps() {
    return g_steps;
}
