#pragma once

#include <cstdint>
#include <vector>

class CorePlayer;

// The live players: a compacting array whose holes are closed once no walk is in progress.
// Not locked itself: the core globals hold the registry lock around every call.
class PlayerRegistry {
public:
    void Add(CorePlayer* player);
    // False when the player is not registered.
    bool Remove(CorePlayer* player);
    bool Contains(const CorePlayer* player) const;
    // The first live entry from the cursor on, or null.
    CorePlayer* First() const;

    // Walk brackets: compaction waits until the outermost walk ends.
    void BeginIteration() { ++m_iterationDepth; }
    void EndIteration();

    int32_t count() const { return m_count; }
    int32_t capacity() const { return static_cast<int32_t>(m_slots.size()); }

private:
    void Compact();

    std::vector<CorePlayer*> m_slots;
    int32_t m_count = 0;  // slots in use, holes included
    int32_t m_iterationDepth = 0;
    bool m_needsCompaction = false;
    int32_t m_cursor = 0;
};
