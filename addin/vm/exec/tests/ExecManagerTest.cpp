// The execution manager's policy: the settings that choose it, the entries of each run mode,
// countdown and OSR eligibility, verification errors and compilation failures.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vm/core/ExceptionHandlerTable.h"
#include "vm/core/testing/TestAbcLibrary.h"
#include "vm/exec/ExecSettings.h"
#include "vm/exec/Interpreter.h"
#include "vm/exec/JitRandomSource.h"
#include "vm/exec/testing/ExecWorld.h"

namespace {

// A file whose script initializer is method 0 and whose method 1, f, has the given body.
std::string withBody(const std::string& body, const std::string& limits = "", const std::string& signature = "()") {
    return ".method main ()\n.method f " + signature + "\n.script main\n  .trait method f id=1 method=f\n" +
           ".body main\nreturnvoid\n.end\n.body f " + limits + "\n" + body + "\n.end\n";
}

constexpr uint32_t kMain = 0;
constexpr uint32_t kF = 1;

// A body whose frame is above the 2048 words compiled first.
std::string bigFrame() {
    std::string code;
    for (int i = 0; i < 2100; ++i) code += "nop\n";
    return withBody(code + "returnvoid", "locals=2100");
}

const std::string kTryBody = "a:\ndebugline 1\nb:\nreturnvoid\nc:\npop\nreturnvoid\n.try a b c";

void collectTrace(void* context, const char* line) { static_cast<std::vector<std::string>*>(context)->push_back(line); }

}  // namespace

TEST(ExecSettingsTest, AdministratorSettingsChooseThePolicy) {
    struct Row {
        const char* name;
        std::optional<std::string> jit;
        RunMode mode;
        int32_t outOfRange;
    };
    const Row rows[] = {
        {"absent", std::nullopt, kRunMixed, 0}, {"interpret", "0", kRunInterpretOnly, 0},
        {"mixed", "1", kRunMixed, 0},           {"compile_all", "2", kRunCompileAll, 0},
        {"above_range", "3", kRunMixed, 1},     {"not_a_number", "x", kRunInterpretOnly, 0},
        {"negative", "-1", kRunMixed, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VmConfig config;
        config.runMode = kRunCompileAll;
        JitSettings settings;
        settings.as3Jit = row.jit;
        std::vector<std::string> trace;
        EXPECT_EQ(ExecSettings::apply(settings, config, &collectTrace, &trace), row.outOfRange);
        EXPECT_EQ(config.runMode, row.mode);
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace[0], "JIT mode: " + std::to_string(static_cast<int>(row.mode)) + "\n");
        // No OSR line: the VM's threshold stays.
        EXPECT_TRUE(config.osrEnabled);
    }

    VmConfig config;
    JitSettings settings;
    settings.as3Osr = "0";
    settings.as3Cse = "false";
    settings.as3Prof = "2";
    std::vector<std::string> trace;
    EXPECT_EQ(ExecSettings::apply(settings, config, &collectTrace, &trace), 0);
    EXPECT_FALSE(config.osrEnabled);
    EXPECT_EQ(config.jitFlags & VmConfig::kJitCse, 0);
    EXPECT_EQ(config.profileLevel, 2u);
    const std::vector<std::string> expected = {
        "JIT mode: 0\n",
        "JIT OSR disabled (supersedes opt-in)\n",
        "JIT OSR threshold (default): 0\n",
        "JIT CSE: off\n",
        "JIT inlining: on\n",
        "JIT hardening: on\n",
        "JIT profile level: 2\n",
    };
    EXPECT_EQ(trace, expected);

    settings = JitSettings{};
    settings.as3Osr = "500";
    settings.as3Prof = "-3";
    trace.clear();
    EXPECT_EQ(ExecSettings::apply(settings, config, &collectTrace, &trace), 1);
    EXPECT_EQ(config.osrThreshold, 500u);
    EXPECT_EQ(config.profileLevel, 2u);
}

