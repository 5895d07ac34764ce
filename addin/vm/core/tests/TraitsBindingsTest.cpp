// Binding tables and slot layout: the override rules row by row, accessors joined into one
// binding, final methods, explicit slot ids, slots packed by size, subclasses from another file,
// interfaces reached through public methods, the refusals of bad trait data, metadata positions,
// catch scopes, protected names, rebuilt tables and the instance slot map.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TypeFixture.h"

namespace {

AbcMethod oneUntypedParam() {
    AbcMethod m;
    m.params = {0};
    return m;
}

AbcTrait withAttributes(AbcTrait t, uint8_t attributes) {
    t.attributes = attributes;
    return t;
}

class TraitsBindingsTest : public TypeFixture {
protected:
    // Resolves the last class of a file; the id of the fatal error, or 0.
    int32_t resolveLast(const AbcBuilder& b, Domain* domain = nullptr) {
        LoadedFile f = load(b, domain);
        return fatalIdOf([&] { f.instances.back()->resolveSignatures(nullptr); });
    }
    uintptr_t binding(Traits* t, const char* name, Namespace* ns = nullptr) {
        return t->getTraitsBindings()->findBinding(core()->internConstantString(name), ns != nullptr ? ns : m_public);
    }
    static uint8_t kindOf(uintptr_t b) { return TraitsBindings::bindingKind(b); }
    static uint32_t idOf(uintptr_t b) { return TraitsBindings::bindingId(b); }
};

TEST_F(TraitsBindingsTest, OverrideRulesByInheritedKind) {
    // The base declares one name of each binding kind; the subclass redeclares it as a method,
    // getter or setter, with and without the override attribute. '.' accepts, 'X' is 1053.
    struct Row {
        const char* name;
        // method, method override, getter, getter override, setter, setter override
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"fresh", ".X.X.X"}, {"m", "X.XXXX"}, {"v", "XXXXXX"},  {"k", "XXXXXX"},
        {"g", "XXX..X"},     {"s", "XX.XX."}, {"gs", "XXX.X."},
    };
    const uint8_t kinds[] = {kTraitMethod, kTraitGetter, kTraitSetter};
    for (const Row& row : rows) {
        for (int k = 0; k < 6; ++k) {
            AbcBuilder b;
            std::vector<AbcTrait> base = {
                AbcTrait::method(b.publicName("m"), b.method({})),
                AbcTrait::slot(b.publicName("v")),
                AbcTrait::constant(b.publicName("k")),
                AbcTrait::method(b.publicName("g"), b.method({}), kTraitGetter),
                AbcTrait::method(b.publicName("s"), b.method({}), kTraitSetter),
                AbcTrait::method(b.publicName("gs"), b.method({}), kTraitGetter),
                AbcTrait::method(b.publicName("gs"), b.method({}), kTraitSetter),
            };
            addClass(b, {"Base", "Object", {}, base});
            AbcTrait redeclared = AbcTrait::method(b.publicName(row.name), b.method({}), kinds[k / 2]);
            addClass(b, {"Sub", "Base", {}, {withAttributes(redeclared, k % 2 == 1 ? kTraitOverride : 0)}});
            int32_t expected = row.expected[k] == '.' ? 0 : kIllegalOverrideError;
            EXPECT_EQ(resolveLast(b), expected) << row.name << " redeclared as entry " << k;
        }
    }
}

