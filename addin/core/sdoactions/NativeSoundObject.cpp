#include "core/sdoactions/NativeSoundObject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/MovieLoadNotices.h"
#include "core/Security/SecurityContext.h"
#include "core/URLRequest.h"
#include "core/mp3decoder/Mp3Decoder.h"
#include "core/player/PlayerSound.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/Id3Reader.h"
#include "core/sdoactions/LegacyEngineHooks.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/LoadCompletions.h"
#include "core/sdoactions/NativeArguments.h"
#include "core/sdoactions/NativeCallerGuard.h"
#include "core/sdoactions/NativeClipMembers.h"
#include "core/sdoactions/NativeClipObject.h"
#include "core/sdoactions/ScriptObjectHolds.h"
#include "core/sdoactions/SoundTargetAccess.h"
#include "core/sndmix/CoreSoundMix.h"
#include "core/sndmix/SoundChannel.h"
#include "core/sndmix/SoundMixHost.h"
#include "core/sobject/SCharacter.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "core/splay/SoundFileMovie.h"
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

// The request flags of a sound load, and of one that plays as it streams in.
constexpr int32_t kSoundLoadFlags = 0x1100;
constexpr int32_t kStreamingSoundLoadFlags = 0x1900;

constexpr double kMixerRate = 44100;
constexpr double kMsPerSecond = 1000;

// The ID3 tags collected from a sound's MP3 data.
struct Id3State {
    std::vector<uint8_t> v1;  // the 128-byte "TAG" block, or empty
    std::vector<uint8_t> v2;  // the version 2 tag as far as collected
    int32_t v2Size = -1;      // its size with its header; -1 while none was seen
    bool reported = false;
    bool V2Complete() const { return v2Size >= 0 && static_cast<int32_t>(v2.size()) == v2Size; }
};

// A sound loaded by URL, held by its hidden level of the player's: its MP3 file, the movie of its
// frames with the load's counters, and the sound character over its frames, started by the hidden
// level's movie and heard with that movie's sound settings (the mixer reads them as a timeline's).
struct LoadedSound : SoundTimeline, ScriptPlayer::HiddenContent {
    explicit LoadedSound(ScriptPlayer* level) : level(level) {
        character.type = SCharacter::kSound;
        character.id = kLoadedSoundId;
    }
    // Its channels read the character's data: none plays on once it goes.
    ~LoadedSound() override {
        if (mix != nullptr) mix->StopSound(&character.sound);
    }
    SoundSettings& GetSoundSettings() override { return level->GetSoundSettings(); }
    SoundTimeline* ParentTimeline() override { return nullptr; }
    bool HasDisplayObject() override { return false; }
    int CharacterType() override { return kSoundLoadedMovieCharacter; }
    LoadedSound(const LoadedSound&) = delete;
    LoadedSound& operator=(const LoadedSound&) = delete;

    // A streaming load's frames play while the rest still arrives.
    bool Arriving() const { return !complete && character.sound.data != nullptr; }
    // Takes what arrived since the last call into the sound block (the render thread reads it:
    // the caller holds the sound lock).
    void TakeArrived(const std::vector<uint8_t>& soFar);
    // The movie counts the frames that arrived whole, from the first frame on.
    void CountArrivedFrames(int32_t firstFrame) {
        if (firstFrame >= 0) movie.Arrived(bytes.data(), bytes.size(), static_cast<size_t>(firstFrame));
    }

    bool complete = false;
    bool started = false;  // a streaming load started playing
    int64_t bytesLoaded = 0;
    int64_t bytesTotal = -1;
    std::vector<uint8_t> bytes;
    SCharacter character;
    ScriptPlayer* level;          // the hidden level that holds it
    CoreSoundMix* mix = nullptr;  // where it was started, if it was
    ArrivingMp3 arrival;          // of a streaming load
    SoundFileMovie movie{false};
};

class SoundClassState;

class SoundNativeRecord : public ScriptNativeData {
public:
    // The object goes: its sounds no longer report to it, and a loaded sound stops.
    ~SoundNativeRecord() override;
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

    // The hidden level of the last loadSound that went out, while the player keeps it (the player
    // unloads it at a reset); null before.
    ScriptPlayer* LevelMovie() const { return level != nullptr ? level->player : nullptr; }
    LoadedSound* Loaded() const {
        ScriptPlayer* movie = LevelMovie();
        return movie != nullptr ? static_cast<LoadedSound*>(movie->GetHiddenContent()) : nullptr;
    }
    // A fresh hidden level at soundLevel in the player's level table, in place of the last one.
    LoadedSound* MakeLevel(CorePlayer* player) {
        UnloadLevel();
        ScriptPlayer* movie = player->CreateHiddenLevel(ScriptPlayer::kSoundLevel, soundLevel);
        if (movie == nullptr) return nullptr;
        auto sound = std::make_unique<LoadedSound>(movie);
        LoadedSound* made = sound.get();
        movie->SetHiddenContent(std::move(sound));
        level = movie->GetHandle();
        return made;
    }
    // The hidden level goes, and its sound with it.
    void UnloadLevel() {
        if (level == nullptr) return;
        if (ScriptPlayer* movie = level->player) movie->GetCorePlayer()->UnloadHiddenLevel(movie);
        level->Release();
        level = nullptr;
    }

