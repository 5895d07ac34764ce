#include "core/sdoactions/ActionInterpreter.h"

#include "core/sdoactions/ActionBytes.h"
#include "core/sdoactions/ActionFrame.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <pthread.h>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/RuntimeLog.h"
#include "core/ZorvelString.h"
#include "core/player/PlayerSound.h"
#include "core/sdoactions/ActionCodes.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeArrayObject.h"
#include "core/sdoactions/NativeDateObject.h"
#include "core/sdoactions/NativeStringObject.h"
#include "core/sdoactions/NumericStrings.h"
#include "core/sndmix/CoreSoundMix.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlatformEncoding.h"
#include "platform/PlayerTrace.h"
#include "standins/NumberParse.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

constexpr int32_t kMaxProtoLevels = ActionInterpreter::kMaxProtoLinks;
// The last version whose arrays also grow for names that only read as numbers ("05").
constexpr int32_t kLooseIndexNameVersion = 6;
// Strings are UTF-8 from this version on, in the system code page before.
constexpr int32_t kFirstUnicodeVersion = 6;
constexpr int kDecimalRadix = 10;
// How deep a watch or setter may call itself again (content of version 7 and later).
constexpr uint8_t kMaxWatchDepth = 64;

// DefineFunction2 flags.
constexpr uint16_t kPreloadThis = 0x0001;
constexpr uint16_t kSuppressThis = 0x0002;
constexpr uint16_t kPreloadArguments = 0x0004;
constexpr uint16_t kSuppressArguments = 0x0008;
constexpr uint16_t kPreloadSuper = 0x0010;
constexpr uint16_t kSuppressSuper = 0x0020;
constexpr uint16_t kPreloadRoot = 0x0040;
constexpr uint16_t kPreloadParent = 0x0080;
constexpr uint16_t kPreloadGlobal = 0x0100;

// Try flags.
constexpr uint8_t kTryHasCatch = 0x01;
constexpr uint8_t kTryHasFinally = 0x02;
constexpr uint8_t kTryCatchInRegister = 0x04;

constexpr uint8_t kObjectSuper = 99;  // a super reference: its primitive is the this, element 0 the constructor

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

int64_t ActionInterpreter::ClockMs() { return NowMs(); }

ActionInterpreter::ActionInterpreter(CorePlayer* player) : m_player(player), m_heap(player) {
    m_heap.SetVersionSource(&m_version);
    m_startMs = NowMs();
    m_createdMs = m_startMs;
    InitGlobalObject();
}

ActionInterpreter::~ActionInterpreter() {
    ReleaseQueues();
    for (auto& clip : m_clips) clip.first->Release();
    // Records that outlive the engine let go of objects that went with it.
    m_nativeHolds->EngineGone();
}

namespace {
void QueueActionsEntry(void* context, ScriptThread* thread, const uint8_t* actions, int32_t length) {
    ActionInterpreter* in = static_cast<ActionInterpreter*>(context);
    ScriptPlayer* movie = thread != nullptr ? thread->GetScriptPlayer() : nullptr;
    in->QueueAction(thread, actions, length, movie != nullptr ? movie->GetDwzVersion() : in->Version());
}

void QueueInitActionsEntry(void* context, ScriptThread* thread, const uint8_t* actions, int32_t length) {
    ActionInterpreter* in = static_cast<ActionInterpreter*>(context);
    ScriptPlayer* movie = thread != nullptr ? thread->GetScriptPlayer() : nullptr;
    in->QueueInitAction(thread, actions, length, movie != nullptr ? movie->GetDwzVersion() : in->Version());
}

void ClipPlacedEntry(void* context, ScriptThread* clip) { static_cast<ActionInterpreter*>(context)->ClipPlaced(clip); }
void ClipTimelineEventEntry(void* context, ScriptThread* clip, int32_t eventKind) {
    static_cast<ActionInterpreter*>(context)->ClipTimelineEvent(clip, eventKind);
}
void ScriptLimitsRead(void* context, int32_t recursionDepth, int32_t timeoutSeconds) {
    static_cast<ActionInterpreter*>(context)->SetScriptLimits(recursionDepth, timeoutSeconds);
}
}  // namespace

void ActionInterpreter::Attach(ScriptPlayer* movie) {
    if (movie == nullptr) return;
    movie->SetActionEntry(&QueueActionsEntry, this);
    movie->SetInitActionEntry(&QueueInitActionsEntry, this);
    movie->SetClipEntry(&ClipPlacedEntry, this);
    movie->SetClipEventEntry(&ClipTimelineEventEntry, this);
    movie->SetScriptLimitsEntry(&ScriptLimitsRead, this);
}

ScriptObject* ActionInterpreter::NewObject() {
    ScriptObject* o = m_heap.Adopt(new ScriptObject);
    o->SetProto(m_objectProto);
    return o;
}

ScriptObject* ActionInterpreter::NewArray(uint32_t capacity) {
    ScriptObject* o = m_heap.Adopt(new ScriptObject(kObjectArray, capacity + kArraySlotsBesideElements));
    o->SetProto(ArrayPrototype());
    o->Add(m_heap.LengthName(), ScriptAtom::FromInlineInt(0), kVarDontEnum | kVarDontDelete);
    return o;
}

ScriptObject* ActionInterpreter::NewArrayOf(const ScriptAtom* values, uint32_t count) {
    ScriptObject* o = NewArray(count);
    // A new array has nothing that could hear the stores: its variables are made directly.
    for (uint32_t i = 0; i < count; ++i) o->Add(m_heap.IndexName(i), values[i], 0);
    if (count != 0) o->AssignSlot(o->FindOwn(m_heap.LengthName(), true), m_heap.FromUInt(count));
    return o;
}

ScriptObject* ActionInterpreter::NewFunction(NativeProc proc, int32_t id) {
    ScriptObject* o = m_heap.Adopt(new ScriptFunctionObject);
    o->SetProto(m_functionProto);
    o->m_isFunction = true;
    o->m_native = proc;
    o->m_nativeId = id;
    return o;
}

void ActionInterpreter::SetMethods(ScriptObject* target, const char* names, NativeProc proc, int32_t firstId) {
    std::string all = names;
    size_t at = 0;
    int32_t id = firstId;
    while (at <= all.size()) {
        size_t comma = all.find(',', at);
        if (comma == std::string::npos) comma = all.size();
        target->Add(m_heap.Intern(all.substr(at, comma - at)), ScriptAtom::FromObjectPtr(NewFunction(proc, id++)),
                    kVarDontEnum | kVarDontDelete);
        at = comma + 1;
    }
}

void ActionInterpreter::Trace(const std::string& line) { EmitTrace("", line.c_str(), line.size()); }

void ActionInterpreter::EmitTrace(const char* prefix, const char* text, size_t length, bool content) {
    if (m_traceSink != nullptr) {
        m_traceSink(m_traceContext, std::string(text, length));
        return;
    }
    int64_t droppedLines = 0, droppedBytes = 0;
    const bool admitted = m_traceLimit.Admit(length, &droppedLines, &droppedBytes);
    TraceDropped(droppedLines, droppedBytes);
    if (!admitted) return;
    if (content && m_player != nullptr)
        m_player->Trace(text, true);
    else
        PlayerTrace("%s%s\n", prefix, text);
}

void ActionInterpreter::TraceDropped(int64_t lines, int64_t bytes) {
    if (lines > 0)
        PlayerTrace("Warning: trace over its limit: %lld lines (%lld bytes) dropped\n", static_cast<long long>(lines),
                    static_cast<long long>(bytes));
}

void ActionInterpreter::StopAtLimit(const char* limit) {
    if (!m_scriptStop && !m_aborted) Trace(std::string("Warning: script stopped at its ") + limit + " limit");
    m_scriptStop = true;
}

void ActionInterpreter::Abort() {
    if (!m_aborted) Trace("Warning: corrupted DWZ");
    m_aborted = true;
    if (m_player != nullptr) m_player->Abort();
}

void ActionInterpreter::Push(ScriptAtom a) {
    if (m_stack.size() >= kStackLimit) {
        StopAtLimit("stack size");
        return;
    }
    m_stack.push_back(a);
}

ScriptAtom ActionInterpreter::Pop() {
    if (m_stack.empty()) {
        Trace("Warning, ZorvelScriptStack underflow");
        return ScriptAtom::Undefined();
    }
    ScriptAtom a = m_stack.back();
    m_stack.pop_back();
    return a;
}

// The time-out (once per 65,536 actions) and the fuzzing budget.
bool ActionInterpreter::Limit() {
    if (m_scriptStop || m_aborted) return true;
    ++m_actions;
    if (m_budget != 0 && m_actions >= m_budget) StopAtLimit("action budget");
    if (m_heap.Bytes() > kHeapLimit && !(m_collectable && CollectValues() && m_heap.Bytes() <= kHeapLimit))
        StopAtLimit("heap size");
    if (++m_actionCounter == 0 && !m_askingTimeout) {
        const int32_t timeout = ScriptTimeoutMs();
        if (NowMs() - m_startMs >= timeout) {
            m_askingTimeout = true;
            // No frame comes due while the user is asked.
            if (m_player != nullptr) m_player->PauseFrameTimer();
            const bool stop = m_timeoutQuestion != nullptr ? m_timeoutQuestion(m_timeoutContext)
                                                           : m_player == nullptr || m_player->AskStopSlowScript();
            if (m_player != nullptr) m_player->ResumeFrameTimer();
            m_askingTimeout = false;
            if (stop) {
                char text[48];
                std::snprintf(text, sizeof text, "actionOverflow %.2fs", static_cast<double>(timeout) / 1000.0);
                Trace(text);
                m_scriptStop = true;
            } else {
                m_startMs = NowMs();
            }
        }
    }
    return m_scriptStop;
}

bool ActionInterpreter::EnterCall() {
    if (++m_callDepth <= RecursionLimit()) return true;
    --m_callDepth;
    StopAtLimit("recursion depth");
    return false;
}

void ActionInterpreter::ResumeScripts() {
    if (m_running) return;
    m_scriptStop = false;
    // The natives' recursion flag stops scripts as the other limits do, and goes with them.
    if (m_player != nullptr) m_player->actionDepthExceeded = false;
}

bool ActionInterpreter::EnterNativeCall(bool* counted) {
    // Without a player natives count among the calls.
    if (m_player == nullptr) return *counted = EnterCall();
    // The player counts natives nested in each other (a native calling back into script that calls
    // a native again); at its limit the recursion flag is set, and this call still runs.
    if (m_player->actionDepth + 1 < m_player->actionDepthLimit) {
        ++m_player->actionDepth;
        *counted = true;
    } else {
        m_player->actionDepthExceeded = true;
    }
    return true;
}

void ActionInterpreter::LeaveNativeCall(bool counted) {
    if (m_player == nullptr) {
        if (counted) --m_callDepth;
        return;
    }
    // Only a level that was counted is given back: the count never drifts below its callers'.
    if (counted) --m_player->actionDepth;
    if (m_player->actionDepthExceeded) StopAtLimit("recursion depth");
}

bool ActionInterpreter::NativeDepthExceeded() const { return m_player != nullptr && m_player->actionDepthExceeded; }

int32_t ActionInterpreter::RecursionLimit() const {
    return m_player != nullptr ? m_player->actionDepthLimit : m_recursionLimit;
}

void ActionInterpreter::SetScriptLimits(int32_t recursionDepth, int32_t timeoutSeconds) {
    m_recursionLimit = recursionDepth;
    if (m_player != nullptr) m_player->actionDepthLimit = static_cast<uint16_t>(recursionDepth);
    m_timeoutMs = timeoutSeconds * 1000;
}

int32_t ActionInterpreter::ScriptTimeoutMs() {
    const int32_t timeout = std::clamp(m_timeoutMs, 0, kMaxTimeoutMs);
    const CoreGlobals* globals = m_player != nullptr ? m_player->globals() : nullptr;
    const int32_t configured = globals != nullptr ? globals->settings().scriptStuckTimeoutMs : 0;
    if (configured <= 0) return timeout;
    if (!m_overrideTraced) {
        m_overrideTraced = true;
        char text[112];
        std::snprintf(text, sizeof text, "SetScriptStuckTimeout: overriding stuck timeout %d with tqs.cfg timeout %d!",
                      timeout / 1000, configured / 1000);
        Trace(text);
    }
    return configured;
}

void ActionInterpreter::DoActions(const uint8_t* code, int32_t length, int32_t version, ScriptThread* thread) {
    if (m_scriptStop || m_aborted || code == nullptr || length <= 0) return;
    if (m_running) return;
    // The time-out counts from the outermost run.
    m_startMs = NowMs();
    m_actionCounter = 0;
    const zvm::TelemetrySpan span(m_player != nullptr ? m_player->telemetry : nullptr, ".as.doactions");
    RunBlock(code, length, version, thread);
    PruneClips();
    // What the run's last second dropped is told at its end.
    int64_t droppedLines = 0, droppedBytes = 0;
    m_traceLimit.TakeDropped(&droppedLines, &droppedBytes);
    TraceDropped(droppedLines, droppedBytes);
}

void ActionInterpreter::EnterRunningContext(std::optional<EnterSecurityContext>* scope) {
    if (m_player != nullptr && m_context != nullptr) scope->emplace(m_player, m_context);
}

void ActionInterpreter::RunBlock(const uint8_t* code, int32_t length, int32_t version, ScriptThread* thread) {
    std::optional<EnterSecurityContext> enter;
    EnterRunningContext(&enter);
    m_running = true;
    // The player runs the block: nothing above it holds values.
    const bool outerCollectable = std::exchange(m_collectable, true);
    // A throw that leaves the outermost run is dropped.
    if (RunTimeline(code, length, version, thread) == kThrow) m_thrown = ScriptAtom::Undefined();
    if (m_scriptStop) m_stack.clear();
    CollectOrReap();
    m_collectable = outerCollectable;
    m_running = false;
}

ActionInterpreter::RunStatus ActionInterpreter::RunTimeline(const uint8_t* code, int32_t length, int32_t version,
                                                            ScriptThread* thread) {
    Frame f;
    EnterTimeline(f, code, length, version, thread);
    const Outcome out = RunFrame(f);
    LeaveTimeline(f);
    return out.status;
}

