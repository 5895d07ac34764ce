// Method tables and bindings: shared bindings of inherited methods, linking once, method entry's
// argument count, rest and arguments arrays, method closures, objects, functions and classes
// made by a binding.

#include <functional>
#include <string>
#include <vector>

#include "ObjectFixture.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/String.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/FunctionObject.h"
#include "vm/core/builtins/MethodClosure.h"

namespace {

class BindingTest : public ObjectFixture {};

TEST_F(BindingTest, ASubclassSharesTheBindingsItDoesNotOverride) {
    UserFile f;
    std::vector<AbcTrait> five;
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (const char* n : names) five.push_back(AbcTrait::method(f.abc.publicName(n), f.method()));
    f.addClass("Base", f.abc.publicName("Object"), 0, five);
    AbcTrait overriding = AbcTrait::method(f.abc.publicName("c"), f.method());
    overriding.attributes = kTraitOverride;
    f.addClass("Derived", f.abc.publicName("Base"), 0, {overriding});
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    ZvmObject* base = instance(testClassNamed(script, "Base"));
    ZvmObject* derived = instance(testClassNamed(script, "Derived"));
    int32_t shared = 0;
    for (const char* n : names) shared += bindingOf(base, n) == bindingOf(derived, n) ? 1 : 0;
    EXPECT_EQ(shared, 4);
    EXPECT_NE(bindingOf(base, "c"), bindingOf(derived, "c"));
    // Linking again makes nothing new.
    int32_t made = manager->bindingsMade;
    int32_t linked = manager->linkedTables;
    derived->vtable()->link(bindingOf(derived, "a")->scope());
    EXPECT_EQ(manager->bindingsMade, made);
    EXPECT_EQ(manager->linkedTables, linked);
    // A method table without a base and without a routine of its own cannot make instances.
    VTable* bare = VTable::create(derived->traits(), nullptr, toplevel);
    EXPECT_EQ(bare->createInstanceProc(), &ClassClosure::createInstanceFails);
    EXPECT_EQ(error([&] { bare->createInstanceProc()(testClassNamed(script, "Derived")); }), "TypeError 1107");
}

TEST_F(BindingTest, EntryChecksTheArgumentCountAndRestTakesTheExtras) {
    UserFile f;
    uint32_t one = f.method(AbcMethod{{0}, 0, 0, 0, {}, {}});
    uint32_t rest = f.method(AbcMethod{{0}, 0, 0, kMethodNeedRest, {}, {}});
    f.addClass("C", f.abc.publicName("Object"), 0,
               {AbcTrait::method(f.abc.publicName("one"), one), AbcTrait::method(f.abc.publicName("rest"), rest)});
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    static Atom made;
    manager->setNative(methodOf(script, rest), [](MethodBinding* b, int32_t argc, Atom* argv) {
        made = b->createRest(argv, argc)->toAtom();
        return kUndefinedAtom;
    });
    ZvmObject* o = instance(testClassNamed(script, "C"));
    MethodBinding* oneBinding = bindingOf(o, "one");
    MethodBinding* restBinding = bindingOf(o, "rest");
    struct Row {
        MethodBinding* binding;
        int32_t argc;
        std::string expected;
    } rows[] = {
        {oneBinding, 0, "ArgumentError 1063"},
        {oneBinding, 1, ""},
        {oneBinding, 2, "ArgumentError 1063"},
        {restBinding, 0, "ArgumentError 1063"},
        {restBinding, 4, ""},
    };
    for (const Row& r : rows) {
        Atom argv[5] = {o->toAtom(), ZvmCore::intToAtom(1), ZvmCore::intToAtom(2), ZvmCore::intToAtom(3), ZvmCore::intToAtom(4)};
        EXPECT_EQ(error([&] { r.binding->invoke(r.argc, argv); }), r.expected) << r.argc;
    }
    ArrayObject* extras = static_cast<ZvmObject*>(atomPtr(made))->asArrayObject();
    ASSERT_NE(extras, nullptr);
    ASSERT_EQ(extras->length(), 3u);
    EXPECT_EQ(extras->get(0), ZvmCore::intToAtom(2));
    EXPECT_EQ(extras->get(2), ZvmCore::intToAtom(4));
}

TEST_F(BindingTest, MethodClosuresKeepTheirReceiver) {
    UserFile f;
    uint32_t method = f.method();
    f.addClass("C", f.abc.publicName("Object"), 0, {AbcTrait::method(f.abc.publicName("m"), method)});
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    static Atom receiver;
    manager->setNative(methodOf(script, method), [](MethodBinding*, int32_t, Atom* argv) {
        receiver = argv[0];
        return kUndefinedAtom;
    });
    ZvmObject* a = instance(testClassNamed(script, "C"));
    ZvmObject* b = instance(testClassNamed(script, "C"));
    MethodBinding* m = bindingOf(a, "m");
    MethodClosure* first = keep(MethodClosure::create(toplevel, m, a->toAtom()));
    // One live closure per receiver; another receiver has its own.
    EXPECT_EQ(MethodClosure::create(toplevel, m, a->toAtom()), first);
    EXPECT_NE(MethodClosure::create(toplevel, m, b->toAtom()), first);
    // The saved receiver wins over the one the caller gives.
    call(first, {}, b->toAtom());
    EXPECT_EQ(receiver, a->toAtom());
    EXPECT_EQ(first->asMethodClosure(), first);
    EXPECT_EQ(error([&] { construct(first, {}); }), "TypeError 1064");
    EXPECT_TRUE(core()->istype(first->toAtom(), builtin(Toplevel::kMethodClosureClassIndex)->itraits()));
    EXPECT_TRUE(isFunctionObject(first));
}

TEST_F(BindingTest, AWeakClosureEqualsItsStrongOneAndAnswersUndefinedOnceItsReceiverIsGone) {
    UserFile f;
    uint32_t method = f.method();
    f.addClass("C", f.abc.publicName("Object"), 0, {AbcTrait::method(f.abc.publicName("m"), method)});
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    static int32_t calls;
    calls = 0;
    manager->setNative(methodOf(script, method), [](MethodBinding*, int32_t, Atom*) {
        ++calls;
        return ZvmCore::intToAtom(7);
    });
    MethodClosure* weak = nullptr;
    {
        ZvmObject* receiver = instance(testClassNamed(script, "C"));
        MethodClosure* strong = MethodClosure::create(toplevel, bindingOf(receiver, "m"), receiver->toAtom());
        weak = keep(strong->makeWeak());
        EXPECT_NE(weak, strong);
        EXPECT_TRUE(weak->equals(strong) && strong->equals(weak));
        EXPECT_EQ(weak->hashCode(), strong->hashCode());
        EXPECT_EQ(weak->makeWeak(), weak);
        EXPECT_EQ(call(weak, {}), ZvmCore::intToAtom(7));
        // Over a primitive receiver there is nothing to hold weakly.
        MethodClosure* primitive = MethodClosure::create(toplevel, bindingOf(receiver, "m"), ZvmCore::intToAtom(1));
        EXPECT_EQ(primitive->makeWeak(), primitive);
    }
    // Nothing but the fixture's roots: the receiver and the strong closure go.
    releaseKept(1);
    gc()->collect(false, true);
    EXPECT_FALSE(weak->receiverAlive());
    EXPECT_EQ(call(weak, {}), kUndefinedAtom);
    EXPECT_EQ(calls, 1);
}

TEST_F(BindingTest, ArgumentsKnowTheirCallee) {
    UserFile f;
    uint32_t method = f.method(AbcMethod{{}, 0, 0, kMethodNeedArguments, {}, {}});
    uint32_t closure = f.method(AbcMethod{{}, 0, 0, kMethodNeedArguments, {}, {}});
    f.addClass("C", f.abc.publicName("Object"), 0, {AbcTrait::method(f.abc.publicName("m"), method)});
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    static Atom arguments;
    auto keepArguments = [](MethodBinding* b, int32_t argc, Atom* argv) {
        arguments = b->createArguments(argv, argc)->toAtom();
        return kUndefinedAtom;
    };
    manager->setNative(methodOf(script, method), keepArguments);
    manager->setNative(methodOf(script, closure), keepArguments);
    ZvmObject* o = instance(testClassNamed(script, "C"));
    Atom argv[3] = {o->toAtom(), str("x"), str("y")};
    bindingOf(o, "m")->invoke(2, argv);
    auto* args = static_cast<ZvmObject*>(atomPtr(arguments))->asArrayObject();
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(args->length(), 2u);
    Atom callee = args->getAtomProperty(name("callee")->toAtom());
    // Of a class method: a closure over the receiver, not enumerated.
    auto* calleeClosure = static_cast<ZvmObject*>(atomPtr(callee))->asMethodClosure();
    ASSERT_NE(calleeClosure, nullptr);
    EXPECT_EQ(calleeClosure->receiver(), o->toAtom());
    EXPECT_FALSE(args->getAtomPropertyIsEnumerable(name("callee")->toAtom()));

    // Of a function: the function object itself.
    FunctionObject* function = keep(script->newFunction(methodOf(script, closure), nullptr));
    EXPECT_TRUE(isFunctionObject(function));
    EXPECT_EQ(function->prototypeObject()->getAtomProperty(name("constructor")->toAtom()), function->toAtom());
    call(function, {ZvmCore::intToAtom(1)});
    auto* fargs = static_cast<ZvmObject*>(atomPtr(arguments));
    EXPECT_EQ(fargs->getAtomProperty(name("callee")->toAtom()), function->toAtom());
    // Constructing a function makes an object of its prototype.
    Atom made = construct(function, {});
    EXPECT_EQ(static_cast<ZvmObject*>(atomPtr(made))->getDelegate(), function->prototypeObject());
}

TEST_F(BindingTest, ObjectsAndClassesABindingMakes) {
    UserFile f;
    f.addClass("Base", f.abc.publicName("Object"));
    f.addClass("Derived", f.abc.publicName("Base"));
    f.addClass("Unrelated", f.abc.publicName("Object"));
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    AbcPool* pool = script->method()->pool();
    Traits* derived = pool->classes().get(1);
    ClassClosure* unrelated = testClassNamed(script, "Unrelated");
    Atom global = script->global()->toAtom();
    Atom scopes[1] = {global};
    struct Row {
        const char* what;
        std::function<void()> op;
        std::string expected;
    } rows[] = {
        {"a null base for a type that has one", [&] { script->newClass(derived, nullptr, script->scope(), scopes, 1); },
         "TypeError 1009"},
        {"a base of the wrong class", [&] { script->newClass(derived, unrelated, script->scope(), scopes, 1); },
         "VerifyError 1108"},
        {"an object with a name that is no string", [&] {
             Atom pairs[4] = {str("fine"), kTrueAtom, ZvmCore::intToAtom(3), kFalseAtom};
             script->newObject(pairs, 2);
         }, "TypeError 1009"},
    };
    for (const Row& r : rows) EXPECT_EQ(error(r.op), r.expected) << r.what;
    Atom pairs[4] = {str("a"), ZvmCore::intToAtom(1), str("b"), ZvmCore::intToAtom(2)};
    ZvmObject* o = keep(script->newObject(pairs, 2));
    EXPECT_EQ(o->getAtomProperty(name("b")->toAtom()), ZvmCore::intToAtom(2));
    EXPECT_EQ(o->getDelegate(), objectClass()->prototypePtr());
    // Object and Class are never made twice.
    EXPECT_EQ(script->newClass(builtins->classes().get(Toplevel::kObjectClassIndex), nullptr, script->scope(), scopes, 1),
              toplevel->objectClass());
    // A class whose prototype chains to its base's.
    ClassClosure* base = testClassNamed(script, "Base");
    EXPECT_EQ(testClassNamed(script, "Derived")->prototypePtr()->getDelegate(), base->prototypePtr());
    EXPECT_EQ(base->prototypePtr()->getAtomProperty(name("constructor")->toAtom()), base->toAtom());
    EXPECT_FALSE(base->prototypePtr()->getAtomPropertyIsEnumerable(name("constructor")->toAtom()));
    EXPECT_EQ(base->getDelegate(), toplevel->classClass()->prototypePtr());
}

}  // namespace
