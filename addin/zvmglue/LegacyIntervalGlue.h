#pragma once
// The legacy engine's setInterval, setTimeout, clearInterval and clearTimeout: timers that call a
// legacy function, or a method by name on a legacy object, with the extra arguments given.

#include <cstdint>
#include <string>
#include <vector>

#include "core/sdoactions/ScriptAtom.h"
#include "zvmglue/IntervalTimer.h"

class ActionInterpreter;
struct NativeCallInfo;

class LegacyIntervalTimer final : public IntervalTimer {
public:
    // method empty: target is the function to call.
    LegacyIntervalTimer(ActionInterpreter* interpreter, ScriptAtom target, std::string method, double interval,
                        bool repeating, int32_t argc, const ScriptAtom* args, IntervalTimerHost* host,
                        IntervalMgr* list, const ScriptPlayer* ownerMovie, SecurityContext* context);
    using IntervalTimer::Fire;
    void Fire() override;
    void* Resolve() override;

private:
    ActionInterpreter* m_interpreter;
    ScriptAtom m_target;
    std::string m_method;
    std::vector<ScriptAtom> m_args;
};

// The natives' method ids.
struct NativeInterval {
    static constexpr int64_t kSetInterval = 0;
    static constexpr int64_t kClearInterval = 1;
    static constexpr int64_t kSetTimeout = 2;
    static void DispatchProc(ActionInterpreter* interpreter, NativeCallInfo* call);
};

// Binds the four global functions of an interpreter to the player's interval manager and clock
// (both outlive the interpreter's timers); RemoveIntervalNatives forgets the binding.
void InstallIntervalNatives(ActionInterpreter* interpreter, IntervalMgr* list, IntervalTimerHost* host);
void RemoveIntervalNatives(ActionInterpreter* interpreter);
