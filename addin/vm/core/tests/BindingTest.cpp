// Method tables and bindings: shared bindings of inherited methods, linking once, method entry's
// argument count, rest and arguments arrays (of atoms and of native words), activation and catch
// scopes, method closures, objects, functions and classes
// made by a binding.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ObjectFixture.h"
#include "vm/core/AbcPool.h"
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
        {oneBinding, 0, "ArgumentError 1063"},  {oneBinding, 1, ""},  {oneBinding, 2, "ArgumentError 1063"},
        {restBinding, 0, "ArgumentError 1063"}, {restBinding, 4, ""},
    };
    for (const Row& r : rows) {
        Atom argv[5] = {o->toAtom(), ZvmCore::intToAtom(1), ZvmCore::intToAtom(2), ZvmCore::intToAtom(3),
                        ZvmCore::intToAtom(4)};
        EXPECT_EQ(error([&] { r.binding->invoke(r.argc, argv); }), r.expected) << r.argc;
    }
    ArrayObject* extras = static_cast<ZvmObject*>(atomPtr(made))->asArrayObject();
    ASSERT_NE(extras, nullptr);
    ASSERT_EQ(extras->length(), 3u);
    EXPECT_EQ(extras->get(0), ZvmCore::intToAtom(2));
    EXPECT_EQ(extras->get(2), ZvmCore::intToAtom(4));
}

// Compiled code hands native words: each becomes an atom by its parameter's type, and the
// extras beyond the parameters are atoms already.
TEST_F(BindingTest, RestAndArgumentsFromNativeWordsAreBoxedByParameterType) {
    UserFile f;
    uint32_t typed =
        f.method(AbcMethod{{f.abc.publicName("int"), f.abc.publicName("Number"), f.abc.publicName("Boolean")},
                           0,
                           0,
                           kMethodNeedRest,
                           {},
                           {}});
    uint32_t untyped = f.method(AbcMethod{{}, 0, 0, kMethodNeedRest, {}, {}});
    f.addClass(
        "C", f.abc.publicName("Object"), 0,
        {AbcTrait::method(f.abc.publicName("typed"), typed), AbcTrait::method(f.abc.publicName("untyped"), untyped)});
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    ZvmObject* o = instance(testClassNamed(script, "C"));
    MethodBinding* typedBinding = bindingOf(o, "typed");
    MethodBinding* untypedBinding = bindingOf(o, "untyped");
    auto shown = [&](ZvmObject* made) {
        ArrayObject* a = made->asArrayObject();
        std::string out;
        for (uint32_t i = 0; a != nullptr && i < a->length(); ++i) out += (i != 0 ? " " : "") + show(a->get(i));
        return out;
    };
    double half = 2.5;
    uint64_t halfBits = 0;
    std::memcpy(&halfBits, &half, sizeof half);
    // The int's high word is not the value's; a Boolean of 2 is true.
    uint64_t words[] = {o->toAtom(),          0xFFFFFFFF00000005u, halfBits, 2, static_cast<uint64_t>(str("x")),
                        ZvmCore::intToAtom(9)};
    EXPECT_EQ(shown(keep(typedBinding->createArgumentsFromNative(5, words))), "5 2.5 true 'x' 9");
    EXPECT_EQ(shown(keep(typedBinding->createRestFromNative(5, words))), "'x' 9");
    EXPECT_EQ(shown(keep(typedBinding->createRestFromNative(3, words))), "");
    EXPECT_EQ(shown(keep(typedBinding->createArgumentsFromNative(-1, words))), "");

    // More than the native stack's share: the boxed atoms live in a scanned segment.
    constexpr int32_t kMany = 700;
    std::vector<uint64_t> many(kMany + 1);
    many[0] = o->toAtom();
    for (int32_t i = 1; i <= kMany; ++i) many[static_cast<size_t>(i)] = ZvmCore::intToAtom(i);
    ArrayObject* rest = keep(untypedBinding->createRestFromNative(kMany, many.data()))->asArrayObject();
    ASSERT_NE(rest, nullptr);
    ASSERT_EQ(rest->length(), static_cast<uint32_t>(kMany));
    EXPECT_EQ(rest->get(0), ZvmCore::intToAtom(1));
    EXPECT_EQ(rest->get(kMany - 1), ZvmCore::intToAtom(kMany));
}

