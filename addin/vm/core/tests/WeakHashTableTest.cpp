// The collected hash tables: the plain one and the weak-key and weak-value ones against
// std::unordered_map across real collections in which the referents of dropped keys and values
// die; a collected key leaves the walk and the next growth; weak values read back as stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "vm/core/AtomHashTable.h"
#include "vm/core/Namespace.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/testing/AtomHashTableModel.h"
#include "vm/memory/GCWeakRef.h"

namespace {

enum class Kind { kStrong, kWeakKeys, kWeakValues };

class HashTableWeakTest : public CoreFixture {
protected:
    AtomHashTable* makeTable(Kind kind, int32_t capacity) {
        switch (kind) {
        case Kind::kWeakKeys: return new (gc()) WeakKeyHashTable(capacity);
        case Kind::kWeakValues: return new (gc()) WeakValueHashTable(capacity);
        default: return new (gc()) AtomHashTable(capacity);
        }
    }
    // A collection that sees no stack word: what only the table reaches weakly dies.
    void collect() { gc()->collect(false, true); }

    std::vector<Atom> walk(AtomHashTable* t) {
        std::vector<Atom> keys;
        for (int32_t i = t->next(0); i != 0; i = t->next(i)) keys.push_back(t->keyAt(i));
        return keys;
    }
};

class HashTableWeakKinds : public HashTableWeakTest, public ::testing::WithParamInterface<Kind> {};

// Strings held by the test through a count and an exact root until dropped.
struct Held : zvm::GCRoot {
    explicit Held(zvm::GC* gc) : zvm::GCRoot(gc, zvm::GCExactRoot{}) {}
    ~Held() override {
        for (String* s : strings)
            if (s != nullptr) s->decrementRef();
    }
    bool trace(zvm::GC* gc, size_t) override {
        for (String* s : strings) gc->markItem(s);
        return false;
    }
    std::vector<String*> strings;
};

}  // namespace

TEST_P(HashTableWeakKinds, RandomOperationsAgreeWithAMapAcrossCollections) {
    const Kind kind = GetParam();
    AtomHashTable* t = makeTable(kind, 2);
    void* tableRoot = t;
    zvm::GCRoot root(gc(), &tableRoot, sizeof tableRoot);
    EXPECT_EQ(t->weakKeys(), kind == Kind::kWeakKeys);
    EXPECT_EQ(t->weakValues(), kind == Kind::kWeakValues);
    AtomHashTableModel model(gc(), t);

    Held held(gc());
    constexpr int kStrings = 96;
    Atom atoms[kStrings];
    for (int i = 0; i < kStrings; ++i) {
        String* s = latin1("object" + std::to_string(i));
        s->incrementRef();
        held.strings.push_back(s);
        atoms[i] = s->toAtom();
    }
    std::mt19937 random(36);
    // An atom from the live strings or the ints.
    auto pick = [&]() -> Atom {
        if (random() % 3 == 0) return ZvmCore::intToAtom(static_cast<int32_t>(random() % 200) - 100);
        for (;;) {
            int i = static_cast<int>(random() % kStrings);
            if (held.strings[i] != nullptr) return atoms[i];
        }
    };
    for (int step = 1; step <= 6000; ++step) {
        switch (random() % 8) {
        case 0:
        case 1:
        case 2: {
            Atom key = pick();
            model.add(key, pick());
            break;
        }
        case 3: ASSERT_EQ(model.remove(pick()), ""); break;
        case 4: ASSERT_EQ(model.get(pick()), ""); break;
        case 5: ASSERT_EQ(model.contains(pick()), ""); break;
        case 6: {
            // Let go of a string: only the table may still reach it.
            int i = static_cast<int>(random() % kStrings);
            if (held.strings[i] == nullptr || random() % 4 != 0) break;
            String* s = held.strings[i];
            model.drop(atoms[i]);
            held.strings[i] = nullptr;
            s->decrementRef();
            break;
        }
        default:
            if (step % 16 == 7) {
                collect();
                ASSERT_EQ(model.afterCollection(), "") << step;
            }
            break;
        }
    }
    collect();
    ASSERT_EQ(model.afterCollection(), "");
    EXPECT_GT(model.size(), 0u);
}

static std::string kindName(const ::testing::TestParamInfo<Kind>& info) {
    switch (info.param) {
    case Kind::kWeakKeys: return "WeakKeys";
    case Kind::kWeakValues: return "WeakValues";
    default: return "Strong";
    }
}

