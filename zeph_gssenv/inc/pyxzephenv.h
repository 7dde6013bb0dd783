// IDUP environments (PYXZEPHEnvManager): a credential bound to granted
// services, with the state of multi-buffer calls (PYXZEPHBlob), the
// signer-certificate callbacks, the certificate and key lookups of the
// PKCS #7 builder, and the one lock of the three managers.
// PYXZEPHGSSEnvGlobal reaches the three process-wide managers. Lookups hand
// out copies that the caller deletes, never the managers' own objects.
#ifndef PYXZEPHENV_H
#define PYXZEPHENV_H

#include <cstdint>
#include <deque>
#include <functional>
#include <list>

#include "pyxbuffer.h"
#include "pyxexport.h"
#include "pyxmutex.h"
#include "pyxzephccon.h"
#include "pyxzephcred.h"
#include "pyxzephmemsource.h"

class PYXASNAlgorithmID;
class PYXASNBuffer;
class PYXASNInteger;
class PYXASNx500Name;
class PYXZEPHInternalName;
class PYXZEPHInternalNameSet;

// Where a blob is kept: a multi-buffer call's and a single-buffer call's.
#define PYXZEPH_BLOB_MULTI 235u
#define PYXZEPH_BLOB_SINGLE 236u
// A blob's sequence.
#define PYXZEPH_SEQUENCE_PROTECT 237u
#define PYXZEPH_SEQUENCE_UNPROTECT 238u

// What a protect makes from a recipient's certificate; the environment keeps
// it for the next protect to the same key record and deletes it with itself.
class PYX_EXPORT PYXZEPHRecipientState {
public:
    PYXZEPHRecipientState() = default;
    virtual ~PYXZEPHRecipientState();
    PYXZEPHRecipientState(const PYXZEPHRecipientState&) = delete;
    PYXZEPHRecipientState& operator=(const PYXZEPHRecipientState&) = delete;
};

// The signer-certificate callbacks of an environment, in the C record's order.
struct PYXZEPHSignerCallbacks {
    void (*store_cert)(gss_buffer_t key, gss_buffer_t cert);
    gss_buffer_t (*lookup_cert)(gss_buffer_t key);
    void (*free_cert)(gss_buffer_t cert);
};

// The state of one protection between calls. It owns what it is given.
class PYX_EXPORT PYXZEPHBlob {
public:
    PYXZEPHBlob();
    virtual ~PYXZEPHBlob();
    PYXZEPHBlob(const PYXZEPHBlob&) = delete;
    PYXZEPHBlob& operator=(const PYXZEPHBlob&) = delete;

    void SetSequence(unsigned sequence);
    unsigned GetSequence() const;
    void SetQOP(unsigned qop);
    unsigned GetQOP() const;
    void SetSignQOPAlgIn(unsigned qop);
    unsigned GetSignQOPAlgIn() const;
    // The setters below take the object over and free the one held.
    void SetQOS(PYXASNAlgorithmID* digest);
    PYXASNAlgorithmID* GetQOS() const;
    void SetProtection(unsigned operation);
    unsigned GetProtection() const;
    void SetIDU_PIDUChain(std::deque<PYXASNBuffer*>* chain);
    std::deque<PYXASNBuffer*>* GetIDU_PIDUChain() const;
    // Adds a piece at the chain's end (the chain made on first use) and
    // counts its bytes; false when memory runs out, the piece still the caller's.
    bool AppendToChain(PYXASNBuffer* piece);
    // The bytes of the pieces set or appended above.
    std::uint64_t GetChainBytes() const;
    void SetSigToken(PYXASNBuffer* token);
    PYXASNBuffer* GetSigToken() const;
    void SetTargetNames(PYXZEPHInternalNameSet* names);
    PYXZEPHInternalNameSet* GetTargetNames() const;

private:
    unsigned m_sequence;
    unsigned m_qop;
    unsigned m_signQop;
    PYXASNAlgorithmID* m_qos;
    unsigned m_protection;
    std::deque<PYXASNBuffer*>* m_chain;
    // Kept so that counting a long chain's bytes is not a walk per piece.
    std::uint64_t m_chainBytes;
    PYXASNBuffer* m_sigToken;
    PYXZEPHInternalNameSet* m_targets;
};

