#pragma once
// The execution manager's test world with the real interpreter and the JIT as its compiler: the
// small builtin library's methods run as C++ entries, every other method takes the manager's own
// paths. Files are assembled from text; their script initializer runs its own code.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vm/core/CompatFlags.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/DomainManager.h"
#include "vm/exec/Interpreter.h"
#include "vm/exec/testing/ExecWorld.h"
#include "vm/jit/JitCompiler.h"

class CompiledWorld : public ExecWorld {
protected:
    void SetUp() override {
        ExecWorld::SetUp();
        jit = std::make_unique<JitCompiler>(core());
        manager->setInterpreter(&interpretAbcMethod);
        manager->setCompiler(jit.get());
        compat = core()->defaultBugCompatibility();
        // The builtin script's names (Object, the error classes) resolve from the files' code.
        DomainManager(core()).registerScriptEnvs(builtinScript->abcScope(), {builtinScript});
    }
    void TearDown() override {
        // The code memory goes back while the page heap it came from is still up.
        jit.reset();
        ExecWorld::TearDown();
    }

    // Runs the pool's script initializer: the text of its result, or "TypeError 1034".
    std::string runMain(AbcPool* pool) {
        static Atom result;
        result = kEmptyAtom;
        // The file's own domain over the builtin library's, where its script's names resolve.
        DomainEnv* env = keep(DomainEnv::newDomainEnv(core(), pool->domain(), builtinEnv));
        m_contexts.push_back(std::make_unique<ExecContext>(ExecContext{&compat, ZvmCore::kUnversioned, env}));
        ExecContext* context = m_contexts.back().get();
        std::string failure = error([&] {
            AbcScope* scope = keep(AbcScope::create(pool, context));
            ScriptBinding* script = keep(newTestScript(toplevel, pool, scope, manager));
            DomainManager(core()).registerScriptEnvs(scope, {script});
            // Its own code, not the builtin library's class definitions.
            static_cast<TestNativeRegistry*>(manager)->setNative(script->method(), nullptr);
            Atom argv[1] = {script->initGlobal()->toAtom()};
            result = script->invoke(0, argv);
        });
        return failure.empty() ? valueText(keepAtom(result)) : failure;
    }
    // Numbers as "number 5" whether an integer atom or a boxed double; "true", "false",
    // "undefined", "null", "string <text>", "other".
    std::string valueText(Atom a) {
        if (a == kUndefinedAtom) return "undefined";
        if (atomIsNull(a)) return "null";
        if (atomKind(a) == kBooleanType) return a == kTrueAtom ? "true" : "false";
        if (atomKind(a) == kStringType) return "string " + text(static_cast<String*>(atomPtr(a)));
        if (atomKind(a) != kIntegerType && atomKind(a) != kDoubleType) return "other";
        const double d = core()->number(a);
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "number %.17g", d);
        return std::isnan(d) ? "number NaN" : buffer;
    }
    VmConfig& config() { return vmConfig(); }
    // The policies compiled code is checked under, each against interpret-only: run mode 1, mixed
    // mode and run mode 1 hardened.
    struct Policy {
        RunMode mode;
        uint16_t flags;
    };
    static constexpr Policy kCompiledPolicies[] = {{kRunCompileAll, VmConfig::kJitCse},
                                                   {kRunMixed, VmConfig::kJitCse},
                                                   {kRunCompileAll, VmConfig::kJitCse | VmConfig::kJitHardening}};

    // A file where D extends C, whose constructor sets the slot s to "c". Methods 0-3 are the
    // classes' initializers and constructors, `methods` come next; C's traits are s and `cTraits`,
    // D's `dTraits`. main makes both classes, keeps a new D in local 1 and runs `code`; it names
    // its classes through its global object (its definitions are not registered).
    static std::string subclassFile(const std::string& methods, const std::string& cTraits, const std::string& dTraits,
                                    const std::string& code) {
        return ".multiname unused\n"
               ".method cinit ()\n.body cinit\ngetlocal_0\npushscope\nreturnvoid\n.end\n"
               ".method cctor ()\n.body cctor\ngetlocal_0\npushscope\ngetlocal_0\nconstructsuper 0\ngetlocal_0\n"
               "pushstring \"c\"\nsetproperty s\nreturnvoid\n.end\n"
               ".method dinit ()\n.body dinit\ngetlocal_0\npushscope\nreturnvoid\n.end\n"
               ".method dctor ()\n.body dctor\ngetlocal_0\npushscope\ngetlocal_0\nconstructsuper "
               "0\nreturnvoid\n.end\n" +
               methods + ".class C C extends Object init=cctor cinit=cinit\n  .trait slot s id=1\n" + cTraits +
               ".class D D extends C init=dctor cinit=dinit\n" + dTraits +
               ".method main ()\n.script main\n  .trait class C id=1 class=C\n  .trait class D id=2 class=D\n"
               ".body main locals=2\n"
               "getlocal_0\npushscope\ngetlocal_0\ngetlex Object\npushscope\ngetlex Object\nnewclass C\npopscope\n"
               "initproperty C\ngetlocal_0\ngetlex Object\npushscope\ngetlocal_0\ngetproperty "
               "C\npushscope\ngetlocal_0\n"
               "getproperty C\nnewclass D\npopscope\npopscope\ninitproperty D\ngetlocal_0\ngetproperty D\nconstruct "
               "0\nsetlocal_1\n" +
               code + "\n.end\n";
    }
    // The file's result under the policy, and whether its method `method` was compiled.
    std::pair<std::string, bool> runUnder(const Policy& policy, const std::string& text, uint32_t method) {
        config().runMode = policy.mode;
        config().jitFlags = policy.flags;
        AbcPool* pool = load(text);
        if (pool == nullptr) return {"(not loaded)", false};
        return {runMain(pool), (pool->methods().get(method)->flags() & MethodInfo::kCompiled) != 0};
    }

    std::unique_ptr<JitCompiler> jit;
    // The compatibility flags of the code run here (every bit: the countdown may start OSR).
    CompatFlags compat;

private:
    std::vector<std::unique_ptr<ExecContext>> m_contexts;
};
