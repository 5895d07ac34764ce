// Lists of every kind against a std::vector model, their references and weak entries across
// collections, and the length check.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "CoreFixture.h"
#include "vm/core/Lists.h"

namespace {

using ListTest = CoreFixture;
using ListDeathTest = CoreFixture;

// Overwrites the stack below the caller so that no stale word keeps a dead object.
[[gnu::noinline]] void scrubStack() {
    volatile char buffer[32768];
    std::memset(const_cast<char*>(buffer), 0, sizeof buffer);
}

// Random operations on a list and on a vector, compared after every step. Values are plain
// numbers (data lists) or integer atoms.
template <class List, class Make>
void runAgainstModel(List& list, Make make, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint64_t> model;
    uint64_t next = 1;
    for (int step = 0; step < 3000; ++step) {
        uint32_t length = static_cast<uint32_t>(model.size());
        uint32_t index = static_cast<uint32_t>(random() % (length + 3));
        switch (random() % 9) {
        case 0:
        case 1:
            list.add(make(next));
            model.push_back(next++);
            break;
        case 2: {
            uint32_t count = random() % 3 + 1;
            list.insert(index, make(next), count);
            model.insert(model.begin() + std::min<size_t>(index, length), count, next++);
            break;
        }
        case 3:
            if (length > 0) {
                uint32_t at = index % length;
                EXPECT_EQ(list.removeAt(at), make(model[at]));
                model.erase(model.begin() + at);
            }
            break;
        case 4: {
            uint32_t at = std::min(index, length);
            uint32_t deleteCount = std::min<uint32_t>(random() % 4, length - at);
            uint32_t insertCount = random() % 4;
            std::vector<decltype(make(0))> values;
            for (uint32_t i = 0; i < insertCount; ++i) values.push_back(make(next + i));
            list.splice(at, insertCount, deleteCount, values.data());
            model.erase(model.begin() + at, model.begin() + at + deleteCount);
            for (uint32_t i = 0; i < insertCount; ++i) model.insert(model.begin() + at + i, next + i);
            next += insertCount;
            break;
        }
        case 5:
            list.reverse();
            std::reverse(model.begin(), model.end());
            break;
        case 6: {
            uint32_t n = random() % (length + 4);
            list.resize(n);
            model.resize(n, 0);
            break;
        }
        case 7:
            if (random() % 8 == 0) {
                uint32_t n = random() % (length + 2);
                list.setCapacity(n);
                model.resize(std::min<size_t>(std::max<uint32_t>(n, 4), length));
            }
            break;
        case 8:
            if (length > 0) {
                uint32_t at = index % length;
                list.set(at, make(next));
                model[at] = next++;
            }
            break;
        }
        ASSERT_EQ(list.length(), model.size()) << "step " << step;
        ASSERT_GE(list.capacity(), list.length());
        for (uint32_t i = 0; i < model.size(); ++i) ASSERT_EQ(list.get(i), make(model[i])) << "step " << step;
    }
}

}  // namespace

TEST_F(ListTest, DataAndAtomListsFollowTheModel) {
    DataList<int32_t> ints(gc());
    runAgainstModel(
        ints, [](uint64_t v) { return static_cast<int32_t>(v); }, 1);
    DataList<double> doubles(nullptr);
    runAgainstModel(
        doubles, [](uint64_t v) { return static_cast<double>(v); }, 2);
    AtomList atoms(gc());
    // Resizing exposes null atoms (1); the model's 0 stands for them.
    runAgainstModel(
        atoms, [](uint64_t v) { return v == 0 ? kNullAtom : intToAtomFast(static_cast<int64_t>(v)); }, 3);
}

TEST_F(ListTest, GrowthAndShrinking) {
    GCList<String> list(gc());
    EXPECT_EQ(list.length(), 0u);
    EXPECT_GE(list.capacity(), 4u);
    for (int i = 0; i < 5; ++i) list.add(core()->cachedChar('a' + i));
    EXPECT_GE(list.capacity(), 6u);
    // A quarter over what the next step needs, up to the allocator's rounding.
    for (int i = 5; i < 1000; ++i) list.add(core()->cachedChar('a'));
    EXPECT_LT(list.capacity(), 1000u + 1000u / 4 + 16);
    list.insert(5000, core()->cachedChar('z'));
    EXPECT_EQ(list.get(1000), core()->cachedChar('z'));
    EXPECT_EQ(list.indexOf(core()->cachedChar('a')), 0u);
    EXPECT_EQ(list.indexOf(core()->cachedChar('b')), 1u);
    EXPECT_EQ(list.indexOf(core()->cachedChar('q')), 0xFFFFFFFFu);
    list.clear();
    EXPECT_EQ(list.length(), 0u);
    EXPECT_LT(list.capacity(), 8u);
    EXPECT_EQ(list.indexOf(nullptr), 0xFFFFFFFFu);

    AtomList atoms(gc());
    atoms.add(intToAtomFast(1));
    atoms.add(intToAtomFast(2));
    atoms.resize(5);
    EXPECT_EQ(atoms.get(4), kNullAtom);
    for (int i = 0; i < 6; ++i) atoms.add(intToAtomFast(i));
    atoms.setCapacity(2);
    EXPECT_EQ(atoms.length(), 4u);
    EXPECT_EQ(atoms.capacity(), 4u);
    EXPECT_EQ(atoms.get(1), intToAtomFast(2));
}

