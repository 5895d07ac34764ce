#include "core/sdoactions/NativeSoundObject.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "core/CorePlayer.h"
#include "core/player/PlayerSound.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeCallerGuard.h"
#include "core/sdoactions/NativeClipObject.h"
#include "core/sndmix/CoreSoundMix.h"
#include "core/sndmix/SoundMixHost.h"
#include "core/splay/SCharacter.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

namespace {

enum SoundMethod : int32_t {
    kGetPan = 0,
    kGetTransform,
    kGetVolume,
    kSetPan,
    kSetTransform,
    kSetVolume,
    kStop,
    kAttachSound,
    kStart,
    kGetDuration,
    kSetDuration,
    kGetPosition,
    kSetPosition,
    kLoadSound,
    kGetBytesLoaded,
    kGetBytesTotal,
    kAreSoundsInaccessible,
    kConstructor,
    kGetCheckPolicyFile,
    kSetCheckPolicyFile,
    kId3Getter = 32,
};

constexpr int32_t kNoSound = -1;
constexpr int32_t kLoadedSoundId = 1;
constexpr int32_t kFull = 100;
// The request check's kind for a sound load.
constexpr int32_t kCheckSoundLoad = 3;

class SoundRecord : public ScriptNativeData {
public:
    std::string target;  // empty: the player's global transform
    int32_t soundId = kNoSound;
    int32_t soundLevel = kNoSound;
    bool checkPolicyFile = false;
};

// The sound settings of the timelines script gave a transform, until timelines carry their own.
// Each entry holds a reference on its timeline's handle, so a dead timeline's entry can be told.
class SoundClassState : public ScriptNativeData {
public:
    ~SoundClassState() override {
        for (auto& [handle, settings] : m_settings) handle->Release();
    }
    SoundSettings& For(ScriptThread* timeline) {
        for (auto it = m_settings.begin(); it != m_settings.end();) {
            if (it->first->thread == nullptr) {
                it->first->Release();
                it = m_settings.erase(it);
            } else {
                ++it;
            }
        }
        ScriptThreadHandle* handle = timeline->GetHandle();  // takes a reference
        auto found = m_settings.find(handle);
        if (found == m_settings.end()) return m_settings[handle];
        handle->Release();
        return found->second;
    }

