#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/CorePlayer/EnterSecurityContext.h"
#include "core/sdoactions/ActionInterpreterHooks.h"
#include "core/sdoactions/MovieConstantPools.h"
#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptNameTable.h"
#include "core/sdoactions/ScriptObject.h"
#include "core/sdoactions/ScriptObjectHolds.h"
#include "core/sdoactions/TraceRateLimit.h"

class CorePlayer;
class RichEdit;
class ScriptPlayer;
class ScriptScopeEntry;
class SObject;
class ScriptThread;
class SecurityContext;
class URLRequest;
struct ScriptThreadHandle;

// What every legacy native receives; natives write only the result.
struct NativeCallInfo {
    ActionInterpreter* player = nullptr;
    int32_t argc = 0;
    ScriptAtom* args = nullptr;  // first argument first
    bool construct = false;
    ScriptAtom result;
    ScriptAtom thisAtom;
    int64_t methodId = 0;
    // The script VM object whose bridge calls the procedure directly (none for script calls).
    void* bridge = nullptr;
    // The called function object (none for direct bridge calls).
    ScriptObject* function = nullptr;
};

// The legacy action interpreter: runs action blocks of frames and the bodies of script functions
// over one value stack, with registers, constant pools, scopes, try blocks and the limits that
// hold against hostile blocks (stack depth, call depth, time-out). Everything runs on the
// player's main thread.
class ActionInterpreter {
public:
    static constexpr int32_t kRecursionLimit = 256;
    // Script calls and blocks run in one loop; only runs that natives, handlers and outside
    // callers start nest native frames: they nest while the thread's stack keeps a reserve (a
    // quarter of it, at most kStackReserve), at most kMaxNesting deep, or kNestingLimit deep on a
    // thread whose stack is not known.
    static constexpr int32_t kNestingLimit = 512;
    static constexpr int32_t kMaxNesting = 1 << 16;
    static constexpr size_t kStackReserve = size_t{1} << 20;
    // Functions of this content version and later run on the clip of the chain they closed over.
    static constexpr int32_t kFunctionTargetsClosureVersion = 6;
    static constexpr int32_t kTimeoutMs = 15000;
    static constexpr int32_t kMaxTimeoutMs = 60000;
    static constexpr size_t kStackLimit = 1u << 20;
    // What one interpreter may allocate; nothing is collected yet, so a script that allocates
    // without end (a string doubled in a loop) stops here instead of exhausting memory.
    static constexpr size_t kHeapLimit = size_t{256} << 20;
    // The longest string a concatenation makes.
    static constexpr size_t kMaxStringBytes = size_t{64} << 20;
    // Under a fuzzing budget, every this many bytes a concatenation copies count as one action.
    static constexpr size_t kBudgetBytesPerAction = size_t{16} << 10;

    // The level the library movie runs at.
    static constexpr int32_t kLibraryLevel = 15999;
    static constexpr int32_t kLibraryVersion = 8;
    static constexpr int32_t kClassNotCached = -2;

    // Builds the global object (InitGlobalObject) before anything else runs.
    explicit ActionInterpreter(CorePlayer* player = nullptr);
    ~ActionInterpreter();
    ActionInterpreter(const ActionInterpreter&) = delete;
    ActionInterpreter& operator=(const ActionInterpreter&) = delete;

    // Makes the movie's DoAction blocks come here: they wait in the action list, in the order the
    // timelines reach them, until RunQueued (the player's frame step) runs them.
    void Attach(ScriptPlayer* movie);
    // Queues a timeline's block; it runs only while its timeline lives.
    void QueueAction(ScriptThread* thread, const uint8_t* code, int32_t length, int32_t version);
    // Init-action blocks run ahead of clip constructions and frame actions, also when running
    // code queued them.
    void QueueInitAction(ScriptThread* thread, const uint8_t* code, int32_t length, int32_t version);
    // Runs the queued blocks, and those they queue, under the time-out of this run.
    void RunQueued();
    size_t QueuedCount() const { return m_actionList.size(); }
    // Runs one block at once as timeline code of a movie of the given version (with a timeline:
    // its clip's code).
    void DoActions(const uint8_t* code, int32_t length, int32_t version, ScriptThread* thread = nullptr);