TEST_F(TraitsBindingsTest, GetterAndSetterBecomeOneBindingWithTwoIds) {
    AbcBuilder b;
    AbcMethod typedGetter;
    typedGetter.returnType = b.publicName("int");
    uint32_t getter = b.method(typedGetter);
    uint32_t setter = b.method(oneUntypedParam());
    uint32_t other = b.method({});
    addClass(b, {"A",
                 "Object",
                 {},
                 {AbcTrait::method(b.publicName("x"), getter, kTraitGetter), AbcTrait::method(b.publicName("f"), other),
                  AbcTrait::method(b.publicName("x"), setter, kTraitSetter)}});
    LoadedFile f = load(b);
    Traits* a = f.instances[0];
    a->resolveSignatures(nullptr);
    uintptr_t x = binding(a, "x");
    EXPECT_EQ(kindOf(x), Traits::kBindGetSet);
    TraitsBindings* tb = a->getTraitsBindings();
    EXPECT_EQ(tb->method(idOf(x)), f.pool->methods().get(getter));
    EXPECT_EQ(tb->method(idOf(x) + 1), f.pool->methods().get(setter));
    EXPECT_EQ(kindOf(binding(a, "f")), Traits::kBindMethod);
    EXPECT_EQ(idOf(binding(a, "f")), 2u);
    EXPECT_EQ(tb->methodCount(), 3u);
    // The getter's return type is the binding's type; a method binding has none.
    EXPECT_EQ(a->typeOfBinding(x), builtinType(kBuiltinInt));
    EXPECT_EQ(a->typeOfBinding(binding(a, "f")), nullptr);
}

TEST_F(TraitsBindingsTest, FinalMethodsCannotBeOverridden) {
    struct Case {
        const char* what;
        uint8_t kind;
        bool final;
        int32_t expected;
    };
    for (const Case& c : std::vector<Case>{{"final method", kTraitMethod, true, kIllegalOverrideError},
                                           {"final getter", kTraitGetter, true, kIllegalOverrideError},
                                           {"method", kTraitMethod, false, 0},
                                           {"getter", kTraitGetter, false, 0}}) {
        AbcBuilder b;
        uint32_t baseMethod = b.method({});
        addClass(b, {"Base", "Object", {}, {AbcTrait::method(b.publicName("m"), baseMethod, c.kind)}});
        AbcTrait over = withAttributes(AbcTrait::method(b.publicName("m"), b.method({}), c.kind), kTraitOverride);
        addClass(b, {"Sub", "Base", {}, {over}});
        LoadedFile f = load(b);
        // The loader turns the final attribute into the method's flag.
        MethodInfo* info = f.pool->methods().get(baseMethod);
        if (c.final) info->setFlags(info->flags() | MethodInfo::kFinal);
        EXPECT_EQ(fatalIdOf([&] { f.instances[1]->resolveSignatures(nullptr); }), c.expected) << c.what;
    }
}

TEST_F(TraitsBindingsTest, SlotsArePackedByArea) {
    AbcBuilder b;
    addClass(b, {"P",
                 "Object",
                 {},
                 {AbcTrait::slot(b.publicName("a"), b.publicName("int")),
                  AbcTrait::slot(b.publicName("b"), b.publicName("Object")),
                  AbcTrait::slot(b.publicName("c"), b.publicName("Number")),
                  AbcTrait::slot(b.publicName("d"), b.publicName("Boolean"))}});
    LoadedFile f = load(b);
    Traits* p = f.instances[0];
    p->resolveSignatures(nullptr);
    TraitsBindings* tb = p->getTraitsBindings();
    struct Expect {
        const char* name;
        uint32_t offset;
        uint8_t storage;
        BuiltinType type;
    };
    // 4-byte area from the end of Object's instance, then the pointer area, then the doubles.
    for (const Expect& e : std::vector<Expect>{{"a", kObjectSize, Traits::kStoreInt, kBuiltinInt},
                                               {"d", kObjectSize + 4, Traits::kStoreBool, kBuiltinBoolean},
                                               {"b", kObjectSize + 8, Traits::kStoreAtom, kBuiltinObject},
                                               {"c", kObjectSize + 16, Traits::kStoreDouble, kBuiltinNumber}}) {
        uintptr_t bnd = binding(p, e.name);
        ASSERT_EQ(kindOf(bnd), Traits::kBindVar) << e.name;
        EXPECT_EQ(tb->slotOffset(idOf(bnd)), e.offset) << e.name;
        EXPECT_EQ(tb->slotStorage(idOf(bnd)), e.storage) << e.name;
        EXPECT_EQ(tb->slotType(idOf(bnd)), builtinType(e.type)) << e.name;
        EXPECT_EQ(p->typeOfBinding(bnd), builtinType(e.type)) << e.name;
    }
    EXPECT_EQ(tb->slotAreaSize(), 24u);
    EXPECT_EQ(p->totalSize(), kObjectSize + 24u);
    // Only b holds a reference: word 2 after the native part, bits counted from 2.
    EXPECT_EQ(p->slotPointerMap(), uint64_t{1} | 2 | uint64_t{1} << (2 + 2));
}

