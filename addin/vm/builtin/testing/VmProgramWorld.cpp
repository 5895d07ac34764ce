#include "vm/builtin/testing/VmProgramWorld.h"

#include "vm/builtin/BuiltinLibrary.h"
#include "vm/core/AbcPool.h"
#include "vm/core/CodeContextFactory.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/NativeInitializer.h"
#include "vm/core/NativeLibrary.h"
#include "vm/core/StackTrace.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/ThunkAbi.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/VmConfig.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/ErrorClass.h"
#include "vm/core/testing/TestCodeContexts.h"
#include "vm/core/testing/TestRoots.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/core/testing/ThrownError.h"
#include "vm/exec/ExecManager.h"
#include "vm/jit/JitCompiler.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "vm/opcodes/OperandDecoder.h"

#include <pthread.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_set>

namespace {

// The name a method record gives (the loader keeps none): after the parameter count, the return
// type and the parameter types.
std::string recordName(MethodInfo* method) {
    AbcPool* pool = method->pool();
    const uint8_t* at = method->recordPos();
    if (pool == nullptr || at == nullptr) return "?";
    const uint8_t* end = pool->abcEnd();
    uint32_t count = 0;
    uint32_t value = 0;
    if (!readU30(&at, end, &count) || !readU30(&at, end, &value)) return "?";
    for (uint32_t i = 0; i < count; ++i) {
        if (!readU30(&at, end, &value)) return "?";
    }
    if (!readU30(&at, end, &value) || value == 0) return "?";
    return latin1Text(pool->getString(value));
}

std::string nameOf(MethodInfo* method) {
    const Traits* declarer = method->declaringTraits();
    std::string owner = declarer != nullptr ? latin1Text(declarer->name()) : "";
    std::string name = method->name() != nullptr ? latin1Text(method->name()) : recordName(method);
    return owner.empty() ? name : owner + "." + name;
}

// Builtin natives run their generated thunks (a stub raises Error #1001); the prelude's `print`
// is the host's; everything else is verified, then compiled or interpreted as the run mode says.
class WorldManager : public ExecManager {
public:
    explicit WorldManager(ZvmCore* core) : ExecManager(core) {}

    std::string output;
    // The builtin natives entered: records only, named after the run, since every native call of
    // the program passes here.
    MethodInfo* lastNative = nullptr;
    std::unordered_set<MethodInfo*> nativesEntered;
    // The natives running, innermost last, with the frames they run in: one that returned is
    // left off, those a throw left are dropped by the handler above them that catches it, which
    // notes the innermost with the value thrown; a handler that catches the same value again (a
    // finally passing it on) keeps the note, another clears it. So a fault names the native that
    // was running when it was thrown, or none. The value is compared, never read.
    struct Running {
        MethodInfo* method;
        uintptr_t frame;
    };
    std::vector<Running> running;
    MethodInfo* thrownInNative = nullptr;
    Atom thrownValue = kUndefinedAtom;
    void caughtAt(uintptr_t frame, Atom value) {
        if (!running.empty() && running.back().frame < frame) {
            thrownInNative = running.back().method;
            thrownValue = value;
        } else if (value != thrownValue) {
            thrownInNative = nullptr;
        }
        while (!running.empty() && running.back().frame < frame) running.pop_back();
    }
    std::string missingNative;
    const MethodInfo* printMethod = nullptr;  // the prelude's
    // The prelude's functions after print, which the world's host runs.
    std::vector<const MethodInfo*> hostMethods;
    VmWorldHost* host = nullptr;
    Toplevel* toplevel = nullptr;

