// Script objects and class objects over the test builtin library: dynamic and sealed property
// access, keys, slots, conversions, class calls and construction, instance routines.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ObjectFixture.h"
#include "vm/core/BooleanClass.h"
#include "vm/core/CompatFlags.h"
#include "vm/core/EmbeddedHashTable.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/String.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/DerivedErrorClass.h"

namespace {

class ObjectModelTest : public ObjectFixture {};

TEST_F(ObjectModelTest, TheBuiltinClassesAreMadeOnceByIndex) {
    EXPECT_EQ(builtin(Toplevel::kObjectClassIndex), toplevel->objectClass());
    EXPECT_EQ(builtin(Toplevel::kBooleanClassIndex), toplevel->booleanClass());
    EXPECT_EQ(builtin(Toplevel::kTypeErrorClassIndex), builtin(Toplevel::kTypeErrorClassIndex));
    EXPECT_EQ(text(builtin(Toplevel::kTypeErrorClassIndex)->toString()), "[class TypeError]");
    EXPECT_EQ(text(builtin(Toplevel::kEOFErrorClassIndex)->toString()), "[class EOFError]");
    // Class objects are instances of Class; prototypes end at Object's.
    ZvmObject* objectPrototype = objectClass()->prototypePtr();
    EXPECT_EQ(objectPrototype->getDelegate(), nullptr);
    EXPECT_EQ(builtin(Toplevel::kErrorClassIndex)->prototypePtr()->getDelegate(), objectPrototype);
    EXPECT_EQ(builtin(Toplevel::kTypeErrorClassIndex)->prototypePtr()->getDelegate(),
              builtin(Toplevel::kErrorClassIndex)->prototypePtr());
    EXPECT_TRUE(core()->istype(builtin(Toplevel::kArrayClassIndex)->toAtom(), core()->builtinTraits(kBuiltinClass)));
}

TEST_F(ObjectModelTest, DynamicAndSealedPropertiesByName) {
    UserFile f;
    f.addClass("Sealed", f.abc.publicName("Object"), kInstanceSealed);
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    ZvmObject* sealed = instance(testClassNamed(script, "Sealed"));
    ZvmObject* dynamic = plain();
    Atom x = name("x")->toAtom();
    Multiname privateName(core()->newNamespaceOfKind(name("hidden"), static_cast<uint32_t>(NamespaceKind::Private)),
                          name("x"));
    NamespaceSet* onlyPrivate = NamespaceSet::create(gc(), 1);
    onlyPrivate->set(0, privateName.getNamespace());
    Multiname privateSet(onlyPrivate, name("x"));
    String* never = core()->newIntString(123456);
    struct Row {
        const char* what;
        std::function<Atom()> op;
        std::string expected;
    } rows[] = {
        {"a missing dynamic property", [&] { return dynamic->getAtomProperty(x); }, "undefined"},
        {"a missing sealed property", [&] { return sealed->getAtomProperty(x); }, "ReferenceError 1069"},
        {"writing a sealed object",
         [&] {
             sealed->setAtomProperty(x, str("v"));
             return kUndefinedAtom;
         },
         "ReferenceError 1056"},
        {"deleting from a sealed object", [&] { return sealed->deleteAtomProperty(x) ? kTrueAtom : kFalseAtom; },
         "false"},
        {"a sealed object has nothing", [&] { return sealed->hasAtomProperty(x) ? kTrueAtom : kFalseAtom; }, "false"},
        {"a private name of a plain object", [&] { return dynamic->getMultinameProperty(&privateName); },
         "ReferenceError 1069"},
        {"a set without a public member", [&] { return dynamic->getMultinameProperty(&privateSet); },
         "ReferenceError 1081"},
        {"writing a private name",
         [&] {
             dynamic->setMultinameProperty(&privateName, kTrueAtom);
             return kUndefinedAtom;
         },
         "ReferenceError 1056"},
        {"a sealed index never named", [&] { return sealed->getUintProperty(654321); }, "undefined"},
        {"a sealed index named once", [&] { return sealed->getUintProperty(123456); }, "ReferenceError 1069"},
        {"writing an index of a sealed object",
         [&] {
             sealed->setUintProperty(3, kTrueAtom);
             return kUndefinedAtom;
         },
         "ReferenceError 1056"},
        {"sealed enumeration ends at once", [&] { return ZvmCore::intToAtom(sealed->nextNameIndex(0)); }, "0"},
        {"a sealed enumeration name", [&] { return sealed->nextName(1); }, "null"},
        {"setting enumerability on a sealed object",
         [&] {
             sealed->setAtomPropertyIsEnumerable(x, false);
             return kUndefinedAtom;
         },
         "ReferenceError 1056"},
    };
    core()->internString(never);
    for (const Row& r : rows) EXPECT_EQ(outcome(r.op), r.expected) << r.what;
    // The dynamic object keeps what it is given, and forgets it on delete.
    dynamic->setAtomProperty(x, str("v"));
    EXPECT_EQ(show(dynamic->getAtomProperty(x)), "'v'");
    EXPECT_TRUE(dynamic->hasAtomProperty(x));
    EXPECT_TRUE(dynamic->deleteAtomProperty(x));
    EXPECT_FALSE(dynamic->deleteAtomProperty(x));
    EXPECT_EQ(dynamic->getAtomProperty(x), kUndefinedAtom);
}

TEST_F(ObjectModelTest, IndexKeysAreIntsBelow2To28AndStringsFromThere) {
    ZvmObject* o = plain();
    // "5" and 5 are one property.
    o->setAtomProperty(str("5"), str("five"));
    EXPECT_EQ(show(o->getUintProperty(5)), "'five'");
    EXPECT_TRUE(o->hasUintProperty(5));
    o->setUintProperty(5, str("again"));
    EXPECT_EQ(show(o->getAtomProperty(str("5"))), "'again'");
    // A text that is not canonical names another property.
    EXPECT_EQ(o->getAtomProperty(str("05")), kUndefinedAtom);

    constexpr uint32_t kEdge = 1u << 28;
    o->setUintProperty(kEdge - 1, kTrueAtom);
    o->setUintProperty(kEdge, kFalseAtom);
    EXPECT_EQ(o->getAtomProperty(str("268435455")), kTrueAtom);
    EXPECT_EQ(o->getAtomProperty(str("268435456")), kFalseAtom);
    EXPECT_EQ(o->getUintProperty(kEdge), kFalseAtom);
    EXPECT_TRUE(o->delUintProperty(kEdge));
    EXPECT_FALSE(o->hasUintProperty(kEdge));
    // Enumeration: the int keys stay ints, the large index is a string key.
    std::vector<std::string> keys;
    o->setUintProperty(kEdge + 1, kTrueAtom);
    for (int32_t i = o->nextNameIndex(0); i != 0; i = o->nextNameIndex(i)) {
        Atom k = o->nextName(i);
        keys.push_back(std::string(atomKind(k) == kIntegerType ? "int " : "string ") + show(k));
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"int 268435455", "int 5", "string '268435457'"}));
    // A property made not enumerable is skipped.
    o->setAtomPropertyIsEnumerable(str("5"), false);
    EXPECT_FALSE(o->getAtomPropertyIsEnumerable(ZvmCore::intToAtom(5)));
    int32_t count = 0;
    for (int32_t i = o->nextNameIndex(0); i != 0; i = o->nextNameIndex(i)) ++count;
    EXPECT_EQ(count, 2);
}

