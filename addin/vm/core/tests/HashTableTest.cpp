// Embedded hash tables: random operations against std::unordered_map with string and int keys,
// removals and dont-enum keys, the growth and rehash edges, probe chains across deletion markers
// and the enumeration order (ints first).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "CoreFixture.h"
#include "ObjectFixture.h"
#include "vm/core/EmbeddedHashTable.h"

namespace {

class HashTableTest : public CoreFixture {
protected:
    HeapHashTable* makeTable(int32_t capacity, bool dontEnum = false) {
        return new (gc()) HeapHashTable(capacity, dontEnum);
    }
};

class HashTableLimitTest : public ObjectFixture {};

// Past 2^27 atoms a table grows no further: script gets error 1000 through its toplevel; without
// one the heap's too-large-object abort ends the process.
TEST_F(HashTableLimitTest, GrowthPastTheLimitIsError1000ThroughTheToplevel) {
    EmbeddedHashTable::checkCapacity(EmbeddedHashTable::kMaxCapacity, toplevel);
    Thrown t = thrown([&] { EmbeddedHashTable::checkCapacity(EmbeddedHashTable::kMaxCapacity + 2, toplevel); });
    EXPECT_TRUE(t.threw);
    EXPECT_EQ(t.className, "Error");
    EXPECT_EQ(t.id, 1000);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(EmbeddedHashTable::checkCapacity(EmbeddedHashTable::kMaxCapacity + 2, nullptr), "");
}

}  // namespace

TEST_F(HashTableTest, GrowsAtTheLoadLimitAndRehashesInPlaceAfterRemovals) {
    HeapHashTable* heap = makeTable(5);
    EmbeddedHashTable& t = heap->table();
    EXPECT_EQ(t.capacity(), 16u);
    for (int i = 1; i <= 5; ++i) t.add(ZvmCore::intToAtom(i * 8), ZvmCore::intToAtom(i));
    EXPECT_EQ(t.capacity(), 16u);  // 5 x 6 = 30 < 32
    t.add(ZvmCore::intToAtom(48), ZvmCore::intToAtom(6));
    EXPECT_EQ(t.capacity(), 32u);  // 5 x 7 = 35 >= 32
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(t.get(ZvmCore::intToAtom(i * 8)), ZvmCore::intToAtom(i));

    // Keys 0 and 8 pairs apart share a chain: the second probes past the first.
    HeapHashTable* chainHeap = makeTable(16);
    EmbeddedHashTable& c = chainHeap->table();
    Atom first = ZvmCore::intToAtom(3), second = ZvmCore::intToAtom(3 + 32);
    c.add(first, ZvmCore::intToAtom(1));
    c.add(second, ZvmCore::intToAtom(2));
    EXPECT_EQ(c.remove(first), ZvmCore::intToAtom(1));
    EXPECT_TRUE(c.hasDeleted());
    EXPECT_EQ(c.get(second), ZvmCore::intToAtom(2));
    EXPECT_EQ(c.get(first), kUndefinedAtom);
    EXPECT_EQ(c.remove(first), kUndefinedAtom);
    // Re-added, the key goes to a new empty pair; the marker stays until the rehash drops it.
    int32_t before = c.find(first);
    c.add(first, ZvmCore::intToAtom(3));
    EXPECT_EQ(c.find(first), before);
    EXPECT_TRUE(c.hasDeleted());
    uint32_t capacity = c.capacity();
    c.rehash();
    EXPECT_EQ(c.capacity(), capacity);
    EXPECT_FALSE(c.hasDeleted());
    EXPECT_EQ(c.size(), 2u);
    EXPECT_EQ(c.get(first), ZvmCore::intToAtom(3));
    EXPECT_EQ(c.get(second), ZvmCore::intToAtom(2));
}

TEST_F(HashTableTest, EnumeratesIntKeysFirstThenOthersSkippingHiddenOnes) {
    HeapHashTable* heap = makeTable(8, true);
    void* held = heap;
    zvm::GCRoot root(gc(), &held, sizeof held);
    EmbeddedHashTable& t = heap->table();
    // Held by the table alone across the collection below.
    String* b = latin1("b");
    String* hidden = latin1("hidden");
    b->setInterned();
    t.add(b->toAtom(), ZvmCore::intToAtom(10));
    t.add(ZvmCore::intToAtom(2), ZvmCore::intToAtom(20));
    t.add(ZvmCore::intToAtom(1), ZvmCore::intToAtom(30));
    t.add(hidden->toAtom(), ZvmCore::intToAtom(40));
    t.setPropertyIsEnumerable(hidden->toAtom(), false);
    gc()->collect(false, true);

    std::vector<Atom> keys;
    for (int32_t i = t.nextNameIndex(0); i != 0; i = t.nextNameIndex(i)) keys.push_back(t.keyAt(i));
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(atomKind(keys[0]), kIntegerType);
    EXPECT_EQ(atomKind(keys[1]), kIntegerType);
    EXPECT_EQ(keys[2], b->toAtom());
    EXPECT_EQ(t.keyAt(4), Atom{kStringType});
    EXPECT_EQ(t.valueAt(4), kUndefinedAtom);
    // The hidden key is still there for find, remove and contains, not for an exact get.
    EXPECT_FALSE(t.propertyIsEnumerable(hidden->toAtom()));
    EXPECT_TRUE(t.propertyIsEnumerable(b->toAtom()));
    EXPECT_TRUE(t.contains(hidden->toAtom()));
    EXPECT_EQ(t.get(hidden->toAtom()), kUndefinedAtom);
    EXPECT_TRUE(static_cast<String*>(atomPtr(t.atoms()[t.find(hidden->toAtom())]))->equalsLatin1("hidden"));
    EXPECT_EQ(t.remove(hidden->toAtom()), ZvmCore::intToAtom(40));
    EXPECT_FALSE(t.contains(hidden->toAtom()));
    t.removeAt(1);
    EXPECT_EQ(t.size(), 4u);  // removed pairs count until the rehash
    t.rehash();
    EXPECT_EQ(t.size(), 2u);
}

