#include "core/sdoactions/NativeClipMembers.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/FilterList.h"
#include "core/mcbmpcache/ShownBitmap.h"
#include "core/sdisplay/DisplaySetters.h"
#include "core/sdisplay/LegacyTransform.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeArguments.h"
#include "core/sdoactions/NativeBitmapData.h"
#include "core/sdoactions/NativeCallerGuard.h"
#include "core/sdoactions/NativeClipObject.h"
#include "core/sdoactions/NativeClipSurface.h"
#include "core/sdoactions/NativeColorTransform.h"
#include "core/sdoactions/NativeMicrophone.h"
#include "core/sdoactions/NativeNetConnection.h"
#include "core/sdoactions/NativeTransform.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

namespace {

enum ClipMethod : int32_t {
    kSwapDepths = 1,
    kHitTest = 4,
    kGetBytesTotal = 6,
    kGetBytesLoaded = 7,
    kAttachAudio = 8,
    kAttachVideo = 9,
    kGetDepth = 10,
    kSetMask = 11,
    kPlay = 12,
    kStop = 13,
    kNextFrame = 14,
    kPrevFrame = 15,
    kGotoAndPlay = 16,
    kGotoAndStop = 17,
    kDuplicateMovieClip = 18,
    kRemoveMovieClip = 19,
    kStartDrag = 20,
    kStopDrag = 21,
    kGetNextHighestDepth = 22,
    kGetInstanceAtDepth = 23,
    kGetDWZVersion = 24,
    kAttachBitmap = 25,
    kGetTabIndex = 200,
    kSetTabIndex = 201,
    kGetLockRoot = 300,
    kSetLockRoot = 301,
    kGetCacheAsBitmap = 401,
    kSetCacheAsBitmap = 402,
    kGetOpaqueBackground = 403,
    kSetOpaqueBackground = 404,
    kGetScrollRect = 405,
    kSetScrollRect = 406,
    kGetFilters = 417,
    kSetFilters = 418,
    kGetTransform = 419,
    kSetTransform = 420,
    kGetBlendMode = 500,
    kSetBlendMode = 501,
    kGetForceSmoothing = 502,
    kSetForceSmoothing = 503,
};

constexpr double kTwipsPerPixel = 20.0;
// Clips script may remove: display depths from the first script depth to these ends.
constexpr int32_t kScriptDepthEnd = 1064960;
constexpr int32_t kScriptDepthEndFrom9 = 2130706416;
constexpr int32_t kWideDepthVersion = 9;
// From this version a duplicate's reference is the call's result.
constexpr int32_t kDuplicateResultVersion = 6;
constexpr int32_t kScriptChangeFlagVersion = 9;
constexpr int32_t kHighestBlendMode = 15;
// The display object's lock-root flag, which the player's target paths read.
constexpr uint32_t kLockRootFlag = 0x80;
constexpr int32_t kNoTabIndex = -1;
// The highest display depth the depth-taking members accept.
constexpr uint32_t kHighestDisplayDepth = 0x7EFFFFFC;

// Pixels as twips, truncated toward zero into 32 bits.
int32_t TruncToInt32Twips(double pixels) { return TruncToInt32(pixels * kTwipsPerPixel); }

void PreCoerce(ActionInterpreter* in, NativeCallInfo* call) {
    ScriptAtom* a = call->args;
    switch (call->methodId) {
    case kSwapDepths:
        if (call->argc > 0 && !a[0].IsNumber()) CoerceObjectToString(in, &a[0]);
        return;
    case kHitTest:
        if (call->argc == 1) CoerceObjectToString(in, &a[0]);
        if (call->argc >= 2) CoerceObjectToNumber(in, &a[0]), CoerceObjectToNumber(in, &a[1]);
        return;
    case kSetMask:
    case kGotoAndPlay:
    case kGotoAndStop:
        if (call->argc > 0) CoerceObjectToString(in, &a[0]);
        return;
    case kDuplicateMovieClip:
        if (call->argc > 0) CoerceObjectToString(in, &a[0]);
        if (call->argc > 1) CoerceObjectToNumber(in, &a[1]);
        if (call->argc > 2 && !a[2].IsObject() && !a[2].IsClip() && !a[2].IsUndefined() && !a[2].IsNull()) {
            ScriptObject* o = in->ToObjectStrict(a[2]);
            a[2] = o != nullptr ? ScriptAtom::FromObjectPtr(o) : ScriptAtom::Undefined();
        }
        return;
    case kStartDrag:
        if (call->argc >= 2)
            for (int32_t i = 1; i < std::min(call->argc, 5); ++i) CoerceObjectToNumber(in, &a[i]);
        return;
    case kGetInstanceAtDepth:
    case kSetTabIndex:
        if (call->argc > 0) CoerceObjectToNumber(in, &a[0]);
        return;
    case kSetScrollRect:
        if (call->argc > 0 && a[0].IsObject()) a[0] = RectangleSnapshot(in, a[0]);
        return;
    case kAttachBitmap:
        if (call->argc > 0) ResolveClipPathArg(in, in->CallingTimeline(), &a[0]);
        if (call->argc > 1) CoerceObjectToNumber(in, &a[1]);
        if (call->argc > 2) CoerceObjectToString(in, &a[2]);
        return;
    default: return;
    }
}

// Moves the child to another depth among its siblings, keeping them bottom first in depth order.
void MoveToDepth(SObject* child, int32_t depth) {
    SObject* parent = child->m_parent;
    SObject** link = &parent->m_bottomChild;
    while (*link != nullptr && *link != child) link = &(*link)->m_above;
    if (*link == nullptr) return;
    *link = child->m_above;
    child->m_depth = depth;
    link = &parent->m_bottomChild;
    while (*link != nullptr && (*link)->m_depth < depth) link = &(*link)->m_above;
    child->m_above = *link;
    *link = child;
    child->Modify(SObject::kChangedDrawing);
}

SObject* ChildAtDepth(SObject* parent, int32_t depth) {
    for (SObject* c = parent->m_bottomChild; c != nullptr; c = c->m_above)
        if (c->m_depth == depth) return c;
    return nullptr;
}

void SwapDepths(ActionInterpreter* in, NativeCallInfo* call, SObject* node) {
    if (call->argc < 1 || node->m_parent == nullptr) return;
    uint32_t other = 0;
    SObject* target = nullptr;
    if (call->args[0].IsNumber()) {
        other = AtomToUInt32(in, call->args[0]) + kClipDepthOffset;
    } else {
        ScriptThread* clip = in->FindTarget(in->CallingTimeline(), in->ToString(call->args[0]));
        target = clip != nullptr ? clip->RootObject() : nullptr;
        if (target == nullptr || target->m_parent != node->m_parent) return;
        other = static_cast<uint32_t>(target->m_depth);
    }
    const uint32_t mine = static_cast<uint32_t>(node->m_depth);
    if (mine > kHighestDisplayDepth || other > kHighestDisplayDepth || mine == other) return;
    if (target == nullptr) target = ChildAtDepth(node->m_parent, static_cast<int32_t>(other));
    MoveToDepth(node, static_cast<int32_t>(other));
    if (target != nullptr) MoveToDepth(target, static_cast<int32_t>(mine));
}

bool Covers(const SObject* node, const SPOINT& device) {
    if (node->HitTestShape(device)) return true;
    for (const SObject* c = node->m_bottomChild; c != nullptr; c = c->m_above)
        if ((c->m_flags & SObject::kVisible) != 0 && Covers(c, device)) return true;
    return false;
}

bool HitTest(ActionInterpreter* in, NativeCallInfo* call, ScriptThread* clip) {
    CorePlayer* player = in->Player();
    SObject* node = clip->RootObject();
    SRECT mine;
    player->GetScreenBounds(node, &mine, false);
    if (call->argc == 1) {
        ScriptThread* other = in->FindTarget(in->CallingTimeline(), in->ToString(call->args[0]));
        if (other == nullptr || other->RootObject() == nullptr || SRECT::IsEmpty(mine)) return false;
        SRECT theirs;
        player->GetScreenBounds(other->RootObject(), &theirs, false);
        if (SRECT::IsEmpty(theirs)) return false;
        return mine.xmin <= theirs.xmax && theirs.xmin <= mine.xmax && mine.ymin <= theirs.ymax &&
               theirs.ymin <= mine.ymax;
    }
    ScriptThread* root = player->rootMovie;
    if (root == nullptr || root->RootObject() == nullptr) return false;
    int32_t x = TruncToInt32Twips(in->ToNumber(call->args[0]));
    int32_t y = TruncToInt32Twips(in->ToNumber(call->args[1]));
    const bool shape = call->argc > 2 && in->ToBoolean(call->args[2]);
    if (!shape) {
        player->LocalToGlobal(root->RootObject(), &x, &y, false);
        return !SRECT::IsEmpty(mine) && x >= mine.xmin && x <= mine.xmax && y >= mine.ymin && y <= mine.ymax;
    }
    int32_t sx = x, sy = y;
    player->LocalToGlobal(root->RootObject(), &sx, &sy, false);
    if (SRECT::IsEmpty(mine) || sx < mine.xmin || sx > mine.xmax || sy < mine.ymin || sy > mine.ymax) return false;
    player->LocalToGlobal(root->RootObject(), &x, &y, true);
    return Covers(node, SPOINT{x, y});
}

void Goto(ActionInterpreter* in, NativeCallInfo* call, ScriptThread* clip, bool play) {
    if (call->argc < 1) return;
    const std::string frame = in->ToString(call->args[0]);
    int32_t index = -1;
    ScriptThread* target = in->Player()->ResolveFrame(frame.c_str(), clip, &index);
    if (target == nullptr) return;
    target->GotoFrame(index);
    if (play) target->Play();
}

void Duplicate(ActionInterpreter* in, NativeCallInfo* call, ScriptThread* clip) {
    if (call->argc < 1) return;
    const std::string name = in->ToString(call->args[0]);
    const int32_t depth = call->argc > 1 ? ColorFromAtom(in, call->args[1]) : 0;
    const uint32_t display = static_cast<uint32_t>(depth) + kClipDepthOffset;
    if (display > kHighestDisplayDepth) return;
    SObject* made = in->Player()->DuplicateMovieClip(clip, name.c_str(), static_cast<int32_t>(display));
    if (made == nullptr || made->m_thread == nullptr) return;
    if (call->argc > 2 && call->args[2].IsObject()) {
        // The init object's members become the new clip's variables.
        ScriptObject* init = call->args[2].GetObject();
        const ScriptAtom copy = in->ClipAtom(made->m_thread);
        for (uint32_t i = 0; i < init->UsedSlots(); ++i)
            if (const ScriptVariable* v = init->LiveSlot(i); v != nullptr && !v->IsProto())
                in->SetMember(copy, v->Name(), ScriptAtom(v->Value()));
    }
    if (in->Version() >= kDuplicateResultVersion || !in->Running()) call->result = in->ClipAtom(made->m_thread);
}

// attachBitmap(bitmap, depth[, pixelSnapping[, smoothing]]): a new object at the depth showing the
// BitmapData's pixels through a bitmap character of its own, which follows the bitmap's changes.
void AttachBitmap(ActionInterpreter* in, NativeCallInfo* call, ScriptThread* clip, SObject* node) {
    if (call->argc < 3) PlayerTrace("attachBitmap failure : NOT ENOUGH ARGUMENTS\n");
    DisplayList* display = node->GetDisplayList();
    if (call->argc < 2 || display == nullptr) return;
    BitmapDataStore* store = GetBitmapData(call->args[0]);
    if (store == nullptr || !store->HasContent()) return;
    const int64_t depth = int64_t{ColorFromAtom(in, call->args[1])} + kClipDepthOffset;
    if (depth < 0 || depth > kHighestDisplayDepth) return;
    uint8_t snapping = ShownBitmap::kSnapAuto;
    if (call->argc > 2) {
        const std::string name = in->ToString(call->args[2]);
        if (name == "always") snapping = ShownBitmap::kSnapAlways;
        if (name == "never") snapping = ShownBitmap::kSnapNever;
    }
    const bool smoothing = call->argc > 3 && in->ToBoolean(call->args[3]);
    // Whatever lies there goes first, timelines and all.
    if (SObject* there = node->FindChild(static_cast<int32_t>(depth))) clip->RemoveClip(there);
    // The object is placed with an empty character first; its own, made for it, then replaces it.
    ShownBitmap empty(nullptr);
    empty.character().pixelSnapping = snapping;
    empty.character().bitmapSmoothing = smoothing;
    PlaceObject place;
    place.flags = kPlaceHasCharacter | kPlaceHasMatrix | kPlaceHasColorTransform;
    place.parent = node;
    place.character = &empty.character();
    place.depth = static_cast<int32_t>(depth);
    place.matrix.kind = GeomMatrix::kFloat;
    place.matrix.Set(1, 0, 0, 1, 0, 0);
    SObject* object = display->PlaceObjectAt(place);
    if (object == nullptr) return;
    std::unique_ptr<DrawingBitmap> made = empty.CloneFor(object);
    auto* shown = static_cast<ShownBitmap*>(made.get());
    shown->Show(store);
    object->m_character = &shown->character();
    SObjectAuxiliaryData::MakePrivate(object)->attachedBitmap = std::move(made);
    MarkClipChangedByScript(object);
}

// The flag reaches the bitmaps below the clip too: each bitmap object there builds its fill
// again and draws again.
void SetForceSmoothing(SObject* node, bool smoothing) {
    if (node->m_forceSmoothing == smoothing) return;
    node->m_forceSmoothing = smoothing;
    std::vector<SObject*> todo{node};
    while (!todo.empty()) {
        SObject* o = todo.back();
        todo.pop_back();
        if (o->m_character != nullptr && o->m_character->type == SCharacter::kBitmapObject) {
            o->FreeCache();
            o->Modify(SObject::kChangedDrawing);
        }
        for (SObject* child = o->m_bottomChild; child != nullptr; child = child->m_above) todo.push_back(child);
    }
}

// The clip plays the sound of a stream or a microphone given to it, through its own sound
// settings; any value but an object lets the one it plays go, another object changes nothing. A
// source plays through one clip: attached to another, it moves; a clip plays one source.
void AttachAudio(ActionInterpreter* in, NativeCallInfo* call, ScriptThread* clip) {
    auto* player = dynamic_cast<ActionPlayer*>(in->Player());
    if (player == nullptr) return;
    LegacyStreamHost* streams = player->Streams().get();
    LegacyMicrophoneHost* microphones = player->Microphones().get();
    LegacyStream* currentStream = streams != nullptr ? streams->AudioSourceOf(clip) : nullptr;
    MicrophoneInstance* currentMicrophone = microphones != nullptr ? microphones->AttachedTo(clip) : nullptr;
    const ScriptAtom source = call->argc > 0 ? call->args[0] : ScriptAtom::Undefined();
    LegacyStream* stream = source.IsObject() ? LegacyStreamOf(source) : nullptr;
    MicrophoneInstance* microphone = source.IsObject() ? LegacyMicrophoneHost::InstanceOf(source.GetObject()) : nullptr;
    if (source.IsObject() && stream == nullptr && microphone == nullptr) return;
    if (stream == currentStream && microphone == currentMicrophone) return;
    if (currentStream != nullptr && stream != currentStream) currentStream->AttachAudioClip(nullptr);
    if (microphones != nullptr && microphone != currentMicrophone) microphones->Attach(clip, microphone);
    if (stream != nullptr && stream != currentStream) stream->AttachAudioClip(clip);
}

int32_t NextHighestDepth(const SObject* node) {
    int32_t highest = -1;
    for (const SObject* c = node->m_bottomChild; c != nullptr; c = c->m_above)
        if (c->m_depth <= kMaxClipDepth) highest = std::max(highest, c->m_depth - kClipDepthOffset);
    return std::max(highest + 1, 0);
}

void Member(ActionInterpreter* in, NativeCallInfo* call, ScriptThread* clip, SObject* node) {
    CorePlayer* player = in->Player();
    switch (call->methodId) {
    case kSwapDepths: SwapDepths(in, call, node); return;
    case kHitTest: call->result = ScriptAtom::FromBoolean(call->argc > 0 && HitTest(in, call, clip)); return;
    case kGetBytesTotal:
    case kGetBytesLoaded: {
        ScriptPlayer* movie = clip->GetScriptPlayer();
        double bytes = 0;
        if (movie != nullptr && clip == movie)
            bytes = call->methodId == kGetBytesTotal ? movie->ExpectedLength() : movie->BytesLoaded();
        else if (node->m_character != nullptr)
            bytes = node->m_character->dataLength;
        call->result = in->NewNumber(bytes);
        return;
    }
    case kAttachAudio: AttachAudio(in, call, clip); return;
    case kAttachVideo: return;
    case kGetDepth: call->result = in->NewNumber(node->m_depth - kClipDepthOffset); return;
    case kSetMask: {
        if (call->argc < 1) return;
        if (call->args[0].IsNull() || call->args[0].IsUndefined()) {
            call->result = ScriptAtom::FromBoolean(DisplaySetters::SetMask(node, nullptr));
            return;
        }
        ScriptThread* mask = in->FindTarget(nullptr, in->ToString(call->args[0]));
        if (mask == nullptr) mask = in->ResolveClip(call->args[0]);
        const bool set =
            mask != nullptr && mask->RootObject() != nullptr && DisplaySetters::SetMask(node, mask->RootObject());
        call->result = ScriptAtom::FromBoolean(set);
        return;
    }
    case kPlay: clip->Play(); return;
    case kStop: clip->StopPlay(); return;
    case kNextFrame: clip->GotoFrame(clip->CurrentFrame() + 1); return;
    case kPrevFrame: clip->GotoFrame(clip->CurrentFrame() - 1); return;
    case kGotoAndPlay: Goto(in, call, clip, true); return;
    case kGotoAndStop: Goto(in, call, clip, false); return;
    case kDuplicateMovieClip: Duplicate(in, call, clip); return;
    case kRemoveMovieClip: {
        const int32_t end = in->Version() >= kWideDepthVersion ? kScriptDepthEndFrom9 : kScriptDepthEnd;
        // A level's root goes too: the level is unloaded.
        if ((node->m_depth >= kClipDepthOffset && node->m_depth < end) || player->LevelOfMovie(clip) > 0)
            player->RemoveMovieClip(clip);
        return;
    }
    case kStartDrag: {
        const int32_t lockCentre = call->argc > 0 && in->ToBoolean(call->args[0]) ? 1 : 0;
        const bool constrain = call->argc > 1 && !call->args[1].IsUndefined();
        int32_t edges[4] = {0, 0, 0, 0};
        for (int32_t i = 0; constrain && i < 4; ++i)
            edges[i] = i + 1 < call->argc ? ColorFromAtom(in, call->args[i + 1]) : 0;
        player->StartDrag(clip, lockCentre, constrain ? 1 : 0, edges[0], edges[1], edges[2], edges[3]);
        return;
    }
    case kStopDrag: player->StopDrag(); return;
    case kGetNextHighestDepth: call->result = in->NewNumber(NextHighestDepth(node)); return;
    case kAttachBitmap: AttachBitmap(in, call, clip, node); return;
    case kGetInstanceAtDepth: {
        if (call->argc < 1 || call->args[0].IsUndefined()) return;
        const int64_t depth = int64_t{ColorFromAtom(in, call->args[0])} + kClipDepthOffset;
        if (depth > int64_t{kMaxClipDepth}) return;
        SObject* child = ChildAtDepth(node, static_cast<int32_t>(depth));
        if (child != nullptr && child->m_thread != nullptr && MayScriptClip(in, child->m_thread))
            call->result = in->ClipAtom(child->m_thread);
        return;
    }
    case kGetDWZVersion: {
        ScriptPlayer* movie = clip->GetScriptPlayer();
        // An image's movie has no version.
        const bool image =
            movie != nullptr && movie->ContentType() != kContentMovie && movie->ContentType() != kContentUnknown;
        call->result = in->NewNumber(movie != nullptr && !image ? movie->GetDwzVersion() : -1);
        return;
    }
    case kGetTabIndex: call->result = DisplayTabIndex(in, node); return;
    case kSetTabIndex:
        if (call->argc > 0) SetDisplayTabIndex(in, node, call->args[0]);
        return;
    case kGetLockRoot: call->result = ScriptAtom::FromBoolean((node->m_flags & kLockRootFlag) != 0); return;
    case kSetLockRoot:
        if (call->argc < 1) return;
        if (in->ToBoolean(call->args[0]))
            node->m_flags |= kLockRootFlag;
        else
            node->m_flags &= ~kLockRootFlag;
        return;
    case kGetTransform: {
        const ScriptAtom made = NewTransformOf(in, in->ClipAtom(clip));
        if (!made.IsObject())
            ZORVEL_ASSERT_FAILED();
        else
            call->result = made;
        return;
    }
    case kSetTransform: {
        if (call->argc < 1) return;
        SObject* from = TransformClipObject(in, call->args[0]);
        if (from == nullptr) return;
        LegacyTransform::SetMatrix(node, from->m_matrix);
        node->m_cxform = from->m_cxform;
        MarkClipChangedByScript(node);
        return;
    }
    case kGetCacheAsBitmap: call->result = ClipCacheAsBitmap(in, node); return;
    case kSetCacheAsBitmap:
        if (call->argc > 0) SetClipCacheAsBitmap(node, in->ToBoolean(call->args[0]));
        return;
    case kGetOpaqueBackground: call->result = ClipOpaqueBackground(in, node); return;
    case kSetOpaqueBackground: SetClipOpaqueBackground(in, node, call->argc > 0 ? &call->args[0] : nullptr); return;
    case kGetScrollRect: call->result = ClipScrollRect(in, clip, node); return;
    case kSetScrollRect: SetClipScrollRect(in, node, call->argc > 0 ? &call->args[0] : nullptr); return;
    case kGetFilters: call->result = ClipFilters(in, node); return;
    case kGetBlendMode: call->result = ClipBlendMode(in, node); return;
    case kSetBlendMode:
        if (call->argc >= 1) SetClipBlendMode(node, call->args[0]);
        return;
    case kGetForceSmoothing: call->result = ScriptAtom::FromBoolean(node->m_forceSmoothing); return;
    case kSetForceSmoothing:
        if (call->argc > 0) SetForceSmoothing(node, in->ToBoolean(call->args[0]));
        return;
    default: ZORVEL_ASSERT_FAILED(); return;
    }
}

}  // namespace