TEST_F(ListTest, CountedListsKeepTheirElementsAcrossCollections) {
    // The lists' headers live in system memory: only their references keep the strings from the
    // reap, and only this root keeps the stores from the sweep.
    struct StoreRoot : zvm::GCRoot {
        explicit StoreRoot(zvm::GC* gc) : zvm::GCRoot(gc, zvm::GCExactRoot{}) {}
        bool trace(zvm::GC* gc, size_t) override {
            if (rc != nullptr) rc->gcTrace(gc);
            if (atoms != nullptr) atoms->gcTrace(gc);
            return false;
        }
        RCList<String>* rc = nullptr;
        AtomList* atoms = nullptr;
    } root(gc());
    auto* rc = root.rc = new RCList<String>(gc());
    auto* atoms = root.atoms = new AtomList(gc());
    [&]() __attribute__((noinline)) {
        for (int i = 0; i < 50; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "element %d", i);
            rc->add(core()->newStringLatin1(text));
            atoms->add(core()->newStringLatin1(text)->toAtom());
        }
    }
    ();
    scrubStack();
    gc()->collect();
    gc()->collect();
    for (int i = 0; i < 50; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "element %d", i);
        std::u16string expected(text, text + std::strlen(text));
        EXPECT_EQ(units(rc->get(static_cast<uint32_t>(i))), expected);
        EXPECT_EQ(units(static_cast<String*>(atomPtr(atoms->get(static_cast<uint32_t>(i))))), expected);
    }
    String* removed = rc->removeAt(0);
    EXPECT_EQ(removed->refCount(), 0u);
    EXPECT_EQ(rc->get(0)->refCount(), 1u);
    root.rc = nullptr;
    delete rc;
    atoms->destroy();
    root.atoms = nullptr;
    delete atoms;
}

TEST_F(ListTest, WeakListsLoseCollectedEntries) {
    WeakRefList<String> weak(gc());
    String* outer1 = keep(core()->newStringLatin1("first outer"));
    [&]() __attribute__((noinline)) { weak.add(core()->newStringLatin1("only weakly held")); }
    ();
    String* outer2 = keep(core()->newStringLatin1("second outer"));
    weak.add(outer2);
    weak.add(nullptr);
    weak.insert(0, outer1);
    ASSERT_EQ(weak.length(), 4u);
    scrubStack();
    gc()->collect();
    gc()->collect();
    ASSERT_EQ(weak.get(1), nullptr);
    EXPECT_EQ(weak.indexOf(nullptr), 1u);
    WeakRefList<String> copy(gc());
    copy.addAll(weak);
    EXPECT_EQ(copy.length(), 4u);
    EXPECT_EQ(weak.removeCollected(), 2u);
    ASSERT_EQ(weak.length(), 2u);
    EXPECT_EQ(weak.get(0), outer1);
    EXPECT_EQ(weak.get(1), outer2);
    EXPECT_EQ(copy.indexOf(outer2), 2u);
}

TEST_F(ListDeathTest, LengthLimitsAndCorruptionEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DataList<int32_t> list(gc());
    list.setLength(0x7FFFFFF);
    EXPECT_EQ(list.length(), 0x7FFFFFFu);
    list.setLength(0);
    EXPECT_DEATH(list.setLength(0x8000000), "");
    EXPECT_DEATH(list.insert(0, 1, 0x8000000), "");
    EXPECT_DEATH(list.grow(0xFFFFFFF0u), "");
    list.add(1);
    list.setHeaderLengthForTesting(2);
    EXPECT_DEATH(list.length(), "");
    EXPECT_DEATH(list.add(3), "");
    list.setHeaderLengthForTesting(1);
    EXPECT_EQ(list.get(0), 1);
}
