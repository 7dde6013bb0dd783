// Validation methods: what a validator works with. Each method carries
// prioritised sets of data sources (trust points; for X.509 and PKIX also
// certificate and CRL sources) and the algorithm factory that verifies
// signatures. A method keeps its own copies of the sets; the data sources and
// the factory stay the caller's and must outlive the validators built from it.
#ifndef PYXVALMETHOD_H
#define PYXVALMETHOD_H

#include "pyxexport.h"
#include "pyxstring.h"
#include "pyxvaltemplates.h"

class PYXDataSource;
class PYXKRYAlgorithmFactory;

typedef PYXPrioritySet<PYXDataSource*> PYXDataSourceSet;

class PYX_EXPORT PYXVALMethod {
public:
    class PYX_EXPORT OBJECT {
    public:
        // Not virtual: methods are destroyed through their own class.
        ~OBJECT();
        OBJECT(const OBJECT& other);
        OBJECT& operator=(const OBJECT& other);

        // True for "PYXVALMethod::OBJECT" only.
        virtual bool isKindOf(const PYXString& name) const;
        virtual PYXString getInstanceName() const;
        static PYXString getClassName();

        const PYXDataSourceSet& getTrustPointList() const;
        const PYXKRYAlgorithmFactory& getKryAlgFactory() const;

    protected:
        // Either may be null; a null factory is the default software factory.
        OBJECT(const PYXDataSourceSet* trustPoints, const PYXKRYAlgorithmFactory* factory);

    private:
        PYXDataSourceSet* m_trustPoints;
        const PYXKRYAlgorithmFactory* m_factory;
    };

    class PYX_EXPORT X509 : public OBJECT {
    public:
        explicit X509(const PYXDataSourceSet* trustPoints = nullptr,
                      const PYXDataSourceSet* certSources = nullptr,
                      const PYXDataSourceSet* crlSources = nullptr,
                      const PYXKRYAlgorithmFactory* factory = nullptr);
        X509(const X509& other);
        X509& operator=(const X509& other);

        bool isKindOf(const PYXString& name) const override;
        PYXString getInstanceName() const override;
        virtual ~X509();
        static PYXString getClassName();

        const PYXDataSourceSet& getCertDSList() const;
        const PYXDataSourceSet& getCrlDSList() const;

    private:
        PYXDataSourceSet* m_certSources;
        PYXDataSourceSet* m_crlSources;
    };

    class PYX_EXPORT PKIX : public X509 {
    public:
        explicit PKIX(const PYXDataSourceSet* trustPoints = nullptr,
                      const PYXDataSourceSet* certSources = nullptr,
                      const PYXDataSourceSet* crlSources = nullptr,
                      const PYXKRYAlgorithmFactory* factory = nullptr);
        PKIX(const PKIX& other);
        PKIX& operator=(const PKIX& other);

        bool isKindOf(const PYXString& name) const override;
        PYXString getInstanceName() const override;
        ~PKIX() override;
        static PYXString getClassName();
    };

private:
    PYXVALMethod();
    ~PYXVALMethod();
};

#endif
