#include "core/sdoactions/NativeClipObject.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/GeomMatrix.h"
#include "core/sdisplay/DisplayBounds.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeClipMembers.h"
#include "core/sobject/ColorTransformRecord.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

namespace {

enum MovieClipMethod : int32_t {
    kAttachMovie = 0,
    kLocalToGlobal = 2,
    kGlobalToLocal = 3,
    kGetBounds = 5,
    kGetRect = 26,
};

constexpr double kTwipsPerPixel = 20.0;
// Scripts below this version may attach clips at depths under the lowest script depth.
constexpr int32_t kDeepAttachMaxVersion = 5;
// Nodes of this version and later note that script gave them a scaling grid.
constexpr int32_t kScalingGridFlagVersion = 9;
constexpr uint32_t kScalingGridFlag = 0x4;
// From this version on a new clip's reference is the call's result.
constexpr int32_t kAttachResultVersion = 6;

ScriptThread* ThisClip(ActionInterpreter* in, const NativeCallInfo* call) {
    ScriptThread* clip = in->ResolveClip(call->thisAtom);
    return clip != nullptr && clip->RootObject() != nullptr ? clip : nullptr;
}

// The clip a target argument names: a clip reference, a clip's object or a path from the clip.
ScriptThread* TargetClip(ActionInterpreter* in, ScriptThread* from, ScriptAtom target) {
    if (target.IsClip() || target.IsObject()) return in->ResolveClip(target);
    return in->FindTarget(from, in->ToString(target));
}

// The number in a member, false when the member holds none.
bool NumberMember(ActionInterpreter* in, ScriptAtom object, const char* name, double* out) {
    const ScriptAtom value = in->GetMember(object, name);
    if (!value.IsNumber()) return false;
    *out = value.GetNumber();
    return true;
}

int32_t ToTwips(double pixels) {
    const double twips = std::trunc(pixels * kTwipsPerPixel);
    if (!std::isfinite(twips)) return 0;
    return static_cast<int32_t>(std::clamp(twips, double{INT32_MIN}, double{INT32_MAX}));
}

void Include(SRECT* box, int32_t x, int32_t y) {
    if (SRECT::IsEmpty(*box)) {
        *box = SRECT{x, x, y, y};
        return;
    }
    box->xmin = std::min(box->xmin, x), box->xmax = std::max(box->xmax, x);
    box->ymin = std::min(box->ymin, y), box->ymax = std::max(box->ymax, y);
}

// The name argument of a new clip: a string, or an object's string value.
const ScriptString* NameArgument(ActionInterpreter* in, ScriptAtom* slot) {
    if (!slot->IsString()) CoerceObjectToString(in, slot);
    return slot->IsString() ? slot->GetString16() : nullptr;
}

}  // namespace

int32_t ColorFromAtom(ActionInterpreter* in, ScriptAtom value) {
    const double d = value.IsNumber() ? value.GetNumber() : in->ToNumber(value);
    if (!std::isfinite(d)) return 0;
    double m = std::fmod(std::trunc(d), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(m));
}

void CoerceObjectToString(ActionInterpreter* in, ScriptAtom* slot) {
    if (slot->IsObject()) *slot = in->NewString(in->ToString(*slot));
}

SObject* FindFirstButton(SObject* node) {
    if (node == nullptr) return nullptr;
    if (node->m_character != nullptr && node->m_character->type == SCharacter::kButton) return node;
    for (SObject* child = node->m_bottomChild; child != nullptr; child = child->m_above)
        if (SObject* found = FindFirstButton(child)) return found;
    return nullptr;
}

void GetBoundsOrRect(ActionInterpreter* in, NativeCallInfo* call, int32_t flag) {
    ScriptThread* clip = ThisClip(in, call);
    CorePlayer* player = in->Player();
    if (clip == nullptr || player == nullptr) return;
    SObject* node = clip->RootObject();
    // getBounds counts strokes, getRect only the outlines.
    SRECT bounds;
    DisplayBounds::CalcBoundsInSpace(node, GeomMatrix(), &bounds, true, flag == 1);
    ScriptThread* space = call->argc > 0 ? TargetClip(in, clip, call->args[0]) : clip;
    if (space == nullptr || space->RootObject() == nullptr) return;
    if (space != clip && !SRECT::IsEmpty(bounds)) {
        const int32_t corners[4][2] = {{bounds.xmin, bounds.ymin},
                                       {bounds.xmax, bounds.ymin},
                                       {bounds.xmax, bounds.ymax},
                                       {bounds.xmin, bounds.ymax}};
        SRECT box;
        for (const auto& corner : corners) {
            int32_t x = corner[0], y = corner[1];
            player->LocalToGlobal(node, &x, &y, false);
            player->GlobalToLocal(space->RootObject(), &x, &y, false);
            Include(&box, x, y);
        }
        bounds = box;
    }
    ScriptObject* result = in->NewObject();
    const ScriptAtom object = ScriptAtom::FromObjectPtr(result);
    const std::pair<const char*, int32_t> fields[] = {
        {"xMin", bounds.xmin}, {"xMax", bounds.xmax}, {"yMin", bounds.ymin}, {"yMax", bounds.ymax}};
    for (auto [name, twips] : fields) in->SetMember(object, name, in->NewNumber(twips / kTwipsPerPixel));
    call->result = object;
}

