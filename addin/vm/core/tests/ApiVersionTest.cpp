// Namespace interning and API versions: the version table in both series, the public namespaces
// of every version, the E4X constructions, versioned lookups and dead entries across collections.

#include <gtest/gtest.h>

#include "CoreFixture.h"
#include "vm/core/Namespace.h"

namespace {

class ApiVersionTest : public CoreFixture {
protected:
    // The URI is made first: no collection may meet the namespace before its constructor ran.
    Namespace* ns(Atom prefix, const char* uri, NamespaceKind kind, int32_t version) {
        String* text = keep(core()->internConstantString(uri));
        return new (gc()) Namespace(prefix, text, kind, version);
    }
};

// The rule, restated independently: the versioned rows are 0, 2, 5, 7, 10 and the even rows 12-66.
int32_t expected(uint32_t series, int32_t row) {
    bool versioned =
        row == 0 || row == 2 || row == 5 || row == 7 || row == 10 || (row >= 12 && row <= 66 && !(row & 1));
    if (series == 1) return versioned ? row : 68;
    return versioned && row != 0 ? row + 1 : row;
}

TEST_F(ApiVersionTest, VersionTableInBothSeries) {
    struct Row {
        int32_t row, series0, series1;
    } rows[] = {{0, 0, 0},    {1, 1, 68},   {2, 3, 2},    {3, 3, 68},  {9, 9, 68},
                {12, 13, 12}, {66, 67, 66}, {67, 67, 68}, {68, 68, 68}};
    for (const Row& r : rows) {
        EXPECT_EQ(ZvmCore::apiVersionFor(0, r.row), r.series0) << r.row;
        EXPECT_EQ(ZvmCore::apiVersionFor(1, r.row), r.series1) << r.row;
    }
    for (int32_t row = 0; row < ZvmCore::kApiVersionCount; ++row) {
        for (uint32_t series = 0; series < 2; ++series)
            EXPECT_EQ(ZvmCore::apiVersionFor(series, row), expected(series, row));
    }
    // One public namespace per version, all interned, in the engine's series.
    NamespaceSet* set = core()->publicNamespaces();
    ASSERT_EQ(set->count(), 69u);
    EXPECT_TRUE(set->containsAnyPublic());
    EXPECT_EQ(set->nsAt(1)->apiVersion(), 68);
    EXPECT_EQ(set->nsAt(2)->apiVersion(), 2);
    EXPECT_EQ(set->nsAt(0), core()->publicNamespace());
    for (uint32_t i = 0; i < set->count(); ++i) {
        EXPECT_TRUE(set->nsAt(i)->isPublic());
        EXPECT_EQ(core()->internNamespace(
                      ns(core()->emptyString()->toAtom(), "", NamespaceKind::Public, set->nsAt(i)->apiVersion())),
                  set->nsAt(i));
    }
}

TEST_F(ApiVersionTest, InterningByUriKindAndVersion) {
    Namespace* a = ns(kUndefinedAtom, "urn:a", NamespaceKind::Public, 5);
    Namespace* same = ns(kUndefinedAtom, "urn:a", NamespaceKind::Public, 5);
    Namespace* otherVersion = ns(kUndefinedAtom, "urn:a", NamespaceKind::Public, 6);
    Namespace* protectedA = ns(kUndefinedAtom, "urn:a", NamespaceKind::Protected, 5);
    Namespace* private1 = ns(kNullAtom, "urn:a", NamespaceKind::Private, 5);
    Namespace* private2 = ns(kNullAtom, "urn:a", NamespaceKind::Private, 5);
    void* held[] = {a, same, otherVersion, protectedA, private1, private2};
    zvm::GCRoot root(gc(), held, sizeof held);
    int32_t count = core()->namespaceCount();
    EXPECT_EQ(core()->internNamespace(a), a);
    EXPECT_EQ(core()->internNamespace(same), a);
    EXPECT_EQ(core()->internNamespace(otherVersion), otherVersion);
    EXPECT_EQ(core()->internNamespace(protectedA), protectedA);
    // Without a prefix a namespace is only itself: never entered.
    EXPECT_EQ(core()->internNamespace(private1), private1);
    EXPECT_EQ(core()->internNamespace(private2), private2);
    EXPECT_EQ(core()->namespaceCount(), count + 3);
}

TEST_F(ApiVersionTest, ACollectionEmptiesDeadSlotsAndTheRestStayFindable) {
    if (collectorMode() == zvm::GCConfig::kGreedy) GTEST_SKIP();
    Namespace* kept[40];
    zvm::GCRoot root(gc(), kept, sizeof kept);
    String* uri = keep(core()->internConstantString("urn:kept"));
    for (int i = 0; i < 40; ++i)
        kept[i] = core()->internNamespace(new (gc()) Namespace(kUndefinedAtom, uri, NamespaceKind::Public, i));
    const int32_t before = core()->namespaceCount();
    [&]() __attribute__((noinline)) {
        String* dead = core()->internConstantString("urn:dead");
        for (int i = 0; i < 900; ++i)
            core()->internNamespace(new (gc()) Namespace(kUndefinedAtom, dead, NamespaceKind::Public, i));
    }
    ();
    EXPECT_EQ(core()->namespaceCapacity(), 2048u);
    gc()->collect(false, true);
    EXPECT_EQ(core()->namespaceCount(), before);
    // Probe chains survived the emptied slots.
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(core()->internNamespace(new (gc()) Namespace(kUndefinedAtom, uri, NamespaceKind::Public, i)),
                  kept[i]);
    }
    EXPECT_EQ(core()->namespaceCount(), before);
}

