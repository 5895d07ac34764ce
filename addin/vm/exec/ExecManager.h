#pragma once
// Decides for every script method, on its first call, whether it is verified and interpreted or
// verified and compiled; installs the entries callers reach it through, counts calls and loop
// back-edges of interpreted methods, and hands a looping interpreted method to compiled code
// (on-stack replacement). The policy is the engine's VmConfig, read at every decision.
//
// Entries: a binding's entry (the atom convention) starts as delegateEntry, which copies the
// method's current invoker into the binding on its first run. A method's invoker and native
// entry start as the first-call entries (verifyInvoke, verifyEnter): they verify the method and
// install what the policy chooses. A refused method keeps them, so the next call verifies again.
//
// The compiler is reached through MethodCompiler; without one every compilation fails, and the
// method is interpreted for good. Native methods run the thunk of their native-method table row
// (the frame-recording one while a sampler is attached); a native without a thunk raises Error
// #1001 when called. A host may give any method a C++ body in the atom convention instead
// (hostEntry).

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/ExecutionManager.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/VmConfig.h"
#include "vm/core/ZvmCore.h"
#include "vm/exec/CodeWriter.h"
#include "vm/exec/JitRandomSource.h"
#include "vm/exec/OsrState.h"

class AbcScope;
class MethodBinding;
class MethodCompiler;
class MethodSignature;
class ScopeTypeChain;
class Toplevel;
class ZvmObject;

class ExecManager : public ExecutionManager {
public:
    using Invoker = MethodInfo::Invoker;
    using NativeEntry = MethodInfo::NativeEntry;

    // Frames above this size are interpreted in mixed mode and never entered by OSR.
    static constexpr int32_t kMaxCompiledFrameSize = 2048;
    // CompatFlags bit without which content never uses OSR.
    static constexpr int32_t kOsrCompatBit = 9;

    // Installs itself in the engine, which deletes it.
    explicit ExecManager(ZvmCore* core);
    ~ExecManager() override;

    // Inline: every interpreted call asks. The manager says what it is (set only by our constructor).
    static ExecManager* fromCore(ZvmCore* core) {
        ExecutionManager* manager = core != nullptr ? core->executionManager() : nullptr;
        return manager != nullptr && manager->isExecLayer() ? static_cast<ExecManager*>(manager) : nullptr;
    }
    static ExecManager* fromBinding(MethodBinding* binding) { return fromCore(binding->core()); }

    VmConfig& config() const;
    JitRandomSource& random() { return m_random; }
    // Not owned; null: nothing compiles.
    void setCompiler(MethodCompiler* compiler) { m_compiler = compiler; }
    MethodCompiler* compiler() const { return m_compiler; }
    // The interpreter the interpreted entries run (interpretAbcMethod); tests put their own here.
    Invoker interpreter() const { return m_interpreter; }
    void setInterpreter(Invoker interpreter) { m_interpreter = interpreter; }

    // ---- The engine's notifications.
    void notifyMethodCreated(MethodInfo* method, const NativeMethodEntry* native) override;
    void notifyMethodBinding(MethodBinding* binding) override;
    void notifyVTableLinked(VTable* vtable) override;
    // The interface slots' resolving stubs (InterfaceDispatch); none in interpret-only mode.
    void initDispatchTable(VTable* vtable);

    // ---- Method lifecycle.
    // Once per method (when it is made, else from its first binding): flags, countdown and the
    // first-call entries; a native keeps its table row (native, null for none) for its first call.
    void initMethod(MethodInfo* method, const NativeMethodEntry* native);
    // The first-call entries, installed when the signature is resolved.
    void notifyMethodResolved(MethodInfo* method) override;
    void initBinding(MethodBinding* binding);
    // The first call: resolves, then installs the native, compiled or interpreted entries.
    // A VerifyError passes to the caller as a script exception. declaringScope is the scope
    // types of the binding that runs the method (what the verifier sees of the outer scopes).
    void verifyMethod(MethodInfo* method, Toplevel* toplevel, AbcScope* scope, ScopeTypeChain* declaringScope);

    bool shouldCompile(AbcScope* scope, MethodInfo* method, MethodSignature* signature);
    bool isOsrEligible(AbcScope* scope, MethodInfo* method, MethodSignature* signature);
    bool canCompile() const { return config().runMode == kRunMixed || config().runMode == kRunCompileAll; }