void ActionInterpreter::EnterTimeline(Frame& f, const uint8_t* code, int32_t length, int32_t version,
                                      ScriptThread* thread) {
    // Timeline code runs in its movie's context.
    f.timeline = std::make_unique<Frame::Timeline>(this, ContextOfClip(thread));
    Frame::Timeline& t = *f.timeline;
    t.savedRecord = m_recordThread;
    t.savedVersion = m_version;
    // The record's timeline by counted handle: the block may remove its own clip.
    m_recordThread = thread != nullptr ? thread->GetHandle() : nullptr;
    m_version = version;
    TimelineFrame(f, thread, version);
    f.code = code;
    f.length = length;
    f.registers = t.registers;
    f.registerCount = Frame::Timeline::kRegisters;
    f.pool = &t.pool;
}

void ActionInterpreter::LeaveTimeline(Frame& f) {
    if (m_recordThread != nullptr) m_recordThread->Release();
    m_recordThread = f.timeline->savedRecord;
    m_version = f.timeline->savedVersion;
    f.timeline.reset();
}

// Call: the frame's blocks run at once as code of its timeline, then this block goes on.
ActionInterpreter::RunStatus ActionInterpreter::CallFrame(Frame& f, ScriptAtom frameRef) {
    ScriptThread* t = CurrentTarget(f);
    if (t == nullptr || m_player == nullptr) return kFell;
    std::string text = ToString(frameRef);
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        if (colon > 0) t = FindTarget(t, text.substr(0, colon));
        text = text.substr(colon + 1);
    }
    if (t == nullptr) return kFell;
    int32_t frame = t->FindLabel(text.c_str(), 0, CaseSensitive());
    if (frame < 0) {
        const double n = std::trunc(ToNumber(NewString(text)));
        frame = std::isfinite(n) && n >= 1 && n <= 65536 ? static_cast<int32_t>(n) - 1 : -1;
    }
    if (frame < 0) return kFell;
    // Frames that call each other meet the call depth.
    if (!EnterCall()) return kStop;
    // The player hands the frame's blocks to the action entry; they are taken from there.
    std::vector<ActionRecord> called;
    std::vector<ActionRecord>* outer = m_called;
    m_called = &called;
    m_player->CallFrame(t, frame);
    m_called = outer;
    return RunCalledRecords(std::move(called), 0, kFell);
}

// The records a Call runs go one after another, each as a frame of its own in the loop; the Call
// ends once they are done or one stopped the scripts.
ActionInterpreter::RunStatus ActionInterpreter::RunCalledRecords(std::vector<ActionRecord>&& records, size_t from,
                                                                 RunStatus status) {
    for (size_t i = from; i < records.size(); ++i) {
        const ActionRecord& record = records[i];
        if (status == kFell && record.thread->thread != nullptr && !m_scriptStop && !m_aborted) {
            auto frame = std::make_unique<Frame>();
            EnterTimeline(*frame, record.code, record.length, record.version, record.thread->thread);
            frame->timeline->called = std::move(records);
            frame->timeline->calledIndex = i;
            PushFrame(std::move(frame));
            return kCall;
        }
        record.thread->Release();
    }
    --m_callDepth;
    return status;
}

ActionInterpreter::RunStatus ActionInterpreter::LeaveCalledRecord(Outcome out) {
    m_frames.pop_back();
    std::unique_ptr<Frame> frame = std::move(m_owned.back());
    m_owned.pop_back();
    std::vector<ActionRecord> records = std::move(frame->timeline->called);
    const size_t index = frame->timeline->calledIndex;
    LeaveTimeline(*frame);
    frame.reset();
    RunStatus status = out.status;
    // A throw in the called frame ends there.
    if (status == kThrow) m_thrown = ScriptAtom::Undefined(), status = kFell;
    if (status != kStop) status = kFell;
    records[index].thread->Release();
    return RunCalledRecords(std::move(records), index + 1, status);
}

namespace {

struct StackBounds {
    uintptr_t lowest = 0;  // 0: not known
    uintptr_t top = 0;
    size_t reserve = 0;
};

// This thread's stack, read once per thread.
const StackBounds& ThreadStack() {
    thread_local const StackBounds bounds = [] {
        StackBounds b;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return b;
        void* base = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &base, &size) == 0 && base != nullptr && size != 0) {
            b.lowest = reinterpret_cast<uintptr_t>(base);
            b.top = b.lowest + size;
            b.reserve = std::min(ActionInterpreter::kStackReserve, size / 4);
        }
        pthread_attr_destroy(&attr);
        return b;
    }();
    return bounds;
}

}  // namespace

bool ActionInterpreter::NestingTooDeep() const {
    const StackBounds& stack = ThreadStack();
    // The frame's own address, also where locals live elsewhere (a sanitizer's fake stack).
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (here <= stack.lowest || here >= stack.top) return m_nesting > kNestingLimit;
    return m_nesting > kMaxNesting || here - stack.lowest < stack.reserve;
}

bool ActionInterpreter::CollectValues() {
    std::vector<uintptr_t> words;
    if (!CaptureStackWords(&words)) return false;
    MarkRoots(words);
    m_heap.MarkObjects();
    m_heap.Sweep();
    return true;
}

bool ActionInterpreter::ReapValues() {
    // One copy of the stack for the reap and its check: a word that changes between two reads
    // (a spill of the frames above) would make them see different roots.
    std::vector<uintptr_t> words;
    if (!CaptureStackWords(&words)) return false;
    if (ScriptHeap::kReapChecked) {
        m_heap.BeginReapCheck();
        MarkRoots(words);
        m_heap.EndReapCheck();
    }
    m_heap.BeginReap();
    MarkRoots(words);
    m_heap.Reap();
    return true;
}

void ActionInterpreter::CollectOrReap() {
    if (m_heap.WantsCollection())
        CollectValues();
    else if (m_heap.WantsReap())
        ReapValues();
}

bool ActionInterpreter::CaptureStackWords(std::vector<uintptr_t>* words) {
    // The words of the callers' frames, spilled registers among them, are read from here up.
    jmp_buf registers;
    (void)setjmp(registers);
    const StackBounds& stack = ThreadStack();
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // Locals that live elsewhere (a sanitizer's fake stack) could not be found.
    if (!m_collectable || here <= stack.lowest || here >= stack.top) return false;
    ScriptHeap::CopyWords(&registers, reinterpret_cast<const void*>(stack.top), words);
    return true;
}

void ActionInterpreter::MarkRoots(const std::vector<uintptr_t>& words) {
    m_heap.MarkWords(words.data(), words.data() + words.size());
    m_heap.Mark(m_stack);
    m_heap.Mark(m_thrown);
    m_heap.Mark(m_runningFunction);
    DropBoundValuesOfRemovedClips();
    MarkBoundValues();
    for (const Frame* f : m_frames) {
        m_heap.Mark(f->function);
        m_heap.Mark(f->activation);
        for (const ScriptScopeEntry* e = f->scope.get(); e != nullptr; e = e->Next()) m_heap.Mark(e->Object());
        m_heap.Mark(f->thisAtom);
        m_heap.MarkClip(f->target);
        if (f->pool != nullptr) m_heap.Mark(*f->pool);
        if (f->args != nullptr) m_heap.Mark(*f->args);
        for (int32_t i = 0; i < f->registerCount; ++i) m_heap.Mark(f->registers[i]);
        // What a finally block goes on with afterwards, and the names catch blocks will bind.
        for (const Frame::Block& b : f->blocks) {
            m_heap.Mark(b.thrown);
            m_heap.Mark(b.returned);
            if (b.catchName != nullptr) m_heap.MarkString(b.catchName);
        }
    }
    for (const PushedLiteral& literal : m_pushedLiterals)
        if (literal.text != nullptr) m_heap.MarkString(literal.text);
    for (const auto& [id, state] : m_classState)
        if (state != nullptr) state->MarkValues(m_heap);
    // The player's requests name their receivers by address until they are answered.
    for (const void* receiver : m_loading) m_heap.Mark(static_cast<ScriptObject*>(const_cast<void*>(receiver)));
    m_nativeHolds->Mark(m_heap);
    // Clips still shown keep their objects; those of clips gone are left to what reaches them.
    PruneClips();
    for (const auto& [handle, object] : m_clips) m_heap.Mark(object);
}

// --- Conversions -------------------------------------------------------------------------------

namespace {
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

double ParseNumber(const std::string& text, int32_t version) {
    const char* s = SkipBlanks(text.c_str());
    double bad = version >= 5 ? std::nan("") : 0.0;
    if (*s == 0) return bad;
    const char* end = nullptr;
    double d = 0;
    if (version >= 6 && IsHexNumberString(s)) {
        // Read after the prefix in doubles, so long texts lose precision rather than wrap.
        bool negative = false;
        const char* digits = SkipSign(s, &negative) + 2;
        end = digits;
        while (IsHexDigit(*end)) ++end;
        if (end == digits) return bad;
        d = ParseIntegerInRadix(std::string(digits, end).c_str(), 16);
        if (negative) d = -d;
    } else if (version >= 6 && IsOctalNumberString(s)) {
        return ParseIntegerInRadix(s, 8);
    } else {
        end = ReadDecimalNumber(s, &d);
        if (end == nullptr) return bad;
    }
    end = SkipBlanks(end);
    return *end == 0 ? d : bad;
}
}  // namespace

ScriptAtom ActionInterpreter::ToPrimitive(ScriptAtom a, bool stringHint) {
    if (!a.IsObject()) return a;
    ScriptObject* o = a.GetObject();
    if (o->m_type == kObjectStringObject || o->m_type == kObjectNumber || o->m_type == kObjectBoolean)
        return o->Primitive();
    const char* first = stringHint ? "toString" : "valueOf";
    const char* second = stringHint ? "valueOf" : "toString";
    for (const char* name : {first, second}) {
        ScriptAtom fn = GetMember(a, name);
        if (!fn.IsObject() || !fn.GetObject()->m_isFunction) continue;
        ScriptAtom r;
        if (!CallForValue(fn, a, nullptr, 0, &r)) return ScriptAtom::Undefined();
        if (!r.IsObject()) return r;
    }
    return a;
}

double ActionInterpreter::ToNumber(ScriptAtom a) {
    switch (a.GetKind()) {
    case ScriptAtom::kInteger:
    case ScriptAtom::kNumber: return a.GetNumber();
    case ScriptAtom::kUndefined:
    case ScriptAtom::kNull: return m_version >= 7 ? std::nan("") : 0.0;
    case ScriptAtom::kBoolean: return a.GetBoolean() ? 1.0 : 0.0;
    case ScriptAtom::kString:
    case ScriptAtom::kName: return ParseNumber(a.GetString16()->text, m_version);
    case ScriptAtom::kObject: {
        ScriptAtom p = ToPrimitive(a, false);
        if (p.IsObject()) return std::nan("");
        return ToNumber(p);
    }
    default: return std::nan("");
    }
}

int32_t ActionInterpreter::ToInt32(ScriptAtom a) {
    if (a.Tag() == ScriptAtom::kInteger) return a.GetInt();
    double d = ToNumber(a);
    if (!std::isfinite(d)) return 0;
    double m = std::fmod(std::trunc(d), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(m));
}

bool ActionInterpreter::ToBoolean(ScriptAtom a) {
    switch (a.GetKind()) {
    case ScriptAtom::kInteger:
    case ScriptAtom::kNumber: {
        double d = a.GetNumber();
        return d != 0 && !std::isnan(d);
    }
    case ScriptAtom::kBoolean: return a.GetBoolean();
    case ScriptAtom::kString:
    case ScriptAtom::kName: {
        if (m_version >= 7) return !a.GetString16()->text.empty();
        double d = ParseNumber(a.GetString16()->text, m_version);
        return d != 0 && !std::isnan(d);
    }
    case ScriptAtom::kObject:
    case ScriptAtom::kMovieClip: return true;
    default: return false;
    }
}

std::string ActionInterpreter::ToString(ScriptAtom a) {
    switch (a.GetKind()) {
    case ScriptAtom::kInteger:
    case ScriptAtom::kNumber: return NumberToString(a.GetNumber());
    case ScriptAtom::kUndefined: return m_version >= 7 ? "undefined" : "";
    case ScriptAtom::kNull: return "null";
    // Content of version 4 and below wrote booleans as digits.
    case ScriptAtom::kBoolean:
        if (m_version <= 4) return a.GetBoolean() ? "1" : "0";
        return a.GetBoolean() ? "true" : "false";
    case ScriptAtom::kString:
    case ScriptAtom::kName: return a.GetString16()->text;
    case ScriptAtom::kObject: {
        // Only toString is asked; a result that is not a string names the object's type.
        ScriptObject* o = a.GetObject();
        if (o->m_type == kObjectStringObject) return ToString(o->Primitive());
        ScriptAtom fn = GetMember(a, "toString");
        ScriptAtom r;
        if (fn.IsObject() && fn.GetObject()->m_isFunction && CallForValue(fn, a, nullptr, 0, &r) &&
            (r.GetKind() == ScriptAtom::kString || r.GetKind() == ScriptAtom::kName))
            return r.GetString16()->text;
        return o->m_isFunction ? "[type Function]" : "[type Object]";
    }
    case ScriptAtom::kMovieClip: {
        // A clip's target path in dot syntax; a reference whose clip is gone gives the empty text.
        std::string path;
        ScriptThread* clip = ResolveClip(a);
        if (clip != nullptr && m_player != nullptr) m_player->GetTargetPath(&path, clip, '.', false);
        return path;
    }
    default: return "";
    }
}

bool ActionInterpreter::AppendText(std::string* text, std::string_view more) {
    if (text->size() + more.size() > kMaxStringBytes) {
        StopAtLimit("string size");
        return false;
    }
    text->append(more);
    // A hostile block can copy near-limit texts in every action: under a fuzzing budget the
    // copying counts.
    if (m_budget != 0) m_actions += more.size() / kBudgetBytesPerAction;
    return true;
}

bool ActionInterpreter::JoinTexts(std::string_view x, std::string_view y, std::string* out) {
    if (x.size() + y.size() > kMaxStringBytes) {
        StopAtLimit("string size");
        return false;
    }
    out->reserve(out->size() + x.size() + y.size());
    return AppendText(out, x) && AppendText(out, y);
}

namespace {

bool IsText(ScriptAtom a) { return a.GetKind() == ScriptAtom::kString || a.GetKind() == ScriptAtom::kName; }

}  // namespace

