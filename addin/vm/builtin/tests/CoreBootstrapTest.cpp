// The engine's builtin set-up over the real builtin library: the builtin pool made
// non-interruptible, the builtin toplevel bootstrapped (its five method tables in order, their
// scope chains and delegates, the class initialisers before the main script, Error present), and
// later blocks prepared entry script first, or refused with 1047 when they have no script.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "BuiltinFixture.h"
#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ClassTable.h"
#include "vm/core/CodeContextFactory.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/FixedHeapRCObject.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/core/builtins/ErrorClass.h"
#include "vm/core/testing/TestCodeContexts.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/opcodes/OpcodeTable.h"
#include "zsc/abc/AbcBuilder.h"

namespace {

// A host whose execution manager is the test manager in bootstrap mode, and which records the
// isolates it is told to run.
class BootCore : public TestZvmCore {
public:
    using TestZvmCore::TestZvmCore;
    ExecutionManager* createExecutionManager() override {
        auto* manager = new TestExecutionManager(this);
        manager->setBootstrapLibrary(&builtinNatives()->library());
        return manager;
    }
    void isolateToplevelReady(FixedHeapRCObject* isolate) override { readyIsolates.push_back(isolate); }
    TestExecutionManager* manager() const { return static_cast<TestExecutionManager*>(executionManager()); }
    std::vector<FixedHeapRCObject*> readyIsolates;
};

struct CountedIsolate : FixedHeapRCObject {
    void destroy() override { delete this; }
};

class CoreBootstrapTest : public BuiltinFixture {
protected:
    std::unique_ptr<TestZvmCore> makeCore(zvm::GC* gc) override { return std::make_unique<BootCore>(gc); }
    void SetUp() override {
        BuiltinFixture::SetUp();
        core()->setBuiltinNatives(natives.get());
    }
    BootCore* core() { return static_cast<BootCore*>(testCore()); }
    AbcPool* pool() { return core()->builtinPool(); }
    // initBuiltinPool, then the main script's body defines the classes as the compiled script will.
    Toplevel* boot() {
        core()->initBuiltinPool();
        MethodInfo* main = pool()->scripts().get(pool()->scripts().length() - 1);
        core()->manager()->setNative(main, [](MethodBinding* b, int32_t argc, Atom* argv) {
            static_cast<BootCore*>(b->core())->manager()->linkedTables += 1000;  // marks the main script's run
            return defineBuiltinClasses(b, argc, argv);
        });
        Toplevel* toplevel = core()->initTopLevel(&contexts);
        keep(toplevel);
        return toplevel;
    }
    static int32_t errorIdOf(Atom value) {
        bool isObject = atomKind(value) == kObjectType && !atomIsNull(value);
        auto* object = isObject ? static_cast<ZvmObject*>(atomPtr(value)) : nullptr;
        auto* error = dynamic_cast<ErrorObject*>(object);
        return error != nullptr ? error->errorId() : -1;
    }

    TestCodeContexts contexts;
};

TEST_F(CoreBootstrapTest, EveryBuiltinMethodAndInitialiserIsNonInterruptible) {
    core()->initBuiltinPool();
    ASSERT_NE(pool(), nullptr);
    EXPECT_EQ(pool()->domain(), core()->builtinDomain());
    EXPECT_EQ(core()->builtinDomain()->baseCount(), 1u);
    ASSERT_NE(core()->manager(), nullptr);
    auto nonInterruptible = [](const MethodInfo* m) { return (m->flags() & MethodInfo::kNonInterruptible) != 0; };
    for (uint32_t i = 0; i < pool()->methods().length(); ++i) {
        EXPECT_TRUE(nonInterruptible(pool()->methods().get(i))) << i;
    }
    for (uint32_t i = 0; i < pool()->classes().length(); ++i) {
        EXPECT_TRUE(nonInterruptible(pool()->classes().get(i)->init())) << i;
        EXPECT_TRUE(nonInterruptible(pool()->classes().get(i)->itraits()->init())) << i;
    }
    for (uint32_t i = 0; i < pool()->scripts().length(); ++i) {
        EXPECT_TRUE(nonInterruptible(pool()->scripts().get(i))) << i;
    }
}

TEST_F(CoreBootstrapTest, TheToplevelIsBootstrappedFromFiveMethodTablesInOrder) {
    Toplevel* toplevel = boot();
    TestExecutionManager* manager = core()->manager();
    Traits* objectC = core()->builtinType(kObjectCTraitsSlot);
    Traits* classC = core()->builtinType(kClassCTraitsSlot);
    // The main script is the last one.
    Traits* script = pool()->scripts().get(pool()->scripts().length() - 1)->declaringTraits();
    ASSERT_GE(manager->linkedTypes.size(), 5u);
    const std::vector<const Traits*> firstFive(manager->linkedTypes.begin(), manager->linkedTypes.begin() + 5);
    EXPECT_EQ(firstFive, (std::vector<const Traits*>{objectC->itraits(), classC->itraits(), objectC, classC, script}));

    ClassClosure* object = toplevel->objectClass();
    ClassClosure* klass = toplevel->classClass();
    ASSERT_NE(object, nullptr);
    ASSERT_NE(klass, nullptr);
    EXPECT_EQ(toplevel->getBuiltinClass(Toplevel::kObjectClassIndex), object);
    EXPECT_EQ(toplevel->getBuiltinClass(Toplevel::kClassClassIndex), klass);
    // The tables' bases and instance tables.
    VTable* objectIVT = object->ivtable();
    VTable* classIVT = klass->ivtable();
    EXPECT_EQ(objectIVT->base(), nullptr);
    EXPECT_EQ(classIVT->base(), objectIVT);
    EXPECT_EQ(object->vtable()->base(), classIVT);
    EXPECT_EQ(klass->vtable()->base(), classIVT);
    ScriptBinding* main = toplevel->classTable()->script();
    ZvmObject* global = main->global();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->vtable()->base(), objectIVT);
    // Delegates: the global and Class's prototype delegate to Object's prototype, which ends the chain.
    EXPECT_EQ(global->getDelegate(), object->prototypePtr());
    EXPECT_EQ(klass->prototypePtr()->getDelegate(), object->prototypePtr());
    EXPECT_EQ(object->prototypePtr()->getDelegate(), nullptr);
    // Scope chains: Object's class sees the global; Class's instances the global, Object and Class.
    ScopeChain* objectScope = object->vtable()->init()->scope();
    ASSERT_EQ(objectScope->getSize(), 1);
    EXPECT_EQ(objectScope->getScope(0), global->toAtom());
    ScopeChain* classInstanceScope = classIVT->init()->scope();
    ASSERT_EQ(classInstanceScope->getSize(), 3);
    EXPECT_EQ(classInstanceScope->getScope(0), global->toAtom());
    EXPECT_EQ(classInstanceScope->getScope(1), object->toAtom());
    EXPECT_EQ(classInstanceScope->getScope(2), klass->toAtom());
    EXPECT_EQ(klass->vtable()->init()->scope()->getScope(1), object->toAtom());
    // The main script ran (once), Error exists, every class can be fetched, and the scope was
    // announced once the scripts had their environments.
    EXPECT_GE(manager->linkedTables, 1000);
    EXPECT_LT(manager->linkedTables, 2000);
    EXPECT_NE(toplevel->classTable()->peekClass(Toplevel::kErrorClassIndex), nullptr);
    EXPECT_NE(dynamic_cast<ErrorClass*>(toplevel->classTable()->peekClass(Toplevel::kErrorClassIndex)), nullptr);
    for (uint32_t i = 0; i < pool()->classes().length(); ++i) EXPECT_NE(toplevel->getBuiltinClass(i), nullptr) << i;
    ASSERT_EQ(manager->prepared.size(), 1u);
    EXPECT_EQ(manager->prepared[0], main->abcScope());
    EXPECT_EQ(main->abcScope()->domainEnv()->toplevel(), toplevel);
    EXPECT_TRUE(core()->readyIsolates.empty());
}

