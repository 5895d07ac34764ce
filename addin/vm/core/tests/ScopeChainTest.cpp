// Scope type chains: sizes with and without the extra entry, which chains built on them do not
// inherit, equality, cloning; scope chains: outer scopes copied, values kept alive through the
// barrier, reuse when nothing changed.
#include <gtest/gtest.h>

#include <string>

#include "TypeFixture.h"
#include "vm/core/ScopeChain.h"

namespace {

class ScopeChainTest : public TypeFixture {
protected:
    Traits* type(BuiltinType code) { return builtinType(code); }
};

TEST_F(ScopeChainTest, ListsGiveTheirLastTypeAsTheExtraEntry) {
    Traits* empty[] = {nullptr};
    ScopeTypeChain* none = ScopeTypeChain::createFromList(gc(), m_object, empty);
    EXPECT_EQ(none->size(), 0);
    EXPECT_EQ(none->fullsize(), 0);
    Traits* three[] = {type(kBuiltinInt), type(kBuiltinString), type(kBuiltinNumber), nullptr};
    ScopeTypeChain* chain = ScopeTypeChain::createFromList(gc(), m_object, three);
    EXPECT_EQ(chain->size(), 2);
    EXPECT_EQ(chain->fullsize(), 3);
    EXPECT_EQ(chain->getScopeTraitsAt(2), type(kBuiltinNumber));
}

TEST_F(ScopeChainTest, ChainsOnAnOuterChainLeaveItsExtraEntry) {
    ScopeTypeEntry outerScopes[] = {{type(kBuiltinInt), false}};
    ScopeTypeChain* outer =
        ScopeTypeChain::create(gc(), m_object, nullptr, outerScopes, 1, nullptr, type(kBuiltinNumber));
    ASSERT_EQ(outer->size(), 1);
    ASSERT_EQ(outer->fullsize(), 2);
    ScopeTypeEntry scopes[] = {{type(kBuiltinString), true}};
    ScopeTypeChain* inner = ScopeTypeChain::create(gc(), m_object, outer, scopes, 1, type(kBuiltinBoolean), nullptr);
    EXPECT_EQ(inner->size(), 3);
    EXPECT_EQ(inner->fullsize(), 3);
    EXPECT_EQ(inner->getScopeTraitsAt(0), type(kBuiltinInt));
    EXPECT_EQ(inner->getScopeTraitsAt(1), type(kBuiltinString));
    EXPECT_TRUE(inner->getScopeIsWithAt(1));
    EXPECT_FALSE(inner->getScopeIsWithAt(0));
    EXPECT_EQ(inner->getScopeTraitsAt(2), type(kBuiltinBoolean));
}

TEST_F(ScopeChainTest, EqualityComparesSizesTraitsAndEveryEntry) {
    ScopeTypeEntry base[] = {{type(kBuiltinInt), false}};
    ScopeTypeChain* outer = ScopeTypeChain::create(gc(), m_object, nullptr, base, 1, nullptr, nullptr);
    ScopeTypeEntry plain[] = {{type(kBuiltinString), false}};
    ScopeTypeEntry with[] = {{type(kBuiltinString), true}};
    ScopeTypeChain* a = ScopeTypeChain::create(gc(), m_object, outer, plain, 1, nullptr, nullptr);
    ScopeTypeChain* b = ScopeTypeChain::create(gc(), m_object, outer, plain, 1, nullptr, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->equals(b));
    EXPECT_TRUE(a->equals(a));
    EXPECT_FALSE(a->equals(nullptr));
    EXPECT_FALSE(a->equals(ScopeTypeChain::create(gc(), m_object, outer, with, 1, nullptr, nullptr)));
    EXPECT_FALSE(a->equals(ScopeTypeChain::create(gc(), type(kBuiltinInt), outer, plain, 1, nullptr, nullptr)));
    EXPECT_FALSE(a->equals(ScopeTypeChain::create(gc(), m_object, outer, plain, 1, nullptr, type(kBuiltinInt))));
    EXPECT_EQ(a->cloneWithNewTraits(gc(), m_object), a);
    ScopeTypeChain* clone = a->cloneWithNewTraits(gc(), type(kBuiltinInt));
    EXPECT_EQ(clone->traits(), type(kBuiltinInt));
    EXPECT_EQ(clone->fullsize(), a->fullsize());
    EXPECT_EQ(clone->getScopeTraitsAt(1), a->getScopeTraitsAt(1));
}

TEST_F(ScopeChainTest, ScopeChainsCopyOuterScopesAndKeepTheirValues) {
    ScopeTypeEntry one[] = {{m_object, false}};
    ScopeTypeChain* outerTypes = ScopeTypeChain::create(gc(), m_object, nullptr, one, 1, nullptr, type(kBuiltinInt));
    ScopeChain* outer = hold(ScopeChain::create(gc(), nullptr, nullptr, outerTypes, nullptr, m_public));
    // Only the chain keeps the string: a missed barrier or trace frees it.
    outer->setScope(gc(), 0, core()->newStringLatin1("global scope")->toAtom());
    outer->setScope(gc(), 1, ZvmCore::intToAtom(5));
    ScopeTypeChain* innerTypes = ScopeTypeChain::create(gc(), m_object, outerTypes, one, 1, nullptr, nullptr);
    ScopeChain* inner = hold(ScopeChain::create(gc(), nullptr, nullptr, innerTypes, outer, nullptr));
    inner->setScope(gc(), 1, ZvmCore::intToAtom(9));
    gc()->collect(false);
    EXPECT_EQ(inner->getSize(), 2);
    EXPECT_EQ(inner->getScope(0), outer->getScope(0));
    EXPECT_EQ(inner->getScope(1), ZvmCore::intToAtom(9));
    auto* s = static_cast<String*>(atomPtr(inner->getScope(0)));
    EXPECT_EQ(units(s), u"global scope");

    EXPECT_EQ(outer->cloneWithNewVTable(gc(), nullptr, nullptr, nullptr, nullptr), outer);
    auto* otherVTable = reinterpret_cast<VTable*>(hold(gc()->alloc(16, zvm::kGCZero)));
    ScopeChain* moved = outer->cloneWithNewVTable(gc(), otherVTable, nullptr, nullptr, type(kBuiltinString));
    EXPECT_NE(moved, outer);
    EXPECT_EQ(moved->vtable(), otherVTable);
    EXPECT_EQ(moved->scopeTraits()->traits(), type(kBuiltinString));
    EXPECT_EQ(moved->getDefaultNamespace(), m_public);
    EXPECT_EQ(moved->getScope(0), outer->getScope(0));
}

}  // namespace
