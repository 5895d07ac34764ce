#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class ScriptCounted;

// The objects of a heap that nothing counted reaches, waiting for a reap: 4 KB blocks of 512
// entries, an object's entry found by the index in its count word (bits 17-27 the block, bits 8-16
// the entry in it). An object that leaves the table leaves its entry cleared; a reap compacts the
// table, renumbering what stays.
class ScriptZeroCountTable {
public:
    static constexpr uint32_t kEntriesPerBlock = 512;
    static constexpr uint32_t kBlockBytes = kEntriesPerBlock * sizeof(void*);
    static_assert(kBlockBytes == 4096, "a block is 4 KB");
    static constexpr uint32_t kBlockShift = 9;
    // What the index bits of a count word reach.
    static constexpr uint32_t kMaxEntries = uint32_t{1} << 20;

    ScriptZeroCountTable() = default;
    ScriptZeroCountTable(const ScriptZeroCountTable&) = delete;
    ScriptZeroCountTable& operator=(const ScriptZeroCountTable&) = delete;
    ~ScriptZeroCountTable();

    void Add(ScriptCounted* object);
    void Remove(ScriptCounted* object);
    // The object at an index, null for a cleared entry or one past the used.
    ScriptCounted* At(uint32_t index) const {
        return index < m_used ? m_blocks[index >> kBlockShift][index & (kEntriesPerBlock - 1)] : nullptr;
    }
    // Entries used, cleared ones included, and the objects in them.
    uint32_t Used() const { return m_used; }
    uint32_t Live() const { return m_live; }
    uint32_t Blocks() const { return static_cast<uint32_t>(m_blocks.size()); }
    // Drops cleared entries, renumbering the objects that stay in their order.
    void Compact();
    size_t Compactions() const { return m_compactions; }

private:
    ScriptCounted*& Entry(uint32_t index) { return m_blocks[index >> kBlockShift][index & (kEntriesPerBlock - 1)]; }
    void Place(ScriptCounted* object, uint32_t index);

    std::vector<std::unique_ptr<ScriptCounted*[]>> m_blocks;
    uint32_t m_used = 0;
    uint32_t m_live = 0;
    size_t m_compactions = 0;
};
