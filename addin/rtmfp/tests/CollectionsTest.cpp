#include <gtest/gtest.h>

#include <vector>

#include "rtmfp/AutoReleaseList.h"
#include "rtmfp/RtmfpBuffer.h"
#include "rtmfp/SortedSet.h"
#include "rtmfp/SummedList.h"

namespace {

// A counted object that tells when it is destroyed.
struct Tracked : RtmfpObject {
    Tracked(int value, int* destroyed) : value(value), destroyed(destroyed) {}
    ~Tracked() override { ++*destroyed; }
    int value;
    int* destroyed;
};

bool trackedLess(const void* a, const void* b) {
    return static_cast<const Tracked*>(a)->value < static_cast<const Tracked*>(b)->value;
}
bool trackedEqual(const void* a, const void* b) {
    return static_cast<const Tracked*>(a)->value == static_cast<const Tracked*>(b)->value;
}
// Orders by tens only, as a hash order does: 11 and 12 are neither less nor equal.
bool tensLess(const void* a, const void* b) {
    return static_cast<const Tracked*>(a)->value / 10 < static_cast<const Tracked*>(b)->value / 10;
}

std::vector<int> values(const SortedSet& set) {
    std::vector<int> out;
    set.forEach(
        [](void* item, void* context) {
            static_cast<std::vector<int>*>(context)->push_back(static_cast<Tracked*>(item)->value);
            return true;
        },
        &out);
    return out;
}

std::vector<void*> items(const RtmfpList& list) {
    std::vector<void*> out;
    for (int32_t i = list.next(0); i != 0; i = list.next(i)) out.push_back(list.itemAt(i));
    return out;
}

}  // namespace

TEST(RtmfpObjectTest, ReleaseDestroysAtTheLastReference) {
    int destroyed = 0;
    auto* object = new Tracked(1, &destroyed);
    EXPECT_EQ(object->retain(), object);
    EXPECT_EQ(object->release(), object);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->release(), nullptr);
    EXPECT_EQ(destroyed, 1);
    RtmfpObject::retainIfAny(nullptr);
    RtmfpObject::releaseIfAny(nullptr);
}

TEST(RtmfpObjectTest, AutoReleaseListFreesWhatWasNotKept) {
    int destroyed = 0;
    Tracked* kept;
    {
        AutoReleaseList scope;
        scope.add(new Tracked(1, &destroyed));
        kept = scope.add(new Tracked(2, &destroyed));
        kept->retain();
        EXPECT_EQ(scope.add<Tracked>(nullptr), nullptr);
        EXPECT_EQ(scope.count(), 2);
    }
    EXPECT_EQ(destroyed, 1);
    kept->release();
    EXPECT_EQ(destroyed, 2);
}

TEST(MinstdGeneratorTest, FollowsTheMinimalStandardSequence) {
    MinstdGenerator generator;
    generator.setSeed(1);
    EXPECT_EQ(generator.next(), 16807u);
    EXPECT_EQ(generator.next(), 282475249u);
    EXPECT_EQ(generator.next(), 1622650073u);
    // The division-free form agrees with the plain one far into the sequence.
    uint64_t reference = 1622650073u;
    for (int i = 0; i < 100000; ++i) {
        reference = reference * 16807 % 0x7fffffff;
        ASSERT_EQ(generator.next(), reference);
    }
}

TEST(SortedSetTest, KeepsItemsInOrderAcrossManyInsertionsAndRemovals) {
    int destroyed = 0;
    SortedSet set(trackedLess, trackedEqual, nullptr, nullptr);
    std::vector<int> expected;
    for (int i = 0; i < 2000; ++i) {
        const int value = (i * 7919) % 2000;
        auto* item = new Tracked(value, &destroyed);
        ASSERT_TRUE(set.add(item));
        item->release();
    }
    for (int i = 0; i < 2000; ++i) expected.push_back(i);
    EXPECT_EQ(values(set), expected);
    EXPECT_GT(set.level(), 0);
    for (int i = 0; i < 2000; i += 2) {
        Tracked key(i, &destroyed);
        ASSERT_TRUE(set.remove(&key));
    }
    EXPECT_EQ(set.count(), 1000);
    for (int i = 0; i < 2000; ++i) {
        Tracked key(i, &destroyed);
        ASSERT_EQ(set.contains(&key), i % 2 == 1) << i;
    }
    EXPECT_EQ(static_cast<Tracked*>(set.first())->value, 1);
    EXPECT_TRUE(set.removeFirst());
    EXPECT_EQ(static_cast<Tracked*>(set.first())->value, 3);
    set.clear();
    EXPECT_EQ(set.first(), nullptr);
    EXPECT_EQ(set.level(), 0);
    EXPECT_EQ(destroyed, 2000 + 1000 + 2000);  // items, plus the stack keys of both loops
}

