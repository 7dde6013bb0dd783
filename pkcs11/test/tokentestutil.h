// Helpers of the provider's tests: the manager through connectPKCS11, the
// token's slot id, token key references and checks of raised exceptions.
#ifndef TOKENTESTUTIL_H
#define TOKENTESTUTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "pyxexception.h"
#include "pyxkrykey.h"
#include "pyxpkcs11.h"
#include "softhsmtoken.h"

namespace tokentest {

inline std::unique_ptr<PYXPKCS11Manager> connect_to(const char* library) {
    return std::unique_ptr<PYXPKCS11Manager>(PYXPKCS11Manager::connectPKCS11(library));
}

inline std::unique_ptr<PYXPKCS11Manager> connect() {
    return connect_to(kSoftHSM);
}

// The slot whose token has the label (SoftHSM2 moves a new token to a slot
// of its own, with a large id).
inline std::uint32_t slot_of(const PYXPKCS11Manager& manager, const std::string& label) {
    for (std::uint32_t id : manager.getSlotList()) {
        try {
            std::unique_ptr<PYXSlotManager> slot(manager.getSlotManager(id));
            if (std::string(slot->getLabel().c_str()) == label)
                return id;
        } catch (const PYXException&) {
            // A slot without an initialised token.
        }
    }
    ADD_FAILURE() << "no slot with the token " << label;
    return 0;
}

inline std::string bytes_of(const PYXBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

inline PYXBuffer buffer_of(const std::string& s) {
    return PYXBuffer(static_cast<unsigned>(s.size()),
                     reinterpret_cast<const unsigned char*>(s.data()));
}

// A private key kept on the token with that label under the id.
inline PYXKRYKey token_key(const std::string& label, const std::string& id) {
    PYXPKCS11ASNKeyRecord record(PYXString(label.c_str()), buffer_of(id));
    PYXBuffer blob = record.getBuffer();
    return PYXKRYKey(PYXKRYKey::TYPE_PRIVATE, PYXKRYKey::ALGORITHM_RSA, PYXKRYKey::FORMAT_PKCS11,
                     blob.get());
}

// The code and message of what f raised; code -1 when it raised nothing.
struct Raised {
    int code = -1;
    std::string message;
    std::string kind;
};

inline Raised raised(const std::function<void()>& f) {
    Raised r;
    try {
        f();
    } catch (const PYXException& e) {
        r.code = e.getError();
        r.message = e.getMessage().c_str();
        r.kind = e.getInstanceName().c_str();
    }
    return r;
}

}  // namespace tokentest

#endif