bool ActionInterpreter::ConcatenateTop(std::string* out) {
    ScriptAtom b = Pop();
    if (IsText(b) && !m_stack.empty() && IsText(m_stack.back())) {
        // Two texts are read in place: no conversion runs a script that could collect them.
        ScriptAtom a = Pop();
        return JoinTexts(a.GetString16()->text, b.GetString16()->text, out);
    }
    // The top converts first, while the other is still on the stack.
    std::string y = ToString(b);
    std::string x = ToString(Pop());
    return JoinTexts(x, y, out);
}

std::string ActionInterpreter::ToStringChecked(ScriptAtom a) {
    if (a.IsObject() && a.GetObject()->m_type != kObjectStringObject) {
        Trace("Parameters of type Object are no longer coerced into the required primitive type - String.");
        return "";
    }
    return ToString(a);
}

ScriptObject* ActionInterpreter::ToObject(ScriptAtom a) {
    switch (a.GetKind()) {
    case ScriptAtom::kObject:
    case ScriptAtom::kMovieClip: return ToObjectOrClip(a);
    case ScriptAtom::kString:
    case ScriptAtom::kName: {
        ScriptObject* o = NewObject();
        o->m_type = kObjectStringObject;
        o->SetProto(StringPrototype());
        o->SetPrimitive(NewString(a.GetString16()->text));
        return o;
    }
    case ScriptAtom::kInteger:
    case ScriptAtom::kNumber:
    case ScriptAtom::kBoolean: {
        const bool boolean = a.IsBoolean();
        ScriptObject* o = NewObject();
        o->m_type = boolean ? kObjectBoolean : kObjectNumber;
        if (ScriptObject* proto = ClassPrototype(boolean ? "Boolean" : "Number")) o->SetProto(proto);
        o->SetPrimitive(a);
        return o;
    }
    default: return nullptr;
    }
}

ScriptObject* ActionInterpreter::ToObjectStrict(ScriptAtom a) {
    switch (a.GetKind()) {
    case ScriptAtom::kInteger:
    case ScriptAtom::kNumber:
    case ScriptAtom::kString:
    case ScriptAtom::kName:
    case ScriptAtom::kBoolean:
        Trace("Parameters of primitive types are no longer coerced into the required type - Object.");
        return nullptr;
    default: return ToObject(a);
    }
}

ActionInterpreter::OutsideRun::OutsideRun(ActionInterpreter* in)
    : m_in(in), m_outside(!in->m_running), m_savedVersion(in->m_version) {
    if (!m_outside) return;
    ScriptThread* root = in->RootClip(nullptr);
    const ScriptPlayer* movie = in->m_player != nullptr ? in->m_player->RootMovie() : nullptr;
    if (movie != nullptr) in->m_version = movie->GetDwzVersion();
    in->EnterRunningContext(&m_enter);
    in->m_running = true;
    in->m_recordThread = root != nullptr ? root->GetHandle() : nullptr;
    in->m_startMs = ClockMs();
    in->m_actionCounter = 0;
}

ActionInterpreter::OutsideRun::~OutsideRun() {
    if (!m_outside) return;
    if (m_in->m_recordThread != nullptr) m_in->m_recordThread->Release();
    m_in->m_recordThread = nullptr;
    m_in->m_running = false;
    m_in->m_version = m_savedVersion;
    if (m_in->m_scriptStop) m_in->m_stack.clear();
    m_in->PruneClips();
}

const ScriptString* ActionInterpreter::NameOf(ScriptAtom a) {
    if (a.GetKind() == ScriptAtom::kName) return a.GetString16();
    if (a.GetKind() == ScriptAtom::kString) {
        const ScriptString* s = a.GetString16();
        if (s->name == nullptr) s->name = m_heap.Intern(s->text);
        return s->name;
    }
    return m_heap.Intern(ToString(a));
}

const ScriptString* ActionInterpreter::PushedString(const uint8_t* data, int32_t length, int32_t* at) {
    const uint8_t* bytes = data + *at;
    PushedLiteral& cached = m_pushedLiterals[(reinterpret_cast<uintptr_t>(bytes) >> 2) % kPushedLiterals];
    if (cached.at == bytes) {
        const std::string& text = cached.text->text;
        const size_t left = static_cast<size_t>(length - *at);
        if (text.size() < left && bytes[text.size()] == 0 && std::memcmp(bytes, text.data(), text.size()) == 0) {
            *at += static_cast<int32_t>(text.size()) + 1;
            return cached.text;
        }
    }
    std::string text;
    if (!ReadCString(data, length, at, &text)) return nullptr;
    const ScriptString* made = NewString(std::move(text)).GetString16();
    cached = {bytes, made};
    return made;
}

std::string ActionInterpreter::TypeOf(ScriptAtom a) {
    switch (a.GetKind()) {
    case ScriptAtom::kInteger:
    case ScriptAtom::kNumber: return "number";
    case ScriptAtom::kUndefined: return "undefined";
    case ScriptAtom::kNull: return "null";
    case ScriptAtom::kBoolean: return "boolean";
    case ScriptAtom::kString:
    case ScriptAtom::kName: return "string";
    case ScriptAtom::kMovieClip: return "movieclip";
    case ScriptAtom::kObject: return a.GetObject()->m_isFunction ? "function" : "object";
    default: return "undefined";
    }
}

bool ActionInterpreter::Equals(ScriptAtom a, ScriptAtom b) {
    int32_t ka = a.GetKind(), kb = b.GetKind();
    if (a.IsNumber() && b.IsNumber()) return a.GetNumber() == b.GetNumber();
    if (a.IsString() && b.IsString()) return a.GetString16()->text == b.GetString16()->text;
    if (ka == kb) {
        if (ka == ScriptAtom::kObject) return a.GetObject() == b.GetObject();
        return a.word == b.word;
    }
    bool aNil = ka == ScriptAtom::kUndefined || ka == ScriptAtom::kNull;
    bool bNil = kb == ScriptAtom::kUndefined || kb == ScriptAtom::kNull;
    if (aNil || bNil) return aNil && bNil;
    if (a.IsNumber() && b.IsString()) return a.GetNumber() == ToNumber(b);
    if (a.IsString() && b.IsNumber()) return ToNumber(a) == b.GetNumber();
    if (ka == ScriptAtom::kBoolean) return Equals(m_heap.FromInt(a.GetBoolean() ? 1 : 0), b);
    if (kb == ScriptAtom::kBoolean) return Equals(a, m_heap.FromInt(b.GetBoolean() ? 1 : 0));
    if (ka == ScriptAtom::kObject) {
        ScriptAtom p = ToPrimitive(a, IsDateObject(a));
        return p.IsObject() ? false : Equals(p, b);
    }
    if (kb == ScriptAtom::kObject) {
        ScriptAtom p = ToPrimitive(b, IsDateObject(b));
        return p.IsObject() ? false : Equals(a, p);
    }
    return false;
}

// 1 when a < b, 0 when not, -1 when undefined (NaN).
int32_t ActionInterpreter::Less(ScriptAtom a, ScriptAtom b) {
    ScriptAtom pa = ToPrimitive(a, false), pb = ToPrimitive(b, false);
    if (pa.IsString() && pb.IsString()) return pa.GetString16()->text < pb.GetString16()->text ? 1 : 0;
    double x = ToNumber(pa), y = ToNumber(pb);
    if (std::isnan(x) || std::isnan(y)) return -1;
    return x < y ? 1 : 0;
}

// --- Members and variables ---------------------------------------------------------------------

bool ActionInterpreter::VisibleToVersion(uint16_t flags, int32_t version) {
    struct Gate {
        uint16_t bit;
        int32_t from;
    };
    static constexpr Gate kGates[] = {
        {kVarVersion6, 6}, {kVarVersion7, 7}, {kVarVersion8, 8}, {kVarVersion9, 9}, {kVarVersion10, 10}};
    for (const Gate& g : kGates)
        if ((flags & g.bit) && version < g.from) return false;
    return !((flags & kVarHiddenFrom6) && version >= 6);
}

namespace {

// The version bits an assignment by content of the version clears, so that it sees what it wrote.
uint16_t ShownByAssignment(int32_t version) {
    uint16_t bits = 0;
    if (version <= 5) bits |= kVarVersion6 | kVarVersion7;
    if (version <= 7) bits |= kVarVersion8;
    if (version <= 8) bits |= kVarVersion9;
    if (version <= 9) bits |= kVarVersion10;
    return bits;
}

}  // namespace

ScriptVariable* ActionInterpreter::FindVariable(ScriptObject* o, const ScriptString* name, ScriptObject** holder) {
    bool cs = CaseSensitive();
    for (int32_t level = 0; o != nullptr && level < kMaxProtoLevels; ++level, o = o->GetProto(m_version)) {
        // A prototype the code may not script lends it nothing, nor do those behind it (the
        // object itself is the caller's to check).
        if (level > 0 && !MayInheritFrom(o)) break;
        ScriptVariable* v = o->FindOwn(name, cs);
        // A member bound for later versions is not there for earlier content.
        if (v != nullptr && !VisibleToVersion(v->GetFlags(), m_version)) v = nullptr;
        if (v != nullptr) {
            if (holder != nullptr) *holder = o;
            return v;
        }
    }
    EndProtoWalk(o);
    return nullptr;
}

ScriptAtom ActionInterpreter::GetMember(ScriptAtom object, const ScriptString* name) {
    if (object.IsString()) {
        if (name->fold == m_heap.LengthName()) {
            return m_heap.FromInt(StringLength16(object.GetString16()->text));
        }
        ScriptObject* proto = StringPrototype();
        ScriptVariable* v = proto != nullptr ? FindVariable(proto, name, nullptr) : nullptr;
        return v != nullptr ? v->Value() : ScriptAtom::Undefined();
    }
    if (object.IsClip()) {
        ScriptThread* clip = ResolveClip(object);
        if (clip == nullptr) return ScriptAtom::Undefined();
        object = ScriptAtom::FromObjectPtr(ClipObject(clip));
    }
    // Numbers and booleans have the members of their classes' prototypes.
    if (object.IsNumber() || object.IsBoolean()) {
        ScriptObject* proto = ClassPrototype(object.IsBoolean() ? "Boolean" : "Number");
        ScriptVariable* v = proto != nullptr ? FindVariable(proto, name, nullptr) : nullptr;
        return v != nullptr ? v->Value() : ScriptAtom::Undefined();
    }
    if (!object.IsObject()) return ScriptAtom::Undefined();
    ScriptObject* o = object.GetObject();
    if (o->m_type == kObjectSuper) o = o->GetProto(m_version);
    if (o == nullptr) return ScriptAtom::Undefined();
    // Natives read members as script does (clips check their own access where they are reached).
    if (o->m_clip == nullptr && !MayScriptObject(o)) return ScriptAtom::Undefined();
    if (o->m_clip != nullptr && o->m_clip->Live() != nullptr) {
        ScriptAtom member;
        if (FindVariable(o, name, nullptr) == nullptr || PropertyIndex(name->fold->text) >= 0)
            if (ClipMember(o->m_clip->Live(), name, &member)) return member;
    } else if (const int32_t index = PropertyIndex(name->fold->text); index >= 0) {
        if (SObject* shown = DisplayObjectOf(o)) return DisplayProperty(shown, nullptr, index);
    }
    if (name == ScriptObject::ProtoName()) return ScriptAtom::FromObjectPtr(o->GetProto(m_version));
    ScriptVariable* v = FindVariable(o, name, nullptr);
    // A constructed String keeps its length as a variable; the wrapper of a primitive has none.
    if (v == nullptr && o->m_type == kObjectStringObject && name->fold == m_heap.LengthName())
        return m_heap.FromInt(StringLength16(ToString(o->Primitive())));
    if (v == nullptr) return ScriptAtom::Undefined();
    if (v->getter != nullptr) {
        // A getter's value is read as a member's is: kept only by whoever keeps it.
        ScriptAtom result;
        if (!CallForValue(ScriptAtom::FromObjectPtr(v->getter), object, nullptr, 0, &result))
            return ScriptAtom::Undefined();
        return result;
    }
    return v->Value();
}

// __resolve: an object's catch-all for member names it lacks. Scripts read members through it
// (and call methods found by it, the way remoting proxies answer any method name); the
// player's own lookups of handlers and prototypes never ask it.
ScriptAtom ActionInterpreter::GetMemberResolving(ScriptAtom object, const ScriptString* name) {
    ScriptAtom value = GetMember(object, name);
    // Content of version 4 knows no objects of its own, so no __resolve either.
    if (!value.IsUndefined() || m_version < 5) return value;
    if (object.IsClip()) {
        ScriptThread* clip = ResolveClip(object);
        if (clip == nullptr) return value;
        object = ScriptAtom::FromObjectPtr(ClipObject(clip));
    }
    if (!object.IsObject() || object.GetObject()->m_type == kObjectSuper) return value;
    ScriptVariable* resolve = object.GetObject()->FindResolve(this);
    // A member that exists and holds undefined is found: only a missing name is resolved.
    if (resolve == nullptr || !resolve->Value().IsObject() ||
        FindVariable(object.GetObject(), name, nullptr) != nullptr)
        return value;
    ScriptAtom arg = ScriptAtom::FromString(name, true);
    ScriptAtom result;
    if (!Call(resolve->Value(), object, &arg, 1, &result)) return ScriptAtom::Undefined();
    return result;
}

bool ActionInterpreter::ReadObjectVariable(ScriptObject* o, const ScriptString* name, bool exact, bool resolve,
                                           ScriptAtom* out, ScriptObject** foundIn) {
    *out = ScriptAtom::Undefined();
    const ScriptAtom self = ScriptAtom::FromObjectPtr(o);
    if (o == nullptr || name == nullptr || m_aborted || RefusedAccess(self)) return false;
    const bool caseSensitive = exact || CaseSensitive();
    ScriptObject* at = o;
    for (int32_t level = 0; at != nullptr && level < kMaxProtoLevels; ++level, at = at->GetProto(m_version)) {
        if (level > 0 && !MayInheritFrom(at)) break;
        ScriptVariable* v = at->FindOwn(name, caseSensitive);
        if (v == nullptr || !VisibleToVersion(v->GetFlags(), m_version)) continue;
        if (foundIn != nullptr && m_version >= 7) *foundIn = at;
        if (at->m_clip != nullptr && v->BindingName().IsUndefined() && FieldsAreBound()) BindToFullPath(at, v);
        if (v->getter == nullptr)
            *out = v->Value();
        else if (!CallForValue(ScriptAtom::FromObjectPtr(v->getter), self, nullptr, 0, out))
            *out = ScriptAtom::Undefined();
        return true;
    }
    EndProtoWalk(at);
    ScriptThread* clip = o->m_clip != nullptr ? o->m_clip->Live() : nullptr;
    if (clip != nullptr && ClipMember(clip, name, out)) return true;
    if (!resolve || m_version < 5) return false;
    ScriptVariable* handler = o->FindResolve(this);
    if (handler == nullptr || !handler->Value().IsObject()) return false;
    ScriptAtom arg = ScriptAtom::FromString(name, true);
    if (!Call(handler->Value(), self, &arg, 1, out)) *out = ScriptAtom::Undefined();
    return true;
}

