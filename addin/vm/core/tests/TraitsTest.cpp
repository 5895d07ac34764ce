// Type records: primary and secondary supertypes with the subtype test and its caches, interface
// lists (also longer than any fixed list), resolution order, the synthesized initializer, sizes,
// and the names of types.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "TypeFixture.h"
#include "vm/core/StringBuffer.h"
#include "vm/core/TextWriter.h"

namespace {

std::string formatted(ZvmCore* core, const Traits* t) {
    StringBuffer buffer(core->gc());
    TextWriter writer(core);
    writer.setOutput(&buffer);
    t->format(writer);
    return std::string(buffer.c_str(), buffer.length());
}

std::string text(const String* s) {
    std::string out;
    for (int32_t i = 0; i < s->length(); ++i) out.push_back(static_cast<char>(s->charAt(i)));
    return out;
}

class TraitsTest : public TypeFixture {};

TEST_F(TraitsTest, ClassChainOfDepthNineGoesSecondaryAtDepthEight) {
    AbcBuilder b;
    std::string base = "Object";
    for (int i = 1; i <= 9; ++i) {
        std::string name = "C" + std::to_string(i);
        addClass(b, {name, base});
        base = name;
    }
    LoadedFile f = load(b);
    // Object is depth 0, C1..C7 fill the other primary entries, C8 and C9 are secondary.
    EXPECT_EQ(m_object->primaryDepth(), 0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(f.instances[i]->primaryDepth(), i + 1) << "C" << i + 1;
    Traits* c8 = f.instances[7];
    Traits* c9 = f.instances[8];
    EXPECT_EQ(c8->primaryDepth(), -1);
    EXPECT_EQ(c9->primaryDepth(), -1);
    // C8 began its own list when C9 was built on it; C9 shares that list.
    EXPECT_EQ(c8->secondarySupertypes()[0], c8);
    EXPECT_EQ(c9->secondarySupertypes(), c8->secondarySupertypes());

    EXPECT_EQ(c9->secondaryCache(), nullptr);
    EXPECT_TRUE(c9->subtypeof(c8));  // through the secondary list
    EXPECT_EQ(c9->secondaryCache(), c8);
    EXPECT_TRUE(c9->subtypeof(c8));  // through the cache
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(c9->subtypeof(f.instances[i]));
    EXPECT_TRUE(c9->subtypeof(m_object));
    EXPECT_TRUE(c9->subtypeof(c9));
    EXPECT_FALSE(c8->subtypeof(c9));
    EXPECT_EQ(c8->negativeCache(), c9);
    EXPECT_FALSE(f.instances[2]->subtypeof(f.instances[3]));
    EXPECT_FALSE(m_object->subtypeof(f.instances[0]));
}

TEST_F(TraitsTest, InterfacesComeThroughExtensionsAndNotTwiceThroughBases) {
    AbcBuilder b;
    addInterface(b, "I1");
    addInterface(b, "I2", {"I1"});
    addInterface(b, "J");
    addClass(b, {"A", "Object", {"I2"}});
    addClass(b, {"B", "A", {"I1"}});
    addClass(b, {"C", "B", {"J", "I2"}});
    LoadedFile f = load(b);
    Traits *i1 = f.instances[0], *i2 = f.instances[1], *j = f.instances[2];
    Traits *a = f.instances[3], *bb = f.instances[4], *c = f.instances[5];

    EXPECT_EQ(i1->primaryDepth(), -1);
    EXPECT_TRUE(i2->subtypeof(i1));
    // A brings I2 and the I1 that I2 extends.
    Traits* const* list = a->secondarySupertypes();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], i2);
    EXPECT_EQ(list[1], i1);
    EXPECT_EQ(list[2], nullptr);
    EXPECT_NE(a->flags() & Traits::kImplementsInterfaces, 0);
    // B adds nothing its base has: it shares A's list.
    EXPECT_EQ(bb->secondarySupertypes(), a->secondarySupertypes());
    EXPECT_EQ(bb->flags() & Traits::kImplementsInterfaces, 0);
    // C adds only J, after what it inherits.
    list = c->secondarySupertypes();
    EXPECT_EQ(list[0], i2);
    EXPECT_EQ(list[1], i1);
    EXPECT_EQ(list[2], j);
    EXPECT_EQ(list[3], nullptr);
    for (Traits* t : {i1, i2}) {
        EXPECT_TRUE(a->subtypeof(t));
        EXPECT_TRUE(bb->subtypeof(t));
        EXPECT_TRUE(c->subtypeof(t));
    }
    EXPECT_TRUE(c->subtypeof(j));
    EXPECT_FALSE(bb->subtypeof(j));
    EXPECT_EQ(bb->negativeCache(), j);
    EXPECT_FALSE(i1->subtypeof(i2));
}

