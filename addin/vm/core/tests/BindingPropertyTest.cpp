// What a running method asks of its binding: the base class's members, the scope-chain search,
// definitions with their scripts run on demand, initialization and deletion, and enumeration
// along the prototype chain, and the late-bound helpers of compiled code.

#include <functional>
#include <string>
#include <vector>

#include "ObjectFixture.h"
#include "vm/core/AbcScope.h"
#include "vm/core/ClassTable.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/DomainManager.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/MethodClosure.h"
#include "vm/core/builtins/xml/QNameObject.h"

namespace {

class BindingPropertyTest : public ObjectFixture {
protected:
    Atom num(double d) { return keepAtom(core()->doubleToAtom(d)); }
};

TEST_F(BindingPropertyTest, SuperReachesTheBaseClassesMembers) {
    UserFile f;
    uint32_t baseMethod = f.method();
    uint32_t getter = f.method();
    uint32_t setter = f.method(AbcMethod{{0}, 0, 0, 0, {}, {}});
    uint32_t own = f.method();
    f.addClass("Base", f.abc.publicName("Object"), 0,
               {AbcTrait::method(f.abc.publicName("m"), baseMethod), AbcTrait::slot(f.abc.publicName("v")),
                AbcTrait::constant(f.abc.publicName("c")),
                AbcTrait::method(f.abc.publicName("g"), getter, kTraitGetter),
                AbcTrait::method(f.abc.publicName("s"), setter, kTraitSetter)});
    f.addClass("Derived", f.abc.publicName("Base"), 0, {AbcTrait::method(f.abc.publicName("own"), own)});
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    manager->setNative(methodOf(script, baseMethod),
                       [](MethodBinding*, int32_t, Atom*) { return ZvmCore::intToAtom(5); });
    manager->setNative(methodOf(script, getter), [](MethodBinding*, int32_t, Atom*) { return ZvmCore::intToAtom(6); });
    ZvmObject* o = instance(testClassNamed(script, "Derived"));
    Atom self = o->toAtom();
    MethodBinding* binding = bindingOf(o, "own");
    auto get = [&](const char* n) {
        Multiname mn = publicName(n);
        return binding->getSuper(self, &mn);
    };
    auto set = [&](const char* n, Atom v) {
        Multiname mn = publicName(n);
        binding->setSuper(self, &mn, v);
        return get(n);
    };
    auto callIt = [&](const char* n) {
        Multiname mn = publicName(n);
        Atom argv[1] = {self};
        return binding->callSuper(&mn, 0, argv);
    };
    struct Row {
        const char* what;
        std::function<Atom()> op;
        std::string expected;
    } rows[] = {
        {"a base method", [&] { return get("m"); }, "MethodClosure"},
        {"writing a base method", [&] { return set("m", kTrueAtom); }, "ReferenceError 1037"},
        {"calling a base method", [&] { return callIt("m"); }, "5"},
        {"a base variable", [&] { return set("v", ZvmCore::intToAtom(2)); }, "2"},
        {"writing a base constant", [&] { return set("c", kTrueAtom); }, "ReferenceError 1074"},
        {"a base getter", [&] { return get("g"); }, "6"},
        {"calling a getter's number", [&] { return callIt("g"); }, "TypeError 1006"},
        {"reading a base setter", [&] { return get("s"); }, "ReferenceError 1077"},
        {"reading nothing", [&] { return get("none"); }, "ReferenceError 1069"},
        {"writing nothing", [&] { return set("none", kTrueAtom); }, "ReferenceError 1056"},
        {"calling nothing", [&] { return callIt("none"); }, "ReferenceError 1070"},
    };
    for (const Row& r : rows) EXPECT_EQ(outcome(r.op), r.expected) << r.what;
    // The closure of a base method runs over the receiver.
    EXPECT_EQ(static_cast<MethodClosure*>(atomPtr(get("m")))->receiver(), self);
}

TEST_F(BindingPropertyTest, TheScopeSearchEndsAtTheGlobalObject) {
    UserFile f;
    f.scriptTraits.push_back(AbcTrait::slot(f.abc.publicName("declared")));
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    Atom global = script->global()->toAtom();
    ZvmObject* with = keep(objectClass()->createInstance());
    Atom scopes[2] = {global, with->toAtom()};
    auto find = [&](const char* n, bool strict) {
        Multiname mn = publicName(n);
        return script->findProperty(script->scope(), 2, scopes, &mn, strict, 1);
    };
    EXPECT_EQ(find("nowhere", false), global);
    EXPECT_EQ(error([&] { find("nowhere", true); }), "ReferenceError 1065");
    // A with scope that gains the name is found before the global object.
    with->setAtomProperty(name("nowhere")->toAtom(), kTrueAtom);
    EXPECT_EQ(find("nowhere", true), with->toAtom());
    // An attribute name found nowhere.
    Multiname attribute = publicName("nowhere");
    attribute.setFlags(attribute.flags() | kMultinameAttribute);
    EXPECT_EQ(script->findProperty(script->scope(), 1, scopes, &attribute, false, -1), kUndefinedAtom);
}

TEST_F(BindingPropertyTest, ADefinitionRunsItsScriptFirstAndAgainAfterAThrow) {
    UserFile f;
    f.scriptTraits.push_back(AbcTrait::slot(f.abc.publicName("g")));
    f.abc.script(AbcScript{f.init, f.scriptTraits});
    std::vector<uint8_t> bytes = f.abc.fields().bytes();
    Domain* domain = keep(Domain::newDomain(core(), root));
    AbcPool* pool =
        keep(AbcDecoder::decode(core(), AbcBuffer{bytes.data(), bytes.size()}, toplevel, domain, &testNatives(), 0));
    DomainEnv* env = keep(DomainEnv::newDomainEnv(core(), domain, nullptr));
    ExecContext context{nullptr, ZvmCore::kUnversioned, env};
    AbcScope* scope = keep(AbcScope::create(pool, &context));
    ScriptBinding* script = keep(newTestScript(toplevel, pool, scope, manager));
    DomainManager(core()).registerScriptEnvs(scope, {script});
    static int32_t runs;
    runs = 0;
    manager->setNative(script->method(), [](MethodBinding* b, int32_t, Atom*) {
        if (++runs == 1) b->toplevel()->throwError(1);
        return kUndefinedAtom;
    });
    Multiname g = publicName("g");
    EXPECT_EQ(error([&] { script->findDefinition(&g); }), "Error 1");
    EXPECT_EQ(script->global(), nullptr);
    Atom global = script->findDefinition(&g);
    EXPECT_EQ(global, script->global()->toAtom());
    EXPECT_EQ(runs, 2);
    // Once run, it is not run again.
    EXPECT_EQ(script->findDefinition(&g), global);
    EXPECT_EQ(runs, 2);
    Multiname missing = publicName("missing");
    EXPECT_EQ(error([&] { script->findDefinition(&missing); }), "ReferenceError 1065");
}

TEST_F(BindingPropertyTest, ConstantsAreWrittenByTheirOwnInitializerOnly) {
    UserFile f;
    uint32_t other = f.method();
    uint32_t c =
        f.addClass("C", f.abc.publicName("Object"), 0,
                   {AbcTrait::constant(f.abc.publicName("k")), AbcTrait::method(f.abc.publicName("other"), other)});
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    auto write = [](MethodBinding* b, int32_t, Atom* argv) {
        Multiname k(static_cast<ZvmObject*>(atomPtr(argv[0]))->traits()->ns(), b->core()->internConstantString("k"));
        b->initProperty(argv[0], &k, ZvmCore::intToAtom(9), static_cast<ZvmObject*>(atomPtr(argv[0]))->vtable());
        return kUndefinedAtom;
    };
    AbcPool* pool = script->method()->pool();
    manager->setNative(pool->classes().get(c)->itraits()->init(), write);
    manager->setNative(methodOf(script, other), write);
    ZvmObject* o = instance(testClassNamed(script, "C"));
    Multiname k = publicName("k");
    EXPECT_EQ(toplevel->getProperty(o->toAtom(), &k, o->vtable()), ZvmCore::intToAtom(9));
    Atom argv[1] = {o->toAtom()};
    EXPECT_EQ(error([&] { bindingOf(o, "other")->invoke(0, argv); }), "ReferenceError 1074");
    // Deleting: a declared name is not deleted, a dynamic one is, a primitive refuses.
    Multiname fresh = publicName("fresh");
    MethodBinding* binding = bindingOf(o, "other");
    EXPECT_EQ(binding->deleteProperty(o->toAtom(), &k), kFalseAtom);
    o->setAtomProperty(name("fresh")->toAtom(), kTrueAtom);
    EXPECT_EQ(binding->deleteProperty(o->toAtom(), &fresh), kTrueAtom);
    EXPECT_EQ(error([&] { binding->deleteProperty(ZvmCore::intToAtom(1), &fresh); }), "ReferenceError 1120");
    EXPECT_EQ(error([&] { binding->checkFilter(o->toAtom()); }), "TypeError 1123");
    EXPECT_EQ(error([&] { binding->internRuntimeNamespace(kTrueAtom); }), "TypeError 1080");
    EXPECT_EQ(error([&] { binding->getDescendants(kTrueAtom, &k); }), "TypeError 1016");
    EXPECT_EQ(error([&] { binding->getDescendants(o->toAtom(), &k); }), "TypeError 1016");
}

TEST_F(BindingPropertyTest, HasNext2WalksOnIntoThePrototypes) {
    ZvmObject* o = keep(objectClass()->createInstance());
    o->setAtomProperty(name("own")->toAtom(), kTrueAtom);
    objectClass()->prototypePtr()->setAtomProperty(name("inherited")->toAtom(), kTrueAtom);
    MethodBinding* binding = toplevel->classTable()->script();
    std::vector<std::string> names;
    Atom obj = o->toAtom();
    int32_t index = 0;
    while (binding->hasNext2(obj, index))
        names.push_back(text(static_cast<String*>(atomPtr(binding->nextName(obj, index)))));
    EXPECT_EQ(names, (std::vector<std::string>{"own", "inherited"}));
    EXPECT_TRUE(atomIsNull(obj));
    // Null ends at once; a negative index changes nothing.
    Atom none = kNullAtom;
    index = 5;
    EXPECT_FALSE(binding->hasNext2(none, index));
    EXPECT_EQ(index, 0);
    index = -1;
    Atom kept = o->toAtom();
    EXPECT_FALSE(binding->hasNext2(kept, index));
    EXPECT_EQ(kept, o->toAtom());
    EXPECT_EQ(binding->hasNext(kNullAtom, 0), 0);
    EXPECT_EQ(error([&] { binding->nextName(kUndefinedAtom, 1); }), "TypeError 1010");
    EXPECT_EQ(binding->nextValue(o->toAtom(), 0), kUndefinedAtom);
}

}  // namespace