void ActionInterpreter::SetMember(ScriptAtom object, const ScriptString* name, ScriptAtom value) {
    if (object.IsClip()) {
        ScriptThread* clip = ResolveClip(object);
        if (clip == nullptr) return;
        object = ScriptAtom::FromObjectPtr(ClipObject(clip));
    }
    if (!object.IsObject()) return;
    ScriptObject* o = object.GetObject();
    if (o->m_clip == nullptr && !MayScriptObject(o)) return;
    if (o->m_clip != nullptr && o->m_clip->Live() != nullptr) {
        // A clip's property names set the property, never a variable.
        int32_t index = PropertyIndex(name->fold->text);
        if (index >= 0) {
            SetProperty(o->m_clip->Live(), index, value);
            return;
        }
        // The tab order reads a clip's tabIndex from its display object.
        if (name->fold == m_heap.Intern("tabindex")->fold) {
            if (SObject* shown = o->m_clip->Live()->RootObject()) {
                const double n = value.IsUndefined() || value.IsNull() ? NAN : ToNumber(value);
                shown->m_tabIndex = std::isfinite(n) && n >= 0 && n <= INT32_MAX ? static_cast<int32_t>(n) : -1;
            }
        }
    } else if (const int32_t index = PropertyIndex(name->fold->text); index >= 0) {
        // Buttons and text fields take the property names as clips do.
        if (SObject* shown = DisplayObjectOf(o)) {
            SetDisplayProperty(shown, nullptr, index, value);
            return;
        }
    }
    if (o->IsArray() && KeepArrayLength(o, name, value)) return;
    const bool cs = CaseSensitive();
    // An own variable bound for later versions is written all the same (and then seen): a second
    // variable of the name would split the object.
    ScriptObject* holder = o;
    ScriptVariable* v = o->FindOwn(name, cs);
    if (v == nullptr) v = FindVariable(o, name, &holder);
    if (v != nullptr && holder != o) {
        // An accessor property found on a prototype takes the value, after that prototype's watch
        // of the name; this object stores nothing.
        if (v->getter != nullptr || v->setter != nullptr) {
            if (holder->HasWatches() && o->CallWatch(this, holder->FindWatch(name, cs), v, &value, false)) {
                v = holder->FindOwn(name, cs);
                if (v == nullptr) return;
            }
            if (ScriptObject* setter = v->setter) {
                ScriptAtom ignored;
                GuardedCall(*holder->TakeWatch(name, cs), setter, object, &value, 1, false, &ignored);
            }
            return;
        }
        v = nullptr;  // inherited: the own copy shadows it
    }
    if (v != nullptr && (v->GetFlags() & kVarReadOnly)) return;
    // Running code older than the version a member is bound for, assigning it, makes it a plain
    // variable: the accessors serve only the content they were made for.
    if (v != nullptr && m_running && !VisibleToVersion(v->GetFlags() & kVarBoundForLaterVersions, m_version)) {
        const std::shared_ptr<ScriptWatch> record = o->FindWatch(name, cs);
        if (record == nullptr || record->ClearAccessors(v)) v->ClearFlags(kVarWatched);
        ScriptWatch::SetAccessors(*v, nullptr, nullptr);
    }
    const bool created = v == nullptr;
    // A watch may be older than its variable.
    if (created) v = o->CreateSlot(name, 0, cs);
    // The old value of a variable made by this assignment is what the prototypes hold. Callbacks
    // may add or remove variables: the slot is looked for again after each.
    v = o->CallWatchForSlot(this, v, &value, created);
    if (v == nullptr) return;
    if (ScriptObject* setter = v->setter) {
        ScriptAtom ignored;
        GuardedCall(*o->TakeWatch(name, cs), setter, object, &value, 1, false, &ignored);
        v = o->FindOwn(name, cs);
        if (v == nullptr) return;
    }
    // An own accessor property keeps the value in its slot too; its getter answers reads.
    o->AssignSlot(v, value);
    v->ClearFlags(ShownByAssignment(m_version));
    NoteBoundStore(o, name);
    NoteHandlerName(o, name, true);
    if (name->fold == ScriptObject::ProtoName()) NotePrototypeChain(o->CachedProto());
}

bool ActionInterpreter::KeepArrayLength(ScriptObject* o, const ScriptString* name, ScriptAtom value) {
    if (name->index >= 0) {
        if (name->index >= o->GetLength(this)) o->SetLength(this, static_cast<uint32_t>(name->index + 1), true);
        return false;
    }
    const ScriptString* length = m_heap.LengthName();
    if (CaseSensitive() ? name == length : name->fold == length->fold) {
        // The length is the value as an unsigned integer; its watch hears of it and cannot change it.
        o->SetLength(this, static_cast<uint32_t>(ToInt32(value)), true);
        return true;
    }
    // Old content also counts names like " 7", "+7" and "05", though each stays a variable of its own.
    int n = 0;
    if (m_version <= kLooseIndexNameVersion && ParseIntRadix(name->text.c_str(), &n, kDecimalRadix, true) && n >= 0 &&
        static_cast<uint32_t>(n) >= o->GetLength(this))
        o->SetLength(this, static_cast<uint32_t>(n) + 1, true);
    return false;
}

bool ActionInterpreter::GuardedCall(ScriptWatch& record, ScriptObject* function, ScriptAtom thisAtom, ScriptAtom* args,
                                    int32_t argc, bool warn, ScriptAtom* result) {
    if (record.depth > kMaxWatchDepth) {
        if (warn) Trace("Warning, ScriptWatch watchcount exceeded");
        return false;
    }
    if (record.busy) return false;
    // Content below version 7 never re-enters a running call of the record; later content may,
    // as deep as the limit.
    const bool nests = m_version >= 7;
    if (nests)
        ++record.depth;
    else
        record.busy = true;
    ScriptAtom answer;
    const bool ok = Call(ScriptAtom::FromObjectPtr(function), thisAtom, args, argc, &answer);
    if (nests)
        --record.depth;
    else
        record.busy = false;
    if (ok) *result = answer;
    return ok;
}

bool ActionInterpreter::AddWatch(ScriptObject* object, const ScriptString* name, ScriptAtom callback,
                                 ScriptAtom userData) {
    if (name->text.empty() || !callback.IsObject() || !callback.GetObject()->m_isFunction) return false;
    const bool cs = CaseSensitive();
    std::shared_ptr<ScriptWatch> watch = object->TakeWatch(name, cs);
    watch->callback = callback.GetObject();
    watch->userData = userData;
    if (ScriptVariable* v = object->FindOwn(name, cs)) v->AddFlags(kVarWatched);
    return true;
}

bool ActionInterpreter::RemoveWatch(ScriptObject* object, const ScriptString* name) {
    const bool cs = CaseSensitive();
    std::shared_ptr<ScriptWatch> watch = object->FindWatch(name, cs);
    if (watch == nullptr || watch->callback == nullptr) return false;
    // The record of an accessor property stays, watch and all.
    ScriptVariable* v = object->FindOwn(name, cs);
    if (v != nullptr && v->getter != nullptr) return false;
    if (v != nullptr) v->ClearFlags(kVarWatched);
    object->DropWatch(name, cs);
    return true;
}

bool ActionInterpreter::AddGetterSetter(ScriptObject* object, const ScriptString* name, ScriptAtom getter,
                                        ScriptAtom setter) {
    return object->AddGetterSetter(this, name, getter, setter, 0);
}

ScriptAtom ActionInterpreter::Lookup(Frame& f, const ScriptString* name, bool* found) {
    *found = true;
    if (name->fold == m_heap.Intern("this")) return f.thisAtom;
    // Content before version 6 has no _global: the name is an ordinary variable there.
    if (m_version >= 6 && name->fold == m_heap.Intern("_global")) return ScriptAtom::FromObjectPtr(m_global);
    ScriptThread* target = CurrentTarget(f);
    if (name->fold == m_heap.Intern("_root")) {
        ScriptThread* root = RootClip(target != nullptr ? target : RecordThread());
        return root != nullptr ? ClipAtom(root) : ScriptAtom::FromObjectPtr(m_root);
    }
    // "_levelN" names the level's movie from anywhere.
    if (const int32_t level = ParseLevelNumber(name->text, CaseSensitive());
        level >= 0 && level < CorePlayer::kFirstReservedLevel) {
        ScriptThread* movie = m_player != nullptr ? m_player->FindLevel(level) : nullptr;
        if (movie != nullptr) return ClipValue(movie);
        if (level == 0) return ScriptAtom::FromObjectPtr(m_root);
    }
    for (const ScriptScopeEntry* e = f.scope.get(); e != nullptr; e = e->Next()) {
        ScriptObject* o = e->Object();
        ScriptThread* clip = o->m_clip != nullptr ? o->m_clip->Live() : nullptr;
        // A clip or object the code may not script (through with) lends it no names.
        if (!MayScriptObject(o)) continue;
        ScriptAtom member;
        // A clip's properties come before its variables, its child clips after them.
        if (clip != nullptr && PropertyIndex(name->fold->text) >= 0 && ClipMember(clip, name, &member)) return member;
        if (FindVariable(o, name, nullptr) != nullptr) return GetMember(ScriptAtom::FromObjectPtr(o), name);
        if (clip != nullptr && ClipMember(clip, name, &member)) return member;
    }
    *found = false;
    return ScriptAtom::Undefined();
}

// The scope chain's outer two are the global object and the timeline; with blocks and function
// scopes come after them.
constexpr int32_t kInnerScopeStart = 2;

void ActionInterpreter::Assign(Frame& f, const ScriptString* name, ScriptAtom value) {
    for (const ScriptScopeEntry* e = f.scope.get(); e != nullptr; e = e->Next()) {
        ScriptObject* o = e->Object();
        if (o == m_global) continue;  // _global is written only by name
        if (RefusedAccess(ScriptAtom::FromObjectPtr(o))) continue;
        ScriptObject* holder = nullptr;
        const ScriptVariable* v = FindVariable(o, name, &holder);
        // An object of a with block takes the name only when it has it itself or a prototype
        // handles it with a setter; a name only its prototype holds is a new timeline variable.
        const bool inner = e->Count() > kInnerScopeStart;
        if (v != nullptr && (!inner || holder == o || v->setter != nullptr)) {
            SetMember(ScriptAtom::FromObjectPtr(o), name, value);
            return;
        }
    }
    SetMember(ScriptAtom::FromObjectPtr(TargetObject(f)), name, value);
}

// A variable by path: "a.b.c", "/a/b:c" or "a:c" names the object that holds the last part.
// False for a plain name.
bool ActionInterpreter::SplitPath(Frame& f, const ScriptString* name, ScriptAtom* holder, const ScriptString** last) {
    const std::string& text = name->text;
    size_t split = text.find_last_of(".:");
    bool slash = text.find('/') != std::string::npos;
    if ((split == std::string::npos && !slash) || text.size() > 4096) return false;
    std::string path = split == std::string::npos ? text : text.substr(0, split);
    *last = m_heap.Intern(split == std::string::npos ? "" : text.substr(split + 1));
    if (split == std::string::npos) return false;
    // A slash path in front of the name ("../:x", "/a/b:x", "b/c:x") names a clip by the target
    // rules; one that names no clip may still name objects held in variables ("/o/in:k"), walked
    // below with slashes alone as separators, so that its ".." stays a part.
    const bool slashSyntax = path.find('/') != std::string::npos || path == "..";
    if (slashSyntax) {
        if (ScriptThread* clip = FindTarget(CurrentTarget(f) != nullptr ? CurrentTarget(f) : RecordThread(), path)) {
            *holder = ClipAtom(clip);
            return true;
        }
    }
    ScriptAtom at;
    size_t i = 0;
    if (!path.empty() && path[0] == '/') {
        ScriptThread* root = RootClip(CurrentTarget(f) != nullptr ? CurrentTarget(f) : RecordThread());
        at = root != nullptr ? ClipAtom(root) : ScriptAtom::FromObjectPtr(m_root);
        i = 1;
    }
    bool first = at.IsUndefined();
    while (i <= path.size()) {
        size_t end = path.find_first_of(slashSyntax ? "/" : "./", i);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(i, end - i);
        i = end + 1;
        if (part.empty()) continue;
        const ScriptString* p = m_heap.Intern(part);
        if (first) {
            bool found = false;
            at = part == ".." ? ScriptAtom::Undefined() : Lookup(f, p, &found);
            if (part == "..") {
                ScriptThread* parent = CurrentTarget(f) != nullptr ? ParentClip(CurrentTarget(f)) : nullptr;
                at = parent != nullptr ? ClipAtom(parent) : ScriptAtom::Undefined();
            }
            first = false;
        } else if (part == "..") {
            ScriptThread* clip = ResolveClip(at);
            ScriptThread* parent = clip != nullptr ? ParentClip(clip) : nullptr;
            at = parent != nullptr ? ClipAtom(parent) : ScriptAtom::Undefined();
        } else {
            at = RefusedAccess(at) ? ScriptAtom::Undefined() : GetMember(at, p);
        }
        if (!at.IsObject() && !at.IsClip()) break;
    }
    *holder = at;
    return true;
}