    // The security context of code that belongs to no movie known by URL (its requests carry it),
    // and that of the content of level 0 when level 0's movie has none (null: the same); neither
    // owned. A timeline's code and a function's body run in their own movie's context instead.
    // Each context's code sees the global object of its domain (SelectGlobalObject).
    void SetSecurityContext(SecurityContext* running, SecurityContext* level0) {
        m_context = running, m_levelContext = level0;
        SelectGlobalObject();
    }
    SecurityContext* RunningContext() const { return m_context; }
    SecurityContext* LevelContext() const { return m_levelContext; }
    // The context of the movie a timeline belongs to (null: its movie has none of its own, so
    // its code runs in the running context).
    SecurityContext* ContextOfClip(ScriptThread* thread) const;
    // Whether the running code may script the clip: its own context, the same domain, content
    // of version 5 and earlier (it knows no domains), or a grant of the clip's movie. Outside a
    // run the player itself asks, and may.
    bool MayScriptClip(ScriptThread* clip) const;
    // The same for an object: a clip's by its clip, any other by the context it was made in.
    bool MayScriptObject(const ScriptObject* object);
    // Whether a prototype lends the running code its members: as MayScriptObject, except for the
    // classes of a global object's library.
    bool MayInheritFrom(const ScriptObject* prototype);
    // The running context made the player's current one for an outermost run (none without a
    // player).
    void EnterRunningContext(std::optional<EnterSecurityContext>* scope);
    // Clips by target path ("/a/b", "../c", "_root.a.b", "_parent", "_level0"), relative to base.
    ScriptThread* FindTarget(ScriptThread* base, const std::string& path);
    // The object a target path names from a start object (a clip's object walks from its clip):
    // clips, "_global" from version 6, and objects held in variables on the way. Flags: a ':'
    // is an ordinary character; only a display object's script object is a result.
    static constexpr int32_t kTargetColonIsText = 1;
    static constexpr int32_t kTargetClipsOnly = 2;
    ScriptObject* FindTargetObject(ScriptObject* start, const std::string& path, int32_t flags);
    // The level of "_levelN" (or the older "_zorvelN"), -1 for any other text.
    static int32_t ParseLevelNumber(const std::string& text, bool caseSensitive);
    // The script object of a clip's timeline (made on first use; the root movie's is Root()) and a
    // reference to the clip.
    ScriptObject* ClipObject(ScriptThread* thread);
    ScriptAtom ClipAtom(ScriptThread* thread);
    // The same as the value the running code is handed (ScriptAtom::FromObject): undefined when
    // it may not script the clip, or for a null clip.
    ScriptAtom ClipValue(ScriptThread* thread);
    // The clip a reference names now: its timeline while it lives, else the clip at its path.
    ScriptThread* ResolveClip(ScriptAtom clip);
    // What the interpreter asks of the text fields' library.
    static inline ActionInterpreterHooks s_hooks;
    // Clip properties by index (0 _x ... 21 _ymouse); -1 for a name that is not one.
    static int32_t PropertyIndex(const std::string& name);
    ScriptAtom GetProperty(ScriptThread* clip, int32_t index);
    void SetProperty(ScriptThread* clip, int32_t index, ScriptAtom value);
    // The same properties of any display object: a clip's (with its timeline) or, with a null
    // clip, a button's or a text field's, whose movie and path are those of the clip holding it.
    ScriptAtom DisplayProperty(SObject* object, ScriptThread* clip, int32_t index);
    void SetDisplayProperty(SObject* object, ScriptThread* clip, int32_t index, ScriptAtom value);
    // The display object a button's or a text field's script object stands for now, or null.
    SObject* DisplayObjectOf(ScriptObject* object);
    // Variables as timeline code of the clip (null: the root movie) reads and writes them: a
    // name, a path and a name ("/a/b:x", "a.b.x", "_root.x"), or a slash path alone, which names
    // the clip. Get is false when nothing has the name; Set creates the variable where the code
    // would.
    bool GetVariableAt(ScriptThread* thread, const std::string& name, ScriptAtom* out);
    void SetVariableAt(ScriptThread* thread, const std::string& name, ScriptAtom value);
    // The delete action's removal, as frame code of the clip; false when nothing had the name.
    bool DeleteVariableAt(ScriptThread* thread, const std::string& name);
    // Calls a function as the player does: its arguments are on the value stack (the first one
    // on top; fewer there than argc are what is taken), and one result slot is left there (the
    // result, the constructed object, or undefined when nothing was called or it threw). The
    // function is the one given, else the name on the receiver, else the name by variable path
    // from the timeline (null: the root movie), else the receiver. Bodies run to their end, so
    // the result is false: nothing is left queued.
    bool CallOnStack(ScriptAtom receiver, ScriptThread* thread, const std::string& name, int32_t argc, bool construct,
                     ScriptAtom function);
    void PushStack(ScriptAtom a);
    // Undefined, with the underflow trace line, when the stack is empty. What it and GetVariableAt
    // give stays collectable, as Call's result does.
    ScriptAtom PopStack();
    // Calls the function the name (a variable path) gives from the timeline (null: the root) with
    // the argument (an "asfunction:" link); false when there is no such function.
    bool CallByName(const std::string& name, const char* argument, ScriptThread* timeline = nullptr);
    // Runs a script function to its end from outside a run (a load's onData) or inside one; false
    // when the value is no function or scripts are stopped. The function's value goes to result.
    // callerKeepsValues false: the caller keeps no values of its own across the call (a timer
    // whose record marks them), so an outermost callback's code may collect.
    bool RunCallback(ScriptAtom function, ScriptAtom thisAtom, ScriptAtom* args, int32_t argc,
                     ScriptAtom* result = nullptr, bool callerKeepsValues = true);
    // The objects whose loads are under way, so that a loader's answer reaches only them.
    void NoteLoad(ScriptObject* object) { m_loading.insert(object); }
    bool TakeLoad(const void* object) { return m_loading.erase(object) != 0; }
    bool IsLoading(const void* object) const { return m_loading.count(object) != 0; }
    // What natives' records hold while they live (ScriptObjectHold); every collection marks it.
    const std::shared_ptr<ScriptObjectHolds>& NativeHolds() const { return m_nativeHolds; }
    // The context of the content a request's target names, null when it names no clip or level.
    SecurityContext* TargetContextOf(const std::string& target);
    CorePlayer* Player() const { return m_player; }
    // Prototype walks stop after kMaxProtoLinks links (a chain that loops); a walk cut short
    // sets the player's chain-overflow flag, which stays set.
    static constexpr int32_t kMaxProtoLinks = 256;
    void EndProtoWalk(const ScriptObject* unvisited) { m_protoChainOverflow = m_protoChainOverflow || unvisited; }
    bool ProtoChainOverflowed() const { return m_protoChainOverflow; }
    // The events the display object an object stands for (clip, button or field) takes script
    // handlers for: the object's clip-event mask.
    uint32_t ClipEventMaskOf(ScriptObject* object);
    bool TakesClipEventHandler(ScriptObject* object, int32_t eventKind);
    // The player's clip-event flag: set once script named a clip-event handler ("on...") on an
    // object or gave an object prototypes that have one.
    bool ClipEventsNamed() const { return m_clipEventsNamed; }
    // The timeline whose code called the running native (null: the root movie's), and whether the
    // running code may load content into levels.
    ScriptThread* CallingTimeline() const { return RecordThread(); }
    bool MayLoadIntoLevels() const { return MayReplaceLevel(0); }
    // The steady clock in milliseconds: the time-out's and GetTime's.
    static int64_t ClockMs();

