// The toplevel: its throwers by class and id, the u30 reader, property access, calls and
// construction by binding kind, the instance and existence tests, coercion, and the types and
// prototypes of primitive values.

#include <functional>
#include <string>
#include <vector>

#include "ObjectFixture.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/String.h"
#include "vm/core/builtins/MethodClosure.h"
#include "vm/memory/FixedMalloc.h"
#include "vm/memory/GCHeap.h"

namespace {

class ToplevelTest : public ObjectFixture {};

TEST_F(ToplevelTest, EveryThrowerThrowsItsClassAndId) {
    String* a = core()->newStringLatin1("a");
    Multiname n = publicName("n");
    struct Row {
        std::function<void()> thrower;
        std::string expected;
    } rows[] = {
        {[&] { toplevel->throwError(1); }, "Error 1"},
        {[&] { toplevel->throwErrorArg(2, a); }, "Error 2"},
        {[&] { toplevel->throwTypeErrorId(3); }, "TypeError 3"},
        {[&] { toplevel->throwTypeError(4, a); }, "TypeError 4"},
        {[&] { toplevel->throwTypeError2(5, a, a); }, "TypeError 5"},
        {[&] { toplevel->throwTypeErrorNamed(6, "name"); }, "TypeError 6"},
        {[&] { toplevel->throwNullArgumentError("anything"); }, "TypeError 2007"},
        {[&] { toplevel->throwArgumentErrorId(7); }, "ArgumentError 7"},
        {[&] { toplevel->throwArgumentError(8, a); }, "ArgumentError 8"},
        {[&] { toplevel->throwArgumentErrorNamed(9, "name"); }, "ArgumentError 9"},
        {[&] { toplevel->throwArgumentError2(10, a, a); }, "ArgumentError 10"},
        {[&] { toplevel->throwRangeError(11); }, "RangeError 11"},
        {[&] { toplevel->throwRangeErrorArg(12, a); }, "RangeError 12"},
        {[&] { toplevel->throwRangeError2(13, a, a); }, "RangeError 13"},
        {[&] { toplevel->throwRangeError3(14, a, a, a); }, "RangeError 14"},
        {[&] { toplevel->throwReferenceErrorId(15); }, "ReferenceError 15"},
        {[&] { toplevel->throwReferenceError(16, &n, nullptr); }, "ReferenceError 16"},
        {[&] { toplevel->throwReferenceErrorForName(17, a, nullptr); }, "ReferenceError 17"},
        {[&] { toplevel->throwReferenceErrorString(18, a); }, "ReferenceError 18"},
        {[&] { toplevel->throwVerifyError(19); }, "VerifyError 19"},
        {[&] { toplevel->throwVerifyErrorArgs(20, a, a, a); }, "VerifyError 20"},
        {[&] { toplevel->throwIOError(21); }, "IOError 21"},
        {[&] { toplevel->throwErrorClass30(22); }, "MemoryError 22"},
        {[&] { toplevel->throwIllegalOperationError(23); }, "IllegalOperationError 23"},
        {[&] { toplevel->throwEOFError(24); }, "EOFError 24"},
    };
    for (const Row& r : rows) {
        Thrown t = thrown(r.thrower);
        EXPECT_EQ(t.className + " " + std::to_string(t.id), r.expected);
        // The error carries the id it was made for.
        EXPECT_EQ(t.errorId, t.id) << r.expected;
    }
    // An EOFError is an IOError.
    Thrown eof = thrown([&] { toplevel->throwEOFError(1); });
    EXPECT_TRUE(builtin(Toplevel::kIOErrorClassIndex)->isInstance(eof.value));
}

// An environment whose guard record cannot be allocated is MemoryError 1000, thrown by the first
// toplevel up its chain; the heap's limit leaves the domain slice no block for the record.
TEST_F(ToplevelTest, AnEnvironmentWithoutMemoryForItsGuardIsMemoryError1000) {
    zvm::GCHeap& heap = *zvm::GCHeap::instance();
    zvm::FixedMalloc* slice = zvm::FixedMalloc::GetFixedMalloc(zvm::FixedMalloc::kDomainSlice);
    // The new environment's default buffer and its collected parts find room in blocks that
    // exist already: a buffer given back beside one still taken leaves room in its block, and a
    // first environment warms the rest.
    DomainEnv* parent = keep(DomainEnv::newDomainEnv(core(), root, builtinEnv));
    parent->setToplevel(toplevel);
    std::vector<void*> buffers;
    auto page = [](void* p) { return reinterpret_cast<uintptr_t>(p) / zvm::GCHeap::kPageSize; };
    while (buffers.size() < 2 || page(buffers[buffers.size() - 1]) != page(buffers[buffers.size() - 2])) {
        buffers.push_back(slice->alloc(1024));
    }
    void* spare = buffers.back();
    buffers.pop_back();
    // The same for the error thrown: its object and message.
    EXPECT_EQ(outcome([&] {
                  toplevel->throwErrorClass30(1000);
                  return kUndefinedAtom;
              }),
              "MemoryError 1000");
    const uint64_t limit = heap.config().heapLimit;
    heap.config().heapLimit = heap.chargedSize();
    std::vector<void*> records;
    while (records.size() < 100000) {
        void* record = slice->alloc(32, zvm::FixedMalloc::kMayFail);
        if (record == nullptr) break;
        records.push_back(record);
    }
    slice->free(spare);
    const std::string result = outcome([&] {
        DomainEnv::newDomainEnv(core(), root, parent);
        return kUndefinedAtom;
    });
    heap.config().heapLimit = limit;
    for (void* record : records) slice->free(record);
    for (void* buffer : buffers) slice->free(buffer);
    ASSERT_LT(records.size(), 100000u);
    EXPECT_EQ(result, "MemoryError 1000");
    // With memory again, the next environment has its guard.
    EXPECT_EQ(DomainEnv::newDomainEnv(core(), root, parent)->toplevel(), toplevel);
}

TEST_F(ToplevelTest, ReadU30) {
    struct Row {
        std::vector<uint8_t> bytes;
        std::string expected;
        size_t used;
    } rows[] = {
        {{0x7F}, "127", 1},
        {{0x80, 0x01}, "128", 2},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x03}, "1073741823", 5},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, "VerifyError 1107", 5},
        // Only the low four bits of a fifth byte count: the value is 2^32 - 1.
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "VerifyError 1107", 5},
        // A fifth byte's continuation bit ends the value anyway.
        {{0x80, 0x80, 0x80, 0x80, 0x81, 0x05}, "268435456", 5},
    };
    for (const Row& r : rows) {
        static const uint8_t* cursor;
        cursor = r.bytes.data();
        EXPECT_EQ(outcome([&] { return core()->doubleToAtom(toplevel->readU30(cursor)); }), r.expected);
        EXPECT_EQ(static_cast<size_t>(cursor - r.bytes.data()), r.used) << r.expected;
    }
}