ScriptAtom ActionInterpreter::ReadVariable(Frame& f, const ScriptString* name, bool* found) {
    ScriptAtom holder;
    const ScriptString* last = nullptr;
    ScriptAtom lines;
    if (SplitScrollVariable(name, &holder, &last) && ReadBoundFieldScroll(f, holder, last, &lines)) {
        *found = true;
        return lines;
    }
    if (SplitPath(f, name, &holder, &last)) {
        *found = false;
        if ((!holder.IsObject() && !holder.IsClip()) || RefusedAccess(holder)) return ScriptAtom::Undefined();
        ScriptAtom value = GetMember(holder, last);
        // Undefined is found only when the object holds the name (as a variable or a clip member).
        ScriptObject* o = ToObjectOrClip(holder);
        ScriptThread* clip = o != nullptr && o->m_clip != nullptr ? o->m_clip->Live() : nullptr;
        ScriptAtom member;
        *found = !value.IsUndefined() || (o != nullptr && FindVariable(o, last, nullptr) != nullptr) ||
                 (clip != nullptr && ClipMember(clip, last, &member));
        return value;
    }
    ScriptAtom value = Lookup(f, name, found);
    // A slash path alone names a clip ("/a/b", "../c").
    if (!*found && name->text.find('/') != std::string::npos)
        if (ScriptThread* clip = FindTarget(CurrentTarget(f), name->text)) {
            value = ClipAtom(clip);
            *found = true;
        }
    return value;
}

void ActionInterpreter::WriteVariable(Frame& f, const ScriptString* name, ScriptAtom value) {
    ScriptAtom holder;
    const ScriptString* last = nullptr;
    if (SplitScrollVariable(name, &holder, &last) && ScrollBoundField(f, holder, last, value)) return;
    if (SplitPath(f, name, &holder, &last)) {
        if (!RefusedAccess(holder)) SetMember(holder, last, value);
    } else
        Assign(f, name, value);
}

// A frame of timeline code of the clip (null: the root movie) with no bytes, for reading and
// writing variables from outside the code; the caller makes the clip the record's timeline.
void ActionInterpreter::TimelineFrame(Frame& f, ScriptThread* thread, int32_t version) {
    f.version = version;
    ScriptObject* timeline = thread != nullptr ? ClipObject(thread) : m_root;
    f.scope = ScriptScopeEntry::Enter(timeline, ScriptScopeEntry::Enter(m_global, {}));
    f.timelineSlot = 1;
    f.activation = timeline;
    f.thisAtom = thread != nullptr ? ClipAtom(thread) : ScriptAtom::FromObjectPtr(m_root);
    f.errorDivision = version <= 4;
}

// From outside a run: as the root movie's script; inside one: as the running code's version. The
// timeline is the record's for the access, so relative paths start there.
class ActionInterpreter::AtTimeline {
public:
    AtTimeline(ActionInterpreter* in, ScriptThread* thread) : m_in(in), m_run(in), m_saved(in->m_recordThread) {
        // No timeline is the root movie's: target paths start there.
        if (thread == nullptr && in->m_player != nullptr) thread = in->m_player->RootMovie();
        in->m_recordThread = thread != nullptr ? thread->GetHandle() : nullptr;
        in->TimelineFrame(frame, thread, in->m_version);
    }
    ~AtTimeline() {
        if (m_in->m_recordThread != nullptr) m_in->m_recordThread->Release();
        m_in->m_recordThread = m_saved;
    }
    AtTimeline(const AtTimeline&) = delete;
    AtTimeline& operator=(const AtTimeline&) = delete;
    Frame frame;

private:
    ActionInterpreter* m_in;
    OutsideRun m_run;
    ScriptThreadHandle* m_saved;
};

bool ActionInterpreter::GetVariableAt(ScriptThread* thread, const std::string& name, ScriptAtom* out) {
    *out = ScriptAtom::Undefined();
    if (name.empty() || m_aborted) return false;
    AtTimeline at(this, thread);
    bool found = false;
    *out = ReadVariable(at.frame, m_heap.Intern(name), &found);
    return found;
}

void ActionInterpreter::SetVariableAt(ScriptThread* thread, const std::string& name, ScriptAtom value) {
    if (name.empty() || m_aborted) return;
    AtTimeline at(this, thread);
    WriteVariable(at.frame, m_heap.Intern(name), value);
}

bool ActionInterpreter::DeleteVariableAt(ScriptThread* thread, const std::string& name) {
    if (name.empty() || m_aborted) return false;
    AtTimeline at(this, thread);
    const ScriptString* n = m_heap.Intern(name);
    ScriptAtom holder;
    const ScriptString* last = nullptr;
    if (SplitPath(at.frame, n, &holder, &last)) {
        ScriptObject* object = ToObjectOrClip(holder);
        return object != nullptr && RemoveVariable(object, last);
    }
    return DeleteNearest(at.frame.scope.get(), n);
}

bool ActionInterpreter::CallOnStack(ScriptAtom receiver, ScriptThread* thread, const std::string& name, int32_t argc,
                                    bool construct, ScriptAtom function) {
    if (argc < 0) argc = 0;
    if (static_cast<size_t>(argc) > m_stack.size()) argc = static_cast<int32_t>(m_stack.size());
    const size_t base = m_stack.size() - static_cast<size_t>(argc);
    AtTimeline at(this, thread);
    if (m_scriptStop || m_aborted) {
        m_stack.resize(base);
        Push(ScriptAtom::Undefined());
        return false;
    }
    if (function.IsUndefined() && !name.empty()) {
        const ScriptString* n = m_heap.Intern(name);
        if (!receiver.IsUndefined()) {
            function = GetMember(receiver, n);
        } else {
            // A name with a path calls on the path's object, a plain name on the timeline.
            ScriptAtom holder;
            const ScriptString* last = nullptr;
            bool found = false;
            if (SplitPath(at.frame, n, &holder, &last)) {
                receiver = holder;
                function = holder.IsObject() || holder.IsClip() ? GetMember(holder, last) : ScriptAtom::Undefined();
            } else {
                receiver = TargetAtom(at.frame);
                function = Lookup(at.frame, n, &found);
            }
        }
    } else if (function.IsUndefined()) {
        function = receiver;
    }
    // The timeline went while the name was looked up: nothing is called.
    if (thread != nullptr && RecordThread() == nullptr) function = ScriptAtom::Undefined();
    const RunStatus s = CallValue(function, receiver, argc, construct, nullptr);
    if (s == kThrow || s == kStop) {
        // Nothing thrown reaches the player: the call ends with one undefined slot.
        m_thrown = ScriptAtom::Undefined();
        if (m_stack.size() > base) m_stack.resize(base);
        Push(ScriptAtom::Undefined());
    }
    return false;
}

ScriptAtom ActionInterpreter::PopStack() { return Pop(); }

void ActionInterpreter::PushStack(ScriptAtom a) { Push(a); }

bool ActionInterpreter::InstanceOf(ScriptAtom object, ScriptAtom constructor) {
    // A clip is an instance of its object's classes.
    if (object.IsClip()) {
        ScriptThread* clip = ResolveClip(object);
        object = clip != nullptr ? ScriptAtom::FromObjectPtr(ClipObject(clip)) : ScriptAtom::Undefined();
    }
    if (!object.IsObject() || !constructor.IsObject()) return false;
    ScriptAtom proto = GetMember(constructor, "prototype");
    if (!proto.IsObject()) return false;
    ScriptObject* target = proto.GetObject();
    ScriptObject* o = object.GetObject()->GetProto(m_version);
    for (int32_t level = 0; o != nullptr && level < kMaxProtoLevels; ++level, o = o->GetProto(m_version)) {
        if (o == target) return true;
        // Interfaces, and the interfaces of what they extend.
        std::vector<ScriptObject*> pending;
        for (uint32_t i = 0; i < o->GetInterfaceCount(); ++i)
            if (ScriptObject* face = o->GetInterface(i)) pending.push_back(face);
        for (size_t k = 0; k < pending.size() && k < static_cast<size_t>(kMaxProtoLevels); ++k) {
            ScriptObject* p = pending[k];
            for (int32_t l = 0; p != nullptr && l < kMaxProtoLevels; ++l, p = p->GetProto(m_version)) {
                if (p == target) return true;
                for (uint32_t i = 0; i < p->GetInterfaceCount(); ++i)
                    if (ScriptObject* face = p->GetInterface(i)) pending.push_back(face);
            }
            EndProtoWalk(p);
        }
    }
    EndProtoWalk(o);
    return false;
}

void ActionInterpreter::Enumerate(ScriptAtom value) {
    Push(ScriptAtom::Undefined());
    // A clip the code may not script names nothing for it.
    if (value.IsClip() && RefusedAccess(value)) return;
    std::vector<const ScriptString*> seen;
    bool cs = CaseSensitive();
    if (value.IsClip()) {
        // A clip names its named children first, then its variables.
        ScriptThread* clip = ResolveClip(value);
        SObject* node = clip != nullptr ? clip->RootObject() : nullptr;
        for (SObject* child = node != nullptr ? node->m_bottomChild : nullptr; child != nullptr;
             child = child->m_above) {
            if (child->m_name == nullptr || child->m_name[0] == '\0') continue;
            const ScriptString* name = m_heap.Intern(child->m_name);
            seen.push_back(name);
            Push(ScriptAtom::FromString(name, true));
        }
        value = ScriptAtom::FromObjectPtr(ToObjectOrClip(value));
    }
    if (!value.IsObject()) return;
    ScriptObject* o = value.GetObject();
    for (int32_t level = 0; o != nullptr; ++level, o = o->GetProto(m_version)) {
        if (level > kMaxProtoLevels) {
            EndProtoWalk(o);
            StopAtLimit("prototype chain");
            return;
        }
        for (ScriptObjectIterator it(o); const ScriptVariable* v = it.Next();) {
            if (v->GetFlags() & kVarDontEnum) continue;
            const ScriptString* name = v->Name();
            bool dup = false;
            for (const ScriptString* s : seen) dup = dup || (cs ? s == name : s->fold == name->fold);
            if (dup) continue;
            seen.push_back(name);
            Push(ScriptAtom::FromString(name, true));
        }
    }
}

// --- Functions and calls -----------------------------------------------------------------------

bool ActionInterpreter::Call(ScriptAtom function, ScriptAtom thisAtom, ScriptAtom* args, int32_t argc,
                             ScriptAtom* result) {
    return CallForValue(function, thisAtom, args, argc, result);
}

bool ActionInterpreter::CallForValue(ScriptAtom function, ScriptAtom thisAtom, ScriptAtom* args, int32_t argc,
                                     ScriptAtom* result) {
    size_t base = m_stack.size();
    for (int32_t i = argc; i-- > 0;) Push(args[i]);
    RunStatus s = CallValue(function, thisAtom, argc, false, nullptr);
    if (s == kThrow || s == kStop) {
        // Natives never raise script errors: a throw inside the callback ends there.
        m_thrown = ScriptAtom::Undefined();
        if (m_stack.size() > base) m_stack.resize(base);
        *result = ScriptAtom::Undefined();
        return false;
    }
    *result = m_stack.size() > base ? Pop() : ScriptAtom::Undefined();
    if (m_stack.size() > base) m_stack.resize(base);
    return true;
}

// Pops argc arguments (first argument on top), runs the function and pushes its result.
ActionInterpreter::RunStatus ActionInterpreter::CallValue(ScriptAtom fn, ScriptAtom thisAtom, int32_t argc,
                                                          bool construct, ScriptObject* super, bool inLoop) {
    const bool fromAction = std::exchange(m_callFromAction, false);
    // Once natives nested past the player's limit, a native is not called and its arguments stay.
    if (NativeDepthExceeded() && fn.IsObject() && fn.GetObject()->m_isFunction && fn.GetObject()->m_native != nullptr) {
        StopAtLimit("recursion depth");
        return kStop;
    }
    std::vector<ScriptAtom> args;
    if (argc < 0) argc = 0;
    if (static_cast<size_t>(argc) > m_stack.size()) {
        Trace("Warning, ZorvelScriptStack underflow");
        argc = static_cast<int32_t>(m_stack.size());
    }
    args.reserve(static_cast<size_t>(argc));
    for (int32_t i = 0; i < argc; ++i) args.push_back(Pop());
    if (!fn.IsObject() || !fn.GetObject()->m_isFunction) {
        Push(ScriptAtom::Undefined());
        return kFell;
    }
    ScriptObject* f = fn.GetObject();
    ScriptObject* made = nullptr;
    if (construct) {
        made = NewObject();
        ScriptAtom proto = GetMember(fn, "prototype");
        made->SetProto(proto.IsObject() ? proto.GetObject() : nullptr);
        made->Add(m_heap.Intern("__constructor__"), fn, kVarDontEnum);
        // Names of case-insensitive content find the constructor on the object itself.
        if (!CaseSensitive()) made->Add(m_heap.Intern("constructor"), fn, kVarDontEnum);
        thisAtom = ScriptAtom::FromObjectPtr(made);
        m_heap.MakeScriptOnly(made);
    }
    if (f->m_native != nullptr) {
        bool counted = false;
        if (!EnterNativeCall(&counted)) return kStop;
        NativeCallInfo call;
        call.player = this;
        call.argc = argc;
        call.args = args.data();
        call.construct = construct;
        call.thisAtom = thisAtom;
        call.methodId = f->m_nativeId;
        call.function = f;
        // A native may keep what it is given where no collection looks, unless its records mark
        // all it keeps (a class registered from above as not marking what it keeps).
        const bool keepsNothing = NativeMarksWhatItKeeps(f->m_native, f->m_nativeId);
        if (!keepsNothing) {
            ScriptHeap::Keep(thisAtom);
            for (const ScriptAtom& a : args) ScriptHeap::Keep(a);
        }
        const size_t objectsBefore = m_heap.ObjectCount();
        size_t depth = m_stack.size();
        // A native keeps values where no collection looks (its arguments among them).
        const bool outerCollectable = std::exchange(m_collectable, false);
        f->m_native(this, &call);
        m_collectable = outerCollectable;
        LeaveNativeCall(counted);
        if (keepsNothing && call.result.IsObject() && m_heap.AdoptedSince(objectsBefore, call.result.GetObject()))
            m_heap.MakeScriptOnly(call.result.GetObject());
        if (m_stack.size() > depth) m_stack.resize(depth);
        if (m_scriptStop) return kStop;
        // A constructor may refuse its object by clearing the call's this.
        Push(construct && !call.result.IsObject() ? call.thisAtom : call.result);
        return kFell;
    }
    if (f->m_code == nullptr) {
        Push(construct ? thisAtom : ScriptAtom::Undefined());
        return kFell;
    }
    if (!PushBody(f, thisAtom, std::move(args), super, fromAction, construct)) return kStop;
    if (inLoop) return kCall;
    // A native's call: the body runs to its end here, in a loop of its own on the machine stack.
    ++m_nesting;
    Outcome out{kStop, 0};
    if (NestingTooDeep())
        StopAtLimit("call nesting");
    else
        out = RunFrames(*m_frames.back());
    --m_nesting;
    return LeaveBody(out);
}

