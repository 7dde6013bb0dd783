// The attach information that tells a provider library's entry function
// which provider is wanted. The entry function tests the object's class by
// name; the provider copies what it keeps. PINs and login passwords are kept
// in sensitive buffers, wiped when their last holder lets go.
#ifndef PYXKRYATTACHINFO_H
#define PYXKRYATTACHINFO_H

#include <cstdint>

#include "pyxbuffer.h"
#include "pyxexport.h"
#include "pyxstring.h"

class PYX_EXPORT PYXKRYAttachInfo {
public:
    class PYX_EXPORT OBJECT {
    public:
        OBJECT();
        OBJECT(const OBJECT& other);
        virtual ~OBJECT();
        // Nothing to copy.
        OBJECT& operator=(const OBJECT& other);

        virtual OBJECT* duplicate() const = 0;
        // True for "PYXKRYAttachInfo::OBJECT" only.
        virtual bool isKindOf(const PYXString& name) const;
        virtual PYXString getInstanceName() const;
        static PYXString getClassName();
    };

    // The software provider.
    class PYX_EXPORT SOFTWARE : public OBJECT {
    public:
        SOFTWARE();
        SOFTWARE(const SOFTWARE& other);
        ~SOFTWARE() override;
        SOFTWARE& operator=(const SOFTWARE& other);

        OBJECT* duplicate() const override;
        bool isKindOf(const PYXString& name) const override;
        PYXString getInstanceName() const override;
        static PYXString getClassName();
    };

    // A PKCS #11 token: the vendor's cryptoki library, the slot, and the PIN
    // (empty: no login).
    class PYX_EXPORT PKCS11 : public OBJECT {
    public:
        PKCS11(const PYXString& dllName, unsigned int slotId, const PYXBuffer& pin);
        PKCS11(const PKCS11& other);
        ~PKCS11() override;
        PKCS11& operator=(const PKCS11& other);

        OBJECT* duplicate() const override;
        bool isKindOf(const PYXString& name) const override;
        PYXString getInstanceName() const override;
        static PYXString getClassName();

        const PYXString& getDllName() const;
        void setDllName(const PYXString& dllName);
        std::uint32_t getSlotId() const;
        void setSlotId(std::uint32_t slotId);
        const PYXBuffer& getPin() const;
        // The PIN's bytes are marked sensitive wherever they are shared.
        void setPin(const PYXBuffer& pin);

    private:
        PYXString m_dllName;
        std::uint32_t m_slotId;
        PYXBuffer m_pin;
    };

    // A CDSA cryptographic service provider; no provider accepts it.
    class PYX_EXPORT CDSA_CSP : public OBJECT {
    public:
        CDSA_CSP(const PYXBuffer& guid, const PYXBuffer& loginUserID,
                 const PYXBuffer& loginPassword);
        CDSA_CSP(const CDSA_CSP& other);
        ~CDSA_CSP() override;
        CDSA_CSP& operator=(const CDSA_CSP& other);

        OBJECT* duplicate() const override;
        bool isKindOf(const PYXString& name) const override;
        PYXString getInstanceName() const override;
        static PYXString getClassName();

        const PYXBuffer& getGUID() const;
        const PYXBuffer& getLoginUserID() const;
        const PYXBuffer& getLoginPassword() const;
        void setGUID(const PYXBuffer& guid);
        void setLoginUserID(const PYXBuffer& loginUserID);
        // The password's bytes are marked sensitive wherever they are shared.
        void setLoginPassword(const PYXBuffer& loginPassword);

    private:
        PYXBuffer m_guid;
        PYXBuffer m_loginUserID;
        PYXBuffer m_loginPassword;
    };

    // Three empty buffers. It keeps the base's duplicate, so a copy made that
    // way is a CDSA_CSP.
    class PYX_EXPORT ORVO_SOFTWARE_CSP : public CDSA_CSP {
    public:
        ORVO_SOFTWARE_CSP();
        ORVO_SOFTWARE_CSP(const ORVO_SOFTWARE_CSP& other);
        ~ORVO_SOFTWARE_CSP() override;
        ORVO_SOFTWARE_CSP& operator=(const ORVO_SOFTWARE_CSP& other);

        bool isKindOf(const PYXString& name) const override;
        PYXString getInstanceName() const override;
        static PYXString getClassName();
    };

private:
    PYXKRYAttachInfo();
    ~PYXKRYAttachInfo();
};

#endif