SecurityContext* ClipSecurityContext(ActionInterpreter* in, ScriptThread* clip) {
    SecurityContext* context = in->Player()->MovieSecurityContext(clip->GetScriptPlayer());
    if (context == nullptr) PlayerTrace("SecurityContext is NULL\n");
    return context;
}

ScriptAtom DisplayTabIndex(ActionInterpreter* in, SObject* node) {
    return node->m_tabIndex != kNoTabIndex ? in->NewNumber(node->m_tabIndex) : ScriptAtom::Undefined();
}

void SetDisplayTabIndex(ActionInterpreter* in, SObject* node, ScriptAtom value) {
    if (value.IsNull() || value.IsUndefined()) {
        node->m_tabIndex = kNoTabIndex;
        return;
    }
    const double d = in->ToNumber(value);
    node->m_tabIndex = std::isfinite(d) && std::fabs(d) < 2147483648.0 ? static_cast<int32_t>(d) : 0;
}

void MarkClipChangedByScript(SObject* node) {
    node->Modify(SObject::kChangedDrawing);
    if (node->GetDwzVersion() >= kScriptChangeFlagVersion) node->m_flags |= SObject::kChangedByScript;
}

void ReadBlendModeArgument(ActionInterpreter* in, ScriptAtom* slot) {
    int32_t mode = 0;
    *slot = ParseLegacyBlendMode(in, *slot, &mode) ? in->NewNumber(mode) : ScriptAtom::Undefined();
}

