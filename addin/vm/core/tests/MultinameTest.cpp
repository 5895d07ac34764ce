// Multinames and their tables: API-versioned visibility, namespace-set lookups and ambiguity,
// growth at 80 % load, the text of names, name matching and counted copies in collected memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreFixture.h"
#include "vm/core/Multiname.h"
#include "vm/core/MultinameTable.h"
#include "vm/core/Namespace.h"
#include "vm/core/StringBuffer.h"
#include "vm/core/TextWriter.h"

namespace {

class MultinameTest : public CoreFixture {
protected:
    String* name(const std::string& text) { return keep(core()->internString(latin1(text))); }
    Namespace* ns(const std::string& uri, NamespaceKind kind = NamespaceKind::Public, int32_t api = 0) {
        String* uriString = name(uri);  // made before the namespace is allocated
        Namespace* made = new (gc()) Namespace(kUndefinedAtom, uriString, kind, api);
        return keepNs(made);
    }
    // Counted objects held by a root take a reference while it holds them.
    Namespace* keepNs(Namespace* n) {
        n->incrementRef();
        m_counted.push_back(n);
        m_held.push_back(n);
        return n;
    }
    NamespaceSet* set(std::initializer_list<Namespace*> members) {
        NamespaceSet* s = NamespaceSet::create(gc(), static_cast<uint32_t>(members.size()));
        uint32_t i = 0;
        for (Namespace* n : members) s->set(i++, n);
        m_held.push_back(s);
        return s;
    }
    std::string text(const Multiname& mn, Multiname::FormatMode mode = Multiname::kFull) {
        StringBuffer buffer(gc());
        TextWriter writer(core());
        writer.setOutput(&buffer);
        mn.format(writer, mode);
        return std::string(buffer.c_str(), static_cast<size_t>(buffer.length()));
    }
    void SetUp() override {
        CoreFixture::SetUp();
        m_root = std::make_unique<HeldRoot>(gc(), this);
    }
    void TearDown() override {
        m_root.reset();
        for (Namespace* n : m_counted) n->decrementRef();
        m_counted.clear();
        m_held.clear();
        CoreFixture::TearDown();
    }

private:
    struct HeldRoot : zvm::GCRoot {
        HeldRoot(zvm::GC* gc, MultinameTest* test) : zvm::GCRoot(gc, zvm::GCExactRoot{}), test(test) {}
        bool trace(zvm::GC* gc, size_t) override {
            for (void* p : test->m_held) gc->markItem(p);
            return false;
        }
        MultinameTest* test;
    };
    std::vector<void*> m_held;
    std::vector<Namespace*> m_counted;
    std::unique_ptr<HeldRoot> m_root;

protected:
    template <class T>
    T* hold(T* object) {
        m_held.push_back(object);
        return object;
    }
};

}  // namespace

TEST_F(MultinameTest, PublicEntriesHideFromOlderApiVersions) {
    String* x = name("x");
    Namespace* v3 = ns("", NamespaceKind::Public, 3);
    Namespace* v4 = ns("", NamespaceKind::Public, 4);
    Namespace* v5 = ns("", NamespaceKind::Public, 5);
    Namespace* v6 = ns("", NamespaceKind::Public, 6);
    auto* table = hold(MultinameBindingTable::create(gc(), 8));
    table->add(x, v5, 0x12);
    EXPECT_EQ(table->get(x, v5), 0x12u);
    EXPECT_EQ(table->get(x, v6), 0x12u);
    EXPECT_EQ(table->get(x, v4), 0u);
    EXPECT_EQ(table->get(x, v3), 0u);
    // A later version replaces the entry, which keeps the lowest version that defined it.
    auto added = table->add(x, v6, 0x12);
    EXPECT_EQ(added.previousApiBits, uintptr_t{5} << 1);
    EXPECT_EQ(*added.apiAndMulti, uintptr_t{5} << 1);
    EXPECT_EQ(table->get(x, v4), 0u);
    // Defined again for version 3: visible from 3 on.
    table->add(x, v3, 0x12);
    EXPECT_EQ(table->get(x, v3), 0x12u);
    EXPECT_EQ(table->get(x, v4), 0x12u);
    EXPECT_EQ(table->get(x, v6), 0x12u);

    // Non-public namespaces match only themselves, whatever their URI.
    Namespace* p1 = ns("a", NamespaceKind::Private);
    Namespace* p2 = ns("a", NamespaceKind::Private);
    table->add(x, p1, 0x22);
    EXPECT_EQ(table->get(x, p1), 0x22u);
    EXPECT_EQ(table->get(x, p2), 0u);
    EXPECT_EQ(table->get(nullptr, p1), 0u);
}