TEST_F(ObjectModelTest, PrototypeChainsAnswerReadsOfDynamicAndSealedObjects) {
    UserFile f;
    f.addClass("Sealed", f.abc.publicName("Object"), kInstanceSealed);
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    ClassClosure* sealedClass = testClassNamed(script, "Sealed");
    ZvmObject* sealed = instance(sealedClass);
    // The first instance had the class's own prototype as delegate.
    EXPECT_EQ(sealed->getDelegate(), sealedClass->prototypePtr());
    sealedClass->prototypePtr()->setAtomProperty(name("shared")->toAtom(), str("from the prototype"));
    objectClass()->prototypePtr()->setUintProperty(7, str("seven"));
    EXPECT_EQ(show(sealed->getAtomProperty(name("shared")->toAtom())), "'from the prototype'");
    EXPECT_EQ(show(sealed->getUintProperty(7)), "'seven'");
    ZvmObject* o = plain();
    EXPECT_EQ(show(o->getUintProperty(7)), "'seven'");
    // Own properties only for has.
    EXPECT_FALSE(o->hasUintProperty(7));
}

TEST_F(ObjectModelTest, AClassWithoutPrototypeGivesItsFirstInstanceObjects) {
    UserFile f;
    f.addClass("C", f.abc.publicName("Object"));
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    ClassClosure* c = testClassNamed(script, "C");
    struct Row {
        const char* what;
        std::function<Atom()> op;
        std::string expected;
    } rows[] = {
        {"a number prototype",
         [&] {
             c->setPrototypeAtom(ZvmCore::intToAtom(3));
             return kUndefinedAtom;
         },
         "TypeError 1049"},
        {"a null prototype",
         [&] {
             c->setPrototypeAtom(kNullAtom);
             return c->getPrototype();
         },
         "undefined"},
    };
    for (const Row& r : rows) EXPECT_EQ(outcome(r.op), r.expected) << r.what;
    ZvmObject* first = instance(c);
    EXPECT_EQ(first->getDelegate(), objectClass()->prototypePtr());
    EXPECT_EQ(c->getPrototype(), objectClass()->prototypePtr()->toAtom());
    EXPECT_EQ(text(c->toString()), "[class C]");
    EXPECT_EQ(text(first->toString()), "[object C]");
}