TEST(SortedSetTest, UniqueReplacesAndPlainKeepsEqualItems) {
    int destroyed = 0;
    SortedSet unique(trackedLess, trackedEqual, nullptr, nullptr, true);
    SortedSet plain(trackedLess, trackedEqual, nullptr, nullptr);
    auto* first = new Tracked(5, &destroyed);
    auto* second = new Tracked(5, &destroyed);
    for (SortedSet* set : {&unique, &plain}) {
        ASSERT_TRUE(set->add(first));
        ASSERT_TRUE(set->add(second));
    }
    EXPECT_EQ(unique.count(), 1);
    EXPECT_EQ(unique.find(first), second);
    EXPECT_EQ(plain.count(), 2);
    // The later equal item is linked before the earlier one.
    EXPECT_EQ(plain.first(), second);
    EXPECT_TRUE(plain.removeIdentical(first));
    EXPECT_EQ(plain.first(), second);
    EXPECT_FALSE(plain.removeIdentical(first));
    first->release();
    EXPECT_EQ(destroyed, 1);  // the unique set let the old item go
    second->release();
    unique.clear();
    plain.clear();
    EXPECT_EQ(destroyed, 2);
}

TEST(SortedSetTest, KeysOfOneHashAreAllStoredFoundAndRemoved) {
    int destroyed = 0;
    SortedSet set(tensLess, trackedEqual, nullptr, nullptr);
    set.setLevelSeed(7);
    std::vector<Tracked*> all;
    for (int value : {11, 25, 12, 13, 5, 14, 19, 21}) {
        all.push_back(new Tracked(value, &destroyed));
        ASSERT_TRUE(set.add(all.back()));
        all.back()->release();
    }
    EXPECT_EQ(set.count(), 8);
    for (int value : {11, 12, 13, 14, 19, 5, 21, 25}) {
        Tracked key(value, &destroyed);
        ASSERT_EQ(static_cast<Tracked*>(set.find(&key))->value, value);
    }
    Tracked absent(15, &destroyed);
    EXPECT_EQ(set.find(&absent), nullptr);
    for (int value : {13, 11, 19, 14, 12}) {
        Tracked key(value, &destroyed);
        ASSERT_TRUE(set.remove(&key));
        EXPECT_FALSE(set.contains(&key));
    }
    // Keys of one hash stay in the order they came.
    EXPECT_EQ(values(set), (std::vector<int>{5, 25, 21}));
}

TEST(SortedSetTest, ForEachSafeVisitsEveryItemWhileTheCallbackRemovesThem) {
    int destroyed = 0;
    SortedSet set(trackedLess, trackedEqual, nullptr, nullptr);
    for (int i = 0; i < 10; ++i) {
        auto* item = new Tracked(i, &destroyed);
        set.add(item);
        item->release();
    }
    struct Visit {
        SortedSet* set;
        std::vector<int> seen;
    } visit{&set, {}};
    set.forEachSafe(
        [](void* item, void* context) {
            auto* v = static_cast<Visit*>(context);
            v->seen.push_back(static_cast<Tracked*>(item)->value);
            v->set->removeIdentical(item);
            return true;
        },
        &visit, RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny);
    EXPECT_EQ(visit.seen.size(), 10u);
    EXPECT_EQ(set.count(), 0);
    EXPECT_EQ(destroyed, 10);
}