// The arguments of a call in order, with the called function and the function that called it
// (null from timeline code), neither listed nor deletable.
ScriptObject* ActionInterpreter::MakeArgumentsObject(ScriptObject* callee, ScriptObject* caller,
                                                     const std::vector<ScriptAtom>& args) {
    constexpr uint16_t kHidden = kVarDontEnum | kVarDontDelete;
    ScriptObject* arguments = NewArrayOf(args.data(), static_cast<uint32_t>(args.size()));
    arguments->Add(m_heap.Intern("callee"),
                   callee != nullptr ? ScriptAtom::FromObjectPtr(callee) : ScriptAtom::Undefined(), kHidden);
    arguments->Add(m_heap.Intern("caller"), caller != nullptr ? ScriptAtom::FromObjectPtr(caller) : ScriptAtom::Null(),
                   kHidden);
    return arguments;
}

bool ActionInterpreter::PushBody(ScriptObject* fn, ScriptAtom thisAtom, std::vector<ScriptAtom>&& given,
                                 ScriptObject* super, bool fromAction, bool construct) {
    if (!EnterCall()) return false;
    ScriptFunctionCode* code = fn->m_code;
    auto owned = std::make_unique<Frame>();
    Frame& f = *owned;
    f.call = std::make_unique<Frame::Call>(this, code->context);
    Frame::Call& call = *f.call;
    call.savedVersion = m_version;
    call.construct = construct;
    call.args = std::move(given);
    const std::vector<ScriptAtom>& args = call.args;
    m_version = code->version;
    f.code = code->body.data();
    f.length = static_cast<int32_t>(code->body.size());
    f.version = code->version;
    f.function = fn;
    f.activation = m_heap.Adopt(new ScriptObject);
    // The caller's timeline, unless the body addresses the clip its chain holds: the timeline that
    // defined it, or the clip of the with block it was defined in. Older content has no closures:
    // the body sees the global object, that timeline and its locals.
    ScriptThread* target = RecordThread();
    if (code->version >= kFunctionTargetsClosureVersion) {
        if (ScriptObject* clip = fn->GetTargetObject()) target = clip->m_clip->Live();
        f.scope = ScriptScopeEntry::Enter(f.activation, code->scope);
    } else {
        f.scope = ScriptScopeEntry::Enter(
            f.activation, ScriptScopeEntry::Enter(ClipObject(target), ScriptScopeEntry::Enter(m_global, {})));
    }
    if (target != RecordThread()) {
        call.savedRecord = m_recordThread;
        m_recordThread = target != nullptr ? target->GetHandle() : nullptr;
    }
    f.thisAtom = thisAtom;
    f.pool = &code->pool;
    f.args = &call.args;
    f.inFunction = true;
    std::vector<ScriptAtom>& registers = call.registers;
    registers.resize(code->function2 ? std::max<size_t>(code->registerCount, 1) : 4);
    f.registers = registers.data();
    f.registerCount = static_cast<int32_t>(registers.size());
    // On the frames before anything runs for it (a getter of _root): the collector sees it.
    PushFrame(std::move(owned));
    // A body that neither preloads nor keeps arguments or super could never reach them: they are
    // not made (objects are not collected).
    const auto wanted = [&](uint16_t preloadBit, uint16_t suppressBit) {
        return !code->function2 || (code->flags & preloadBit) || !(code->flags & suppressBit);
    };
    ScriptObject* arguments = nullptr;
    if (wanted(kPreloadArguments, kSuppressArguments)) arguments = MakeArgumentsObject(fn, m_runningFunction, args);
    ScriptObject* superObject = nullptr;
    if (thisAtom.IsObject() && wanted(kPreloadSuper, kSuppressSuper)) {
        // super: the prototype above the one that holds the running method, called on this.
        ScriptObject* home = super != nullptr ? super : thisAtom.GetObject()->GetProto(m_version);
        superObject = m_heap.Adopt(new ScriptObject(kObjectSuper));
        superObject->SetProto(home != nullptr ? home->GetProto(m_version) : nullptr);
        superObject->SetPrimitive(thisAtom);
        ScriptVariable* ctor =
            home != nullptr ? FindVariable(home, m_heap.Intern("__constructor__"), nullptr) : nullptr;
        superObject->Add(m_heap.Intern("__constructor__"), ctor != nullptr ? ctor->Value() : ScriptAtom::Undefined(),
                         kVarDontEnum | kVarDontDelete);
    }
    if (code->function2) {
        int32_t r = 1;
        auto preload = [&](uint16_t preloadBit, uint16_t suppressBit, ScriptAtom value, const char* name) {
            if (code->flags & preloadBit) {
                if (r < f.registerCount) registers[static_cast<size_t>(r)] = value;
                ++r;
            } else if (!(code->flags & suppressBit) && name != nullptr) {
                f.activation->Add(m_heap.Intern(name), value, 0);
            }
        };
        preload(kPreloadThis, kSuppressThis, thisAtom, nullptr);
        preload(kPreloadArguments, kSuppressArguments, ScriptAtom::FromObjectPtr(arguments), "arguments");
        preload(kPreloadSuper, kSuppressSuper, ScriptAtom::FromObjectPtr(superObject), "super");
        // _root and _parent hold what the names read at the body's start.
        auto named = [&](uint16_t bit, const char* name) {
            bool found = false;
            return (code->flags & bit) ? Lookup(f, m_heap.Intern(name), &found) : ScriptAtom::Undefined();
        };
        preload(kPreloadRoot, 0xFFFF, named(kPreloadRoot, "_root"), nullptr);
        preload(kPreloadParent, 0xFFFF, named(kPreloadParent, "_parent"), nullptr);
        preload(kPreloadGlobal, 0xFFFF, ScriptAtom::FromObjectPtr(m_global), nullptr);
    } else {
        f.activation->Add(m_heap.Intern("arguments"), ScriptAtom::FromObjectPtr(arguments), 0);
        f.activation->Add(m_heap.Intern("super"), ScriptAtom::FromObjectPtr(superObject), 0);
    }
    for (size_t i = 0; i < code->params.size(); ++i) {
        ScriptAtom value = i < args.size() ? args[i] : ScriptAtom::Undefined();
        uint8_t reg = code->params[i].first;
        if (code->function2 && reg != 0) {
            if (reg < f.registerCount) registers[reg] = value;
        } else {
            f.activation->Add(code->params[i].second, value, 0);
        }
    }
    // What the body made for itself goes once nothing reaches it; a closure or a value that
    // outlives the call keeps it.
    m_heap.MakeScriptOnly(f.activation);
    m_heap.MakeScriptOnly(arguments);
    m_heap.MakeScriptOnly(superObject);
    call.stackDepth = m_stack.size();
    call.outerCollectable = m_collectable;
    m_collectable = call.outerCollectable && fromAction;
    call.outerFunction = m_runningFunction;
    m_runningFunction = fn;
    return true;
}

ActionInterpreter::RunStatus ActionInterpreter::LeaveBody(Outcome out) {
    m_frames.pop_back();
    // The frame goes (and with it the body's context) once its result is on the stack.
    const std::unique_ptr<Frame> frame = std::move(m_owned.back());
    m_owned.pop_back();
    const Frame::Call& call = *frame->call;
    if (call.savedRecord.has_value()) {
        if (m_recordThread != nullptr) m_recordThread->Release();
        m_recordThread = *call.savedRecord;
    }
    m_runningFunction = call.outerFunction;
    m_collectable = call.outerCollectable;
    m_version = call.savedVersion;
    --m_callDepth;
    if (out.status == kThrow || out.status == kStop) {
        if (m_stack.size() > call.stackDepth) m_stack.resize(call.stackDepth);
        return out.status;
    }
    ScriptAtom result = out.status == kReturn ? Pop() : ScriptAtom::Undefined();
    if (m_stack.size() > call.stackDepth) m_stack.resize(call.stackDepth);
    // A constructor's result is its object unless the body returned another.
    if (call.construct && !result.IsObject()) result = frame->thisAtom;
    Push(result);
    return kFell;
}

ScriptPlayer* ActionInterpreter::MovieHolding(const uint8_t* data, int32_t length) const {
    ScriptThread* record = m_recordThread != nullptr ? m_recordThread->thread : nullptr;
    ScriptPlayer* movie = record != nullptr ? record->GetScriptPlayer() : nullptr;
    if (movie == nullptr || movie->ScriptData() == nullptr) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(movie->ScriptData());
    const auto at = reinterpret_cast<uintptr_t>(data);
    const auto end = start + static_cast<uintptr_t>(movie->ScriptLength());
    return at >= start && at <= end && static_cast<uintptr_t>(length) <= end - at ? movie : nullptr;
}

bool ActionInterpreter::MakeConstantPool(Frame& f, const uint8_t* data, int32_t length) {
    if (length < 2) return false;
    if (f.madePoolAt == data) {
        f.pool = f.madePool.get();
        return true;
    }
    ScriptPlayer* movie = MovieHolding(data, length);
    const ScriptString* offset = movie != nullptr ? m_heap.Intern(std::to_string(data - movie->ScriptData())) : nullptr;
    std::shared_ptr<MovieConstantPools::Pool> pool = movie != nullptr ? m_moviePools.Find(movie, offset) : nullptr;
    if (pool == nullptr) {
        pool = std::make_shared<MovieConstantPools::Pool>();
        const int32_t count = U16(data);
        int32_t at = 2;
        for (int32_t i = 0; i < count; ++i) {
            std::string s;
            if (!ReadCString(data, length, &at, &s)) return false;
            pool->push_back(m_heap.Name(s));
        }
        if (movie != nullptr) m_moviePools.Add(movie, offset, pool);
    }
    // Never written through: a body's later pool replaces it.
    f.madePool = std::move(pool);
    f.madePoolAt = movie != nullptr ? data : nullptr;
    f.pool = f.madePool.get();
    return true;
}

// Reads a definition; *skip is the size of the body that follows the action.
bool ActionInterpreter::DefineFunction(Frame& f, const uint8_t* data, int32_t length, int32_t next, bool function2,
                                       int32_t* skip) {
    int32_t at = 0;
    std::string name;
    if (!ReadCString(data, length, &at, &name)) return false;
    auto* fn = static_cast<ScriptFunctionObject*>(m_heap.Adopt(new ScriptFunctionObject));
    const uint8_t kind = function2 ? ScriptFunctionObject::kDefineFunction2 : ScriptFunctionObject::kDefineFunction;
    if (!fn->SetCode(m_heap, data + at, length - at, f.code + next, f.length - next, kind, *f.pool, f.scope, skip))
        return false;
    ScriptFunctionCode* code = fn->m_code;
    code->version = f.version;
    // The library's functions belong to every movie of the domain: they run as the caller's code.
    code->context = m_buildingGlobal ? nullptr : m_context;
    fn->SetProto(m_functionProto);
    fn->m_isFunction = true;
    ScriptObject* proto = NewObject();
    proto->Add(m_heap.Intern("constructor"), ScriptAtom::FromObjectPtr(fn), kVarDontEnum | kVarDontDelete);
    fn->Add(m_heap.Intern("prototype"), ScriptAtom::FromObjectPtr(proto), kVarDontEnum | kVarDontDelete);
    // A movie's functions (closures defined in every call among them) go once nothing reaches
    // them; the library's stay, as the engine keeps its classes' prototypes by address.
    if (!m_buildingGlobal) {
        m_heap.MakeScriptOnly(fn);
        m_heap.MakeScriptOnly(proto);
    }
    ScriptAtom value = ScriptAtom::FromObjectPtr(fn);
    if (name.empty()) {
        Push(value);
    } else if (f.inFunction && f.version >= 6) {
        // A local function of the activation: delete cannot remove it.
        f.activation->SetVariable(m_heap.Intern(name), value, kVarDontDelete, CaseSensitive());
    } else {
        Assign(f, m_heap.Intern(name), value);
    }
    return true;
}

// Opens the blocks of a try action: its guarded block runs next. False when the action's data is
// broken.
bool ActionInterpreter::OpenTry(Frame& f, const uint8_t* data, int32_t length, int32_t next) {
    if (length < 7) return false;
    const uint8_t flags = data[0];
    Frame::Block b;
    b.kind = Frame::BlockKind::kTry;
    b.tryStart = next;
    b.catchStart = b.tryStart + U16(data + 1);
    b.finallyStart = b.catchStart + U16(data + 3);
    b.after = b.finallyStart + U16(data + 5);
    if (flags & kTryCatchInRegister) {
        if (length < 8) return false;
        b.catchRegister = data[7];
    } else {
        std::string n;
        int32_t at = 7;
        if (!ReadCString(data, length, &at, &n)) return false;
        b.catchName = m_heap.Intern(n);
    }
    if (b.after > f.length) return false;
    b.hasCatch = (flags & kTryHasCatch) && b.catchStart < b.finallyStart;
    b.hasFinally = (flags & kTryHasFinally) && b.finallyStart < b.after;
    b.stackDepth = m_stack.size();
    b.start = b.tryStart;
    b.end = b.catchStart;
    f.blocks.push_back(b);
    return true;
}

// --- The action loop ---------------------------------------------------------------------------

namespace {

// The last content version whose Delete of a member of something that is no object deletes the
// name through the scope instead.
constexpr int32_t kDeleteThroughScopeVersion = 6;

}  // namespace

// The nearest variable of the name through the scope is the one deleted: a local that may not be
// deleted leaves an outer one of its name alone. An object the code may not script (through with)
// is passed over, as lookups pass it.
bool ActionInterpreter::DeleteNearest(const ScriptScopeEntry* scope, const ScriptString* name) {
    for (const ScriptScopeEntry* e = scope; e != nullptr; e = e->Next())
        if (MayScriptObject(e->Object()) && e->Object()->FindOwn(name, CaseSensitive()) != nullptr)
            return RemoveVariable(e->Object(), name);
    return false;
}