    void notifyMethodBinding(MethodBinding* binding) override {
        ExecManager::notifyMethodBinding(binding);
        if (host != nullptr) host->bindingMade(binding);
    }

protected:
    Invoker hostEntry(MethodInfo* method) override {
        AbcPool* pool = method->pool();
        if (pool == nullptr) return nullptr;
        if (pool->isBuiltin()) return (method->flags() & MethodInfo::kNative) != 0 ? &enterNative : nullptr;
        if (method == printMethod) return &enterPrint;
        for (const MethodInfo* m : hostMethods) {
            if (m == method) return &enterHost;
        }
        return nullptr;
    }

private:
    // Every binding of this world's core is this manager's: no cast that checks, on each call.
    static WorldManager* of(MethodBinding* binding) {
        return static_cast<WorldManager*>(binding->core()->executionManager());
    }

    static Atom enterNative(MethodBinding* binding, int32_t argc, Atom* argv) {
        WorldManager* self = of(binding);
        ZvmCore* core = binding->core();
        MethodInfo* method = binding->method();
        // A loop calls one native again and again: the set is looked at when the native changes.
        if (method != self->lastNative) {
            self->lastNative = method;
            self->nativesEntered.insert(method);
        }
        const auto* entry = static_cast<const NativeMethodEntry*>(
            core->builtinNatives()->library().nativeMethod(static_cast<uint32_t>(method->methodIndex())));
        self->running.push_back({method, reinterpret_cast<uintptr_t>(__builtin_frame_address(0))});
        if (entry == nullptr || entry->thunk == nullptr) {
            self->missingNative = nameOf(method);
            thunkNativeMissing(core, self->missingNative.c_str());
        }
        const Atom result = entry->thunk(core, static_cast<uint32_t>(argc), argv);
        self->running.pop_back();
        return result;
    }

    static Atom enterHost(MethodBinding* binding, int32_t argc, Atom* argv) {
        WorldManager* self = of(binding);
        int32_t index = 0;
        while (self->hostMethods[static_cast<size_t>(index)] != binding->method()) ++index;
        return self->host->call(binding->core(), self->toplevel, index, argc, argv);
    }

    static Atom enterPrint(MethodBinding* binding, int32_t argc, Atom* argv) {
        WorldManager* self = of(binding);
        ZvmCore* core = binding->core();
        std::string line;
        for (int32_t i = 1; i <= argc; ++i) {
            if (i > 1) line += ' ';
            // UTF-8, as Node writes its output.
            String* text = core->string(argv[i]);
            StringUtf8Buffer utf8(text);
            line.append(utf8.c_str(), static_cast<size_t>(utf8.length()));
        }
        self->output += line;
        self->output += '\n';
        return kUndefinedAtom;
    }
};

class WorldCore : public TestZvmCore {
public:
    using TestZvmCore::TestZvmCore;
    ExecutionManager* createExecutionManager() override { return new WorldManager(this); }
    WorldManager* manager() const { return static_cast<WorldManager*>(executionManager()); }

    // The stack guard a player's host keeps, so that a recursion without end is the script's
    // Error 1023 rather than the end of the process: the limit 256 KiB above the end of the
    // thread's stack; past it, a reserve below the limit for making the error; the limit given
    // back once a handler above it has caught the error.
    void setStackBaseForCurrentThread() override {
        TestZvmCore::setStackBaseForCurrentThread();
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
        void* low = nullptr;
        size_t size = 0;
        const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
        pthread_attr_destroy(&attributes);
        if (!known) return;
        m_guardLimit = reinterpret_cast<uintptr_t>(low) + kStackGuard;
        m_reserves = 0;
        setStackLimit(m_guardLimit);
    }
    void stackOverflow(Toplevel* toplevel) override {
        ++overflows;
        // Handlers that keep recursing below the limit spend a reserve each.
        if (m_guardLimit == 0 || m_reserves == kMostReserves) {
            std::fprintf(stderr, "stack overflow with the stack guard's reserves spent\n");
            std::abort();
        }
        ++m_reserves;
        setStackLimit(m_guardLimit - m_reserves * kStackReserve);
        toplevel->throwErrorOfClass(Toplevel::kErrorClassIndex, kStackOverflowError);
    }
    void exceptionCaught(int32_t catchKind) override {
        TestZvmCore::exceptionCaught(catchKind);
        Exception* caught = pendingException();
        manager()->caughtAt(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)),
                            caught != nullptr ? caught->value() : kUndefinedAtom);
        if (m_reserves == 0 || reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < m_guardLimit) return;
        m_reserves = 0;
        setStackLimit(m_guardLimit);
    }

