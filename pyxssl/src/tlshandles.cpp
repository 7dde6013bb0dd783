// The handle table (tlshandles.h).
#include "tlshandles.h"

TLSHandleObject::~TLSHandleObject() = default;

std::uint32_t TLSHandleTable::add(std::shared_ptr<TLSHandleObject> object) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::uint32_t index;
    if (!m_free.empty()) {
        index = m_free.front();
        m_free.pop_front();
    } else {
        if (m_slots.size() > kIndexMask)
            return 0;
        index = static_cast<std::uint32_t>(m_slots.size());
        m_slots.emplace_back();
    }
    Slot& slot = m_slots[index];
    // Generation 0 is skipped, so a slot's first handle differs from all later ones.
    slot.generation = (slot.generation + 1) & kGenerationMask;
    if (slot.generation == 0)
        slot.generation = 1;
    slot.object = std::move(object);
    return (slot.generation << kIndexBits) | index;
}

const TLSHandleTable::Slot* TLSHandleTable::slotOf(std::uint32_t handle,
                                                   TLSHandleObject::Kind kind) const {
    std::uint32_t index = handle & kIndexMask;
    std::uint32_t generation = handle >> kIndexBits;
    if (index == 0 || index >= m_slots.size())
        return nullptr;
    const Slot& slot = m_slots[index];
    if (!slot.object || slot.generation != generation || slot.object->kind() != kind)
        return nullptr;
    return &slot;
}

std::shared_ptr<TLSHandleObject> TLSHandleTable::find(std::uint32_t handle,
                                                      TLSHandleObject::Kind kind) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Slot* slot = slotOf(handle, kind);
    return slot ? slot->object : nullptr;
}

std::shared_ptr<TLSHandleObject> TLSHandleTable::remove(std::uint32_t handle,
                                                        TLSHandleObject::Kind kind) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!slotOf(handle, kind))
        return nullptr;
    std::uint32_t index = handle & kIndexMask;
    std::shared_ptr<TLSHandleObject> object = std::move(m_slots[index].object);
    m_slots[index].object.reset();
    m_free.push_back(index);
    return object;
}

void TLSHandleTable::abandon() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Reachable from a static, so leak checkers do not count it.
    static auto* kept = new std::vector<std::shared_ptr<TLSHandleObject>>;
    for (Slot& slot : m_slots) {
        if (slot.object)
            kept->push_back(std::move(slot.object));
    }
}