// An activation is an object of the method's activation type without delegate, its method table
// built once; a catch scope is a plain Object for a handler without a variable, else an object of
// the handler's one-slot type.
TEST_F(BindingTest, ActivationAndCatchScopes) {
    UserFile f;
    uint32_t withActivation = f.abc.method(AbcMethod{{}, 0, 0, kMethodNeedActivation, {}, {}});
    AbcBody body{withActivation,
                 {},
                 {},
                 {},
                 0,
                 {0xD0, 0x30, 0x47},
                 {{0, 1, 2, f.abc.publicName("int"), f.abc.publicName("e")}},
                 {AbcTrait::slot(f.abc.publicName("x"), f.abc.publicName("int"))}};
    f.abc.body(body);
    uint32_t plainMethod = f.method();
    f.addClass("C", f.abc.publicName("Object"), 0,
               {AbcTrait::method(f.abc.publicName("a"), withActivation),
                AbcTrait::method(f.abc.publicName("p"), plainMethod)});
    AbcBuilder copy = f.abc;
    copy.script(AbcScript{f.init, f.scriptTraits});
    // Body 0 is the script initializer's.
    size_t catchTypeOffset = copy.fields().offsetOf("body[1].exception[0].type");
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    ZvmObject* o = instance(testClassNamed(script, "C"));
    MethodBinding* a = bindingOf(o, "a");

    ZvmObject* first = keep(a->newActivation());
    ZvmObject* second = keep(a->newActivation());
    EXPECT_EQ(first->traits(), a->method()->activationTraits());
    EXPECT_EQ(first->getDelegate(), nullptr);
    EXPECT_EQ(first->vtable(), second->vtable());
    EXPECT_EQ(a->activationVTable(), first->vtable());
    EXPECT_NE(first, second);
    first->setSlotAtom(0, str("12"));
    EXPECT_EQ(first->getSlotAtom(0), ZvmCore::intToAtom(12));
    EXPECT_EQ(second->getSlotAtom(0), ZvmCore::intToAtom(0));
    EXPECT_EQ(bindingOf(o, "p")->activationVTable(), nullptr);
    EXPECT_EQ(error([&] { bindingOf(o, "p")->newActivation(); }), "VerifyError 1107");

    ZvmObject* anonymous = keep(a->newCatchScope(nullptr));
    EXPECT_EQ(anonymous->traits(), objectClass()->itraits());
    EXPECT_EQ(anonymous->getDelegate(), objectClass()->prototypePtr());
    AbcPool* pool = script->method()->pool();
    Traits* catchTraits = Traits::newCatchTraits(toplevel, pool, pool->abcStart() + catchTypeOffset,
                                                 core()->publicNamespace(), name("e"));
    ZvmObject* scope = keep(a->newCatchScope(catchTraits));
    ZvmObject* another = keep(a->newCatchScope(catchTraits));
    EXPECT_EQ(scope->traits(), catchTraits);
    EXPECT_EQ(scope->getDelegate(), nullptr);
    EXPECT_NE(scope->vtable(), another->vtable());
    scope->setSlotAtom(0, core()->doubleToAtom(7.9));
    EXPECT_EQ(scope->getSlotAtom(0), ZvmCore::intToAtom(7));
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
    // The closures' prototype is an empty function of Function's making, under Function's
    // prototype.
    ZvmObject* prototype = builtin(Toplevel::kMethodClosureClassIndex)->prototypePtr();
    EXPECT_EQ(first->getDelegate(), prototype);
    ASSERT_NE(prototype, nullptr);
    EXPECT_TRUE(isFunctionObject(prototype));
    EXPECT_NE(prototype, toplevel->functionClass()->prototypePtr());
    EXPECT_EQ(prototype->getDelegate(), toplevel->functionClass()->prototypePtr());
    EXPECT_EQ(call(prototype, {}), kUndefinedAtom);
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
        {"an object with a name that is no string",
         [&] {
             Atom pairs[4] = {str("fine"), kTrueAtom, ZvmCore::intToAtom(3), kFalseAtom};
             script->newObject(pairs, 2);
         },
         "TypeError 1009"},
    };
    for (const Row& r : rows) EXPECT_EQ(error(r.op), r.expected) << r.what;
    Atom pairs[4] = {str("a"), ZvmCore::intToAtom(1), str("b"), ZvmCore::intToAtom(2)};
    ZvmObject* o = keep(script->newObject(pairs, 2));
    EXPECT_EQ(o->getAtomProperty(name("b")->toAtom()), ZvmCore::intToAtom(2));
    EXPECT_EQ(o->getDelegate(), objectClass()->prototypePtr());
    // Object and Class are never made twice.
    EXPECT_EQ(
        script->newClass(builtins->classes().get(Toplevel::kObjectClassIndex), nullptr, script->scope(), scopes, 1),
        toplevel->objectClass());
    // A class whose prototype chains to its base's.
    ClassClosure* base = testClassNamed(script, "Base");
    EXPECT_EQ(testClassNamed(script, "Derived")->prototypePtr()->getDelegate(), base->prototypePtr());
    EXPECT_EQ(base->prototypePtr()->getAtomProperty(name("constructor")->toAtom()), base->toAtom());
    EXPECT_FALSE(base->prototypePtr()->getAtomPropertyIsEnumerable(name("constructor")->toAtom()));
    EXPECT_EQ(base->getDelegate(), toplevel->classClass()->prototypePtr());
}

}  // namespace
