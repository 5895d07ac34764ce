// The player's capabilities profile and its natives; the step in the caller's context that the
// device profiles share.
#include "zvmglue/profiles/DeviceProfiles.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/EnterSecurityContext.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "vm/core/String.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/profiles/PlayerProfileFactory.h"
#include "zvmglue/system/CapabilitiesGlue.h"
#include "zvmglueNatives.h"

void InCallersContext(PlayerZvmCore* host, const std::function<void()>& step) {
    CorePlayer* player = host->player();
    SecurityContext* caller = host->contentSecurityContext();
    if (player == nullptr || caller == nullptr) {
        step();
        return;
    }
    EnterSecurityContext enter(player, caller);
    step();
}

namespace {
// The content version a capability is looked up for without a player.
constexpr int32_t kVersionWithoutPlayer = 40;
}  // namespace

bool CapabilitiesProfile::HasPrinting() {
    CorePlayer* player = m_host->player();
    const int32_t version = player != nullptr ? player->GetCurrentDwzVersion() : kVersionWithoutPlayer;
    CapabilityValue value;
    InCallersContext(m_host, [&] { value = LookupCapability(player, version, "hasPrinting"); });
    return value.kind == CapabilityValue::kBoolean && value.boolean;
}

String* CapabilitiesProfile::GetTouchscreenType() {
    switch (TouchscreenKind()) {
    case kFinger: return m_host->internConstantString("finger");
    case kStylus: return m_host->internConstantString("stylus");
    default: return m_host->internConstantString("none");
    }
}

namespace zvmglue {

bool Capabilities__hasPrinting(ZvmCore* core, ScriptObject*) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    return PlayerProfileFactory::For(host)->CreateCapabilitiesProfile(host)->HasPrinting();
}

String* Capabilities__touchscreenType(ZvmCore* core, ScriptObject*) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    return PlayerProfileFactory::For(host)->CreateCapabilitiesProfile(host)->GetTouchscreenType();
}

}  // namespace zvmglue