TEST_F(ObjectModelTest, SlotsCoerceToTheirTypes) {
    UserFile f;
    uint32_t c = f.addClass("C", f.abc.publicName("Object"), kInstanceSealed);
    (void)c;
    uint32_t other = f.addClass("Other", f.abc.publicName("Object"));
    (void)other;
    f.abc.instanceAt(0).traits = {
        AbcTrait::slot(f.abc.publicName("any")),
        AbcTrait::slot(f.abc.publicName("object"), f.abc.publicName("Object")),
        AbcTrait::slot(f.abc.publicName("text"), f.abc.publicName("String")),
        AbcTrait::slot(f.abc.publicName("count"), f.abc.publicName("int")),
        AbcTrait::slot(f.abc.publicName("flag"), f.abc.publicName("Boolean")),
        AbcTrait::slot(f.abc.publicName("number"), f.abc.publicName("Number")),
        AbcTrait::slot(f.abc.publicName("other"), f.abc.publicName("Other")),
        AbcTrait::constant(f.abc.publicName("fixed")),
    };
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    ZvmObject* o = instance(testClassNamed(script, "C"));
    ZvmObject* otherInstance = instance(testClassNamed(script, "Other"));
    auto set = [&](const char* field, Atom v) {
        Multiname n = publicName(field);
        toplevel->setProperty(o->toAtom(), &n, v, o->vtable());
        return toplevel->getProperty(o->toAtom(), &n, o->vtable());
    };
    struct Row {
        const char* field;
        Atom value;
        std::string expected;
    } rows[] = {
        {"any", kUndefinedAtom, "undefined"},
        {"object", kUndefinedAtom, "null"},
        {"object", ZvmCore::intToAtom(4), "4"},
        {"text", ZvmCore::intToAtom(5), "'5'"},
        {"text", kUndefinedAtom, "null"},
        {"count", str("7"), "7"},
        {"count", core()->doubleToAtom(3.9), "3"},
        {"flag", str(""), "false"},
        {"flag", str("false"), "true"},
        {"number", str("2.5"), "2.5"},
        {"other", str("a string"), "TypeError 1034"},
        {"other", plain()->toAtom(), "TypeError 1034"},
        {"other", otherInstance->toAtom(), "Other"},
        {"other", kUndefinedAtom, "null"},
        {"fixed", kTrueAtom, "ReferenceError 1074"},
    };
    for (const Row& r : rows) EXPECT_EQ(outcome([&] { return set(r.field, r.value); }), r.expected) << r.field;
}

