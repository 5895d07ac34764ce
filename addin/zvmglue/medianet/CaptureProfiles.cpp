// The player's microphone and camera profiles, and the natives that call them.
#include "zvmglue/medianet/CaptureProfiles.h"

#include <memory>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/capture/CameraInstanceManager.h"
#include "core/capture/EnhancedMicrophoneManager.h"
#include "core/capture/Microphone.h"
#include "core/capture/MicrophoneInstance.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglue/medianet/CameraGlue.h"
#include "zvmglue/profiles/PlayerProfileFactory.h"
#include "zvmglueNatives.h"

namespace {

ArrayObject* NewArray(PlayerZvmCore* host) {
    return ArrayClass::newArray(host->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
}

// The administrator's settings allow enhanced (echo-cancelled) microphones.
bool AllowsEnhancedMicrophones(PlayerZvmCore* host) {
    CorePlayer* player = host->player();
    CoreGlobals* globals =
        player != nullptr && player->globals() != nullptr ? player->globals() : CoreGlobals::Instance();
    return globals != nullptr && globals->settings().useEnhancedAudio;
}

// Whether the running content may reach the player's own content (what the stage shows and plays
// goes to none other).
bool CallerReachesPlayer(PlayerZvmCore* host) {
    CorePlayer* core = host->player();
    const SecurityContext* caller = host->contentSecurityContext();
    const SecurityContext* owner = core != nullptr ? core->GetRootSecurityContext() : nullptr;
    return caller == nullptr || owner == nullptr || SecurityContext::CanAccess(caller, owner);
}

MicrophoneProfile* MicrophoneProfileOf(ZvmCore* core) {
    auto* cls = static_cast<MicrophoneClass*>(PlayerCoreOf(core)->GetPlayerClass(zvmglue::kMicrophoneClassId));
    return cls != nullptr ? cls->profile() : nullptr;
}

CameraProfile* CameraProfileOf(ZvmCore* core) {
    auto* cls = static_cast<CameraClass*>(PlayerCoreOf(core)->GetPlayerClass(zvmglue::kCameraClassId));
    return cls != nullptr ? cls->profile() : nullptr;
}

}  // namespace

PlayerZvmCore* PlayerMicrophoneProfile::host() const { return PlayerCoreOf(m_owner->core()); }

bool PlayerMicrophoneProfile::IsSupported() { return true; }

ScriptObject* PlayerMicrophoneProfile::GetMicrophone(int32_t index) { return Acquire(index, false); }

ScriptObject* PlayerMicrophoneProfile::GetEnhancedMicrophone(int32_t index) {
    if (!AllowsEnhancedMicrophones(host())) return nullptr;
    return Acquire(index, true);
}

ScriptObject* PlayerMicrophoneProfile::Acquire(int32_t index, bool enhanced) {
    EnhancedMicrophoneManager::Get().SetUseEnhanced(enhanced);
    PlayerZvmCore* player = host();
    if (index == Microphone::kStageIndex) {
        // Every lookup of the stage is a new object of a new instance.
        if (!CallerReachesPlayer(player)) return nullptr;
        Atom argv[1] = {m_owner->toAtom()};
        auto* stage = reinterpret_cast<MicrophoneObject*>(atomPtr(m_owner->construct(0, argv)));
        bool bound = false;
        InCallersContext(player, [&] { bound = stage->BindStage(); });
        return bound ? reinterpret_cast<ScriptObject*>(static_cast<ZvmObject*>(stage)) : nullptr;
    }
    // Script's -1 is the first device.
    const int32_t device = index < 0 ? 0 : index;
    bool found = false;
    InCallersContext(player, [&] { found = PlayerMicrophones(player)->GetInstance(device) != nullptr; });
    if (!found) return nullptr;
    // One script object a device: listeners added to the object got earlier keep hearing it.
    MicrophoneObject* object = MicrophoneScriptObject(player, device);
    if (object == nullptr || object->instance() == nullptr) {
        Atom argv[1] = {m_owner->toAtom()};
        object = reinterpret_cast<MicrophoneObject*>(atomPtr(m_owner->construct(0, argv)));
        if (!object->Bind(device)) return nullptr;
        SetMicrophoneScriptObject(player, device, object);
    }
    return reinterpret_cast<ScriptObject*>(static_cast<ZvmObject*>(object));
}

ScriptObject* PlayerMicrophoneProfile::GetNames() {
    PlayerZvmCore* player = host();
    std::vector<std::string> names;
    InCallersContext(player, [&] { names = PlayerMicrophones(player)->Names(); });
    ArrayObject* array = NewArray(player);
    for (const std::string& name : names)
        array->push(player->newStringUTF8(name.data(), int32_t(name.size()))->toAtom());
    return reinterpret_cast<ScriptObject*>(array);
}

PlayerZvmCore* PlayerCameraProfile::host() const { return PlayerCoreOf(m_owner->core()); }

bool PlayerCameraProfile::IsSupported() { return true; }

ScriptObject* PlayerCameraProfile::GetCamera(String* name) {
    PlayerZvmCore* player = host();
    std::string id;
    if (name != nullptr) {
        StringUtf8Buffer text(name);
        id.assign(text.c_str(), size_t(text.length()));
        if (strcasecmp(id.c_str(), "Stage") == 0 && !CallerReachesPlayer(player)) return nullptr;
    }
    Atom argv[1] = {m_owner->toAtom()};
    auto* camera = reinterpret_cast<CameraObject*>(atomPtr(m_owner->construct(0, argv)));
    bool bound = false;
    InCallersContext(player, [&] { bound = camera->Bind(name != nullptr ? id.c_str() : nullptr); });
    return bound ? reinterpret_cast<ScriptObject*>(static_cast<ZvmObject*>(camera)) : nullptr;
}

ScriptObject* PlayerCameraProfile::GetNames() {
    PlayerZvmCore* player = host();
    std::vector<std::optional<std::string>> names;
    InCallersContext(player, [&] { names = PlayerCameras(player)->GetNames(); });
    ArrayObject* array = NewArray(player);
    // Where there is no camera of an identifier the element stays unset.
    for (size_t i = 0; i < names.size(); ++i) {
        if (!names[i]) continue;
        array->setUintProperty(uint32_t(i),
                               player->newStringUTF8(names[i]->data(), int32_t(names[i]->size()))->toAtom());
    }
    return reinterpret_cast<ScriptObject*>(array);
}

void PlayerCameraProfile::ScanHardware() {
    PlayerZvmCore* player = host();
    PlayerCameras(player)->ReleaseRemovedDevice();
    PlayerMicrophones(player)->Refresh();
}

namespace zvmglue {

bool Microphone__isSupported(ZvmCore* core, ScriptObject*) {
    MicrophoneProfile* profile = MicrophoneProfileOf(core);
    return profile != nullptr && profile->IsSupported();
}

ScriptObject* Microphone__names(ZvmCore* core, ScriptObject*) {
    MicrophoneProfile* profile = MicrophoneProfileOf(core);
    return profile != nullptr ? profile->GetNames() : nullptr;
}

ScriptObject* Microphone__getMicrophone(ZvmCore* core, ScriptObject*, int32_t index) {
    MicrophoneProfile* profile = MicrophoneProfileOf(core);
    return profile != nullptr ? profile->GetMicrophone(index) : nullptr;
}

ScriptObject* Microphone__getEnhancedMicrophone(ZvmCore* core, ScriptObject*, int32_t index) {
    MicrophoneProfile* profile = MicrophoneProfileOf(core);
    return profile != nullptr ? profile->GetEnhancedMicrophone(index) : nullptr;
}

bool Camera__isSupported(ZvmCore* core, ScriptObject*) {
    CameraProfile* profile = CameraProfileOf(core);
    return profile != nullptr && profile->IsSupported();
}

ScriptObject* Camera__names(ZvmCore* core, ScriptObject*) {
    CameraProfile* profile = CameraProfileOf(core);
    return profile != nullptr ? profile->GetNames() : nullptr;
}

ScriptObject* Camera__getCamera(ZvmCore* core, ScriptObject*, String* name) {
    CameraProfile* profile = CameraProfileOf(core);
    return profile != nullptr ? profile->GetCamera(name) : nullptr;
}

void Camera__scanHardware(ZvmCore* core, ScriptObject*) {
    if (CameraProfile* profile = CameraProfileOf(core)) profile->ScanHardware();
}

}  // namespace zvmglue

void InstallCaptureProfiles() {
    PlayerProfileFactory::s_hooks.microphoneProfile = [](MicrophoneClass* owner) -> std::unique_ptr<MicrophoneProfile> {
        return std::make_unique<PlayerMicrophoneProfile>(owner);
    };
    PlayerProfileFactory::s_hooks.cameraProfile = [](CameraClass* owner) -> std::unique_ptr<CameraProfile> {
        return std::make_unique<PlayerCameraProfile>(owner);
    };
}