TEST_F(MultinameTest, NamespaceSetLookups) {
    String* x = name("x");
    String* y = name("y");
    Namespace* pub = ns("");
    Namespace* a = ns("a.b");
    Namespace* c = ns("c.d", NamespaceKind::PackageInternal);
    auto* table = hold(MultinameBindingTable::create(gc(), 8));
    table->add(x, pub, 0x11);
    table->add(x, a, 0x21);
    table->add(y, pub, 0x31);
    table->add(y, c, 0x31);

    struct Case {
        const char* what;
        String* name;
        NamespaceSet* set;
        uintptr_t value;
    };
    const Case cases[] = {
        {"one member names it", x, set({c, a}), 0x21},
        {"two members, different values", x, set({pub, a}), MultinameTable::kAmbiguous},
        {"two members, the same value", y, set({pub, c}), 0x31},
        {"no member names it", x, set({c}), 0},
        {"empty set", x, set({}), 0},
        {"unknown name", name("z"), set({pub}), 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(table->getForSet(k.name, k.set)->value, k.value) << k.what;
        Namespace* found = nullptr;
        Multiname mn(k.set, k.name);
        EXPECT_EQ(table->getMulti(mn, &found), k.value) << k.what;
    }
    Namespace* found = nullptr;
    EXPECT_EQ(table->getMulti(Multiname(set({c, a}), x), &found), 0x21u);
    EXPECT_EQ(found, a);
    EXPECT_EQ(table->getMulti(Multiname(a, x), &found), 0x21u);
    EXPECT_EQ(found, a);
    EXPECT_EQ(table->getMulti(Multiname(c, x), &found), 0u);
    EXPECT_EQ(found, nullptr);
}

TEST_F(MultinameTest, GrowsAtEightyPercentAndKeepsEveryEntry) {
    Namespace* pub = ns("");
    Namespace* other = ns("o");
    auto* table = hold(MultinameBindingTable::create(gc(), 8));
    EXPECT_EQ(table->capacity(), 8u);
    std::vector<String*> names;
    for (int i = 0; i < 200; ++i) names.push_back(name("n" + std::to_string(i)));
    for (uint32_t i = 0; i < names.size(); ++i) {
        uint32_t before = table->capacity();
        bool mustGrow = 5 * table->size() + 5 >= 4 * before;
        table->add(names[i], i % 3 == 0 ? other : pub, (i + 1) << 3);
        EXPECT_EQ(table->capacity(), mustGrow ? 2 * before : before) << i;
        if (i % 50 == 0) gc()->collect();
    }
    EXPECT_EQ(table->size(), names.size());
    for (uint32_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(table->get(names[i], i % 3 == 0 ? other : pub), uintptr_t{i + 1} << 3) << i;
        EXPECT_EQ(table->get(names[i], i % 3 == 0 ? pub : other), 0u) << i;
    }
    // Iteration sees every entry once; lookup by name alone finds any namespace.
    uint32_t seen = 0;
    for (uint32_t i = table->nextIndex(0); i != 0; i = table->nextIndex(i)) ++seen;
    EXPECT_EQ(seen, names.size());
    Namespace* found = nullptr;
    EXPECT_EQ(table->getByName(names[3], &found), uintptr_t{4} << 3);
    EXPECT_EQ(found, other);

    // A table made without storage gets it with its first entry.
    auto* empty = hold(MultinameBindingTable::create(gc(), 0));
    EXPECT_EQ(empty->get(names[0], pub), 0u);
    EXPECT_EQ(empty->nextIndex(0), 0u);
    empty->add(names[0], pub, 8);
    EXPECT_EQ(empty->get(names[0], pub), 8u);
}

TEST_F(MultinameTest, ReferenceTableKeepsItsValuesAndNames) {
    // Values, names and namespaces held only by the table survive collections.
    auto* table = hold(MultinameRefTable<NamespaceSet>::create(gc(), 2));
    Namespace* pub = new (gc()) Namespace(kUndefinedAtom, core()->emptyString(), NamespaceKind::Public, 0);
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i) {
        String* key = core()->internString(latin1("key" + std::to_string(i)));
        table->add(key, pub, NamespaceSet::createSingle(gc(), pub));
        if (i % 10 == 0) gc()->collect();
    }
    pub = nullptr;
    gc()->collect();
    gc()->collect();
    uint32_t count = 0;
    for (uint32_t i = table->nextIndex(0); i != 0; i = table->nextIndex(i)) {
        ++count;
        EXPECT_TRUE(table->keyAt(i)->equalsLatin1("key", 3) || table->keyAt(i)->length() > 3);
        NamespaceSet* value = table->valueAt(i);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->nsAt(0), table->nsAt(i));
        EXPECT_TRUE(table->nsAt(i)->isPublic());
    }
    EXPECT_EQ(count, 40u);
}

