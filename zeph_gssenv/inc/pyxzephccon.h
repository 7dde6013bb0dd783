// Credential containers: key databases held in memory with a validation
// manager over their trusted certificates (PYXZEPHCConManager), and the
// usable keys that credentials carry (PYXZEPHContainerElement), made from
// key records by PYXZEPHContainerUtility. The manager has no lock of its
// own: callers hold the environment manager's lock.
#ifndef PYXZEPHCCON_H
#define PYXZEPHCCON_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <string>

#include "pyxexport.h"
#include "pyxzephnames.h"
#include "pyxzephoids.h"

class PYXASNKeyRecord;
class PYXASNKeyRecordContainer;
class PYXASNx509Certificate;
class PYXKRYKey;
class PYXVALManager;

// Minor statuses of the container, credential and environment work,
// beside the family's own (pyxzephnames.h).
constexpr unsigned PYXZEPH_NO_CONTAINER = 11;
constexpr unsigned PYXZEPH_NO_PRIVATE_KEY = 12;
constexpr unsigned PYXZEPH_BAD_KEYRING_TYPE = 13;
constexpr unsigned PYXZEPH_KEYRING_EXCEPTION = 14;
constexpr unsigned PYXZEPH_CONTAINER_IN_USE = 16;
constexpr unsigned PYXZEPH_CRED_IN_USE = 17;
constexpr unsigned PYXZEPH_CRED_EXPIRED = 18;
constexpr unsigned PYXZEPH_NO_CERTIFICATE = 19;
constexpr unsigned PYXZEPH_IDU_IN_PROGRESS = 22;
constexpr unsigned PYXZEPH_CRED_GONE = 39;
constexpr unsigned PYXZEPH_NO_ENV = 40;

// The major statuses the utility answers (the C API's values).
#ifndef GSS_S_COMPLETE
#define GSS_S_COMPLETE 0x00000000u
#endif
#ifndef GSS_S_BAD_NAME
#define GSS_S_BAD_NAME 0x00020000u
#endif
#ifndef GSS_S_FAILURE
#define GSS_S_FAILURE 0x000D0000u
#endif

// Credential usages, each a bit of the 32-bit usage value.
#ifndef ZEPH_CRED_USAGE_ENCRYPT
#define ZEPH_CRED_USAGE_ENCRYPT 0x08u
#define ZEPH_CRED_USAGE_DECRYPT 0x10u
#define ZEPH_CRED_USAGE_SIGN 0x20u
#define ZEPH_CRED_USAGE_VERIFY 0x40u
#endif

// Buffers that hold passwords: the toolkit heap, wiped before they are freed.
class PYX_EXPORT PYXZEPHSecret {
public:
    // A new descriptor of length bytes whose value holds them and a zero;
    // null when memory runs out.
    static gss_buffer_t copy(const void* bytes, std::size_t length);
    // Wipes and frees the value and the descriptor; null is ignored.
    static void release(gss_buffer_t buffer);
    // n zeroed bytes, or null.
    static char* allocate(std::size_t n);
    static void release(char* bytes, std::size_t n);

private:
    PYXZEPHSecret() = delete;
};

// One usable key of a credential. It owns its certificate, key and label.
class PYX_EXPORT PYXZEPHContainerElement {
public:
    PYXZEPHContainerElement();
    virtual ~PYXZEPHContainerElement();
    PYXZEPHContainerElement(const PYXZEPHContainerElement&) = delete;
    PYXZEPHContainerElement& operator=(const PYXZEPHContainerElement&) = delete;

    // Each sets status to 0 and answers the field.
    PYXASNx509Certificate* GetCertificate(unsigned& status) const;
    PYXKRYKey* GetPrivateKey(unsigned& status) const;
    gss_buffer_t GetLabel(unsigned& status) const;
    std::int32_t GetKeyUsageBitmask(unsigned& status) const;

