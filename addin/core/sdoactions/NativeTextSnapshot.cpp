#include "core/sdoactions/NativeTextSnapshot.h"

#include <memory>
#include <string>
#include <vector>

#include "core/sdisplay/TextSnapshot.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeClipMembers.h"
#include "core/sdoactions/NativeStringObject.h"
#include "core/sdoactions/ScriptObject.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

namespace {

enum Member : int32_t {
    kConstructor = 0,
    kGetCount,
    kSetSelected,
    kGetSelected,
    kGetText,
    kGetSelectedText,
    kHitTestTextNearPos,
    kFindText,
    kSetSelectColor,
    kGetTextRunInfo,
    kMemberCount,
};

constexpr uint32_t kOpaque = 0xFF000000u;

// The snapshot an object holds; it clears the selections it made when the object goes.
class SnapshotData : public ScriptNativeData {
public:
    explicit SnapshotData(std::unique_ptr<TextSnapshot> snapshot) : m_snapshot(std::move(snapshot)) {}
    ~SnapshotData() override { m_snapshot->Destroy(false); }
    TextSnapshot* Get() const { return m_snapshot.get(); }

private:
    std::unique_ptr<TextSnapshot> m_snapshot;
};

// The argument counts a member takes: bit n set for n arguments.
constexpr uint32_t kArgCounts[kMemberCount] = {
    1u << 1,            // constructor(clip)
    1u << 0,            // getCount()
    1u << 3,            // setSelected(start, end, select)
    1u << 2,            // getSelected(start, end)
    1u << 2 | 1u << 3,  // getText(start, end[, lineEndings])
    1u << 0 | 1u << 1,  // getSelectedText([lineEndings])
    1u << 2 | 1u << 3,  // hitTestTextNearPos(x, y[, maxDistance])
    1u << 3,            // findText(start, text, caseSensitive)
    1u << 1,            // setSelectColor(colour)
    1u << 2,            // getTextRunInfo(begin, end)
};
// The arguments coerced to numbers before a member reads them: bit n for argument n.
constexpr uint32_t kNumericArgs[kMemberCount] = {0, 0, 0x3, 0x3, 0x3, 0, 0x7, 0x1, 0x1, 0x3};

TextSnapshot* SnapshotOf(const NativeCallInfo* call) {
    if (!call->thisAtom.IsObject()) return nullptr;
    const ScriptObject* self = call->thisAtom.GetObject();
    if (self->m_type != kObjectTextSnapshot) return nullptr;
    const auto* data = dynamic_cast<const SnapshotData*>(self->NativeData());
    return data != nullptr ? data->Get() : nullptr;
}

double NumberOf(ActionInterpreter* in, ScriptAtom atom) { return in->ToNumber(atom); }

ScriptAtom StringAtom(ActionInterpreter* in, const std::u16string& text) { return in->NewString(FromUtf16(text)); }

// Whether the caller's context may read the clip's text: every timeline from the clip up to the
// stage (the clip's own, its parents', the level's) is one it may script.
bool MayReadTextOf(ActionInterpreter* in, const SObject* clip) {
    for (const SObject* o = clip; o != nullptr; o = o->m_parent)
        if (o->m_thread != nullptr && !MayScriptClip(in, o->m_thread)) return false;
    return true;
}

void Construct(ActionInterpreter* in, NativeCallInfo* call) {
    if (!call->construct || !call->thisAtom.IsObject() || !call->args[0].IsClip()) return;
    ScriptObject* self = call->thisAtom.GetObject();
    if (!IsPlainObject(self)) return;
    ScriptThread* caller = in->CallingTimeline();
    if (caller == nullptr || in->ClipObject(caller) == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    ScriptThread* clip = in->ResolveClip(call->args[0]);
    if (clip == nullptr || clip->RootObject() == nullptr) return;
    // Another domain's clips, and clips inside another domain's, stay unread.
    if (!MayReadTextOf(in, clip->RootObject())) return;
    DisplayList* display = caller->GetDisplayList();
    SObject* root = display != nullptr ? display->Root() : nullptr;
    std::unique_ptr<TextSnapshot> snapshot = TextSnapshot::Create(clip->RootObject(), false, root);
    if (snapshot == nullptr) return;
    self->m_type = kObjectTextSnapshot;
    self->SetNativeData(new SnapshotData(std::move(snapshot)));
}

void RunInfo(ActionInterpreter* in, NativeCallInfo* call, TextSnapshot* snapshot) {
    std::vector<TextSnapshot::GlyphRun> runs;
    if (!snapshot->GetTextRunInfo(static_cast<int32_t>(AtomToUInt32(in, call->args[0])),
                                  static_cast<int32_t>(AtomToUInt32(in, call->args[1])), &runs)) {
        call->result = ScriptAtom::Null();
        return;
    }
    ScriptObject* array = in->NewArray();
    for (const TextSnapshot::GlyphRun& run : runs) {
        // Script's alone, like the array that holds it.
        ScriptObject* record = in->NewObject();
        in->Heap().MakeScriptOnly(record);
        const ScriptAtom r = ScriptAtom::FromObjectPtr(record);
        in->SetMember(r, "indexInRun", in->NewNumber(run.index));
        in->SetMember(r, "selected", ScriptAtom::FromBoolean(run.selected));
        in->SetMember(r, "font", in->NewString(run.font));
        in->SetMember(r, "color", in->NewNumber(static_cast<double>(run.argb)));
        in->SetMember(r, "height", in->NewNumber(run.height));
        const GeomMatrix& m = run.matrix;
        const double twips = 20.0;
        in->SetMember(r, "matrix_a", in->NewNumber(m.GetA()));
        in->SetMember(r, "matrix_b", in->NewNumber(m.GetB()));
        in->SetMember(r, "matrix_c", in->NewNumber(m.GetC()));
        in->SetMember(r, "matrix_d", in->NewNumber(m.GetD()));
        in->SetMember(r, "matrix_tx", in->NewNumber(m.tx / twips));
        in->SetMember(r, "matrix_ty", in->NewNumber(m.ty / twips));
        static const char* const kCorners[8] = {"corner0x", "corner0y", "corner1x", "corner1y",
                                                "corner2x", "corner2y", "corner3x", "corner3y"};
        for (int i = 0; i < 8; ++i) in->SetMember(r, kCorners[i], in->NewNumber(run.corners[i]));
        array->AppendElement(in, r);
    }
    call->result = ScriptAtom::FromObjectPtr(array);
}

}  // namespace

void TextSnapshotDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    const int64_t id = call->methodId;
    if (id < 0 || id >= kMemberCount || call->argc < 0 || call->argc > 31) return;
    if ((kArgCounts[id] & (1u << call->argc)) == 0) return;
    for (int32_t i = 0; i < call->argc; ++i)
        if ((kNumericArgs[id] & (1u << i)) != 0) CoerceObjectToNumber(in, &call->args[i]);
    if (id == kFindText && call->args[1].IsObject()) call->args[1] = in->NewString(in->ToString(call->args[1]));
    if (id == kConstructor) {
        Construct(in, call);
        return;
    }
    TextSnapshot* snapshot = SnapshotOf(call);
    if (snapshot == nullptr) return;
    auto index = [&](int32_t i) { return static_cast<int32_t>(AtomToUInt32(in, call->args[i])); };
    switch (id) {
    case kGetCount: call->result = in->NewNumber(snapshot->GetCharCount()); break;
    case kSetSelected: snapshot->SetSelected(index(0), index(1) - 1, in->ToBoolean(call->args[2])); break;
    case kGetSelected: call->result = ScriptAtom::FromBoolean(snapshot->GetSelected(index(0), index(1) - 1)); break;
    case kGetText: {
        const bool lineEndings = call->argc == 3 && in->ToBoolean(call->args[2]);
        call->result = StringAtom(in, snapshot->GetText(index(0), index(1) - 1, lineEndings));
        break;
    }
    case kGetSelectedText:
        call->result = StringAtom(in, snapshot->GetSelectedText(call->argc == 1 && in->ToBoolean(call->args[0])));
        break;
    case kHitTestTextNearPos: {
        const double distance = call->argc == 3 ? NumberOf(in, call->args[2]) : 0;
        call->result = in->NewNumber(
            snapshot->HitTestTextNearPos(NumberOf(in, call->args[0]), NumberOf(in, call->args[1]), distance));
        break;
    }
    case kFindText:
        call->result = in->NewNumber(
            snapshot->FindText(index(0), ToUtf16(in->ToString(call->args[1])), in->ToBoolean(call->args[2])));
        break;
    case kSetSelectColor: snapshot->SetSelectColor(AtomToUInt32(in, call->args[0]) | kOpaque); break;
    case kGetTextRunInfo: RunInfo(in, call, snapshot); break;
    default: break;
    }
}