TEST_F(ObjectModelTest, ConversionAsksValueOfAndToStringInTheirOrder) {
    // valueOf and toString of V answer what the row's natives give.
    static Atom valueOfResult, toStringResult;
    UserFile f;
    uint32_t valueOf = f.method();
    uint32_t toString = f.method();
    f.addClass("V", f.abc.publicName("Object"), 0,
               {AbcTrait::method(f.abc.publicName("valueOf"), valueOf),
                AbcTrait::method(f.abc.publicName("toString"), toString)});
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    AbcPool* pool = script->method()->pool();
    manager->setNative(pool->methods().get(valueOf), [](MethodBinding*, int32_t, Atom*) { return valueOfResult; });
    manager->setNative(pool->methods().get(toString), [](MethodBinding*, int32_t, Atom*) { return toStringResult; });
    ZvmObject* v = instance(testClassNamed(script, "V"));
    Atom object = plain()->toAtom();
    struct Row {
        Atom valueOf, toString;
        std::string number, string;
    } rows[] = {
        {ZvmCore::intToAtom(5), str("text"), "5", "'text'"},
        {object, str("12"), "12", "'12'"},
        {ZvmCore::intToAtom(5), object, "5", "'5'"},
        {object, object, "TypeError 1050", "TypeError 1050"},
    };
    for (const Row& r : rows) {
        valueOfResult = r.valueOf;
        toStringResult = r.toString;
        EXPECT_EQ(outcome([&] { return core()->doubleToAtom(core()->number(v->toAtom())); }), r.number);
        EXPECT_EQ(outcome([&] { return core()->string(v->toAtom())->toAtom(); }), r.string);
    }
}

TEST_F(ObjectModelTest, ClassesCalledAndConstructed) {
    UserFile f;
    f.addClass("Base", f.abc.publicName("Object"));
    f.addClass("Derived", f.abc.publicName("Base"));
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    ClassClosure* base = testClassNamed(script, "Base");
    ZvmObject* derived = instance(testClassNamed(script, "Derived"));
    ClassClosure* number = builtin(Toplevel::kNumberClassIndex);
    ClassClosure* boolean = builtin(Toplevel::kBooleanClassIndex);
    ClassClosure* typeError = builtin(Toplevel::kTypeErrorClassIndex);
    ClassClosure* ioError = builtin(Toplevel::kIOErrorClassIndex);
    Atom nan = core()->doubleToAtom(std::nan(""));
    struct Row {
        const char* what;
        std::function<Atom()> op;
        std::string expected;
    } rows[] = {
        {"String with two arguments",
         [&] {
             return call(builtin(Toplevel::kStringClassIndex), {kTrueAtom, kTrueAtom});
         },
         "ArgumentError 1112"},
        {"String of a string", [&] { return call(builtin(Toplevel::kStringClassIndex), {str("s")}); }, "'s'"},
        {"String of a number", [&] { return call(builtin(Toplevel::kStringClassIndex), {ZvmCore::intToAtom(12)}); },
         "'12'"},
        {"Number of a string", [&] { return call(number, {str("5")}); }, "5"},
        {"Base of a Derived",
         [&] { return call(base, {derived->toAtom()}) == derived->toAtom() ? kTrueAtom : kFalseAtom; }, "true"},
        {"Base of a plain object", [&] { return call(base, {plain()->toAtom()}); }, "TypeError 1034"},
        {"Base of null", [&] { return call(base, {kNullAtom}); }, "null"},
        {"Class constructed", [&] { return construct(builtin(Toplevel::kClassClassIndex), {}); }, "TypeError 1115"},
        {"Boolean()", [&] { return call(boolean, {}); }, "false"},
        {"new Boolean()", [&] { return construct(boolean, {}); }, "false"},
        {"Boolean('')", [&] { return call(boolean, {str("")}); }, "false"},
        {"Boolean('false')", [&] { return construct(boolean, {str("false")}); }, "true"},
        {"Boolean(NaN)", [&] { return call(boolean, {nan}); }, "false"},
        {"Boolean(object)", [&] { return construct(boolean, {plain()->toAtom()}); }, "true"},
        {"int()", [&] { return call(builtin(Toplevel::kIntClassIndex), {}); }, "0"},
        {"uint()", [&] { return construct(builtin(Toplevel::kUintClassIndex), {}); }, "0"},
        {"Number()", [&] { return call(number, {}); }, "0"},
        {"int(-3.7)", [&] { return call(builtin(Toplevel::kIntClassIndex), {core()->doubleToAtom(-3.7)}); }, "-3"},
        {"uint(-1)", [&] { return call(builtin(Toplevel::kUintClassIndex), {ZvmCore::intToAtom(-1)}); }, "4294967295"},
        {"Array(3) has length 3",
         [&] {
             return ZvmCore::uintToAtom(
                 static_cast<ZvmObject*>(atomPtr(call(builtin(Toplevel::kArrayClassIndex), {ZvmCore::intToAtom(3)})))
                     ->getLengthProperty());
         },
         "3"},
        {"Array(2.5)", [&] { return call(builtin(Toplevel::kArrayClassIndex), {core()->doubleToAtom(2.5)}); },
         "RangeError 1005"},
        {"Function()",
         [&] {
             return call(call(builtin(Toplevel::kFunctionClassIndex), {}) == kUndefinedAtom
                             ? plain()
                             : static_cast<ZvmObject*>(atomPtr(call(builtin(Toplevel::kFunctionClassIndex), {}))),
                         {});
         },
         "undefined"},
        {"Function with a body's text", [&] { return call(builtin(Toplevel::kFunctionClassIndex), {str("return 1")}); },
         "EvalError 1066"},
        {"IOError of one string converts", [&] { return call(ioError, {str("m")}); }, "TypeError 1034"},
        {"IOError of two",
         [&] {
             return call(ioError, {str("m"), str("n")});
         },
         "ArgumentError 1112"},
    };
    for (const Row& r : rows) EXPECT_EQ(outcome(r.op), r.expected) << r.what;

    // TypeError("m") is a new TypeError, as new TypeError("m") is; the receiver slot holds it.
    std::vector<Atom> args = {kNullAtom, str("m")};
    Atom made = typeError->call(1, args.data());
    EXPECT_EQ(args[0], made);
    auto* error = dynamic_cast<ErrorObject*>(static_cast<ZvmObject*>(atomPtr(made)));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(text(error->message()), "m");
    EXPECT_TRUE(typeError->isInstance(made));
    EXPECT_FALSE(builtin(Toplevel::kRangeErrorClassIndex)->isInstance(made));
    EXPECT_TRUE(builtin(Toplevel::kErrorClassIndex)->isInstance(made));
    // Number keeps an int atom as it is.
    EXPECT_EQ(call(number, {ZvmCore::intToAtom(9)}), ZvmCore::intToAtom(9));
}

