#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

// Fixed-size slots for the legacy engine's collected values, in aligned slabs: any address inside a
// slot (a tagged value, a pointer to a member) finds the slot, so words of unknown meaning can be
// checked for a reference. Free slots are poisoned under AddressSanitizer.
class ScriptSlotSpace {
public:
    static constexpr size_t kSlabBytes = size_t{1} << 16;

    explicit ScriptSlotSpace(size_t slotSize);
    ~ScriptSlotSpace();
    ScriptSlotSpace(const ScriptSlotSpace&) = delete;
    ScriptSlotSpace& operator=(const ScriptSlotSpace&) = delete;

    // A live slot (its bytes are the caller's to construct).
    void* Take();
    // The live slot holding the address, or null.
    void* Find(uintptr_t address) const;
    // Marks the live slot holding the address; false when there is none.
    bool Mark(uintptr_t address);
    // Each live slot that no Mark reached goes to drop (which ends what the slot holds), then is
    // freed; marks are cleared. Slabs left empty go back to the system.
    template <typename Drop>
    void Sweep(Drop&& drop) {
        SweepWith(&drop, [](void* context, void* slot) { (*static_cast<Drop*>(context))(slot); });
    }
    // Each live slot, for the owner's end.
    template <typename Visit>
    void ForEachLive(Visit&& visit) const {
        ForEachLiveWith(&visit, [](void* context, void* slot) { (*static_cast<Visit*>(context))(slot); });
    }
    size_t LiveCount() const { return m_live; }
    size_t SlotSize() const { return m_slotSize; }

private:
    struct Slab {
        uint8_t* base = nullptr;
        std::vector<uint64_t> live;
        std::vector<uint64_t> marked;
        size_t liveCount = 0;
    };
    Slab* SlabOf(uintptr_t address, size_t* slot) const;
    void NewSlab();
    void SweepWith(void* context, void (*drop)(void*, void*));
    void ForEachLiveWith(void* context, void (*visit)(void*, void*)) const;

    size_t m_slotSize;
    size_t m_slotsPerSlab;
    std::unordered_map<uintptr_t, Slab> m_slabs;
    std::vector<void*> m_free;
    size_t m_live = 0;
};