TEST_F(TraitsTest, InterfaceListsLongerThanTheFirstCapacityGrow) {
    AbcBuilder b;
    constexpr int kCount = 300;
    std::vector<std::string> names;
    for (int i = 0; i < kCount; ++i) {
        names.push_back("I" + std::to_string(i));
        // Every tenth interface extends the one before, so the walk meets extensions too.
        addInterface(b, names.back(),
                     i % 10 == 9 ? std::vector<std::string>{names[i - 1]} : std::vector<std::string>{});
    }
    addClass(b, {"Wide", "Object", names});
    LoadedFile f = load(b);
    Traits* wide = f.instances[kCount];
    Traits* const* list = wide->secondarySupertypes();
    uint32_t n = 0;
    while (list[n] != nullptr) ++n;
    EXPECT_EQ(n, static_cast<uint32_t>(kCount));
    for (int i = 0; i < kCount; ++i) EXPECT_TRUE(wide->subtypeof(f.instances[i])) << i;
}

TEST_F(TraitsTest, ResolutionTakesSupertypesFirstEachOnce) {
    AbcBuilder b;
    addInterface(b, "I");
    addClass(b, {"A"});
    addClass(b, {"B", "A", {"I"}});
    addClass(b, {"C", "B"});
    LoadedFile f = load(b);
    Traits *i = f.instances[0], *a = f.instances[1], *bb = f.instances[2], *c = f.instances[3];
    core()->bindingsCache()->flush();
    c->resolveSignatures(nullptr);
    for (Traits* t : {i, a, bb, c}) EXPECT_TRUE(t->isResolved());
    // The binding tables were built in resolution order: the cache holds the latest first.
    std::vector<Traits*> built;
    for (KeepAliveItem* item = core()->bindingsCache()->head(); item != nullptr; item = item->m_link) {
        built.push_back(static_cast<TraitsBindings*>(item)->owner());
    }
    EXPECT_EQ(built, (std::vector<Traits*>{c, bb, i, a}));
    // A second resolution builds nothing.
    c->resolveSignatures(nullptr);
    EXPECT_EQ(core()->bindingsCache()->count(), 4u);
}

TEST_F(TraitsTest, SlotsThatZeroedMemoryCannotHoldGetAnInitializer) {
    AbcBuilder b;
    uint32_t intName = b.publicName("int"), numberName = b.publicName("Number");
    uint32_t boolName = b.publicName("Boolean"), stringName = b.publicName("String");
    struct Case {
        const char* what;
        AbcTrait slot;
        bool needsInit;
    };
    std::vector<Case> cases = {
        {"Boolean false", AbcTrait::slot(b.publicName("a"), boolName, AbcBuilder::falseConstant()), false},
        {"int 0", AbcTrait::slot(b.publicName("a"), intName, b.intConstant(0)), false},
        {"Number +0", AbcTrait::slot(b.publicName("a"), numberName, b.doubleConstant(0.0)), false},
        {"String null", AbcTrait::slot(b.publicName("a"), stringName, AbcBuilder::nullConstant()), false},
        {"Number -0", AbcTrait::slot(b.publicName("a"), numberName, b.doubleConstant(-0.0)), true},
        {"Number NaN", AbcTrait::slot(b.publicName("a"), numberName, b.doubleConstant(std::nan(""))), true},
        {"Number without value (NaN)", AbcTrait::slot(b.publicName("a"), numberName), true},
        {"int 1", AbcTrait::slot(b.publicName("a"), intName, b.intConstant(1)), true},
        {"untyped", AbcTrait::slot(b.publicName("a")), true},
        {"Boolean true", AbcTrait::slot(b.publicName("a"), boolName, AbcBuilder::trueConstant()), true},
    };
    for (size_t k = 0; k < cases.size(); ++k) addClass(b, {"K" + std::to_string(k), "Object", {}, {cases[k].slot}});
    LoadedFile f = load(b);
    for (size_t k = 0; k < cases.size(); ++k) {
        Traits* t = f.instances[k];
        t->setInit(nullptr);
        t->resolveSignatures(nullptr);
        ASSERT_EQ(t->init() != nullptr, cases[k].needsInit) << cases[k].what;
        if (!cases[k].needsInit) continue;
        MethodSignature* s = t->init()->getMethodSignature();
        EXPECT_EQ(s->maxStack(), 2);
        EXPECT_EQ(s->localCount(), 1);
        EXPECT_EQ(s->paramTraits(0), t);
        EXPECT_EQ(s->returnTraits(), builtinType(kBuiltinVoid));
        EXPECT_EQ(*s->codeStart(), 0x47) << "returnvoid";
    }
}

