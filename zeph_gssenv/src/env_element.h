// The records of the environment manager's list, shared by its list and
// lookup halves.
#ifndef ENV_ELEMENT_H
#define ENV_ELEMENT_H

#include <list>
#include <vector>

#include "pyxzephenv.h"

struct PYXZEPHEnvManager::blobEntry {
    std::uint32_t key = 0;
    std::uint32_t index = 0;
    PYXZEPHBlob* blob = nullptr;
};

// A key record's recipient state; null while a call has it.
struct PYXZEPHEnvManager::keptState {
    const PYXASNKeyRecord* record = nullptr;
    PYXZEPHRecipientState* state = nullptr;
};

struct PYXZEPHEnvManager::enElement {
    PYXZEPHSignerCallbacks callbacks = {nullptr, nullptr, nullptr};
    std::uint32_t handle = 0;
    std::uint32_t credHandle = 0;
    gss_OID_set services = nullptr;
    std::list<blobEntry*> blobs;  // newest first
    // The records cannot change while the environment lives, so a record's
    // state stays right for it.
    std::vector<keptState> kept;
    std::uint64_t serial = 0;

    blobEntry* findBlob(std::uint32_t key, std::uint32_t index) const {
        for (blobEntry* b : blobs)
            if (b->key == key && b->index == index)
                return b;
        return nullptr;
    }

    keptState* findKept(const PYXASNKeyRecord* record) {
        for (keptState& k : kept)
            if (k.record == record)
                return &k;
        return nullptr;
    }

    ~enElement() {
        for (blobEntry* b : blobs) {
            delete b->blob;
            delete b;
        }
        for (keptState& k : kept)
            delete k.state;
    }
};

#endif