TEST_F(ToplevelTest, GetAndSetByBindingKind) {
    UserFile f;
    uint32_t method = f.method();
    uint32_t getter = f.method();
    uint32_t setter = f.method(AbcMethod{{0}, 0, 0, 0, {}, {}});
    uint32_t pairGet = f.method();
    uint32_t pairSet = f.method(AbcMethod{{0}, 0, 0, 0, {}, {}});
    f.addClass("C", f.abc.publicName("Object"), kInstanceSealed,
               {AbcTrait::slot(f.abc.publicName("v")), AbcTrait::constant(f.abc.publicName("c")),
                AbcTrait::method(f.abc.publicName("m"), method),
                AbcTrait::method(f.abc.publicName("g"), getter, kTraitGetter),
                AbcTrait::method(f.abc.publicName("s"), setter, kTraitSetter),
                AbcTrait::method(f.abc.publicName("gs"), pairGet, kTraitGetter),
                AbcTrait::method(f.abc.publicName("gs"), pairSet, kTraitSetter)});
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    static Atom stored;
    stored = kUndefinedAtom;
    manager->setNative(methodOf(script, getter), [](MethodBinding*, int32_t, Atom*) { return ZvmCore::intToAtom(42); });
    manager->setNative(methodOf(script, pairGet), [](MethodBinding*, int32_t, Atom*) { return stored; });
    auto store = [](MethodBinding*, int32_t, Atom* argv) {
        stored = argv[1];
        return kUndefinedAtom;
    };
    manager->setNative(methodOf(script, setter), store);
    manager->setNative(methodOf(script, pairSet), store);
    ZvmObject* o = instance(testClassNamed(script, "C"));
    Atom self = o->toAtom();
    auto get = [&](const char* field) {
        Multiname n = publicName(field);
        return toplevel->getProperty(self, &n, o->vtable());
    };
    auto set = [&](const char* field, Atom v) {
        Multiname n = publicName(field);
        toplevel->setProperty(self, &n, v, o->vtable());
        return stored;
    };
    auto has = [&](const char* field) {
        Multiname n = publicName(field);
        return toplevel->hasProperty(self, &n, o->vtable()) ? kTrueAtom : kFalseAtom;
    };
    struct Row {
        const char* what;
        std::function<Atom()> op;
        std::string expected;
    } rows[] = {
        {"a variable",
         [&] {
             set("v", ZvmCore::intToAtom(3));
             return get("v");
         },
         "3"},
        {"writing a constant", [&] { return set("c", kTrueAtom); }, "ReferenceError 1074"},
        {"reading a constant", [&] { return get("c"); }, "undefined"},
        {"reading a getter", [&] { return get("g"); }, "42"},
        {"writing a getter", [&] { return set("g", kTrueAtom); }, "ReferenceError 1074"},
        {"reading a setter", [&] { return get("s"); }, "ReferenceError 1077"},
        {"writing a setter", [&] { return set("s", str("through")); }, "'through'"},
        {"the pair",
         [&] {
             set("gs", str("both"));
             return get("gs");
         },
         "'both'"},
        {"reading a method", [&] { return get("m"); }, "MethodClosure"},
        {"writing a method", [&] { return set("m", kTrueAtom); }, "ReferenceError 1037"},
        {"reading what is not there", [&] { return get("missing"); }, "ReferenceError 1069"},
        {"writing what is not there", [&] { return set("missing", kTrueAtom); }, "ReferenceError 1056"},
        {"has a getter", [&] { return has("g"); }, "true"},
        {"has a method", [&] { return has("m"); }, "true"},
        {"has nothing", [&] { return has("missing"); }, "false"},
        {"a primitive's missing name",
         [&] {
             Multiname n = publicName("x");
             return toplevel->getProperty(str("s"), &n, toplevel->toVTable(str("s")));
         },
         "undefined"},
        {"writing a primitive",
         [&] {
             Multiname n = publicName("x");
             toplevel->setProperty(ZvmCore::intToAtom(1), &n, kTrueAtom, toplevel->toVTable(ZvmCore::intToAtom(1)));
             return kUndefinedAtom;
         },
         "ReferenceError 1056"},
    };
    for (const Row& r : rows) EXPECT_EQ(outcome(r.op), r.expected) << r.what;
    // One live closure per receiver: reading the method twice gives the same one.
    EXPECT_EQ(get("m"), get("m"));
    // A primitive reads through its class's prototype.
    builtin(Toplevel::kStringClassIndex)->prototypePtr()->setAtomProperty(name("shared")->toAtom(), str("yes"));
    EXPECT_EQ(show(toplevel->getPublicProperty(str("text"), name("shared"))), "'yes'");
    EXPECT_EQ(toplevel->in(name("shared")->toAtom(), str("text")), kTrueAtom);
}