    void verifyAndCompile(MethodInfo* method, MethodSignature* signature, Toplevel* toplevel, AbcScope* scope,
                          ScopeTypeChain* declaringScope, OsrState* osr);
    void verifyAndInterpret(MethodInfo* method, MethodSignature* signature, Toplevel* toplevel, AbcScope* scope,
                            ScopeTypeChain* declaringScope);
    // The writer's clean-up runs when the method is refused; the caller keeps no object with a
    // destructor across it.
    void verifyCommon(MethodInfo* method, MethodSignature* signature, Toplevel* toplevel, AbcScope* scope,
                      ScopeTypeChain* declaringScope, CodeWriter* writer);
    void setInterpreted(MethodInfo* method, MethodSignature* signature, bool countdownVariant);
    // A native's final entries: the thunk (one of its row's two), or, for null, entries raising
    // Error #1001.
    void setNative(MethodInfo* method, NativeThunk thunk);

    // From the interpreter at a loop back-edge whose countdown ran out: true when the method was
    // compiled and ran to its end, its result in *result.
    bool enterByOsr(MethodBinding* binding, Atom* frameSlots, MethodSignature* signature, const uint8_t* pc,
                    Atom* result);

    // Run by the prologue of a method compiled for on-stack replacement: the interpreter's frame,
    // as enterByOsr handed it over, written into the compiled frame's cells (8 bytes each) and
    // tags (one byte each) in the forms of the loop header's recorded types. False when no
    // replacement is pending, so the prologue goes on as an ordinary call.
    bool adaptOsrFrame(uint64_t* cells, uint8_t* tags);
    // An interpreter atom in the compiled frame's form for a slot of the recorded type.
    static uint64_t unboxForOsr(Atom atom, const Traits* type);

    // ---- Calls with arguments from elsewhere.
    Atom invokeWithArgv(MethodBinding* binding, Atom receiver, int32_t argc, const Atom* args);
    // The elements of array are the arguments; an array longer than any call can take throws the
    // engine's stack-overflow error instead of allocating the area.
    Atom applyWithArguments(MethodBinding* binding, Atom receiver, ZvmObject* array);
    // The most arguments a call from an array or an argument list may pass.
    static constexpr uint32_t kMaxSpreadArguments = 1u << 20;

    // ---- Entries (ExecEntries.cpp).
    static Atom delegateEntry(MethodBinding* binding, int32_t argc, Atom* argv);
    static Atom verifyInvoke(MethodBinding* binding, int32_t argc, Atom* argv);
    static uint64_t verifyEnter(MethodBinding* binding, int32_t argc, uint64_t* area);
    static double verifyEnterNumber(MethodBinding* binding, int32_t argc, uint64_t* area);
    // Atoms to the native area, the native entry, the result boxed.
    static Atom genericInvoker(MethodBinding* binding, int32_t argc, Atom* argv);
    // The invoker of a method with a compiled invoker thunk: the first call runs the generic
    // invoker, the second compiles the thunk (the generic invoker stays when none is made).
    static Atom compileInvokerNext(MethodBinding* binding, int32_t argc, Atom* argv);
    static Atom compileInvokerNow(MethodBinding* binding, int32_t argc, Atom* argv);
    // A host body: the count checked, then the host's entry.
    static Atom hostInvoker(MethodBinding* binding, int32_t argc, Atom* argv);
    // The interpreted entries by index: 4 x countdown + 2 x constructor + typed (invokers), and
    // 4 x countdown + 2 x constructor + Number result (native entries).
    static Invoker interpretedInvoker(int32_t index);
    static NativeEntry interpretedNativeEntry(int32_t index);
    // A native's entries: the count checked, then its plain or frame-recording thunk on the
    // atoms; the native entry boxes the area first (a Number entry returns a double).
    static Invoker nativeThunkInvoker(bool framed);
    static NativeEntry nativeThunkEntry(bool framed, bool number);
    // A native no code implements: Error #1001 from the caller's toplevel.
    static Atom missingNativeInvoker(MethodBinding* binding, int32_t argc, Atom* argv);
    static uint64_t missingNativeEntry(MethodBinding* binding, int32_t argc, uint64_t* area);
    static double missingNativeEntryNumber(MethodBinding* binding, int32_t argc, uint64_t* area);

protected:
    // The C++ body a host gives a method in place of its code (null: none).
    virtual Invoker hostEntry(MethodInfo*) { return nullptr; }

private:
    friend struct ExecEntryAccess;
    // Runs the method's interpreter-backed body on atoms, after the receiver's slots for a
    // constructor.
    Atom interpret(MethodBinding* binding, int32_t argc, Atom* argv, bool constructor);
    // The countdown step of the countdown entries: true when the method was compiled now.
    bool countdownStep(MethodBinding* binding);
    // The area of a call: on the native stack up to kStackAreaBytes, else a collector segment.
    static constexpr size_t kStackAreaBytes = 4000;

    MethodCompiler* m_compiler = nullptr;
    Invoker m_interpreter;
    OsrState* m_osrInProgress = nullptr;
    JitRandomSource m_random;
};