    // Each takes the value over (replacing and freeing the one held) and answers 0.
    unsigned SetCertificate(PYXASNx509Certificate* certificate);
    unsigned SetPrivateKey(PYXKRYKey* key);
    // A descriptor and value from malloc.
    unsigned SetLabel(gss_buffer_t label);
    unsigned SetKeyUsageBitmask(std::int32_t mask);

private:
    PYXASNx509Certificate* m_certificate;
    PYXKRYKey* m_key;
    gss_buffer_t m_label;
    std::int32_t m_usage;
};

typedef std::deque<PYXZEPHContainerElement*> PYXZEPHContainer;

class PYX_EXPORT PYXZEPHCConManager {
public:
    PYXZEPHCConManager();
    // What is still registered is kept: the libraries below may be gone.
    ~PYXZEPHCConManager();
    PYXZEPHCConManager(const PYXZEPHCConManager&) = delete;
    PYXZEPHCConManager& operator=(const PYXZEPHCConManager&) = delete;

    // Registers the records (taken over on success) with copies of the name
    // and password: 0, 1 no memory, 14 or 1 when the validation set-up fails.
    unsigned insert(PYXASNKeyRecordContainer* records, gss_buffer_t name, gss_buffer_t password,
                    std::uint32_t& key);
    // 0; 16 while a credential of the container exists; 11 not registered.
    unsigned remove(std::uint32_t key);
    bool handleIsValid(std::uint32_t key) const;
    // The container's own objects, not copies: 0 or 11.
    unsigned getCredContDBMgrPtr(std::uint32_t key, PYXASNKeyRecordContainer*& records) const;
    PYXVALManager* getValManager(std::uint32_t key) const;
    unsigned getCredContName(std::uint32_t key, gss_buffer_t& name) const;
    unsigned getCredContPassword(std::uint32_t key, gss_buffer_t& password) const;
    unsigned getCount() const;

    // The key a container handle's 4 bytes hold; 0 for anything else.
    static std::uint32_t keyOf(gss_buffer_t handle);

#ifdef PYX_ZEPHENV_TEST_HOOKS
    void setLastKey(std::uint32_t last);
#endif

private:
    struct ccElement;
    ccElement* find(std::uint32_t key) const;
    static PYXVALManager* makeValidation(const PYXASNKeyRecordContainer& records);

    std::list<ccElement*> m_list;  // newest first
    std::uint32_t m_lastKey;
    bool m_wrapped;
};

class PYX_EXPORT PYXZEPHContainerUtility {
public:
    // Appends an element for each usable key record (or for the first one
    // labelled label): GSS_S_COMPLETE, GSS_S_BAD_NAME (label not found) or
    // GSS_S_FAILURE with the reason in minor.
    static OM_uint32 BuildZEPHContainerWithRecords(unsigned* minor, PYXZEPHCConManager& manager,
                                                   gss_buffer_t containerHandle,
                                                   PYXZEPHContainer* elements,
                                                   PYXASNKeyRecordContainer* records,
                                                   std::uint32_t usage, gss_buffer_t label);
    // Deletes every element and the list: 0, or 10 when an element was null.
    static unsigned DestroyZEPHContainer(unsigned* minor, PYXZEPHContainer* elements);

    // Where reading a KeyUsage extension failed.
    enum KeyUsageStep { KU_OK = 0, KU_EXTN_VALUE, KU_READ, KU_GET_VALUE };
    // The KeyUsage bits of a certificate, -1 without the extension.
    static KeyUsageStep readKeyUsage(const PYXASNx509Certificate& certificate,
                                     std::int32_t& bits);
    // A copy through DER.
    static PYXASNx509Certificate* copyCertificate(const PYXASNx509Certificate& certificate);
    // The record's private key decrypted with the password (a NUL-ended
    // text); raises the toolkit's exceptions.
    static PYXKRYKey* decryptKey(const PYXASNKeyRecord& record, gss_buffer_t password);
    // The label as a zero-terminated text.
    static std::string labelOf(const PYXASNKeyRecord& record);

private:
    PYXZEPHContainerUtility() = delete;
};

#endif
