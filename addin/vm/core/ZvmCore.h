#pragma once
// The engine object of one script world: its collector, the constant table (interned names, the
// builtin type slots, the public namespaces, the one-character strings), the string and namespace
// intern tables, the frame chain of the running thread and its exception frames, the stack limit
// and interrupt word, the RegExp compile cache and the hooks the host fills in. One thread at a
// time uses it: the one that has entered its collector; only the interrupt fields are written by
// other threads.
//
// The engine's own memory is a conservatively scanned root. The intern tables live outside the
// collected heap and are not scanned: an interned string or namespace lives only while something
// else reaches it, and presweep drops the dead ones.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "vm/core/Atom.h"
#include "vm/core/CompatFlags.h"
#include "vm/core/CoreConstants.h"
#include "vm/core/DebuggerSupport.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/RegExpCache.h"
#include "vm/core/TextWriter.h"
#include "vm/core/VmConfig.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCRoot.h"

class AbcPool;
class AbcTypeModel;
class AbcScope;
class CodeContextFactory;
class NativeInitializer;
struct NativeLibrary;
class Exception;
class ExceptionFrame;
struct ExceptionHandler;
class ExceptionHandlerTable;
class ExecContext;
class ExecutionManager;
class FixedHeapRCObject;
class KeepAliveCache;
class DomainEnv;
class LiveDomainEnvs;
template <class T>
class WeakRefList;
class MethodBinding;
class MethodInfo;
class Multiname;
class Namespace;
class NamespaceSet;
class StackTrace;
class String;
class RegExpClass;
class RegExpObject;
class StringBuffer;
class Toplevel;
class Traits;

// The host's telemetry: an active flag and a named text value.
class CoreTelemetrySink {
public:
    virtual ~CoreTelemetrySink() = default;
    virtual bool isActive() const = 0;
    virtual void recordText(const char* name, const char* utf8) = 0;
};

// The host's sampler, called on entry to and exit from native methods while the hook flag is set.
class CoreSamplingHook {
public:
    virtual ~CoreSamplingHook() = default;
    virtual void sample() = 0;
};

// A node of a debugger's call stack; stack traces copy these when a debugger keeps them.
struct DebuggerCallStackNode {
    MethodInfo* method = nullptr;
    // A pseudo-frame has no method, only a name.
    String* pseudoName = nullptr;
    String* file = nullptr;
    int32_t line = 0;
    uintptr_t debuggerWord = 0;
    DebuggerCallStackNode* next = nullptr;
};

class ZvmCore : public zvm::GCRoot, public zvm::GCEngineHooks {
public:
    static constexpr int kCachedChars = 128;
    static constexpr int32_t kInitialTableCapacity = 1024;
    // Slot counts from here on are too-large allocations.
    static constexpr uint32_t kMaxTableCapacity = 1u << 29;
    // The word of an emptied string slot.
    static constexpr uintptr_t kTombstone = 1;

    enum InterruptReason : uint32_t {
        kNoInterrupt = 0,
        kScriptTimeout = 1,
        kExternalTermination = 2,
        kSafepointRequest = 3,
    };
    enum CodeGenOption : uint32_t {
        kCommonSubexpressions = 1u << 8,
        kHostOption = 1u << 10,
        kHardeningMask = (1u << 18) | (1u << 19) | (1u << 20),
    };

    // The calling thread has entered gc. The player passes series 1.
    explicit ZvmCore(zvm::GC* gc, uint32_t apiVersionSeries = 1);
    ~ZvmCore() override;
    ZvmCore(const ZvmCore&) = delete;
    ZvmCore& operator=(const ZvmCore&) = delete;
    // Hosts allocate engines in the fixed-size object slice; the engine's root then covers the
    // host's own fields too.
    static void* operator new(size_t size);
    static void operator delete(void* memory);

    // The engine of the collector the calling thread is in, or null.
    static ZvmCore* getActiveCore();
    // Fills the process-wide random pool once; a short read ends the process.
    static void initRandomPool();
    static const uint8_t* randomPool();
    static constexpr size_t kRandomPoolBytes = 4096;

