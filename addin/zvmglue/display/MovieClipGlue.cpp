#include "zvmglue/display/MovieClipGlue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/SceneLabelData.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "vm/core/CompatFlags.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/display/SpriteGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kArgumentCountError = 2001;
constexpr int32_t kSceneNotFoundError = 2108;
constexpr int32_t kLabelNotFoundError = 2109;
// Compatibility bit of the running code: an unknown label is an error rather than frame 1.
constexpr int32_t kUnknownLabelIsErrorBit = 0;

ScriptThread* TimelineOf(ScriptObject* self) {
    auto* object = reinterpret_cast<DisplayObject*>(self);
    SObject* node = object != nullptr ? object->node() : nullptr;
    return node != nullptr ? node->m_thread : nullptr;
}

bool IsSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

MovieClipObject* ClipOf(ScriptObject* self) {
    return static_cast<MovieClipObject*>(reinterpret_cast<ZvmObject*>(self));
}

// From this version on a frame change runs the entered frame's script work before it returns.
constexpr int32_t kFrameWorkAtOnceVersion = 10;
// The frame-script table starts this small: most clips script a frame or two.
constexpr int32_t kFrameScriptTableCapacity = 2;

}  // namespace

// ---- MovieClipObject.

MovieClipObject::MovieClipObject(VTable* vtable, ZvmObject* delegate) : SpriteObject(vtable, delegate) {
    m_frameScripts = nullptr;
    m_pendingFrame = -1;
    m_scriptFrame = -1;
    m_playing = false;
    m_pendingPlay = false;
    m_inFrameScript = false;
    m_frameScriptQueued = false;
}

MovieClipObject::~MovieClipObject() { m_frameScripts = nullptr; }

MovieClipObject* MovieClipObject::FromObject(ZvmObject* object) {
    if (object == nullptr) return nullptr;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kMovieClipClassId);
    if (traits == nullptr || object->traits() == nullptr || !object->traits()->subtypeof(traits)) return nullptr;
    return static_cast<MovieClipObject*>(object);
}

ScriptThread* MovieClipObject::Timeline() const { return node() != nullptr ? node()->m_thread : nullptr; }

bool MovieClipObject::HasFrameScript(int32_t frame) {
    if (frame < 0 || m_frameScripts == nullptr) return false;
    const Atom script = m_frameScripts->table().get(ZvmCore::intToAtom(frame));
    return atomKind(script) == kObjectType && !atomIsNull(script);
}

bool MovieClipObject::HasCurrentFrameScript() {
    ScriptThread* timeline = Timeline();
    return timeline != nullptr && HasFrameScript(CurrentFrameOf(timeline));
}

int32_t MovieClipObject::CurrentFrameOf(ScriptThread* timeline) {
    // A timeline that has drawn no frame yet stands on the first.
    return timeline->CurrentFrame() < 0 ? 0 : timeline->CurrentFrame();
}

void MovieClipObject::RunFrameScript(int32_t frame) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    CorePlayer* player = host->player();
    zvm::PlayerTelemetry* telemetry = player != nullptr ? player->telemetry : nullptr;
    const bool timed = telemetry != nullptr && telemetry->active;
    const uint64_t start = timed ? telemetry->GetTime() : 0;
    if (timed) ++telemetry->nesting;
    // A clip script made for a movie older than version 10 plays no frame scripts.
    if (frame >= 0 && m_frameScripts != nullptr && (GlueFlags() & kNoScriptFrames) == 0) {
        m_inFrameScript = true;
        const Atom script = m_frameScripts->table().get(ZvmCore::intToAtom(frame));
        if (atomKind(script) == kObjectType && !atomIsNull(script)) {
            MovieClipObject* self = this;
            // The script's error stops the clip and goes no further than the uncaught-error report.
            PlayerZvmCore::Guarded(
                host,
                [&] {
                    Atom argv[1] = {self->toAtom()};
                    invokeCall(static_cast<ZvmObject*>(atomPtr(script)), 0, argv);
                },
                [&](Exception* exception) {
                    if (ScriptThread* timeline = self->Timeline()) timeline->StopPlay();
                    self->m_playing = false;
                    host->ReportUncaughtErrorForObject(exception, self);
                });
        }
        m_inFrameScript = false;
    }
    if (timed) {
        if (telemetry->active) telemetry->WriteSpan(".as.runframescripts", start, false);
        if (telemetry->nesting > 0) --telemetry->nesting;
    }
}