    // Trace lines (trace action, warnings) go to the sink when one is set, else to PlayerTrace
    // within the trace budget (TraceRateLimit: lines over it are counted and the count traced).
    using TraceSink = void (*)(void* context, const std::string& line);
    void SetTraceSink(TraceSink sink, void* context) { m_traceSink = sink, m_traceContext = context; }
    // The clock of the trace budget (tests give one of their own).
    void SetTraceClock(TraceRateLimit::Clock clock) { m_traceLimit = TraceRateLimit(clock); }
    void SetTimeoutMs(int32_t ms) { m_timeoutMs = ms; }
    // A movie's script limits replace the player's: the deepest nesting of calls and the
    // time-out in seconds.
    void SetScriptLimits(int32_t recursionDepth, int32_t timeoutSeconds);
    // The deepest nesting of calls: the player's (the top-level player's is deeper than a nested
    // one's) or, without a player, the one set.
    int32_t RecursionLimit() const;
    // The time-out in force: the one set (the default unless a movie sets one), at most a minute,
    // unless the system configuration gives one of its own.
    int32_t ScriptTimeoutMs();
    // Asked when a script runs past its time-out: true stops it, false gives it another time-out.
    // Without a question the player is asked (CorePlayer::AskStopSlowScript); without a player
    // the script stops. The player's frames wait while it is asked.
    using TimeoutQuestion = bool (*)(void* context);
    void SetTimeoutQuestion(TimeoutQuestion ask, void* context) { m_timeoutQuestion = ask, m_timeoutContext = context; }
    // Stops the script after this many actions (0: no budget): fuzzing keeps runs short.
    void SetActionBudget(uint64_t actions) { m_budget = actions; }
    // Natives that walk elements or compare them do many steps in one action: under a budget
    // they count (kNativeStepsPerAction steps an action) and false says the budget would be
    // passed (the script stops then, before the work).
    static constexpr uint64_t kNativeStepsPerAction = 64;
    bool ChargeNativeSteps(uint64_t steps) {
        if (m_budget == 0) return true;
        m_actions += steps / kNativeStepsPerAction;
        if (m_actions < m_budget) return true;
        m_scriptStop = true;
        return false;
    }

    bool Aborted() const { return m_aborted; }
    bool ScriptStopped() const { return m_scriptStop; }
    // A native met one of the limits against hostile code: the script stops.
    void StopScript() { m_scriptStop = true; }
    // The script stops at the named limit, and the first stop of a run says which one did.
    void StopAtLimit(const char* limit);
    // Lets scripts run again after a limit stopped them: a movie is loaded (not while a run is
    // under way).
    void ResumeScripts();
    size_t StackCount() const { return m_stack.size(); }
    ScriptHeap& Heap() { return m_heap; }
    MovieConstantPools& MoviePools() { return m_moviePools; }
    // Frees the strings and numbers nothing reaches: the value stack, the running bodies, every
    // object's values, the natives' own records and the words of this thread's stack. Only where no
    // native or outside caller may hold values of its own (CanCollect); false when it did not run.
    bool CollectValues();
    // Frees what waits in the zero-count table with nothing uncounted reaching it (no collection).
    bool ReapValues();
    // A collection when one is due, else a reap when enough waits.
    void CollectOrReap();
    bool CanCollect() const { return m_collectable; }
    ScriptObject* Global() const { return m_global; }
    ScriptObject* Root() const { return m_root; }
    int32_t Version() const { return m_version; }

