// Namespaces: kinds and publicness, equality of private and public ones, the two enumerable
// properties, namespace sets, their counted references across collections, and namespace atoms
// in the conversions.
#include <gtest/gtest.h>

#include "CoreFixture.h"
#include "vm/core/Namespace.h"

namespace {

class NamespaceTest : public CoreFixture {
protected:
    // The tests hold these in conservative roots across collections.
    Namespace* make(Atom prefix, String* uri, NamespaceKind kind, int32_t apiVersion) {
        return new (gc()) Namespace(prefix, uri, kind, apiVersion);
    }
};

}  // namespace

TEST_F(NamespaceTest, PublicnessPrefixesAndEquality) {
    String* empty = core()->emptyString();
    String* uri = keep(latin1("http://example.org/a"));
    String* prefix = keep(latin1("a"));
    prefix->setInterned();
    Namespace* publicEmpty = make(empty->toAtom(), empty, NamespaceKind::Public, 0);
    Namespace* publicA = make(kUndefinedAtom, uri, NamespaceKind::Public, 0);
    Namespace* publicA2 = make(prefix->toAtom(), uri, NamespaceKind::Public, 0);
    Namespace* publicAv1 = make(kUndefinedAtom, uri, NamespaceKind::Public, 1);
    Namespace* protectedA = make(kUndefinedAtom, uri, NamespaceKind::Protected, 0);
    Namespace* private1 = make(kStringType, uri, NamespaceKind::Private, 0);
    Namespace* private2 = make(kStringType, uri, NamespaceKind::Private, 0);
    void* held[] = {publicEmpty, publicA, publicA2, publicAv1, protectedA, private1, private2};
    zvm::GCRoot root(gc(), held, sizeof held);

    EXPECT_TRUE(publicEmpty->isPublic());
    EXPECT_FALSE(publicA->isPublic());
    EXPECT_FALSE(make(kUndefinedAtom, empty, NamespaceKind::PackageInternal, 0)->isPublic());
    EXPECT_EQ(protectedA->kind(), NamespaceKind::Protected);
    EXPECT_EQ(protectedA->uri(), uri);

    EXPECT_TRUE(publicA2->hasPrefix());
    EXPECT_FALSE(publicA->hasPrefix());
    EXPECT_FALSE(publicEmpty->hasPrefix());  // empty and not interned
    EXPECT_FALSE(private1->hasPrefix());

    struct Case {
        Namespace *a, *b;
        bool equal;
    };
    const Case cases[] = {
        {publicA, publicA2, true},     // different objects, same URI object, kind and version
        {publicA, publicAv1, false},   // API versions differ
        {publicA, protectedA, false},  // kinds differ
        {private1, private2, false},   // private ones are equal only to themselves
        {private1, private1, true},   {private1, publicA, false}, {publicA, private1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a->equals(c.b), c.equal);
        EXPECT_EQ(core()->equals(c.a->atom(), c.b->atom()), c.equal ? kTrueAtom : kFalseAtom);
    }
    EXPECT_EQ(ZvmCore::stricteq(publicA->atom(), publicA2->atom()), kFalseAtom);

    // As a value a namespace is its URI.
    EXPECT_EQ(core()->string(publicA->atom()), uri);
    EXPECT_EQ(core()->_typeof(publicA->atom())->equalsLatin1("object"), true);
    Namespace* numeric = make(kUndefinedAtom, keep(latin1(" 12 ")), NamespaceKind::Public, 0);
    EXPECT_EQ(core()->number(numeric->atom()), 12.0);
    EXPECT_EQ(core()->numberAtom(numeric->atom()), ZvmCore::intToAtom(12));
    EXPECT_TRUE(ZvmCore::boolean(publicEmpty->atom()));
}

TEST_F(NamespaceTest, EnumeratesUriThenPrefix) {
    String* uri = keep(latin1("u"));
    String* prefix = keep(latin1("p"));
    Namespace* ns = make(prefix->toAtom(), uri, NamespaceKind::Public, 0);
    void* held = ns;
    zvm::GCRoot root(gc(), &held, sizeof held);
    int32_t index = Namespace::nextNameIndex(0);
    ASSERT_EQ(index, 1);
    EXPECT_TRUE(static_cast<String*>(atomPtr(ns->nextName(index)))->equalsLatin1("uri"));
    EXPECT_EQ(ns->nextValue(index), uri->toAtom());
    index = Namespace::nextNameIndex(index);
    ASSERT_EQ(index, 2);
    EXPECT_TRUE(static_cast<String*>(atomPtr(ns->nextName(index)))->equalsLatin1("prefix"));
    EXPECT_EQ(ns->nextValue(index), prefix->toAtom());
    EXPECT_EQ(Namespace::nextNameIndex(index), 0);
    for (int32_t outside : {0, 3}) {
        EXPECT_EQ(ns->nextName(outside), Atom{kStringType});
        EXPECT_EQ(ns->nextValue(outside), kUndefinedAtom);
    }
}

TEST_F(NamespaceTest, SetsCountPublicMembersAndKeepThemAcrossCollections) {
    String* uri = latin1("kept-only-by-the-namespace");
    Namespace* ns = make(latin1("kept-only-as-prefix")->toAtom(), uri, NamespaceKind::Explicit, 3);
    NamespaceSet* single = NamespaceSet::createSingle(gc(), ns);
    NamespaceSet* publicSingle =
        NamespaceSet::createSingle(gc(), make(kUndefinedAtom, core()->emptyString(), NamespaceKind::Public, 0));
    NamespaceSet* three = NamespaceSet::create(gc(), 3);
    void* held[] = {single, publicSingle, three};
    zvm::GCRoot root(gc(), held, sizeof held);
    ns = nullptr;
    uri = nullptr;

    EXPECT_EQ(single->count(), 1u);
    EXPECT_FALSE(single->containsAnyPublic());
    EXPECT_TRUE(publicSingle->containsAnyPublic());
    EXPECT_EQ(three->count(), 3u);
    EXPECT_FALSE(three->containsAnyPublic());
    three->set(0, single->nsAt(0));
    three->set(2, publicSingle->nsAt(0));
    EXPECT_TRUE(three->containsAnyPublic());
    EXPECT_EQ(three->nsAt(1), nullptr);
    EXPECT_EQ(single->nsAt(0)->refCount(), 2u);

    // Only the sets' counted references and the namespace's own fields keep these alive.
    gc()->collect(false, true);
    gc()->collect(false, true);
    Namespace* survivor = three->nsAt(0);
    ASSERT_TRUE(gc()->isAllocated(survivor));
    EXPECT_TRUE(survivor->uri()->equalsLatin1("kept-only-by-the-namespace"));
    EXPECT_TRUE(static_cast<String*>(atomPtr(survivor->prefix()))->equalsLatin1("kept-only-as-prefix"));
    EXPECT_EQ(survivor->kind(), NamespaceKind::Explicit);
    EXPECT_EQ(survivor->apiVersion(), 3);
}
