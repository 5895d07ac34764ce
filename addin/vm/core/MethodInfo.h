#pragma once
// One method of an ABC file, or one the VM makes itself: where its method record and body lie,
// the type that declares it, its flags, and its signature (the resolved form of the record),
// which is held weakly and rebuilt on demand from the record.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/KeepAliveCache.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/String.h"
#include "vm/core/ThunkAbi.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/GCWeakRef.h"
#include "vm/memory/RCObject.h"

class AbcPool;
class MethodBinding;
class ExceptionHandlerTable;
class ScopeTypeChain;
class TextWriter;
class Toplevel;
class Traits;
class ZvmCore;

// A type reference that may instead name a scope type chain (low bit set), whose traits then
// stand for the type: a method's declarer or activation.
class TypeOrScopeRef {
public:
    static constexpr uintptr_t kScopeBit = 1;
    bool isNull() const { return m_word == 0; }
    bool isScope() const { return (m_word & kScopeBit) != 0; }
    Traits* traits() const {
        if (isScope()) return scope()->traits();
        return reinterpret_cast<Traits*>(m_word);
    }
    ScopeTypeChain* scope() const {
        return isScope() ? reinterpret_cast<ScopeTypeChain*>(m_word & ~kScopeBit) : nullptr;
    }
    void setTraits(Traits* t) { store(reinterpret_cast<uintptr_t>(t)); }
    void setScope(ScopeTypeChain* s) { store(reinterpret_cast<uintptr_t>(s) | kScopeBit); }
    void gcTrace(zvm::GC* gc) const { gc->markItem(reinterpret_cast<const void*>(m_word & ~kScopeBit)); }

private:
    void store(uintptr_t word) {
        zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&m_word), reinterpret_cast<const void*>(word & ~kScopeBit));
        m_word = word;
    }
    uintptr_t m_word = 0;
};

namespace zvm {
inline void gcTraceField(GC* gc, const TypeOrScopeRef& ref) { ref.gcTrace(gc); }
}  // namespace zvm

// Parameter and return types, optional defaults and body limits of a method. Entry 0 of the
// types is the receiver; the defaults belong to the last optionalCount parameters.
class MethodSignature : public KeepAliveItem {
public:
    static MethodSignature* create(zvm::GC* gc, int32_t paramCount, int32_t optionalCount);

    Traits* returnTraits() const { return m_returnTraits; }
    Traits* paramTraits(int32_t i) const { return reinterpret_cast<Traits*>(m_entries[i]); }
    int32_t paramCount() const { return m_paramCount; }
    int32_t optionalCount() const { return m_optionalCount; }
    int32_t requiredParamCount() const { return m_paramCount - m_optionalCount; }
    // The default of optional parameter i (0 is the first optional one).
    Atom getDefaultValue(int32_t i) const { return m_entries[m_paramCount + 1 + i]; }
    const uint8_t* codeStart() const { return m_codeStart; }
    // The body's code length as its header gives it (0 without a body).
    uint32_t codeLength() const { return m_codeLength; }
    int32_t restOffset() const { return m_restOffset; }
    int32_t maxStack() const { return m_maxStack; }
    int32_t localCount() const { return m_localCount; }
    int32_t maxScope() const { return m_maxScope; }
    int32_t frameSize() const { return m_frameSize; }
    bool isNative() const { return m_native != 0; }
    bool allowExtraArgs() const { return m_allowExtraArgs != 0; }

    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    friend class MethodInfo;
    MethodSignature(int32_t paramCount, int32_t optionalCount);
    void setType(int32_t i, Traits* t);
    // Defaults are constants of the method's pool, which keeps them alive.
    void setDefault(int32_t i, Atom value) { m_entries[m_paramCount + 1 + i] = value; }

    zvm::GCMember<Traits> m_returnTraits;
    const uint8_t* m_codeStart = nullptr;
    int32_t m_paramCount;
    int32_t m_optionalCount;
    int32_t m_restOffset = 0;
    int32_t m_maxStack = 0;
    int32_t m_localCount = 0;
    int32_t m_maxScope = 0;
    int32_t m_frameSize = 0;
    uint32_t m_codeLength = 0;
    uint8_t m_native = 0;
    uint8_t m_allowExtraArgs = 0;
    // paramCount + 1 types (Traits pointers), then optionalCount default atoms.
    uintptr_t m_entries[1];
};

