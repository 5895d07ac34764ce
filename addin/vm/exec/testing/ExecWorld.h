#pragma once
// A test world for the execution manager: the test toplevel over the small builtin library, the
// manager installed with a recording interpreter in place of the real one and a fake compiler
// that records what it is asked for and can fail, files assembled from text and loaded with the
// toplevel, and the script errors a call throws read back.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vm/core/AbcBuffer.h"
#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/NativeLibrary.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/VTable.h"
#include "vm/core/builtins/ErrorClass.h"
#include "vm/core/testing/TestEngine.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/core/testing/ThrownError.h"
#include "vm/exec/ExecManager.h"
#include "vm/exec/MethodCompiler.h"
#include "vm/exec/testing/AsmFile.h"
#include "vm/exec/testing/TestExecManager.h"
#include "vm/exec/testing/VerifierHarness.h"

namespace execworld {

// What the recording interpreter saw: the binding and the atoms it was entered with.
struct Entered {
    MethodBinding* binding;
    int32_t argc;
    std::vector<Atom> argv;
};
inline std::vector<Entered> g_entered;
inline Atom g_interpreterResult = kUndefinedAtom;

inline Atom recordingInterpreter(MethodBinding* binding, int32_t argc, Atom* argv) {
    g_entered.push_back(Entered{binding, argc, std::vector<Atom>(argv, argv + argc + 1)});
    return g_interpreterResult;
}

// What compiled code was entered with: the unboxed area.
struct CompiledCall {
    MethodBinding* binding;
    int32_t argc;
    std::vector<uint64_t> area;
};
inline std::vector<CompiledCall> g_compiledCalls;
// How many words of the area the compiled code reads (receiver included).
inline size_t g_compiledAreaWords = 0;
inline uint64_t g_compiledResult = 0;

inline uint64_t compiledCode(MethodBinding* binding, int32_t argc, uint64_t* area) {
    size_t words = std::max<size_t>(g_compiledAreaWords, static_cast<size_t>(argc) + 1);
    g_compiledCalls.push_back(CompiledCall{binding, argc, std::vector<uint64_t>(area, area + words)});
    return g_compiledResult;
}

}  // namespace execworld

class FakeTranslator : public MethodTranslator {
public:
    explicit FakeTranslator(bool fail) : m_fail(fail) {}
    MethodInfo::NativeEntry finishedCode() override { return m_fail ? nullptr : &execworld::compiledCode; }
    void releaseResources() override { ++released; }
    static inline int32_t released = 0;

private:
    bool m_fail;
};

class FakeCompiler : public MethodCompiler {
public:
    struct Request {
        MethodInfo* method;
        bool osr;
    };
    MethodTranslator* newTranslator(MethodInfo* method, MethodSignature*, Toplevel*, OsrState* osr) override {
        requests.push_back(Request{method, osr != nullptr});
        return new FakeTranslator(fail);
    }
    bool qualifiesForInvoker(MethodInfo*, MethodSignature*) override { return invokerThunks; }
    MethodInfo::Invoker compileInvoker(MethodInfo*, MethodSignature*) override {
        ++thunksMade;
        return &invokerThunk;
    }
    // A compiled invoker thunk: counts its calls.
    static Atom invokerThunk(MethodBinding*, int32_t, Atom*) {
        ++thunkCalls;
        return kUndefinedAtom;
    }
    static inline int32_t thunkCalls = 0;
    int32_t requestsFor(const MethodInfo* method) const {
        int32_t n = 0;
        for (const Request& r : requests) n += r.method == method ? 1 : 0;
        return n;
    }

    bool fail = false;
    bool invokerThunks = false;
    int32_t thunksMade = 0;
    std::vector<Request> requests;
};

using Thrown = ThrownError;

class ExecWorld : public ::testing::Test {
protected:
    void SetUp() override {
        m_engine = std::make_unique<TestEngine>();
        core()->defaultApiVersion = ZvmCore::kUnversioned;
        m_held = std::make_unique<HeldObjects>(m_engine->gc());
        m_model = std::make_unique<TraitsTypeModel>(core());
        manager = new TestExecManager(core());
        manager->setInterpreter(&execworld::recordingInterpreter);
        manager->setCompiler(&compiler);
        execworld::g_entered.clear();
        execworld::g_compiledCalls.clear();
        execworld::g_interpreterResult = kUndefinedAtom;
        execworld::g_compiledAreaWords = 0;
        execworld::g_compiledResult = 0;
        root = keep(Domain::newDomain(core(), nullptr));
        TestWorld world = bootTestToplevel(core(), root, manager);
        builtins = keep(world.builtins);
        toplevel = keep(world.toplevel);
        builtinEnv = keep(world.env);
        builtinScript = keep(world.script);
    }
    void TearDown() override {
        execworld::g_entered.clear();
        m_held.reset();
        m_model.reset();
        m_engine.reset();
    }