// Step 8: an engine bound to an isolate hands it on to the host's state machine once, before any
// builtin initializer runs.
TEST_F(CoreBootstrapTest, AnIsolateBoundToTheEngineIsToldItRuns) {
    auto* isolate = new CountedIsolate;
    isolate->incRef();
    core()->setIsolateRef(isolate);
    boot();
    EXPECT_EQ(core()->readyIsolates, std::vector<FixedHeapRCObject*>{isolate});
    core()->setIsolateRef(nullptr);
    isolate->decRef();
}

std::vector<uint8_t> blockOf(uint32_t scripts) {
    AbcBuilder abc;
    for (uint32_t i = 0; i < scripts; ++i) {
        uint32_t init = abc.method({});
        abc.body(AbcBody{init, {}, {}, {}, 0, {kOp_getlocal_0, kOp_pushscope, kOp_returnvoid}, {}, {}});
        abc.script(AbcScript{init, {}});
    }
    if (scripts == 0) abc.method({});
    return abc.bytes();
}

TEST_F(CoreBootstrapTest, ABlockWithoutScriptsIsRefusedBeforeAnythingIsMade) {
    Toplevel* toplevel = boot();
    TestExecutionManager* manager = core()->manager();
    Domain* domain = Domain::newDomain(core(), core()->builtinDomain());
    keep(domain);
    std::vector<uint8_t> bytes = blockOf(0);
    size_t bindings = manager->boundMethods.size();
    size_t tables = manager->linkedTypes.size();
    Atom threw = thrown([&] {
        core()->handleActionBlock(bytes.data(), bytes.size(), toplevel, domain, nullptr, contexts.made[0].get(),
                                  ZvmCore::kUnversioned);
    });
    EXPECT_EQ(errorIdOf(threw), 1047);
    EXPECT_EQ(manager->boundMethods.size(), bindings);
    EXPECT_EQ(manager->linkedTypes.size(), tables);
    EXPECT_EQ(manager->prepared.size(), 1u);  // the builtin scope only
}

TEST_F(CoreBootstrapTest, TheEntryScriptIsPreparedFirstAndReturned) {
    Toplevel* toplevel = boot();
    TestExecutionManager* manager = core()->manager();
    Domain* domain = Domain::newDomain(core(), core()->builtinDomain());
    keep(domain);
    std::vector<uint8_t> bytes = blockOf(3);
    size_t before = manager->boundMethods.size();
    MethodBinding* entry = core()->handleActionBlock(bytes.data(), bytes.size(), toplevel, domain, nullptr,
                                                     contexts.made[0].get(), ZvmCore::kUnversioned);
    keep(entry);
    AbcPool* block = entry->method()->pool();
    ASSERT_EQ(block->scripts().length(), 3u);
    EXPECT_EQ(entry->method(), block->scripts().get(2));
    const std::vector<const MethodInfo*> made(manager->boundMethods.begin() + static_cast<ptrdiff_t>(before),
                                              manager->boundMethods.end());
    EXPECT_EQ(made, (std::vector<const MethodInfo*>{block->scripts().get(2), block->scripts().get(0),
                                                    block->scripts().get(1)}));
    // Prepared, not run: no script's global exists yet.
    EXPECT_EQ(static_cast<ScriptBinding*>(entry)->global(), nullptr);
    ASSERT_EQ(manager->prepared.size(), 2u);
    EXPECT_EQ(manager->prepared[1], entry->abcScope());
}

}  // namespace