TEST_F(HashTableTest, RandomOperationsAgreeWithAMap) {
    HeapHashTable* heap = makeTable(2, true);
    void* held = heap;
    zvm::GCRoot root(gc(), &held, sizeof held);
    EmbeddedHashTable& t = heap->table();
    std::mt19937 random(11);
    // Keys: ints (some negative) and interned-by-hand strings held only by the table.
    std::vector<Atom> keyPool;
    std::vector<std::string> names;
    for (int i = 0; i < 120; ++i) keyPool.push_back(ZvmCore::intToAtom(i * 37 - 600));
    for (int i = 0; i < 120; ++i) {
        String* s = keep(latin1("key" + std::to_string(i)));
        keyPool.push_back(s->toAtom());
    }
    std::unordered_map<Atom, int32_t> model;
    std::unordered_map<Atom, bool> hiddenModel;
    for (int step = 0; step < 20000; ++step) {
        Atom key = keyPool[random() % keyPool.size()];
        switch (random() % 6) {
        case 0:
        case 1:
        case 2: {
            auto v = static_cast<int32_t>(random() % 1000);
            String* value = latin1(std::to_string(v));
            t.add(key, value->toAtom());
            model[key] = v;
            break;
        }
        case 3:
            t.remove(key);
            model.erase(key);
            hiddenModel.erase(key);
            break;
        case 4:
            if (model.count(key) != 0) {
                bool hide = random() % 2 == 0;
                t.setPropertyIsEnumerable(key, !hide);
                hiddenModel[key] = hide;
            }
            break;
        case 5:
            if (step % 500 == 0) gc()->collect(false, true);
            break;
        }
    }
    gc()->collect(false, true);
    for (Atom key : keyPool) {
        auto it = model.find(key);
        ASSERT_EQ(t.contains(key), it != model.end());
        if (it == model.end()) continue;
        bool hidden = hiddenModel[key];
        EXPECT_EQ(t.propertyIsEnumerable(key), !hidden);
        Atom value = t.atoms()[t.find(key) + 1];
        ASSERT_EQ(atomKind(value), kStringType);
        EXPECT_TRUE(static_cast<String*>(atomPtr(value))->equalsLatin1(std::to_string(it->second).c_str()));
    }
    // Enumeration: every visible key once, ints first.
    size_t visible = 0;
    bool seenOther = false;
    for (int32_t i = t.nextNameIndex(0); i != 0; i = t.nextNameIndex(i)) {
        Atom key = t.keyAt(i);
        ASSERT_EQ(model.count(key), 1u);
        EXPECT_FALSE(hiddenModel[key]);
        if (atomKind(key) != kIntegerType) seenOther = true;
        EXPECT_FALSE(seenOther && atomKind(key) == kIntegerType);
        ++visible;
    }
    size_t expectedVisible = 0;
    for (auto& [key, v] : model) expectedVisible += hiddenModel[key] ? 0 : 1;
    EXPECT_EQ(visible, expectedVisible);
}

TEST_F(HashTableTest, WalkFollowsTheCachedPositionThroughRemovalsAndGrowth) {
    HeapHashTable* heap = makeTable(2);
    void* held = heap;
    zvm::GCRoot root(gc(), &held, sizeof held);
    EmbeddedHashTable& t = heap->table();
    constexpr int kKeys = 1500;
    std::vector<Atom> all;
    for (int i = 0; i < kKeys; ++i) {
        // Ints and strings interleaved in the array: the walk crosses from the int pass to the other.
        Atom key = i % 3 == 0 ? latin1(("k" + std::to_string(i)).c_str())->toAtom() : ZvmCore::intToAtom(i * 7);
        t.add(key, ZvmCore::intToAtom(i));
        all.push_back(key);
    }
    // Without a walk each index is found by a scan from the start: the order to agree with.
    std::vector<Atom> scanned;
    for (int32_t i = 1; i <= kKeys; ++i) scanned.push_back(t.keyAt(i));
    std::vector<Atom> walked;
    for (int32_t i = t.nextNameIndex(0); i != 0; i = t.nextNameIndex(i)) {
        walked.push_back(t.keyAt(i));
        EXPECT_EQ(t.valueAt(i), t.get(walked.back()));
    }
    EXPECT_EQ(walked, scanned);

    // Removing the current pair during a walk still visits every other pair once.
    std::vector<Atom> removed;
    for (int32_t i = t.nextNameIndex(0); i != 0; i = t.nextNameIndex(i)) {
        removed.push_back(t.keyAt(i));
        t.removeAt(i);
        if (removed.size() % 500 == 0) gc()->collect(false, true);
    }
    std::sort(removed.begin(), removed.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(removed, all);
    EXPECT_EQ(t.nextNameIndex(0), 0);

    // Keys added during a walk may grow the table: the walk hands out only keys that exist.
    for (int i = 0; i < 8; ++i) t.add(ZvmCore::intToAtom(i), ZvmCore::intToAtom(i));
    int added = 0;
    for (int32_t i = t.nextNameIndex(0); i != 0 && i < 10000; i = t.nextNameIndex(i)) {
        const Atom key = t.keyAt(i);
        ASSERT_EQ(atomKind(key), kIntegerType);
        EXPECT_EQ(t.get(key), key);
        if (added < 200) {
            Atom fresh = ZvmCore::intToAtom(1000 + added++);
            t.add(fresh, fresh);
        }
    }
}
