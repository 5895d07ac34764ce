// Dictionary over the test builtin library: object keys by identity beside ordinary names in
// one heap table, and weak keys that leave the table once a real collection took their object.

#include <string>

#include "ObjectFixture.h"
#include "vm/core/AtomHashTable.h"
#include "vm/core/builtins/DictionaryObject.h"
#include "vm/memory/GCWeakRef.h"

namespace {

class DictionaryTest : public ObjectFixture {
protected:
    DictionaryObject* dictionary(bool weakKeys) {
        auto* d =
            keep(static_cast<DictionaryObject*>(atomPtr(construct(builtin(Toplevel::kDictionaryClassIndex), {}))));
        d->init(weakKeys);
        return d;
    }
    // The names an enumeration gives, as rows spell them.
    std::string names(DictionaryObject* d) {
        std::string out;
        for (int32_t i = d->nextNameIndex(0); i != 0; i = d->nextNameIndex(i)) {
            out += show(d->nextName(i)) + "=" + show(d->nextValue(i)) + " ";
        }
        return out;
    }
    // A collection that sees no stack word: what only a weak table reaches dies.
    void collect() { core()->gc()->collect(false, true); }
};

TEST_F(DictionaryTest, ObjectKeysAreIdentitiesBesideOrdinaryNames) {
    for (bool weakKeys : {false, true}) {
        DictionaryObject* d = dictionary(weakKeys);
        ZvmObject* a = plain();
        ZvmObject* b = plain();
        d->setAtomProperty(a->toAtom(), ZvmCore::intToAtom(1));
        d->setAtomProperty(b->toAtom(), ZvmCore::intToAtom(2));
        EXPECT_EQ(show(d->getAtomProperty(a->toAtom())), "1") << weakKeys;
        EXPECT_EQ(show(d->getAtomProperty(b->toAtom())), "2") << weakKeys;
        EXPECT_EQ(show(d->getAtomProperty(plain()->toAtom())), "undefined") << weakKeys;
        EXPECT_TRUE(d->hasAtomProperty(a->toAtom()));
        // A string and a number name address one property, as on any dynamic object.
        d->setAtomProperty(str("7"), str("seven"));
        EXPECT_EQ(show(d->getAtomProperty(ZvmCore::intToAtom(7))), "'seven'") << weakKeys;
        d->setAtomProperty(str("name"), kTrueAtom);
        EXPECT_TRUE(d->hasAtomProperty(str("name")));
        EXPECT_FALSE(d->hasAtomProperty(str("other")));
        // Deleting an object key answers true, present or not.
        EXPECT_TRUE(d->deleteAtomProperty(b->toAtom()));
        EXPECT_TRUE(d->deleteAtomProperty(b->toAtom()));
        EXPECT_FALSE(d->hasAtomProperty(b->toAtom()));
        std::string seen = names(d);
        for (const char* part : {"Object=1 ", "7='seven' ", "'name'=true "}) {
            EXPECT_NE(seen.find(part), std::string::npos) << part << " in " << seen;
        }
        EXPECT_EQ(seen.find("=2"), std::string::npos) << seen;
    }
}

TEST_F(DictionaryTest, AWeakKeyIsGoneAfterACollection) {
    for (bool weakKeys : {false, true}) {
        DictionaryObject* d = dictionary(weakKeys);
        ZvmObject* kept = plain();
        d->setAtomProperty(kept->toAtom(), ZvmCore::intToAtom(1));
        // Held by nothing but the dictionary (and the stack, which the collection does not see).
        ZvmObject* dropped = objectClass()->createInstance();
        zvm::GCWeakRef* weak = core()->gc()->getWeakRef(dropped);
        d->setAtomProperty(dropped->toAtom(), ZvmCore::intToAtom(2));
        dropped = nullptr;
        collect();
        EXPECT_EQ(weak->peek() == nullptr, weakKeys);
        // Later insertions grow the table past the dead pair.
        for (int32_t i = 0; i < 8; ++i) d->setAtomProperty(ZvmCore::intToAtom(i), ZvmCore::intToAtom(10 + i));
        std::string seen = names(d);
        EXPECT_NE(seen.find("Object=1 "), std::string::npos) << seen;
        EXPECT_EQ(seen.find("Object=2 ") != std::string::npos, !weakKeys) << seen;
        EXPECT_EQ(show(d->getAtomProperty(kept->toAtom())), "1");
    }
}

TEST_F(DictionaryTest, AFirstUseWithoutInitMakesAStrongTable) {
    auto* d = keep(
        static_cast<DictionaryObject*>(DictionaryClass::createInstanceProc(builtin(Toplevel::kDictionaryClassIndex))));
    ZvmObject* key = plain();
    EXPECT_EQ(show(d->getAtomProperty(key->toAtom())), "undefined");
    d->setAtomProperty(key->toAtom(), str("v"));
    EXPECT_FALSE(d->heapTable()->weakKeys());
    EXPECT_EQ(show(d->getAtomProperty(key->toAtom())), "'v'");
    // A later init starts over with an empty table.
    d->init(true);
    EXPECT_EQ(show(d->getAtomProperty(key->toAtom())), "undefined");
    EXPECT_TRUE(d->heapTable()->weakKeys());
}

}  // namespace