class PYX_EXPORT PYXZEPHEnvManager {
public:
    // Makes the lock.
    PYXZEPHEnvManager();
    // What is still registered is kept: the libraries below may be gone.
    ~PYXZEPHEnvManager();
    PYXZEPHEnvManager(const PYXZEPHEnvManager&) = delete;
    PYXZEPHEnvManager& operator=(const PYXZEPHEnvManager&) = delete;

    // Every operation below takes the lock for its own duration; the lock is
    // re-entrant for its holder, so callers may hold it around them.

    // The element takes the set: 0, or 1.
    unsigned insert(std::uint32_t credHandle, gss_OID_set services, std::uint32_t& envHandle);
    // Deletes the blobs and hands the set back: 0 or 6.
    unsigned remove(std::uint32_t envHandle, gss_OID_set& services);
    // The element's own set: 0 or 6.
    unsigned inquire(std::uint32_t envHandle, gss_OID_set& services);
    unsigned getServices(std::uint32_t envHandle, gss_OID_set& services);
    // The 32-bit usage of the environment's credential: 0 or 6.
    unsigned getCRUsage(std::uint32_t envHandle, std::uint32_t& usage);
    unsigned setSignerCertCallback(std::uint32_t envHandle, const PYXZEPHSignerCallbacks& callbacks);
    // The element's record, or null.
    const PYXZEPHSignerCallbacks* getSignerCertCallback(std::uint32_t envHandle);
    bool envExistsForThisCred(std::uint32_t credHandle);
    // 0; 40 no such environment; 39 its credential is gone; 18 expired.
    unsigned envValid(std::uint32_t envHandle);
    // 0; 6; 18; 22 an entry with that key and index exists; 1. Takes the blob on success.
    unsigned setBlob(std::uint32_t envHandle, std::uint32_t key, std::uint32_t index,
                     PYXZEPHBlob* blob);
    // The entry's own blob: 0; 6; 18.
    unsigned getBlob(std::uint32_t envHandle, std::uint32_t key, std::uint32_t index,
                     PYXZEPHBlob*& blob);
    // Deletes the entry and its blob, whatever the credential's state: 0 or 6.
    unsigned remBlob(std::uint32_t envHandle, std::uint32_t key, std::uint32_t index,
                     PYXZEPHBlob* blob);

    void lockEX();
    void unlockEX();
    void lockSH();
    void unlockSH();