private:
    static constexpr uintptr_t kStackGuard = 256 * 1024;
    // Making the error runs the library's constructor, interpreted under the sanitizers.
    static constexpr uintptr_t kStackReserve = 32 * 1024;
    static constexpr uintptr_t kMostReserves = 4;
    static constexpr int32_t kStackOverflowError = 1023;
    uintptr_t m_guardLimit = 0;
    uintptr_t m_reserves = 0;
};

// "file:line" of the innermost frame of the program's own code that announced its position when
// the error was made (a frame of the builtin library stands for the call the program made);
// empty when none did.
std::string sourcePosition(const StackTrace* trace) {
    if (trace == nullptr) return {};
    const StackTrace::Element* found = nullptr;
    for (int32_t i = 0; i < trace->depth(); ++i) {
        const StackTrace::Element& e = trace->element(i);
        if (e.file == nullptr || e.method <= StackTrace::kNoMethod) continue;
        const AbcPool* pool = reinterpret_cast<const MethodInfo*>(e.method)->pool();
        if (pool != nullptr && pool->isBuiltin()) {
            if (found == nullptr) found = &e;
            continue;
        }
        found = &e;
        break;
    }
    if (found == nullptr) return {};
    StringUtf8Buffer file(found->file);
    return std::string(file.c_str(), static_cast<size_t>(file.length())) + ":" + std::to_string(found->line);
}

// What one stage threw, or an empty string when it returned. The body keeps no C++ object with a
// destructor across a throw.
template <class F>
std::string faultOf(ZvmCore* core, F&& body) {
    ExceptionFrame frame;
    frame.beginTry(core);
    if (setjmp(frame.jumpBuffer) == 0) {
        body();
        frame.endTry();
        return {};
    }
    frame.beginCatch();
    ThrownError thrown = readThrown(core->pendingException());
    // Converting an object could throw again outside this frame: only an error's class, id and
    // message, and plain values, are read.
    bool isObject = atomKind(thrown.value) == kObjectType && !atomIsNull(thrown.value);
    auto* error = isObject ? dynamic_cast<ErrorObject*>(static_cast<ZvmObject*>(atomPtr(thrown.value))) : nullptr;
    std::string text;
    if (error != nullptr) {
        text = thrown.className + " #" + std::to_string(thrown.errorId) + ": " + latin1Text(error->message());
        const std::string where = sourcePosition(error->stackTrace());
        if (!where.empty()) text += " (at " + where + ")";
    } else if (!isObject) {
        text = latin1Text(core->string(thrown.value));
    } else {
        text = "an object of " + latin1Text(static_cast<ZvmObject*>(atomPtr(thrown.value))->traits()->name());
    }
    return text;
}

// The program pool's methods that ran, by how they ran.
void countMethods(AbcPool* pool, VmRun& result) {
    for (uint32_t i = 0; i < pool->methods().length(); ++i) {
        MethodInfo* method = pool->methods().get(i);
        if (method == nullptr) continue;
        if ((method->flags() & MethodInfo::kCompiled) != 0) {
            ++result.compiledMethods;
        } else if ((method->flags() & MethodInfo::kInterpreted) != 0) {
            ++result.interpretedMethods;
        }
    }
}

}  // namespace

VmRunMode VmRunMode::fromEnvironment() {
    const char* value = std::getenv("QUENTH_ADDIN_RUN_MODE");
    std::string_view text = value != nullptr ? value : "";
    if (text.empty() || text == "2") return interpreted();
    if (text == "1") return compileAll();
    if (text == "0") return mixed();
    // A misspelt mode would otherwise pass as an interpreted run.
    std::fprintf(stderr, "QUENTH_ADDIN_RUN_MODE is \"%s\": it must be 0, 1 or 2\n", value);
    std::abort();
}