ActionInterpreter::Outcome ActionInterpreter::Execute(Frame& f, int32_t pos, int32_t end) {
    const uint8_t* code = f.code;
    uint8_t op = code[pos];
    if (op == 0) return {kEnd, pos};
    // Data that runs past its action or block aborts the player and ends the run.
    auto Corrupt = [&]() -> Outcome {
        Abort();
        return {kStop, pos};
    };
    int32_t length = 0;
    const uint8_t* data = nullptr;
    int32_t next = pos + 1;
    if (op >= kActionHasData) {
        if (pos + 3 > f.length) return Corrupt();
        length = U16(code + pos + 1);
        data = code + pos + 3;
        next = pos + 3 + length;
        if (next > f.length) return Corrupt();
    }
    if (f.skip > 0) {
        --f.skip;
        return {kFell, next};
    }
    // A comparison result, fused with a following Not / If.
    auto tail = [&](bool r) -> Outcome {
        int32_t at = next;
        if (at < f.length && code[at] == kActionNot) {
            ++at;
            if (at < f.length && code[at] == kActionNot)
                ++at;
            else
                r = !r;
        }
        if (at + 5 <= f.length && code[at] == kActionIf && U16(code + at + 1) == 2) {
            int32_t after = at + 5;
            int16_t offset = static_cast<int16_t>(U16(code + at + 3));
            return {kFell, r ? after + offset : after};
        }
        if (at != next) {
            // Not actions taken without a fused If: push the (possibly inverted) result after them.
            Push(ScriptAtom::FromBoolean(r));
            return {kFell, at};
        }
        Push(ScriptAtom::FromBoolean(r));
        return {kFell, next};
    };
    auto number = [&](double d) { Push(m_heap.FromNumber(d)); };
    auto branchTo = [&](int32_t target) -> Outcome {
        if (target < 0) return Corrupt();
        return {kFell, target};
    };
    m_version = f.version;
    switch (op) {
    case kActionNextFrame:
    case kActionPreviousFrame:
        if (ScriptThread* t = CurrentTarget(f)) t->GotoFrame(t->CurrentFrame() + (op == kActionNextFrame ? 1 : -1));
        break;
    case kActionPlay:
        if (ScriptThread* t = CurrentTarget(f)) t->Play();
        break;
    case kActionStop:
        if (ScriptThread* t = CurrentTarget(f)) t->StopPlay();
        break;
    case kActionAdd:
    case kActionSubtract:
    case kActionMultiply:
    case kActionDivide:
    case kActionModulo: {
        ScriptAtom b = Pop(), a = Pop();
        double y = ToNumber(b), x = ToNumber(a);
        if (op == kActionAdd)
            number(x + y);
        else if (op == kActionSubtract)
            number(x - y);
        else if (op == kActionMultiply)
            number(x * y);
        else if (op == kActionModulo)
            number(std::fmod(x, y));
        else if (y == 0 && f.errorDivision && !f.inFunction)
            Push(NewString("#ERROR#"));
        else
            number(x / y);
        break;
    }
    case kActionEquals:
    case kActionLess: {
        ScriptAtom b = Pop(), a = Pop();
        double y = ToNumber(b), x = ToNumber(a);
        return tail(op == kActionEquals ? x == y : x < y);
    }
    case kActionAnd:
    case kActionOr: {
        ScriptAtom b = Pop(), a = Pop();
        bool y = ToBoolean(b), x = ToBoolean(a);
        return tail(op == kActionAnd ? (x && y) : (x || y));
    }
    case kActionNot: Push(ScriptAtom::FromBoolean(!ToBoolean(Pop()))); break;
    case kActionStringEquals:
    case kActionStringLess:
    case kActionStringGreater: {
        std::string b = ToString(Pop()), a = ToString(Pop());
        int c = a.compare(b);
        return tail(op == kActionStringEquals ? c == 0 : op == kActionStringLess ? c < 0 : c > 0);
    }
    case kActionStringLength:
        // Content before version 6 keeps its strings in the system code page: their length is in bytes.
        if (m_version < kFirstUnicodeVersion) {
            char* bytes = UTF8ToSystemEncoding(ToString(Pop()).c_str(), true);
            Push(m_heap.FromInt(bytes != nullptr ? static_cast<int32_t>(std::strlen(bytes)) : 0));
            std::free(bytes);
            break;
        }
        [[fallthrough]];
    case kActionMBStringLength: Push(m_heap.FromInt(StringLength16(ToString(Pop())))); break;
    case kActionStringExtract:
    case kActionMBStringExtract: {
        int32_t count = ToInt32(Pop());
        int32_t index = ToInt32(Pop());
        std::string s = ToString(Pop());
        Push(NewString(StringExtract16(s, index - 1, count)));
        break;
    }
    case kActionPop:
        if (!m_stack.empty()) m_stack.pop_back();
        break;
    case kActionToInteger: {
        ScriptAtom a = Pop();
        double d = ToNumber(a);
        Push(std::isfinite(d) ? m_heap.FromInt(ToInt32(a)) : m_heap.FromInt(0));
        break;
    }
    case kActionGetVariable: {
        const ScriptString* name = NameOf(Pop());
        bool found = false;
        Push(ReadVariable(f, name, &found));
        break;
    }
    case kActionSetVariable: {
        ScriptAtom value = Pop();
        WriteVariable(f, NameOf(Pop()), value);
        break;
    }
    case kActionStringAdd: {
        std::string text;
        if (!ConcatenateTop(&text)) return {kStop, pos};
        Push(NewString(std::move(text)));
        break;
    }
    case kActionTrace: {
        ScriptAtom a = Pop();
        // Undefined traces "undefined" in every version; secrets in the text are masked.
        ZorvelString text(a.IsUndefined() ? "undefined" : ToString(a).c_str());
        SnipLogSecrets(text);
        EmitTrace("TRACE: ", text.c_str(), std::strlen(text.c_str()), true);
        break;
    }
    case kActionSetTarget2: SetTarget(f, ToString(Pop())); break;
    case kActionTargetPath: {
        ScriptAtom a = Pop();
        ScriptThread* clip =
            a.IsClip() || (a.IsObject() && a.GetObject()->m_clip != nullptr) ? ResolveClip(a) : nullptr;
        std::string path;
        if (clip != nullptr && m_player != nullptr && m_player->GetTargetPath(&path, clip, '.', false))
            Push(NewString(path));
        else
            Push(ScriptAtom::Undefined());
        break;
    }
    case kActionGetProperty: {
        int32_t index = ToInt32(Pop());
        std::string path = ToString(Pop());
        ScriptThread* clip = path.empty() ? CurrentTarget(f) : FindTarget(CurrentTarget(f), path);
        Push(clip != nullptr ? GetProperty(clip, index) : ScriptAtom::Undefined());
        break;
    }
    case kActionSetProperty: {
        ScriptAtom value = Pop();
        int32_t index = ToInt32(Pop());
        std::string path = ToString(Pop());
        ScriptThread* clip = path.empty() ? CurrentTarget(f) : FindTarget(CurrentTarget(f), path);
        if (clip != nullptr) SetProperty(clip, index, value);
        break;
    }
    case kActionCloneSprite: {
        int32_t depth = ToInt32(Pop());
        ScriptAtom name = Pop();
        std::string source = ToString(Pop());
        Trace("CloneSprite");
        if (depth < 0 || m_player == nullptr) break;
        ScriptThread* clip = source.empty() ? CurrentTarget(f) : FindTarget(CurrentTarget(f), source);
        if (clip != nullptr) m_player->DuplicateMovieClip(clip, NameOf(name)->text.c_str(), depth);
        break;
    }
    case kActionRemoveSprite: {
        std::string path = ToString(Pop());
        RemoveSprite(path.empty() ? CurrentTarget(f) : FindTarget(CurrentTarget(f), path));
        break;
    }
    case kActionStartDrag: {
        std::string path = ToString(Pop());
        int32_t lockCentre = ToInt32(Pop());
        int32_t constrain = ToInt32(Pop());
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        if (constrain == 1) {
            bottom = ToInt32(Pop());
            right = ToInt32(Pop());
            top = ToInt32(Pop());
            left = ToInt32(Pop());
        }
        ScriptThread* clip = path.empty() ? CurrentTarget(f) : FindTarget(CurrentTarget(f), path);
        if (clip != nullptr && m_player != nullptr)
            m_player->StartDrag(clip, lockCentre, constrain, left, top, right, bottom);
        break;
    }
    case kActionEndDrag:
        if (m_player != nullptr) m_player->StopDrag();
        break;
    case kActionThrow: {
        m_thrown = Pop();
        if (m_thrown.IsUndefined()) m_thrown = ScriptAtom::FromWord(ScriptAtom::kUndefinedWord);
        return {kThrow, next};
    }
    case kActionCastOp: {
        ScriptAtom object = Pop(), ctor = Pop();
        Push(InstanceOf(object, ctor) ? object : ScriptAtom::Null());
        break;
    }
    case kActionImplementsOp: {
        ScriptAtom ctor = Pop();
        int32_t n = ToInt32(Pop());
        ScriptAtom proto =
            ctor.IsObject() && ctor.GetObject()->m_isFunction ? GetMember(ctor, "prototype") : ScriptAtom::Undefined();
        if (n > 0 && proto.IsObject()) {
            std::vector<ScriptAtom> list;
            for (int32_t i = 0; i < n && !m_stack.empty(); ++i) list.push_back(GetMember(Pop(), "prototype"));
            // A class's interfaces are set once: a later implements leaves them as they are.
            proto.GetObject()->SetInterfaces(list);
        }
        break;
    }
    case kActionRandomNumber: {
        double max = ToNumber(Pop());
        if (!(max <= 2147483647.0)) max = std::isnan(max) ? 0 : 2147483647.0;
        // Below zero the answer is 0 whatever the bound: a huge negative one must not convert.
        if (max < 0) max = 0;
        int32_t m = static_cast<int32_t>(max);
        m_random = m_random * 1103515245u + 12345u;
        Push(m_heap.FromInt(m > 0 ? static_cast<int32_t>((m_random >> 1) % static_cast<uint32_t>(m)) : 0));
        break;
    }
    case kActionCharToAscii:
    case kActionMBCharToAscii: Push(m_heap.FromInt(FirstCharCode(ToString(Pop())))); break;
    case kActionAsciiToChar:
    case kActionMBAsciiToChar: Push(NewString(CharFromCode(static_cast<uint32_t>(ToInt32(Pop()))))); break;
    case kActionGetTime: Push(m_heap.FromNumber(static_cast<double>(NowMs() - m_createdMs))); break;
    case kActionToggleQuality:
        if (m_player != nullptr) {
            ScriptThread* target = CurrentTarget(f);
            m_player->ToggleQuality(target != nullptr ? target->GetDisplayList() : m_player->GetDisplayList());
        }
        break;
    case kActionStopSounds:
        if (m_player != nullptr)
            if (CoreSoundMix* mix =
                    m_player->GetPlayerSound() != nullptr ? m_player->GetPlayerSound()->SoundMix() : nullptr)
                mix->StopAllSounds();
        break;
    case kActionDelete: {
        const ScriptString* name = NameOf(Pop());
        ScriptObject* object = ToObjectOrClip(Pop());
        bool ok = false;
        if (object != nullptr) {
            ok = MayScriptObject(object) && RemoveVariable(object, name);
        } else {
            // Older content deleting a member of nothing deletes the name through the scope.
            ScriptThread* target = CurrentTarget(f);
            ScriptPlayer* movie = target != nullptr ? target->GetScriptPlayer() : nullptr;
            if (movie != nullptr && movie->GetDwzVersion() <= kDeleteThroughScopeVersion)
                ok = DeleteNearest(f.scope.get(), name);
        }
        Push(ScriptAtom::FromBoolean(ok));
        break;
    }
    case kActionDelete2: {
        const ScriptString* name = NameOf(Pop());
        Push(ScriptAtom::FromBoolean(DeleteNearest(f.scope.get(), name)));
        break;
    }
    case kActionDefineLocal:
    case kActionDefineLocal2: {
        ScriptAtom value = op == kActionDefineLocal ? Pop() : ScriptAtom::Undefined();
        const ScriptString* name = NameOf(Pop());
        if (op == kActionDefineLocal2 && !f.inFunction) {
            // Timeline code declares only a name it cannot reach yet: one of _global, of a with
            // block or of the target's prototypes is left as it is.
            bool found = false;
            (void)ReadVariable(f, name, &found);
            if (!found) WriteVariable(f, name, ScriptAtom::Undefined());
            break;
        }
        ScriptObject* where = f.inFunction ? f.activation : TargetObject(f);
        const bool fresh = where->FindOwn(name, CaseSensitive()) == nullptr;
        if (op == kActionDefineLocal2 && !fresh) break;
        SetMember(ScriptAtom::FromObjectPtr(where), name, value);
        // A function's own locals cannot be deleted; one that existed keeps its attributes.
        if (fresh && f.inFunction)
            if (ScriptVariable* local = where->FindOwn(name, CaseSensitive())) local->AddFlags(kVarDontDelete);
        break;
    }
    case kActionCallFunction:
    case kActionNewObject: {
        const ScriptString* name = NameOf(Pop());
        int32_t argc = ToInt32(Pop());
        bool found = false;
        ScriptAtom fn = Lookup(f, name, &found);
        const ScriptAtom receiver = op == kActionNewObject ? ScriptAtom::Undefined() : TargetAtom(f);
        m_callFromAction = true;
        RunStatus s = CallValue(fn, receiver, argc, op == kActionNewObject, nullptr, true);
        if (s != kFell) return {s, next};
        break;
    }
    case kActionCallMethod:
    case kActionNewMethod: {
        ScriptAtom nameAtom = Pop();
        ScriptAtom object = Pop();
        int32_t argc = ToInt32(Pop());
        ScriptAtom thisAtom = object;
        ScriptObject* home = nullptr;
        ScriptAtom fn;
        // Content with case-blind names calls the member "undefined" for an undefined name.
        if (nameAtom.IsUndefined() && !CaseSensitive()) nameAtom = NewString("undefined");
        bool emptyName = nameAtom.IsUndefined() || (nameAtom.IsString() && nameAtom.GetString16()->text.empty());
        if (object.IsObject() && object.GetObject()->m_type == kObjectSuper) {
            ScriptObject* s = object.GetObject();
            thisAtom = s->Primitive();
            home = s->GetProto(m_version);
            ScriptVariable* ctor = s->FindOwn(m_heap.Intern("__constructor__"), true);
            fn = emptyName ? (ctor != nullptr ? ctor->Value() : ScriptAtom::Undefined())
                           : GetMember(ScriptAtom::FromObjectPtr(s->GetProto(m_version)), NameOf(nameAtom));
        } else if (emptyName) {
            fn = object;
            thisAtom = ScriptAtom::Undefined();
        } else if (RefusedAccess(object)) {
            fn = ScriptAtom::Undefined();
        } else if (object.IsObject() || object.IsString() || object.IsClip() || object.IsNumber() ||
                   object.IsBoolean()) {
            fn = GetMemberResolving(object, NameOf(nameAtom));
        }
        if (op == kActionNewMethod) thisAtom = ScriptAtom::Undefined();
        m_callFromAction = true;
        RunStatus s = CallValue(fn, thisAtom, argc, op == kActionNewMethod, home, true);
        if (s != kFell) return {s, next};
        break;
    }
    case kActionReturn: return {kReturn, next};
    case kActionInitArray: {
        int32_t n = ToInt32(Pop());
        if (n < 0 || static_cast<size_t>(n) > m_stack.size() + 1) {
            Push(ScriptAtom::Undefined());
            break;
        }
        std::vector<ScriptAtom> values(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) values[static_cast<size_t>(i)] = Pop();
        ScriptObject* a = NewArrayOf(values.data(), static_cast<uint32_t>(n));
        m_heap.MakeScriptOnly(a);
        Push(ScriptAtom::FromObjectPtr(a));
        break;
    }
    case kActionInitObject: {
        int32_t n = ToInt32(Pop());
        if (n < 0 || static_cast<size_t>(n) > m_stack.size() / 2 + 1) {
            Push(ScriptAtom::Undefined());
            break;
        }
        ScriptObject* o = NewObject();
        // Before its members: a native setter they meet keeps it.
        m_heap.MakeScriptOnly(o);
        for (int32_t i = 0; i < n; ++i) {
            ScriptAtom value = Pop();
            SetMember(ScriptAtom::FromObjectPtr(o), NameOf(Pop()), value);
        }
        Push(ScriptAtom::FromObjectPtr(o));
        break;
    }
    case kActionTypeOf: Push(NewString(TypeOf(Pop()))); break;
    case kActionEnumerate: {
        bool found = false;
        ScriptAtom v = Lookup(f, NameOf(Pop()), &found);
        if (!found)
            Push(ScriptAtom::Undefined());
        else
            Enumerate(v);
        break;
    }
    case kActionEnumerate2: Enumerate(Pop()); break;
    case kActionAdd2: {
        ScriptAtom b = Pop(), a = Pop();
        if (a.IsNumber() && b.IsNumber()) {
            number(a.GetNumber() + b.GetNumber());
            break;
        }
        ScriptAtom pa = ToPrimitive(a, IsDateObject(a)), pb = ToPrimitive(b, IsDateObject(b));
        if (pa.IsString() || pb.IsString()) {
            // Primitives convert without running a script: texts are read in place.
            std::string ownX = IsText(pa) ? std::string() : ToString(pa);
            std::string ownY = IsText(pb) ? std::string() : ToString(pb);
            std::string s;
            if (!JoinTexts(IsText(pa) ? std::string_view(pa.GetString16()->text) : ownX,
                           IsText(pb) ? std::string_view(pb.GetString16()->text) : ownY, &s))
                return {kStop, pos};
            if (s.size() > 65535) m_actionCounter = 65535;
            Push(NewString(std::move(s)));
        } else {
            number(ToNumber(pa) + ToNumber(pb));
        }
        break;
    }
    case kActionLess2:
    case kActionGreater: {
        ScriptAtom b = Pop(), a = Pop();
        int32_t r = op == kActionLess2 ? Less(a, b) : Less(b, a);
        if (r < 0) {
            Push(ScriptAtom::Undefined());
            break;
        }
        return tail(r == 1);
    }
    case kActionEquals2: {
        ScriptAtom b = Pop(), a = Pop();
        if (f.version <= 5) {
            a = ToPrimitive(a, false);
            b = ToPrimitive(b, false);
        }
        return tail(Equals(a, b));
    }
    case kActionStrictEquals: {
        ScriptAtom b = Pop(), a = Pop();
        bool same = (a.IsNumber() && b.IsNumber()) || (a.IsString() && b.IsString()) || a.GetKind() == b.GetKind();
        return tail(same && Equals(a, b));
    }
    case kActionToNumber: number(ToNumber(Pop())); break;
    case kActionToString: Push(m_heap.Name(ToString(Pop()))); break;
    case kActionPushDuplicate: Push(m_stack.empty() ? ScriptAtom::Undefined() : m_stack.back()); break;
    case kActionStackSwap: {
        ScriptAtom a = Pop(), b = Pop();
        Push(a);
        Push(b);
        break;
    }
    case kActionGetMember: {
        const ScriptString* name = NameOf(Pop());
        ScriptAtom object = Pop();
        ScriptAtom lines;
        if (RefusedAccess(object))
            Push(ScriptAtom::Undefined());
        else
            Push(ReadBoundFieldScroll(f, object, name, &lines) ? lines : GetMemberResolving(object, name));
        break;
    }
    case kActionSetMember: {
        ScriptAtom value = Pop();
        const ScriptString* name = NameOf(Pop());
        ScriptAtom object = Pop();
        // A member needs a name.
        if (name == nullptr || name->text.empty()) break;
        if (!RefusedAccess(object) && !ScrollBoundField(f, object, name, value)) SetMember(object, name, value);
        break;
    }
    case kActionIncrement:
    case kActionDecrement: {
        ScriptAtom a = Pop();
        number(ToNumber(a) + (op == kActionIncrement ? 1 : -1));
        break;
    }
    case kActionInstanceOf: {
        ScriptAtom ctor = Pop(), object = Pop();
        return tail(InstanceOf(object, ctor));
    }
    case kActionBitAnd:
    case kActionBitOr:
    case kActionBitXor:
    case kActionBitLShift:
    case kActionBitRShift:
    case kActionBitURShift: {
        int32_t b = ToInt32(Pop()), a = ToInt32(Pop());
        uint32_t ua = static_cast<uint32_t>(a), count = static_cast<uint32_t>(b) & 31;
        if (op == kActionBitAnd)
            Push(m_heap.FromInt(a & b));
        else if (op == kActionBitOr)
            Push(m_heap.FromInt(a | b));
        else if (op == kActionBitXor)
            Push(m_heap.FromInt(a ^ b));
        else if (op == kActionBitLShift)
            Push(m_heap.FromInt(static_cast<int32_t>(ua << count)));
        else if (op == kActionBitRShift)
            Push(m_heap.FromInt(a >> count));
        else if (f.version == 8 || f.version == 9)
            Push(m_heap.FromInt(static_cast<int32_t>(ua >> count)));
        else
            Push(m_heap.FromUInt(ua >> count));
        break;
    }
    case kActionExtends: {
        ScriptAtom superclass = Pop(), subclass = Pop();
        if (!superclass.IsObject() || !superclass.GetObject()->m_isFunction || !subclass.IsObject() ||
            !subclass.GetObject()->m_isFunction)
            break;
        ScriptObject* proto = NewObject();
        ScriptAtom superProto = GetMember(superclass, "prototype");
        proto->SetProto(superProto.IsObject() ? superProto.GetObject() : nullptr);
        proto->Add(m_heap.Intern("__constructor__"), superclass, 0x0081);
        ScriptObject* sub = subclass.GetObject();
        ScriptVariable* v = sub->FindOwn(m_heap.Intern("prototype"), CaseSensitive());
        if (v != nullptr)
            v->SetValue(ScriptAtom::FromObjectPtr(proto));
        else
            sub->Add(m_heap.Intern("prototype"), ScriptAtom::FromObjectPtr(proto), 0x0003);
        break;
    }
    case kActionGotoFrame:
        if (length < 2) return Corrupt();
        if (ScriptThread* t = CurrentTarget(f)) t->GotoFrame(U16(data));
        break;
    case kActionStoreRegister: {
        if (length < 1) return Corrupt();
        int32_t reg = data[0];
        bool fused = next < f.length && code[next] == kActionPop;
        ScriptAtom value = fused ? Pop() : (m_stack.empty() ? ScriptAtom::Undefined() : m_stack.back());
        if (reg < f.registerCount) f.registers[reg] = value;
        if (fused) return {kFell, next + 1};
        break;
    }
    case kActionConstantPool:
        if (!MakeConstantPool(f, data, length)) return Corrupt();
        break;
    case kActionWaitForFrame:
        if (length < 3) return Corrupt();
        if (ScriptThread* t = CurrentTarget(f))
            if (t->GetScriptPlayer() != nullptr && t->GetScriptPlayer()->FramesLoaded() <= U16(data)) f.skip = data[2];
        break;
    case kActionSetTarget: {
        std::string path;
        int32_t at = 0;
        if (!ReadCString(data, length, &at, &path)) return Corrupt();
        SetTarget(f, path);
        break;
    }
    case kActionGoToLabel:
        if (ScriptThread* t = CurrentTarget(f)) {
            std::string label;
            int32_t at = 0;
            if (!ReadCString(data, length, &at, &label)) return Corrupt();
            int32_t frame = t->FindLabel(label.c_str(), 0, CaseSensitive());
            if (frame >= 0) t->GotoFrame(frame);
        }
        break;
    case kActionWaitForFrame2: {
        if (length < 1) return Corrupt();
        ScriptAtom frameRef = Pop();
        ScriptThread* t = CurrentTarget(f);
        if (t == nullptr) break;
        // A frame number of the target, or a path and a frame joined by ':'.
        std::string text = ToString(frameRef);
        size_t colon = text.rfind(':');
        if (colon != std::string::npos) {
            t = FindTarget(t, text.substr(0, colon));
            text = text.substr(colon + 1);
        }
        if (t == nullptr || t->GetScriptPlayer() == nullptr) break;
        int32_t frame = t->FindLabel(text.c_str(), 0, CaseSensitive());
        if (frame < 0) {
            double n = ToNumber(NewString(text));
            frame = std::isfinite(n) && n >= 1 && n < 65536 ? static_cast<int32_t>(n) - 1 : -1;
        }
        if (frame >= 0 && t->GetScriptPlayer()->FramesLoaded() <= frame) f.skip = data[0];
        break;
    }
    case kActionGetURL: {
        std::string url, target;
        int32_t at = 0;
        if (!ReadCString(data, length, &at, &url) || !ReadCString(data, length, &at, &target)) return Corrupt();
        GetURL(f, url, target);
        break;
    }
    case kActionGetURL2: {
        if (length < 1) return Corrupt();
        std::string target = ToString(Pop());
        std::string url = ToString(Pop());
        GetURL2(f, data[0], std::move(url), std::move(target));
        break;
    }
    case kActionDefineFunction2:
    case kActionDefineFunction: {
        int32_t skip = 0;
        if (!DefineFunction(f, data, length, next, op == kActionDefineFunction2, &skip)) return Corrupt();
        return {kFell, next + skip};
    }
    case kActionTry:
        if (!OpenTry(f, data, length, next)) return Corrupt();
        return {kEnter, next};
    case kActionWith: {
        if (length < 2) return Corrupt();
        int32_t size = U16(data);
        ScriptObject* object = ToObjectOrClip(Pop());
        const int32_t end = std::min(next + size, f.length);
        // The entry covers the block's bytes; a full chain skips the block.
        ScriptScopeEntry::Ref pushed = ScriptScopeEntry::Push(object, f.scope, next, end - 1);
        if (pushed == f.scope) return {kFell, next + size};
        f.scope = std::move(pushed);
        Frame::Block with;
        with.kind = Frame::BlockKind::kWith;
        with.start = next;
        with.end = end;
        f.blocks.push_back(with);
        return {kEnter, next};
    }
    case kActionPush: {
        int32_t at = 0;
        while (at < length) {
            uint8_t type = data[at++];
            auto need = [&](int32_t n) { return at + n <= length; };
            switch (type) {
            case 0: {
                const ScriptString* s = PushedString(data, length, &at);
                if (s == nullptr) return Corrupt();
                Push(ScriptAtom::FromString(s, false));
                break;
            }
            case 1: {
                if (!need(4)) return Corrupt();
                uint32_t bits = U32(data + at);
                float v;
                std::memcpy(&v, &bits, 4);
                at += 4;
                number(v);
                break;
            }
            case 2: Push(ScriptAtom::Null()); break;
            case 3: Push(ScriptAtom::Undefined()); break;
            case 4: {
                if (!need(1)) return Corrupt();
                int32_t reg = data[at++];
                Push(reg < f.registerCount ? f.registers[reg] : ScriptAtom::Undefined());
                break;
            }
            case 5:
                if (!need(1)) return Corrupt();
                Push(ScriptAtom::FromBoolean(data[at++] != 0));
                break;
            case 6: {
                if (!need(8)) return Corrupt();
                uint64_t bits = (static_cast<uint64_t>(U32(data + at)) << 32) | U32(data + at + 4);
                double d;
                std::memcpy(&d, &bits, 8);
                at += 8;
                number(d);
                break;
            }
            case 7:
                if (!need(4)) return Corrupt();
                Push(m_heap.FromInt(static_cast<int32_t>(U32(data + at))));
                at += 4;
                break;
            case 8:
            case 9: {
                // Without a pool the index bytes are read as the next entry.
                if (f.pool->empty()) break;
                int32_t n = type == 8 ? 1 : 2;
                if (!need(n)) return Corrupt();
                int32_t index = type == 8 ? data[at] : U16(data + at);
                at += n;
                Push(static_cast<size_t>(index) < f.pool->size() ? (*f.pool)[static_cast<size_t>(index)]
                                                                 : ScriptAtom::Undefined());
                break;
            }
            default: Abort(); return {kStop, pos};
            }
            if (m_scriptStop) return {kStop, pos};
        }
        break;
    }
    case kActionJump:
    case kActionIf: {
        if (length < 2) return Corrupt();
        int16_t offset = static_cast<int16_t>(U16(data));
        if (op == kActionJump || ToBoolean(Pop())) return branchTo(next + offset);
        break;
    }
    case kActionCall: {
        RunStatus status = CallFrame(f, Pop());
        if (status != kFell) return {status, next};
        break;
    }
    case kActionGotoFrame2: {
        // flags: bit 0 plays after the jump, bit 1 adds the scene bias that follows.
        if (length < 1 || ((data[0] & 2) && length < 3)) return Corrupt();
        int32_t bias = (data[0] & 2) ? U16(data + 1) : 0;
        GotoFrameAt(f, Pop(), bias, (data[0] & 1) != 0);
        break;
    }
    default: break;
    }
    (void)end;
    return {kFell, next};
}