    zvm::GC* gc() const { return m_gc; }

    // ---- Operations the host overrides.
    // The collector calls the three stack-base operations as a thread enters it first and
    // leaves it last.
    void setStackBaseForCurrentThread() override {}
    uintptr_t getStackBase() override { return 0; }
    void restoreStackBase(uintptr_t) override {}
    virtual void exceptionCaught(int32_t) {}
    virtual ExecutionManager* createExecutionManager();
    virtual void presweep();
    virtual void postsweep();
    virtual Toplevel* createToplevel(AbcScope* scope) = 0;
    virtual CompatFlags* newCompatFlags(int32_t version);
    virtual int32_t getDefaultApiVersion() = 0;
    // Reason 1 (time-out) or 2 (termination); may throw.
    virtual void interrupt(Toplevel* toplevel, uint32_t reason) = 0;
    // Throws the host's stack-overflow error.
    virtual void stackOverflow(Toplevel* toplevel) = 0;
    virtual String* getErrorMessage(int32_t errorId);
    // The id of the bound isolate; an engine bound to none must not be asked.
    virtual int32_t getIsolateId() const;

    // ---- Constant table.
    uintptr_t constant(int32_t index) const { return m_constants[index]; }
    String* constantString(int32_t index) const { return reinterpret_cast<String*>(m_constants[index]); }
    // Null while the engine sets them up; afterwards every creation path returns these.
    String* emptyString() const { return constantString(kEmptyString); }
    String* cachedChar(uint32_t c) const { return constantString(kFirstCharSlot + static_cast<int32_t>(c)); }
    String* booleanString(Atom boolean) const {
        return constantString(static_cast<int32_t>((boolean & ~kAtomTagMask) >> 3));
    }
    Atom nanAtom() const { return m_constants[kNaNAtomSlot]; }
    Namespace* publicNamespace() const { return reinterpret_cast<Namespace*>(m_constants[kPublicNamespaceSlot]); }
    NamespaceSet* publicNamespaces() const {
        return reinterpret_cast<NamespaceSet*>(m_constants[kPublicNamespacesSlot]);
    }
    // Slots 2 to 35, filled by the builtin class resolution.
    Traits* builtinType(int32_t slot) const { return reinterpret_cast<Traits*>(m_constants[slot]); }
    void setBuiltinType(int32_t slot, Traits* traits);
    // The builtin instance type of a builtin type code (1 to 25).
    Traits* builtinTraits(int32_t code) const { return builtinType(kFirstTypeSlot + code - 1); }
    AbcPool* builtinPool() const { return reinterpret_cast<AbcPool*>(m_constants[kBuiltinPoolSlot]); }
    class Domain* builtinDomain() const {
        return reinterpret_cast<class Domain*>(m_constants[kBuiltinDomainSlot]);
    }
    void setBuiltinPool(AbcPool* pool) { m_constants[kBuiltinPoolSlot] = reinterpret_cast<uintptr_t>(pool); }