TEST_F(ToplevelTest, InstanceOfTypesAndPrototypes) {
    UserFile f;
    f.addClass("Base", f.abc.publicName("Object"));
    f.addClass("Derived", f.abc.publicName("Base"));
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    ClassClosure* base = testClassNamed(script, "Base");
    ZvmObject* derived = instance(testClassNamed(script, "Derived"));
    Atom baseAtom = base->toAtom();
    Atom number = builtin(Toplevel::kNumberClassIndex)->toAtom();
    struct Row {
        const char* what;
        std::function<Atom()> op;
        std::string expected;
    } rows[] = {
        {"a right side that is no class", [&] { return toplevel->instanceOf(kNullAtom, ZvmCore::intToAtom(5)); },
         "TypeError 1040"},
        {"a plain object on the right", [&] { return toplevel->instanceOf(kNullAtom, plain()->toAtom()); },
         "TypeError 1040"},
        {"null", [&] { return toplevel->instanceOf(kNullAtom, baseAtom); }, "false"},
        {"undefined", [&] { return toplevel->instanceOf(kUndefinedAtom, baseAtom); }, "TypeError 1010"},
        {"a subclass instance", [&] { return toplevel->instanceOf(derived->toAtom(), baseAtom); }, "true"},
        {"a plain object", [&] { return toplevel->instanceOf(plain()->toAtom(), baseAtom); }, "false"},
        {"an int and Number", [&] { return toplevel->instanceOf(ZvmCore::intToAtom(5), number); }, "true"},
        {"the traits of null",
         [&] {
             toplevel->toTraits(kNullAtom);
             return kUndefinedAtom;
         },
         "TypeError 1009"},
        {"the traits of undefined",
         [&] {
             toplevel->toTraits(kUndefinedAtom);
             return kUndefinedAtom;
         },
         "TypeError 1010"},
        {"the prototype of null", [&] { return toplevel->toPrototype(kNullAtom)->toAtom(); }, "TypeError 1009"},
        {"the method table of undefined",
         [&] {
             toplevel->toVTable(kUndefinedAtom);
             return kUndefinedAtom;
         },
         "TypeError 1010"},
        {"a class's instance type",
         [&] { return toplevel->toClassITraits(baseAtom) == base->itraits() ? kTrueAtom : kFalseAtom; }, "true"},
        {"an object's instance type",
         [&] {
             toplevel->toClassITraits(plain()->toAtom());
             return kUndefinedAtom;
         },
         "TypeError 1041"},
        {"the instance type of a number",
         [&] {
             toplevel->toClassITraits(ZvmCore::intToAtom(1));
             return kUndefinedAtom;
         },
         "TypeError 1041"},
        {"the instance type of a string",
         [&] {
             toplevel->toClassITraits(str("Array"));
             return kUndefinedAtom;
         },
         "TypeError 1041"},
        {"the instance type of true",
         [&] {
             toplevel->toClassITraits(kTrueAtom);
             return kUndefinedAtom;
         },
         "TypeError 1041"},
        {"the instance type of null",
         [&] {
             toplevel->toClassITraits(kNullAtom);
             return kUndefinedAtom;
         },
         "TypeError 1009"},
    };
    for (const Row& r : rows) EXPECT_EQ(outcome(r.op), r.expected) << r.what;
    // Primitives: their builtin types and their classes' prototypes.
    EXPECT_EQ(toplevel->toTraits(str("s")), core()->builtinTraits(kBuiltinString));
    EXPECT_EQ(toplevel->toTraits(kTrueAtom), core()->builtinTraits(kBuiltinBoolean));
    EXPECT_EQ(toplevel->toTraits(core()->doubleToAtom(0.5)), core()->builtinTraits(kBuiltinNumber));
    EXPECT_EQ(toplevel->toPrototype(kTrueAtom), toplevel->booleanClass()->prototypePtr());
    EXPECT_EQ(toplevel->toPrototype(str("s")), builtin(Toplevel::kStringClassIndex)->prototypePtr());
    EXPECT_EQ(toplevel->toVTable(ZvmCore::intToAtom(1)), builtin(Toplevel::kNumberClassIndex)->ivtable());
}

