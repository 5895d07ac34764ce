// A property cache's key is a VTable address. Classes made at run time (newclass in a function
// run again) have VTables of their own that die while their pool and its ABC scope live on, and
// a new VTable of another class may take a dead one's address: the record must not answer for it.
#include "CompiledWorld.h"

#include "vm/core/AbcScope.h"
#include "vm/jit/InlineCache.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// main returns f; each call of f makes a new class A or B (as Object.prototype's "pick" says)
// and reads x of an instance through one cached site. A's x is an int slot; B's x is a String
// slot after two Numbers, so either record used on the other class's object reads wrong bits.
const char* kTwoClassesMadeByF =
    ".method main ()\n.method f () : *\n"
    ".method cinitA ()\n.body cinitA\nreturnvoid\n.end\n.method ctorA ()\n.body ctorA\nreturnvoid\n.end\n"
    ".method cinitB ()\n.body cinitB\nreturnvoid\n.end\n.method ctorB ()\n.body ctorB\nreturnvoid\n.end\n"
    ".class A A init=ctorA cinit=cinitA\n"
    "  .trait slot x id=1 type=int value=int(7)\n"
    ".class B B init=ctorB cinit=cinitB\n"
    "  .trait slot p id=1 type=Number value=double(1.5)\n"
    "  .trait slot q id=2 type=Number value=double(2.5)\n"
    "  .trait slot x id=3 type=String value=\"b\"\n"
    ".script main\n"
    ".body main\ngetlocal_0\npushscope\nnewfunction f\nreturnvalue\n.end\n"
    ".body f\n"
    "newobject 0\ngetproperty pick\niffalse MakeB\n"
    "newobject 0\npushscope\npushnull\nnewclass A\npopscope\nconstruct 0\ncoerce_a\njump Read\n"
    "MakeB:\n"
    "newobject 0\npushscope\npushnull\nnewclass B\npopscope\nconstruct 0\ncoerce_a\n"
    "Read:\n"
    "getproperty x\nreturnvalue\n.end\n";

class PropertyCacheKeyTest : public CompiledWorld {
protected:
    // The script's result: f, in one ABC scope for every call.
    Atom runScript(AbcPool* pool) {
        DomainEnv* env = keep(DomainEnv::newDomainEnv(core(), pool->domain(), builtinEnv));
        m_context = std::make_unique<ExecContext>(ExecContext{&compat, ZvmCore::kUnversioned, env});
        static Atom result;
        result = kEmptyAtom;
        std::string failure = error([&] {
            AbcScope* scope = keep(AbcScope::create(pool, m_context.get()));
            ScriptBinding* script = keep(newTestScript(toplevel, pool, scope, manager));
            DomainManager(core()).registerScriptEnvs(scope, {script});
            static_cast<TestNativeRegistry*>(manager)->setNative(script->method(), nullptr);
            Atom argv[1] = {script->initGlobal()->toAtom()};
            result = script->invoke(0, argv);
        });
        EXPECT_EQ(failure, "");
        return keepAtom(result);
    }
    std::string callText(Atom function) {
        static Atom result;
        result = kEmptyAtom;
        std::string failure = error([&] {
            Atom argv[1] = {kNullAtom};
            result = static_cast<ZvmObject*>(atomPtr(function))->call(0, argv);
        });
        return failure.empty() ? valueText(keepAtom(result)) : failure;
    }

    std::unique_ptr<ExecContext> m_context;
};

TEST_F(PropertyCacheKeyTest, ARecordNeverAnswersForAVTableMadeAfterItsKeyDied) {
    ZvmObject* prototype = toplevel->objectClass()->prototypePtr();
    String* pick = core()->internConstantString("pick");
    for (RunMode mode : {kRunInterpretOnly, kRunCompileAll}) {
        config().runMode = mode;
        config().jitFlags = VmConfig::kJitCse;
        AbcPool* pool = load(kTwoClassesMadeByF);
        ASSERT_NE(pool, nullptr);
        Atom f = runScript(pool);
        ASSERT_EQ(atomKind(f), kObjectType);
        // The ABC scope lives throughout, so nothing asks the engine to clear the pool's keys.
        for (int round = 0; round < 40; ++round) {
            const bool a = round % 2 == 0;
            toplevel->setPublicProperty(prototype->toAtom(), pick, a ? kTrueAtom : kFalseAtom);
            EXPECT_EQ(callText(f), a ? "number 7" : "string b") << "round " << round << ", run mode " << mode;
            core()->gc()->collect(false, true);
            if (mode == kRunCompileAll) {
                // The record of pick, keyed by Object's instance table, which lives: it keeps its key.
                const auto objects = reinterpret_cast<uintptr_t>(toplevel->objectClass()->ivtable());
                bool kept = false;
                for (BindingCacheNode* n = pool->bindingCaches(); n != nullptr; n = n->next) {
                    kept |= reinterpret_cast<uintptr_t>(n->cached) == objects;
                }
                EXPECT_TRUE(kept) << "round " << round;
            }
        }
    }
}

}  // namespace