    // ---- The builtin library and toplevels (CoreBootstrap.cpp).
    // The builtin library's bytes and natives, which the host gives before initBuiltinPool.
    void setBuiltinNatives(NativeInitializer* natives) { m_builtinNatives = natives; }
    NativeInitializer* builtinNatives() const { return m_builtinNatives; }
    // The loader's type model of this engine (null: the calling thread's). Engines stepped on one
    // thread need their own: the model allocates the records in its engine's collector.
    void setTypeModel(AbcTypeModel* model) { m_typeModel = model; }
    AbcTypeModel* typeModel() const { return m_typeModel; }
    // Once, after construction: the execution manager, the builtin domain, the default
    // compatibility flags and the builtin pool, whose methods and initializers are made
    // non-interruptible.
    void initBuiltinPool();
    // The toplevel of the builtin library: the root classes bootstrapped by hand, then the main
    // script run with its global object (which defines the other classes).
    Toplevel* initTopLevel(CodeContextFactory* codeContextFactory);
    AbcPool* parseActionBlock(const uint8_t* code, size_t length, Toplevel* toplevel, class Domain* domain,
                              const NativeLibrary* natives, ExecContext* codeContext, int32_t apiVersion);
    // The entry script's environment, every script of the block prepared (none run); a block
    // without scripts is VerifyError 1047 before anything is made.
    MethodBinding* handleActionBlock(const uint8_t* code, size_t length, Toplevel* toplevel, class Domain* domain,
                                     const NativeLibrary* natives, ExecContext* codeContext, int32_t apiVersion);
    MethodBinding* handleActionPool(Toplevel* toplevel, AbcScope* abcScope);
    MethodBinding* initScript(Toplevel* toplevel, AbcScope* abcScope, Traits* scriptTraits);
    // The environments of a pool's scripts in collected memory, the entry's first, then the
    // others in their order; and their export to the scope's domain.
    MethodBinding** initScripts(Toplevel* toplevel, AbcScope* abcScope, MethodBinding* entry);
    void registerScriptEnvs(MethodBinding** envs, AbcScope* abcScope, uint32_t count);
    class VTable* newVTable(Traits* traits, class VTable* base, Toplevel* toplevel);
    // The isolate bound to this engine (if any) moves from starting to running; a host that
    // runs workers overrides it (the state machine lives with the workers).
    virtual void isolateToplevelReady(FixedHeapRCObject*) {}

    // ---- Compatibility flags.
    // The record of the innermost non-builtin code; the engine's default (every bit) when none.
    const CompatFlags& currentBugCompatibility() const;
    CompatFlags& defaultBugCompatibility() { return *reinterpret_cast<CompatFlags*>(m_constants[kDefaultCompatSlot]); }
    const CompatFlags& defaultCompat() const {
        return *reinterpret_cast<const CompatFlags*>(m_constants[kDefaultCompatSlot]);
    }

    // ---- Frame chain.
    MethodFrame* currentMethodFrame() const { return m_currentMethodFrame; }
    void setCurrentMethodFrame(MethodFrame* frame) { m_currentMethodFrame = frame; }
    // The field itself: compiled code links and unlinks its own frame record in place.
    MethodFrame** currentMethodFrameAddress() { return &m_currentMethodFrame; }
    Namespace* defaultXmlNamespace() const;
    ExecContext* codeContext() const;
    bool isCallStackEmpty() const;
    // Innermost first; capacity + 1 as soon as one frame more than capacity is found.
    int32_t getCallStackMethods(MethodInfo** methods, int32_t capacity) const;
    static String* methodName(const MethodInfo* info);