TEST_F(TraitsBindingsTest, ExplicitSlotIdsLeaveAtomGaps) {
    AbcBuilder b;
    uint32_t intName = b.publicName("int");
    // Ids may reach as far as the record has entries: the method makes room for id 3.
    addClass(b, {"G",
                 "Object",
                 {},
                 {AbcTrait::slot(b.publicName("a"), intName, {}, 1), AbcTrait::method(b.publicName("f"), b.method({})),
                  AbcTrait::slot(b.publicName("c"), intName, {}, 3)}});
    LoadedFile f = load(b);
    Traits* g = f.instances[0];
    g->resolveSignatures(nullptr);
    TraitsBindings* tb = g->getTraitsBindings();
    EXPECT_EQ(tb->slotCount(), 3u);
    EXPECT_EQ(idOf(binding(g, "a")), 0u);
    EXPECT_EQ(idOf(binding(g, "c")), 2u);
    EXPECT_EQ(tb->slotType(1), nullptr);
    EXPECT_EQ(tb->slotStorage(1), Traits::kStoreAtom);
    EXPECT_EQ(tb->slotOffset(0), kObjectSize);
    EXPECT_EQ(tb->slotOffset(2), kObjectSize + 4u);
    EXPECT_EQ(tb->slotOffset(1), kObjectSize + 8u);
}

TEST_F(TraitsBindingsTest, SubclassFromAnotherFileIsNumberedAfterItsBase) {
    AbcBuilder first;
    uint32_t intName = first.publicName("int");
    addClass(first, {"Base",
                     "Object",
                     {},
                     {AbcTrait::slot(first.publicName("x"), intName, {}, 2),
                      AbcTrait::slot(first.publicName("y"), intName, {}, 1)}});
    Domain* domain = childDomain();
    LoadedFile one = load(first, domain);
    AbcBuilder second;
    addClass(second, {"Sub", "Base", {}, {AbcTrait::slot(second.publicName("z"), second.publicName("int"), {}, 1)}});
    LoadedFile two = load(second, Domain::newDomain(core(), domain));
    Traits* sub = two.instances[0];
    sub->resolveSignatures(nullptr);
    // The base's own file honours its ids; the subclass's id 1 would fall on the base's slot.
    EXPECT_EQ(idOf(binding(one.instances[0], "x")), 1u);
    EXPECT_EQ(idOf(binding(one.instances[0], "y")), 0u);
    EXPECT_EQ(idOf(binding(sub, "z")), 2u);
    EXPECT_EQ(sub->getTraitsBindings()->slotOffset(2), one.instances[0]->totalSize());
    EXPECT_FALSE(sub->allBasesFromSamePool());
    EXPECT_TRUE(one.instances[0]->allBasesFromSamePool());
}

TEST_F(TraitsBindingsTest, InterfaceMethodsAreReachedThroughPublicOnes) {
    AbcBuilder b;
    uint32_t iface = b.ns(kNsNamespace, "urn:shapes");
    uint32_t area = b.method({});
    addInterface(b, "IShape", {}, {AbcTrait::method(b.qname(iface, "area"), area)});
    addClass(b, {"Square", "Object", {"IShape"}, {AbcTrait::method(b.publicName("area"), b.method({}))}});
    addClass(b, {"Blob", "Object", {"IShape"}, {}});
    addClass(b, {"Odd", "Object", {"IShape"}, {AbcTrait::method(b.publicName("area"), b.method(oneUntypedParam()))}});
    LoadedFile f = load(b);
    Traits* square = f.instances[1];
    square->resolveSignatures(nullptr);
    Namespace* shapes = f.pool->namespaces().get(iface);
    uintptr_t viaInterface = binding(square, "area", shapes);
    EXPECT_EQ(kindOf(viaInterface), Traits::kBindMethod);
    EXPECT_EQ(viaInterface, binding(square, "area"));
    // Not implemented, or implemented with another signature.
    EXPECT_EQ(fatalIdOf([&] { f.instances[2]->resolveSignatures(nullptr); }), kIllegalOverrideError);
    EXPECT_EQ(fatalIdOf([&] { f.instances[3]->resolveSignatures(nullptr); }), kIllegalOverrideError);
}

