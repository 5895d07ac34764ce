#pragma once

#include "rtmfp/RtmfpList.h"

// Park-Miller minimal standard generator; chooses skip-list levels without a system call.
class MinstdGenerator : public RtmfpObject {
public:
    static constexpr uint32_t kMaximum = 0x7fffffff;
    // A per-object start that does not hang on the heap layout: the object's serial, spread over
    // the generator's range (never 0, which would repeat itself).
    MinstdGenerator() : m_state(serial() * 2654435761u % kMaximum + 1) {}
    uint32_t next();
    static uint32_t maximum() { return kMaximum; }
    void setSeed(uint64_t seed) { m_state = seed; }

private:
    uint64_t m_state;
};

using KeyLess = bool (*)(const void* a, const void* b);
using KeyEqual = bool (*)(const void* a, const void* b);

class SetComparator : public RtmfpObject {
public:
    // Both functions are mandatory: the process ends without them.
    SetComparator(KeyLess less, KeyEqual equal);
    bool less(const void* a, const void* b) const { return m_less(a, b); }
    bool equal(const void* a, const void* b) const { return m_equal(a, b); }

private:
    KeyLess m_less;
    KeyEqual m_equal;
};

// Comparators the library passes to its collections.
bool pointerLess(const void* a, const void* b);
// Counted objects (RtmfpObject items) in creation order: a reproducible order of identities.
bool objectLess(const void* a, const void* b);
bool pointerEquals(const void* a, const void* b);
bool bufferLessByHash(const void* a, const void* b);  // RtmfpBuffer keys
bool bufferEquals(const void* a, const void* b);
bool lessU64(const void* a, const void* b);  // pointed-to uint64_t keys
bool equalU64(const void* a, const void* b);

// An ordered set on a skip list of at most 20 levels. The order may be by hash, which is not
// total: keys that are neither less nor equal are kept side by side.
class SortedSet : public RtmfpObject {
public:
    using ItemFunction = RtmfpList::ItemFunction;
    using Visit = bool (*)(void* item, void* context);

    static constexpr int32_t kMaxLevels = 20;

    SortedSet(KeyLess less, KeyEqual equal, ItemFunction retain, ItemFunction release, bool unique = false);
    SortedSet(SetComparator* comparator, bool ownComparator, ItemFunction retain, ItemFunction release,
              bool unique = false);
    ~SortedSet() override;

    virtual const void* keyOf(void* item) const { return item; }

    bool add(void* item);
    void* find(const void* key) const;
    bool contains(const void* key) const { return findNode(key) != nullptr; }
    void* first() const { return m_head->next[0] != nullptr ? m_head->next[0]->item : nullptr; }
    int32_t count() const { return m_count; }
    int32_t level() const { return m_level; }

    bool remove(const void* key);
    // Removes the item whose key is this very object.
    bool removeIdentical(void* item);
    bool removeFirst();
    void clear();

    bool addAll(const SortedSet* other);
    bool addAllFromList(const RtmfpList* list);
    bool appendToList(RtmfpList* list) const;

    // In ascending order until the function answers false.
    void forEach(Visit visit, void* context) const;
    // Over a retained copy, so that the function may add and remove items meanwhile.
    void forEachSafe(Visit visit, void* context, ItemFunction retain, ItemFunction release) const;

    void setLevelSeed(uint64_t seed) { m_levels.setSeed(seed); }

private:
    struct Node {
        void* item;
        int32_t level;
        Node* next[1];
    };
    static Node* newNode(int32_t level);
    void init();
    void searchPath(const void* key, Node** update) const;
    Node* findNode(const void* key) const;
    bool removeMatching(const void* key, bool identical);
    void unlinkNode(Node* node, Node* levelZeroPrev, Node** update);

    SetComparator* m_comparator;
    bool m_ownsComparator;
    bool m_unique;
    ItemFunction m_retain;
    ItemFunction m_release;
    int32_t m_count = 0;
    int32_t m_level = 0;
    Node* m_head = nullptr;
    MinstdGenerator m_levels;
};

// Holds a retained key and a retained value.
class MapEntry : public RtmfpObject {
public:
    MapEntry(RtmfpObject* key, RtmfpObject* value);
    ~MapEntry() override;
    virtual const void* key() const { return m_key; }
    RtmfpObject* keyObject() const { return m_key; }
    RtmfpObject* value() const { return m_value; }

private:
    RtmfpObject* m_key;
    RtmfpObject* m_value;
};

// A unique sorted set of entries.
class SortedMap : public SortedSet {
public:
    using VisitEntry = bool (*)(const void* key, RtmfpObject* value, void* context);

    SortedMap(KeyLess less, KeyEqual equal);
    const void* keyOf(void* item) const override { return static_cast<MapEntry*>(item)->key(); }

    RtmfpObject* get(const void* key) const;
    bool put(RtmfpObject* key, RtmfpObject* value);
    bool remove(const void* key) { return SortedSet::remove(key); }
    void forEach(VisitEntry visit, void* context) const;
    void forEachSafe(VisitEntry visit, void* context) const;

protected:
    virtual MapEntry* newEntry(RtmfpObject* key, RtmfpObject* value);
    bool putEntry(MapEntry* entry);
};

class U64MapEntry : public MapEntry {
public:
    U64MapEntry(uint64_t key, RtmfpObject* value) : MapEntry(nullptr, value), m_number(key) {}
    const void* key() const override { return &m_number; }

private:
    uint64_t m_number;
};

class U64Map : public SortedMap {
public:
    using VisitNumber = bool (*)(uint64_t key, RtmfpObject* value, void* context);

    U64Map() : SortedMap(lessU64, equalU64) {}
    RtmfpObject* get(uint64_t key) const { return SortedMap::get(&key); }
    bool put(uint64_t key, RtmfpObject* value);
    bool remove(uint64_t key) { return SortedMap::remove(&key); }
    void forEach(VisitNumber visit, void* context) const;
    void forEachSafe(VisitNumber visit, void* context) const;

protected:
    using SortedMap::newEntry;
    virtual MapEntry* newEntry(uint64_t key, RtmfpObject* value);
};