    // ---- Caches and hooks.
    // The keep-alive caches of derived tables: bindings (32), metadata (1), signatures (32).
    KeepAliveCache* bindingsCache() const { return m_bindingCache; }
    KeepAliveCache* metadataCache() const { return m_metadataCache; }
    KeepAliveCache* signatureCache() const { return m_methodCache; }
    // Each cache is emptied and takes its new limit (0: none).
    void setCacheSizes(uint16_t bindings, uint16_t metadata, uint16_t signatures);
    void flushCaches();
    // Loading code makes the type tables stale; signatures stay.
    void flushBindingCaches();
    // The console writes nowhere until the host gives it a stream.
    TextWriter& console() { return m_console; }
    void setConsoleStream(TextOutputStream* stream) { m_console.setOutputStream(stream); }
    void setSamplingHook(CoreSamplingHook* hook);
    // A sampler's tick thread raises the flag while this core's thread reads and clears it.
    void setHookFlag() { __atomic_store_n(&m_hookCallFlag, 1u, __ATOMIC_RELAXED); }
    void clearHookFlag() { __atomic_store_n(&m_hookCallFlag, 0u, __ATOMIC_RELAXED); }
    uint32_t hookCallFlag() const { return __atomic_load_n(&m_hookCallFlag, __ATOMIC_RELAXED); }
    bool hookInstalled() const { return m_hookInstalled != 0; }
    // The hook flag itself, which compiled code reads at each entry and return of a method
    // translated while a hook was installed.
    const uint32_t* hookCallFlagAddress() const { return &m_hookCallFlag; }
    void sampleCheck() {
        if (m_samplingHook != nullptr) m_samplingHook->sample();
    }
    void setTelemetrySink(CoreTelemetrySink* sink) { m_telemetrySink = sink; }
    CoreTelemetrySink* telemetrySink() const { return m_telemetrySink; }
    // The null-terminated empty supertype list that root types share.
    void* emptySecondaryList() const { return m_emptyArray; }
    // Every DomainEnv this engine made, in the order they were made (held weakly).
    WeakRefList<DomainEnv>& domainEnvs() const;
    void setDebuggerCallStack(DebuggerCallStackNode* head) { m_debuggerCallStack = head; }
    DebuggerSupport& debuggerSupport() { return m_debuggerSupport; }
    const DebuggerSupport& debuggerSupport() const { return m_debuggerSupport; }
    ExecutionManager* executionManager() const { return m_executionManager; }
    void setExecutionManager(ExecutionManager* manager);
    VmConfig& vmConfig() { return m_vmConfig; }
    const VmConfig& vmConfig() const { return m_vmConfig; }
    // Called by every AbcPool's constructor.
    void addLivePool(AbcPool* pool);
    int32_t livePoolCount() const;
    // An ABC scope went away: binding caches are cleared after the next sweep.
    void requestBindingCacheFlush() { m_flushBindingCachesPending = 1; }
    RegExpCache& regexpCache() { return m_regexpCache; }
    // Loader options: method names kept for stack traces; on-stack replacement thresholds.
    bool methodNamesEnabled() const { return m_methodNamesEnabled != 0; }
    void setMethodNamesEnabled(bool on) { m_methodNamesEnabled = on ? 1 : 0; }
    // Method names give the four builtin vector types by their internal names ("Vector$int").
    bool internalVectorNames() const { return m_internalVectorNames != 0; }
    void setInternalVectorNames(bool on) { m_internalVectorNames = on ? 1 : 0; }
    bool osrEnabled() const { return m_osrEnabled != 0; }
    void setOsrEnabled(bool on) { m_osrEnabled = on ? 1 : 0; }
    uint32_t codeGenOptions() const { return m_codeGenOptions; }
    void setCodeGenOptions(uint32_t options) { m_codeGenOptions = options; }

    // ---- Strings (not interned).
    // Negative lengths: up to the terminating NUL.
    String* newStringLatin1(const char* text, int32_t length = -1);
    String* newStringUTF16(const char16_t* units, int32_t length = -1, bool strict = false);
    // Null when strict decoding refuses the bytes.
    String* newStringUTF8(const char* bytes, int32_t length = -1, bool strict = false);
    // Units in host order or byte-swapped.
    String* newStringEndianUTF16(bool hostOrder, const char16_t* units, int32_t length, bool strict = false);
    // A static string over the caller's NUL-terminated Latin-1 text, no copy.
    String* newConstantString(const char* text);
    String* newIntString(int32_t value);
    String* newUintString(uint32_t value);
    String* intToStringNew(int32_t value) { return newIntString(value); }
    String* uintToStringNew(uint32_t value) { return newUintString(value); }
    // A null operand reads as "null".
    String* concatStrings(String* left, String* right);

    // ---- RegExp (defined with RegExpObject): an instance of the class for a pattern text and a
    // flags text (null: the flags come from a trailing "/flags" of the pattern).
    RegExpObject* newRegExp(RegExpClass* regexpClass, String* pattern, String* flags);

    // ---- Atoms (AtomConversions.cpp).
    // ToString; null and undefined give "null" and "undefined". Objects arrive with the object model.
    String* string(Atom atom);