// Each core error class has its own class object type; called with a message it constructs an
// error of its class (not a conversion), and the toplevel's thrower of the class throws one.
TEST_F(ObjectModelTest, TheCoreErrorClassesConstructWhenCalledAndThrowByClass) {
    auto is = [](auto* probe) { return [](ClassClosure* c) { return dynamic_cast<decltype(probe)>(c) != nullptr; }; };
    struct Row {
        uint32_t index;
        const char* name;
        std::function<bool(ClassClosure*)> typed;
    } rows[] = {
        {Toplevel::kDefinitionErrorClassIndex, "DefinitionError", is(static_cast<DefinitionErrorClass*>(nullptr))},
        {Toplevel::kEvalErrorClassIndex, "EvalError", is(static_cast<EvalErrorClass*>(nullptr))},
        {Toplevel::kRangeErrorClassIndex, "RangeError", is(static_cast<RangeErrorClass*>(nullptr))},
        {Toplevel::kReferenceErrorClassIndex, "ReferenceError", is(static_cast<ReferenceErrorClass*>(nullptr))},
        {Toplevel::kSecurityErrorClassIndex, "SecurityError", is(static_cast<SecurityErrorClass*>(nullptr))},
        {Toplevel::kSyntaxErrorClassIndex, "SyntaxError", is(static_cast<SyntaxErrorClass*>(nullptr))},
        {Toplevel::kTypeErrorClassIndex, "TypeError", is(static_cast<TypeErrorClass*>(nullptr))},
        {Toplevel::kURIErrorClassIndex, "URIError", is(static_cast<URIErrorClass*>(nullptr))},
        {Toplevel::kVerifyErrorClassIndex, "VerifyError", is(static_cast<VerifyErrorClass*>(nullptr))},
        {Toplevel::kUninitializedErrorClassIndex, "UninitializedError",
         is(static_cast<UninitializedErrorClass*>(nullptr))},
        {Toplevel::kArgumentErrorClassIndex, "ArgumentError", is(static_cast<ArgumentErrorClass*>(nullptr))},
    };
    for (const Row& r : rows) {
        ClassClosure* cls = builtin(r.index);
        EXPECT_TRUE(r.typed(cls)) << r.name;
        EXPECT_EQ(text(cls->toString()), std::string("[class ") + r.name + "]");
        std::vector<Atom> args = {kNullAtom, str("m"), ZvmCore::intToAtom(7)};
        Atom made = keepAtom(cls->call(2, args.data()));
        EXPECT_EQ(args[0], made) << r.name;
        auto* e = dynamic_cast<ErrorObject*>(static_cast<ZvmObject*>(atomPtr(made)));
        ASSERT_NE(e, nullptr) << r.name;
        EXPECT_EQ(text(e->traits()->name()), r.name);
        EXPECT_EQ(text(e->message()), "m");
        EXPECT_EQ(e->errorId(), 7);
        EXPECT_EQ(error([&] { toplevel->throwErrorOfClass(r.index, 1001); }), std::string(r.name) + " 1001");
    }
    // Error itself and the package's errors are not of the family.
    EXPECT_EQ(dynamic_cast<DerivedErrorClass*>(builtin(Toplevel::kErrorClassIndex)), nullptr);
    EXPECT_EQ(dynamic_cast<DerivedErrorClass*>(builtin(Toplevel::kIOErrorClassIndex)), nullptr);
}