class MethodInfo : public zvm::GCTraceableObject {
public:
    // Flags: the low byte is the ABC method record's flags byte.
    static constexpr uint32_t kNeedArguments = 0x01;
    static constexpr uint32_t kNeedActivation = 0x02;
    static constexpr uint32_t kNeedRest = 0x04;
    static constexpr uint32_t kHasOptional = 0x08;
    static constexpr uint32_t kIgnoreRest = 0x10;
    static constexpr uint32_t kNative = 0x20;
    static constexpr uint32_t kSetDxns = 0x40;
    static constexpr uint32_t kHasParamNames = 0x80;
    // Bound as a getter or as a setter of its declaring type (named "/get " and "/set ").
    static constexpr uint32_t kGetter = 0x100;
    static constexpr uint32_t kSetter = 0x200;
    // Interrupt requests wait until code without this flag runs.
    static constexpr uint32_t kNonInterruptible = 1u << 11;
    // The receiver is typed Object because an override's declarer was not the base's receiver.
    static constexpr uint32_t kUnboxThis = 0x1000;
    static constexpr uint32_t kHasNativeImpl = 0x2000 | 0x4000;
    static constexpr uint32_t kFinal = 0x10000;
    static constexpr uint32_t kNeedsDeclarer = 0x20000;
    static constexpr uint32_t kAbcBody = 0x40000;
    static constexpr uint32_t kResolved = 0x80000;
    static constexpr uint32_t kSimpleBody = 0x1000000;
    static constexpr uint32_t kNotSimpleBody = 0x2000000;
    static constexpr uint32_t kAllParamsUntyped = 0x8000000;
    static constexpr uint32_t kFunctionClosure = 0x10000000;
    static constexpr uint32_t kAllOptionalUndefined = 0x20000000;
    static constexpr uint32_t kDeclarerBound = 0x40000000;
    // What the execution manager records of how the method runs.
    static constexpr uint32_t kHasExceptions = 0x8000;
    static constexpr uint32_t kStaticInit = 0x100000;
    static constexpr uint32_t kCompiled = 0x200000;
    static constexpr uint32_t kCompileFailed = 0x400000;
    static constexpr uint32_t kInterpreted = 0x800000;
    static constexpr uint32_t kUnboxedArgs = 0x80000000;
    // Execution flags beside the flags word.
    static constexpr uint8_t kCountdownActive = 0x01;
    static constexpr uint8_t kExecInitialized = 0x02;

    // The atom convention: argv[0] the receiver, an atom back.
    using Invoker = Atom (*)(MethodBinding* binding, int32_t argc, Atom* argv);
    // The native convention: one 64-bit word per parameter (receiver first) in its unboxed form,
    // extra arguments as atoms; the result unboxed in the word (a Number entry is a
    // NativeDoubleEntry stored in this type).
    using NativeEntry = uint64_t (*)(MethodBinding* binding, int32_t argc, uint64_t* area);
    using NativeDoubleEntry = double (*)(MethodBinding* binding, int32_t argc, uint64_t* area);
    // Between the two entry kinds of the one slot; each is called only as the kind it was made
    // (the cast through a plain function type says so to the compiler).
    template <class To, class From>
    static To entryCast(From entry) {
        return reinterpret_cast<To>(reinterpret_cast<void (*)()>(entry));
    }

    // The engine's own records and the tests' named ones.
    MethodInfo() = default;
    // A method of a file: the record lies at recordPos; flags is the record's flags byte; a
    // native has its native-method table row. The engine's execution manager hears of it.
    MethodInfo(int32_t methodIndex, AbcPool* pool, const uint8_t* recordPos, uint8_t flags,
               const NativeMethodEntry* native = nullptr);
    // The initializer the VM makes for a type that needs one and has none, over its empty body
    // (in place before the execution manager hears of the method and reads its signature).
    MethodInfo(Traits* declarer, const uint8_t* body);