    // Making and reading atoms. Integral doubles of the 32-bit signed range,
    // except -0, become integer atoms; other doubles are boxed.
    static Atom intToAtom(int32_t value) { return intToAtomFast(value); }
    static Atom uintToAtom(uint32_t value) { return intToAtomFast(static_cast<int64_t>(value)); }
    Atom doubleToAtom(double value);
    // Of an int or a Number atom; inline, as every arithmetic on Numbers reads its operands so.
    static double atomToDouble(Atom atom) {
        if (atomKind(atom) == kIntegerType) return static_cast<double>(atomToInt(atom));
        double value;
        std::memcpy(&value, atomPtr(atom), sizeof value);
        return value;
    }
    // ToNumber, ToInt32 and ToBoolean, as values and as atoms.
    double number(Atom atom) const;
    Atom numberAtom(Atom atom);
    int32_t integer(Atom atom) const;
    static int32_t doubleToInt32(double value);
    static uint32_t doubleToUint32(double value) { return static_cast<uint32_t>(doubleToInt32(value)); }
    static bool boolean(Atom atom);
    static Atom booleanAtom(Atom atom) { return boolean(atom) ? kTrueAtom : kFalseAtom; }
    // As string, except that null and undefined give null.
    String* coerce_s(Atom atom);
    // As string, except that every object gives "null": no script code runs.
    String* safeString(Atom atom);
    String* doubleToString(double value);
    // Objects give their default value; other atoms come back unchanged.
    Atom primitive(Atom atom) const;
    // The operators ==, === and < (true, false, or undefined when a side is NaN) and typeof.
    Atom equals(Atom a, Atom b) const;
    static Atom stricteq(Atom a, Atom b);
    Atom compare(Atom a, Atom b) const;
    String* _typeof(Atom atom);
    // The builtin type code of an object atom (0 for an object whose table has no type).
    bool isBuiltinType(Atom atom, uint32_t code);
    bool isBuiltinTypeMask(Atom atom, uint32_t mask);
    // An object whose type keeps its dynamic properties in a table of their own.
    bool isDictionaryLike(Atom atom);
    // The object when it is an XML, XMLList or QName object, else null.
    class ZvmObject* atomToXML(Atom atom);
    class ZvmObject* atomToXMLList(Atom atom);
    class ZvmObject* atomToQName(Atom atom);
    // Whether the value is of the type (null: any type); objects by their type's supertypes.
    bool istype(Atom atom, const Traits* traits);
    // Whether every atom of this one's kind is of the builtin type (null atoms count as kind 0).
    static bool kindIsType(Atom atom, uint32_t code);
    // The increment instructions: a 54-bit integer sum stays an integer atom; the other form
    // wraps at 32 bits.
    Atom increment_d(Atom atom, int32_t delta);
    Atom increment_i(Atom atom, int32_t delta) const;

    // Stores of atoms into fields of collected objects: the old counted atom is released, the new
    // one gains a reference, and a marked container is queued again for any pointer atom.
    static void atomWriteBarrier(zvm::GC* gc, const void* container, Atom* slot, Atom atom);
    // The same for a field that held nothing.
    static void atomWriteBarrierInit(zvm::GC* gc, const void* container, Atom* slot, Atom atom);
    static void clearAtomSlot(Atom* slot);
    static void releaseAtom(Atom atom);
    // Release every atom of the array and fill it with 0, or with the null object atom.
    static void decrementAtomRegion(Atom* atoms, int32_t count);
    static void decrementAtomRegionToNull(Atom* atoms, int32_t count);

    // ---- Interning (StringIntern.cpp).
    String* internString(String* s);
    String* internConstantString(const char* text);
    String* internStringLatin1(const char* chars, int32_t length = -1);
    String* internStringUTF16(const char16_t* units, int32_t length = -1);
    // Null when strict decoding refuses the bytes.
    String* internStringUTF8(const char* bytes, int32_t length = -1, bool constantBuffer = false, bool strict = false);
    String* internSubstring(String* s, int32_t start, int32_t end);
    String* intern(Atom atom);
    String* internStringAtom(Atom atom) { return internString(static_cast<String*>(atomPtr(atom))); }
    String* intToString(int32_t value);
    String* internUint32(uint32_t value);
    String* internDouble(double value);
    // Never creates an entry; false when the text of value was never interned.
    bool findInternedUint(uint32_t value, String** out);
    void rehashStrings(int32_t newCapacity);
    int32_t stringCount() const { return m_stringCount; }
    int32_t stringTombstones() const { return m_stringTombstones; }
    int32_t stringCapacity() const { return m_stringCapacity; }