    // The global object: a new object that gets ASnative and ASconstructor, the root classes
    // Object and Function, NaN and Infinity, and then whatever the library movie's actions bind;
    // afterwards none of its variables is enumerable and "_global" is not one of them.
    void InitGlobalObject();
    bool BuildingGlobalObject() const { return m_buildingGlobal; }
    // The global object of the running context: one per security domain (movies below version 7
    // share their superdomain's), one per context without domains; the first one built, before
    // any context was given, goes to the first context given. With create, a missing one is
    // built; null without a running context.
    ScriptObject* GetGlobalObject(bool create);
    size_t GlobalObjectCount() const { return m_globals.size(); }
    // Calls visit once for every global object built so far, with the running code a context
    // that sees it, in the order of the player's context table; one that no context of the table
    // sees (the running code's without a context of its own there) comes first.
    void ForEachGlobalObject(const std::function<void(ScriptObject* global)>& visit);
    // Runs the action blocks of a movie's tags (code 12) at once as library code: the global
    // object is their timeline and scope. A broken tag list aborts after the blocks before it ran.
    void RunLibraryActions(const uint8_t* movie, int32_t length);
    // Gives the object the class of the global constructor of that name: its "constructor" and
    // its __proto__ (the class's prototype). Nothing when the global is not an object.
    void SetObjectClass(ScriptObject* object, const char* className, bool isFunction);
    // The constructors registered for symbol export names (names compare by the root movie's
    // rule), one table per running context; a null constructor unregisters. False without a
    // running context.
    bool RegisterClass(const std::string& name, ScriptObject* constructor);
    bool UnregisterClass(const std::string& name) { return RegisterClass(name, nullptr); }
    ScriptObject* RegisteredClass(const std::string& name);
    // The running context's table of constructors by name (null when it has none yet).
    const ScriptVariableTable* GetRegisteredClasses() const;
    // A clip a timeline placed, before its first frame: its construct blocks, the construction of
    // a symbol's registered class (ConstructClipObject) and its initialize blocks wait in the
    // construct queue; its load (the class's onLoad, then the load blocks) goes to the action
    // list ahead of the clip's own frame actions.
    void ClipPlaced(ScriptThread* clip);
    void ConstructClipObject(ScriptThread* clip);
    // Queues a clip event (a ClipEventIndex value) whose handler is called when its turn comes:
    // "onChanged" and "onScroller" go to the clip's listeners with the clip, every other
    // handler is called on the clip without arguments.
    void QueueEventHandler(ScriptThread* clip, int32_t eventKind);
    // Queues "onChanged" or "onScroller" of a text field on its timeline's turn: the field's
    // object (held until then) broadcasts it to its listeners with itself.
    void QueueFieldEvent(ScriptThread* timeline, ScriptObject* field, int32_t eventKind);
    // A clip's timeline event: the enter frame queues the clip's handler, then its blocks; the
    // unload runs them at once, while the clip is still there.
    void ClipTimelineEvent(ScriptThread* clip, int32_t eventKind);
    // The class-id cache of the native classes: an index, -1 for an id without a class, or
    // kClassNotCached.
    int32_t CachedNativeClass(uint32_t classId) const {
        auto found = m_classCache.find(classId);
        return found != m_classCache.end() ? found->second : kClassNotCached;
    }
    void CacheNativeClass(uint32_t classId, int32_t index) { m_classCache[classId] = index; }
    // What a native class keeps per interpreter (null until the class stores something); the
    // interpreter owns it.
    std::unique_ptr<ScriptNativeData>& NativeClassState(uint32_t classId) { return m_classState[classId]; }
    // Restarts the time-out clock when no script runs, so that each input event gets a budget of
    // its own.
    void RestartTimeoutClock();
    bool Running() const { return m_running; }

    // Conversions by the running version's rules; objects run their valueOf / toString.
    double ToNumber(ScriptAtom a);
    std::string ToString(ScriptAtom a);
    bool ToBoolean(ScriptAtom a);
    // Appends to a text being built, unless the text would pass kMaxStringBytes: then nothing is
    // copied, scripts stop and the result is false.
    bool AppendText(std::string* text, std::string_view more);
    int32_t ToInt32(ScriptAtom a);
    // As ToString, except that an object other than a String object gives the empty text with a
    // trace line (string parameters of natives).
    std::string ToStringChecked(ScriptAtom a);
    // The object an atom denotes: itself, a clip's script object, a String object around a
    // string; null for anything else.
    ScriptObject* ToObject(ScriptAtom a);
    // As ToObject, refusing numbers, strings and booleans with a trace line.
    ScriptObject* ToObjectStrict(ScriptAtom a);
    // While one lives, conversions asked from outside a run follow the root movie's version and a
    // toString they call runs as a run of its own (the root timeline its record, its own
    // time-out). Inside a run it changes nothing.
    class OutsideRun {
    public:
        explicit OutsideRun(ActionInterpreter* in);
        ~OutsideRun();
        OutsideRun(const OutsideRun&) = delete;
        OutsideRun& operator=(const OutsideRun&) = delete;

    private:
        ActionInterpreter* m_in;
        bool m_outside;
        int32_t m_savedVersion;
        std::optional<EnterSecurityContext> m_enter;
    };
    ScriptAtom ToPrimitive(ScriptAtom a, bool stringHint);
    ScriptAtom NewNumber(double d) { return m_heap.FromNumber(d); }
    ScriptAtom NewString(std::string s) { return m_heap.NewString(std::move(s)); }

