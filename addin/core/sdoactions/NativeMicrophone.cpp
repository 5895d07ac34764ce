#include "core/sdoactions/NativeMicrophone.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/capture/Microphone.h"
#include "core/player/PlayerSound.h"
#include "core/privacyui/PrivacyManager.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/LegacyValueConversion.h"
#include "core/sdoactions/NativeArguments.h"
#include "core/sdoactions/NativeClipObject.h"
#include "core/sdoactions/NativeColorTransform.h"
#include "core/sdoactions/NativeSharedObject.h"
#include "core/sndmix/CoreSoundMix.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"

namespace {

enum MicrophoneMethod : int32_t {
    kGet = 200,
    kGetNames = 201,
    kSetNames = 202,
    kGetIndex = 100,
    kGetActivityLevel = 101,
    kGetName = 102,
    kGetSilenceLevel = 103,
    kGetSilenceTimeout = 104,
    kGetRate = 105,
    kGetGain = 106,
    kGetUseEchoSuppression = 107,
    kGetMuted = 108,
    kReadOnlySetter = 1000,
};

// The device settings the stand-in keeps none of, as a new microphone has them.
constexpr int32_t kDefaultSilenceLevel = 10;
constexpr int32_t kDefaultSilenceTimeout = 2000;
constexpr int32_t kDefaultGain = 50;
constexpr int32_t kDefaultDevice = -1;

struct ReadOnlyProperty {
    const char* name;
    int32_t getter;
};
constexpr ReadOnlyProperty kProperties[] = {
    {"index", kGetIndex},
    {"activityLevel", kGetActivityLevel},
    {"name", kGetName},
    {"silenceLevel", kGetSilenceLevel},
    {"silenceTimeout", kGetSilenceTimeout},
    {"rate", kGetRate},
    {"gain", kGetGain},
    {"useEchoSuppression", kGetUseEchoSuppression},
    {"muted", kGetMuted},
};

class MicrophoneData final : public ScriptNativeData {
public:
    explicit MicrophoneData(MicrophoneInstance* instance) : instance(instance) {}
    MicrophoneInstance* instance;
};

// What the clip's sound settings make of the microphone's local playback, with the player's own.
SoundXform LoopbackXform(ActionPlayer* player, ScriptThread* clip) {
    const SoundXform accumulated = CoreSoundMix::TimelineXform(clip);
    PlayerSound* sound = player->GetPlayerSound();
    const SoundXform global = sound != nullptr ? sound->GlobalSoundXform() : SoundXform{};
    SoundXform combined = SoundXform::Concat(global, accumulated);
    combined.volume = accumulated.volume * global.volume / 100;
    return combined;
}

ActionPlayer* LegacyPlayer(ActionInterpreter* in) { return dynamic_cast<ActionPlayer*>(in->Player()); }

ScriptAtom PropertyValue(ActionInterpreter* in, ActionPlayer* player, MicrophoneInstance* mic, int32_t getter) {
    switch (getter) {
    case kGetIndex: return in->NewNumber(mic->index());
    case kGetActivityLevel: {
        const Microphone* device = mic->microphone();
        return in->NewNumber(LegacyMediaMuted(player, false) || device == nullptr ? -1 : device->GetActivityLevel());
    }
    case kGetName: return in->NewString(mic->name());
    case kGetSilenceLevel: return in->NewNumber(kDefaultSilenceLevel);
    case kGetSilenceTimeout: return in->NewNumber(kDefaultSilenceTimeout);
    case kGetRate: return in->NewNumber(mic->rate());
    case kGetGain: return in->NewNumber(kDefaultGain);
    case kGetUseEchoSuppression: return ScriptAtom::FromBoolean(false);
    case kGetMuted: return ScriptAtom::FromBoolean(LegacyMediaMuted(player, false));
    default: return ScriptAtom::Undefined();
    }
}

}  // namespace

void MicrophoneDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    ActionPlayer* player = LegacyPlayer(in);
    if (player == nullptr) return;
    switch (call->methodId) {
    case kGet: {
        int32_t index = kDefaultDevice;
        if (call->argc > 0 && !call->args[0].IsUndefined()) {
            CoerceObjectToNumber(in, &call->args[0]);
            if (call->args[0].IsString()) {
                // Any other name is the default device.
                if (strcasecmp(in->ToString(call->args[0]).c_str(), "stage") == 0) index = Microphone::kStageIndex;
            } else {
                index = TruncToInt32(in->ToNumber(call->args[0]));
            }
        }
        if (index == Microphone::kStageIndex) {
            // The stage's sound goes only to code that may reach the player's own content; other
            // code gets no result at all.
            if (!SecurityContext::CanAccess(in->RunningContext(), player->GetRootSecurityContext())) return;
            ScriptObject* stage = LegacyMicrophoneHost::For(player)->NewStageObject(in);
            call->result = stage != nullptr ? ScriptAtom::FromObjectPtr(stage) : ScriptAtom::Null();
            return;
        }
        if (index == kDefaultDevice) index = 0;
        ScriptObject* object = LegacyMicrophoneHost::For(player)->ObjectOf(in, index);
        call->result = object != nullptr ? ScriptAtom::FromObjectPtr(object) : ScriptAtom::Null();
        return;
    }
    case kGetNames: {
        ScriptObject* names = in->NewArray();
        const ScriptAtom atom = ScriptAtom::FromObjectPtr(names);
        const std::vector<std::string> all = LegacyMicrophoneHost::For(player)->manager().Names();
        for (size_t i = 0; i < all.size(); ++i) in->SetMember(atom, std::to_string(i).c_str(), in->NewString(all[i]));
        call->result = atom;
        return;
    }
    case kSetNames:
    case kReadOnlySetter: return;
    default: break;
    }
    ScriptObject* self = call->thisAtom.IsObject() ? call->thisAtom.GetObject() : nullptr;
    MicrophoneInstance* mic = LegacyMicrophoneHost::InstanceOf(self);
    if (mic != nullptr) call->result = PropertyValue(in, player, mic, int32_t(call->methodId));
}

LegacyMicrophoneHost* LegacyMicrophoneHost::For(ActionPlayer* player) {
    if (player->Microphones() == nullptr) player->Microphones() = std::make_shared<LegacyMicrophoneHost>(player);
    return player->Microphones().get();
}

LegacyMicrophoneHost::LegacyMicrophoneHost(ActionPlayer* player) : m_player(player) {
    // A refused microphone counts no consumers.
    m_manager.SetAccessCheck([player] { return LegacyMediaMuted(player, false); });
    m_manager.SetPlayer(player);
    player->AddIdleClient(this);
}

LegacyMicrophoneHost::~LegacyMicrophoneHost() {
    m_player->RemoveIdleClient(this);
    for (Loopback& loopback : m_loopbacks) End(loopback);
}

MicrophoneInstance* LegacyMicrophoneHost::InstanceOf(ScriptObject* object) {
    if (object == nullptr || object->m_type != kObjectMicrophone) return nullptr;
    auto* data = dynamic_cast<MicrophoneData*>(object->NativeData());
    return data != nullptr ? data->instance : nullptr;
}

ScriptObject* LegacyMicrophoneHost::ObjectOf(ActionInterpreter* in, int32_t index) {
    if (index < 0) return nullptr;
    MicrophoneInstance* mic = m_manager.GetInstance(index);
    if (mic == nullptr) return nullptr;
    if (size_t(index) < m_objects.size() && m_objects[size_t(index)] != nullptr) return m_objects[size_t(index)]->get();
    ScriptObject* object = MakeObject(in, mic);
    if (object == nullptr) return nullptr;
    if (m_objects.size() <= size_t(index)) m_objects.resize(size_t(index) + 1);
    m_objects[size_t(index)] = std::make_unique<ScriptObjectHold>(object, in->NativeHolds());
    return object;
}

ScriptObject* LegacyMicrophoneHost::NewStageObject(ActionInterpreter* in) {
    MicrophoneInstance* mic = m_manager.GetInstance(Microphone::kStageIndex);
    ScriptObject* object = mic != nullptr ? MakeObject(in, mic) : nullptr;
    if (object != nullptr) m_stageObjects.push_back(std::make_unique<ScriptObjectHold>(object, in->NativeHolds()));
    return object;
}

ScriptObject* LegacyMicrophoneHost::MakeObject(ActionInterpreter* in, MicrophoneInstance* mic) {
    const ScriptAtom made = NewScriptObjectOfClass(in, nullptr, "Microphone", nullptr, 0);
    ScriptObject* object = made.IsObject() ? made.GetObject() : nullptr;
    if (object == nullptr) return nullptr;
    object->m_type = kObjectMicrophone;
    object->SetNativeData(new MicrophoneData(mic));
    // The prototype's accessors, the first time.
    ScriptObject* proto = object->GetProto();
    if (proto != nullptr && proto->FindOwn(in->Intern("index"), true) == nullptr) {
        for (const ReadOnlyProperty& property : kProperties) {
            proto->AddProperty(in, property.name, &MicrophoneDispatchProc, property.getter, kReadOnlySetter,
                               kVarDontEnum | kVarDontDelete);
        }
    }
    RelayPrivacyDecisions();
    return object;
}