    // ---- XML text (XMLText.cpp).
    String* EscapeElementValue(String* s, bool trimWhitespace);
    String* EscapeAttributeValue(Atom atom);
    String* toXMLString(Atom atom);
    bool isXMLName(Atom atom);
    static bool isXMLNameUnits(const char16_t* units, int32_t length);

    // ---- Namespaces and API versions (CoreNamespaces.cpp).
    static constexpr int32_t kApiVersionCount = 69;
    static constexpr int32_t kUnversioned = 68;
    static constexpr char16_t kFirstApiMarker = 0xE294;
    // Row apiIndex of the API-version table in a series (0 or 1).
    static int32_t apiVersionFor(uint32_t series, int32_t apiIndex);
    int32_t apiVersion(int32_t apiIndex) const { return apiVersionFor(m_apiVersionSeries, apiIndex); }
    uint32_t apiVersionSeries() const { return m_apiVersionSeries; }
    Namespace* internNamespace(Namespace* ns);
    void rehashNamespaces(uint32_t capacity, bool mayFail);
    Namespace* newNamespaceForApi(String* uri, uint32_t kind, int32_t apiIndex);
    Namespace* newNamespaceOfKind(String* uri, uint32_t kind);
    Namespace* newPublicNamespaceForCallStack(String* uri);
    Namespace* newNamespaceFromUri(Atom uriValue, uint32_t kind);
    // Null: a non-empty prefix with an empty URI, which the caller throws.
    Namespace* newNamespaceFromPrefixAndUri(Atom prefixValue, Atom uriValue, uint32_t kind);
    int32_t getApiVersionFromCallStack() const;
    Namespace* findPublicNamespace() const;
    bool isVersionedNamespaceVisible(const Namespace* ns) const;
    Namespace* getVersionedNamespace(Namespace* ns, int32_t apiIndex);
    // A null-terminated list of constant texts.
    void addVersionedURIs(const char* const* uris);
    bool isVersionedURI(String* uri) const;
    static bool parseApiVersionSuffix(ZvmCore* core, String** name, int32_t* apiIndex);
    bool parseApiVersionSuffix(String** name, int32_t* apiIndex) { return parseApiVersionSuffix(this, name, apiIndex); }
    void setDxns(MethodFrame* frame, String* uri);
    void setDxnsLate(MethodFrame* frame, Atom uri);
    int32_t namespaceCount() const { return m_namespaceCount; }
    uint32_t namespaceCapacity() const { return m_namespaceCapacity; }

    // ---- Throwing and catching (CoreExceptions.cpp). None of the throws returns.
    [[noreturn]] void throwException(Exception* exception);
    [[noreturn]] void throwAtom(Atom atom);
    // Throws an error of the class (an ErrorClass) for the id; without a class (no toplevel yet)
    // the message string itself is thrown.
    [[noreturn]] void throwErrorV(class ErrorClass* errorClass, int32_t errorId);
    // The error throwErrorV would throw, made and not thrown.
    Atom newErrorV(class ErrorClass* errorClass, int32_t errorId);
    // Tests that run without a toplevel install how errors are made (the class then is whatever
    // token the thrower passed); with none installed the class makes the error.
    using ErrorConstructor = Atom (*)(class ErrorClass* errorClass, Atom message, Atom id);
    static void setErrorConstructor(ErrorConstructor construct);
    String* toErrorString(Atom) { return emptyString(); }
    const ExceptionHandler* findExceptionHandler(const ExceptionHandlerTable* table, uint32_t pc, Exception* exception);
    const ExceptionHandler* findExceptionHandlerNoRethrow(const ExceptionHandlerTable* table, uint32_t pc,
                                                          Exception* exception, int32_t* index);
    StackTrace* newStackTrace();
    void writeFrameMethodNames(StringBuffer& buffer) const;
    Exception* pendingException() const { return m_pendingException; }
    void setPendingException(Exception* exception) { m_pendingException = exception; }
    ExceptionFrame* currentExceptionFrame() const { return m_currentExceptionFrame; }
    void setCurrentExceptionFrame(ExceptionFrame* frame) { m_currentExceptionFrame = frame; }

