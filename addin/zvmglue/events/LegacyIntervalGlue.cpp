// Legacy interval timers and their natives.
#include "zvmglue/events/LegacyIntervalGlue.h"

#include <cmath>
#include <memory>
#include <unordered_set>

#include "core/CorePlayer/CorePlayer.h"
#include "core/IntervalMgr.h"
#include "core/Security/SecurityContext.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/ScriptObject.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/events/PlayerIntervalClock.h"
#include "zvmglue/host/ScriptHostHooks.h"

// What one interpreter keeps for its timers: the clock of its player and, when the player had no
// interval manager yet, the one made for it (handed to the player, which fires it from its frame
// and idle steps). Its timers never outlive it: those in a manager of someone else's are cut off
// when it goes, those in its own manager go with it.
class LegacyIntervals final : public ScriptNativeData {
public:
    explicit LegacyIntervals(CorePlayer* player) : m_clock(player) {}
    ~LegacyIntervals() override {
        for (LegacyIntervalTimer* timer : m_timers) timer->Orphan();
        m_timers.clear();
        CorePlayer* player = m_clock.player();
        if (m_own != nullptr && player->intervals == m_own.get()) player->intervals = nullptr;
        m_own.reset();
    }
    LegacyIntervals(const LegacyIntervals&) = delete;
    LegacyIntervals& operator=(const LegacyIntervals&) = delete;

    // The player's manager, made first when it has none.
    IntervalMgr* List() {
        CorePlayer* player = m_clock.player();
        if (player->intervals == nullptr) {
            if (m_own == nullptr) m_own = std::make_unique<IntervalMgr>(&m_clock, nullptr);
            player->intervals = m_own.get();
        }
        return player->intervals;
    }
    // The manager to look ids up in; null while the player has none.
    IntervalMgr* CurrentList() const { return m_clock.player()->intervals; }
    IntervalTimerHost* Clock() { return &m_clock; }
    void Add(LegacyIntervalTimer* timer) { m_timers.insert(timer); }
    void Forget(LegacyIntervalTimer* timer) { m_timers.erase(timer); }
    void MarkValues(ScriptHeap& heap) const override {
        for (const LegacyIntervalTimer* timer : m_timers) timer->MarkValues(heap);
    }

private:
    PlayerIntervalClock m_clock;
    std::unique_ptr<IntervalMgr> m_own;
    std::unordered_set<LegacyIntervalTimer*> m_timers;
};

namespace {

// The interpreter's timers, made on first use; none for an interpreter without a player.
LegacyIntervals* IntervalsOf(ActionInterpreter* in, bool create) {
    CorePlayer* player = in->Player();
    if (player == nullptr) return nullptr;
    std::unique_ptr<ScriptNativeData>& state = in->NativeClassState(NativeInterval::kClassId);
    if (state == nullptr && create) state = std::make_unique<LegacyIntervals>(player);
    return static_cast<LegacyIntervals*>(state.get());
}

constexpr int32_t kGuardedClearVersion = 8;

// A number as the engine's unsigned 32-bit conversion (modulo 2^32; NaN and infinities as 0).
uint32_t ToUInt32(double value) {
    if (!std::isfinite(value)) return 0;
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    if (wrapped < 0) wrapped += 4294967296.0;
    return static_cast<uint32_t>(wrapped);
}

void SetTimer(ActionInterpreter* in, NativeCallInfo* call, bool repeating) {
    if (call->argc < 2 || call->args[1].IsUndefined()) return;
    ScriptAtom target = call->args[0];
    // A clip reference calls the clip's object.
    if (target.IsClip()) {
        ScriptObject* object = in->ToObject(target);
        if (object == nullptr) return;
        target = ScriptAtom::FromObjectPtr(object);
    }
    if (!target.IsObject()) return;
    // Only code that may script the target sets a timer on it.
    if (target.GetObject()->m_clip == nullptr && target.GetObject()->m_context == nullptr)
        PlayerTrace("SecurityContext is NULL");
    if (!in->MayScriptObject(target.GetObject())) return;
    std::string method;
    int32_t first = 2;
    double interval = 0;
    if (target.GetObject()->m_isFunction) {
        interval = in->ToNumber(call->args[1]);
    } else {
        if (call->argc < 3 || call->args[2].IsUndefined()) return;
        method = in->ToString(call->args[1]);
        interval = in->ToNumber(call->args[2]);
        first = 3;
    }
    LegacyIntervals* intervals = IntervalsOf(in, true);
    if (intervals == nullptr) return;
    const auto milliseconds = static_cast<int32_t>(ToUInt32(interval));
    IntervalMgr* list = intervals->List();
    // Older content's timers may be cleared by any code; from version 8 on only by code that may
    // access the creator's context.
    SecurityContext* context = in->RunningContext();
    if (context != nullptr && context->movieVersion < kGuardedClearVersion) context = nullptr;
    auto* timer = new LegacyIntervalTimer(intervals, in, target, method, milliseconds, repeating, call->argc - first,
                                          call->args + first, intervals->Clock(), list, nullptr, context);
    call->result = in->NewNumber(list->Register(timer));
}

void ClearTimer(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->argc < 1 || call->args[0].IsUndefined()) return;
    LegacyIntervals* intervals = IntervalsOf(in, false);
    IntervalMgr* list = intervals != nullptr ? intervals->CurrentList() : nullptr;
    if (list == nullptr) return;
    const uint32_t id = ToUInt32(in->ToNumber(call->args[0]));
    // Ids not in the list (never issued, or gone) are ignored.
    IntervalRecord* record = list->Find(static_cast<int32_t>(id));
    if (record == nullptr) return;
    const auto* timer = dynamic_cast<const IntervalTimer*>(record);
    if (timer != nullptr && !record->cancelled && timer->securityContext() != nullptr &&
        !SecurityContext::CanAccess(in->RunningContext(), timer->securityContext()))
        return;
    record->cancelled = true;
}

}  // namespace

