// The records of the environment manager's list, shared by its list and
// lookup halves.
#ifndef ENV_ELEMENT_H
#define ENV_ELEMENT_H

#include <list>

#include "pyxzephenv.h"

struct PYXZEPHEnvManager::blobEntry {
    std::uint32_t key = 0;
    std::uint32_t index = 0;
    PYXZEPHBlob* blob = nullptr;
};

struct PYXZEPHEnvManager::enElement {
    PYXZEPHSignerCallbacks callbacks = {nullptr, nullptr, nullptr};
    std::uint32_t handle = 0;
    std::uint32_t credHandle = 0;
    gss_OID_set services = nullptr;
    std::list<blobEntry*> blobs;  // newest first

    blobEntry* findBlob(std::uint32_t key, std::uint32_t index) const {
        for (blobEntry* b : blobs)
            if (b->key == key && b->index == index)
                return b;
        return nullptr;
    }

    ~enElement() {
        for (blobEntry* b : blobs) {
            delete b->blob;
            delete b;
        }
    }
};

#endif