    ScriptObject* NewObject();
    // A new Array (length 0) with room for this many elements.
    ScriptObject* NewArray(uint32_t capacity = 0);
    // A new Array of the values, in order.
    ScriptObject* NewArrayOf(const ScriptAtom* values, uint32_t count);
    // An Array has `length` and one more slot before its elements: __proto__.
    static constexpr uint32_t kArraySlotsBesideElements = 3;
    ScriptObject* NewFunction(NativeProc proc, int32_t id);
    void SetMethods(ScriptObject* target, const char* names, NativeProc proc, int32_t firstId);
    ScriptAtom GetMember(ScriptAtom object, const ScriptString* name);
    // A script's member read: a name the object and its prototypes lack is asked of their __resolve.
    ScriptAtom GetMemberResolving(ScriptAtom object, const ScriptString* name);
    // The player's read of one object's variable (CorePlayer::GetVariable): names compared exactly
    // or by the running content's rule.
    ScriptObject* MakeArgumentsObject(ScriptObject* callee, ScriptObject* caller, const std::vector<ScriptAtom>& args);
    bool ReadObjectVariable(ScriptObject* o, const ScriptString* name, bool exact, bool resolve, ScriptAtom* out,
                            ScriptObject** foundIn);
    // The full path a clip's own variable is bound to (null: none yet, or no such variable).
    const ScriptString* StoredFullPath(ScriptObject* o, const char* name);
    // The player's table of bound values: the full paths of clip variables while text fields are
    // bound, each with the box its slot holds. A read gives the variable's value (false when the
    // path has no entry, or its clip or slot went: the entry goes then).
    bool ReadBoundValue(const std::string& path, ScriptAtom* out);
    size_t BoundValueCount() const { return m_boundValues.LiveEntries(); }
    // The variables of clips no longer shown are unbound and leave the table.
    void DropBoundValuesOfRemovedClips();
    void SetMember(ScriptAtom object, const ScriptString* name, ScriptAtom value);
    ScriptAtom GetMember(ScriptAtom object, const char* name) { return GetMember(object, m_heap.Intern(name)); }
    void SetMember(ScriptAtom object, const char* name, ScriptAtom value) {
        SetMember(object, m_heap.Intern(name), value);
    }
    // Object.watch, unwatch and addProperty: false when the name or the functions do not fit.
    bool AddWatch(ScriptObject* object, const ScriptString* name, ScriptAtom callback, ScriptAtom userData);
    bool RemoveWatch(ScriptObject* object, const ScriptString* name);
    bool AddGetterSetter(ScriptObject* object, const ScriptString* name, ScriptAtom getter, ScriptAtom setter);
    const ScriptString* Intern(const std::string& name) { return m_heap.Intern(name); }
    // Whether the object or a prototype holds a variable of the name visible to running code.
    bool HasMember(ScriptObject* object, const char* name) {
        return FindVariable(object, m_heap.Intern(name), nullptr) != nullptr;
    }
    // Calls a function value; false when the call threw (the thrown value stays pending). The
    // result stays collectable: a caller that keeps it past the script's next run holds it
    // (ScriptObjectHold, or a record that marks it).
    bool Call(ScriptAtom function, ScriptAtom thisAtom, ScriptAtom* args, int32_t argc, ScriptAtom* result);
    // Call under the name the engine's own conversions and natives use.
    bool CallForValue(ScriptAtom function, ScriptAtom thisAtom, ScriptAtom* args, int32_t argc, ScriptAtom* result);
    bool InstanceOf(ScriptAtom object, ScriptAtom constructor);
    bool CaseSensitive() const { return m_version >= 7; }
    // Whether a variable's version bits let content of the version see it.
    static bool VisibleToVersion(uint16_t flags, int32_t version);
    void Trace(const std::string& line);
    // A trace line to the sink, or behind the prefix to PlayerTrace within the trace budget.
    // content: the movie's own trace, which goes out through the player when there is one.
    void EmitTrace(const char* prefix, const char* text, size_t length, bool content = false);
    void TraceDropped(int64_t lines, int64_t bytes);
    // While the library movie runs, the prototypes its classes have so far.
    ScriptObject* ArrayPrototype() { return m_arrayProto != nullptr ? m_arrayProto : ClassPrototype("Array"); }
    ScriptObject* StringPrototype() { return m_stringProto != nullptr ? m_stringProto : ClassPrototype("String"); }
    ScriptObject* ClassPrototype(const char* className);

private:
    struct Frame;
    // Whether the player has text fields bound to variables.
    bool FieldsAreBound() const;
    // "_level0/clip:name" for a clip object's variable; empty when its clip is gone.
    std::string FullPathOf(ScriptObject* clipObject, const ScriptString* name);
    // Binds the clip object's slot to its full path and enters it in the table of bound values.
    void BindToFullPath(ScriptObject* clipObject, ScriptVariable* v);
    // A store into an object's variable: the fields bound to it are marked for refresh, and a
    // clip's variable is bound to its full path.
    void NoteBoundStore(ScriptObject* o, const ScriptString* name);
    // The clip went: its variables are unbound and leave the table of bound values.
    void UnbindClipValues(ScriptObject* clipObject);
    // Marks the boxes of the table of bound values, dropping the entries no slot holds.
    void MarkBoundValues();
    // A removed variable leaves the table; the fields bound to it show the empty text.
    void NoteBoundRemoval(ScriptObject* o, const ScriptString* name, ScriptAtom bindingName);
    // x then y as one new text, copied once (see AppendText).
    bool JoinTexts(std::string_view x, std::string_view y, std::string* out);
    // The concatenation of the value under the top and the top, which both pops; false when it
    // would pass kMaxStringBytes.
    bool ConcatenateTop(std::string* out);
    // What one global object brings: itself and the prototypes natives give what they make.
    struct GlobalSet {
        ScriptObject* global = nullptr;
        ScriptObject* objectProto = nullptr;
        ScriptObject* functionProto = nullptr;
        ScriptObject* arrayProto = nullptr;
        ScriptObject* stringProto = nullptr;
    };
    // kCall: a call action left a called body on top of the frames, to run next in the same loop;
    // kEnter: the action opened a block (with, try) that runs next.
    enum RunStatus { kFell, kEnd, kReturn, kThrow, kStop, kCall, kEnter };
    struct Outcome {
        RunStatus status;
        int32_t pos;
    };

