#include "core/sdoactions/NativeTransform.h"

#include "core/sdisplay/LegacyTransform.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeCallerGuard.h"
#include "core/sdoactions/NativeClipMembers.h"
#include "core/sdoactions/NativeColorTransform.h"
#include "core/sdoactions/NativeGeometryValues.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

namespace {

enum TransformMethod : int32_t {
    kConstructor = 0,
    kGetMatrix = 101,
    kSetMatrix,
    kGetConcatenatedMatrix,
    kSetConcatenatedMatrix,
    kGetColorTransform,
    kSetColorTransform,
    kGetConcatenatedColorTransform,
    kSetConcatenatedColorTransform,
    kGetPixelBounds,
    kSetPixelBounds,
};

// The clip reference a Transform was made for: its live clip, else the clip now at its path.
class TransformData : public ScriptNativeData {
public:
    explicit TransformData(ScriptAtom c) : clip(c) {}
    void MarkValues(ScriptHeap& heap) const override { heap.Mark(clip); }
    ScriptAtom clip;
};

// The numbers of a matrix argument, read before the clip is looked at: reading them may run
// script (getters, valueOf).
class MatrixSnapshot : public ScriptNativeData {
public:
    bool read = false;
    MatrixNumbers values;
};

// The clip of the Transform, when the running code may script it: a Transform that reaches
// another domain's clip (handed over, or following its path) reads and changes nothing there.
ScriptThread* TransformClip(ActionInterpreter* in, const TransformData* data) {
    ScriptThread* clip = in->ResolveClip(data->clip);
    return clip != nullptr && MayScriptClip(in, clip) ? clip : nullptr;
}

void Construct(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->argc != 1 || !call->args[0].IsClip() || !call->construct || !call->thisAtom.IsObject()) {
        call->thisAtom = ScriptAtom::Undefined();
        return;
    }
    ScriptObject* self = call->thisAtom.GetObject();
    if (!IsPlainObject(self)) return;
    ScriptThread* clip = in->ResolveClip(call->args[0]);
    if (clip == nullptr) return;
    self->m_type = kObjectTransform;
    self->SetNativeData(new TransformData(in->ClipAtom(clip)));
    self->SetNativeDestructor(&TransformDestroyProc);
}

void Member(ActionInterpreter* in, NativeCallInfo* call, SObject* node) {
    switch (call->methodId) {
    case kGetMatrix: call->result = NewScriptMatrix(in, node->m_matrix); return;
    case kSetMatrix: {
        const auto* values = call->argc > 0 && call->args[0].IsObject()
                                 ? dynamic_cast<const MatrixSnapshot*>(call->args[0].GetObject()->NativeData())
                                 : nullptr;
        if (values == nullptr || !values->read) return;
        GeomMatrix m;
        m.kind = node->GetDwzVersion() >= LegacyTransform::kFloatRulesVersion ? GeomMatrix::kFloat : GeomMatrix::kFixed;
        const MatrixNumbers& n = values->values;
        m.Set(n.a, n.b, n.c, n.d, n.tx, n.ty);
        LegacyTransform::SetMatrix(node, m);
        MarkClipChangedByScript(node);
        return;
    }
    case kGetConcatenatedMatrix: {
        GeomMatrix m;
        node->GetConcatenatedMatrix(&m);
        call->result = NewScriptMatrix(in, m);
        return;
    }
    case kGetColorTransform: call->result = NewScriptColorTransform(in, node->m_cxform); return;
    case kSetColorTransform: {
        ColorTransformValues values;
        if (call->argc < 1 || !ReadColorTransform(call->args[0], &values)) return;
        node->m_cxform = ToColorTransformRecord(values);
        MarkClipChangedByScript(node);
        return;
    }
    case kGetConcatenatedColorTransform: {
        ColorTransformRecord r;
        node->GetConcatenatedColorTransform(&r);
        call->result = NewScriptColorTransform(in, r);
        return;
    }
    case kGetPixelBounds: {
        SRECT r;
        node->GetPixelBounds(&r);
        call->result = NewScriptRectangle(in, r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin);
        return;
    }
    default: return;  // the concatenated values and the bounds are read-only
    }
}

}  // namespace

void TransformDestroyProc(ScriptObject*, ScriptNativeData*) {}

void TransformDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->methodId == kConstructor) {
        Construct(in, call);
        return;
    }
    if (call->methodId < kGetMatrix || call->methodId > kSetPixelBounds) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    {
        NativeCallerGuard guard(in);
        if (call->methodId == kSetMatrix && call->argc > 0) {
            auto* snapshot = new MatrixSnapshot;
            snapshot->read = ReadMatrixNumbers(in, call->args[0], &snapshot->values);
            ScriptObject* holder = in->NewObject();
            in->Heap().MakeScriptOnly(holder);  // the call's own: nothing keeps it past the call
            holder->SetNativeData(snapshot);
            call->args[0] = ScriptAtom::FromObjectPtr(holder);
        }
        if (guard.Died()) return;
    }
    if (!call->thisAtom.IsObject() || call->thisAtom.GetObject()->m_type != kObjectTransform) return;
    const auto* data = dynamic_cast<TransformData*>(call->thisAtom.GetObject()->NativeData());
    if (data == nullptr) return;
    ScriptThread* clip = TransformClip(in, data);
    if (clip == nullptr) return;
    SObject* node = clip->RootObject();
    if (node == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    Member(in, call, node);
}

ScriptAtom NewTransformOf(ActionInterpreter* in, ScriptAtom clip) {
    ScriptAtom klass;
    if (!in->GetVariableAt(in->CallingTimeline(), "zorvel.geom.Transform", &klass) || !klass.IsObject())
        return ScriptAtom::Undefined();
    in->PushStack(clip);
    in->CallOnStack(ScriptAtom::Undefined(), in->CallingTimeline(), "", 1, true, klass);
    return in->PopStack();
}

SObject* TransformClipObject(ActionInterpreter* in, ScriptAtom transform) {
    if (!transform.IsObject() || transform.GetObject()->m_type != kObjectTransform) return nullptr;
    const auto* data = dynamic_cast<TransformData*>(transform.GetObject()->NativeData());
    ScriptThread* clip = data != nullptr ? TransformClip(in, data) : nullptr;
    return clip != nullptr ? clip->RootObject() : nullptr;
}
