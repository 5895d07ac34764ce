// Legacy interval timers and their natives.
#include "zvmglue/LegacyIntervalGlue.h"

#include <cmath>
#include <unordered_map>

#include "core/IntervalMgr.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ScriptObject.h"

namespace {

struct IntervalBinding {
    IntervalMgr* list = nullptr;
    IntervalTimerHost* host = nullptr;
};

// The interval manager and clock of each interpreter that has the natives (the script thread's).
std::unordered_map<const ActionInterpreter*, IntervalBinding>& Bindings() {
    static std::unordered_map<const ActionInterpreter*, IntervalBinding> bindings;
    return bindings;
}

// A number as the engine's unsigned 32-bit conversion (modulo 2^32; NaN and infinities as 0).
uint32_t ToUInt32(double value) {
    if (!std::isfinite(value)) return 0;
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    if (wrapped < 0) wrapped += 4294967296.0;
    return static_cast<uint32_t>(wrapped);
}

void SetTimer(ActionInterpreter* in, NativeCallInfo* call, bool repeating) {
    auto found = Bindings().find(in);
    if (found == Bindings().end() || call->argc < 2 || call->args[1].IsUndefined()) return;
    ScriptAtom target = call->args[0];
    // A clip reference calls the clip's object.
    if (target.IsClip()) {
        ScriptObject* object = in->ToObject(target);
        if (object == nullptr) return;
        target = ScriptAtom::FromObjectPtr(object);
    }
    if (!target.IsObject()) return;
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
    const auto milliseconds = static_cast<int32_t>(ToUInt32(interval));
    const IntervalBinding& binding = found->second;
    auto* timer =
        new LegacyIntervalTimer(in, target, method, milliseconds, repeating, call->argc - first, call->args + first,
                                binding.host, binding.list, nullptr, in->RunningContext());
    call->result = in->NewNumber(binding.list->Register(timer));
}

void ClearTimer(ActionInterpreter* in, NativeCallInfo* call) {
    auto found = Bindings().find(in);
    if (found == Bindings().end() || call->argc < 1 || call->args[0].IsUndefined()) return;
    const uint32_t id = ToUInt32(in->ToNumber(call->args[0]));
    // Ids not in the list (never issued, or gone) are ignored.
    if (IntervalRecord* record = found->second.list->Find(static_cast<int32_t>(id))) record->cancelled = true;
}

}  // namespace

LegacyIntervalTimer::LegacyIntervalTimer(ActionInterpreter* interpreter, ScriptAtom target, std::string method,
                                         double interval, bool repeating, int32_t argc, const ScriptAtom* args,
                                         IntervalTimerHost* host, IntervalMgr* list, const ScriptPlayer* ownerMovie,
                                         SecurityContext* context)
    : IntervalTimer(repeating, host, list, ownerMovie, context, interval), m_interpreter(interpreter), m_target(target),
      m_method(std::move(method)), m_args(args, args + (argc > 0 ? argc : 0)) {}

void* LegacyIntervalTimer::Resolve() {
    // Gone with its interpreter's bindings: nothing to call any more.
    if (Bindings().find(m_interpreter) == Bindings().end()) {
        cancelled = true;
        return nullptr;
    }
    return this;
}

void LegacyIntervalTimer::Fire() {
    ScriptAtom function = m_method.empty() ? m_target : m_interpreter->GetMember(m_target, m_method.c_str());
    m_interpreter->RunCallback(function, m_target, m_args.empty() ? nullptr : m_args.data(),
                               static_cast<int32_t>(m_args.size()));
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

void InstallIntervalNatives(ActionInterpreter* interpreter, IntervalMgr* list, IntervalTimerHost* host) {
    Bindings()[interpreter] = IntervalBinding{list, host};
    ScriptAtom global = ScriptAtom::FromObjectPtr(interpreter->Global());
    const struct {
        const char* name;
        int64_t method;
    } functions[] = {{"setInterval", NativeInterval::kSetInterval},
                     {"clearInterval", NativeInterval::kClearInterval},
                     {"clearTimeout", NativeInterval::kClearInterval},
                     {"setTimeout", NativeInterval::kSetTimeout}};
    for (const auto& f : functions) {
        ScriptObject* function =
            interpreter->NewFunction(&NativeInterval::DispatchProc, static_cast<int32_t>(f.method));
        interpreter->SetMember(global, interpreter->Heap().Intern(f.name), ScriptAtom::FromObjectPtr(function));
    }
}

void RemoveIntervalNatives(ActionInterpreter* interpreter) { Bindings().erase(interpreter); }