class ExecManagerTest : public ExecWorld {
protected:
    MethodBinding* loadAndBind(const std::string& text, uint32_t index = kF, ExecContext* context = nullptr) {
        AbcPool* pool = load(text);
        return pool != nullptr ? bind(pool, index, context) : nullptr;
    }
    size_t interpreted() const { return execworld::g_entered.size(); }
    size_t compiledRuns() const { return execworld::g_compiledCalls.size(); }
    MethodSignature* signatureOf(MethodBinding* b) { return b->method()->getMethodSignature(); }
};

// The engine's manager runs the interpreter's entry; tests run a recording one in its place.
TEST_F(ExecManagerTest, TheInterpreterIsInstalled) {
    ZvmCore* other = core();
    auto* shipped = new ExecManager(other);
    EXPECT_EQ(shipped->interpreter(), &interpretAbcMethod);
    EXPECT_EQ(ExecManager::fromCore(other), shipped);
    EXPECT_EQ(ExecManager::fromCore(nullptr), nullptr);
    // Back to the world's manager for the teardown (the engine deletes the one it replaces).
    manager = new TestExecManager(other);
}

TEST_F(ExecManagerTest, EntriesOfEachRunMode) {
    enum Outcome { kCompiled, kInterpretedWithNative, kInterpretedOnly, kCompileFailed };
    struct Row {
        const char* name;
        RunMode mode;
        std::string text;
        uint32_t method;
        bool withCompiler;
        Outcome outcome;
        // An initializer of the type that declares it takes the constructor entries.
        int32_t index = 0;
    };
    const std::string plain = withBody("returnvoid");
    const Row rows[] = {
        {"interpret_only", kRunInterpretOnly, plain, kF, true, kInterpretedOnly},
        {"interpret_only_initializer", kRunInterpretOnly, plain, kMain, true, kInterpretedOnly, 2},
        {"mixed", kRunMixed, plain, kF, true, kCompiled},
        {"mixed_initializer", kRunMixed, plain, kMain, true, kInterpretedWithNative, 2},
        {"mixed_big_frame", kRunMixed, bigFrame(), kF, true, kInterpretedWithNative},
        {"mixed_try_catch", kRunMixed, withBody(kTryBody, "maxstack=1"), kF, true, kCompiled},
        {"compile_all", kRunCompileAll, plain, kF, true, kCompiled},
        {"compile_all_initializer", kRunCompileAll, plain, kMain, true, kCompiled},
        {"compile_all_big_frame", kRunCompileAll, bigFrame(), kF, true, kCompiled},
        {"mixed_without_compiler", kRunMixed, plain, kF, false, kCompileFailed},
        {"compile_all_without_compiler", kRunCompileAll, plain, kMain, false, kCompileFailed, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vmConfig().runMode = row.mode;
        manager->setCompiler(row.withCompiler ? &compiler : nullptr);
        MethodBinding* b = loadAndBind(row.text, row.method);
        ASSERT_NE(b, nullptr);
        MethodInfo* m = b->method();
        EXPECT_EQ(m->invoker(), &ExecManager::verifyInvoke);
        EXPECT_EQ(b->entry(), &ExecManager::delegateEntry);
        size_t before = interpreted();
        size_t compiledBefore = compiledRuns();
        EXPECT_EQ(error([&] { call(b, {}); }), "");
        // The binding now goes straight to the installed invoker.
        EXPECT_EQ(b->entry(), m->invoker());
        switch (row.outcome) {
        case kCompiled:
            EXPECT_NE(m->flags() & MethodInfo::kCompiled, 0u);
            EXPECT_EQ(m->flags() & MethodInfo::kInterpreted, 0u);
            EXPECT_EQ(m->nativeEntry(), &execworld::compiledCode);
            EXPECT_EQ(m->invoker(), &ExecManager::genericInvoker);
            EXPECT_EQ(compiledRuns(), compiledBefore + 1);
            EXPECT_EQ(interpreted(), before);
            break;
        case kInterpretedWithNative:
            EXPECT_NE(m->flags() & MethodInfo::kInterpreted, 0u);
            EXPECT_EQ(m->invoker(), ExecManager::interpretedInvoker(row.index));
            EXPECT_EQ(m->nativeEntry(), ExecManager::interpretedNativeEntry(row.index));
            EXPECT_EQ(interpreted(), before + 1);
            EXPECT_EQ(compiler.requestsFor(m), 0);
            break;
        case kInterpretedOnly:
            EXPECT_NE(m->flags() & MethodInfo::kInterpreted, 0u);
            EXPECT_EQ(m->invoker(), ExecManager::interpretedInvoker(row.index));
            // Only the interpreter calls it.
            EXPECT_EQ(m->nativeEntry(), nullptr);
            EXPECT_EQ(interpreted(), before + 1);
            EXPECT_EQ(compiler.requestsFor(m), 0);
            break;
        case kCompileFailed:
            EXPECT_NE(m->flags() & MethodInfo::kCompileFailed, 0u);
            EXPECT_NE(m->flags() & MethodInfo::kInterpreted, 0u);
            EXPECT_EQ(m->countdown(), 0);
            EXPECT_EQ(m->nativeEntry(), ExecManager::interpretedNativeEntry(row.index));
            EXPECT_EQ(interpreted(), before + 1);
            break;
        }
    }
}

// A typed parameter or a Number result picks its own entry of the table.
TEST_F(ExecManagerTest, InterpretedEntriesFollowTheSignature) {
    struct Row {
        const char* signature;
        int32_t invoker;
        int32_t native;
    };
    const Row rows[] = {{"()", 0, 0}, {"(int)", 1, 0}, {"() : Number", 0, 1}, {"(*, String) : Number", 1, 1}};
    vmConfig().runMode = kRunMixed;
    manager->setCompiler(nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.signature);
        MethodBinding* b = loadAndBind(withBody("returnvoid", "", row.signature));
        ASSERT_NE(b, nullptr);
        Atom args[2] = {kUndefinedAtom, kUndefinedAtom};
        int32_t argc = b->method()->getMethodSignature()->paramCount();
        manager->invokeWithArgv(b, kNullAtom, argc, args);
        EXPECT_EQ(b->method()->invoker(), ExecManager::interpretedInvoker(row.invoker));
        EXPECT_EQ(b->method()->nativeEntry(), ExecManager::interpretedNativeEntry(row.native));
    }
}