    std::string target;  // empty: the player's global transform
    int32_t soundId = kNoSound;
    int32_t soundLevel = kNoSound;  // the number of the hidden level of the last load
    bool checkPolicyFile = false;
    // Where the mixer writes the position of the last sound started, in 44100-Hz frames.
    SoundPositionRecord position;
    CSoundChannel* channel = nullptr;  // the last one started, with our reference
    Id3State id3;
    ScriptPlayerHandle* level = nullptr;  // counted
    SoundClassState* tracker = nullptr;   // that releases the channel at a reset
};

// The engine's state of the Sound class: the records that loaded sounds, the completion handler
// it installed on the player's sounds, and the channels Sound objects started.
class SoundClassState : public ScriptNativeData {
public:
    ~SoundClassState() override {
        if (m_sound != nullptr) m_sound->SetCompletionHandler(m_previous, m_previousContext);
        for (SoundNativeRecord* record : m_loaders) record->tracker = nullptr;
        for (CSoundChannel* channel : m_started) channel->Release();
    }
    // Every channel a start made names its object until it ends (only the record's last one lets
    // go of it when the object goes): the object lives while any of them plays or has its end to
    // report.
    void MarkValues(ScriptHeap& heap) const override {
        for (CSoundChannel* channel : m_started)
            if (!Ended(channel)) heap.Mark(static_cast<ScriptObject*>(channel->legacyTarget));
    }
    void NoteStarted(CSoundChannel* channel) {
        std::erase_if(m_started, [](CSoundChannel* c) { return Ended(c) && (c->Release(), true); });
        channel->AddRef();
        m_started.push_back(channel);
    }
    // Sounds started by Sound objects report their end to the object's onSoundComplete.
    void InstallCompletions(ActionInterpreter* in, PlayerSound* sound) {
        if (m_sound != nullptr) return;
        m_sound = sound;
        m_interpreter = in;
        m_sound->GetCompletionHandler(&m_previous, &m_previousContext);
        m_sound->SetCompletionHandler(&Completed, this);
    }

    // The records that loaded a sound, whose sounds a reset unloads as it unloads the levels.
    void Track(SoundNativeRecord* record) {
        if (record->tracker != nullptr) return;
        record->tracker = this;
        m_loaders.push_back(record);
    }
    void Untrack(SoundNativeRecord* record) { std::erase(m_loaders, record); }
    void UnloadAll() {
        for (SoundNativeRecord* record : m_loaders) {
            record->ReleaseChannel();
            record->UnloadLevel();
        }
    }

private:
    // Out of the mixer (read on the main thread, which alone unlists channels), with no end left
    // to report to its object.
    static bool Ended(const CSoundChannel* c) {
        return c->mixer == nullptr && !(c->completionWanted && c->legacyTarget != nullptr && c->player != nullptr);
    }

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
        // Its end is told: the channel names the object no more.
        channel->legacyTarget = nullptr;
        const auto started = std::find(state->m_started.begin(), state->m_started.end(), channel);
        if (started == state->m_started.end()) return;
        state->m_started.erase(started);
        channel->Release();
    }

    PlayerSound* m_sound = nullptr;
    // With a reference of ours each; main thread only.
    std::vector<CSoundChannel*> m_started;
    std::vector<SoundNativeRecord*> m_loaders;
    ActionInterpreter* m_interpreter = nullptr;
    PlayerSound::CompletionHandler m_previous = nullptr;
    void* m_previousContext = nullptr;
};

SoundNativeRecord::~SoundNativeRecord() {
    ReleaseChannel(true);
    UnloadLevel();
    if (tracker != nullptr) tracker->Untrack(this);
}

SoundClassState* ClassState(ActionInterpreter* in) {
    auto& state = in->NativeClassState(kNativeSoundClass);
    if (state == nullptr) state = std::make_unique<SoundClassState>();
    return static_cast<SoundClassState*>(state.get());
}

SoundNativeRecord* RecordOf(ActionInterpreter* in, ScriptAtom self) {
    ScriptObject* o = self.IsObject() ? self.GetObject() : in->ToObject(self);
    if (o == nullptr || o->m_type != kObjectSound) return nullptr;
    return dynamic_cast<SoundNativeRecord*>(o->NativeData());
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
        in->Heap().MakeScriptOnly(copy);  // the call's own: nothing keeps it past the call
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
    auto* record = new SoundNativeRecord;
    if (call->argc > 0 && !call->args[0].IsUndefined() && !call->args[0].IsNull())
        record->target = in->ToString(call->args[0]);
    ScriptObject* self = call->thisAtom.GetObject();
    self->m_type = kObjectSound;
    self->SetNativeData(record);
}

