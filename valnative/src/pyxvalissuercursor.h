// PYXValIssuerCursor: where the search for one certificate's issuer stands,
// so that a search resumed after backtracking never asks a source twice.
#ifndef PYXVALISSUERCURSOR_H
#define PYXVALISSUERCURSOR_H

#include "asnx509certificate.h"
#include "pyxvalsources.h"

class PYXValIssuerCursor {
public:
    PYXValIssuerCursor(PYXValSourceSet::const_iterator trustPoint,
                       PYXValSourceSet::const_iterator certSource);
    virtual ~PYXValIssuerCursor();
    PYXValIssuerCursor(const PYXValIssuerCursor&) = delete;
    PYXValIssuerCursor& operator=(const PYXValIssuerCursor&) = delete;

    // The next candidate not yet tried, or null; the caller's unless the
    // answer was lent.
    PYXASNx509Certificate* takePending();
    // A source's answer (owned from now on) replaces what was pending; lent:
    // its elements are the source's.
    void setPending(PYXASNCertificateContainer* answer, bool fromTrustPoint, bool lent = false);
    bool fromTrustPoint() const { return m_fromTrustPoint; }
    bool pendingLent() const { return m_lent; }

    PYXValSourceSet::const_iterator trustPoint;
    PYXValSourceSet::const_iterator certSource;
    unsigned int extraIndex;

private:
    PYXASNCertificateContainer* m_pending;
    bool m_fromTrustPoint;
    bool m_lent;
};

#endif