    // The player's count of sound loads: each load takes the next sound level.
    int32_t soundLevels = 0;

private:
    std::map<ScriptThreadHandle*, SoundSettings> m_settings;
};

SoundClassState* ClassState(ActionInterpreter* in) {
    auto& state = in->NativeClassState(kNativeSoundClass);
    if (state == nullptr) state = std::make_unique<SoundClassState>();
    return static_cast<SoundClassState*>(state.get());
}

SoundRecord* RecordOf(ActionInterpreter* in, ScriptAtom self) {
    ScriptObject* o = self.IsObject() ? self.GetObject() : in->ToObject(self);
    if (o == nullptr || o->m_type != kObjectSound) return nullptr;
    return dynamic_cast<SoundRecord*>(o->m_nativeData);
}

bool IsPlainObject(const ScriptObject* o) {
    return o->m_type == kObjectPlain && o->m_nativeData == nullptr && !o->m_isFunction && o->m_clip == nullptr;
}

void CoerceObjectToNumber(ActionInterpreter* in, ScriptAtom* slot) {
    if (slot->IsObject()) *slot = in->NewNumber(in->ToNumber(*slot));
}

constexpr const char* kTransformMembers[] = {"ll", "lr", "rr", "rl"};

void PreCoerce(ActionInterpreter* in, NativeCallInfo* call) {
    ScriptAtom* a = call->args;
    switch (call->methodId) {
    case kSetPan:
    case kSetVolume:
        if (call->argc > 0) CoerceObjectToNumber(in, &a[0]);
        return;
    case kStart:
        for (int32_t i = 0; i < call->argc && i < 2; ++i) CoerceObjectToNumber(in, &a[i]);
        return;
    case kStop:
    case kAttachSound:
    case kLoadSound:
    case kConstructor:
        if (call->argc > 0) CoerceObjectToString(in, &a[0]);
        return;
    case kSetTransform: {
        if (call->argc < 1 || a[0].IsUndefined() || a[0].IsNull()) return;
        ScriptObject* from = in->ToObject(a[0]);
        if (from == nullptr) return;
        // Number copies, so that no getter or valueOf runs once the settings are being changed.
        ScriptObject* copy = in->NewObject();
        for (const char* name : kTransformMembers)
            if (in->HasMember(from, name))
                in->SetMember(ScriptAtom::FromObjectPtr(copy), name,
                              in->NewNumber(in->ToNumber(in->GetMember(ScriptAtom::FromObjectPtr(from), name))));
        a[0] = ScriptAtom::FromObjectPtr(copy);
        return;
    }
    default: return;
    }
}

void Construct(ActionInterpreter* in, NativeCallInfo* call) {
    if (!call->construct || !call->thisAtom.IsObject() || !IsPlainObject(call->thisAtom.GetObject())) return;
    auto* record = new SoundRecord;
    if (call->argc > 0 && !call->args[0].IsUndefined() && !call->args[0].IsNull())
        record->target = in->ToString(call->args[0]);
    ScriptObject* self = call->thisAtom.GetObject();
    self->m_type = kObjectSound;
    self->m_nativeData = record;
}

// The transform a call works on: the player's global one, or the target timeline's.
class XformAccess {
public:
    XformAccess(ActionInterpreter* in, const SoundRecord& record) {
        if (record.target.empty()) {
            m_global = in->Player()->GetPlayerSound();
            if (m_global != nullptr) m_xform = m_global->GlobalSoundXform();
            m_ok = m_global != nullptr;
            return;
        }
        m_timeline = in->FindTarget(in->CallingTimeline(), record.target);
        if (m_timeline == nullptr) return;
        m_settings = &ClassState(in)->For(m_timeline);
        m_xform = m_settings->xform;
        m_ok = true;
    }
    bool Ok() const { return m_ok; }
    ScriptThread* Timeline() const { return m_timeline; }
    SoundXform& Xform() { return m_xform; }
    void Store() {
        if (m_global != nullptr) m_global->SetGlobalSoundXform(m_xform);
        if (m_settings != nullptr) m_settings->xform = m_xform;
    }

private:
    bool m_ok = false;
    PlayerSound* m_global = nullptr;
    ScriptThread* m_timeline = nullptr;
    SoundSettings* m_settings = nullptr;
    SoundXform m_xform;
};

int32_t Pan(const SoundXform& x) {
    if (x.ll == kFull) return x.rr == kFull ? 0 : std::abs(x.rr) - kFull;
    return kFull - std::abs(x.ll);
}

// id3 and duration become properties once a sound is attached or loaded.
void AddSoundProperties(ActionInterpreter* in, ScriptObject* self) {
    const ScriptAtom id3 = CreateNativeFunction(in, kNativeSoundClass, kId3Getter, false);
    if (self->m_proto != nullptr && id3.IsObject() && !in->HasMember(self->m_proto, "id3"))
        self->m_proto->Add(in->Intern("id3"), ScriptAtom::Undefined(), kVarDontEnum | kVarDontDelete | kVarReadOnly)
            ->getter = id3.GetObject();
    const ScriptAtom duration = CreateNativeFunction(in, kNativeSoundClass, kGetDuration, false);
    ScriptVariable* v = self->FindOwn(in->Intern("duration"), in->CaseSensitive());
    if (v == nullptr) v = self->Add(in->Intern("duration"), ScriptAtom::Undefined(), kVarDontEnum | kVarReadOnly);
    if (duration.IsObject()) v->getter = duration.GetObject();
}

void LoadSound(ActionInterpreter* in, NativeCallInfo* call, SoundRecord* record) {
    if (call->argc < 1) return;
    const std::string url = in->ToString(call->args[0]);
    record->soundId = kLoadedSoundId;
    record->soundLevel = ++ClassState(in)->soundLevels;
    ScriptObject* self = call->thisAtom.GetObject();
    AddSoundProperties(in, self);
    CorePlayer* player = in->Player();
    if (player->CheckRequestURL(url.c_str(), in->RunningContext(), kCheckSoundLoad) == CorePlayer::kURLAllowed) return;
    // A refused load answers at once.
    ScriptAtom failed = ScriptAtom::FromBoolean(false);
    in->RunCallback(in->GetMember(call->thisAtom, "onLoad"), call->thisAtom, &failed, 1);
}

void Member(ActionInterpreter* in, NativeCallInfo* call, SoundRecord* record) {
    CorePlayer* player = in->Player();
    switch (call->methodId) {
    case kGetPan:
    case kGetTransform:
    case kGetVolume:
    case kSetPan:
    case kSetTransform:
    case kSetVolume: {
        XformAccess access(in, *record);
        if (!access.Ok()) return;
        SoundXform& x = access.Xform();
        switch (call->methodId) {
        case kGetPan: call->result = in->NewNumber(Pan(x)); return;
        case kGetVolume: call->result = in->NewNumber(x.volume); return;
        case kGetTransform: {
            ScriptObject* out = in->NewObject();
            in->SetObjectClass(out, "Object", false);
            const int32_t values[] = {x.ll, x.lr, x.rr, x.rl};
            for (int32_t i = 0; i < 4; ++i)
                in->SetMember(ScriptAtom::FromObjectPtr(out), kTransformMembers[i], in->NewNumber(values[i]));
            call->result = ScriptAtom::FromObjectPtr(out);
            return;
        }
        case kSetPan: {
            x.ll = kFull, x.lr = 0, x.rl = 0, x.rr = kFull;
            const int32_t pan = call->argc > 0 ? static_cast<int32_t>(AtomToUInt32(in, call->args[0])) : 0;
            if (pan > 0) x.ll = kFull - pan;
            if (pan < 0) x.rr = kFull + pan;
            break;
        }
        case kSetTransform: {
            if (call->argc < 1 || !call->args[0].IsObject()) return;
            ScriptObject* from = call->args[0].GetObject();
            int32_t* slots[] = {&x.ll, &x.lr, &x.rr, &x.rl};
            for (int32_t i = 0; i < 4; ++i)
                if (in->HasMember(from, kTransformMembers[i]))
                    *slots[i] = ColorFromAtom(in, in->GetMember(call->args[0], kTransformMembers[i]));
            break;
        }
        case kSetVolume: x.volume = call->argc > 0 ? static_cast<int32_t>(AtomToUInt32(in, call->args[0])) : 0; break;
        default: return;
        }
        access.Store();
        return;
    }
    case kStop: {
        // Timelines start no sounds of their own yet, so only the sounds of the running content
        // can be stopped: all of them when neither a target nor a name narrows the call.
        if (!record->target.empty() || call->argc > 0) return;
        PlayerSound* sound = player->GetPlayerSound();
        CoreSoundMix* mix = sound != nullptr ? sound->SoundMix() : nullptr;
        if (mix != nullptr) mix->StopAccessibleSounds(in->RunningContext(), sound);
        return;
    }
    case kAttachSound: {
        if (call->argc < 1) return;
        ScriptThread* owner =
            record->target.empty() ? player->rootMovie : in->FindTarget(in->CallingTimeline(), record->target);
        ScriptPlayer* movie = owner != nullptr ? owner->GetScriptPlayer() : nullptr;
        const std::string name = in->ToString(call->args[0]);
        if (movie != nullptr)
            if (SCharacter* ch = movie->FindCharacterByName(name.c_str())) record->soundId = ch->id;
        AddSoundProperties(in, call->thisAtom.GetObject());
        return;
    }
    case kLoadSound: LoadSound(in, call, record); return;
    case kAreSoundsInaccessible: {
        PlayerSound* sound = player->GetPlayerSound();
        CoreSoundMix* mix = sound != nullptr ? sound->SoundMix() : nullptr;
        call->result = ScriptAtom::FromBoolean(mix != nullptr && mix->AnySoundInaccessible(in->RunningContext()));
        return;
    }
    case kGetCheckPolicyFile: call->result = ScriptAtom::FromBoolean(record->checkPolicyFile); return;
    case kSetCheckPolicyFile:
        if (call->argc > 0) record->checkPolicyFile = in->ToBoolean(call->args[0]);
        return;
    // The player plays no sound characters or loaded sound movies yet: starting does nothing and
    // durations, positions, byte counts and tags are unknown.
    case kStart:
    case kGetDuration:
    case kSetDuration:
    case kGetPosition:
    case kSetPosition:
    case kGetBytesLoaded:
    case kGetBytesTotal:
    case kId3Getter:
    default: return;
    }
}

}  // namespace

void SoundDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if ((call->methodId > kSetCheckPolicyFile && call->methodId < kId3Getter) || call->methodId > kId3Getter ||
        call->methodId < 0)
        ZORVEL_ASSERT_FAILED();
    if (in->Player() == nullptr) return;
    {
        NativeCallerGuard guard(in);
        PreCoerce(in, call);
        if (guard.Died()) return;
    }
    if (call->methodId == kConstructor) {
        Construct(in, call);
        return;
    }
    SoundRecord* record = RecordOf(in, call->thisAtom);
    if (record == nullptr || !call->thisAtom.IsObject()) return;
    Member(in, call, record);
}