// The transform a call works on: the player's global one, or the target timeline's.
class XformAccess {
public:
    XformAccess(ActionInterpreter* in, const SoundNativeRecord& record) {
        // The loaded sound's level's settings, whatever the target.
        if (LoadedSound* loaded = record.Loaded()) {
            m_settings = &loaded->GetSoundSettings();
            m_mix = TimelineSoundMix(in->Player());
            Locked([&] { m_xform = m_settings->xform; });
            m_ok = true;
            return;
        }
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

ScriptAtom ScriptOnly(ActionInterpreter* in, ScriptAtom made) {
    if (made.IsObject()) in->Heap().MakeScriptOnly(made.GetObject());
    return made;
}

// id3 and duration become properties once a sound is attached or loaded.
void AddSoundProperties(ActionInterpreter* in, ScriptObject* self) {
    // The getters live as long as the accessors that name them.
    const ScriptAtom id3 = ScriptOnly(in, CreateNativeFunction(in, kNativeSoundClass, kId3Getter, false));
    if (self->GetProto() != nullptr && id3.IsObject() && !in->HasMember(self->GetProto(), "id3"))
        self->GetProto()
            ->Add(in->Intern("id3"), ScriptAtom::Undefined(), kVarDontEnum | kVarDontDelete | kVarReadOnly)
            ->getter = id3.GetObject();
    const ScriptAtom duration = ScriptOnly(in, CreateNativeFunction(in, kNativeSoundClass, kGetDuration, false));
    ScriptVariable* v = self->FindOwn(in->Intern("duration"), in->CaseSensitive());
    if (v == nullptr) v = self->Add(in->Intern("duration"), ScriptAtom::Undefined(), kVarDontEnum | kVarReadOnly);
    if (duration.IsObject()) v->getter = duration.GetObject();
}

void AnswerLoad(ActionInterpreter* in, ScriptObject* sound, bool ok) {
    ScriptAtom answer = ScriptAtom::FromBoolean(ok);
    const ScriptAtom self = ScriptAtom::FromObjectPtr(sound);
    in->RunCallback(in->GetMember(self, "onLoad"), self, &answer, 1);
}

void LoadSound(ActionInterpreter* in, NativeCallInfo* call, SoundNativeRecord* record) {
    if (call->argc < 1) return;
    const std::string url = in->ToString(call->args[0]);
    record->soundId = kLoadedSoundId;
    const int32_t flags = call->argc == 2 && in->ToBoolean(call->args[1]) ? kStreamingSoundLoadFlags : kSoundLoadFlags;
    // The sound of an earlier load goes, with its tags.
    record->ReleaseChannel();
    record->UnloadLevel();
    record->id3 = Id3State{};
    const int32_t level = record->soundLevel = in->Player()->NextSoundLevel();
    ClassState(in)->Track(record);
    ScriptObject* self = call->thisAtom.GetObject();
    AddSoundProperties(in, self);
    CorePlayer* player = in->Player();
    SecurityContext* context = in->RunningContext();
    if (player->CheckRequestURL(url.c_str(), context, kCheckSoundLoad) != CorePlayer::kURLAllowed) {
        // A refused load answers at once.
        AnswerLoad(in, self, false);
        return;
    }
    // The sound's level is there (for its settings) while its load waits for the policy check.
    record->MakeLevel(player);
    if (!record->checkPolicyFile) {
        StartSoundLoad(in, url, self, flags, context);
        return;
    }
    // The object waits for the check with the load.
    auto held = std::make_shared<ScriptObjectHold>(self, in->NativeHolds());
    CheckLegacyPermission(in, context, url, {}, [in, url, held, flags, context, level](bool) {
        ScriptObject* self = held->get();
        // Unless a later loadSound of the object took its place meanwhile.
        auto* now = dynamic_cast<SoundNativeRecord*>(self->NativeData());
        if (now != nullptr && now->soundLevel == level) SoundLoadPolicyDone(in, url, self, flags, context);
    });
}

// The sound character of the record's sound id in the owner's movie: the resolved target, else the
// root movie; null when the target names nothing or the id is no sound.
SCharacter* SoundOf(ActionInterpreter* in, const SoundNativeRecord& record, ScriptThread** ownerOut) {
    CorePlayer* player = in->Player();
    if (LoadedSound* loaded = record.Loaded()) {
        if (!loaded->complete && !loaded->Arriving()) return nullptr;
        if (ownerOut != nullptr) *ownerOut = record.LevelMovie();
        return &loaded->character;
    }
    ScriptThread* owner =
        record.target.empty() ? player->rootMovie : in->FindTarget(in->CallingTimeline(), record.target);
    ScriptPlayer* movie = owner != nullptr ? owner->GetScriptPlayer() : nullptr;
    SCharacter* ch = movie != nullptr ? movie->FindCharacter(record.soundId) : nullptr;
    if (ch == nullptr || ch->type != SCharacter::kSound) return nullptr;
    if (ownerOut != nullptr) *ownerOut = owner;
    return ch;
}

// Plays the object's sound from the offset in seconds, loops times more.
void StartSound(ActionInterpreter* in, ScriptObject* self, SoundNativeRecord* record, double offset, int32_t loops) {
    if (record->soundId == kNoSound) return;
    ScriptThread* owner = nullptr;
    SCharacter* ch = SoundOf(in, *record, &owner);
    if (ch == nullptr) return;
    EventSoundStart start;
    start.loops = loops;
    const double frames = std::isfinite(offset) && offset > 0 ? offset * kMixerRate : 0;
    start.inPoint = frames < 0x7FFFFFFF ? static_cast<int32_t>(frames) : 0x7FFFFFFF;
    start.completionTarget = self;
    start.position = &record->position;
    // A streaming sound's movie goes to the frame the offset names.
    LoadedSound* loaded = record->Loaded();
    SoundFileMovie::Seek seek;
    if (loaded != nullptr && loaded->movie.Streaming() && loaded->movie.SeekTo(offset, &seek))
        start.inPoint = static_cast<int32_t>(std::min<int64_t>(seek.samplePosition, INT32_MAX));
    start.arriving = loaded != nullptr && !loaded->complete;
    if (PlayerSound* sound = in->Player()->GetPlayerSound()) ClassState(in)->InstallCompletions(in, sound);
    record->ReleaseChannel();
    record->position.Set(start.inPoint);
    // A streaming sound is one movie: it moves to the new frame rather than playing twice.
    if (loaded != nullptr && loaded->movie.Streaming() && loaded->mix != nullptr)
        loaded->mix->StopSound(&loaded->character.sound);
    if (loaded != nullptr) loaded->mix = TimelineSoundMix(in->Player());
    record->channel = owner->StartEventSound(ch, start, true);
    if (record->channel != nullptr) ClassState(in)->NoteStarted(record->channel);
    if (loaded != nullptr && record->channel != nullptr && loaded->mix != nullptr) {
        // The render thread reads the channel's timeline for its settings.
        SoundLockHold hold(loaded->mix);
        record->channel->timeline = loaded;
    }
}

// The sound's length in milliseconds, rounded, from its sample count at its rate code.
double DurationMs(const SCharacter& ch) {
    const int rateCode = static_cast<int>((ch.sound.format & kSoundRateMask) >> kSoundRateShift);
    return std::round(static_cast<double>(ch.sound.sampleCount) * (1 << (3 - rateCode)) * kMsPerSecond / kMixerRate);
}

bool IsMp3Sound(const SCharacter* ch) {
    return (ch->sound.format & kSoundCodecMask) == kSoundCodecMP3 && ch->sound.data != nullptr;
}

constexpr int32_t kId3v1Size = 128;
// The character's data, when it is an MP3 sound long enough to end in a version 1 block.
bool HasMp3Tail(const SCharacter* ch) {
    return ch != nullptr && ch->type == SCharacter::kSound && IsMp3Sound(ch) && ch->sound.length >= kId3v1Size;
}
bool EndsInTag(const uint8_t* data, int32_t length) {
    return length >= kId3v1Size && std::memcmp(data + length - kId3v1Size, "TAG", 3) == 0;
}

// The sound format word of MP3 frames: the nearest of the four rates a sound block names (the
// decoder reads the frames' own).
uint32_t Mp3BlockFormat(int rate, int channels) {
    const uint32_t rateCode = rate >= 32000 ? 3 : rate >= 16000 ? 2 : rate >= 8000 ? 1 : 0;
    return kSoundCodecMP3 | kSound16Bit | (rateCode << kSoundRateShift) | (channels == 2 ? kSoundStereo : 0);
}

constexpr int32_t kMp3HeaderBytes = 4;

void LoadedSound::TakeArrived(const std::vector<uint8_t>& soFar) {
    bytes.insert(bytes.end(), soFar.begin() + static_cast<std::ptrdiff_t>(bytes.size()), soFar.end());
    if (!arrival.Read(bytes.data(), static_cast<int32_t>(bytes.size()), &character.sound)) return;
    // The mixer tries again where it ran out.
    character.sound.starved = 0;
}

// The loaded sound's length in milliseconds: its movie's, of the frames that arrived so far.
double LoadedDurationMs(const LoadedSound& sound) { return std::round(sound.movie.DurationMs()); }

// The sound's character in the owner's movie (the resolved target's, else the root movie's).
// target: the resolved target, null for a loaded sound or without one.
SCharacter* Id3Character(ActionInterpreter* in, const SoundNativeRecord& record, bool* hasOwner,
                         ScriptThread** target) {
    CorePlayer* player = in->Player();
    *target = nullptr;
    // A loaded sound's tags are those collected from its file.
    if (record.Loaded() != nullptr) {
        *hasOwner = true;
        return nullptr;
    }
    ScriptThread* owner = record.target.empty() ? nullptr : in->FindTarget(in->CallingTimeline(), record.target);
    *hasOwner = owner != nullptr;
    *target = owner;
    ScriptThread* timeline = owner != nullptr ? owner : player->rootMovie;
    ScriptPlayer* movie = timeline != nullptr ? timeline->GetScriptPlayer() : nullptr;
    return movie != nullptr ? movie->FindCharacter(record.soundId) : nullptr;
}

std::string Id3Field(const uint8_t* block, int32_t at, int32_t length) {
    std::string text(reinterpret_cast<const char*>(block + at), static_cast<size_t>(length));
    text.resize(std::strlen(text.c_str()));
    TrimTrailingWhitespace(&text);
    return text;
}

// Version 2 frames that the id3 object names.
struct Id3Name {
    const char* frame;
    const char* member;
};
constexpr Id3Name kId3Names[] = {{"TALB", "album"}, {"TCON", "genre"}, {"TPE1", "artist"}, {"TIT2", "songname"},
                                 {"TYER", "year"},  {"TRCK", "track"}, {"COMM", "comment"}};

// Reads a version 2 tag onto the object (made when null); true when a tag of version 3 or 4 was read.
bool ReadId3v2(ActionInterpreter* in, const uint8_t* data, int32_t length, ScriptObject** out) {
    Id3Reader reader;
    if (reader.ReadHeader(data, length) <= 0 || reader.MajorVersion() <= 2) return false;
    if (*out == nullptr) *out = in->NewObject();
    const ScriptAtom object = ScriptAtom::FromObjectPtr(*out);
    std::string id, text;
    while (reader.NextFrame(&id, &text)) {
        const ScriptAtom value = in->NewString(text);
        for (const Id3Name& name : kId3Names)
            if (id == name.frame) in->SetMember(object, name.member, value);
        if (id.rfind("COMM", 0) == 0) {
            ScriptAtom comments = in->GetMember(object, "COMM");
            if (!comments.IsObject()) {
                ScriptObject* list = in->NewArray();
                in->Heap().MakeScriptOnly(list);  // reached through the tags' object only
                comments = ScriptAtom::FromObjectPtr(list);
                in->SetMember(object, "COMM", comments);
            }
            const int32_t at = static_cast<int32_t>(in->ToNumber(in->GetMember(comments, "length")));
            in->SetMember(comments, std::to_string(at).c_str(), value);
        } else {
            in->SetMember(object, id.c_str(), value);
        }
    }
    return true;
}

// The id3 object of the sound: its version 1 block's fields, then its version 2 frames over them.
ScriptAtom Id3Object(ActionInterpreter* in, const SoundNativeRecord& record) {
    if (record.soundId == 0) return ScriptAtom::Undefined();
    bool hasOwner = false;
    ScriptThread* target = nullptr;
    SCharacter* ch = Id3Character(in, record, &hasOwner, &target);
    if (hasOwner && ch == nullptr && record.id3.v1.empty() && record.id3.v2.empty()) return ScriptAtom::Undefined();
    // The tags are the target movie's content: code of another domain reads them only when that
    // movie lets it.
    if (target != nullptr) {
        const SecurityContext* owner = ClipSecurityContext(in, target);
        const SecurityContext* running = in->RunningContext();
        if (owner != nullptr && owner != running &&
            SecurityContext::CheckContentAccess(running, owner) != SecurityContext::kAccessAllowed) {
            in->Player()->TraceBlockedRequest(owner->GetURL(), running != nullptr ? running->GetURL() : "");
            return ScriptAtom::Undefined();
        }
    }
    const bool tail = HasMp3Tail(ch);
    const uint8_t* v1 = !record.id3.v1.empty() ? record.id3.v1.data() : nullptr;
    if (v1 == nullptr && tail && EndsInTag(ch->sound.data, ch->sound.length))
        v1 = ch->sound.data + ch->sound.length - kId3v1Size;
    ScriptObject* result = nullptr;
    if (v1 != nullptr) {
        result = in->NewObject();
        const ScriptAtom object = ScriptAtom::FromObjectPtr(result);
        const bool hasTrack = v1[125] == 0;
        const struct {
            const char* name;
            int32_t at, length;
        } fields[] = {{"songname", 3, 30},
                      {"artist", 33, 30},
                      {"album", 63, 30},
                      {"year", 93, 4},
                      {"comment", 97, hasTrack ? 28 : 30}};
        for (const auto& f : fields) in->SetMember(object, f.name, in->NewString(Id3Field(v1, f.at, f.length)));
        if (hasTrack) in->SetMember(object, "track", in->NewString(std::to_string(v1[126])));
        in->SetMember(object, "genre", in->NewString(std::to_string(v1[127])));
    }
    // The collected tag of an attached sound is the character's own: read once, its comments once.
    const bool fromCharacter = tail && ReadId3v2(in, ch->sound.data, ch->sound.length, &result);
    if (!fromCharacter && record.id3.V2Complete())
        ReadId3v2(in, record.id3.v2.data(), static_cast<int32_t>(record.id3.v2.size()), &result);
    return result != nullptr ? ScriptAtom::FromObjectPtr(result) : ScriptAtom::Undefined();
}

// The timeline whose security context a change must be allowed: the target's, or without a target
// the root movie's (whose global settings change); a loaded sound's own level asks for none.
ScriptThread* CheckedTimeline(ActionInterpreter* in, const SoundNativeRecord& record, ScriptThread* target) {
    if (record.Loaded() != nullptr) return nullptr;
    return record.target.empty() ? in->Player()->rootMovie : target;
}

void Member(ActionInterpreter* in, NativeCallInfo* call, SoundNativeRecord* record) {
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
        const bool changes = call->methodId >= kSetPan;
        if (changes && !SoundTargetAllowsChanges(in, CheckedTimeline(in, *record, access.Timeline()))) return;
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
        ScriptThread* owner = nullptr;
        // A loaded sound's level is the owner, whatever the target names now.
        if (!record->target.empty() && record->Loaded() == nullptr) {
            owner = in->FindTarget(in->CallingTimeline(), record->target);
            if (owner == nullptr) return;
        }
        if (!SoundTargetAllowsChanges(in, CheckedTimeline(in, *record, owner))) return;
        PlayerSound* sound = player->GetPlayerSound();
        CoreSoundMix* mix = sound != nullptr ? sound->SoundMix() : nullptr;
        if (mix == nullptr) return;
        const std::string name = call->argc > 0 ? in->ToString(call->args[0]) : std::string();
        if (LoadedSound* loaded = record->Loaded()) {
            // The loaded sound's level is the owner: it stops, and has no sounds by name.
            record->LevelMovie()->StopPlay();
            if (call->argc == 0) mix->StopSound(&loaded->character.sound);
            return;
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
        const double offset = call->argc > 0 ? in->ToNumber(call->args[0]) : 0;
        // A streaming sound plays once through.
        const bool streams = record->Loaded() != nullptr && record->Loaded()->movie.Streaming();
        const int32_t loops = call->argc > 1 && !streams ? static_cast<int32_t>(AtomToUInt32(in, call->args[1])) : 0;
        StartSound(in, call->thisAtom.GetObject(), record, offset, loops);
        return;
    }
    case kGetDuration: {
        if (record->soundId == kNoSound) return;
        SCharacter* ch = SoundOf(in, *record, nullptr);
        if (ch == nullptr) return;
        const LoadedSound* loaded = record->Loaded();
        call->result = in->NewNumber(loaded != nullptr ? LoadedDurationMs(*loaded) : DurationMs(*ch));
        return;
    }
    case kGetPosition: {
        if (record->soundId == kNoSound) return;
        SCharacter* ch = SoundOf(in, *record, nullptr);
        if (ch == nullptr) return;
        double ms = std::round(record->position.Get() / kMixerRate * kMsPerSecond);
        // A loaded sound's position stops at its end.
        if (const LoadedSound* loaded = record->Loaded(); loaded != nullptr && LoadedDurationMs(*loaded) > 0)
            ms = std::min(ms, LoadedDurationMs(*loaded));
        call->result = in->NewNumber(ms);
        return;
    }
    case kAttachSound: {
        if (call->argc < 1) return;
        ScriptThread* owner =
            record->target.empty() ? player->rootMovie : in->FindTarget(in->CallingTimeline(), record->target);
        ScriptPlayer* movie = owner != nullptr ? owner->GetScriptPlayer() : nullptr;
        const std::string name = in->ToString(call->args[0]);
        SCharacter* ch = movie != nullptr ? movie->FindCharacterByName(name.c_str()) : nullptr;
        if (ch != nullptr) record->soundId = ch->id;
        AddSoundProperties(in, call->thisAtom.GetObject());
        record->id3 = Id3State{};
        // The attached sound's data is the whole of its MP3 data, first and last piece at once.
        if (ch != nullptr && ch->type == SCharacter::kSound && IsMp3Sound(ch))
            SoundCollectId3(in, call->thisAtom.GetObject(), ch->sound.data, ch->sound.length, kId3WholeData);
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
    case kGetBytesLoaded: {
        const LoadedSound* loaded = record->Loaded();
        if (loaded == nullptr) return;
        const int64_t decoded = loaded->movie.DecodedBytes();
        const int64_t count = decoded >= 1 ? std::max(loaded->bytesLoaded, decoded) : loaded->bytesLoaded;
        const bool whole = loaded->complete || (loaded->bytesTotal >= 0 && loaded->bytesTotal < count);
        call->result = in->NewNumber(static_cast<double>(whole ? loaded->bytesTotal : count));
        return;
    }
    case kGetBytesTotal:
        if (const LoadedSound* loaded = record->Loaded(); loaded != nullptr && loaded->bytesTotal > 0)
            call->result = in->NewNumber(static_cast<double>(loaded->bytesTotal));
        return;
    case kSetDuration:
    case kSetPosition: return;
    case kId3Getter: call->result = Id3Object(in, *record); return;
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
    SoundNativeRecord* record = RecordOf(in, call->thisAtom);
    if (record == nullptr || !call->thisAtom.IsObject()) return;
    Member(in, call, record);
}

void SoundCollectId3(ActionInterpreter* in, ScriptObject* sound, const uint8_t* data, int32_t length, int32_t kind) {
    if (sound == nullptr || sound->m_type != kObjectSound || data == nullptr || length <= 0) return;
    auto* record = dynamic_cast<SoundNativeRecord*>(sound->NativeData());
    if (record == nullptr) return;
    Id3State& id3 = record->id3;
    const bool first = kind == kId3FirstPiece || kind == kId3WholeData;
    const bool last = kind == kId3LastPiece || kind == kId3WholeData;
    const bool v2WasComplete = id3.V2Complete();
    if (!v2WasComplete) {
        if (first && length > Id3Reader::kHeaderSize - 1 && id3.v2Size < 0) {
            Id3Reader reader;
            const int32_t size = reader.ReadHeader(data, length);
            if (size >= 0 && (reader.MajorVersion() == 3 || reader.MajorVersion() == 4)) {
                id3.v2Size = size;
                id3.v2.reserve(static_cast<size_t>(size));
            }
        }
        if (id3.v2Size >= 0) {
            const int32_t room = id3.v2Size - static_cast<int32_t>(id3.v2.size());
            id3.v2.insert(id3.v2.end(), data, data + std::min(room, length));
            // The rest of the tag comes with the next piece.
            if (!id3.V2Complete()) return;
        }
    }
    const bool hadV1 = !id3.v1.empty();
    if (last && EndsInTag(data, length)) id3.v1.assign(data + length - kId3v1Size, data + length);
    if (sound->GetProto() == nullptr || !in->HasMember(sound->GetProto(), "id3")) return;
    bool tailTag = false;
    bool v2Read = false;
    if (record->soundId != kNoSound) {
        bool hasOwner = false;
        ScriptThread* target = nullptr;
        SCharacter* ch = Id3Character(in, *record, &hasOwner, &target);
        if (HasMp3Tail(ch)) {
            tailTag = EndsInTag(ch->sound.data, ch->sound.length);
            Id3Reader reader;
            v2Read = reader.ReadHeader(ch->sound.data, ch->sound.length) > 0 &&
                     (reader.MajorVersion() == 3 || reader.MajorVersion() == 4);
        }
    }
    if (id3.V2Complete()) {
        Id3Reader reader;
        if (reader.ReadHeader(id3.v2.data(), static_cast<int32_t>(id3.v2.size())) > 0 &&
            (reader.MajorVersion() == 3 || reader.MajorVersion() == 4)) {
            v2Read = true;
            id3.reported = true;
        }
    }
    const bool v1Appeared = (!hadV1 && !id3.v1.empty()) || tailTag;
    if (!v1Appeared && !(!v2WasComplete && v2Read)) return;
    ScriptAtom yes = ScriptAtom::FromBoolean(true);
    const ScriptAtom self = ScriptAtom::FromObjectPtr(sound);
    in->RunCallback(in->GetMember(self, "onID3"), self, &yes, 1);
}

namespace {

// The sound lock of the player's mixer, when it has one: the render thread reads loaded sounds'
// blocks under it.
class SoundLock {
public:
    explicit SoundLock(ActionInterpreter* in) {
        if (CoreSoundMix* mix = TimelineSoundMix(in->Player())) m_hold.emplace(mix);
    }

private:
    std::optional<SoundLockHold> m_hold;
};

// The load runner's notices of a loadSound, while it is the object's last one.
class SoundLoadNotices : public MovieLoadNotices {
public:
    SoundLoadNotices(ActionInterpreter* in, ScriptObject* sound, int32_t level)
        : m_in(in), m_sound(sound), m_held(sound, in->NativeHolds()), m_level(level) {}
    bool TakesContent() const override { return true; }
    void Progress(int64_t loaded, int64_t total) override {
        if (LoadedSound* sound = Current()) sound->bytesLoaded = loaded, sound->bytesTotal = total;
    }
    void Failed(int32_t /*httpStatus*/) override {
        if (Current() != nullptr) AnswerLoad(m_in, m_sound, false);
    }
    void Receiving(const std::vector<uint8_t>& soFar) override {
        LoadedSound* sound = Current();
        if (sound == nullptr || !sound->movie.Streaming() || soFar.size() <= sound->bytes.size() ||
            soFar.size() > static_cast<size_t>(INT32_MAX))
            return;
        {
            SoundLock lock(m_in);
            sound->TakeArrived(soFar);
        }
        sound->CountArrivedFrames(sound->arrival.FrameStart());
        // A streaming sound plays from its first frames on.
        if (!sound->started && sound->Arriving()) {
            sound->started = true;
            StartSound(m_in, m_sound, Record(), 0, 0);
        }
    }
    void Arrived(const std::string& /*url*/, std::vector<uint8_t> bytes) override {
        LoadedSound* sound = Current();
        if (sound == nullptr) return;
        sound->bytesLoaded = sound->bytesTotal = static_cast<int64_t>(bytes.size());
        // The block points into the bytes' buffer, which the move below keeps.
        CompressedSoundData block;
        if (bytes.size() > static_cast<size_t>(INT32_MAX) ||
            !ReadMp3FileBlock(bytes.data(), static_cast<int32_t>(bytes.size()), &block)) {
            // What arrived of it may be playing.
            if (sound->mix != nullptr) sound->mix->StopSound(&sound->character.sound);
            {
                SoundLock lock(m_in);
                sound->character.sound = CompressedSoundData{};
                sound->bytes.clear();
            }
            AnswerLoad(m_in, m_sound, false);
            return;
        }
        {
            // A channel may be playing what arrived so far: it goes on over the whole file.
            SoundLock lock(m_in);
            sound->bytes = std::move(bytes);
            sound->character.sound = block;
            sound->complete = true;
        }
        sound->CountArrivedFrames(static_cast<int32_t>(block.data - sound->bytes.data()));
        sound->movie.SetComplete();
        SoundCollectId3(m_in, m_sound, sound->bytes.data(), static_cast<int32_t>(sound->bytes.size()), kId3WholeData);
        // onID3 may have loaded another sound in its place.
        sound = Current();
        if (sound == nullptr) return;
        if (sound->movie.Streaming() && !sound->started) {
            sound->started = true;
            StartSound(m_in, m_sound, Record(), 0, 0);
        }
        AnswerLoad(m_in, m_sound, true);
    }

private:
    SoundNativeRecord* Record() const { return dynamic_cast<SoundNativeRecord*>(m_sound->NativeData()); }
    LoadedSound* Current() const {
        SoundNativeRecord* record = Record();
        return record != nullptr && record->soundLevel == m_level ? record->Loaded() : nullptr;
    }
    ActionInterpreter* m_in;
    ScriptObject* m_sound;
    ScriptObjectHold m_held;  // the load's notices reach the object while they last
    int32_t m_level;
};

// A sound load handed to the player's loader with its notices.
class SoundLoadRequest : public URLRequest {
public:
    std::unique_ptr<MovieLoadNotices> TakeMovieLoadNotices() override { return std::move(notices); }
    std::unique_ptr<MovieLoadNotices> notices;
};

}  // namespace

void UnloadLoadedSounds(ActionInterpreter* in) {
    auto& state = in->NativeClassState(kNativeSoundClass);
    if (state != nullptr) static_cast<SoundClassState*>(state.get())->UnloadAll();
}

void StartSoundLoad(ActionInterpreter* in, const std::string& url, ScriptObject* sound, int32_t flags,
                    SecurityContext* requestor) {
    auto* record = sound != nullptr ? dynamic_cast<SoundNativeRecord*>(sound->NativeData()) : nullptr;
    CorePlayer* player = in->Player();
    if (record == nullptr || player == nullptr) return;
    LoadedSound* loaded = record->Loaded();
    if (loaded == nullptr || loaded->complete) loaded = record->MakeLevel(player);
    if (loaded == nullptr) {
        AnswerLoad(in, sound, false);
        return;
    }
    if (loaded->bytes.empty()) loaded->movie = SoundFileMovie(flags == kStreamingSoundLoadFlags);
    auto* request = new SoundLoadRequest;
    request->url = url;
    request->flags = flags;
    request->targetObject = sound;
    request->requestorContext = requestor;
    request->notices = std::make_unique<SoundLoadNotices>(in, sound, record->soundLevel);
    player->GetURL(request, flags, kCheckSoundLoad, requestor);
    const bool taken = request->notices == nullptr;
    request->Release();
    // Nothing took the load: it fails as a refused one does.
    if (!taken) AnswerLoad(in, sound, false);
}

bool ReadMp3FileBlock(const uint8_t* data, int32_t length, CompressedSoundData* block) {
    if (data == nullptr || length <= 0) return false;
    int32_t at = 0;
    Id3Reader tag;
    const int32_t tagSize = tag.ReadHeader(data, length);
    if (tagSize > 0) at = std::min(tagSize, length);
    const int32_t end = EndsInTag(data, length) ? length - kId3v1Size : length;
    int bits = 0, samples = 0, rate = 0, channels = 0;
    while (at + 4 <= end && !ParseMP3FrameHeader(data + at, &bits, &samples, &rate, &channels)) ++at;
    if (at + 4 > end) return false;
    *block = CompressedSoundData{};
    block->format = Mp3BlockFormat(rate, channels);
    block->ownerData = data;
    block->data = data + at;
    block->length = end - at;
    block->sampleCount = INT32_MAX;
    block->complete = 1;
    block->ComputeSampleCount();
    return block->sampleCount > 0;
}

bool ArrivingMp3::Read(const uint8_t* data, int32_t length, CompressedSoundData* block) {
    if (data == nullptr || length <= 0) return false;
    if (m_frameAt < 0) {
        // The first frame follows a version 2 tag, once the tag's header has arrived.
        if (length < Id3Reader::kHeaderSize) return false;
        Id3Reader tag;
        int32_t at = std::max(m_searchAt, std::max(tag.ReadHeader(data, length), 0));
        int bits = 0, samples = 0, rate = 0, channels = 0;
        while (at + kMp3HeaderBytes <= length && !ParseMP3FrameHeader(data + at, &bits, &samples, &rate, &channels))
            ++at;
        m_searchAt = at;
        if (at + kMp3HeaderBytes > length) return false;
        m_frameAt = at;
        *block = CompressedSoundData{};
        block->format = Mp3BlockFormat(rate, channels);
        // Of unknown length until the file is whole.
        block->sampleCount = INT32_MAX;
    }
    block->ownerData = data;
    block->data = data + m_frameAt;
    block->length = length - m_frameAt;
    return true;
}

// The sounds' timelines and the security context of the content: the legacy engine's answer.
void InstallTimelineSoundContext() {
    TimelineSoundHooks::context = [](CorePlayer* player) { return player->GetRootSecurityContext(); };
}
