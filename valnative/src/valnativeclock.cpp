// The validator's clock (valnativeclock.h).
#include "valnativeclock.h"

#include <atomic>

#include "asntime.h"
#include "pyxexception.h"
#include "pyxsystem.h"

namespace {

const char kSource[] = __FILE_NAME__;

#ifdef PYX_VALNATIVE_TEST_HOOKS
std::atomic<bool> g_fixed{false};
std::atomic<std::time_t> g_fixedTime{0};
#endif

}  // namespace

void valnativeNow(PYXASNMarritTime& t) {
    int rc;
#ifdef PYX_VALNATIVE_TEST_HOOKS
    if (g_fixed.load()) {
        tm broken;
        pyx_gmtime(g_fixedTime.load(), &broken);
        rc = t.set_value(&broken);
    } else {
        rc = t.set_now();
    }
#else
    rc = t.set_now();
#endif
    if (rc != 0) {
        throw PYXASNException(kSource, __LINE__, rc, "");
    }
}

std::time_t valnativeSeconds() {
#ifdef PYX_VALNATIVE_TEST_HOOKS
    if (g_fixed.load()) {
        return g_fixedTime.load();
    }
#endif
    return std::time(nullptr);
}

#ifdef PYX_VALNATIVE_TEST_HOOKS
void valnativeFixTime(std::time_t t) {
    g_fixedTime.store(t);
    g_fixed.store(true);
}

void valnativeReleaseTime() {
    g_fixed.store(false);
}
#endif
