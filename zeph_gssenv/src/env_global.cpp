// The three process-wide managers, made at load in this order and
// destroyed at unload in the reverse one; the clock.
#include <atomic>

#include "pyxzephenv.h"
#include "zephenvint.h"

namespace {

PYXZEPHCConManager s_ccMgr;
PYXZEPHCredManager s_crMgr;
PYXZEPHEnvManager s_enMgr;

#ifdef PYX_ZEPHENV_TEST_HOOKS
std::atomic<bool> s_fixed{false};
std::atomic<std::time_t> s_fixedTime{0};
#endif

}  // namespace

PYXZEPHCConManager& PYXZEPHGSSEnvGlobal::getCCMgr() const {
    return s_ccMgr;
}

PYXZEPHCredManager& PYXZEPHGSSEnvGlobal::getCRMgr() const {
    return s_crMgr;
}

PYXZEPHEnvManager& PYXZEPHGSSEnvGlobal::getENMgr() const {
    return s_enMgr;
}

namespace zephenv {

std::time_t now() {
#ifdef PYX_ZEPHENV_TEST_HOOKS
    if (s_fixed.load())
        return s_fixedTime.load();
#endif
    return std::time(nullptr);
}

#ifdef PYX_ZEPHENV_TEST_HOOKS
void fixTime(std::time_t t) {
    s_fixedTime.store(t);
    s_fixed.store(true);
}

void releaseTime() {
    s_fixed.store(false);
}
#endif

}  // namespace zephenv