// The manager hears of a method when the loader makes it and again when its signature is
// resolved: the first-call entries are there before any binding exists, typed by the result.
TEST_F(ExecManagerTest, AMethodHasItsFirstCallEntriesFromTheResolutionOfItsSignature) {
    vmConfig().runMode = kRunMixed;
    vmConfig().osrEnabled = true;
    for (const char* signature : {"()", "() : Number"}) {
        SCOPED_TRACE(signature);
        AbcPool* pool = load(withBody("returnvoid", "", signature));
        ASSERT_NE(pool, nullptr);
        MethodInfo* m = method(pool, kF);
        EXPECT_NE(m->execFlags() & MethodInfo::kExecInitialized, 0);
        EXPECT_EQ(m->countdown(), static_cast<int32_t>(vmConfig().osrThreshold));
        if (!m->isResolved()) EXPECT_EQ(m->invoker(), nullptr);
        m->resolveSignature(toplevel);
        EXPECT_EQ(m->invoker(), &ExecManager::verifyInvoke);
        const bool number = std::string(signature).find("Number") != std::string::npos;
        EXPECT_EQ(m->nativeEntry(),
                  number ? MethodInfo::entryCast<ExecManager::NativeEntry>(&ExecManager::verifyEnterNumber)
                         : &ExecManager::verifyEnter);
    }
}

