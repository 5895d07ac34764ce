#include "core/sdoactions/NativeSoundObject.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/CorePlayer.h"
#include "core/player/PlayerSound.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeCallerGuard.h"
#include "core/sdoactions/NativeClipObject.h"
#include "core/sndmix/CoreSoundMix.h"
#include "core/sndmix/SoundChannel.h"
#include "core/sndmix/SoundMixHost.h"
#include "core/splay/SCharacter.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "core/splay/TimelineSound.h"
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

constexpr double kMixerRate = 44100;
constexpr double kMsPerSecond = 1000;

// The sounds' timelines and the security context of the content: the legacy engine's answer.
[[maybe_unused]] const bool kTimelineSoundContextInstalled = [] {
    TimelineSoundHooks::context = [](CorePlayer* player) { return player->GetRootSecurityContext(); };
    return true;
}();

class SoundRecord : public ScriptNativeData {
public:
    ~SoundRecord() override { ReleaseChannel(true); }
    // The channel of the last start no longer writes this record's position (and, when the object
    // goes, no longer names it); an earlier start still reports its end.
    void ReleaseChannel(bool objectGone = false) {
        if (channel == nullptr) return;
        {
            // The mixer's render thread writes the position under the sound lock.
            CoreSoundMix* mix = channel->mixer;
            if (mix != nullptr) mix->LockSound();
            channel->sharedPosition = nullptr;
            if (objectGone) channel->legacyTarget = nullptr;
            if (mix != nullptr) mix->UnlockSound();
        }
        channel->Release();
        channel = nullptr;
    }

    std::string target;  // empty: the player's global transform
    int32_t soundId = kNoSound;
    int32_t soundLevel = kNoSound;
    bool checkPolicyFile = false;
    // Where the mixer writes the position of the last sound started, in 44100-Hz frames.
    SoundPositionRecord position;
    CSoundChannel* channel = nullptr;  // the last one started, with our reference
};

// The engine's state of the Sound class: the count of sound loads and the completion handler it
// installed on the player's sounds.
class SoundClassState : public ScriptNativeData {
public:
    ~SoundClassState() override {
        if (m_sound != nullptr) m_sound->SetCompletionHandler(m_previous, m_previousContext);
    }
    // Sounds started by Sound objects report their end to the object's onSoundComplete.
    void InstallCompletions(ActionInterpreter* in, PlayerSound* sound) {
        if (m_sound != nullptr) return;
        m_sound = sound;
        m_interpreter = in;
        m_sound->GetCompletionHandler(&m_previous, &m_previousContext);
        m_sound->SetCompletionHandler(&Completed, this);
    }

    // The player's count of sound loads: each load takes the next sound level.
    int32_t soundLevels = 0;

private:
    static void Completed(void* context, CSoundChannel* channel) {
        auto* state = static_cast<SoundClassState*>(context);
        auto* object = static_cast<ScriptObject*>(channel->legacyTarget);
        if (object == nullptr || channel->ScriptChannel() != nullptr) {
            // Not one of ours: the handler installed before sees it.
            if (state->m_previous != nullptr) state->m_previous(state->m_previousContext, channel);
            return;
        }
        ActionInterpreter* in = state->m_interpreter;
        const ScriptAtom self = ScriptAtom::FromObjectPtr(object);
        in->RunCallback(in->GetMember(self, "onSoundComplete"), self, nullptr, 0);
    }

    PlayerSound* m_sound = nullptr;
    ActionInterpreter* m_interpreter = nullptr;
    PlayerSound::CompletionHandler m_previous = nullptr;
    void* m_previousContext = nullptr;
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
        m_settings = &m_timeline->GetSoundSettings();
        m_mix = TimelineSoundMix(in->Player());
        Locked([&] { m_xform = m_settings->xform; });
        m_ok = true;
    }
    bool Ok() const { return m_ok; }
    ScriptThread* Timeline() const { return m_timeline; }
    SoundXform& Xform() { return m_xform; }
    void Store() {
        if (m_global != nullptr) m_global->SetGlobalSoundXform(m_xform);
        if (m_settings != nullptr) Locked([&] { m_settings->xform = m_xform; });
    }

