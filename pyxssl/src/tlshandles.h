// The table behind the C API's 32-bit handles: a handle is a slot index and a
// generation, never an address, so a closed or stale handle is recognised.
#ifndef TLSHANDLES_H
#define TLSHANDLES_H

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// What a handle names; the kind is checked at every lookup.
class TLSHandleObject {
public:
    enum class Kind { Environment, Socket };
    explicit TLSHandleObject(Kind kind) : m_kind(kind) {}
    virtual ~TLSHandleObject();
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class TLSHandleTable {
public:
    static constexpr unsigned kIndexBits = 20;
    static constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
    static constexpr std::uint32_t kGenerationMask = (1u << (32 - kIndexBits)) - 1;

    // 0 when the table is full.
    std::uint32_t add(std::shared_ptr<TLSHandleObject> object);
    // Null for 0, a closed, stale or foreign handle, or one of the other kind.
    std::shared_ptr<TLSHandleObject> find(std::uint32_t handle, TLSHandleObject::Kind kind) const;
    // Takes the object out of the table; null as find.
    std::shared_ptr<TLSHandleObject> remove(std::uint32_t handle, TLSHandleObject::Kind kind);
    // At process exit: keeps what callers left open alive for good instead of
    // destroying it, since the libraries an environment closes through may
    // already have torn down their own objects.
    void abandon();

private:
    struct Slot {
        std::uint32_t generation = 0;
        std::shared_ptr<TLSHandleObject> object;
    };
    const Slot* slotOf(std::uint32_t handle, TLSHandleObject::Kind kind) const;

    mutable std::mutex m_mutex;
    std::vector<Slot> m_slots{1};  // slot 0 is never used, so no handle is 0
    std::deque<std::uint32_t> m_free;  // oldest first: a slot rests long before reuse
};

#endif