std::string VmRunMode::describe() const {
    switch (mode) {
    case kRunCompileAll: return (jitFlags & VmConfig::kJitHardening) != 0 ? "hardened" : "compiled";
    case kRunMixed: return "mixed/" + std::to_string(countdown);
    default: return "interpreted";
    }
}

VmRun VmProgramWorld::run(const std::vector<uint8_t>& abc, const VmRunMode& policy,
                          std::set<std::string>* nativesEntered) {
    return run(abc, nullptr, policy, nativesEntered);
}

namespace {

// The stack a program runs on: the 8 MiB a main thread usually has, three times that under the
// sanitizers, whose interpreter frames are about three times as large, so that a recursion goes
// about as deep in every build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kStackScale = 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr size_t kStackScale = 3;
#else
constexpr size_t kStackScale = 1;
#endif
#else
constexpr size_t kStackScale = 1;
#endif
constexpr size_t kProgramStack = kStackScale * 8 * 1024 * 1024;

void* runBody(void* body) {
    (*static_cast<const std::function<void()>*>(body))();
    return nullptr;
}

// Runs body on a thread of its own with the program stack and waits for it; on the calling
// thread when no such thread can be made.
void onProgramStack(const std::function<void()>& body) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return body();
    pthread_t thread;
    void* argument = const_cast<std::function<void()>*>(&body);
    const bool started = pthread_attr_setstacksize(&attributes, kProgramStack) == 0 &&
                         pthread_create(&thread, &attributes, &runBody, argument) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) return body();
    pthread_join(thread, nullptr);
}

}  // namespace

VmRun VmProgramWorld::run(const std::vector<uint8_t>& abc, VmWorldHost* host, const VmRunMode& policy,
                          std::set<std::string>* nativesEntered) {
    VmRun result;
    onProgramStack([&] {
        zvm::GCHeapConfig heapConfig;
        heapConfig.initialSize = 0;
        zvm::GCHeap::init(heapConfig);
        result = runInHeap(abc, host, policy, nativesEntered);
        zvm::GCHeap::destroy();
    });
    return result;
}