TEST_F(TraitsBindingsTest, BadTraitDataIsRefused) {
    struct Case {
        const char* what;
        std::function<void(AbcBuilder&)> build;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"slot in an interface", [](AbcBuilder& b) { addInterface(b, "I", {}, {AbcTrait::slot(b.publicName("v"))}); },
         kSlotInInterfaceError},
        {"explicit id on an inherited slot",
         [](AbcBuilder& b) {
             addClass(b, {"A", "Object", {}, {AbcTrait::slot(b.publicName("v"), 0, {}, 1)}});
             addClass(b, {"B", "A", {}, {AbcTrait::slot(b.publicName("w"), 0, {}, 1)}});
         },
         kIllegalOverrideError},
        {"explicit id past the slots",
         [](AbcBuilder& b) {
             addClass(b, {"A", "Object", {}, {AbcTrait::slot(b.publicName("v"), 0, {}, 5)}});
         },
         kCorruptAbcError},
        {"two slots with one id",
         [](AbcBuilder& b) {
             addClass(b, {"A",
                          "Object",
                          {},
                          {AbcTrait::slot(b.publicName("v"), 0, {}, 1), AbcTrait::slot(b.publicName("w"), 0, {}, 1)}});
         },
         kCorruptAbcError},
        {"one name bound twice",
         [](AbcBuilder& b) {
             addClass(b,
                      {"A", "Object", {}, {AbcTrait::slot(b.publicName("v")), AbcTrait::constant(b.publicName("v"))}});
         },
         kCorruptAbcError},
        {"getter over a slot of the same level",
         [](AbcBuilder& b) {
             addClass(b, {"A",
                          "Object",
                          {},
                          {AbcTrait::slot(b.publicName("v")),
                           AbcTrait::method(b.publicName("v"), b.method({}), kTraitGetter)}});
         },
         kCorruptAbcError},
        {"trait name that is no qualified name",
         [](AbcBuilder& b) {
             uint32_t set = b.nsSet({b.ns(kNsPackage, "")});
             uint32_t name = b.multiname({kMnMultiname, 0, b.string("v"), set, 0, {}});
             addClass(b, {"A", "Object", {}, {AbcTrait::slot(name)}});
         },
         kCpoolEntryWrongTypeError},
        {"slot type that names no class",
         [](AbcBuilder& b) {
             addClass(b, {"A", "Object", {}, {AbcTrait::slot(b.publicName("v"), b.publicName("Nope"))}});
         },
         kClassNotFoundError},
        {"slot typed void",
         [](AbcBuilder& b) {
             addClass(b, {"A", "Object", {}, {AbcTrait::slot(b.publicName("v"), b.publicName("void"))}});
         },
         kIllegalVoidTypeError},
        {"default value of another type",
         [](AbcBuilder& b) {
             addClass(
                 b,
                 {"A", "Object", {}, {AbcTrait::slot(b.publicName("v"), b.publicName("int"), b.stringConstant("x"))}});
         },
         kIllegalDefaultValueError},
    };
    for (const Case& c : cases) {
        AbcBuilder b;
        c.build(b);
        EXPECT_EQ(resolveLast(b), c.expected) << c.what;
    }
}