void MovieClipObject::ExecutePendingGoto() {
    if (m_pendingFrame == -1) return;
    const int32_t target = m_pendingFrame;
    m_pendingFrame = -1;
    ScriptThread* timeline = Timeline();
    if (timeline == nullptr) return;
    GotoFrameStopped(timeline, target);
    if (m_pendingPlay) {
        timeline->Play();
        m_playing = true;
    }
    RunPendingActionsOfMovie();
}

void MovieClipObject::ChangeFrame(int32_t target, bool play) {
    // A frame before the first is the first; so kept, a deferred change to it is not lost to
    // the mark of none pending.
    if (target < 0) target = 0;
    if (m_inFrameScript) {
        m_pendingFrame = target;
        m_pendingPlay = play;
        return;
    }
    ScriptThread* timeline = Timeline();
    if (timeline == nullptr) return;
    GotoFrameStopped(timeline, target);
    if (play) {
        timeline->Play();
        m_playing = true;
    }
    RunPendingActionsOfMovie();
}

void MovieClipObject::GotoFrameStopped(ScriptThread* timeline, int32_t target) {
    // A frame change stops the timeline; the playing flag keeps what script last said.
    timeline->GotoFrame(target);
    timeline->StopPlay();
    PlayerZvmCore* host = PlayerCoreOf(core());
    // What the move placed has its script objects before the frame's script runs.
    host->ProcessConstructQueue();
    // The entered frame's script is due, also for a clip off the stage; staying on the frame of
    // the last turn enters none.
    if (CurrentFrameOf(timeline) != m_scriptFrame) host->QueueFrameScriptClip(node());
}

void MovieClipObject::RunPendingActionsOfMovie() {
    ScriptThread* timeline = Timeline();
    ScriptPlayer* movie = timeline != nullptr ? timeline->GetScriptPlayer() : nullptr;
    if (movie != nullptr && movie->GetDwzVersion() >= kFrameWorkAtOnceVersion)
        PlayerCoreOf(core())->ExecutePendingActions();
}

void MovieClipObject::Play() {
    ScriptThread* timeline = Timeline();
    if (timeline == nullptr) return;
    timeline->Play();
    m_playing = true;
}

void MovieClipObject::StopPlay() {
    ScriptThread* timeline = Timeline();
    if (timeline == nullptr) return;
    timeline->StopPlay();
    m_playing = false;
}

bool MovieClipObject::IsPlaying() {
    ScriptThread* timeline = Timeline();
    return timeline != nullptr && timeline->NumFrames() > 1 && m_playing;
}

void MovieClipObject::AddFrameScripts(ArrayObject* pairs) {
    const uint32_t count = pairs != nullptr ? pairs->getLength() : 0;
    PlayerZvmCore* host = PlayerCoreOf(core());
    if (count < 2 || (count & 1) != 0)
        host->toplevel()->throwArgumentError2(kArgumentCountError, core()->intToStringNew(static_cast<int32_t>(count)),
                                              core()->intToStringNew(static_cast<int32_t>(count) + 1));
    if (m_frameScripts == nullptr) m_frameScripts = new (core()->gc()) HeapHashTable(kFrameScriptTableCapacity);
    for (uint32_t k = 0; k + 1 < count; k += 2) {
        const int32_t frame = core()->integer(pairs->getUintProperty(k));
        m_frameScripts->table().add(ZvmCore::intToAtom(frame), pairs->getUintProperty(k + 1));
    }
    // The current frame's script runs in the coming frame-script pass.
    if (HasCurrentFrameScript()) host->QueueFrameScriptClip(node());
}

MovieClipClass::MovieClipClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* MovieClipClass::create(VTable* cvtable) { return createNative<MovieClipClass>(cvtable); }

ZvmObject* MovieClipClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<MovieClipObject>(cls); }

bool MovieClipObject::GetEnabled(const SObject* node) {
    return node == nullptr ||
           node->GetBoolProperty(InteractiveObject::LegacyBoolName(InteractiveObject::kEnabled), true);
}

bool MovieClipObject::GetUseHandCursor(const SObject* node) {
    return node == nullptr ||
           node->GetBoolProperty(InteractiveObject::LegacyBoolName(InteractiveObject::kUseHandCursor), true);
}