    // A queued block: its timeline by counted handle, its bytes in that timeline's movie data.
    struct ActionRecord {
        ScriptThreadHandle* thread;
        const uint8_t* code;
        int32_t length;
        int32_t version;
        int32_t eventKind = -1;               // a clip event whose handler is called before the code
        bool construct = false;               // the clip is constructed with its class before the code
        bool classLoad = false;               // the load handler is called only after a class constructed the clip
        ScriptObject* broadcaster = nullptr;  // a text field's object that broadcasts the event (held)
    };
    static constexpr size_t kActionListLimit = 4096;

    // own: the library movie's timeline object, first in the block's scope chain.
    void RunLibraryBlock(const uint8_t* code, int32_t length, ScriptObject* own);
    // SetMember's "scroll" of a string: scrolls the text field bound to the variable it names;
    // false when no field is bound there.
    bool ScrollBoundField(Frame& f, ScriptAtom object, const ScriptString* name, ScriptAtom value);
    // GetMember's "scroll" and "maxscroll" of such a string: the bound field's first visible line
    // and its last possible one, counted from 1; false when no field is bound there.
    bool ReadBoundFieldScroll(Frame& f, ScriptAtom object, const ScriptString* name, ScriptAtom* out);
    RichEdit* FieldBoundTo(Frame& f, ScriptAtom object, SObject** shown);
    bool SplitScrollVariable(const ScriptString* name, ScriptAtom* path, const ScriptString** member);
    std::string ShownMovieUrl(ScriptPlayer* movie);
    void RunRecord(const ActionRecord& record);
    void CallEventHandler(ScriptThread* clip, int32_t eventKind, ScriptObject* broadcaster);
    void ReleaseRecord(ActionRecord& record);
    void ReleaseQueues();
    bool RegistryCaseSensitive() const;
    void RunBlock(const uint8_t* code, int32_t length, int32_t version, ScriptThread* thread);
    RunStatus RunTimeline(const uint8_t* code, int32_t length, int32_t version, ScriptThread* thread);
    // Call: kCall when the frame's first block was pushed to run next.
    RunStatus CallFrame(Frame& f, ScriptAtom frameRef);
    // Makes f the frame of a timeline's block (its movie's context, the timeline as the record's,
    // the version), until LeaveTimeline.
    void EnterTimeline(Frame& f, const uint8_t* code, int32_t length, int32_t version, ScriptThread* thread);
    void LeaveTimeline(Frame& f);
    // Pushes the frame of the next record from `from` that may run (kCall), or ends the Call with
    // status when none is left.
    RunStatus RunCalledRecords(std::vector<ActionRecord>&& records, size_t from, RunStatus status);
    // Leaves the called record's frame on top, which ended with out, and goes on to the next record.
    RunStatus LeaveCalledRecord(Outcome out);
    // A frame of its own on top of the frames, its body's block open at its start.
    void PushFrame(std::unique_ptr<Frame> frame);
    // Runs a frame of timeline or library code to its end, with the bodies its calls push.
    Outcome RunFrame(Frame& f);
    // The loop: runs the frame on top and the bodies called from it until base is done. Script
    // calls switch frames here instead of nesting on the machine stack.
    Outcome RunFrames(Frame& base);
    // Runs the frame's actions until its body is done (its outcome) or a call pushed a body
    // (kCall); ended: the innermost block already ended with it (a called body's throw).
    Outcome RunBlocks(Frame& f, const Outcome* ended);
    // The innermost block ended with *out: true when its construct goes on in another of its blocks
    // (f.pos there), false when it is left and *out is what the enclosing block sees.
    bool EndBlock(Frame& f, Outcome* out);
    void LeaveScope(Frame& f, const Outcome& out);
    bool OpenTry(Frame& f, const uint8_t* data, int32_t length, int32_t next);
    Outcome Execute(Frame& f, int32_t pos, int32_t end);
    // inLoop: a call action's call, whose script body runs next in the caller's loop (kCall);
    // other callers get the body run to its end.
    RunStatus CallValue(ScriptAtom fn, ScriptAtom thisAtom, int32_t argc, bool construct, ScriptObject* super,
                        bool inLoop = false);
    // A called body on top of the frames; false when the call depth refused it. fromAction: called
    // by the body's own call action, so the caller holds nothing the collector cannot see.
    bool PushBody(ScriptObject* fn, ScriptAtom thisAtom, std::vector<ScriptAtom>&& given, ScriptObject* super,
                  bool fromAction, bool construct);
    // Leaves the body on top, which ended with out: its result (or the constructed object) is
    // pushed; kFell, or the throw or stop the caller goes on with.
    RunStatus LeaveBody(Outcome out);
    void Push(ScriptAtom a);
    ScriptAtom Pop();
    void Abort();
    bool Limit();
    // One call deeper; past the recursion limit scripts stop and the call is not made.
    bool EnterCall();
    // One native deeper, and back; *counted tells the leave whether the level was counted.
    bool EnterNativeCall(bool* counted);
    void LeaveNativeCall(bool counted);
    bool NativeDepthExceeded() const;
    bool NestingTooDeep() const;
    ScriptAtom Lookup(Frame& f, const ScriptString* name, bool* found);
    void Assign(Frame& f, const ScriptString* name, ScriptAtom value);
    bool SplitPath(Frame& f, const ScriptString* name, ScriptAtom* holder, const ScriptString** last);
    ScriptAtom ReadVariable(Frame& f, const ScriptString* name, bool* found);
    void WriteVariable(Frame& f, const ScriptString* name, ScriptAtom value);
    void TimelineFrame(Frame& f, ScriptThread* thread, int32_t version);
    class AtTimeline;
    // While one lives, the running code is the context's (null, or the running one: nothing
    // changes): its domain's global object and the player's current context; both come back
    // at its end.
    class InContext {
    public:
        InContext(ActionInterpreter* in, SecurityContext* context);
        ~InContext();
        InContext(const InContext&) = delete;
        InContext& operator=(const InContext&) = delete;

