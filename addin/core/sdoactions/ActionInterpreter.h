#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptObject.h"

class CorePlayer;
class ScriptPlayer;
class ScriptThread;

// What every legacy native receives; natives write only the result.
struct NativeCallInfo {
    ActionInterpreter* player = nullptr;
    int32_t argc = 0;
    ScriptAtom* args = nullptr;  // first argument first
    bool construct = false;
    ScriptAtom result;
    ScriptAtom thisAtom;
    int64_t methodId = 0;
};

// The legacy action interpreter: runs action blocks of frames and the bodies of script functions
// over one value stack, with registers, constant pools, scopes, try blocks and the limits that
// hold against hostile blocks (stack depth, call depth, time-out). Everything runs on the
// player's main thread.
class ActionInterpreter {
public:
    static constexpr int32_t kRecursionLimit = 256;
    static constexpr int32_t kNestingLimit = 512;
    static constexpr int32_t kMaxWithDepth = 16;
    static constexpr int32_t kTimeoutMs = 15000;
    static constexpr size_t kStackLimit = 1u << 20;
    // What one interpreter may allocate; nothing is collected yet, so a script that allocates
    // without end (a string doubled in a loop) stops here instead of exhausting memory.
    static constexpr size_t kHeapLimit = size_t{256} << 20;
    // The longest string a concatenation makes.
    static constexpr size_t kMaxStringBytes = size_t{64} << 20;

    explicit ActionInterpreter(CorePlayer* player = nullptr);
    ~ActionInterpreter();
    ActionInterpreter(const ActionInterpreter&) = delete;
    ActionInterpreter& operator=(const ActionInterpreter&) = delete;

    // Makes the movie's DoAction blocks run here.
    void Attach(ScriptPlayer* movie);
    // Runs one block as timeline code of a movie of the given version.
    void DoActions(const uint8_t* code, int32_t length, int32_t version, ScriptThread* thread = nullptr);

    // Trace lines (trace action, warnings) go to the sink when one is set, else to PlayerTrace.
    using TraceSink = void (*)(void* context, const std::string& line);
    void SetTraceSink(TraceSink sink, void* context) { m_traceSink = sink, m_traceContext = context; }
    void SetTimeoutMs(int32_t ms) { m_timeoutMs = ms; }
    // Stops the script after this many actions (0: no budget): fuzzing keeps runs short.
    void SetActionBudget(uint64_t actions) { m_budget = actions; }

    bool Aborted() const { return m_aborted; }
    bool ScriptStopped() const { return m_scriptStop; }
    size_t StackCount() const { return m_stack.size(); }
    ScriptHeap& Heap() { return m_heap; }
    ScriptObject* Global() const { return m_global; }
    ScriptObject* Root() const { return m_root; }
    int32_t Version() const { return m_version; }

    // Conversions by the running version's rules; objects run their valueOf / toString.
    double ToNumber(ScriptAtom a);
    std::string ToString(ScriptAtom a);
    bool ToBoolean(ScriptAtom a);
    int32_t ToInt32(ScriptAtom a);
    ScriptAtom ToPrimitive(ScriptAtom a, bool stringHint);
    ScriptAtom NewNumber(double d) { return m_heap.FromNumber(d); }
    ScriptAtom NewString(std::string s) { return m_heap.NewString(std::move(s)); }

    ScriptObject* NewObject();
    ScriptObject* NewArray();
    ScriptObject* NewFunction(NativeProc proc, int32_t id);
    void SetMethods(ScriptObject* target, const char* names, NativeProc proc, int32_t firstId);
    ScriptAtom GetMember(ScriptAtom object, const ScriptString* name);
    void SetMember(ScriptAtom object, const ScriptString* name, ScriptAtom value);
    ScriptAtom GetMember(ScriptAtom object, const char* name) { return GetMember(object, m_heap.Intern(name)); }
    // Calls a function value; false when the call threw (the thrown value stays pending).
    bool Call(ScriptAtom function, ScriptAtom thisAtom, ScriptAtom* args, int32_t argc, ScriptAtom* result);
    bool InstanceOf(ScriptAtom object, ScriptAtom constructor);
    bool CaseSensitive() const { return m_version >= 7; }
    void Trace(const std::string& line);
    ScriptObject* ArrayPrototype() const { return m_arrayProto; }
    ScriptObject* StringPrototype() const { return m_stringProto; }

private:
    struct Frame;
    enum Status { kFell, kEnd, kReturn, kThrow, kStop };
    struct Outcome {
        Status status;
        int32_t pos;
    };

    struct PendingBlock {
        const uint8_t* code;
        int32_t length;
        int32_t version;
        ScriptThread* thread;
    };
    static constexpr size_t kPendingLimit = 4096;

    void InstallGlobals();
    void RunBlock(const uint8_t* code, int32_t length, int32_t version, ScriptThread* thread);
    Outcome RunRange(Frame& f, int32_t start, int32_t end);
    Outcome Execute(Frame& f, int32_t pos, int32_t end);
    Status CallValue(ScriptAtom fn, ScriptAtom thisAtom, int32_t argc, bool construct, ScriptObject* super);
    Status RunBody(ScriptObject* fn, ScriptAtom thisAtom, std::vector<ScriptAtom>& args, ScriptObject* super);
    void Push(ScriptAtom a);
    ScriptAtom Pop();
    void Abort();
    bool Limit();
    ScriptAtom Lookup(Frame& f, const ScriptString* name, bool* found);
    void Assign(Frame& f, const ScriptString* name, ScriptAtom value);
    bool SplitPath(Frame& f, const ScriptString* name, ScriptAtom* holder, const ScriptString** last);
    ScriptVariable* FindVariable(ScriptObject* o, const ScriptString* name, ScriptObject** holder);
    const ScriptString* NameOf(ScriptAtom a);
    bool Equals(ScriptAtom a, ScriptAtom b);
    int32_t Less(ScriptAtom a, ScriptAtom b);
    bool MakeConstantPool(Frame& f, const uint8_t* data, int32_t length);
    bool DefineFunction(Frame& f, const uint8_t* data, int32_t length, int32_t next, bool function2, int32_t* skip);
    void Enumerate(ScriptAtom value);
    std::string TypeOf(ScriptAtom a);

    CorePlayer* m_player;
    ScriptHeap m_heap;
    std::vector<ScriptAtom> m_stack;
    std::deque<PendingBlock> m_pending;
    ScriptAtom m_thrown;
    ScriptObject* m_global = nullptr;
    ScriptObject* m_root = nullptr;
    ScriptObject* m_objectProto = nullptr;
    ScriptObject* m_functionProto = nullptr;
    ScriptObject* m_arrayProto = nullptr;
    ScriptObject* m_stringProto = nullptr;
    TraceSink m_traceSink = nullptr;
    void* m_traceContext = nullptr;
    ScriptThread* m_thread = nullptr;
    int32_t m_version = 10;
    int32_t m_callDepth = 0;
    int32_t m_nesting = 0;
    int32_t m_timeoutMs = kTimeoutMs;
    uint16_t m_actionCounter = 0;
    uint64_t m_budget = 0;
    uint64_t m_actions = 0;
    int64_t m_startMs = 0;
    uint32_t m_random = 0x2545F491;
    bool m_aborted = false;
    bool m_scriptStop = false;
    bool m_running = false;
};