namespace {

// Compiled code's late-bound helpers: the key completes a runtime name, or is the index.
TEST_F(BindingPropertyTest, LateBoundHelpersTakeIndexKeysAndNamesFromTheirKeys) {
    UserFile f;
    ScriptBinding* script = run(f.abc, f.init, f.scriptTraits);
    MethodBinding* b = script;
    ZvmObject* o = plain();
    ArrayObject* a = keep(ArrayClass::newArray(builtin(Toplevel::kArrayClassIndex), nullptr, 0));
    auto runtimeName = [&] {
        Multiname m = publicName("unused");
        m.setName(nullptr);
        m.setFlags(m.flags() | kMultinameRuntimeName);
        return m;
    };
    auto set = [&](Atom obj, Atom key, Atom value) {
        Multiname m = runtimeName();
        b->setPropertyLate(obj, &m, key, value, nullptr);
        return kUndefinedAtom;
    };
    auto get = [&](Atom obj, Atom key) {
        Multiname m = runtimeName();
        return b->getPropertyLate(obj, &m, key, nullptr);
    };
    auto own = [&](ZvmObject* obj, const char* key) { return obj->getAtomProperty(name(key)->toAtom()); };
    auto i = [](int32_t v) { return ZvmCore::intToAtom(v); };
    struct Row {
        const char* what;
        std::function<Atom()> op;
        std::string expected;
    } rows[] = {
        {"int key stores the index",
         [&] {
             set(o->toAtom(), i(3), str("three"));
             return own(o, "3");
         },
         "'three'"},
        {"and reads it back", [&] { return get(o->toAtom(), i(3)); }, "'three'"},
        {"negative int key by name",
         [&] {
             set(o->toAtom(), i(-1), i(7));
             return own(o, "-1");
         },
         "7"},
        {"integral double key is the index",
         [&] {
             set(a->toAtom(), num(4.0), i(1));
             return ZvmCore::uintToAtom(a->length());
         },
         "5"},
        {"fractional double key by name",
         [&] {
             set(o->toAtom(), num(2.5), i(8));
             return own(o, "2.5");
         },
         "8"},
        {"double past 2^32 by name",
         [&] {
             set(o->toAtom(), num(4294967296.0), i(9));
             return own(o, "4294967296");
         },
         "9"},
        {"string key",
         [&] {
             set(o->toAtom(), str("x"), i(4));
             return get(o->toAtom(), str("x"));
         },
         "4"},
        {"an int key on a primitive", [&] { return set(i(5), i(0), i(1)); }, "ReferenceError 1056"},
        {"a uint index on a primitive",
         [&] {
             b->setUintPropertyLate(str("s"), 0, i(1));
             return kUndefinedAtom;
         },
         "ReferenceError 1056"},
        {"read by uint index", [&] { return b->getUintPropertyLate(a->toAtom(), 4, nullptr); }, "1"},
        {"has by uint index", [&] { return b->hasUintPropertyLate(a->toAtom(), 4) ? kTrueAtom : kFalseAtom; }, "true"},
        {"has by negative int index", [&] { return b->hasIntPropertyLate(o->toAtom(), -1) ? kTrueAtom : kFalseAtom; },
         "true"},
        {"delete by string key",
         [&] {
             Multiname m = runtimeName();
             return b->deletePropertyLate(o->toAtom(), &m, str("x"));
         },
         "true"},
        {"then it is gone", [&] { return get(o->toAtom(), str("x")); }, "undefined"},
        {"delete on a primitive",
         [&] {
             Multiname m = runtimeName();
             return b->deletePropertyLate(i(1), &m, i(0));
         },
         "ReferenceError 1120"},
    };
    for (const Row& r : rows) EXPECT_EQ(outcome(r.op), r.expected) << r.what;
    // The name the key gives is interned and no longer a runtime name.
    Multiname m = runtimeName();
    b->resolveRuntimeName(&m, i(12));
    EXPECT_FALSE(m.isRuntimeName());
    EXPECT_EQ(m.name(), name("12"));
    // A QName key brings its own name and namespace; the site's attribute bit stays.
    // The URI is made before the namespace's memory: a collection while the arguments are made
    // would find that memory not yet constructed.
    String* uri = name("urn:u");
    Namespace* u = keep(core()->internNamespace(new (gc()) Namespace(kUndefinedAtom, uri, NamespaceKind::Public, 0)));
    QNameObject* q = nullptr;
    ASSERT_EQ(error([&] { q = keep(QNameObject::create(toplevel, Multiname(u, name("local"), true))); }), "");
    Multiname qm = runtimeName();
    qm.setFlags(qm.flags() | kMultinameAttribute);
    b->resolveRuntimeName(&qm, q->toAtom());
    EXPECT_FALSE(qm.isRuntimeName());
    EXPECT_TRUE(qm.isAttribute());
    EXPECT_EQ(qm.name(), name("local"));
    EXPECT_EQ(qm.getNamespace(0), u);
    // Read by its text the key would find this property.
    o->setAtomProperty(name("urn:u::local")->toAtom(), i(1));
    Multiname plainSite = runtimeName();
    EXPECT_NE(outcome([&] { return b->getPropertyLate(o->toAtom(), &plainSite, q->toAtom(), nullptr); }), "1");
    // A QName in the public namespace finds the public property.
    QNameObject* pq = nullptr;
    ASSERT_EQ(error([&] {
                  pq = keep(QNameObject::create(toplevel,
                                                Multiname(core()->findPublicNamespace(), name("urn:u::local"), true)));
              }),
              "");
    Multiname publicSite = runtimeName();
    EXPECT_EQ(outcome([&] { return b->getPropertyLate(o->toAtom(), &publicSite, pq->toAtom(), nullptr); }), "1");
}

}  // namespace
