// The constant pool object: string constants made once, pinned and detached from the bytes,
// multiname records of every kind, trait names and their refusals, default values against their
// declared types, and metadata names.
#include <gtest/gtest.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "vm/core/AbcPool.h"
#include "vm/core/Domain.h"
#include "vm/core/FatalVmError.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"

namespace {

bool inside(const AbcPool* pool, const String* s) {
    const uint8_t* chars = s->chars8();
    return chars >= pool->abcStart() && chars < pool->abcEnd();
}

// The error id of a fatal VM error, jumped back to from the replaced handler; 0 for none.
std::jmp_buf g_fatalJump;
int32_t g_fatalId = 0;
void jumpBack(int32_t id) {
    g_fatalId = id;
    std::longjmp(g_fatalJump, 1);
}
template <class F>
int32_t fatalIdOf(F&& body) {
    FatalVmErrorHandler previous = setFatalVmErrorHandler(&jumpBack);
    g_fatalId = 0;
    if (setjmp(g_fatalJump) == 0) body();
    setFatalVmErrorHandler(previous);
    return g_fatalId;
}

// The bytes of a pool: a version word, then records appended with their offsets noted.
struct Bytes {
    std::vector<uint8_t> data{0x10, 0x00, 0x2E, 0x00};
    uint32_t u30(uint32_t v) {
        auto at = static_cast<uint32_t>(data.size());
        do {
            uint8_t b = v & 0x7F;
            v >>= 7;
            data.push_back(static_cast<uint8_t>(b | (v != 0 ? 0x80 : 0)));
        } while (v != 0);
        return at;
    }
    uint32_t string(const std::string& s) {
        uint32_t at = u30(static_cast<uint32_t>(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        return at;
    }
    uint32_t record(uint8_t kind, std::initializer_list<uint32_t> fields) {
        auto at = static_cast<uint32_t>(data.size());
        data.push_back(kind);
        for (uint32_t f : fields) u30(f);
        return at;
    }
};

class AbcPoolTest : public CoreFixture {
protected:
    // Strings 1-3 are "x", "y", "Meta"; namespaces 1 (public "") and 2 (package-internal "p");
    // set 1 holds both.
    AbcPool* makePool(Bytes& bytes, const std::vector<std::pair<uint8_t, std::vector<uint32_t>>>& multinames) {
        std::vector<uint32_t> strings = {0, bytes.string("x"), bytes.string("y"), bytes.string("Meta")};
        std::vector<uint32_t> offsets = {0};
        for (const auto& [kind, fields] : multinames) {
            auto at = static_cast<uint32_t>(bytes.data.size());
            bytes.data.push_back(kind);
            for (uint32_t f : fields) bytes.u30(f);
            offsets.push_back(at);
        }
        m_metadataList = bytes.u30(2);
        bytes.u30(0);
        bytes.u30(1);
        m_metadataRecord = bytes.u30(3);  // metadata 1 names "Meta"
        AbcPool* pool = AbcPool::create(core(), bytes.data.data(), static_cast<uint32_t>(bytes.data.size()), false, 0);
        m_pool = pool;
        pool->initStrings(static_cast<uint32_t>(strings.size()));
        for (uint32_t i = 1; i < strings.size(); ++i) pool->setStringPosition(i, strings[i]);
        for (uint32_t at : offsets) pool->multinameOffsets().add(at);
        String* empty = core()->emptyString();
        String* p = core()->internString(latin1("p"));
        pool->namespaces().add(nullptr);
        pool->namespaces().add(new (gc()) Namespace(empty->toAtom(), empty, NamespaceKind::Public, 0));
        pool->namespaces().add(new (gc()) Namespace(kUndefinedAtom, p, NamespaceKind::PackageInternal, 0));
        NamespaceSet* set = NamespaceSet::create(gc(), 2);
        set->set(0, pool->namespaces().get(1));
        set->set(1, pool->namespaces().get(2));
        pool->namespaceSets().add(nullptr);
        pool->namespaceSets().add(set);
        pool->ints().add(0);
        pool->ints().add(-7);
        pool->uints().add(0);
        pool->uints().add(4000000000u);
        pool->doubles().add(kUndefinedAtom);
        pool->doubles().add(core()->doubleToAtom(3.0));
        pool->doubles().add(core()->doubleToAtom(3.5));
        pool->metadataOffsets().add(0);
        pool->metadataOffsets().add(m_metadataRecord);
        return pool;
    }
    void SetUp() override {
        CoreFixture::SetUp();
        m_root = std::make_unique<PoolRoot>(gc(), &m_pool);
    }
    void TearDown() override {
        m_root.reset();
        CoreFixture::TearDown();
    }

public:
    AbcPool* makePoolForTest(Bytes& bytes) { return makePool(bytes, {}); }

protected:
    uint32_t m_metadataList = 0;
    uint32_t m_metadataRecord = 0;
    AbcPool* m_pool = nullptr;

private:
    struct PoolRoot : zvm::GCRoot {
        PoolRoot(zvm::GC* gc, AbcPool** pool) : zvm::GCRoot(gc, zvm::GCExactRoot{}), pool(pool) {}
        bool trace(zvm::GC* gc, size_t) override {
            gc->markItem(*pool);
            return false;
        }
        AbcPool** pool;
    };
    std::unique_ptr<PoolRoot> m_root;
};

}  // namespace

TEST_F(AbcPoolTest, StringConstantsAreMadeOncePinnedAndDetached) {
    Bytes bytes;
    AbcPool* pool = makePool(bytes, {});
    EXPECT_EQ(pool->version(), 0x002E0010u);
    EXPECT_EQ(pool->getString(0), core()->emptyString());
    EXPECT_EQ(pool->getString(99), nullptr);
    String* x = pool->getString(1);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(pool->getString(1), x);
    EXPECT_TRUE(x->equalsLatin1("x"));
    EXPECT_TRUE(x->isInterned());
    EXPECT_TRUE(x->isSticky());
    String* meta = pool->getString(3);
    EXPECT_TRUE(inside(pool, meta));  // made over the bytes, not copied
    EXPECT_EQ(core()->internString(latin1("Meta")), meta);
    // Only the pool keeps its constants.
    gc()->collect();
    gc()->collect();
    EXPECT_EQ(pool->getString(3), meta);
    EXPECT_TRUE(meta->equalsLatin1("Meta"));
    pool->detachStrings();
    EXPECT_FALSE(inside(pool, meta));
    EXPECT_TRUE(meta->equalsLatin1("Meta"));
    EXPECT_EQ(pool->getString(3), meta);
}

// Made in a frame of its own so that no stack word keeps the pool.
[[gnu::noinline]] static String* constantOfAPoolLetGo(AbcPoolTest* test, AbcPool*& held) {
    Bytes bytes;
    AbcPool* pool = test->makePoolForTest(bytes);
    String* meta = pool->getString(3);
    EXPECT_TRUE(inside(pool, meta));
    held = nullptr;
    return meta;
}

TEST_F(AbcPoolTest, ConstantsOfADeadPoolKeepTheirText) {
    int32_t pools = core()->livePoolCount();
    String* meta = keep(constantOfAPoolLetGo(this, m_pool));
    for (int i = 0; i < 4 && core()->livePoolCount() == pools + 1; ++i) gc()->collect();
    EXPECT_EQ(core()->livePoolCount(), pools);
    EXPECT_TRUE(meta->equalsLatin1("Meta"));
    EXPECT_EQ(core()->internString(latin1("Meta")), meta);
}

TEST_F(AbcPoolTest, ParsesEveryMultinameKind) {
    Bytes bytes;
    AbcPool* pool = makePool(bytes, {
                                        {0x07, {2, 1}},     // 1 QName p::x
                                        {0x0D, {1, 2}},     // 2 QNameA y
                                        {0x09, {1, 1}},     // 3 Multiname x in set 1
                                        {0x0E, {0, 1}},     // 4 MultinameA any name in set 1
                                        {0x0F, {2}},        // 5 RTQName y
                                        {0x12, {}},         // 6 RTQNameLA
                                        {0x1B, {1}},        // 7 MultinameL
                                        {0x1D, {1, 1, 2}},  // 8 TypeName p::x.<2>
                                        {0x07, {0, 0}},     // 9 QName any in any
                                        {0x42, {}},         // 10 an unknown kind
                                        {0x1D, {8, 1, 1}},  // 11 a type name of a type name
                                    });
    Namespace* internal = pool->namespaces().get(2);
    NamespaceSet* set = pool->namespaceSets().get(1);
    String* x = pool->getString(1);
    String* y = pool->getString(2);
    struct Case {
        uint32_t index;
        int32_t flags;
        String* name;
        const void* nsOrSet;
        int32_t typeParameter;
    };
    const Case cases[] = {
        {1, kMultinameQualifiedName, x, internal, 0},
        {2, kMultinameQualifiedName | kMultinameAttribute, y, pool->namespaces().get(1), 0},
        {3, kMultinameHasNamespaceSet, x, set, 0},
        {4, kMultinameHasNamespaceSet | kMultinameAttribute, nullptr, set, 0},
        {5, kMultinameQualifiedName | kMultinameRuntimeNamespace, y, nullptr, 0},
        {6, kMultinameQualifiedName | kMultinameRuntimeNamespace | kMultinameRuntimeName | kMultinameAttribute, nullptr,
         nullptr, 0},
        {7, kMultinameHasNamespaceSet | kMultinameRuntimeName, nullptr, set, 0},
        {8, kMultinameQualifiedName | kMultinameTypeParameter, x, internal, 2},
        {9, kMultinameQualifiedName, nullptr, nullptr, 0},
        {10, 0, nullptr, nullptr, 0},
        {11, 0, nullptr, nullptr, 0},
    };
    pool->precomputeMultinames();
    ASSERT_NE(pool->precomputedMultinames(), nullptr);
    gc()->collect();
    for (const Case& c : cases) {
        Multiname mn;
        pool->parseMultiname(pool->multinameOffsets().get(c.index), mn);
        for (const Multiname* m : {&mn, &pool->precomputedMultinames()->at(c.index)}) {
            EXPECT_EQ(m->flags(), c.flags) << c.index;
            EXPECT_EQ(m->name(), c.name) << c.index;
            const void* nsOrSet = m->hasNamespaceSet() ? static_cast<const void*>(m->namespaceSet())
                                                       : static_cast<const void*>(m->getNamespace(0));
            EXPECT_EQ(nsOrSet, c.nsOrSet) << c.index;
            EXPECT_EQ(m->typeParameterIndex(), c.typeParameter) << c.index;
        }
    }

    // Trait names: one name in one namespace; a set only where the pool allows it.
    struct QNameCase {
        uint32_t index;
        bool allowSets;
        int32_t error;
    };
    const QNameCase qnames[] = {
        {1, false, 0},
        {0, false, kCpoolIndexRangeError},
        {12, false, kCpoolIndexRangeError},
        {2, false, 1033},
        {3, false, 1033},
        {3, true, 0},
        {5, false, 1033},
        {9, false, 1033},
        {10, false, 1033},
    };
    for (const QNameCase& q : qnames) {
        pool->setAllowsNamespaceSetNames(q.allowSets);
        Multiname mn;
        EXPECT_EQ(fatalIdOf([&] { pool->parseQName(q.index, mn, nullptr); }), q.error) << q.index;
    }
}

TEST_F(AbcPoolTest, DefaultValuesMeetTheirTypes) {
    Bytes bytes;
    AbcPool* pool = makePool(bytes, {});
    // No value given.
    EXPECT_EQ(pool->getDefaultValue(nullptr, 0, 0, kBuiltinAny), kUndefinedAtom);
    EXPECT_EQ(pool->getDefaultValue(nullptr, 0, 0, kBuiltinBoolean), kFalseAtom);
    EXPECT_EQ(pool->getDefaultValue(nullptr, 0, 0, kBuiltinInt), ZvmCore::intToAtom(0));
    EXPECT_EQ(pool->getDefaultValue(nullptr, 0, 0, kBuiltinUint), ZvmCore::intToAtom(0));
    EXPECT_EQ(pool->getDefaultValue(nullptr, 0, 0, kBuiltinNumber), core()->nanAtom());
    EXPECT_EQ(pool->getDefaultValue(nullptr, 0, 0, kBuiltinString), Atom{kStringType});
    EXPECT_EQ(pool->getDefaultValue(nullptr, 0, 0, kBuiltinNamespace), Atom{kNamespaceType});
    EXPECT_EQ(pool->getDefaultValue(nullptr, 0, 0, kBuiltinObject), kNullAtom);
    EXPECT_EQ(pool->getDefaultValue(nullptr, 0, 0, kBuiltinArray), kNullAtom);

    struct Case {
        const char* what;
        uint32_t index;
        uint8_t kind;
        BuiltinType type;
        int32_t error;
    };
    const Case cases[] = {
        {"string for int", 1, AbcPool::kConstantUtf8, kBuiltinInt, kIllegalDefaultValueError},
        {"string for String", 1, AbcPool::kConstantUtf8, kBuiltinString, 0},
        {"3.0 for int", 1, AbcPool::kConstantDouble, kBuiltinInt, 0},
        {"3.5 for int", 2, AbcPool::kConstantDouble, kBuiltinInt, kIllegalDefaultValueError},
        {"3.5 for Number", 2, AbcPool::kConstantDouble, kBuiltinNumber, 0},
        {"-7 for uint", 1, AbcPool::kConstantInt, kBuiltinUint, kIllegalDefaultValueError},
        {"4e9 for uint", 1, AbcPool::kConstantUInt, kBuiltinUint, 0},
        {"4e9 for int", 1, AbcPool::kConstantUInt, kBuiltinInt, kIllegalDefaultValueError},
        {"true for Boolean", 0x7F, AbcPool::kConstantTrue, kBuiltinBoolean, 0},
        {"null for Object", 1, AbcPool::kConstantNull, kBuiltinObject, 0},
        {"null for a class", 1, AbcPool::kConstantNull, kBuiltinOther, 0},
        {"int for a class", 1, AbcPool::kConstantInt, kBuiltinOther, kIllegalDefaultValueError},
        {"namespace for Namespace", 2, AbcPool::kConstantPackageInternalNs, kBuiltinNamespace, 0},
        {"namespace for String", 2, AbcPool::kConstantNamespace, kBuiltinString, kIllegalDefaultValueError},
        {"string past the pool", 4, AbcPool::kConstantUtf8, kBuiltinAny, kCpoolIndexRangeError},
        {"double past the pool", 3, AbcPool::kConstantDouble, kBuiltinNumber, kCpoolIndexRangeError},
        {"unknown kind, no type", 1, 0x02, kBuiltinAny, kDefaultValueWithoutTypeError},
        {"unknown kind for int", 1, 0x02, kBuiltinInt, kIllegalDefaultValueError},
    };
    for (const Case& c : cases) {
        Atom value = 0;
        EXPECT_EQ(fatalIdOf([&] { value = pool->getDefaultValue(nullptr, c.index, c.kind, c.type); }), c.error)
            << c.what;
    }
    EXPECT_EQ(pool->getDefaultValue(nullptr, 1, AbcPool::kConstantDouble, kBuiltinInt), ZvmCore::intToAtom(3));
    EXPECT_EQ(pool->getDefaultValue(nullptr, 1, AbcPool::kConstantUtf8, kBuiltinAny), pool->getString(1)->toAtom());
}

TEST_F(AbcPoolTest, MetadataNames) {
    Bytes bytes;
    AbcPool* pool = makePool(bytes, {});
    String* meta = pool->getString(3);
    EXPECT_TRUE(pool->hasMetadataName(m_metadataList, meta));
    EXPECT_FALSE(pool->hasMetadataName(m_metadataList, pool->getString(1)));
    // An index past the metadata ends the search.
    Bytes other;
    uint32_t list = other.u30(2);
    other.u30(5);
    other.u30(1);
    (void)list;
    EXPECT_FALSE(pool->hasMetadataName(static_cast<uint32_t>(bytes.data.size()) + 100, meta));
}

TEST_F(AbcPoolTest, PrivateDefinitionsAndDomainLiveWithThePool) {
    Bytes bytes;
    AbcPool* pool = makePool(bytes, {});
    EXPECT_EQ(pool->loadedTraits()->capacity(), 8u);
    EXPECT_EQ(pool->cachedScripts()->capacity(), 8u);
    String* name = keep(core()->internString(latin1("local")));
    auto* script = new (gc()) MethodInfo;
    pool->loadedScripts()->add(name, core()->publicNamespace(), script);
    pool->setDomain(Domain::newDomain(core(), nullptr));
    pool->scripts().add(script);
    gc()->collect();
    gc()->collect();
    EXPECT_EQ(pool->loadedScripts()->get(name, core()->publicNamespace()), script);
    EXPECT_EQ(pool->scripts().get(0), script);
    ASSERT_NE(pool->domain(), nullptr);
    EXPECT_EQ(pool->domain()->base(0), pool->domain());
}

TEST_F(AbcPoolTest, MethodNames) {
    Bytes bytes;
    AbcPool* pool = makePool(bytes, {
                                        {0x07, {2, 1}},  // 1 p::x, package-internal: written bare
                                        {0x07, {3, 2}},  // 2 a.b::y, public with a URI
                                    });
    String* empty = core()->emptyString();
    String* uri = core()->internString(latin1("a.b"));
    pool->namespaces().add(new (gc()) Namespace(empty->toAtom(), uri, NamespaceKind::Public, 0));
    for (int32_t entry : {2, 0, 99, -1, -2, -7}) pool->methodNames().add(entry);
    auto text = [&](uint32_t method) -> std::string {
        String* s = pool->getMethodInfoName(method);
        if (s == nullptr) return "(none)";
        std::string out;
        for (int32_t i = 0; i < s->length(); ++i) out.push_back(static_cast<char>(s->charAt(i)));
        return out;
    };
    EXPECT_EQ(text(0), "y");
    EXPECT_EQ(text(1), "(none)");
    EXPECT_EQ(text(2), "(none)");
    EXPECT_EQ(text(3), "x");
    EXPECT_EQ(text(4), "a.b::y");
    EXPECT_EQ(text(5), "(none)");
    EXPECT_EQ(text(6), "(none)");
}

TEST(FatalVmErrorTest, DefaultHandlerStopsTheProcess) { EXPECT_DEATH(fatalVmError(1032), "Error #1032"); }