void LegacyMicrophoneHost::RelayPrivacyDecisions() {
    PrivacyManager* privacy = LegacySharedObjectHost::For(m_player)->privacy();
    if (privacy == m_relayedPrivacy) return;
    m_relayedPrivacy = privacy;
    // Looked up each time: the host may be gone before the decisions are.
    ActionPlayer* player = m_player;
    privacy->AddMediaDecisionListener([player](bool screenShare) {
        if (!screenShare && player->Microphones() != nullptr) player->Microphones()->m_privacyChanged = true;
    });
}

// Whether the microphone is muted now, as "Microphone.Muted" or "Microphone.Unmuted" to onStatus.
void LegacyMicrophoneHost::SendMutedStatus(ScriptObject* object) {
    ActionInterpreter* in = &m_player->Interpreter();
    const ScriptAtom self = ScriptAtom::FromObjectPtr(object);
    ScriptObject* info = NewScriptOnlyObject(in);
    in->SetMember(ScriptAtom::FromObjectPtr(info), "code",
                  in->NewString(LegacyMediaMuted(m_player, false) ? "Microphone.Muted" : "Microphone.Unmuted"));
    in->SetMember(ScriptAtom::FromObjectPtr(info), "level", in->NewString("status"));
    ScriptAtom arg = ScriptAtom::FromObjectPtr(info);
    in->RunCallback(in->GetMember(self, "onStatus"), self, &arg, 1);
}

void LegacyMicrophoneHost::End(Loopback& loopback) {
    if (loopback.microphone != nullptr) loopback.microphone->RemoveLoopbackTarget(loopback.clip);
    loopback.microphone = nullptr;
    if (loopback.clip != nullptr) loopback.clip->Release();
    loopback.clip = nullptr;
}

void LegacyMicrophoneHost::FollowClip(Loopback& loopback) {
    const SoundXform xform = LoopbackXform(m_player, loopback.clip->thread);
    if (loopback.applied && std::memcmp(&xform, &loopback.xform, sizeof xform) == 0) return;
    loopback.microphone->SetLoopbackTargetXform(loopback.clip, xform);
    loopback.xform = xform;
    loopback.applied = true;
}

MicrophoneInstance* LegacyMicrophoneHost::AttachedTo(const ScriptThread* clip) const {
    for (const Loopback& loopback : m_loopbacks)
        if (loopback.clip->thread == clip) return loopback.microphone;
    return nullptr;
}

void LegacyMicrophoneHost::Attach(ScriptThread* clip, MicrophoneInstance* microphone) {
    if (AttachedTo(clip) == microphone) return;
    // A clip plays one microphone; each clip that attaches a microphone plays it.
    for (Loopback& loopback : m_loopbacks)
        if (loopback.clip->thread == clip) End(loopback);
    std::erase_if(m_loopbacks, [](const Loopback& loopback) { return loopback.clip == nullptr; });
    if (microphone == nullptr) return;
    Loopback loopback;
    loopback.clip = clip->GetHandle();
    loopback.microphone = microphone;
    microphone->AddLoopbackTarget(loopback.clip);
    FollowClip(loopback);
    m_loopbacks.push_back(loopback);
}

bool LegacyMicrophoneHost::Service() {
    // Told here, outside the access check that took the decision; the microphones that were heard
    // go on being heard until every object has been told.
    const bool privacyChanged = std::exchange(m_privacyChanged, false);
    if (privacyChanged) m_manager.HoldDelivery(true);
    m_manager.UpdateAccess();
    // A change of activity goes to the object's onActivity, with whether it hears sound now.
    ActionInterpreter* in = &m_player->Interpreter();
    // Copies: the callbacks may look up more microphones.
    std::vector<ScriptObject*> objects;
    for (const auto* held : {&m_objects, &m_stageObjects}) {
        for (const auto& hold : *held) objects.push_back(hold != nullptr ? hold->get() : nullptr);
    }
    for (ScriptObject* object : objects) {
        MicrophoneInstance* microphone = InstanceOf(object);
        if (microphone == nullptr) continue;
        if (privacyChanged) SendMutedStatus(object);
        microphone->DispatchActivity([&](MicrophoneInstance&, bool activating) {
            const ScriptAtom self = ScriptAtom::FromObjectPtr(object);
            ScriptAtom arg = ScriptAtom::FromBoolean(activating);
            in->RunCallback(in->GetMember(self, "onActivity"), self, &arg, 1);
        });
    }
    if (privacyChanged) m_manager.HoldDelivery(false);
    for (Loopback& loopback : m_loopbacks) {
        if (loopback.clip->thread == nullptr) {
            End(loopback);
        } else {
            // The clip's sound settings may have changed since.
            FollowClip(loopback);
        }
    }
    std::erase_if(m_loopbacks, [](const Loopback& loopback) { return loopback.clip == nullptr; });
    return false;
}
