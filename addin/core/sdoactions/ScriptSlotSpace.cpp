#include "core/sdoactions/ScriptSlotSpace.h"

#include <cstdlib>
#include <new>

#include "vm/memory/AsanPoison.h"

namespace {
constexpr size_t kWordBits = 64;
bool Bit(const std::vector<uint64_t>& bits, size_t i) { return (bits[i / kWordBits] >> (i % kWordBits)) & 1; }
void SetBit(std::vector<uint64_t>& bits, size_t i) { bits[i / kWordBits] |= uint64_t{1} << (i % kWordBits); }
void ClearBit(std::vector<uint64_t>& bits, size_t i) { bits[i / kWordBits] &= ~(uint64_t{1} << (i % kWordBits)); }
}  // namespace

ScriptSlotSpace::ScriptSlotSpace(size_t slotSize) : m_slotSize(slotSize), m_slotsPerSlab(kSlabBytes / slotSize) {}

ScriptSlotSpace::~ScriptSlotSpace() {
    for (auto& [base, slab] : m_slabs) {
        zvm::unpoisonMemory(slab.base, kSlabBytes);
        std::free(slab.base);
    }
}

void ScriptSlotSpace::NewSlab() {
    void* memory = std::aligned_alloc(kSlabBytes, kSlabBytes);
    if (memory == nullptr) throw std::bad_alloc();
    Slab slab;
    slab.base = static_cast<uint8_t*>(memory);
    const size_t words = (m_slotsPerSlab + kWordBits - 1) / kWordBits;
    slab.live.assign(words, 0);
    slab.marked.assign(words, 0);
    zvm::poisonMemory(slab.base, kSlabBytes);
    // Taken lowest first.
    for (size_t i = m_slotsPerSlab; i-- > 0;) m_free.push_back(slab.base + i * m_slotSize);
    m_slabs.emplace(reinterpret_cast<uintptr_t>(slab.base), std::move(slab));
}

void* ScriptSlotSpace::Take() {
    if (m_free.empty()) NewSlab();
    void* slot = m_free.back();
    m_free.pop_back();
    size_t index = 0;
    Slab* slab = SlabOf(reinterpret_cast<uintptr_t>(slot), &index);
    SetBit(slab->live, index);
    ++slab->liveCount;
    ++m_live;
    zvm::unpoisonMemory(slot, m_slotSize);
    return slot;
}

ScriptSlotSpace::Slab* ScriptSlotSpace::SlabOf(uintptr_t address, size_t* slot) const {
    auto found = m_slabs.find(address & ~(uintptr_t{kSlabBytes} - 1));
    if (found == m_slabs.end()) return nullptr;
    const size_t index = (address - found->first) / m_slotSize;
    if (index >= m_slotsPerSlab) return nullptr;
    *slot = index;
    return const_cast<Slab*>(&found->second);
}

void* ScriptSlotSpace::Find(uintptr_t address) const {
    size_t index = 0;
    const Slab* slab = SlabOf(address, &index);
    if (slab == nullptr || !Bit(slab->live, index)) return nullptr;
    return slab->base + index * m_slotSize;
}

bool ScriptSlotSpace::Mark(uintptr_t address) {
    size_t index = 0;
    Slab* slab = SlabOf(address, &index);
    if (slab == nullptr || !Bit(slab->live, index)) return false;
    SetBit(slab->marked, index);
    return true;
}

void ScriptSlotSpace::SweepWith(void* context, void (*drop)(void*, void*)) {
    m_free.clear();
    for (auto it = m_slabs.begin(); it != m_slabs.end();) {
        Slab& slab = it->second;
        for (size_t i = 0; i < m_slotsPerSlab; ++i) {
            if (!Bit(slab.live, i) || Bit(slab.marked, i)) continue;
            void* slot = slab.base + i * m_slotSize;
            drop(context, slot);
            zvm::poisonMemory(slot, m_slotSize);
            ClearBit(slab.live, i);
            --slab.liveCount;
            --m_live;
        }
        std::fill(slab.marked.begin(), slab.marked.end(), 0);
        if (slab.liveCount == 0) {
            zvm::unpoisonMemory(slab.base, kSlabBytes);
            std::free(slab.base);
            it = m_slabs.erase(it);
            continue;
        }
        for (size_t i = m_slotsPerSlab; i-- > 0;)
            if (!Bit(slab.live, i)) m_free.push_back(slab.base + i * m_slotSize);
        ++it;
    }
}

void ScriptSlotSpace::ForEachLiveWith(void* context, void (*visit)(void*, void*)) const {
    for (const auto& [base, slab] : m_slabs)
        for (size_t i = 0; i < m_slotsPerSlab; ++i)
            if (Bit(slab.live, i)) visit(context, slab.base + i * m_slotSize);
}