bool MovieClipObject::GetTrackAsMenu(const SObject* node) {
    if (node == nullptr) return false;
    const SCharacter* ch = node->m_character;
    const bool button = ch != nullptr && ch->type == SCharacter::kButton && ch->trackAsMenu;
    return node->GetBoolProperty(InteractiveObject::LegacyBoolName(InteractiveObject::kTrackAsMenu), button);
}

namespace zvmglue {

bool ParseFrameNumber(const char16_t* text, int32_t length, int32_t* out) {
    int32_t i = 0;
    while (i < length && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const int32_t digitsStart = i;
    int64_t value = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX) value = static_cast<int64_t>(INT32_MAX) + 1;
        ++i;
    }
    if (i == digitsStart) return false;
    while (i < length && IsSpace(text[i])) ++i;
    if (i != length) return false;
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    *out = static_cast<int32_t>(value);
    return true;
}

int32_t FramesLoadedOf(ScriptThread* timeline) {
    if (timeline == nullptr) return 0;
    ScriptPlayer* movie = timeline->GetScriptPlayer();
    const int32_t count = timeline->NumFrames();
    if (movie == nullptr || static_cast<ScriptThread*>(movie) != timeline) return count;
    return movie->FramesLoaded() < count ? movie->FramesLoaded() : count;
}

bool MovieClip_hasTimeline(ZvmCore*, ScriptObject* self) { return TimelineOf(self) != nullptr; }

int32_t MovieClip_currentFrameIndex(ZvmCore*, ScriptObject* self) {
    ScriptThread* timeline = TimelineOf(self);
    if (timeline == nullptr) return 0;
    return timeline->CurrentFrame() < 0 ? 0 : timeline->CurrentFrame();
}

int32_t MovieClip_totalFrames(ZvmCore*, ScriptObject* self) {
    ScriptThread* timeline = TimelineOf(self);
    return timeline != nullptr ? timeline->NumFrames() : 0;
}

int32_t MovieClip_framesLoaded(ZvmCore*, ScriptObject* self) { return FramesLoadedOf(TimelineOf(self)); }

String* MovieClip_currentLabel(ZvmCore* core, ScriptObject* self) {
    ScriptThread* timeline = TimelineOf(self);
    if (timeline == nullptr) return nullptr;
    if (const SceneLabelData* data = timeline->SceneLabels()) {
        // The last label of the list at or before the playhead.
        const char* passed = nullptr;
        for (const SceneLabelData::Label& label : data->labels) {
            if (label.frame > timeline->CurrentFrame()) break;
            passed = label.name;
        }
        return passed != nullptr ? core->internStringUTF8(passed) : nullptr;
    }
    const char* label = timeline->CurrentLabel();
    return label != nullptr ? core->internStringUTF8(label) : nullptr;
}

String* MovieClip_currentFrameLabel(ZvmCore* core, ScriptObject* self) {
    ScriptThread* timeline = TimelineOf(self);
    if (timeline == nullptr || timeline->CurrentFrame() < 0) return nullptr;
    const char* label = timeline->GetFrameLabel(timeline->CurrentFrame());
    return label != nullptr ? core->internStringUTF8(label) : nullptr;
}

void MovieClip_changeFrame(ZvmCore*, ScriptObject* self, int32_t frame, bool play) {
    ClipOf(self)->ChangeFrame(frame, play);
}

void MovieClip_play(ZvmCore*, ScriptObject* self) { ClipOf(self)->Play(); }

void MovieClip_stop(ZvmCore*, ScriptObject* self) { ClipOf(self)->StopPlay(); }

bool MovieClip_isPlaying(ZvmCore*, ScriptObject* self) { return ClipOf(self)->IsPlaying(); }

void MovieClip_addFrameScripts(ZvmCore*, ScriptObject* self, ScriptObject* pairs) {
    ClipOf(self)->AddFrameScripts(reinterpret_cast<ArrayObject*>(pairs));
}