void ConvertPoint(ActionInterpreter* in, NativeCallInfo* call, int32_t direction) {
    if (call->argc != 1 || !call->args[0].IsObject()) return;
    ScriptThread* clip = ThisClip(in, call);
    CorePlayer* player = in->Player();
    if (clip == nullptr || player == nullptr) return;
    const ScriptAtom point = call->args[0];
    double x = 0, y = 0;
    if (!NumberMember(in, point, "x", &x) || !NumberMember(in, point, "y", &y)) return;
    int32_t tx = ToTwips(x), ty = ToTwips(y);
    if (direction == 0)
        player->LocalToGlobal(clip->RootObject(), &tx, &ty, false);
    else
        player->GlobalToLocal(clip->RootObject(), &tx, &ty, false);
    in->SetMember(point, "x", in->NewNumber(tx / kTwipsPerPixel));
    in->SetMember(point, "y", in->NewNumber(ty / kTwipsPerPixel));
}

void AttachClip(ActionInterpreter* in, NativeCallInfo* call, int32_t mode, ScriptThread* timeline) {
    SCharacter* character = nullptr;
    const ScriptString* name = nullptr;
    int32_t depth = 0;
    ScriptObject* init = nullptr;
    if (mode == kAttachLibrary) {
        if (call->argc < 3) return;
        const std::string linkage = in->ToString(call->args[0]);
        name = NameArgument(in, &call->args[1]);
        depth = ColorFromAtom(in, call->args[2]);
        if (call->argc > 3) {
            init = in->ToObject(call->args[3]);
            // A primitive's wrapper is made for the copy alone.
            if (!call->args[3].IsObject() && !call->args[3].IsClip()) in->Heap().MakeScriptOnly(init);
        }
        if (linkage.empty()) return;
        if (depth < -kClipDepthOffset && in->Version() > kDeepAttachMaxVersion) return;
        if (name == nullptr || timeline == nullptr) return;
        if (int64_t{depth} + kClipDepthOffset > kMaxClipDepth) return;
        character = timeline->GetScriptPlayer()->FindCharacterByName(linkage.c_str());
    } else {
        if (call->argc < 2) return;
        name = NameArgument(in, &call->args[0]);
        depth = static_cast<int32_t>(AtomToUInt32(in, call->args[1]));
        if (name == nullptr || timeline == nullptr) return;
        if (int64_t{depth} + kClipDepthOffset > kMaxClipDepth) return;
        character = timeline->GetScriptPlayer()->EmptySprite();
    }
    if (character == nullptr) return;
    SObject* placed = timeline->AttachClip(character, depth + kClipDepthOffset, name->text.c_str());
    if (placed == nullptr || placed->m_thread == nullptr) return;
    if (init != nullptr) {
        const ScriptAtom target = ScriptAtom::FromObjectPtr(in->ClipObject(placed->m_thread));
        // A copy: setting a member may grow the init object's own list.
        std::vector<std::pair<const ScriptString*, ScriptAtom>> vars;
        for (ScriptObjectIterator it(init); const ScriptVariable* v = it.Next();)
            if (v->getter == nullptr && !v->IsProto()) vars.emplace_back(v->Name(), v->Value());
        for (const auto& [name, value] : vars) in->SetMember(target, name, value);
    }
    if (in->Version() >= kAttachResultVersion || !in->Running()) call->result = in->ClipAtom(placed->m_thread);
}

ScriptAtom ScriptScale9Grid(ActionInterpreter* in, ScriptThread* timeline, SObject* node) {
    const SRECT& g = SObjectAuxiliaryData::Read(node).scale9Grid;
    if (SRECT::IsEmpty(g)) return ScriptAtom::Undefined();
    // Whole pixels, as the grid was given.
    const auto pixels = [](int64_t twips) { return static_cast<int32_t>(twips / 20); };
    return NewScriptRectangle(in, timeline, pixels(g.xmin), pixels(g.ymin), pixels(int64_t{g.xmax} - g.xmin),
                              pixels(int64_t{g.ymax} - g.ymin));
}

// A plain object holding the rectangle's four members as numbers (undefined where it has none):
// reading them may run script, which must be done before the clip or button is looked up.
ScriptAtom RectangleSnapshot(ActionInterpreter* in, ScriptAtom rectangle) {
    ScriptObject* own = in->NewObject();
    // The call's own: nothing keeps it past the call.
    in->Heap().MakeScriptOnly(own);
    const ScriptAtom copy = ScriptAtom::FromObjectPtr(own);
    for (const char* name : {"x", "y", "width", "height"}) {
        const ScriptAtom v = in->GetMember(rectangle, name);
        in->SetMember(copy, name, v.IsUndefined() ? v : in->NewNumber(in->ToNumber(v)));
    }
    return copy;
}

