#pragma once

#include <climits>
#include <cstdint>

class PurgeableCache;
class SBitmap;

// A purgeable-memory record: what a cache of the player counts and may purge, and, for a bitmap,
// what brings its pixels back after a purge.
class PurgeableCacheEntry {
public:
    virtual ~PurgeableCacheEntry();
    // Fills the bitmap's (again allocated) pixels; false when they cannot be had.
    virtual bool RestoreBits(SBitmap* bitmap) = 0;
    // Frees what the entry counts; the cache calls it to make room. The default frees nothing.
    virtual void Purge() {}
    // Whether Purge may run now; an entry that says no stays counted.
    virtual bool CanPurge() const { return true; }

    // Links the entry at the head of the cache (moving it there when linked) and counts its size
    // under its category when it was not linked.
    void Touch(PurgeableCache* cache);
    // Takes it out and uncounts it; the entry remembers its cache.
    void Unlink();
    bool IsLinked() const { return m_linked; }
    PurgeableCache* Cache() const { return m_cache; }

    int32_t m_category = 0;
    int64_t m_size = 0;
    uint32_t m_stamp = 0;  // the cache's use count when last marked used

private:
    friend class PurgeableCache;
    PurgeableCache* m_cache = nullptr;
    bool m_linked = false;
    PurgeableCacheEntry* m_prev = nullptr;
    PurgeableCacheEntry* m_next = nullptr;
};

// The player's list of purgeable entries, most recently used first, with the bytes counted per
// category and a limit that purging from the least recently used end keeps.
class PurgeableCache {
public:
    static constexpr int32_t kCategories = 16;

    PurgeableCache() = default;
    ~PurgeableCache();  // unlinks what is still linked; its entries must not outlive it
    PurgeableCache(const PurgeableCache&) = delete;
    PurgeableCache& operator=(const PurgeableCache&) = delete;

    // Moves the entry to the head and stamps it with the current use count; null does nothing.
    void MarkUsed(PurgeableCacheEntry* entry);
    void NextUse() { ++m_useCount; }
    uint32_t UseCount() const { return m_useCount; }

    // Purges least recently used entries other than keep until bytes more fit under the limit;
    // false when they still do not.
    bool MakeRoom(int64_t bytes, const PurgeableCacheEntry* keep);
    // Purges every entry that may be purged (the heap asked for memory back).
    void PurgeAll();

    PurgeableCacheEntry* Head() const { return m_head; }
    int64_t TotalBytes() const { return m_total; }
    int64_t CategoryBytes(int32_t category) const;
    int64_t m_limit = INT64_MAX;

private:
    friend class PurgeableCacheEntry;
    void Link(PurgeableCacheEntry* entry);
    void Remove(PurgeableCacheEntry* entry);

    PurgeableCacheEntry* m_head = nullptr;
    PurgeableCacheEntry* m_tail = nullptr;
    uint32_t m_useCount = 0;
    int64_t m_total = 0;
    int64_t m_bytes[kCategories] = {};
};