VmRun VmProgramWorld::runInHeap(const std::vector<uint8_t>& abc, VmWorldHost* host, const VmRunMode& policy,
                                std::set<std::string>* nativesEntered) {
    VmRun result;
    {
        zvm::GCConfig config;
        // QUENTH_ADDIN_GC=greedy: a full collection at every allocation, so a missed root shows.
        const char* mode = std::getenv("QUENTH_ADDIN_GC");
        config.mode = mode != nullptr && std::string_view(mode) == "greedy" ? zvm::GCConfig::kGreedy
                                                                            : zvm::GCConfig::kIncremental;
        // On the heap, as the player keeps it: the collector's object is about 100 KB, and on the
        // stack every conservative scan (each reference-count reap among them) would read it.
        auto gc = std::make_unique<zvm::GC>(zvm::GCHeap::instance(), config);
        zvm::GCThreadScope scope(gc.get());
        auto core = std::make_unique<WorldCore>(gc.get());
        core->defaultApiVersion = ZvmCore::kUnversioned;
        core->vmConfig().runMode = policy.mode;
        core->vmConfig().osrThreshold = policy.mode == kRunMixed ? policy.countdown : 0;
        core->vmConfig().jitFlags = policy.jitFlags;
        std::unique_ptr<JitCompiler> jit;
        if (policy.mode != kRunInterpretOnly) jit = std::make_unique<JitCompiler>(core.get());
        auto model = std::make_unique<TraitsTypeModel>(core.get());
        auto roots = std::make_unique<TestRoots>(gc.get());
        std::unique_ptr<NativeInitializer> natives = zvmbuiltin::newBuiltinInitializer(core.get());
        core->setBuiltinNatives(natives.get());
        TestCodeContexts contexts;
        // The stages keep what they make in the roots, so a collection between them frees nothing.
        // Not locals, which a throw's long jump may leave stale; one per thread, as worlds run
        // side by side.
        static thread_local Toplevel* toplevel;
        static thread_local ScriptBinding* entry;
        toplevel = nullptr;
        entry = nullptr;
        AbcPool* programPool = nullptr;
        // Set inside a frame a throw may leave: kept where the jump cannot make it stale.
        static thread_local bool entryIsLast;
        entryIsLast = false;
        WorldCore* engine = core.get();
        // Before the boot: the toplevel's making tells a starting isolate it runs.
        if (host != nullptr) host->attach(engine);
        std::string fault = faultOf(engine, [&] {
            engine->initBuiltinPool();
            // The manager exists from here on; what the boot ran before stays interpreted.
            if (jit != nullptr) engine->manager()->setCompiler(jit.get());
            engine->manager()->host = host;
            toplevel = engine->initTopLevel(&contexts);
            roots->objects.push_back(toplevel);
            engine->manager()->toplevel = toplevel;
        });
        if (!fault.empty()) fault = "boot: " + fault;
        if (fault.empty()) {
            fault = faultOf(engine, [&] {
                Domain* domain = Domain::newDomain(engine, engine->builtinDomain());
                roots->objects.push_back(domain);
                DomainEnv* env = DomainEnv::newDomainEnv(engine, domain, contexts.made.front()->domainEnv);
                roots->objects.push_back(env);
                env->setToplevel(toplevel);
                ExecContext* context = contexts.newCodeContext(env, &engine->defaultBugCompatibility());
                MethodBinding* binding = engine->handleActionBlock(abc.data(), abc.size(), toplevel, domain, nullptr,
                                                                   context, ZvmCore::kUnversioned);
                entry = static_cast<ScriptBinding*>(binding);
                // The prelude compiles first: its script is method 0, its function method 1 (the
                // loader keeps no method names to find it by).
                AbcPool* pool = binding->method()->pool();
                programPool = pool;
                // Another script's binding would run without a fault and print nothing.
                entryIsLast = binding->method() == pool->scripts().get(pool->scripts().length() - 1);
                if (pool->methods().length() > 1 && pool->scripts().get(0)->methodIndex() == 0) {
                    engine->manager()->printMethod = pool->methods().get(1);
                    const int32_t hosted = host != nullptr ? host->functionCount() : 0;
                    for (int32_t i = 0; i < hosted && static_cast<uint32_t>(i) + 2 < pool->methods().length(); ++i) {
                        engine->manager()->hostMethods.push_back(pool->methods().get(static_cast<uint32_t>(i) + 2));
                    }
                }
                roots->objects.push_back(entry);
            });
            if (!fault.empty()) fault = "load: " + fault;
            if (fault.empty() && !entryIsLast) fault = "load: the entry binding is not the program's last script";
        }
        if (fault.empty()) {
            fault = faultOf(engine, [&] { entry->ensureInitialized(); });
            if (!fault.empty()) fault = "run: " + fault;
        }
        WorldManager* manager = core->manager();
        if (!fault.empty() && manager->thrownInNative != nullptr) {
            fault += " (native running: " + nameOf(manager->thrownInNative) + ")";
        }
        result.ran = fault.empty();
        result.fault = fault;
        result.output = manager->output;
        if (nativesEntered != nullptr) {
            for (MethodInfo* method : manager->nativesEntered) nativesEntered->insert(nameOf(method));
        }
        if (programPool != nullptr) countMethods(programPool, result);
        if (programPool != nullptr && jit != nullptr) {
            const JitStatistics figures = jit->statistics(programPool);
            result.jitMethods = figures.methods;
            result.jitThunks = figures.thunks;
            result.jitCompileNanoseconds = figures.compileNanoseconds;
            result.jitCodeBytes = figures.codeBytes;
        }
        if (host != nullptr) host->detach(engine);
        roots.reset();
        // The code memory goes back before the engine that ran it.
        jit.reset();
        core.reset();
        natives.reset();
        model.reset();
    }
    return result;
}