TEST_F(TraitsBindingsTest, MetadataPositionsFollowSlotsAndDispatchIds) {
    AbcBuilder b;
    uint32_t meta = b.metadata({b.string("Inspectable"), {}});
    AbcTrait slot = AbcTrait::slot(b.publicName("v"));
    slot.metadata = {meta};
    AbcTrait setter = AbcTrait::method(b.publicName("p"), b.method(oneUntypedParam()), kTraitSetter);
    setter.metadata = {meta};
    addClass(b, {"A", "Object", {}, {slot, AbcTrait::method(b.publicName("p"), b.method({}), kTraitGetter), setter}});
    addClass(b, {"B", "A", {}, {AbcTrait::slot(b.publicName("w"))}});
    LoadedFile f = load(b);
    Traits *a = f.instances[0], *sub = f.instances[1];
    sub->resolveSignatures(nullptr);
    TraitsMetadata* tm = sub->getTraitsMetadata();
    AbcPool* pool = nullptr;
    EXPECT_EQ(tm->getSlotMetadataPos(0, &pool), f.at("instance[0].trait[0].metadata.count"));
    EXPECT_EQ(pool, f.pool);
    EXPECT_EQ(tm->getSlotMetadataPos(1, &pool), nullptr);
    uintptr_t p = binding(a, "p");
    EXPECT_EQ(tm->getMethodMetadataPos(idOf(p), &pool), nullptr);
    EXPECT_EQ(tm->getMethodMetadataPos(idOf(p) + 1, &pool), f.at("instance[0].trait[2].metadata.count"));
    EXPECT_TRUE(f.pool->hasMetadataName(static_cast<uint32_t>(f.fields.offsetOf("instance[0].trait[0].metadata.count")),
                                        core()->internConstantString("Inspectable")));
}

TEST_F(TraitsBindingsTest, CatchScopeHasOneTypedSlot) {
    AbcBuilder b;
    uint32_t method = b.method({});
    AbcBody body;
    body.method = method;
    body.code = {0x47};
    body.exceptions = {{0, 1, 0, b.publicName("int"), b.publicName("e")}};
    b.body(body);
    LoadedFile f = load(b);
    Traits* scope = Traits::newCatchTraits(nullptr, f.pool, f.at("body[0].exception[0].type"), m_public,
                                           core()->internConstantString("e"));
    EXPECT_TRUE(scope->isResolved());
    EXPECT_TRUE(scope->isFinal());
    uintptr_t e = binding(scope, "e");
    EXPECT_EQ(kindOf(e), Traits::kBindVar);
    TraitsBindings* tb = scope->getTraitsBindings();
    EXPECT_EQ(tb->slotType(0), builtinType(kBuiltinInt));
    EXPECT_EQ(tb->slotOffset(0), 32u);
    EXPECT_EQ(tb->slotAreaSize(), 8u);  // 4 bytes, rounded
}

TEST_F(TraitsBindingsTest, ProtectedNamesAreDeclaredByTheTopmostBase) {
    AbcBuilder b;
    uint32_t pa = b.ns(kNsProtected, "A");
    uint32_t pb = b.ns(kNsProtected, "B");
    ClassSpec a("A", "Object", {}, {AbcTrait::method(b.qname(pa, "m"), b.method({}))});
    uint32_t ai = addClass(b, a);
    b.instanceAt(ai).protectedNs = pa;
    uint32_t bi = addClass(b, {"B", "A"});
    b.instanceAt(bi).protectedNs = pb;
    uint32_t ci =
        addClass(b, {"C", "B", {}, {withAttributes(AbcTrait::method(b.qname(pb, "m"), b.method({})), kTraitOverride)}});
    b.instanceAt(ci).protectedNs = pb;
    LoadedFile f = load(b);
    f.instances[2]->resolveSignatures(nullptr);
    Namespace* nsB = f.pool->namespaces().get(pb);
    Traits* declarer = nullptr;
    Multiname name(nsB, core()->internConstantString("m"));
    uintptr_t found = f.instances[1]->getTraitsBindings()->findBindingAndDeclarer(name, &declarer);
    EXPECT_EQ(kindOf(found), Traits::kBindMethod);
    EXPECT_EQ(declarer, f.instances[0]);
    // C overrides the same dispatch id through its base's protected name.
    EXPECT_EQ(idOf(binding(f.instances[2], "m", nsB)), idOf(found));
    // Without the override attribute the same entry is refused.
    AbcBuilder plain = b;
    plain.instanceAt(ci).traits[0].attributes = 0;
    EXPECT_EQ(resolveLast(plain), kIllegalOverrideError);
}

