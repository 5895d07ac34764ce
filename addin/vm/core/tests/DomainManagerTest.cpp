// Type names through the domain chain: an ancestor's definition wins and cannot be redefined
// below it, sibling domains keep their own, a namespace set naming two types is ambiguous, and
// applied vector types are made once per element type.
#include <gtest/gtest.h>

#include "TypeFixture.h"

namespace {

class DomainManagerTest : public TypeFixture {
protected:
    String* name(const char* text) { return core()->internConstantString(text); }
    // A type named text defined in the domain of a new pool.
    Traits* define(Domain* domain, const char* text) {
        AbcBuilder b;
        addClass(b, {text});
        return load(b, domain).instances[0];
    }
};

TEST_F(DomainManagerTest, AncestorsWinAndSiblingsKeepTheirOwn) {
    Domain* parent = childDomain();
    Domain* left = hold(Domain::newDomain(core(), parent));
    Domain* right = hold(Domain::newDomain(core(), parent));
    Traits* shared = define(parent, "Shared");
    Traits* leftOwn = define(left, "Own");
    Traits* rightOwn = define(right, "Own");
    // Defining the parent's name again below it leaves the parent's type in force.
    Traits* again = define(left, "Shared");
    EXPECT_NE(again, shared);

    AbcBuilder user;
    uint32_t sharedName = user.publicName("Shared");
    uint32_t ownName = user.publicName("Own");
    LoadedFile inLeft = load(user, left);
    LoadedFile inRight = load(user, right);
    EXPECT_EQ(inLeft.pool->resolveTypeName(sharedName, nullptr, false), shared);
    EXPECT_EQ(inRight.pool->resolveTypeName(sharedName, nullptr, false), shared);
    EXPECT_EQ(inLeft.pool->resolveTypeName(ownName, nullptr, false), leftOwn);
    EXPECT_EQ(inRight.pool->resolveTypeName(ownName, nullptr, false), rightOwn);
    // The hits are cached where they were asked.
    EXPECT_EQ(inLeft.pool->cachedTraits()->get(name("Own"), m_public), leftOwn);
    EXPECT_EQ(left->traitsCache()->get(name("Shared"), m_public), shared);
}

TEST_F(DomainManagerTest, NamesThatResolveBadlyAreRefused) {
    Domain* domain = childDomain();
    AbcBuilder b;
    uint32_t p = b.ns(kNsPackage, "p");
    uint32_t q = b.ns(kNsPackage, "q");
    for (uint32_t ns : {p, q}) {
        AbcInstance inst;
        inst.name = b.qname(ns, "T");
        inst.base = b.publicName("Object");
        inst.flags = kInstanceSealed;
        inst.init = b.method({});
        b.addClass(inst, AbcClass{b.method({}), {}});
    }
    uint32_t both = b.multiname({kMnMultiname, 0, b.string("T"), b.nsSet({p, q}), 0, {}});
    uint32_t onlyP = b.multiname({kMnMultiname, 0, b.string("T"), b.nsSet({p}), 0, {}});
    uint32_t missing = b.publicName("Missing");
    uint32_t voidName = b.publicName("void");
    LoadedFile f = load(b, domain);
    EXPECT_EQ(f.pool->resolveTypeName(onlyP, nullptr, false), f.instances[0]);
    EXPECT_EQ(f.pool->resolveTypeName(0, nullptr, false), nullptr);
    EXPECT_EQ(f.pool->resolveTypeName(voidName, nullptr, true), builtinType(kBuiltinVoid));
    struct Case {
        const char* what;
        uint32_t index;
        int32_t expected;
    };
    for (const Case& c : std::vector<Case>{{"two types through one set", both, kAmbiguousBindingError},
                                           {"no such type", missing, kClassNotFoundError},
                                           {"void where not allowed", voidName, kIllegalVoidTypeError},
                                           {"index past the pool", 1000, kCpoolIndexRangeError}}) {
        EXPECT_EQ(fatalIdOf([&] { f.pool->resolveTypeName(c.index, nullptr, false); }), c.expected) << c.what;
    }
}

TEST_F(DomainManagerTest, VectorTypesAreAppliedOncePerElementType) {
    Traits* vector = builtin("Vector", kBuiltinVector, m_object);
    Traits* objectVector = builtin("Vector$object", kBuiltinVectorObject, m_object);
    Traits* intVector = builtin("Vector$int", kBuiltinVectorInt, m_object);
    Traits* doubleVector = builtin("Vector$double", kBuiltinVectorDouble, m_object);
    Traits* uintVector = builtin("Vector$uint", kBuiltinVectorUint, m_object);
    AbcBuilder b;
    addClass(b, {"Item"});
    uint32_t vectorName = b.publicName("Vector");
    uint32_t ofItem = b.typeName(vectorName, b.publicName("Item"));
    uint32_t ofInt = b.typeName(vectorName, b.publicName("int"));
    uint32_t ofOfItem = b.typeName(vectorName, ofItem);
    uint32_t ofAny = b.typeName(vectorName, 0);
    // A name applied to itself: the decoder refuses it, the lazy reader stops on it.
    uint32_t looping = static_cast<uint32_t>(b.multinames().size() + 1);
    b.addMultiname({kMnTypeName, 0, 0, 0, vectorName, {looping}});
    LoadedFile f = load(b);
    struct Case {
        Traits* param;
        Traits* expected;
    };
    for (const Case& c : std::vector<Case>{{nullptr, objectVector},
                                           {builtinType(kBuiltinInt), intVector},
                                           {builtinType(kBuiltinNumber), doubleVector},
                                           {builtinType(kBuiltinUint), uintVector}}) {
        EXPECT_EQ(f.pool->resolveParameterizedType(nullptr, vector, c.param), c.expected);
    }
    EXPECT_EQ(f.pool->resolveParameterizedType(nullptr, m_object, nullptr), nullptr);
    Traits* items = f.pool->resolveTypeName(ofItem, nullptr, false);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(units(items->name()), u"Vector.<Item>");
    EXPECT_EQ(items->paramTraits(), f.instances[0]);
    EXPECT_EQ(items->base(), objectVector);
    EXPECT_TRUE(items->isResolved());
    EXPECT_EQ(f.pool->resolveTypeName(ofItem, nullptr, false), items);
    EXPECT_EQ(f.pool->resolveTypeName(ofInt, nullptr, false), intVector);
    EXPECT_EQ(f.pool->resolveTypeName(ofAny, nullptr, false), objectVector);
    Traits* nested = f.pool->resolveTypeName(ofOfItem, nullptr, false);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(units(nested->name()), u"Vector.<Vector.<Item>>");
    EXPECT_EQ(nested->paramTraits(), items);
    EXPECT_EQ(fatalIdOf([&] { f.pool->resolveTypeName(looping, nullptr, false); }), kCorruptAbcError);
}

}  // namespace