    // ---- The worker isolate this engine runs in, counted while it is set; null without one.
    // `isolateRef` is for the engine's own thread; another thread (the script time-out watchdog)
    // takes a counted reference with `acquireIsolateRef` and releases it with `decRef`.
    FixedHeapRCObject* isolateRef() const { return m_isolateRef; }
    FixedHeapRCObject* acquireIsolateRef() const;
    void setIsolateRef(FixedHeapRCObject* isolate, int32_t isolateId = 0);

    // ---- Stack limits and interrupts (CoreInterrupts.cpp).
    void setStackLimit(uintptr_t limit);
    uintptr_t stackLimit() const { return m_stackLimit.load(std::memory_order_relaxed); }
    uintptr_t configuredStackLimit() const { return m_configuredStackLimit; }
    // The effective limit itself, which compiled code compares with its frame at each entry.
    const void* stackLimitAddress() const { return &m_stackLimit; }
    void stackCheck(Toplevel* toplevel) {
        char here;
        if (reinterpret_cast<uintptr_t>(&here) < m_stackLimit.load(std::memory_order_relaxed)) {
            handleStackLimit(toplevel);
        }
    }
    void stackCheckEnv(const MethodBinding* env);
    void stackOverflowEnv(const MethodBinding* env);
    void handleStackLimit(Toplevel* toplevel);
    // Where a stack check tripped: a held-back time-out or termination waits, the limit kept
    // tripped, for an interruptible point; a new one also waits at a non-interruptible method.
    enum StackCheckPoint { kNativeCheck, kNonInterruptiblePoint, kInterruptiblePoint };
    void handleStackLimitAt(Toplevel* toplevel, StackCheckPoint point);
    // Any thread.
    void requestInterrupt(uint32_t reason);
    // The safepoint manager: 0 to 3, false when another reason is already there.
    bool requestSafepointInterrupt();
    void clearInterrupt() { m_interruptReason.store(kNoInterrupt, std::memory_order_relaxed); }
    uint32_t interruptReason() const { return m_interruptReason.load(std::memory_order_relaxed); }
    // The interrupt word itself, which compiled code reads at the head of every loop: non-zero
    // when an interrupt is pending.
    const void* interruptWordAddress() const { return &m_interruptReason; }
    uint32_t pendingInterruptReason() const { return m_pendingInterruptReason.load(std::memory_order_relaxed); }
    void handleInterrupt(Toplevel* toplevel, bool interruptible);
    void handleInterruptEnv(const MethodBinding* env);

    // The class a file declared over a base that no domain defines and that base, as
    // "package.Name" (a class of the unnamed package by its name alone), both empty when the
    // last base resolved: VerifyError 1014 names neither, and a host tells its user which.
    static constexpr int32_t kClassNameCapacity = 256;
    void noteUnresolvedBase(Namespace* declaringNs, String* declaring, const Multiname& base);
    void clearUnresolvedBase() { m_unresolvedClass[0] = m_unresolvedBase[0] = '\0'; }
    const char* unresolvedClass() const { return m_unresolvedClass; }
    const char* unresolvedBase() const { return m_unresolvedBase; }
    static void setRegExpToplevel(Toplevel* toplevel);
    static void regExpStackCheck();

protected:
    // The caller's object range for a host whose fields follow the engine's.
    void coverHostFields(size_t totalSize);

private:
    char m_unresolvedClass[kClassNameCapacity] = {};
    char m_unresolvedBase[kClassNameCapacity] = {};
    // The URI of a QName whose URI is not null, else the value itself.
    Atom qnameUriOr(Atom uriValue);
    void deliverPendingInterrupt(Toplevel* toplevel, bool interruptible);
    friend class ExceptionFrame;
    struct LivePoolRoot;
    class CoreGCCallback : public zvm::GCCallback {
    public:
        explicit CoreGCCallback(zvm::GC* gc) : zvm::GCCallback(gc) {}
        void presweep() override;
        void postsweep() override;
        ZvmCore* core = nullptr;
    };

