// The state of one path validation (pyxchainstate.h).
#include "pyxchainstate.h"

#include "pyxexception.h"
#include "pyxtrace.h"

namespace {
const char kSource[] = __FILE_NAME__;
}

PYXChainState::PYXChainState(std::uint32_t n) : m_pathLength(n), m_position(1) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXChainState::ctor");
    if (n == 0) {
        throw PYXException(kSource, __LINE__, PYX_ERR_INVALID_ARGUMENT, "");
    }
}

PYXChainState::~PYXChainState() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXChainState::dtor");
}

void PYXChainState::setPosition(std::uint32_t p) {
    if (p != 0 && p <= m_pathLength) {
        m_position = p;
    }
}
