#include "zvmglue/display/MovieClipGlue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/sobject/DisplayList.h"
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

}  // namespace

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

void MovieClip_gotoFrame(ZvmCore* core, ScriptObject* self, int32_t frame) {
    // A frame before the first moves to the first.
    ScriptThread* timeline = TimelineOf(self);
    if (timeline == nullptr) return;
    timeline->GotoFrame(frame < 0 ? 0 : frame);
    // What the move placed has its script objects before the frame's script runs.
    PlayerCoreOf(core)->ProcessConstructQueue();
}

void MovieClip_play(ZvmCore*, ScriptObject* self) {
    if (ScriptThread* timeline = TimelineOf(self)) timeline->Play();
}

void MovieClip_stopPlay(ZvmCore*, ScriptObject* self) {
    if (ScriptThread* timeline = TimelineOf(self)) timeline->StopPlay();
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

void MovieClip_clearHitCache(ZvmCore*, ScriptObject* self) {
    SObject* node = reinterpret_cast<DisplayObject*>(self)->node();
    if (DisplayList* display = node != nullptr ? node->GetDisplayList() : nullptr) display->ClearHitCache();
}

bool MovieClip_runFrameScript(ZvmCore* core, ScriptObject* self, ThunkAtom script) {
    const Atom function = static_cast<Atom>(script);
    if (atomKind(function) != kObjectType || atomIsNull(function)) return true;
    if ((DisplayObject::FromObject(reinterpret_cast<ZvmObject*>(self))->GlueFlags() & SpriteObject::kNoScriptFrames) !=
        0)
        return true;
    auto* host = PlayerCoreOf(core);
    // The script's error stops the clip and goes no further than the console.
    return PlayerZvmCore::Guarded(
        host,
        [&] {
            Atom argv[1] = {reinterpret_cast<ZvmObject*>(self)->toAtom()};
            invokeCall(static_cast<ZvmObject*>(atomPtr(function)), 0, argv);
        },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

void MovieClip_argumentCountError(ZvmCore* core, ScriptObject*, int32_t count) {
    PlayerCoreOf(core)->toplevel()->throwArgumentError2(kArgumentCountError, core->intToStringNew(count),
                                                        core->intToStringNew(count + 1));
}

}  // namespace zvmglue
