// The natives of Object, Function, int and uint over the test toplevel: own-property and
// enumerability tests on objects and primitives, prototype walks, class descriptions, and the
// classes called and constructed.

#include "vm/core/builtins/ObjectClass.h"
#include "ObjectFixture.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/FunctionObject.h"

namespace {

class ObjectClassTest : public ObjectFixture {
protected:
    static Atom i(int32_t v) { return ZvmCore::intToAtom(v); }
    std::string yes(bool b) { return b ? "true" : "false"; }
};

TEST_F(ObjectClassTest, OwnPropertiesOfObjectsAndPrimitives) {
    ZvmObject* o = plain();
    o->setAtomProperty(name("own")->toAtom(), i(1));
    ArrayObject* a = keep(ArrayClass::newArray(builtin(Toplevel::kArrayClassIndex), 0u));
    a->setUintProperty(2, i(1));
    struct Row {
        const char* what;
        Atom value;
        Atom key;
        bool expected;
    } rows[] = {
        {"an own dynamic property", o->toAtom(), str("own"), true},
        {"a prototype's function is not own", o->toAtom(), str("toString"), false},
        {"a string has no dynamic properties", str("abc"), str("own"), false},
        {"a dense element", a->toAtom(), str("2"), true},
        {"a hole", a->toAtom(), i(1), false},
        {"null has nothing", kNullAtom, str("length"), false},
        {"undefined has nothing", kUndefinedAtom, str("x"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ObjectClass::_hasOwnProperty(toplevel, row.value, row.key), row.expected);
    }
}

TEST_F(ObjectClassTest, EnumerabilityAndItsErrors) {
    ZvmObject* o = plain();
    Atom key = name("k")->toAtom();
    o->setAtomProperty(key, i(1));
    EXPECT_TRUE(ObjectClass::_propertyIsEnumerable(toplevel, o->toAtom(), key));
    ObjectClass::_setPropertyIsEnumerable(toplevel, o->toAtom(), key, false);
    EXPECT_FALSE(ObjectClass::_propertyIsEnumerable(toplevel, o->toAtom(), key));
    EXPECT_FALSE(ObjectClass::_propertyIsEnumerable(toplevel, str("s"), str("length")));
    EXPECT_EQ(error([&] { ObjectClass::_setPropertyIsEnumerable(toplevel, i(3), str("x"), false); }),
              "ReferenceError 1056");
}

TEST_F(ObjectClassTest, PrototypeChainsOfObjectsAndPrimitives) {
    ZvmObject* objectPrototype = objectClass()->prototypePtr();
    ZvmObject* stringPrototype = builtin(Toplevel::kStringClassIndex)->prototypePtr();
    EXPECT_TRUE(ObjectClass::_isPrototypeOf(toplevel, objectPrototype->toAtom(), plain()->toAtom()));
    EXPECT_TRUE(ObjectClass::_isPrototypeOf(toplevel, stringPrototype->toAtom(), str("x")));
    EXPECT_TRUE(ObjectClass::_isPrototypeOf(toplevel, objectPrototype->toAtom(), str("x")));
    EXPECT_FALSE(ObjectClass::_isPrototypeOf(toplevel, stringPrototype->toAtom(), plain()->toAtom()));
    EXPECT_FALSE(ObjectClass::_isPrototypeOf(toplevel, objectPrototype->toAtom(), kNullAtom));
    // An object is not its own prototype.
    EXPECT_FALSE(ObjectClass::_isPrototypeOf(toplevel, objectPrototype->toAtom(), objectPrototype->toAtom()));
}

TEST_F(ObjectClassTest, ClassDescriptions) {
    auto text = [&](Atom v) { return outcome([&] { return ObjectClass::_toString(toplevel, v)->toAtom(); }); };
    EXPECT_EQ(text(plain()->toAtom()), "'[object Object]'");
    EXPECT_EQ(text(i(5)), "'[object int]'");
    EXPECT_EQ(text(str("s")), "'[object String]'");
    EXPECT_EQ(text(kNullAtom), "TypeError 1009");
    EXPECT_EQ(text(kUndefinedAtom), "TypeError 1010");
    Atom f = construct(builtin(Toplevel::kFunctionClassIndex), {});
    EXPECT_EQ(text(f), "'[object Function--1]'");
    // A class, not its class object's traits ("Object$").
    EXPECT_EQ(text(objectClass()->toAtom()), "'[class Object]'");
    EXPECT_EQ(text(builtin(Toplevel::kFunctionClassIndex)->toAtom()), "'[class Function]'");
}

TEST_F(ObjectClassTest, ClassesCalledAndConstructed) {
    ClassClosure* object = objectClass();
    ClassClosure* function = builtin(Toplevel::kFunctionClassIndex);
    const struct Row {
        const char* what;
        std::function<Atom()> run;
        std::string expected;
    } rows[] = {
        {"Object(5) is the int", [&] { return call(object, {i(5)}); }, "5"},
        {"Object('s') is the string", [&] { return call(object, {str("s")}); }, "'s'"},
        {"Object(null) is a new object", [&] { return call(object, {kNullAtom}); }, "Object"},
        {"new Object() is a new object", [&] { return construct(object, {}); }, "Object"},
        {"Function with a body's text", [&] { return call(function, {str("return 1")}); }, "EvalError 1066"},
        {"int()", [&] { return call(builtin(Toplevel::kIntClassIndex), {}); }, "0"},
        {"int('x')", [&] { return call(builtin(Toplevel::kIntClassIndex), {str("x")}); }, "0"},
        {"uint(-1)", [&] { return call(builtin(Toplevel::kUintClassIndex), {i(-1)}); }, "4294967295"},
        {"new uint(2.7)", [&] { return construct(builtin(Toplevel::kUintClassIndex), {core()->doubleToAtom(2.7)}); },
         "2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(outcome(row.run), row.expected);
    }
}

TEST_F(ObjectClassTest, ApplyTakesAnArrayOrNothing) {
    auto* f = static_cast<FunctionObject*>(atomPtr(construct(builtin(Toplevel::kFunctionClassIndex), {})));
    keep(f);
    EXPECT_EQ(outcome([&] { return f->apply(kNullAtom, str("abc")); }), "TypeError 1116");
    EXPECT_EQ(outcome([&] { return f->apply(kNullAtom, kNullAtom); }), "undefined");
    ArrayObject* args = keep(ArrayClass::newArray(builtin(Toplevel::kArrayClassIndex), 0u));
    EXPECT_EQ(outcome([&] { return f->apply(kNullAtom, args->toAtom()); }), "undefined");
    EXPECT_EQ(f->get_length(), 0);
}

TEST_F(ObjectClassTest, TheBootstrapLinksObjectToClassAndMakesFunctionsPrototypeAFunction) {
    ClassClosure* object = objectClass();
    EXPECT_EQ(object->getDelegate(), builtin(Toplevel::kClassClassIndex)->prototypePtr());
    EXPECT_EQ(toplevel->objectPrototype(), object->prototypePtr());
    ZvmObject* functionPrototype = builtin(Toplevel::kFunctionClassIndex)->prototypePtr();
    ASSERT_NE(functionPrototype, nullptr);
    EXPECT_TRUE(isFunctionObject(functionPrototype));
    EXPECT_EQ(functionPrototype->getDelegate(), object->prototypePtr());
    // The empty function: any arguments, undefined.
    EXPECT_EQ(outcome([&] { return call(functionPrototype, {str("x")}); }), "undefined");
}

// A function whose body declares its receiver's type takes only receivers of that type (null
// becomes the global object first, which is none); a plain function keeps what it is given,
// primitives unboxed.
TEST_F(ObjectClassTest, AFunctionsReceiverIsCoercedToItsDeclaredType) {
    UserFile f;
    uint32_t method = f.method();
    uint32_t closure = f.method();
    f.addClass("C", f.abc.publicName("Object"), 0, {AbcTrait::method(f.abc.publicName("m"), method)});
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    static Atom receiver;
    auto keepReceiver = [](MethodBinding*, int32_t, Atom* argv) {
        receiver = argv[0];
        return kUndefinedAtom;
    };
    manager->setNative(methodOf(script, method), keepReceiver);
    manager->setNative(methodOf(script, closure), keepReceiver);
    ZvmObject* c = instance(testClassNamed(script, "C"));
    ClassClosure* functionClass = builtin(Toplevel::kFunctionClassIndex);
    VTable* iv = functionClass->ivtable();
    void* memory = ClassClosure::allocateFor(gc(), sizeof(FunctionObject), iv->traits());
    auto* typed = keep(::new (memory) FunctionObject(iv, functionClass->prototypePtr(), bindingOf(c, "m")));
    FunctionObject* untyped = keep(script->newFunction(methodOf(script, closure), nullptr));
    Atom o = plain()->toAtom();
    const struct Row {
        const char* what;
        FunctionObject* function;
        Atom given;
        const char* expected;  // "" when the body ran with the given receiver
    } rows[] = {
        {"an instance of the declared class", typed, c->toAtom(), ""},
        {"a plain object", typed, o, "TypeError 1034"},
        {"an int", typed, i(5), "TypeError 1034"},
        {"null, the global object", typed, kNullAtom, "TypeError 1034"},
        {"an int to a plain function", untyped, i(5), ""},
        {"a string to a plain function", untyped, str("s"), ""},
        {"an object to a plain function", untyped, o, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        receiver = kEmptyAtom;
        EXPECT_EQ(error([&] { call(row.function, {}, row.given); }), row.expected);
        if (*row.expected == '\0') EXPECT_EQ(receiver, row.given);
        // call and apply coerce their receiver the same way.
        EXPECT_EQ(error([&] { row.function->call(row.given, 0, nullptr); }), row.expected);
        EXPECT_EQ(error([&] { row.function->apply(row.given, kNullAtom); }), row.expected);
    }
}

}  // namespace