    private:
        ActionInterpreter* m_in;
        bool m_switched = false;
        SecurityContext* m_saved = nullptr;
        GlobalSet m_savedSet;
        const void* m_savedKey = nullptr;
        std::optional<EnterSecurityContext> m_enter;
    };
    // A clip or an object that the running code may not script.
    bool RefusedAccess(ScriptAtom object);
    // The running code's access to content of the context (not null) by the rule above.
    bool MayScriptContext(const SecurityContext* target) const;
    ScriptVariable* FindVariable(ScriptObject* o, const ScriptString* name, ScriptObject** holder);
    // A watch or setter call under its record's re-entry guard; false when the guard refused it
    // or the call failed (then *result is left alone).
    bool GuardedCall(ScriptWatch& record, ScriptObject* function, ScriptAtom thisAtom, ScriptAtom* args, int32_t argc,
                     bool warn, ScriptAtom* result);
    // Assignment to an Array keeps its length: an index at or past it raises it, `length` itself
    // sets it (deleting what lies beyond: then true, nothing more is stored), and old content's
    // numeric names raise it too.
    bool KeepArrayLength(ScriptObject* o, const ScriptString* name, ScriptAtom value);
    const ScriptString* NameOf(ScriptAtom a);
    // The string a push entry's bytes spell (from data[*at], which moves past the ending 0), or
    // null when the bytes run out.
    const ScriptString* PushedString(const uint8_t* data, int32_t length, int32_t* at);
    bool Equals(ScriptAtom a, ScriptAtom b);
    int32_t Less(ScriptAtom a, ScriptAtom b);
    bool MakeConstantPool(Frame& f, const uint8_t* data, int32_t length);
    // The running record's movie when its data holds the bytes, else null.
    ScriptPlayer* MovieHolding(const uint8_t* data, int32_t length) const;
    bool DefineFunction(Frame& f, const uint8_t* data, int32_t length, int32_t next, bool function2, int32_t* skip);
    void Enumerate(ScriptAtom value);
    std::string TypeOf(ScriptAtom a);
    // Clips: the target of timeline actions, the record's own, the object variables go to.
    ScriptThread* RecordThread() const;
    ScriptThread* CurrentTarget(const Frame& f) const;
    ScriptObject* TargetObject(const Frame& f);
    ScriptAtom TargetAtom(const Frame& f);
    ScriptThread* ParentClip(ScriptThread* clip) const;
    ScriptThread* ChildClip(ScriptThread* clip, const std::string& name, bool caseSensitive) const;
    ScriptThread* RootClip(ScriptThread* base) const;
    // A property, child clip or "_parent" of the clip by name; false when the name is none.
    bool ClipMember(ScriptThread* clip, const ScriptString* name, ScriptAtom* out);
    ScriptObject* ToObjectOrClip(ScriptAtom a);
    void SetTarget(Frame& f, const std::string& path);
    void GotoFrameAt(Frame& f, ScriptAtom frameRef, int32_t bias, bool play);
    void RemoveSprite(ScriptThread* clip);
    // The user-initiated flag and the requesting timeline of a request the code makes.
    void NoteRequestOrigin(Frame& f, URLRequest* request);
    void GetURL(Frame& f, const std::string& url, const std::string& target);
    void GetURL2(Frame& f, uint8_t flags, std::string url, std::string target);
    bool MakeLoadTarget(Frame& f, std::string* target, uint8_t* flags);
    // Whether the running code may replace the level's movie (-1: no level, it may).
    bool MayReplaceLevel(int32_t level) const;
    void PrintTarget(Frame& f, const std::string& url, std::string* target);
    std::string EncodeVariables(ScriptThread* clip);
    void PruneClips();
    // The words of this thread's stack from the caller's frame up (false: not here: a native
    // runs, or locals live off the stack).
    bool CaptureStackWords(std::vector<uintptr_t>* words);
    // Marks what the interpreter and the natives hold outside every object, and those words.
    void MarkRoots(const std::vector<uintptr_t>& words);
    void RenamePaths(ScriptThread* clip);
    ScriptThread* WalkTarget(ScriptThread* base, ScriptObject* startObject, const std::string& path, int32_t flags,
                             ScriptObject** object);
    // From this version _focusrect is a clip's own truth value (null: the stage's).
    static constexpr int32_t kFocusRectBooleanVersion = 6;
    // From this version _target honours _lockroot.
    static constexpr int32_t kLockRootVersion = 8;

