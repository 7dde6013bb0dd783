// The issuer search state (pyxvalissuercursor.h).
#include "pyxvalissuercursor.h"

#include "pyxtrace.h"

namespace {
const char kSource[] = __FILE_NAME__;
}

PYXValIssuerCursor::PYXValIssuerCursor(PYXValSourceSet::const_iterator trustPointAt,
                                       PYXValSourceSet::const_iterator certSourceAt)
    : trustPoint(trustPointAt),
      certSource(certSourceAt),
      extraIndex(0),
      m_pending(nullptr),
      m_fromTrustPoint(false),
      m_lent(false) {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXValIssuerCursor::ctor");
}

PYXValIssuerCursor::~PYXValIssuerCursor() {
    PYXTraceSentry sentry(kSource, __LINE__, PYXTRACE_VAL, "PYXValIssuerCursor::dtor");
    delete m_pending;
}

PYXASNx509Certificate* PYXValIssuerCursor::takePending() {
    if (!m_pending) {
        return nullptr;
    }
    return m_pending->pop_front();
}

void PYXValIssuerCursor::setPending(PYXASNCertificateContainer* answer, bool fromTrustPoint,
                                    bool lent) {
    delete m_pending;
    m_pending = answer;
    m_fromTrustPoint = fromTrustPoint;
    m_lent = lent;
}
