// The directory (LDAP) interface: the connect information, the abstract
// manager a directory provider implements, and the binder connectDIR. The
// provider is a library outside the system, bound by entry name.
#ifndef PYXDIRMANAGER_H
#define PYXDIRMANAGER_H

#include <cstdint>

#include "asnbuffer.h"
#include "asncrl.h"
#include "asnx500name.h"
#include "asnx509certificate.h"
#include "pyxbuffer.h"
#include "pyxconststring.h"
#include "pyxexport.h"
#include "pyxstring.h"

class PYX_EXPORT PYXDIRConnectInfo {
public:
    enum LDAPVersion : std::int32_t {
        LDAP_VERSION_DEFAULT = 0,
    };
    enum LDAPErrorLevel : std::int32_t {
        LDAP_ERRORLEVEL_DEFAULT = 0,
    };

    // Host, port, the DN bound with and its password; the password is a
    // sensitive buffer from construction on.
    class PYX_EXPORT OBJECT {
    public:
        OBJECT(const PYXConstString& hostName, int portNumber, const PYXConstString& userDN,
               const PYXASNCBuffer& userPassword);
        // The copy keeps a sensitive password body of its own.
        OBJECT(const OBJECT& other);
        virtual ~OBJECT();
        // Shares the other's password body.
        OBJECT& operator=(const OBJECT& other);

        virtual OBJECT* duplicate() const = 0;
        virtual bool isKindOf(const PYXString& name) const;
        virtual PYXString getInstanceName() const;
        static PYXString getClassName();

        const PYXConstString& getHostName() const;
        int getPortNumber() const;
        const PYXConstString& getUserDN() const;
        const PYXBuffer& getUserPassword() const;
        void setHostName(const PYXConstString& hostName);
        void setPortNumber(int portNumber);
        void setUserDN(const PYXConstString& userDN);
        // Replaces the bytes; an empty view changes nothing.
        void setUserPassword(const PYXASNCBuffer& userPassword);

    private:
        PYXConstString m_hostName;
        int m_portNumber;
        PYXConstString m_userDN;
        PYXBuffer m_userPassword;
    };

    class PYX_EXPORT LDAP : public OBJECT {
    public:
        LDAP(const PYXConstString& hostName, int portNumber, const PYXConstString& userDN,
             const PYXASNCBuffer& userPassword, LDAPVersion version, LDAPErrorLevel errorLevel);
        LDAP(const LDAP& other);
        ~LDAP() override;
        LDAP& operator=(const LDAP& other);

        OBJECT* duplicate() const override;
        bool isKindOf(const PYXString& name) const override;
        PYXString getInstanceName() const override;
        static PYXString getClassName();

        LDAPVersion getVersion() const;
        LDAPErrorLevel getErrorLevel() const;
        void setVersion(LDAPVersion version);
        void setErrorLevel(LDAPErrorLevel errorLevel);

    private:
        LDAPVersion m_version;
        LDAPErrorLevel m_errorLevel;
    };

private:
    PYXDIRConnectInfo();
    ~PYXDIRConnectInfo();
};

// A directory that serves certificates and revocation lists by name. Every
// container answered is new and owned by the caller; an empty one means the
// directory holds nothing for the name.
class PYX_EXPORT PYXDIRManager {
public:
    virtual ~PYXDIRManager();

    virtual PYXDIRManager* duplicate() const = 0;
    virtual PYXASNCertificateContainer* getCACertificates(const PYXASNx500Name& name) = 0;
    virtual PYXASNCertificateContainer* getUserCertificates(const PYXASNx500Name& name) = 0;
    virtual PYXASNCRLContainer* getARLs(const PYXASNx500Name& name) = 0;
    virtual PYXASNCRLContainer* getCRLs(const PYXASNx500Name& name) = 0;
    // True unless the provider knows better.
    virtual bool validateConnection();

    virtual bool isKindOf(const PYXString& name) const;
    virtual PYXString getInstanceName() const;
    static PYXString getClassName();

    // Binds the provider through the library manager (entry "pyxdirldap");
    // a new manager owned by the caller.
    static PYXDIRManager* connectDIR(const PYXDIRConnectInfo::LDAP& info);

protected:
    PYXDIRManager();
};

#endif