int32_t MovieClip_targetFrame(ZvmCore* core, ScriptObject* self, ThunkAtom frame, String* scene) {
    Toplevel* top = PlayerCoreOf(core)->toplevel();
    ScriptThread* timeline = TimelineOf(self);
    if (timeline == nullptr) return -1;
    const SceneLabelData* data = timeline->SceneLabels();
    // The scene the frame counts from: the named one, else the current one.
    size_t in = 0;
    if (scene != nullptr) {
        if (data == nullptr) top->throwArgumentError(kSceneNotFoundError, scene);
        StringUtf8Buffer name(scene);
        in = data->scenes.size();
        for (size_t i = 0; i < data->scenes.size() && in == data->scenes.size(); ++i) {
            if (std::strcmp(data->scenes[i].name, name.c_str()) == 0) in = i;
        }
        if (in == data->scenes.size()) top->throwArgumentError(kSceneNotFoundError, scene);
    } else if (data != nullptr) {
        in = data->SceneOf(timeline->CurrentFrame());
    }
    const int64_t base = data != nullptr ? data->scenes[in].start : 0;
    String* text = core->string(static_cast<Atom>(frame));
    int32_t number = 0;
    bool isNumber = false;
    {
        StringUtf16Buffer units(text);
        isNumber = ParseFrameNumber(units.c_str(), units.length(), &number);
    }
    if (isNumber) {
        const int64_t target = base + number - 1;
        return static_cast<int32_t>(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX));
    }
    StringUtf8Buffer label(text);
    if (data != nullptr) {
        // Only the scene's own labels.
        const int64_t end = base + data->FrameCount(in, timeline->NumFrames());
        for (const SceneLabelData::Label& l : data->labels) {
            if (l.frame >= base && l.frame < end && std::strcmp(l.name, label.c_str()) == 0) return l.frame;
        }
        top->throwArgumentError2(kLabelNotFoundError, text, core->internStringUTF8(data->scenes[in].name));
    }
    const int32_t found = timeline->FindLabel(label.c_str(), 0, true);
    if (found < 0 && core->currentBugCompatibility().has(kUnknownLabelIsErrorBit))
        top->throwArgumentError2(kLabelNotFoundError, text, text);
    return found;
}

// The scenes as name, first frame (0-based) and frame count each; null without scene data.
ScriptObject* MovieClip_sceneList(ZvmCore* core, ScriptObject* self) {
    ScriptThread* timeline = TimelineOf(self);
    const SceneLabelData* data = timeline != nullptr ? timeline->SceneLabels() : nullptr;
    if (data == nullptr) return nullptr;
    ClassClosure* arrays = PlayerCoreOf(core)->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
    ArrayObject* result = ArrayClass::newArray(arrays, 0);
    for (size_t i = 0; i < data->scenes.size(); ++i) {
        result->push(core->internStringUTF8(data->scenes[i].name)->toAtom());
        result->push(core->intToAtom(data->scenes[i].start));
        result->push(core->intToAtom(data->FrameCount(i, timeline->NumFrames())));
    }
    return reinterpret_cast<ScriptObject*>(result);
}

ScriptObject* MovieClip_frameLabels(ZvmCore* core, ScriptObject* self) {
    ClassClosure* arrays = PlayerCoreOf(core)->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
    ArrayObject* result = ArrayClass::newArray(arrays, 0);
    ScriptThread* timeline = TimelineOf(self);
    if (timeline == nullptr) return reinterpret_cast<ScriptObject*>(result);
    if (const SceneLabelData* data = timeline->SceneLabels()) {
        for (const SceneLabelData::Label& label : data->labels) {
            result->push(core->internStringUTF8(label.name)->toAtom());
            result->push(core->intToAtom(label.frame + 1));
        }
        return reinterpret_cast<ScriptObject*>(result);
    }
    const int32_t count = timeline->NumFrames();
    for (int32_t frame = 0; frame < count; ++frame) {
        const char* label = timeline->GetFrameLabel(frame);
        if (label == nullptr) continue;
        result->push(core->internStringUTF8(label)->toAtom());
        result->push(core->intToAtom(frame + 1));
    }
    return reinterpret_cast<ScriptObject*>(result);
}

bool MovieClip_getEnabled(ZvmCore*, ScriptObject* self) {
    return MovieClipObject::GetEnabled(reinterpret_cast<DisplayObject*>(self)->node());
}

bool MovieClip_getTrackAsMenu(ZvmCore*, ScriptObject* self) {
    return MovieClipObject::GetTrackAsMenu(reinterpret_cast<DisplayObject*>(self)->node());
}

void MovieClip_setLegacyBool(ZvmCore*, ScriptObject* self, int32_t which, bool value) {
    InteractiveObject::SetLegacyBoolProperty(reinterpret_cast<DisplayObject*>(self), which, value);
}

void MovieClip_clearHitCache(ZvmCore*, ScriptObject* self) {
    SObject* node = reinterpret_cast<DisplayObject*>(self)->node();
    if (DisplayList* display = node != nullptr ? node->GetDisplayList() : nullptr) display->ClearHitCache();
}

}  // namespace zvmglue