TEST_F(MultinameTest, FormatsNames) {
    String* x = name("x");
    Namespace* pub = ns("");
    Namespace* a = ns("a.b");
    Namespace* priv = ns("p", NamespaceKind::Private);
    auto flagged = [](Multiname mn, int32_t flags) {
        mn.setFlags(mn.flags() | flags);
        return mn;
    };
    Multiname runtimeNs(static_cast<Namespace*>(nullptr), x);
    runtimeNs.setFlags(kMultinameQualifiedName | kMultinameRuntimeNamespace | kMultinameAttribute);
    Multiname runtimeName(static_cast<Namespace*>(nullptr), nullptr);
    runtimeName.setFlags(kMultinameQualifiedName | kMultinameRuntimeNamespace | kMultinameRuntimeName);
    struct Case {
        Multiname mn;
        Multiname::FormatMode mode;
        const char* text;
    };
    const Case cases[] = {
        {Multiname(set({pub, a}), x), Multiname::kFull, "{public,a.b}::x"},
        {Multiname(set({pub, a}), x), Multiname::kNoNamespaceList, "x"},
        {Multiname(set({pub, a}), x), Multiname::kNamespaceListOnly, "public,a.b"},
        {flagged(Multiname(set({a}), x), kMultinameAttribute), Multiname::kFull, "@{a.b}::x"},
        {runtimeNs, Multiname::kFull, "@[]::x"},
        {runtimeName, Multiname::kFull, "[]::[]"},
        {Multiname(static_cast<Namespace*>(nullptr), nullptr), Multiname::kFull, "*::*"},
        {Multiname(pub, x), Multiname::kFull, "x"},
        {Multiname(a, x), Multiname::kFull, "a.b::x"},
        {flagged(Multiname(a, x), kMultinameAttribute), Multiname::kFull, "a.b::@x"},
        {Multiname(priv, nullptr), Multiname::kFull, "p::*"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.mn, c.mode), c.text);

    // The writer's own entry prints the full form.
    StringBuffer buffer(gc());
    TextWriter writer(core());
    writer.setOutput(&buffer).writeMultiname(Multiname(set({pub, a}), x));
    EXPECT_STREQ(buffer.c_str(), "{public,a.b}::x");

    auto qualified = [&](const Namespace* n, bool attribute, bool hide, bool plainForm) {
        StringBuffer out(gc());
        TextWriter w(core());
        w.setOutput(&out);
        if (plainForm) {
            Multiname::formatQualified(w, n, x);
        } else {
            Multiname::formatName(w, n, x, attribute, hide);
        }
        return std::string(out.c_str());
    };
    EXPECT_EQ(qualified(a, false, false, true), "a.b::x");
    EXPECT_EQ(qualified(pub, false, false, true), "x");
    EXPECT_EQ(qualified(priv, false, false, true), "x");
    EXPECT_EQ(qualified(priv, true, false, false), "@p::x");
    EXPECT_EQ(qualified(priv, true, true, false), "x");
    EXPECT_EQ(qualified(a, false, true, false), "a.b::x");
    EXPECT_EQ(qualified(pub, true, false, false), "x");
}