TEST_F(ToplevelTest, CoercionToDeclaredTypes) {
    UserFile f;
    f.addClass("Base", f.abc.publicName("Object"));
    f.addClass("Other", f.abc.publicName("Object"));
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    Traits* baseType = testClassNamed(script, "Base")->itraits();
    ZvmObject* other = instance(testClassNamed(script, "Other"));
    auto type = [&](BuiltinType code) { return core()->builtinTraits(code); };
    struct Row {
        Atom value;
        Traits* type;
        std::string expected;
    } rows[] = {
        {str("x"), type(kBuiltinBoolean), "true"},
        {core()->doubleToAtom(-7.5), type(kBuiltinInt), "-7"},
        {str("12"), type(kBuiltinNumber), "12"},
        {kUndefinedAtom, type(kBuiltinObject), "null"},
        {kNullAtom, type(kBuiltinString), "null"},
        {ZvmCore::intToAtom(5), type(kBuiltinString), "'5'"},
        {ZvmCore::intToAtom(-1), type(kBuiltinUint), "4294967295"},
        {kNullAtom, baseType, "null"},
        {kUndefinedAtom, baseType, "null"},
        {other->toAtom(), baseType, "TypeError 1034"},
        {str("s"), baseType, "TypeError 1034"},
        {other->toAtom(), nullptr, "Other"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(outcome([&] { return toplevel->coerce(r.value, r.type); }), r.expected) << r.expected;
}

TEST_F(ToplevelTest, CallAndConstructByBindingKind) {
    UserFile f;
    uint32_t method = f.method();
    f.addClass("Made", f.abc.publicName("Object"));
    f.addClass("C", f.abc.publicName("Object"), 0,
               {AbcTrait::method(f.abc.publicName("m"), method), AbcTrait::slot(f.abc.publicName("k"))});
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    static Atom receiver;
    manager->setNative(methodOf(script, method), [](MethodBinding*, int32_t, Atom* argv) {
        receiver = argv[0];
        return ZvmCore::intToAtom(1);
    });
    ZvmObject* o = instance(testClassNamed(script, "C"));
    Atom self = o->toAtom();
    auto callName = [&](Atom base, const char* field) {
        Multiname n = publicName(field);
        Atom argv[1] = {kNullAtom};
        return toplevel->callProperty(base, &n, 0, argv, toplevel->toVTable(base));
    };
    auto constructName = [&](Atom base, const char* field) {
        Multiname n = publicName(field);
        Atom argv[1] = {kNullAtom};
        return toplevel->constructProperty(base, &n, 0, argv, toplevel->toVTable(base));
    };
    auto setK = [&](Atom v) {
        Multiname n = publicName("k");
        toplevel->setProperty(self, &n, v, o->vtable());
    };
    struct Row {
        const char* what;
        std::function<Atom()> op;
        std::string expected;
    } rows[] = {
        {"calling a method", [&] { return callName(self, "m"); }, "1"},
        {"constructing a method", [&] { return constructName(self, "m"); }, "TypeError 1064"},
        {"calling a slot that holds no function",
         [&] {
             setK(ZvmCore::intToAtom(3));
             return callName(self, "k");
         },
         "TypeError 1006"},
        {"constructing a slot that holds a class",
         [&] {
             setK(testClassNamed(script, "Made")->toAtom());
             return constructName(self, "k");
         },
         "Made"},
        {"constructing a slot that holds an object",
         [&] {
             setK(plain()->toAtom());
             return constructName(self, "k");
         },
         "TypeError 1007"},
        {"the same for old content",
         [&] {
             static Atom made;
             asVersion(1, [&] { made = constructName(self, "k"); });
             return made;
         },
         "TypeError 1115"},
        {"calling what is not there", [&] { return callName(self, "missing"); }, "TypeError 1006"},
        {"constructing what is not there", [&] { return constructName(self, "missing"); }, "TypeError 1007"},
        {"calling a primitive's missing method", [&] { return callName(str("s"), "missing"); }, "TypeError 1006"},
    };
    for (const Row& r : rows) EXPECT_EQ(outcome(r.op), r.expected) << r.what;
    callName(self, "m");
    EXPECT_EQ(receiver, self);
    // A dynamic property that holds a class constructs it.
    o->setAtomProperty(name("made")->toAtom(), testClassNamed(script, "Made")->toAtom());
    EXPECT_EQ(show(constructName(self, "made")), "Made");
}

TEST_F(ToplevelTest, InTestsIndexesNamesBindingsAndTheChain) {
    UserFile f;
    f.addClass("C", f.abc.publicName("Object"), kInstanceSealed, {AbcTrait::slot(f.abc.publicName("declared"))});
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    ZvmObject* o = instance(testClassNamed(script, "C"));
    ZvmObject* array =
        keep(static_cast<ZvmObject*>(atomPtr(construct(builtin(Toplevel::kArrayClassIndex), {kTrueAtom}))));
    objectClass()->prototypePtr()->setAtomProperty(name("everywhere")->toAtom(), kTrueAtom);
    struct Row {
        Atom name;
        Atom object;
        Atom expected;
    } rows[] = {
        {name("declared")->toAtom(), o->toAtom(), kTrueAtom}, {name("everywhere")->toAtom(), o->toAtom(), kTrueAtom},
        {name("nowhere")->toAtom(), o->toAtom(), kFalseAtom}, {ZvmCore::intToAtom(0), array->toAtom(), kTrueAtom},
        {ZvmCore::intToAtom(1), array->toAtom(), kFalseAtom}, {str("0"), array->toAtom(), kTrueAtom},
    };
    for (const Row& r : rows) EXPECT_EQ(toplevel->in(r.name, r.object), r.expected) << show(r.name);
    EXPECT_EQ(error([&] { toplevel->in(name("x")->toAtom(), kUndefinedAtom); }), "TypeError 1010");
}

TEST_F(ToplevelTest, ClassAliasesByDomainAndForTheToplevel) {
    UserFile f;
    f.addClass("C", f.abc.publicName("Object"));
    f.addClass("D", f.abc.publicName("Object"));
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    ClassClosure* c = testClassNamed(script, "C");
    ClassClosure* d = testClassNamed(script, "D");
    ZvmObject* global = script->global();
    String* a = name("a");
    String* b = name("b");
    struct Row {
        const char* what;
        std::function<void()> op;
        std::string expected;
    } rows[] = {
        {"both null: the class is tested first", [&] { toplevel->registerClassAlias(global, nullptr, nullptr); },
         "TypeError 2007"},
        {"a null alias", [&] { toplevel->registerClassAlias(global, nullptr, c); }, "TypeError 2007"},
        {"the empty alias", [&] { toplevel->registerClassAlias(global, core()->emptyString(), c); },
         "ArgumentError 2085"},
        {"an alias never registered", [&] { toplevel->getClassByAlias(global, name("never")); }, "ReferenceError 1014"},
        {"looking up the empty alias", [&] { toplevel->getClassByAlias(global, core()->emptyString()); },
         "ArgumentError 2085"},
    };
    for (const Row& r : rows) EXPECT_EQ(error(r.op), r.expected) << r.what;
    EXPECT_EQ(toplevel->getClassByAliasOrObject(name("never")), toplevel->objectClass());

    asVersion(
        9,
        [&] {
            // The same alias from the same domain: the later class wins and the earlier loses its name.
            toplevel->registerClassAlias(global, a, c);
            toplevel->registerClassAlias(global, a, d);
            EXPECT_EQ(toplevel->getClassByAlias(global, a), d);
            EXPECT_EQ(text(toplevel->getAliasName(c->itraits())), "");
            EXPECT_EQ(text(toplevel->getAliasName(d->itraits())), "a");
            // A second alias of one class: the class answers the last one, the first still finds it.
            toplevel->registerClassAlias(global, b, d);
            EXPECT_EQ(text(toplevel->getAliasName(d->itraits())), "b");
            EXPECT_EQ(toplevel->getClassByAlias(global, a), d);
        },
        builtinEnv);
    // From a child domain's code, and from code without a context.
    Domain* childDomain = keep(Domain::newDomain(core(), root));
    DomainEnv* child = keep(DomainEnv::newDomainEnv(core(), childDomain, builtinEnv));
    asVersion(
        9, [&] { EXPECT_EQ(toplevel->getClassByAlias(global, b), d); }, child);
    EXPECT_EQ(toplevel->getClassByAlias(global, b), d);
    // An object that is no class is no alias's class.
    toplevel->registerClassAlias(global, name("plain"), keep(objectClass()->createInstance()));
    EXPECT_EQ(error([&] { toplevel->getClassByAlias(global, name("plain")); }), "ReferenceError 1014");
}

TEST_F(ToplevelTest, ASharedNativeObjectKeepsItsFirstWrapperWhileItLives) {
    static int native;
    ZvmObject* first = plain();
    ZvmObject* second = plain();
    EXPECT_EQ(toplevel->findWrapper(&native), nullptr);
    EXPECT_EQ(toplevel->findOrCreateWrapper(&native, first), first->toAtom());
    EXPECT_EQ(toplevel->findOrCreateWrapper(&native, second), first->toAtom());
    EXPECT_EQ(toplevel->findWrapper(&native), first);
    // Once nothing holds the wrapper, the next one offered is registered.
    releaseKept(1);
    first = nullptr;
    gc()->collect(false, true);
    EXPECT_EQ(toplevel->findWrapper(&native), nullptr);
    EXPECT_EQ(toplevel->findOrCreateWrapper(&native, second), second->toAtom());
}

}  // namespace