ScriptAtom ClipBlendMode(ActionInterpreter* in, SObject* node) {
    const char* name = node->m_blendMode >= 1 && node->m_blendMode <= kHighestBlendMode
                           ? LegacyBlendModeName(node->m_blendMode)
                           : nullptr;
    return name != nullptr ? in->NewString(name) : ScriptAtom::Undefined();
}

void SetClipBlendMode(SObject* node, ScriptAtom mode) {
    if (!mode.IsNumber()) return;
    const auto index = static_cast<int32_t>(mode.GetNumber());
    if (index == node->m_blendMode) return;
    SObjectAuxiliaryData::SetBlendMode(node, static_cast<uint8_t>(index));
    MarkClipChangedByScript(node);
}

void ClipMembersDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (in->Player() == nullptr) return;
    // Conversions may run script that removes the calling clip: then nothing is done.
    FilterList filters;
    {
        NativeCallerGuard guard(in);
        PreCoerce(in, call);
        if (call->methodId == kSetFilters && call->argc > 0) ReadFilterArray(in, call->args[0], &filters);
        // A blend mode's name is read before the clip, as reading it may run script.
        if (call->methodId == kSetBlendMode && call->argc > 0) ReadBlendModeArgument(in, &call->args[0]);
        if (guard.Died()) return;
    }
    ScriptThread* clip = in->ResolveClip(call->thisAtom);
    if (call->methodId == kStopDrag) {
        in->Player()->StopDrag();
        return;
    }
    if (clip == nullptr || clip->RootObject() == nullptr) return;
    if (call->methodId == kSetFilters) {
        if (call->argc > 0) SetClipFilters(clip->RootObject(), filters);
        return;
    }
    Member(in, call, clip, clip->RootObject());
}