TEST_F(MultinameTest, MatchesNames) {
    String* x = name("x");
    String* y = name("y");
    Namespace* a = ns("a");
    Namespace* a2 = ns("a");  // same URI and kind, another object
    Namespace* aInternal = ns("a", NamespaceKind::PackageInternal);
    Namespace* b = ns("b");
    Multiname xa(a, x);
    Multiname attrXa(a, x);
    attrXa.setFlags(attrXa.flags() | kMultinameAttribute);
    Multiname anyNameA(a, nullptr);
    Multiname anyUnqualified(static_cast<Namespace*>(nullptr), nullptr, false);
    Multiname xAnyNs(static_cast<Namespace*>(nullptr), x);
    Multiname xSet(set({b, a2}), x);
    struct Case {
        const char* what;
        const Multiname* pattern;
        const Multiname* other;
        bool matches;
    };
    Multiname other_xa2(a2, x), other_ya(a, y), other_xInternal(aInternal, x), other_xb(b, x);
    const Case cases[] = {
        {"same URI and kind", &xa, &other_xa2, true},
        {"other name", &xa, &other_ya, false},
        {"other kind", &xa, &other_xInternal, false},
        {"attribute against element", &attrXa, &other_xa2, false},
        {"any name in a", &anyNameA, &other_ya, true},
        {"any name, other namespace", &anyNameA, &other_xb, false},
        {"unqualified any name matches at once", &anyUnqualified, &other_xb, true},
        {"any namespace", &xAnyNs, &other_xb, true},
        {"a set member", &xSet, &other_xa2, true},
        {"no other: known name", &xa, nullptr, false},
        {"no other: unqualified any", &anyUnqualified, nullptr, true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.pattern->matches(c.other), c.matches) << c.what;
}

TEST_F(MultinameTest, CopiesInCollectedMemoryHoldTheirReferences) {
    // A collected holder whose only reference to a name and a namespace is its copied record.
    struct Holder : zvm::GCTraceableObject {
        Multiname mn;
        ~Holder() override { mn.clear(); }
        bool gcTrace(zvm::GC* gc, size_t) override {
            mn.gcTrace(gc);
            return false;
        }
    };
    auto* holder = hold(new (gc()) Holder);
    {
        String* local = core()->internString(latin1("only-here"));
        Namespace* n = new (gc()) Namespace(kUndefinedAtom, local, NamespaceKind::Protected, 0);
        holder->mn.assign(Multiname(n, local));
    }
    gc()->collect();
    gc()->collect();
    ASSERT_NE(holder->mn.name(), nullptr);
    EXPECT_TRUE(holder->mn.name()->equalsLatin1("only-here"));
    EXPECT_EQ(holder->mn.getNamespace(0)->kind(), NamespaceKind::Protected);

    // Switching to a set and back drops each reference the way its kind holds it.
    NamespaceSet* s = set({ns("s")});
    holder->mn.assign(gc(), holder, Multiname(s, name("z")));
    EXPECT_EQ(holder->mn.namespaceSet(), s);
    gc()->collect();
    holder->mn.assign(Multiname(ns("t"), name("z")));
    EXPECT_FALSE(holder->mn.hasNamespaceSet());
    EXPECT_EQ(holder->mn.getNamespace(0)->uri(), name("t"));
    holder->mn.clear();
    EXPECT_EQ(holder->mn.name(), nullptr);
    EXPECT_EQ(holder->mn.flags(), 0);
}