TEST(SortedMapTest, BufferKeysAndNumberKeys) {
    SortedMap map(bufferLessByHash, bufferEquals);
    auto* key = new RtmfpBuffer("peer", 4);
    auto* sameBytes = new RtmfpBuffer("peer", 4);
    auto* value = new RtmfpBuffer("v1", 2);
    auto* other = new RtmfpBuffer("v2", 2);
    EXPECT_TRUE(map.put(key, value));
    EXPECT_TRUE(map.put(sameBytes, other));
    EXPECT_EQ(map.count(), 1);
    EXPECT_EQ(map.get(key), other);
    EXPECT_EQ(value->referenceCount(), 1);
    EXPECT_TRUE(map.remove(key));
    EXPECT_EQ(map.get(key), nullptr);
    EXPECT_EQ(other->referenceCount(), 1);
    for (RtmfpBuffer* b : {key, sameBytes, value, other}) b->release();

    U64Map numbers;
    auto* a = new RtmfpBuffer("a", 1);
    for (uint64_t k : {UINT64_MAX, uint64_t{0}, uint64_t{1} << 40, uint64_t{3}}) numbers.put(k, a);
    std::vector<uint64_t> keys;
    numbers.forEach(
        [](uint64_t k, RtmfpObject*, void* context) {
            static_cast<std::vector<uint64_t>*>(context)->push_back(k);
            return k != (uint64_t{1} << 40);
        },
        &keys);
    EXPECT_EQ(keys, (std::vector<uint64_t>{0, 3, uint64_t{1} << 40}));
    EXPECT_EQ(numbers.get(UINT64_MAX), a);
    EXPECT_TRUE(numbers.remove(3));
    EXPECT_EQ(numbers.get(3), nullptr);
    EXPECT_EQ(a->referenceCount(), 4);
    numbers.clear();
    EXPECT_EQ(a->release(), nullptr);
}

TEST(RtmfpListTest, GrowsInStepsAndKeepsIndicesStable) {
    RtmfpList list;
    std::vector<int32_t> indices;
    int cells[40];
    for (int i = 0; i < 2; ++i) indices.push_back(list.appendItem(&cells[i]));
    EXPECT_EQ(list.capacity(), 4);
    indices.push_back(list.appendItem(&cells[2]));
    EXPECT_EQ(list.capacity(), 16);
    for (int i = 3; i < 14; ++i) indices.push_back(list.appendItem(&cells[i]));
    EXPECT_EQ(list.capacity(), 16);
    indices.push_back(list.appendItem(&cells[14]));
    EXPECT_EQ(list.capacity(), 26);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(list.itemAt(indices[i]), &cells[i]);
    EXPECT_EQ(list.next(indices[14]), 0);
    EXPECT_EQ(list.prev(0), indices[14]);
    EXPECT_EQ(list.indexOf(&cells[20]), -1);

    // A removed cell goes to the end of the free ring: the next insertion takes another.
    const int32_t removed = indices[5];
    EXPECT_TRUE(list.remove(removed));
    EXPECT_FALSE(list.remove(removed));
    EXPECT_EQ(list.itemAt(removed), nullptr);
    const int32_t reused = list.appendItem(&cells[30]);
    EXPECT_NE(reused, removed);
    EXPECT_EQ(list.insert(&cells[31], removed, true), -1);
    for (int32_t bad : {0, -1, 1, 26, 1000}) EXPECT_FALSE(list.remove(bad)) << bad;
}

TEST(RtmfpListTest, MovesAndRotations) {
    int a, b, c, d;
    RtmfpList list;
    const int32_t ia = list.appendItem(&a);
    const int32_t ib = list.appendItem(&b);
    list.appendItem(&c);
    EXPECT_TRUE(list.rotateAfter(ia));
    EXPECT_EQ(items(list), (std::vector<void*>{&b, &c, &a}));
    EXPECT_TRUE(list.moveToFront(ia));
    EXPECT_TRUE(list.moveToBack(ib));
    EXPECT_EQ(items(list), (std::vector<void*>{&a, &c, &b}));
    EXPECT_EQ(list.insertBefore(&d, ib), list.indexOf(&d));
    EXPECT_EQ(items(list), (std::vector<void*>{&a, &c, &d, &b}));
    EXPECT_TRUE(list.appendAll(&list));
    EXPECT_EQ(list.count(), 8);
    EXPECT_EQ(list.last(), &b);
    EXPECT_TRUE(list.removeFirst());
    EXPECT_TRUE(list.removeLast());
    EXPECT_EQ(list.first(), &c);
    EXPECT_FALSE(list.moveToFront(-1));
    list.clear();
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_FALSE(list.removeFirst());
}

TEST(SummedListTest, TotalFollowsInsertionsAndRemovals) {
    SummedList list(nullptr, nullptr, [](void* item) { return *static_cast<uint32_t*>(item); });
    uint32_t ten = 10, twenty = 20;
    list.appendItem(&ten);
    list.appendItem(&twenty);
    EXPECT_EQ(list.total(), 30u);
    EXPECT_TRUE(list.removeFirst());
    EXPECT_EQ(list.total(), 20u);
    EXPECT_FALSE(list.remove(99));
    EXPECT_EQ(list.total(), 20u);
}