    // The first element able to sign: 0; 6; 18; 4; 37; 1; 19.
    unsigned getSignerInfoFromCred(std::uint32_t envHandle, PYXASNx509Certificate*& certificate,
                                   PYXKRYKey*& key);
    // The credential's element of that issuer and serial, with its label.
    unsigned getInfoByIssuerAndSNFromCred(std::uint32_t envHandle, const PYXASNx500Name& issuer,
                                          const PYXASNInteger& serial,
                                          PYXASNx509Certificate*& certificate, PYXKRYKey*& key,
                                          PYXASNBuffer*& label);
    // The last key record of that issuer and serial fills certificate.
    unsigned getCertByIssuerAndSNFromAllCert(std::uint32_t envHandle, const PYXASNx500Name& issuer,
                                             const PYXASNInteger& serial,
                                             PYXASNx509Certificate& certificate);
    // The last key record labelled with the name's first label; key null
    // for a certificate without one.
    unsigned getInfoByLabelFromAllCert(std::uint32_t envHandle, PYXZEPHInternalName* name,
                                       PYXASNx509Certificate*& certificate, PYXKRYKey*& key);
    // The same record's certificate, handed to use under the lock; no key is
    // decrypted. use's status, or the lookup's as above.
    unsigned readCertByLabelFromAllCert(
        std::uint32_t envHandle, PYXZEPHInternalName* name,
        const std::function<unsigned(const PYXASNx509Certificate&)>& use);
    // The state kept for that same record, handed to use outside the lock
    // and to no other call meanwhile. make builds it from the record's
    // certificate under the lock when none is free (null with a status when
    // it cannot). The lookup's status, make's, or use's.
    unsigned useRecipientState(
        std::uint32_t envHandle, PYXZEPHInternalName* name,
        const std::function<PYXZEPHRecipientState*(const PYXASNx509Certificate&, unsigned&)>& make,
        const std::function<unsigned(PYXZEPHRecipientState&)>& use);
    bool checkCertByLabelFromAllCert(std::uint32_t envHandle, PYXZEPHInternalName* name,
                                     unsigned& status);
    // The path and a line feed, then per name (line-feed separated) the
    // label of the first record with that RFC 1779 subject and a line feed.
    unsigned getLabelByDNFromAllCert(std::uint32_t envHandle, gss_buffer_t names, PYXBuffer& out);
    bool certIsValid(std::uint32_t envHandle, const PYXASNx509Certificate& certificate);

    // A record's certificate (its own) and, for a record with a key, the key
    // decrypted with password (new): 0, 1, 37; raises the toolkit's exceptions.
    static unsigned getCertKeyFromRecord(PYXASNKeyRecord& record, gss_buffer_t password,
                                         PYXASNx509Certificate*& certificate, PYXKRYKey*& key);
    // Deep copies; a null key gives a null copy: 0 or 1.
    static unsigned makeCopy(const PYXASNx509Certificate& certificate, const PYXKRYKey* key,
                             PYXASNx509Certificate*& certificateCopy, PYXKRYKey*& keyCopy);

    unsigned getCount();

#ifdef PYX_ZEPHENV_TEST_HOOKS
    void setLastHandle(std::uint32_t last);
#endif

private:
    struct enElement;
    struct blobEntry;
    struct keptState;
    enElement* getElement(std::uint32_t envHandle) const;
    // getElement then credExpired: 0, 6 or 18.
    unsigned usableElement(std::uint32_t envHandle, enElement*& element) const;
    unsigned containerOf(std::uint32_t envHandle, std::uint32_t& key,
                         PYXASNKeyRecordContainer*& records);
    // The elements of a usable environment's credential: 0, 6 or 18.
    unsigned credElements(std::uint32_t envHandle, PYXZEPHContainer*& elements);
    // The last key record labelled with the name's first label: 0, 6, 18, 19.
    unsigned recordByLabel(std::uint32_t envHandle, PYXZEPHInternalName* name,
                           std::uint32_t& ccKey, PYXASNKeyRecord*& found);

    std::list<enElement*> m_list;  // newest first
    // Tells an element from a later one at the same address.
    std::uint64_t m_lastSerial;
    std::uint32_t m_lastHandle;
    bool m_wrapped;
    PYXMutex m_mutex;
};

// Holds the environment manager's lock for a scope.
class PYXZEPHEnvLock {
public:
    explicit PYXZEPHEnvLock(PYXZEPHEnvManager& manager) : m_manager(manager) { m_manager.lockEX(); }
    ~PYXZEPHEnvLock() { m_manager.unlockEX(); }
    PYXZEPHEnvLock(const PYXZEPHEnvLock&) = delete;
    PYXZEPHEnvLock& operator=(const PYXZEPHEnvLock&) = delete;

private:
    PYXZEPHEnvManager& m_manager;
};

// Made on the stack by every caller; answers the process-wide managers.
class PYX_EXPORT PYXZEPHGSSEnvGlobal {
public:
    PYXZEPHCConManager& getCCMgr() const;
    PYXZEPHCredManager& getCRMgr() const;
    PYXZEPHEnvManager& getENMgr() const;
};

#endif