TEST_F(TraitsBindingsTest, DroppedTablesAreRebuiltEqual) {
    AbcBuilder b;
    addClass(b, {"A",
                 "Object",
                 {},
                 {AbcTrait::slot(b.publicName("a"), b.publicName("Number")),
                  AbcTrait::method(b.publicName("f"), b.method({})),
                  AbcTrait::slot(b.publicName("s"), b.publicName("String"))}});
    LoadedFile f = load(b);
    Traits* a = f.instances[0];
    a->resolveSignatures(nullptr);
    TraitsBindings* before = a->getTraitsBindings();
    std::vector<uint32_t> offsets = {before->slotOffset(0), before->slotOffset(1)};
    MethodInfo* method = before->method(0);
    uint8_t log2 = a->bindingCapacityLog2();
    before = nullptr;
    core()->flushCaches();
    gc()->collect(false);
    TraitsBindings* after = a->getTraitsBindings();
    EXPECT_GE(core()->bindingsCache()->count(), 1u) << "the table was rebuilt";
    EXPECT_TRUE(after->typesValid());
    EXPECT_EQ((std::vector<uint32_t>{after->slotOffset(0), after->slotOffset(1)}), offsets);
    EXPECT_EQ(after->method(0), method);
    EXPECT_EQ(a->bindingCapacityLog2(), log2);
    EXPECT_EQ(a->getTraitsBindings(), after);
}

TEST_F(TraitsBindingsTest, DestroyingAnInstanceReleasesItsReferenceSlots) {
    AbcBuilder b;
    addClass(b, {"A",
                 "Object",
                 {},
                 {AbcTrait::slot(b.publicName("n"), b.publicName("int")),
                  AbcTrait::slot(b.publicName("s"), b.publicName("String"))}});
    LoadedFile f = load(b);
    Traits* a = f.instances[0];
    a->resolveSignatures(nullptr);
    TraitsBindings* tb = a->getTraitsBindings();
    std::vector<uint8_t> object(a->totalSize(), 0);
    String* s = keep(core()->newStringLatin1("held by a slot"));
    s->incrementRef();
    uint32_t before = s->refCount();
    Atom atom = s->toAtom();
    std::memcpy(object.data() + tb->slotOffset(1), &atom, sizeof atom);
    int32_t n = 7;
    std::memcpy(object.data() + tb->slotOffset(0), &n, sizeof n);
    a->destroyInstance(object.data());
    EXPECT_EQ(s->refCount(), before - 1);
    Atom left;
    std::memcpy(&left, object.data() + tb->slotOffset(1), sizeof left);
    EXPECT_EQ(left, 0u);
}

TEST_F(TraitsBindingsTest, NamesAreCheckedBeforeResolution) {
    AbcBuilder b;
    addClass(b, {"Base", "Object", {}, {AbcTrait::method(b.publicName("m"), b.method({}))}});
    addClass(b, {"Sub", "Base", {}, {AbcTrait::slot(b.publicName("v"), b.publicName("Number"))}});
    addClass(b, {"Bad", "Base", {}, {AbcTrait::method(b.publicName("m"), b.method({}))}});
    LoadedFile f = load(b);
    Traits* sub = f.instances[1];
    TraitsBindings* names = sub->buildBindingsChecked(nullptr);
    EXPECT_FALSE(names->typesValid());
    EXPECT_FALSE(sub->isResolved());
    EXPECT_EQ(kindOf(binding(sub, "v")), Traits::kBindVar);
    EXPECT_EQ(kindOf(binding(sub, "m")), Traits::kBindMethod);
    // The missing override attribute is found without resolving anything.
    EXPECT_EQ(fatalIdOf([&] { f.instances[2]->buildBindingsChecked(nullptr); }), kIllegalOverrideError);
    EXPECT_FALSE(f.instances[0]->isResolved());
    sub->resolveSignatures(nullptr);
    EXPECT_TRUE(sub->getTraitsBindings()->typesValid());
    EXPECT_EQ(sub->getTraitsBindings()->slotStorage(0), Traits::kStoreDouble);
}