    TestZvmCore* core() { return m_engine->core(); }
    VmConfig& vmConfig() { return core()->vmConfig(); }

    template <class T>
    T* keep(T* object) {
        return m_held->hold(object);
    }
    Atom keepAtom(Atom a) { return m_held->holdAtom(a); }

    // Assembles and loads a file with the toplevel into a child domain; null with a test failure
    // when the loader refuses it. Set the policy first: methods take it when they are bound. A
    // file with native methods takes their table rows from natives.
    AbcPool* load(const std::string& text, const NativeLibrary* natives = nullptr) {
        m_files.push_back(assembleText(text));
        const std::vector<uint8_t>& bytes = m_files.back();
        Domain* domain = keep(Domain::newDomain(core(), root));
        static AbcPool* pool;
        pool = nullptr;
        Thrown t = thrown([&] {
            pool = AbcDecoder::decode(core(), AbcBuffer{bytes.data(), bytes.size()}, toplevel, domain, natives, 0);
        });
        EXPECT_FALSE(t.threw) << "the loader refused the file: " << t.className << " " << t.id;
        return keep(pool);
    }
    // The method of a pool by its .method name.
    MethodInfo* method(AbcPool* pool, uint32_t index) { return pool->methods().get(index); }
    // A binding of one of the file's methods, as the script's own code binds it, with the code
    // context's compatibility flags.
    MethodBinding* bind(AbcPool* pool, uint32_t index, ExecContext* context = nullptr) {
        AbcScope* abcScope = keep(AbcScope::create(pool, context));
        MethodInfo* m = pool->methods().get(index);
        m->resolveSignature(toplevel);
        return keep(newTestBinding(core(), m, abcScope, toplevel, core()->publicNamespace()));
    }
    // Loads the file and runs its script, which defines its classes.
    ScriptBinding* runScript(AbcPool* pool) { return keep(runTestScript(toplevel, pool, manager)); }

    String* name(const char* text) { return core()->internConstantString(text); }
    Atom str(const char* text) { return keepAtom(core()->newStringLatin1(text)->toAtom()); }
    static std::string text(const String* s) { return latin1Text(s); }

    template <class F>
    Thrown thrown(F&& body) {
        if (runInFrame(core(), body)) return Thrown{};
        m_lastException = keep(core()->pendingException());
        Thrown result = readThrown(m_lastException);
        keepAtom(result.value);
        return result;
    }
    // "VerifyError 1024", "" for a call that returned, or the thrown text.
    template <class F>
    std::string error(F&& body) {
        Thrown t = thrown(body);
        if (!t.threw) return "";
        if (!t.className.empty()) return t.className + " " + std::to_string(t.id);
        return atomKind(t.value) == kStringType ? text(static_cast<String*>(atomPtr(t.value))) : "value";
    }
    Exception* lastException() const { return m_lastException; }

    // A call through the binding's entry with the receiver null; args after it.
    static constexpr int32_t kMaxArgs = 8;
    Atom call(MethodBinding* binding, std::initializer_list<Atom> args, Atom receiver = kNullAtom) {
        Atom argv[kMaxArgs + 1] = {receiver};
        std::copy(args.begin(), args.end(), argv + 1);
        return binding->invoke(static_cast<int32_t>(args.size()), argv);
    }

    TestExecManager* manager = nullptr;
    FakeCompiler compiler;
    Domain* root = nullptr;
    // The builtin library's script and domain environment: registering the script and running
    // over an environment based on this one lets user code name the library's classes.
    ScriptBinding* builtinScript = nullptr;
    DomainEnv* builtinEnv = nullptr;
    AbcPool* builtins = nullptr;
    Toplevel* toplevel = nullptr;

private:
    std::unique_ptr<TestEngine> m_engine;
    std::unique_ptr<HeldObjects> m_held;
    std::unique_ptr<AbcTypeModel> m_model;
    std::vector<std::vector<uint8_t>> m_files;
    Exception* m_lastException = nullptr;
};