    CorePlayer* m_player;
    ScriptHeap m_heap;
    // The string values pushed as literals, by the address of their bytes: a loop pushing the
    // same text makes one string, not one per run. An entry is used only while the bytes there
    // still spell its text.
    struct PushedLiteral {
        const uint8_t* at = nullptr;
        const ScriptString* text = nullptr;
    };
    static constexpr size_t kPushedLiterals = 512;
    std::array<PushedLiteral, kPushedLiterals> m_pushedLiterals{};
    // Pools of ConstantPool actions in movies' data, by movie: a block run again (a frame's
    // script, a loop of frames) takes the pool its action made before.
    MovieConstantPools m_moviePools;
    std::vector<ScriptAtom> m_stack;
    std::deque<ActionRecord> m_actionList;
    std::deque<ActionRecord> m_initActionList;
    // While a Call runs a frame, the blocks the player hands over are collected here.
    std::vector<ActionRecord>* m_called = nullptr;
    std::unordered_map<ScriptThreadHandle*, ScriptObject*> m_clips;
    // Full path names to the boxes the clips' slots hold (not counted: a box no slot holds any
    // more is an entry to drop). The boxes are marked while entered.
    ScriptVariableTable m_boundValues{kBoundValuesCapacity};
    static constexpr uint32_t kBoundValuesCapacity = 8;
    std::unordered_set<const void*> m_loading;
    std::shared_ptr<ScriptObjectHolds> m_nativeHolds = std::make_shared<ScriptObjectHolds>();
    std::unordered_map<uint32_t, int32_t> m_classCache;
    std::unordered_map<uint32_t, std::unique_ptr<ScriptNativeData>> m_classState;
    // A context's registered constructors by interned name, each held while registered; the
    // holds go back when the table goes.
    struct ClassTable {
        static constexpr uint32_t kInitialEntries = 16;
        explicit ClassTable(std::shared_ptr<ScriptObjectHolds> holds) : holds(std::move(holds)) {}
        ~ClassTable();
        ClassTable(const ClassTable&) = delete;
        ClassTable& operator=(const ClassTable&) = delete;
        ScriptVariableTable names{kInitialEntries};
        std::shared_ptr<ScriptObjectHolds> holds;
    };
    std::unordered_map<const SecurityContext*, std::unique_ptr<ClassTable>> m_registeredClasses;
    // By the domain that owns them (a context without domains: the context).
    std::unordered_map<const void*, GlobalSet> m_globals;
    const void* m_globalKey = nullptr;
    bool m_globalClaimed = false;
    const void* GlobalKeyOf(const SecurityContext* context) const;
    void SelectGlobalObject();
    bool AnyRegisteredClass() const;
    std::deque<ActionRecord> m_constructList;
    // While a placement hands over its construct and initialize blocks, they go here.
    std::deque<ActionRecord>* m_queueInto = nullptr;
    // Clips a registered class constructed whose load has not run yet (counted handles).
    std::unordered_set<ScriptThreadHandle*> m_classConstructed;
    bool m_buildingGlobal = false;
    ScriptThreadHandle* m_recordThread = nullptr;
    SecurityContext* m_context = nullptr;
    SecurityContext* m_levelContext = nullptr;
    ScriptAtom m_thrown;
    ScriptObject* m_global = nullptr;
    ScriptObject* m_root = nullptr;
    ScriptObject* m_runningFunction = nullptr;  // the interpreted function whose body runs
    ScriptObject* m_objectProto = nullptr;
    ScriptObject* m_functionProto = nullptr;
    ScriptObject* m_arrayProto = nullptr;
    ScriptObject* m_stringProto = nullptr;
    TraceSink m_traceSink = nullptr;
    void* m_traceContext = nullptr;
    TraceRateLimit m_traceLimit{&ClockMs};
    int32_t m_version = 10;
    int32_t m_callDepth = 0;
    int32_t m_recursionLimit = kRecursionLimit;
    int32_t m_nesting = 0;
    int32_t m_timeoutMs = kTimeoutMs;
    TimeoutQuestion m_timeoutQuestion = nullptr;
    void* m_timeoutContext = nullptr;
    bool m_askingTimeout = false;
    bool m_overrideTraced = false;
    uint16_t m_actionCounter = 0;
    uint64_t m_budget = 0;
    uint64_t m_actions = 0;
    int64_t m_startMs = 0;    // the time-out's clock: the start of the current run
    int64_t m_createdMs = 0;  // GetTime's origin: when the player's engine was made
    uint32_t m_random = 0x2545F491;
    bool m_aborted = false;
    bool m_scriptStop = false;
    bool m_running = false;
    // The frames running, innermost last; m_owned owns those of called bodies and called frames.
    std::vector<Frame*> m_frames;
    std::vector<std::unique_ptr<Frame>> m_owned;
    // Whether every caller of the running code is the interpreter's own: a timeline block run by
    // the player and the script calls made from it (natives, handlers and outside calls hold values
    // in records of their own).
    bool m_collectable = false;
    // Set by a call action (or a caller that keeps no values) for the call it makes.
    bool m_callFromAction = false;
    // A call whose caller keeps no values: its code may collect.
    bool CallCollecting(ScriptAtom function, ScriptAtom thisAtom, ScriptAtom* args, int32_t argc, ScriptAtom* result);
    bool m_protoChainOverflow = false;
    bool m_clipEventsNamed = false;
    // The clip event an "on..." name names by the content's case rule, else -1.
    int32_t ClipEventOfName(const ScriptString* name);
    // A variable of the name was made on the object (or is gone): its clip-event bit follows.
    void NoteHandlerName(ScriptObject* object, const ScriptString* name, bool defined);
    void NotePrototypeChain(const ScriptObject* object);
    bool RemoveVariable(ScriptObject* object, const ScriptString* name);
    // The element helpers assign and delete as script does.
    friend class ScriptObject;
    bool DeleteNearest(const ScriptScopeEntry* scope, const ScriptString* name);
};
