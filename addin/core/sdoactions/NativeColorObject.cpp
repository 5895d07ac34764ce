#include "core/sdoactions/NativeColorObject.h"

#include <cmath>
#include <string>

#include "core/Security/SecurityContext.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeCallerGuard.h"
#include "core/sdoactions/NativeClipMembers.h"
#include "core/sdoactions/NativeClipObject.h"
#include "core/sdoactions/NativeColorTransform.h"
#include "core/sobject/ColorTransformRecord.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

namespace {

enum ColorMethod : int32_t {
    kSetRGB = 0,
    kSetTransform,
    kGetRGB,
    kGetTransform,
};

constexpr double kPercent = 100.0;
constexpr double kUnit = ColorTransformRecord::kUnitMultiplier;

// The members setTransform reads and getTransform writes, per channel: multiplier (percent) and
// offset, in the order script has always seen them.
struct Channel {
    const char* multiplier;
    const char* offset;
    int16_t ColorTransformRecord::*mul;
    int16_t ColorTransformRecord::*add;
};
constexpr Channel kChannels[] = {
    {"ra", "rb", &ColorTransformRecord::rMul, &ColorTransformRecord::rAdd},
    {"ga", "gb", &ColorTransformRecord::gMul, &ColorTransformRecord::gAdd},
    {"ba", "bb", &ColorTransformRecord::bMul, &ColorTransformRecord::bAdd},
    {"aa", "ab", &ColorTransformRecord::aMul, &ColorTransformRecord::aAdd},
};

int16_t Low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

// The kind the values call for: multipliers other than one, offsets other than zero.
int32_t KindOf(const ColorTransformRecord& r) {
    bool multiplies = false, adds = false;
    for (const Channel& c : kChannels) {
        multiplies = multiplies || r.*c.mul != ColorTransformRecord::kUnitMultiplier;
        adds = adds || r.*c.add != 0;
    }
    return (multiplies ? ColorTransformRecord::kHasMultiply : 0) | (adds ? ColorTransformRecord::kHasAdd : 0);
}

// A copy holding numbers of the channel members the object has, so that no getter or valueOf
// runs once the clip is being changed.
ScriptObject* SnapshotChannels(ActionInterpreter* in, ScriptObject* from) {
    ScriptObject* copy = in->NewObject();
    in->Heap().MakeScriptOnly(copy);  // the call's own: nothing keeps it past the call
    const ScriptAtom source = ScriptAtom::FromObjectPtr(from);
    for (const Channel& c : kChannels)
        for (const char* name : {c.multiplier, c.offset})
            if (in->HasMember(from, name))
                in->SetMember(ScriptAtom::FromObjectPtr(copy), name,
                              in->NewNumber(in->ToNumber(in->GetMember(source, name))));
    return copy;
}

SObject* TargetNode(ActionInterpreter* in, const NativeCallInfo* call) {
    if (!call->thisAtom.IsObject()) return nullptr;
    const ScriptAtom target = in->GetMember(call->thisAtom, "target");
    if (target.IsUndefined()) return nullptr;
    ScriptThread* clip = in->FindTarget(in->CallingTimeline(), in->ToString(target));
    if (clip == nullptr) return nullptr;
    // Other content may not recolour the player's own.
    SecurityContext* owner = ClipSecurityContext(in, clip);
    SecurityContext* running = in->RunningContext();
    if (owner != nullptr && owner->IsSystemDomain() && running != nullptr && running != owner) return nullptr;
    return clip->RootObject();
}

void Store(SObject* node, const ColorTransformRecord& r) {
    node->m_cxform = r;
    node->Modify(SObject::kChangedDrawing);
    node->m_flags |= SObject::kChangedByScript;
}

void SetRGB(ActionInterpreter* in, const NativeCallInfo* call, SObject* node) {
    if (call->argc < 1) return;
    const uint32_t v = static_cast<uint32_t>(ColorFromAtom(in, call->args[0]));
    ColorTransformRecord r = node->m_cxform;
    r.rMul = r.gMul = r.bMul = 0;
    r.rAdd = static_cast<int16_t>((v >> 16) & 0xFF);
    r.gAdd = static_cast<int16_t>((v >> 8) & 0xFF);
    r.bAdd = static_cast<int16_t>(v & 0xFF);
    const bool adds = r.aAdd != 0 || r.rAdd != 0 || r.gAdd != 0 || r.bAdd != 0;
    r.kind = ColorTransformRecord::kHasMultiply | (adds ? ColorTransformRecord::kHasAdd : 0);
    Store(node, r);
}

void SetTransform(ActionInterpreter* in, const NativeCallInfo* call, SObject* node) {
    if (call->argc < 1 || !call->args[0].IsObject()) return;
    const ScriptAtom values = call->args[0];
    ColorTransformRecord r = node->m_cxform;
    for (const Channel& c : kChannels) {
        if (in->HasMember(values.GetObject(), c.multiplier))
            r.*c.mul = Low16(TruncToInt32(in->ToNumber(in->GetMember(values, c.multiplier)) * kUnit / kPercent));
        if (in->HasMember(values.GetObject(), c.offset))
            r.*c.add = Low16(ColorFromAtom(in, in->GetMember(values, c.offset)));
    }
    r.kind = KindOf(r);
    Store(node, r);
}

void GetTransform(ActionInterpreter* in, NativeCallInfo* call, const ColorTransformRecord& r) {
    ScriptObject* out = in->NewObject();
    in->SetObjectClass(out, "Object", false);
    const ScriptAtom atom = ScriptAtom::FromObjectPtr(out);
    for (const Channel& c : kChannels) {
        in->SetMember(atom, c.multiplier, in->NewNumber(r.*c.mul * kPercent / kUnit));
        in->SetMember(atom, c.offset, in->NewNumber(r.*c.add));
    }
    call->result = atom;
}

}  // namespace

void ColorDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->methodId < kSetRGB || call->methodId > kGetTransform) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    // Conversions that may run script come before the clip is looked at.
    NativeCallerGuard guard(in);
    if (call->methodId == kSetRGB && call->argc > 0 && call->args[0].IsObject())
        call->args[0] = in->NewNumber(in->ToNumber(call->args[0]));
    if (call->methodId == kSetTransform && call->argc > 0) {
        ScriptAtom& arg = call->args[0];
        ScriptObject* values = arg.IsUndefined() || arg.IsNull() ? nullptr : in->ToObject(arg);
        arg = values != nullptr ? ScriptAtom::FromObjectPtr(SnapshotChannels(in, values)) : ScriptAtom::Undefined();
    }
    if (guard.Died()) return;
    SObject* node = TargetNode(in, call);
    if (node == nullptr) return;
    switch (call->methodId) {
    case kSetRGB: SetRGB(in, call, node); return;
    case kSetTransform: SetTransform(in, call, node); return;
    case kGetRGB: {
        const ColorTransformRecord& r = node->m_cxform;
        const uint32_t rgb = (static_cast<uint32_t>(int32_t{r.rAdd}) << 16) |
                             (static_cast<uint32_t>(int32_t{r.gAdd}) << 8) | static_cast<uint32_t>(int32_t{r.bAdd});
        call->result = in->NewNumber(static_cast<int32_t>(rgb));
        return;
    }
    case kGetTransform: GetTransform(in, call, node->m_cxform); return;
    default: return;
    }
}