TEST_F(ObjectModelTest, InstanceRoutinesByBaseAndCompatibility) {
    // A native base that refuses subclasses of other pools.
    Traits* errorType = builtin(Toplevel::kErrorClassIndex)->itraits();
    errorType->setFlag(Traits::kNoCrossPoolSubclass);
    auto files = [&] {
        UserFile f;
        f.addClass("MyError", f.abc.publicName("Error"));
        f.addClass("SealedList", f.abc.publicName("Array"), kInstanceSealed);
        f.addClass("List", f.abc.publicName("Array"));
        return f;
    };
    // Content from before the bit keeps its sealed Array subclasses on their own routine.
    struct Row {
        int32_t version;
        VTable::CreateInstanceProc sealed;
    } rows[] = {{2, &ArrayClass::createSealedSubclassInstanceProc}, {4, &ArrayClass::createInstanceProc}};
    for (const Row& r : rows) {
        ScriptBinding* script = nullptr;
        asVersion(r.version, [&] {
            UserFile f = files();
            script = run(f.abc, f.init, f.scriptTraits);
        });
        EXPECT_EQ(testClassNamed(script, "SealedList")->instanceProc(), r.sealed) << r.version;
        EXPECT_EQ(testClassNamed(script, "List")->instanceProc(), &ArrayClass::createInstanceProc);
        EXPECT_EQ(error([&] { construct(testClassNamed(script, "MyError"), {}); }), "ArgumentError 2012");
    }
    EXPECT_EQ(builtin(Toplevel::kArrayClassIndex)->instanceProc(), &ArrayClass::createExactInstanceProc);
    // The builtin pool's own subclasses are made as before.
    EXPECT_EQ(error([&] { construct(builtin(Toplevel::kTypeErrorClassIndex), {}); }), "");
    errorType->clearFlag(Traits::kNoCrossPoolSubclass);
}

TEST_F(ObjectModelTest, ArraysKeepElementsDenseAndOtherNamesInTheirTable) {
    ArrayObject* a = keep(ArrayClass::newArray(builtin(Toplevel::kArrayClassIndex), nullptr, 0));
    a->setUintProperty(2, str("c"));
    EXPECT_EQ(a->length(), 3u);
    EXPECT_EQ(a->getUintProperty(0), kUndefinedAtom);
    EXPECT_FALSE(a->hasUintProperty(0));
    EXPECT_EQ(show(a->getAtomProperty(str("2"))), "'c'");
    a->setAtomProperty(name("label")->toAtom(), str("l"));
    EXPECT_EQ(show(a->getAtomProperty(name("label")->toAtom())), "'l'");
    a->setLengthProperty(1);
    EXPECT_EQ(a->getUintProperty(2), kUndefinedAtom);
    // A hole reads through the prototype chain.
    builtin(Toplevel::kArrayClassIndex)->prototypePtr()->setUintProperty(0, str("inherited"));
    EXPECT_EQ(show(a->getUintProperty(0)), "'inherited'");
    // An index far past the dense part is a table property.
    a->setUintProperty((1u << 29) + 5, kTrueAtom);
    EXPECT_EQ(a->getUintProperty((1u << 29) + 5), kTrueAtom);
    EXPECT_EQ(a->length(), (1u << 29) + 6);
}

}  // namespace