LegacyIntervalTimer::LegacyIntervalTimer(LegacyIntervals* owner, ActionInterpreter* interpreter, ScriptAtom target,
                                         std::string method, double interval, bool repeating, int32_t argc,
                                         const ScriptAtom* args, IntervalTimerHost* host, IntervalMgr* list,
                                         const ScriptPlayer* ownerMovie, SecurityContext* context)
    : IntervalTimer(repeating, host, list, ownerMovie, context, interval), m_owner(owner), m_interpreter(interpreter),
      m_target(target), m_method(std::move(method)), m_args(args, args + (argc > 0 ? argc : 0)) {
    m_owner->Add(this);
}

LegacyIntervalTimer::~LegacyIntervalTimer() {
    if (m_owner != nullptr) m_owner->Forget(this);
}

void LegacyIntervalTimer::Orphan() {
    cancelled = true;
    m_owner = nullptr;
}

void* LegacyIntervalTimer::Resolve() {
    // The timer marks its target, so a target goes only with its clip.
    const ScriptObject* object = m_target.GetObject();
    if (m_owner == nullptr || (object->m_clip != nullptr && object->m_clip->Live() == nullptr)) {
        cancelled = true;
        return nullptr;
    }
    return this;
}

void LegacyIntervalTimer::Fire() {
    ScriptAtom function = m_method.empty() ? m_target : m_interpreter->GetMember(m_target, m_method.c_str());
    // The timer's own values are marked through its record, so the callback may collect.
    m_interpreter->RunCallback(function, m_target, m_args.empty() ? nullptr : m_args.data(),
                               static_cast<int32_t>(m_args.size()), nullptr, false);
    // updateAfterEvent in the callback: the view shows its changes now, not at the next frame.
    CorePlayer* player = m_interpreter->Player();
    if (player != nullptr && player->updateAfterEventRequested) {
        player->updateAfterEventRequested = false;
        if (player->telemetry != nullptr && player->telemetry->active)
            player->telemetry->WriteMark(".rend.forceUpdate");
        player->UpdateAllViews();
    }
    if (!repeating()) cancelled = true;
}

void NativeInterval::DispatchProc(ActionInterpreter* interpreter, NativeCallInfo* call) {
    switch (call->methodId) {
    case kSetInterval: SetTimer(interpreter, call, true); break;
    case kClearInterval: ClearTimer(interpreter, call); break;
    case kSetTimeout: SetTimer(interpreter, call, false); break;
    default: break;
    }
}

// The timers mark their targets and arguments, so a callback made for one timer goes once the
// timer has.
void InstallLegacyIntervalClass() {
    RegisterNativeClass(NativeInterval::kClassId, &NativeInterval::DispatchProc, true);
}