// The interpreter finds a method's handlers in the method, where verifying the body on its first
// call leaves them; a body without handlers has none.
TEST_F(ExecManagerTest, AnAcceptedBodyKeepsItsHandlers) {
    vmConfig().runMode = kRunInterpretOnly;
    MethodBinding* withTry = loadAndBind(withBody(kTryBody, "maxstack=1"));
    MethodBinding* plain = loadAndBind(withBody("returnvoid"));
    ASSERT_NE(withTry, nullptr);
    ASSERT_NE(plain, nullptr);
    call(withTry, {});
    call(plain, {});
    ASSERT_NE(withTry->method()->exceptions(), nullptr);
    EXPECT_EQ(withTry->method()->exceptions()->count(), 1);
    EXPECT_TRUE(plain->method()->exceptions() == nullptr || plain->method()->exceptions()->count() == 0);
}

TEST_F(ExecManagerTest, ConstructorsInitializeTheReceiversSlots) {
    vmConfig().runMode = kRunInterpretOnly;
    AbcPool* pool = load(".method main ()\n.method ctor ()\n.method cinit ()\n"
                         ".class C C extends Object init=ctor cinit=cinit\n"
                         "  .trait slot x id=1 type=int value=int(3)\n"
                         ".script main\n  .trait class C id=1 class=C\n"
                         ".body ctor\ngetlocal_0\nconstructsuper 0\nreturnvoid\n.end\n"
                         ".body cinit\nreturnvoid\n.end\n.body main\nreturnvoid\n.end\n");
    ASSERT_NE(pool, nullptr);
    ScriptBinding* script = runScript(pool);
    ClassClosure* c = testClassNamed(script, "C");
    ASSERT_NE(c, nullptr);
    execworld::g_entered.clear();
    Atom argv[1] = {kNullAtom};
    Atom made = keepAtom(c->construct(0, argv));
    ASSERT_EQ(atomKind(made), kObjectType);
    ASSERT_FALSE(execworld::g_entered.empty());
    const execworld::Entered& entered = execworld::g_entered.back();
    EXPECT_EQ(entered.argv[0], made);
    EXPECT_EQ(entered.binding->method(), pool->methods().get(1));
    EXPECT_EQ(entered.binding->method()->invoker(), ExecManager::interpretedInvoker(2));
    EXPECT_EQ(toplevel->getPublicProperty(made, name("x")), ZvmCore::intToAtom(3));
}

TEST_F(ExecManagerTest, CountdownCompilesAfterTheThreshold) {
    vmConfig().runMode = kRunMixed;
    vmConfig().osrThreshold = 3;
    MethodBinding* b = loadAndBind(withBody("returnvoid"));
    ASSERT_NE(b, nullptr);
    MethodInfo* m = b->method();
    EXPECT_EQ(m->countdown(), 3);
    EXPECT_NE(m->execFlags() & MethodInfo::kCountdownActive, 0);
    for (int32_t n = 1; n <= 2; ++n) {
        call(b, {});
        EXPECT_EQ(interpreted(), static_cast<size_t>(n));
        EXPECT_EQ(compiler.requestsFor(m), 0);
    }
    EXPECT_EQ(m->invoker(), ExecManager::interpretedInvoker(4));
    EXPECT_EQ(m->nativeEntry(), ExecManager::interpretedNativeEntry(4));
    call(b, {});
    EXPECT_EQ(compiler.requestsFor(m), 1);
    EXPECT_EQ(compiledRuns(), 1u);
    EXPECT_EQ(interpreted(), 2u);
    call(b, {});
    EXPECT_EQ(compiledRuns(), 2u);
    EXPECT_EQ(b->entry(), &ExecManager::genericInvoker);
    EXPECT_EQ(compiler.requestsFor(m), 1);
}

