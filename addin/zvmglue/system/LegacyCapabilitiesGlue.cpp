#include "zvmglue/system/LegacyCapabilitiesGlue.h"

#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerCapabilities.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/splay/ScriptPlayer.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglue/system/CapabilitiesGlue.h"

namespace {

constexpr int32_t kRuntimeSetting = 4;

// Sets each capability as a variable of the legacy object.
class LegacyCapabilitiesObject final : public CapabilitiesSink {
public:
    LegacyCapabilitiesObject(ActionInterpreter* in, ScriptObject* object) : m_in(in), m_object(object) {}
    void SetString(const char* name, const char* value) override {
        Set(name, m_in->NewString(value != nullptr ? value : ""));
    }
    void SetBool(const char* name, bool value) override { Set(name, ScriptAtom::FromBoolean(value)); }
    void SetNumber(const char* name, double value) override { Set(name, m_in->NewNumber(value)); }

private:
    void Set(const char* name, ScriptAtom value) { m_in->SetMember(ScriptAtom::FromObjectPtr(m_object), name, value); }

    ActionInterpreter* m_in;
    ScriptObject* m_object;
};

void Fill(ActionInterpreter* in, ScriptObject* object) {
    CorePlayer* player = in->Player();
    PlayerCapabilities record;
    LegacyCapabilitiesObject sink(in, object);
    if (player != nullptr) {
        if (player->serverString.empty()) player->BuildServerString();
        player->FillCapabilities(record, &sink);
    } else {
        CorePlayer standalone;
        standalone.BuildServerString();
        standalone.FillCapabilities(record, &sink);
    }
    ScriptPlayer* root = player != nullptr ? player->RootMovie() : nullptr;
    FillPlatformCapabilities(root != nullptr ? root->GetDwzVersion() : in->Version(), &sink);
}

}  // namespace

namespace LegacyCapabilities {

void DispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    switch (call->methodId) {
    case kFill: {
        const ScriptAtom given = call->argc > 0 ? call->args[0] : call->thisAtom;
        if (!given.IsObject()) return;
        Fill(in, given.GetObject());
        return;
    }
    case kSetting: call->result = in->NewNumber(kRuntimeSetting); return;
    default: return;
    }
}

}  // namespace LegacyCapabilities

// It writes texts, numbers and booleans into the object it is given and keeps nothing.
void InstallLegacyCapabilitiesClass() {
    RegisterNativeClass(LegacyCapabilities::kClassId, &LegacyCapabilities::DispatchProc, true);
}