    void initConstants();
    void releaseConstants();
    void setConstantString(int32_t index, String* s);
    // Slot search of the string table; the key kinds share one probe.
    template <class Equal>
    int32_t findStringSlot(uint32_t hash, Equal&& equal);
    void growStringsIfNeeded();
    String* insertString(int32_t slot, String* s);
    template <class Equal>
    int32_t findNamespaceSlot(uintptr_t uriAndKind, Equal&& equal) const;
    Namespace* newNamespaceWithPrefixRule(String* uri, uint32_t kind, int32_t apiVersion);
    void serveSafepoint();
    void deliverPending(Toplevel* toplevel);
    void dropDeadInternedEntries();
    // A zeroed slot array with its count in the word before; null only when mayFail.
    static uintptr_t* newTable(uint32_t slots, bool mayFail);
    // Releases every entry's reference and frees the array.
    static void releaseTable(uintptr_t* table, uint32_t slots);

    zvm::GC* m_gc;
    std::atomic<uintptr_t> m_stackLimit{0};
    uintptr_t m_configuredStackLimit = 0;
    std::atomic<uint32_t> m_interruptReason{0};
    std::atomic<uint32_t> m_pendingInterruptReason{0};
    MethodFrame* m_currentMethodFrame = nullptr;
    uint32_t m_hookCallFlag = 0;
    uint8_t m_hookInstalled = 0;
    CoreSamplingHook* m_samplingHook = nullptr;
    LivePoolRoot* m_livePools = nullptr;
    int32_t m_stringCount = 0;
    int32_t m_stringTombstones = 0;
    int32_t m_namespaceCount = 0;
    int32_t m_stringCapacity = kInitialTableCapacity;
    uint32_t m_namespaceCapacity = kInitialTableCapacity;
    uint32_t m_apiVersionSeries;
    uint32_t m_apiVersionSeriesMask;
    uint8_t m_flushBindingCachesPending = 0;
    TextWriter m_console{this};
    uint32_t m_codeGenOptions = kCommonSubexpressions;
    uint8_t m_inliningEnabled = 1;
    uint8_t m_codeGenByte1 = 0;
    uint8_t m_codeGenByte2 = 1;
    uint32_t m_jitMode = 0;
    uint32_t m_osrThreshold = 0;
    uint8_t m_osrEnabled = 1;
    uint8_t m_methodNamesEnabled = 1;
    uint8_t m_internalVectorNames = 0;
    uint32_t m_jitProfileLevel = 0;
    ExecutionManager* m_executionManager = nullptr;
    VmConfig m_vmConfig;
    class DefinitionExporter* m_definitionExporter = nullptr;
    DebuggerCallStackNode* m_debuggerCallStack = nullptr;
    DebuggerSupport m_debuggerSupport;
    ExceptionFrame* m_currentExceptionFrame = nullptr;
    CoreGCCallback m_gcCallback;
    KeepAliveCache* m_bindingCache = nullptr;
    KeepAliveCache* m_metadataCache = nullptr;
    KeepAliveCache* m_methodCache = nullptr;
    // Slot arrays with the slot count in the word before the first slot.
    uintptr_t* m_stringTable = nullptr;
    uintptr_t* m_namespaceTable = nullptr;
    // Versioned URIs: string atoms to true.
    class HeapHashTable* m_versionedURIs = nullptr;
    void* m_emptyArray = nullptr;
    FixedHeapRCObject* m_isolateRef = nullptr;  // written under m_isolateRefLock
    int32_t m_isolateId = 0;
    // Guards the isolate reference against readers on other threads; taken alone, and never
    // around a call that can throw a script error.
    mutable std::mutex m_isolateRefLock;
    NativeInitializer* m_builtinNatives = nullptr;
    AbcTypeModel* m_typeModel = nullptr;
    RegExpCache m_regexpCache;
    uintptr_t m_constants[kConstantCount] = {};
    Exception* m_pendingException = nullptr;
    void* m_xmlEntityTable = nullptr;
    CoreTelemetrySink* m_telemetrySink = nullptr;
    LiveDomainEnvs* m_domainEnvs = nullptr;
};