TEST_F(ExecManagerTest, AFailedCompilationIsNeverTriedAgain) {
    vmConfig().runMode = kRunMixed;
    vmConfig().osrThreshold = 2;
    compiler.fail = true;
    MethodBinding* b = loadAndBind(withBody("returnvoid"));
    ASSERT_NE(b, nullptr);
    MethodInfo* m = b->method();
    for (int32_t n = 1; n <= 5; ++n) call(b, {});
    EXPECT_EQ(interpreted(), 5u);
    EXPECT_EQ(compiler.requestsFor(m), 1);
    EXPECT_NE(m->flags() & MethodInfo::kCompileFailed, 0u);
    EXPECT_EQ(m->countdown(), 0);
    EXPECT_EQ(m->invoker(), ExecManager::interpretedInvoker(0));
    EXPECT_FALSE(manager->isOsrEligible(b->abcScope(), m, signatureOf(b)));
    // Nor by a loop: OSR finds it failed and the interpreter goes on.
    Atom slots[4] = {kNullAtom};
    Atom result = kEmptyAtom;
    EXPECT_FALSE(manager->enterByOsr(b, slots, signatureOf(b), nullptr, &result));
    EXPECT_EQ(result, kEmptyAtom);
}

TEST_F(ExecManagerTest, OsrEligibility) {
    CompatFlags withoutOsr;
    ExecContext oldContent{&withoutOsr, ZvmCore::kUnversioned, nullptr};
    struct Row {
        const char* name;
        std::string text;
        ExecContext* context;
        bool osrEnabled;
        bool eligible;
        // Not eligible and small enough: compiled before its first run.
        bool compiledFirst;
    };
    const Row rows[] = {
        {"plain", withBody("returnvoid"), nullptr, true, true, false},
        {"try_catch", withBody(kTryBody, "maxstack=1"), nullptr, true, false, true},
        {"big_frame", bigFrame(), nullptr, true, false, false},
        {"content_without_osr", withBody("returnvoid"), &oldContent, true, false, true},
        {"osr_disabled", withBody("returnvoid"), nullptr, false, false, true},
    };
    vmConfig().runMode = kRunMixed;
    vmConfig().osrThreshold = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vmConfig().osrEnabled = row.osrEnabled;
        MethodBinding* b = loadAndBind(row.text, kF, row.context);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(manager->isOsrEligible(b->abcScope(), b->method(), signatureOf(b)), row.eligible);
        call(b, {});
        EXPECT_EQ(compiler.requestsFor(b->method()), row.compiledFirst ? 1 : 0);
    }
    // The builtin library's methods, even with a countdown.
    vmConfig().osrEnabled = true;
    MethodInfo* builtin = builtins->methods().get(0);
    manager->initMethod(builtin, nullptr);
    ASSERT_NE(builtin->execFlags() & MethodInfo::kCountdownActive, 0);
    EXPECT_FALSE(manager->isOsrEligible(nullptr, builtin, builtin->getMethodSignature()));
}

TEST_F(ExecManagerTest, EnteringByOsr) {
    vmConfig().runMode = kRunMixed;
    vmConfig().osrThreshold = 5;
    MethodBinding* b = loadAndBind(withBody("returnvoid"));
    ASSERT_NE(b, nullptr);
    call(b, {});
    ASSERT_EQ(compiler.requestsFor(b->method()), 0);
    execworld::g_compiledResult = ZvmCore::intToAtom(7);
    Atom slots[4] = {kNullAtom};
    Atom result = kEmptyAtom;
    ASSERT_TRUE(manager->enterByOsr(b, slots, signatureOf(b), signatureOf(b)->codeStart(), &result));
    ASSERT_EQ(compiler.requests.size(), 1u);
    EXPECT_TRUE(compiler.requests[0].osr);
    EXPECT_EQ(result, ZvmCore::intToAtom(7));
    EXPECT_EQ(compiledRuns(), 1u);
    EXPECT_EQ(b->entry(), &ExecManager::genericInvoker);
}