TEST_F(TraitsTest, DynamicTypesPlaceTheirTableAfterTheSlots) {
    AbcBuilder b;
    uint32_t intName = b.publicName("int");
    addClass(b, {"D", "Object", {}, {AbcTrait::slot(b.publicName("n"), intName)}, 0});
    addClass(b, {"E", "D", {}, {AbcTrait::slot(b.publicName("m"), intName)}});
    LoadedFile f = load(b);
    Traits *d = f.instances[0], *e = f.instances[1];
    e->resolveSignatures(nullptr);
    // D: one 4-byte slot, the area rounded to 8, then the 16-byte table.
    EXPECT_EQ(d->hashTableOffset(), kObjectSize + 8u);
    EXPECT_EQ(d->totalSize(), kObjectSize + 8u + 16u);
    // E's slots start where D's table was; the table moves behind them.
    TraitsBindings* tb = e->getTraitsBindings();
    EXPECT_EQ(tb->slotOffset(1), d->hashTableOffset());
    EXPECT_EQ(e->hashTableOffset(), kObjectSize + 16u);
    EXPECT_EQ(e->totalSize(), kObjectSize + 16u + 16u);
}

// N and T are native classes (T's C++ fields follow N's); S is a script class between them.
// A slot above T that lies past N's native size would share bytes with T's fields.
TEST_F(TraitsTest, NativeFieldsNeverLieOverSlotsOfTheClassesAbove) {
    constexpr uint16_t kNative = kObjectSize + 16, kDerived = kObjectSize + 48;
    struct Case {
        const char* what;
        bool slotOnNative, slotOnScript, derivedIsNative;
        int32_t fatalId;
    };
    const Case cases[] = {
        {"no slots between the native classes", false, false, true, 0},
        {"a slot on the script class between them", false, true, true, kCorruptAbcError},
        {"a slot on the native base itself", true, false, true, kCorruptAbcError},
        {"a slot above a script class (no native fields)", true, true, false, 0},
    };
    for (const Case& c : cases) {
        AbcBuilder b;
        uint32_t intName = b.publicName("int");
        std::vector<AbcTrait> nativeSlots, scriptSlots;
        if (c.slotOnNative) nativeSlots.push_back(AbcTrait::slot(b.publicName("n"), intName));
        if (c.slotOnScript) scriptSlots.push_back(AbcTrait::slot(b.publicName("s"), intName));
        addClass(b, {"N", "Object", {}, nativeSlots});
        addClass(b, {"S", "N", {}, scriptSlots});
        addClass(b, {"T", "S", {}, {AbcTrait::slot(b.publicName("t"), intName)}});
        std::map<size_t, uint16_t> sizes = {{0, kNative}};
        if (c.derivedIsNative) sizes[2] = kDerived;
        LoadedFile f = load(b, nullptr, sizes);
        Traits* t = f.instances[2];
        EXPECT_EQ(fatalIdOf([&] { t->resolveSignatures(nullptr); }), c.fatalId) << c.what;
        if (c.fatalId != 0) continue;
        // Laid out: T's own slot follows its native size, or the slots above it.
        uint32_t tSlot = t->getTraitsBindings()->slotOffset(t->getTraitsBindings()->slotCount() - 1);
        EXPECT_GE(tSlot, c.derivedIsNative ? kDerived : kNative) << c.what;
    }
}

TEST_F(TraitsTest, NamesOfTypes) {
    AbcBuilder b;
    uint32_t pkg = b.ns(kNsPackage, "p.q");
    AbcInstance inst;
    inst.name = b.qname(pkg, "Shape");
    inst.base = b.publicName("Object");
    inst.flags = kInstanceSealed;
    inst.init = b.method({});
    b.addClass(inst, AbcClass{b.method({}), {}});
    LoadedFile f = load(b);
    EXPECT_EQ(formatted(core(), f.instances[0]), "p.q::Shape");
    EXPECT_EQ(text(f.classes[0]->getClassName()), "p.q::Shape");
    EXPECT_EQ(f.classes[0]->getClassName(), f.classes[0]->getClassName());
    EXPECT_EQ(formatted(core(), m_object), "Object");

    Traits* unnamed = Traits::newTraits(m_builtinPool, nullptr, kObjectSize, 0, nullptr, Traits::kNoAbcTraits);
    EXPECT_TRUE(std::regex_match(formatted(core(), unnamed), std::regex("Traits@[0-9a-f]+")))
        << formatted(core(), unnamed);
}