namespace {

TEST_F(ObjectModelTest, ATableOfManyPropertiesGivesItsReferencesBackWhenSwept) {
    constexpr int kKeys = 20000;
    std::vector<String*> keys;
    for (int i = 0; i < kKeys; ++i) {
        keys.push_back(keep(core()->internString(core()->newStringLatin1(("key" + std::to_string(i)).c_str()))));
    }
    for (int round = 0; round < 3; ++round) {
        ZvmObject* o = objectClass()->createInstance();
        for (String* k : keys) o->setAtomProperty(k->toAtom(), k->toAtom());
        o = nullptr;
        gc()->collect(false, true);
    }
    for (int i = 0; i < kKeys; ++i) {
        EXPECT_EQ(core()->internString(core()->newStringLatin1(("key" + std::to_string(i)).c_str())), keys[i]);
    }
}

}  // namespace

namespace {

TEST_F(ObjectModelTest, TypeofAndTheTypeTestsOfObjects) {
    UserFile f;
    uint32_t method = f.method();
    f.addClass("Table", f.abc.publicName("Object"), 0, {AbcTrait::method(f.abc.publicName("m"), method)});
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    ClassClosure* tableClass = testClassNamed(script, "Table");
    // A type that keeps its properties in a table of their own.
    tableClass->itraits()->setFlag(Traits::kTableByReference);
    ZvmObject* table = keep(static_cast<ZvmObject*>(atomPtr(construct(tableClass, {}))));
    ZvmObject* object = keep(objectClass()->createInstance());
    Atom function = keepAtom(call(builtin(Toplevel::kFunctionClassIndex), {}));
    Multiname m = publicName("m");
    Atom closure = keepAtom(toplevel->getProperty(table->toAtom(), &m, table->vtable()));
    struct Row {
        Atom value;
        std::string type;
        bool object, dictionary;
    } rows[] = {
        {kNullAtom, "object", false, false},
        {object->toAtom(), "object", true, false},
        {tableClass->toAtom(), "object", false, false},
        {function, "function", false, false},
        {closure, "function", false, false},
        {table->toAtom(), "object", false, true},
        {core()->publicNamespace()->atom(), "object", false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(text(core()->_typeof(r.value)), r.type);
        EXPECT_EQ(core()->isBuiltinType(r.value, kBuiltinObject), r.object) << r.type;
        EXPECT_EQ(core()->isDictionaryLike(r.value), r.dictionary) << r.type;
    }
    EXPECT_TRUE(core()->isBuiltinTypeMask(object->toAtom(), 1u << kBuiltinObject | 1u << kBuiltinArray));
    EXPECT_FALSE(core()->isBuiltinTypeMask(object->toAtom(), 1u << kBuiltinArray));
    EXPECT_EQ(core()->atomToXML(object->toAtom()), nullptr);
    EXPECT_EQ(core()->atomToQName(kNullAtom), nullptr);
    // The table kept apart holds properties as the inline one does.
    table->setAtomProperty(name("k")->toAtom(), ZvmCore::intToAtom(1));
    table->setUintProperty(3, ZvmCore::intToAtom(2));
    EXPECT_EQ(table->getAtomProperty(name("k")->toAtom()), ZvmCore::intToAtom(1));
    EXPECT_EQ(table->getUintProperty(3), ZvmCore::intToAtom(2));
    EXPECT_TRUE(table->deleteAtomProperty(name("k")->toAtom()));
}

// An error keeps the stack it was made on only where the content version asks for traces, and
// shows it only there: a trace captured under one version is not shown under another.
TEST_F(ObjectModelTest, AnErrorsStackTraceFollowsTheContentVersion) {
    auto* errorClass = static_cast<ErrorClass*>(builtin(Toplevel::kErrorClassIndex));
    CompatFlags& flags = core()->defaultBugCompatibility();
    const uint16_t saved = flags.word1;
    flags.word1 = static_cast<uint16_t>(saved & ~CompatFlags::kStackTraces);
    String* message = core()->string(str("m"));
    ErrorObject* untraced = keep(errorClass->newError(message, 3));
    EXPECT_EQ(untraced->stackTrace(), nullptr);
    EXPECT_EQ(untraced->getStackTrace(), nullptr);
    flags.word1 = static_cast<uint16_t>(saved | CompatFlags::kStackTraces);
    ErrorObject* traced = keep(errorClass->newError(message, 3));
    EXPECT_NE(traced->stackTrace(), nullptr);
    // The text under the version that keeps traces needs Error's script side: the library's
    // program tests show it.
    flags.word1 = static_cast<uint16_t>(saved & ~CompatFlags::kStackTraces);
    EXPECT_EQ(traced->getStackTrace(), nullptr);
    flags.word1 = saved;
}

}  // namespace