TEST_F(TraitsBindingsTest, TracingAnInstanceMarksWhatItsSlotsReference) {
    AbcBuilder b;
    addClass(b, {"A",
                 "Object",
                 {},
                 {AbcTrait::slot(b.publicName("n"), b.publicName("int")), AbcTrait::slot(b.publicName("any")),
                  AbcTrait::slot(b.publicName("s"), b.publicName("String")), AbcTrait::slot(b.publicName("i"))}});
    LoadedFile f = load(b);
    Traits* a = f.instances[0];
    a->resolveSignatures(nullptr);
    TraitsBindings* tb = a->getTraitsBindings();
    // The instance lies outside the collected heap; a root traces it through its type.
    struct InstanceRoot : zvm::GCRoot {
        InstanceRoot(zvm::GC* gc, Traits* t, std::vector<uint8_t>& o)
            : zvm::GCRoot(gc, zvm::GCExactRoot{}), type(t), object(o) {}
        bool trace(zvm::GC* gc, size_t) override {
            type->traceSlots(gc, object.data());
            return false;
        }
        Traits* type;
        std::vector<uint8_t>& object;
    };
    std::vector<uint8_t> object(a->totalSize(), 0);
    InstanceRoot root(gc(), a, object);
    auto put = [&](uint32_t slot, Atom atom) { std::memcpy(object.data() + tb->slotOffset(slot), &atom, sizeof atom); };
    String* s = core()->newStringLatin1("only in a slot");
    s->incrementRef();
    put(2, s->toAtom());
    put(1, ZvmCore::intToAtom(12345));  // an integer in an atom slot is no reference
    put(3, kUndefinedAtom);
    gc()->collect(false);
    gc()->collect(false);
    EXPECT_EQ(units(s), u"only in a slot");
    a->destroyInstance(object.data());
}

TEST_F(TraitsBindingsTest, LongSlotMapsLiveBesideTheType) {
    // Forty reference slots take eighty words: more than the inline map holds.
    AbcBuilder b;
    std::vector<AbcTrait> slots;
    for (int i = 0; i < 40; ++i)
        slots.push_back(AbcTrait::slot(b.publicName("s" + std::to_string(i)), b.publicName("String")));
    addClass(b, {"Wide", "Object", {}, slots});
    LoadedFile f = load(b);
    Traits* wide = f.instances[0];
    wide->resolveSignatures(nullptr);
    ASSERT_EQ(wide->slotPointerMap() & 1, 0u);
    const uint64_t* bits = wide->slotPointerBits();
    EXPECT_EQ(bits[0], 2u + 80u);
    TraitsBindings* tb = wide->getTraitsBindings();
    std::vector<uint8_t> object(wide->totalSize(), 0);
    std::vector<String*> held;
    for (uint32_t i = 0; i < 40; ++i) {
        String* s = keep(core()->newStringLatin1(("slot " + std::to_string(i)).c_str()));
        s->incrementRef();
        held.push_back(s);
        Atom atom = s->toAtom();
        std::memcpy(object.data() + tb->slotOffset(i), &atom, sizeof atom);
    }
    std::vector<uint32_t> before;
    for (String* s : held) before.push_back(s->refCount());
    gc()->collect(false);
    wide->destroyInstance(object.data());
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(held[i]->refCount(), before[i] - 1) << i;
    for (uint32_t i = kObjectSize; i < wide->totalSize(); ++i) ASSERT_EQ(object[i], 0) << i;
}

}  // namespace