private:
    // The mixer reads the timelines' settings on its render thread under the sound lock.
    template <class Work>
    void Locked(Work work) {
        if (m_mix == nullptr) return work();
        SoundLockHold hold(m_mix);
        work();
    }

    bool m_ok = false;
    PlayerSound* m_global = nullptr;
    ScriptThread* m_timeline = nullptr;
    SoundSettings* m_settings = nullptr;
    CoreSoundMix* m_mix = nullptr;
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

// The sound character of the record's sound id in the owner's movie: the resolved target, else the
// root movie; null when the target names nothing or the id is no sound.
SCharacter* SoundOf(ActionInterpreter* in, const SoundRecord& record, ScriptThread** ownerOut) {
    CorePlayer* player = in->Player();
    ScriptThread* owner =
        record.target.empty() ? player->rootMovie : in->FindTarget(in->CallingTimeline(), record.target);
    ScriptPlayer* movie = owner != nullptr ? owner->GetScriptPlayer() : nullptr;
    SCharacter* ch = movie != nullptr ? movie->FindCharacter(record.soundId) : nullptr;
    if (ch == nullptr || ch->type != SCharacter::kSound) return nullptr;
    if (ownerOut != nullptr) *ownerOut = owner;
    return ch;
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
        PlayerSound* sound = player->GetPlayerSound();
        CoreSoundMix* mix = sound != nullptr ? sound->SoundMix() : nullptr;
        if (mix == nullptr) return;
        const std::string name = call->argc > 0 ? in->ToString(call->args[0]) : std::string();
        ScriptThread* owner = nullptr;
        if (!record->target.empty()) {
            owner = in->FindTarget(in->CallingTimeline(), record->target);
            if (owner == nullptr) return;
        }
        if (owner != nullptr) {
            if (call->argc > 0) {
                mix->StopSoundsOfObject(owner, name.c_str());
            } else {
                owner->StopStreamSound();
                mix->StopSoundsOfObject(owner, nullptr);
            }
        } else if (call->argc > 0) {
            if (player->rootMovie != nullptr) mix->StopSoundsOfObject(player->rootMovie, name.c_str());
        } else {
            mix->StopAccessibleSounds(in->RunningContext(), sound);
        }
        return;
    }
    case kStart: {
        if (record->soundId == kNoSound) return;
        ScriptThread* owner = nullptr;
        SCharacter* ch = SoundOf(in, *record, &owner);
        if (ch == nullptr) return;
        const double offset = call->argc > 0 ? in->ToNumber(call->args[0]) : 0;
        EventSoundStart start;
        start.loops = call->argc > 1 ? static_cast<int32_t>(AtomToUInt32(in, call->args[1])) : 0;
        const double frames = std::isfinite(offset) && offset > 0 ? offset * kMixerRate : 0;
        start.inPoint = frames < 0x7FFFFFFF ? static_cast<int32_t>(frames) : 0x7FFFFFFF;
        start.completionTarget = call->thisAtom.GetObject();
        start.position = &record->position;
        if (PlayerSound* sound = player->GetPlayerSound()) ClassState(in)->InstallCompletions(in, sound);
        record->ReleaseChannel();
        record->position.Set(start.inPoint);
        record->channel = owner->StartEventSound(ch, start, true);
        return;
    }
    case kGetDuration: {
        if (record->soundId == kNoSound) return;
        SCharacter* ch = SoundOf(in, *record, nullptr);
        if (ch == nullptr) return;
        const int rateCode = static_cast<int>((ch->sound.format & kSoundRateMask) >> kSoundRateShift);
        const double ms =
            static_cast<double>(ch->sound.sampleCount) * (1 << (3 - rateCode)) * kMsPerSecond / kMixerRate;
        call->result = in->NewNumber(std::round(ms));
        return;
    }
    case kGetPosition: {
        if (record->soundId == kNoSound || SoundOf(in, *record, nullptr) == nullptr) return;
        call->result = in->NewNumber(std::round(record->position.Get() / kMixerRate * kMsPerSecond));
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
    // Loaded sound movies are not made yet: their byte counts and tags are unknown.
    case kSetDuration:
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