    // Null for a method without a name.
    String* name() const { return m_name; }
    // The name stack traces and messages give it: the declaring type's name with "cinit" or
    // "$init" for a class or script initializer, else "/get ", "/set " or "/" and the method's
    // name; without a declarer the plain name; "MethodInfo-" and the index when it has none.
    String* getMethodName(const Traits* declarer, bool includeAllNamespaces = false) const;
    void setName(String* name) { m_name = name; }
    AbcPool* pool() const { return m_pool; }
    void setPool(AbcPool* pool) { m_pool = pool; }
    uint32_t flags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    bool isFinal() const { return (m_flags & kFinal) != 0; }
    bool isResolved() const { return (m_flags & kResolved) != 0; }
    int32_t methodIndex() const { return m_methodIndex; }
    const uint8_t* recordPos() const { return m_recordPos; }
    const uint8_t* bodyPos() const { return m_bodyPos; }
    void setBodyPos(const uint8_t* body) { m_bodyPos = body; }
    // The declaring type, also when a scope chain declares the method.
    Traits* declaringTraits() const { return m_declarer.traits(); }
    ScopeTypeChain* declaringScope() const { return m_declarer.scope(); }
    // False when a declarer is bound already (the first one stays).
    bool setDeclaringTraits(Traits* declarer);
    // For the target of a function closure: every parameter untyped becomes optional; a method
    // bound to a type already is refused (1107).
    void makeUntypedFunctionSignature(Toplevel* toplevel, ScopeTypeChain* scope);
    Traits* activationTraits() const { return m_activation.traits(); }
    void setActivationTraits(Traits* t) { m_activation.setTraits(t); }
    void setActivationScope(ScopeTypeChain* scope) { m_activation.setScope(scope); }
    bool isClassInitializerOf() const;
    // The code length of the body header, 0 without a body.
    uint32_t codeLength() const;
    // Only plain local, constant, stack and return instructions: cached in the flags.
    bool isSimpleBody();
    // Native argument words to atoms by the declared parameter types (argv[0] the receiver).
    void boxArguments(ZvmCore* core, int32_t argc, const uint64_t* values, Atom* out);
    // The name and "()", or "?()".
    void writeCallName(TextWriter& writer) const;

    // The entries and counters the execution manager installs.
    Invoker invoker() const { return m_invoker; }
    void setInvoker(Invoker invoker) { m_invoker = invoker; }
    NativeEntry nativeEntry() const { return m_nativeEntry; }
    // Where compiled code reads the native entry in the record (null until one is installed).
    static int32_t compiledNativeEntryOffset();
    void setNativeEntry(NativeEntry entry) { m_nativeEntry = entry; }
    int32_t countdown() const { return m_countdown; }
    void setCountdown(int32_t countdown) { m_countdown = countdown; }
    uint8_t execFlags() const { return m_execFlags; }
    void setExecFlags(uint8_t flags) { m_execFlags = flags; }
    // A native method's row of its library's native-method table (plain and frame-recording
    // thunks); null for a method with a body, or a native no table row was given for.
    const NativeMethodEntry* nativeThunks() const { return m_nativeThunks; }
    // A method with native data runs it, not an ABC body.
    void setNativeThunks(const NativeMethodEntry* thunks) {
        m_nativeThunks = thunks;
        if (thunks != nullptr) m_flags = (m_flags | kHasNativeImpl) & ~kAbcBody;
    }
    // The handler table the verifier read from the body (null without handlers or before the
    // body is verified); the interpreter dispatches through it.
    ExceptionHandlerTable* exceptions() const { return m_exceptions; }
    void setExceptions(ExceptionHandlerTable* table) { m_exceptions = table; }

    // The signature, built without a toplevel when the collector dropped it; null for a record
    // without a pool (the engine's own).
    MethodSignature* getMethodSignature() {
        // Inline while the signature lives (every call asks); rebuilt out of line.
        auto* s = static_cast<MethodSignature*>(m_signature != nullptr ? m_signature->get() : nullptr);
        return s != nullptr || m_pool == nullptr ? s : rebuildSignature();
    }
    // Once per method: builds the signature with the toplevel, checks the body limits (1107).
    void resolveSignature(Toplevel* toplevel);

#define METHODINFO_FIELDS(F)                                                                                           \
    F(zvm::GCMember<zvm::GCWeakRef>, m_signature)                                                                      \
    F(TypeOrScopeRef, m_declarer)                                                                                      \
    F(TypeOrScopeRef, m_activation)                                                                                    \
    F(zvm::RCMember<String>, m_name)                                                                                   \
    F(zvm::GCMember<AbcPool>, m_pool)                                                                                  \
    F(zvm::GCMember<ExceptionHandlerTable>, m_exceptions)                                                              \
    F(const uint8_t*, m_recordPos)                                                                                     \
    F(const uint8_t*, m_bodyPos)                                                                                       \
    F(int32_t, m_methodIndex)                                                                                          \
    F(uint32_t, m_flags)                                                                                               \
    F(Invoker, m_invoker)                                                                                              \
    F(NativeEntry, m_nativeEntry)                                                                                      \
    F(int32_t, m_countdown)                                                                                            \
    F(const NativeMethodEntry*, m_nativeThunks)                                                                        \
    F(uint8_t, m_execFlags)
    ZVM_GC_FIELDS(zvm::GCTraceableObject, METHODINFO_FIELDS)
#undef METHODINFO_FIELDS

private:
    MethodSignature* buildSignature(Toplevel* toplevel);
    MethodSignature* rebuildSignature();
    void keepSignature(MethodSignature* signature);
};
