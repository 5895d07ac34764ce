#pragma once
// The legacy engine's setInterval, setTimeout, clearInterval and clearTimeout (native class 250):
// timers that call a legacy function, or a method by name on a legacy object, with the extra
// arguments given. They run in the interval manager of the interpreter's player, so the player's
// frame and idle steps fire them, and they go with the interpreter at the latest.

#include <cstdint>
#include <string>
#include <vector>

#include "core/sdoactions/ScriptAtom.h"
#include "zvmglue/events/IntervalTimer.h"

class ActionInterpreter;
class LegacyIntervals;
struct NativeCallInfo;

class LegacyIntervalTimer final : public IntervalTimer {
public:
    // method empty: target is the function to call.
    LegacyIntervalTimer(LegacyIntervals* owner, ActionInterpreter* interpreter, ScriptAtom target, std::string method,
                        double interval, bool repeating, int32_t argc, const ScriptAtom* args, IntervalTimerHost* host,
                        IntervalMgr* list, const ScriptPlayer* ownerMovie, SecurityContext* context);
    ~LegacyIntervalTimer() override;
    LegacyIntervalTimer(const LegacyIntervalTimer&) = delete;
    LegacyIntervalTimer& operator=(const LegacyIntervalTimer&) = delete;

    using IntervalTimer::Fire;
    void Fire() override;
    // The target; a clip's object whose clip went clears the timer.
    void* Resolve() override;
    // The interpreter is going: the timer never fires again (its manager frees it).
    void Orphan();
    // Its target and arguments stay while it may fire.
    void MarkValues(ScriptHeap& heap) const {
        heap.Mark(m_target);
        heap.Mark(m_args);
    }

private:
    LegacyIntervals* m_owner;
    ActionInterpreter* m_interpreter;
    ScriptAtom m_target;
    std::string m_method;
    std::vector<ScriptAtom> m_args;
};

// The natives' class and method ids.
struct NativeInterval {
    static constexpr uint32_t kClassId = 250;
    static constexpr int64_t kSetInterval = 0;
    static constexpr int64_t kClearInterval = 1;
    static constexpr int64_t kSetTimeout = 2;
    static void DispatchProc(ActionInterpreter* interpreter, NativeCallInfo* call);
};