INSTANTIATE_TEST_SUITE_P(HashTable, HashTableWeakKinds,
                         ::testing::Values(Kind::kStrong, Kind::kWeakKeys, Kind::kWeakValues), kindName);

TEST_F(HashTableWeakTest, ACollectedKeyLeavesTheWalkAndTheNextGrowth) {
    for (bool throughGrowth : {false, true}) {
        auto* t = new (gc()) WeakKeyHashTable(8);
        void* tableRoot = t;
        zvm::GCRoot root(gc(), &tableRoot, sizeof tableRoot);
        String* doomed = latin1("doomed key");
        zvm::GCWeakRef* weak = gc()->getWeakRef(doomed);
        t->add(doomed->toAtom(), ZvmCore::intToAtom(1));
        String* kept = keep(latin1("kept key"));
        t->add(kept->toAtom(), ZvmCore::intToAtom(2));
        for (int i = 0; i < 3; ++i) t->add(ZvmCore::intToAtom(i), ZvmCore::intToAtom(i));
        doomed = nullptr;
        collect();
        ASSERT_EQ(weak->peek(), nullptr);
        EXPECT_EQ(t->table().size(), 5u);
        if (throughGrowth) {
            // 8 pairs: the insertion that brings the count to 6 is the growth; the dead pair goes first.
            t->add(ZvmCore::intToAtom(3), ZvmCore::intToAtom(3));
            EXPECT_EQ(t->table().size(), 5u);
            EXPECT_EQ(t->table().capacity(), 16u);
            t->add(ZvmCore::intToAtom(4), ZvmCore::intToAtom(4));
            EXPECT_EQ(t->table().capacity(), 32u);
            EXPECT_EQ(t->table().size(), 6u);
        }
        std::vector<Atom> keys = walk(t);
        EXPECT_EQ(keys.size(), throughGrowth ? 6u : 4u);
        EXPECT_EQ(std::count(keys.begin(), keys.end(), kept->toAtom()), 1);
        for (Atom key : keys) EXPECT_TRUE(atomKind(key) == kIntegerType || key == kept->toAtom());
        EXPECT_EQ(t->get(kept->toAtom()), ZvmCore::intToAtom(2));
        // The walk removed the dead pair; it counts until the next rehash.
        EXPECT_EQ(t->table().size(), throughGrowth ? 6u : 5u);
        EXPECT_EQ(t->table().hasDeleted(), !throughGrowth);
    }
}

TEST_F(HashTableWeakTest, WeakValuesReadBackAsTheyWereStored) {
    struct Plain : ZvmObject {
        Plain() : ZvmObject(nullptr, nullptr) {}
    };
    auto* t = new (gc()) WeakValueHashTable(4);
    String* s = latin1("text value");
    String* uri = latin1("urn:weak");
    auto* ns = new (gc()) Namespace(kUndefinedAtom, uri, NamespaceKind::Public, 0);
    auto* object = new (gc()) Plain();
    Atom boxed = core()->doubleToAtom(0.5);
    s->incrementRef();
    ns->incrementRef();
    object->incrementRef();
    // Held on the stack and in a root while the table holds them weakly.
    void* roots[5] = {t, s, ns, object, atomPtr(boxed)};
    zvm::GCRoot root(gc(), roots, sizeof roots);
    const Atom values[] = {s->toAtom(), ns->atom(),    object->toAtom(), boxed, ZvmCore::intToAtom(-7),
                           kTrueAtom,   kUndefinedAtom};
    for (int i = 0; i < 7; ++i) t->add(ZvmCore::intToAtom(i), values[i]);
    collect();
    for (int i = 0; i < 7; ++i) EXPECT_EQ(t->get(ZvmCore::intToAtom(i)), values[i]) << i;
    EXPECT_EQ(t->remove(ZvmCore::intToAtom(2)), object->toAtom());
    EXPECT_TRUE(t->contains(ZvmCore::intToAtom(6)));
    // The boxed double is no longer held: its pair answers undefined once and is gone.
    roots[4] = nullptr;
    boxed = 0;
    collect();
    EXPECT_EQ(t->get(ZvmCore::intToAtom(3)), kUndefinedAtom);
    EXPECT_FALSE(t->contains(ZvmCore::intToAtom(3)));
    EXPECT_EQ(t->get(ZvmCore::intToAtom(0)), s->toAtom());
    for (zvm::RCObject* counted : std::initializer_list<zvm::RCObject*>{s, ns, object}) counted->decrementRef();
}