// A refused method keeps its first-call entries: the next call verifies it again, and each
// refusal is a VerifyError of the toplevel.
TEST_F(ExecManagerTest, AVerifyErrorLeavesTheFirstCallEntries) {
    for (RunMode mode : {kRunInterpretOnly, kRunMixed}) {
        SCOPED_TRACE(mode == kRunMixed ? "mixed" : "interpret_only");
        vmConfig().runMode = mode;
        MethodBinding* b = loadAndBind(withBody("pop\nreturnvoid"));
        ASSERT_NE(b, nullptr);
        MethodInfo* m = b->method();
        int32_t released = FakeTranslator::released;
        for (int32_t attempt = 1; attempt <= 2; ++attempt) {
            Thrown t = thrown([&] { call(b, {}); });
            EXPECT_EQ(t.className + " " + std::to_string(t.id), "VerifyError 1024");
            ClassClosure* verifyError = toplevel->getBuiltinClass(Toplevel::kVerifyErrorClassIndex);
            EXPECT_EQ(static_cast<ZvmObject*>(atomPtr(t.value))->traits(), verifyError->itraits());
            EXPECT_EQ(m->invoker(), &ExecManager::verifyInvoke);
            EXPECT_EQ(m->flags() & (MethodInfo::kInterpreted | MethodInfo::kCompiled), 0u);
            if (mode == kRunMixed) {
                EXPECT_EQ(compiler.requestsFor(m), attempt);
                EXPECT_EQ(FakeTranslator::released, released + attempt);
            }
        }
        EXPECT_EQ(interpreted(), 0u);
    }
}

// The refusal comes in the second pass, after a closure in a catch block recorded its declaring
// scope: the next call meets the same catch scope and gives the same error.
TEST_F(ExecManagerTest, ARefusalAfterAClosureInACatchBlockIsTheSameNextTime) {
    const std::string text =
        ".method main ()\n.method f ()\n.method g ()\n.script main\n  .trait method f id=1 method=f\n"
        ".body main\nreturnvoid\n.end\n.body f locals=2\na:\npushbyte 1\nthrow\nb:\nc:\nnewcatch 0\ndup\n"
        "pushscope\nswap\nsetslot 1\nnewfunction g\npop\npopscope\npushtrue\niftrue 1\npushbyte 38\npop\n"
        "returnvoid\n.try a b c name=e\n.end\n.body g\nreturnvoid\n.end\n";
    for (RunMode mode : {kRunInterpretOnly, kRunMixed}) {
        SCOPED_TRACE(mode == kRunMixed ? "mixed" : "interpret_only");
        vmConfig().runMode = mode;
        MethodBinding* b = loadAndBind(text);
        ASSERT_NE(b, nullptr);
        for (int32_t attempt = 1; attempt <= 2; ++attempt) {
            Thrown t = thrown([&] { call(b, {}); });
            EXPECT_EQ(t.className + " " + std::to_string(t.id), "VerifyError 1021") << "attempt " << attempt;
        }
    }
}

TEST_F(ExecManagerTest, JitFailedPassesEveryHandler) {
    vmConfig().runMode = kRunMixed;
    vmConfig().compileFailureFatal = true;
    compiler.fail = true;
    MethodBinding* b = loadAndBind(withBody("returnvoid"));
    ASSERT_NE(b, nullptr);
    Thrown t = thrown([&] { call(b, {}); });
    ASSERT_TRUE(t.threw);
    EXPECT_TRUE(t.exit);
    ASSERT_EQ(atomKind(t.value), kStringType);
    EXPECT_EQ(text(static_cast<String*>(atomPtr(t.value))), "JIT failed");
    EXPECT_EQ(interpreted(), 0u);

    // A handler that catches everything over the whole body lets it pass, and catches others.
    ExceptionHandlerTable* table = keep(ExceptionHandlerTable::create(core()->gc(), 1));
    table->setHandler(0, nullptr, nullptr, 10, 0, 100);
    Exception* failure = lastException();
    int32_t index = 0;
    EXPECT_EQ(core()->findExceptionHandlerNoRethrow(table, 5, failure, &index), nullptr);
    Exception* ordinary = keep(new (core()->gc()) Exception(ZvmCore::intToAtom(1)));
    EXPECT_NE(core()->findExceptionHandlerNoRethrow(table, 5, ordinary, &index), nullptr);
}

