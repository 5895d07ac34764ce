#pragma once
// A test world for the execution manager: the test toplevel over the small builtin library, the
// manager installed with a recording interpreter in place of the real one and a fake compiler
// that records what it is asked for and can fail, files assembled from text and loaded with the
// toplevel, and the script errors a call throws read back.

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AsmFile.h"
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
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/VTable.h"
#include "vm/core/builtins/ErrorClass.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/exec/ExecManager.h"
#include "vm/exec/MethodCompiler.h"
#include "vm/exec/testing/TestExecManager.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCRoot.h"
#include "vm/memory/GCThreadScope.h"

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
    bool qualifiesForInvoker(MethodInfo*, MethodSignature*) override { return false; }
    MethodInfo::Invoker compileInvoker(MethodInfo*, MethodSignature*) override { return nullptr; }
    int32_t requestsFor(const MethodInfo* method) const {
        int32_t n = 0;
        for (const Request& r : requests) n += r.method == method ? 1 : 0;
        return n;
    }

    bool fail = false;
    std::vector<Request> requests;
};

// What a call threw: nothing, a script error (class name and id), or another value.
struct Thrown {
    bool threw = false;
    bool exit = false;
    Atom value = kEmptyAtom;
    std::string className;
    int32_t id = 0;
};

class ExecWorld : public ::testing::Test {
protected:
    void SetUp() override {
        zvm::GCHeapConfig heapConfig;
        heapConfig.initialSize = 0;
        zvm::GCHeap::init(heapConfig);
        zvm::GCConfig config;
        const char* mode = std::getenv("QUENTH_ADDIN_GC");
        config.mode = mode != nullptr && std::string_view(mode) == "greedy" ? zvm::GCConfig::kGreedy
                                                                           : zvm::GCConfig::kIncremental;
        m_gc = std::make_unique<zvm::GC>(zvm::GCHeap::instance(), config);
        m_scope = std::make_unique<zvm::GCThreadScope>(m_gc.get());
        m_core = std::make_unique<TestZvmCore>(m_gc.get());
        m_core->defaultApiVersion = ZvmCore::kUnversioned;
        m_roots = std::make_unique<Roots>(m_gc.get());
        m_model = std::make_unique<TraitsTypeModel>(m_core.get());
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
        keep(world.env);
        keep(world.script);
    }
    void TearDown() override {
        execworld::g_entered.clear();
        m_roots.reset();
        m_model.reset();
        m_core.reset();
        m_scope.reset();
        m_gc.reset();
        zvm::GCHeap::destroy();
    }

    TestZvmCore* core() { return m_core.get(); }
    VmConfig& vmConfig() { return core()->vmConfig(); }

    template <class T>
    T* keep(T* object) {
        if (object == nullptr) return object;
        if constexpr (std::is_base_of_v<zvm::RCObject, T>) {
            object->incrementRef();
            m_roots->counted.push_back(object);
        }
        m_roots->objects.push_back(object);
        return object;
    }
    Atom keepAtom(Atom a) {
        if (atomIsCounted(a)) {
            keep(static_cast<zvm::RCObject*>(atomPtr(a)));
        } else if (atomIsPointer(a)) {
            keep(atomPtr(a));
        }
        return a;
    }

    // Assembles and loads a file with the toplevel into a child domain; null with a test failure
    // when the loader refuses it. Set the policy first: methods take it when they are bound.
    AbcPool* load(const std::string& text) {
        m_files.push_back(assembleText(text));
        const std::vector<uint8_t>& bytes = m_files.back();
        Domain* domain = keep(Domain::newDomain(core(), root));
        static AbcPool* pool;
        pool = nullptr;
        Thrown t = thrown([&] {
            pool = AbcDecoder::decode(core(), AbcBuffer{bytes.data(), bytes.size()}, toplevel, domain, nullptr, 0);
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
    static std::string text(const String* s) {
        std::string out;
        for (int32_t i = 0; s != nullptr && i < s->length(); ++i) out.push_back(static_cast<char>(s->charAt(i)));
        return out;
    }

    template <class F>
    Thrown thrown(F&& body) {
        static Thrown result;
        result = Thrown{};
        ExceptionFrame frame;
        frame.beginTry(core());
        if (setjmp(frame.jumpBuffer) == 0) {
            body();
            frame.endTry();
            return result;
        }
        frame.beginCatch();
        Exception* exception = core()->pendingException();
        result.threw = true;
        result.exit = exception->isExit();
        result.value = keepAtom(exception->value());
        auto* object = atomKind(result.value) == kObjectType && !atomIsNull(result.value)
                           ? static_cast<ZvmObject*>(atomPtr(result.value))
                           : nullptr;
        if (auto* error = dynamic_cast<ErrorObject*>(object)) {
            result.className = text(error->traits()->name());
            std::string message = text(error->message());
            result.id = message.rfind("Error #", 0) == 0 ? std::stoi(message.substr(7)) : error->errorId();
        }
        m_lastException = keep(exception);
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
    AbcPool* builtins = nullptr;
    Toplevel* toplevel = nullptr;

private:
    struct Roots : zvm::GCRoot {
        explicit Roots(zvm::GC* gc) : zvm::GCRoot(gc, zvm::GCExactRoot{}) {}
        ~Roots() override {
            for (zvm::RCObject* o : counted) o->decrementRef();
        }
        bool trace(zvm::GC* gc, size_t) override {
            for (void* o : objects) gc->markItem(o);
            return false;
        }
        std::vector<void*> objects;
        std::vector<zvm::RCObject*> counted;
    };
    std::unique_ptr<zvm::GC> m_gc;
    std::unique_ptr<zvm::GCThreadScope> m_scope;
    std::unique_ptr<TestZvmCore> m_core;
    std::unique_ptr<Roots> m_roots;
    std::unique_ptr<AbcTypeModel> m_model;
    std::vector<std::vector<uint8_t>> m_files;
    Exception* m_lastException = nullptr;
};
