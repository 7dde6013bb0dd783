// An in-memory PKCS #11 token behind the core's interfaces, for tests: one
// library of slots, each a store of certificates and keys. Managers and slot
// managers share the library they were made from; the algorithm factory a
// slot hands out is a scripted one that outlives both. Built into the test
// programs and into the test provider library, each with its own counters.
#ifndef TESTTOKEN_H
#define TESTTOKEN_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pyxpkcs11.h"
#include "scriptedfactory.h"

namespace testtoken {

struct CertObject {
    PYXBuffer der;
    std::string label;
};

struct KeyObject {
    PYXKRYKey key;
    std::string label;
};

struct Slot {
    std::uint32_t id = 0;
    std::string label;
    PYXBuffer pin;  // empty: any PIN logs in
    bool readOnly = false;
    bool loginRequired = true;
    bool loggedIn = false;
    std::vector<CertObject> certs;
    std::vector<KeyObject> keys;
};

struct Library {
    std::string description = "test token library";
    std::string manufacturer = "test";
    std::string version = "2.20 1.0";
    std::vector<Slot> slots;
    std::shared_ptr<coretest::FactoryScript> script = std::make_shared<coretest::FactoryScript>();
};

struct Counters {
    int managersMade = 0, managersDeleted = 0;
    int slotManagersMade = 0, slotManagersDeleted = 0;
    int iteratorsMade = 0, iteratorsDeleted = 0;
    int logins = 0, logouts = 0, factoriesMade = 0;
    std::string lastDllName;  // as the entry function received it
};

Counters& counters();
// What the next manager is made over; managers keep the library they got.
std::shared_ptr<Library>& library();
// A fresh library (slots 1 and 3, empty) and zero counters.
void reset();

PYXPKCS11Manager* make_manager(const PYXString& dllName);

// The provider's entry function: a PYXPKCS11ConnectInfo in, a new manager
// out; refuses a null or foreign argument as the real provider does.
void* pkcs11_entry(void* args);

}  // namespace testtoken

#endif