// The first call of a compiled method runs the generic invoker; the second makes the invoker
// thunk, which every later call takes.
TEST_F(ExecManagerTest, InvokerThunksAreMadeOnTheSecondCall) {
    vmConfig().runMode = kRunMixed;
    compiler.invokerThunks = true;
    FakeCompiler::thunkCalls = 0;
    MethodBinding* b = loadAndBind(withBody("returnvoid"));
    ASSERT_NE(b, nullptr);
    call(b, {});
    EXPECT_EQ(compiledRuns(), 1u);
    EXPECT_EQ(compiler.thunksMade, 0);
    EXPECT_EQ(b->method()->invoker(), &ExecManager::compileInvokerNow);
    call(b, {});
    EXPECT_EQ(compiler.thunksMade, 1);
    EXPECT_EQ(FakeCompiler::thunkCalls, 1);
    call(b, {});
    EXPECT_EQ(compiler.thunksMade, 1);
    EXPECT_EQ(FakeCompiler::thunkCalls, 2);
    EXPECT_EQ(b->entry(), &FakeCompiler::invokerThunk);
    EXPECT_EQ(compiledRuns(), 1u);
}

// Compiled callers reach a method through its native entry before any call has verified it.
TEST_F(ExecManagerTest, TheFirstCallThroughTheNativeEntry) {
    struct Row {
        const char* name;
        RunMode mode;
        size_t compiled;
        size_t interpreted;
    };
    const Row rows[] = {
        {"mixed", kRunMixed, 1, 0},
        // Interpret-only mode installs no native entry: the call goes through the invoker.
        {"interpret_only", kRunInterpretOnly, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vmConfig().runMode = row.mode;
        MethodBinding* b = loadAndBind(withBody("returnvoid", "", "(int)"));
        ASSERT_NE(b, nullptr);
        MethodInfo* m = b->method();
        ASSERT_EQ(m->nativeEntry(), &ExecManager::verifyEnter);
        size_t compiledBefore = compiledRuns();
        size_t interpretedBefore = interpreted();
        uint64_t area[2] = {kNullAtom, 41};
        m->nativeEntry()(b, 1, area);
        EXPECT_EQ(compiledRuns() - compiledBefore, row.compiled);
        EXPECT_EQ(interpreted() - interpretedBefore, row.interpreted);
        if (row.interpreted != 0) EXPECT_EQ(execworld::g_entered.back().argv[1], ZvmCore::intToAtom(41));
        if (row.compiled != 0) EXPECT_EQ(execworld::g_compiledCalls.back().area[1], 41u);
        EXPECT_EQ(b->entry(), m->invoker());
    }
}

TEST(JitRandomSourceTest, RangesAndPoolRefills) {
    JitRandomSource random(12345);
    for (int32_t n : {-5, 0}) EXPECT_EQ(random.nextInRange(n), 0);
    for (int32_t n : {1, 7, 1000}) {
        for (int32_t i = 0; i < 200; ++i) {
            int32_t v = random.nextInRange(n);
            ASSERT_GE(v, 0);
            ASSERT_LT(v, n);
        }
    }
    // Three pools' worth: the refills read the system's source; 192 values from it are not all
    // one value.
    uint32_t first = random.nextPooled();
    bool differs = false;
    for (int32_t i = 1; i < 3 * JitRandomSource::kPoolSize; ++i) differs = differs || random.nextPooled() != first;
    EXPECT_TRUE(differs);
}