TEST_F(ApiVersionTest, SuffixesAndVersionedNamespaces) {
    struct Case {
        std::u16string name;
        bool parsed;
        std::u16string rest;
        int32_t index;
    } cases[] = {
        {u"\uE29A", true, u"", 6},
        {u"trace\uE294", true, u"trace", 0},
        {u"trace\uE2D8", true, u"trace", 68},
        {u"trace\uE2D9", false, u"trace\uE2D9", -1},
        {u"trace", false, u"trace", -1},
        {u"", false, u"", -1},
    };
    for (const Case& c : cases) {
        String* name = utf16(c.name);
        String* original = name;
        int32_t index = -1;
        EXPECT_EQ(core()->parseApiVersionSuffix(&name, &index), c.parsed);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(units(name), c.rest);
        if (c.parsed) EXPECT_TRUE(name->isInterned());
        if (!c.parsed) EXPECT_EQ(name, original);
    }

    const char* uris[] = {"urn:versioned", nullptr};
    core()->addVersionedURIs(uris);
    EXPECT_TRUE(core()->isVersionedURI(core()->internConstantString("urn:versioned")));
    EXPECT_TRUE(core()->isVersionedURI(core()->emptyString()));
    EXPECT_FALSE(core()->isVersionedURI(core()->internConstantString("urn:plain")));
    Namespace* plain = ns(kUndefinedAtom, "urn:plain", NamespaceKind::Public, 68);
    Namespace* protectedNs = ns(kUndefinedAtom, "urn:versioned", NamespaceKind::Protected, 68);
    Namespace* versioned = ns(kUndefinedAtom, "urn:versioned", NamespaceKind::Public, 68);
    void* held[] = {plain, protectedNs, versioned};
    zvm::GCRoot root(gc(), held, sizeof held);
    EXPECT_EQ(core()->getVersionedNamespace(plain, 12), plain);
    EXPECT_EQ(core()->getVersionedNamespace(protectedNs, 12), protectedNs);
    Namespace* v12 = core()->getVersionedNamespace(versioned, 12);
    EXPECT_EQ(v12->apiVersion(), 12);
    EXPECT_EQ(v12->uri(), versioned->uri());
    EXPECT_EQ(core()->getVersionedNamespace(versioned, 12), v12);
    EXPECT_EQ(core()->getVersionedNamespace(core()->publicNamespace(), 2), core()->publicNamespaces()->nsAt(2));
}

TEST_F(ApiVersionTest, E4XConstructions) {
    core()->defaultApiVersion = 9;
    Namespace* one = core()->newNamespaceFromUri(latin1("urn:x")->toAtom(), 0);
    EXPECT_EQ(one->prefix(), kUndefinedAtom);
    EXPECT_EQ(one->apiVersion(), 9);
    EXPECT_TRUE(one->uri()->isInterned());
    Namespace* fromNull = core()->newNamespaceFromUri(kNullAtom, 0);
    EXPECT_TRUE(fromNull->uri()->equalsLatin1("null"));
    Namespace* copied = core()->newNamespaceFromUri(one->atom(), 0);
    EXPECT_EQ(copied->uri(), one->uri());
    EXPECT_EQ(core()->newNamespaceFromUri(core()->emptyString()->toAtom(), 0)->prefix(),
              core()->emptyString()->toAtom());

    struct Case {
        Atom prefix;
        const char* uri;
        bool made;
        const char* prefixText;  // null: undefined
    } cases[] = {
        {latin1("x")->toAtom(), "", false, nullptr},      {kUndefinedAtom, "", true, ""},
        {core()->emptyString()->toAtom(), "", true, ""},  {latin1("x")->toAtom(), "urn:y", true, "x"},
        {latin1("1x")->toAtom(), "urn:y", true, nullptr}, {core()->emptyString()->toAtom(), "urn:y", true, ""},
        {kUndefinedAtom, "urn:y", true, nullptr},
    };
    for (const Case& c : cases) {
        Namespace* made = core()->newNamespaceFromPrefixAndUri(c.prefix, latin1(c.uri)->toAtom(), 0);
        ASSERT_EQ(made != nullptr, c.made) << c.uri;
        if (made == nullptr) continue;
        EXPECT_EQ(made->apiVersion(), 9);
        if (c.prefixText == nullptr) {
            EXPECT_EQ(made->prefix(), kUndefinedAtom);
        } else {
            ASSERT_EQ(atomKind(made->prefix()), kStringType);
            EXPECT_TRUE(static_cast<String*>(atomPtr(made->prefix()))->equalsLatin1(c.prefixText));
        }
    }
    EXPECT_EQ(core()->findPublicNamespace(), core()->publicNamespaces()->nsAt(9));
    EXPECT_EQ(core()->newPublicNamespaceForCallStack(latin1("urn:z"))->apiVersion(), 68);
    EXPECT_EQ(core()->newNamespaceOfKind(latin1("urn:z"), 1)->apiVersion(), 0);
    EXPECT_EQ(core()->newNamespaceForApi(latin1("urn:z"), 0, 12)->apiVersion(), 12);
    Namespace* v2 = core()->newNamespaceForApi(latin1("urn:z"), 0, 2);
    EXPECT_TRUE(core()->isVersionedNamespaceVisible(v2));
    EXPECT_FALSE(core()->isVersionedNamespaceVisible(core()->newNamespaceForApi(latin1("urn:z"), 0, 12)));
}

}  // namespace
