// PKCS11Manager: one cryptoki library, as the core's PYXPKCS11Manager.
#ifndef PYXTOKEN_PKCS11MANAGER_H
#define PYXTOKEN_PKCS11MANAGER_H

#include "p11library.h"
#include "pyxpkcs11.h"

namespace pyxtoken {

class PKCS11Manager : public PYXPKCS11Manager {
public:
    // Loads the library (or shares the one loaded); its exceptions pass on.
    explicit PKCS11Manager(const PYXString& dllName);
    PKCS11Manager(const PKCS11Manager& other);
    ~PKCS11Manager() override;

    PYXPKCS11Manager* duplicate() const override;
    PYXSlotManager* getSlotManager(std::uint32_t slotId) const override;
    std::uint32_t getSlotCount() const override;
    std::vector<std::uint32_t> getSlotList() const override;
    PYXString getLibraryDescription() const override;
    PYXString getManufacturer() const override;
    PYXString getDllName() const override;
    PYXString getVersion() const override;

    bool isKindOf(const PYXString& name) const override;
    PYXString getInstanceName() const override;
    static PYXString getClassName();

private:
    CK_INFO info() const;

    LibraryRef m_lib;
};

}  // namespace pyxtoken

#endif