TEST_F(TraitsTest, IsBaseOfKeepsMachineTypesApart) {
    AbcBuilder b;
    addClass(b, {"A"});
    addClass(b, {"B", "A"});
    LoadedFile f = load(b);
    Traits *a = f.instances[0], *bb = f.instances[1];
    Traits* intType = builtinType(kBuiltinInt);
    Traits* voidType = builtinType(kBuiltinVoid);
    // Object is a machine type (its values are atoms), so it is no representation base of A.
    struct Case {
        Traits* self;
        Traits* other;
        bool expected;
    };
    for (const Case& c : std::vector<Case>{{a, bb, true},
                                           {a, a, true},
                                           {bb, a, false},
                                           {m_object, a, false},
                                           {intType, intType, true},
                                           {m_object, intType, false},
                                           {intType, nullptr, false},
                                           {a, nullptr, false},
                                           {m_object, voidType, false},
                                           {m_object, nullptr, false}}) {
        EXPECT_EQ(c.self->isBaseOf(c.other), c.expected)
            << formatted(core(), c.self) << " of " << (c.other != nullptr ? formatted(core(), c.other) : "null");
    }
}

TEST_F(TraitsTest, StorageTypesOfBuiltinCodes) {
    struct Case {
        BuiltinType code;
        Traits::SlotStorage storage;
    };
    for (const Case& c : std::vector<Case>{{kBuiltinAny, Traits::kStoreAtom},
                                           {kBuiltinObject, Traits::kStoreAtom},
                                           {kBuiltinVoid, Traits::kStoreAtom},
                                           {kBuiltinString, Traits::kStoreString},
                                           {kBuiltinNamespace, Traits::kStoreNamespace},
                                           {kBuiltinInt, Traits::kStoreInt},
                                           {kBuiltinUint, Traits::kStoreUint},
                                           {kBuiltinBoolean, Traits::kStoreBool},
                                           {kBuiltinNumber, Traits::kStoreDouble},
                                           {kBuiltinArray, Traits::kStoreObject},
                                           {kBuiltinOther, Traits::kStoreObject}}) {
        EXPECT_EQ(Traits::valueStorageType(c.code), c.storage) << int(c.code);
    }
}

TEST_F(TraitsTest, AtomsAreOfTheBuiltinTypesTheirKindAndValueAllow) {
    Namespace* ns = core()->newNamespaceForApi(core()->emptyString(), 0, 0);
    Atom text = core()->internConstantString("t")->toAtom();
    Atom nsAtom = ns->atom();
    struct Row {
        const char* what;
        Atom value;
        BuiltinType type;
        bool is;
    };
    const Row rows[] = {
        {"-0 is an int", core()->doubleToAtom(-0.0), kBuiltinInt, true},
        {"-0 is a uint", core()->doubleToAtom(-0.0), kBuiltinUint, true},
        {"1.5 is no int", core()->doubleToAtom(1.5), kBuiltinInt, false},
        {"2^31 as a double is no int", core()->doubleToAtom(2147483648.0), kBuiltinInt, false},
        {"2^32 - 1 as a double is a uint", core()->doubleToAtom(4294967295.0), kBuiltinUint, true},
        {"2^32 as a double is no uint", core()->doubleToAtom(4294967296.0), kBuiltinUint, false},
        {"NaN is no int", core()->doubleToAtom(std::nan("")), kBuiltinInt, false},
        {"3000000000 is no int", intToAtomFast(3000000000), kBuiltinInt, false},
        {"3000000000 is a uint", intToAtomFast(3000000000), kBuiltinUint, true},
        {"-1 is an int", intToAtomFast(-1), kBuiltinInt, true},
        {"-1 is no uint", intToAtomFast(-1), kBuiltinUint, false},
        {"an int is a Number", intToAtomFast(7), kBuiltinNumber, true},
        {"a double is an Object", core()->doubleToAtom(0.5), kBuiltinObject, true},
        {"an int is no Boolean", intToAtomFast(1), kBuiltinBoolean, false},
        {"null is no Object", kNullAtom, kBuiltinObject, false},
        {"undefined is void", kUndefinedAtom, kBuiltinVoid, true},
        {"undefined is no Object", kUndefinedAtom, kBuiltinObject, false},
        {"a string is a String", text, kBuiltinString, true},
        {"a string is an Object", text, kBuiltinObject, true},
        {"a string is no Number", text, kBuiltinNumber, false},
        {"a namespace is a Namespace", nsAtom, kBuiltinNamespace, true},
        {"a namespace is no String", nsAtom, kBuiltinString, false},
        {"true is a Boolean", kTrueAtom, kBuiltinBoolean, true},
        {"false is an Object", kFalseAtom, kBuiltinObject, true},
    };
    for (const Row& r : rows) EXPECT_EQ(core()->istype(r.value, builtinType(r.type)), r.is) << r.what;
    EXPECT_TRUE(core()->istype(kNullAtom, nullptr));
}

}  // namespace