void SetScale9Grid(ActionInterpreter* in, SObject* node, NativeCallInfo* call) {
    call->result = ScriptAtom::FromBoolean(false);
    SRECT grid;
    if (call->argc == 1 && call->args[0].IsObject()) {
        double x = 0, y = 0, w = 0, h = 0;
        const ScriptAtom r = call->args[0];
        const auto member = [&](const char* name, double* out) {
            const ScriptAtom v = in->GetMember(r, name);
            if (v.IsUndefined()) return false;
            *out = in->ToNumber(v);
            return true;
        };
        if (member("x", &x) && member("y", &y) && member("width", &w) && member("height", &h)) {
            const double xmin = std::trunc(x), ymin = std::trunc(y);
            const double xmax = std::trunc(xmin + w), ymax = std::trunc(ymin + h);
            if (std::isfinite(xmin) && std::isfinite(ymin) && std::isfinite(xmax) && std::isfinite(ymax) &&
                xmax >= xmin && ymax >= ymin) {
                grid.xmin = ToTwips(xmin), grid.ymin = ToTwips(ymin);
                grid.xmax = ToTwips(xmax), grid.ymax = ToTwips(ymax);
            }
        }
    }
    SObjectAuxiliaryData::SetScale9Grid(node, grid);
    // Any grid that is not empty is drawn: the renderer scales every kind of node by it.
    const bool drawn = !SRECT::IsEmpty(grid);
    PlayerTrace("Scale-9 %s in callback.\n", drawn ? "TRUE" : "FALSE");
    call->result = ScriptAtom::FromBoolean(drawn);
    node->Modify(1);
    if (node->GetDwzVersion() >= kScalingGridFlagVersion) node->m_flags |= kScalingGridFlag;
}

ScriptAtom NewScriptObjectOfClass(ActionInterpreter* in, ScriptThread* timeline, const char* classPath,
                                  const double* args, int32_t argc) {
    ScriptAtom ctor;
    if (!in->GetVariableAt(timeline, classPath, &ctor) || !ctor.IsObject()) return ScriptAtom::Undefined();
    for (int32_t i = argc - 1; i >= 0; --i) in->PushStack(in->NewNumber(args[i]));
    in->CallOnStack(ScriptAtom::Undefined(), timeline, "", argc, true, ctor);
    return in->PopStack();
}

ScriptAtom NewScriptRectangle(ActionInterpreter* in, ScriptThread* timeline, int32_t x, int32_t y, int32_t width,
                              int32_t height) {
    const double args[] = {double(x), double(y), double(width), double(height)};
    return NewScriptObjectOfClass(in, timeline, "zorvel.geom.Rectangle", args, 4);
}

ScriptAtom NewScriptMatrix(ActionInterpreter* in, ScriptThread* timeline, const GeomMatrix& m) {
    const double args[] = {m.GetA(), m.GetB(), m.GetC(), m.GetD(), m.tx / kTwipsPerPixel, m.ty / kTwipsPerPixel};
    return NewScriptObjectOfClass(in, timeline, "zorvel.geom.Matrix", args, 6);
}

ScriptAtom NewScriptColorTransform(ActionInterpreter* in, ScriptThread* timeline, const ColorTransformRecord& c) {
    // Multipliers are 8.8 fixed point.
    const double args[] = {c.rMul / 256.0, c.gMul / 256.0, c.bMul / 256.0, c.aMul / 256.0,
                           double(c.rAdd), double(c.gAdd), double(c.bAdd), double(c.aAdd)};
    return NewScriptObjectOfClass(in, timeline, "zorvel.geom.ColorTransform", args, 8);
}

ScriptAtom NewNumberArray(ActionInterpreter* in, const float* values, int32_t count) {
    ScriptObject* array = in->NewArray();
    const ScriptAtom atom = ScriptAtom::FromObjectPtr(array);
    for (int32_t i = 0; i < count; ++i) in->SetMember(atom, std::to_string(i).c_str(), in->NewNumber(values[i]));
    return atom;
}

void MovieClipDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    switch (call->methodId) {
    case kAttachMovie: AttachClip(in, call, kAttachLibrary, ThisClip(in, call)); return;
    case kLocalToGlobal: ConvertPoint(in, call, 0); return;
    case kGlobalToLocal: ConvertPoint(in, call, 1); return;
    case kGetBounds:
        if (call->argc > 0) CoerceObjectToString(in, &call->args[0]);
        GetBoundsOrRect(in, call, 0);
        return;
    case kGetRect:
        if (call->argc > 0) CoerceObjectToString(in, &call->args[0]);
        GetBoundsOrRect(in, call, 1);
        return;
    default: ClipMembersDispatchProc(in, call); return;
    }
}
