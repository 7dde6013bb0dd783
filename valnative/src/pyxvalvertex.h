// PYXValVertex: one certificate on a path under construction, with where
// the search for its issuer stands. PYXValPKIXVertex takes only CA
// certificates as issuers.
#ifndef PYXVALVERTEX_H
#define PYXVALVERTEX_H

#include "pyxbuffer.h"
#include "pyxvalcert.h"
#include "pyxvalissuercursor.h"

class PYXValVertex {
public:
    // Takes both over; cursor is null for a trust anchor. A null
    // certificate object raises PYXException 571002.
    PYXValVertex(PYXValCert* certificate, PYXValIssuerCursor* cursor);
    virtual ~PYXValVertex();
    PYXValVertex(const PYXValVertex&) = delete;
    PYXValVertex& operator=(const PYXValVertex&) = delete;

    // Whether candidate may have issued this vertex's certificate.
    virtual bool couldBeMyIssuer(const PYXASNx509Certificate& candidate) const;
    // Whether candidate's SubjectKeyIdentifier equals this certificate's
    // authority key identifier (both present); never traces or throws.
    bool keyIdMatches(const PYXASNx509Certificate& candidate) const;

    PYXValCert& getCert() const { return *m_certificate; }
    PYXValIssuerCursor* getCursor() const { return m_cursor; }
    const PYXBuffer& getAuthorityKeyID() const { return m_authorityKeyID; }

protected:
    void setAKIDEncoding();

private:
    PYXValCert* m_certificate;
    PYXValIssuerCursor* m_cursor;
    PYXBuffer m_authorityKeyID;
};

class PYXValPKIXVertex : public PYXValVertex {
public:
    PYXValPKIXVertex(PYXValCert* certificate, PYXValIssuerCursor* cursor);
    ~PYXValPKIXVertex() override;

    bool couldBeMyIssuer(const PYXASNx509Certificate& candidate) const override;
};

#endif
