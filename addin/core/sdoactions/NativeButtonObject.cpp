#include "core/sdoactions/NativeButtonObject.h"

#include <cmath>
#include <memory>
#include <string>
#include <strings.h>

#include "core/bmpfilters/FilterList.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/DisplayObjectHold.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeCallerGuard.h"
#include "core/sdoactions/NativeClipMembers.h"
#include "core/sdoactions/NativeClipObject.h"
#include "core/sdoactions/NativeClipSurface.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kDepthOffset = 16384;      // timeline depths start here in script's numbering
constexpr int32_t kButtonObjectVersion = 6;  // buttons have script objects from this version on

// What a button's object names: the clip the button lies in and its name there.
class ButtonObjectData : public ScriptNativeData {
public:
    void MarkValues(ScriptHeap& heap) const override { heap.Mark(clip); }
    ScriptAtom clip;
    std::string name;
};

bool IsButton(const SObject* o) { return o->m_character != nullptr && o->m_character->type == SCharacter::kButton; }

bool SameName(const char* a, const char* b, bool caseSensitive) {
    return a != nullptr && b != nullptr && (caseSensitive ? std::string(a) == b : strcasecmp(a, b) == 0);
}

// Type 3, and the prototype's tabIndex accessor, once per prototype.
void MakeButton(ActionInterpreter* in, ScriptObject* object) {
    object->m_type = kObjectButton;
    ScriptObject* proto = object->GetProto();
    if (proto == nullptr || proto->FindOwn(in->Intern("tabIndex"), true) != nullptr) return;
    proto->AddProperty(in, "tabIndex", &ButtonDispatchProc, kButtonGetTabIndex, kButtonSetTabIndex, kVarDontEnum);
}

}  // namespace

SObject* FindNamedButton(ActionInterpreter* in, ScriptThread* clip, const char* name) {
    SObject* root = clip != nullptr ? clip->RootObject() : nullptr;
    if (root == nullptr || name == nullptr || *name == '\0') return nullptr;
    for (SObject* c = root->m_bottomChild; c != nullptr; c = c->m_above) {
        if (IsButton(c) && SameName(c->m_name, name, in->CaseSensitive())) return c;
    }
    return nullptr;
}

ScriptObject* KnownButtonObject(const SObject* button) {
    return DisplayObjectHold::Held(SObjectAuxiliaryData::Read(button).buttonObject);
}

ScriptObject* ButtonObject(ActionInterpreter* in, ScriptThread* clip, SObject* button) {
    if (ScriptObject* known = KnownButtonObject(button)) return known;
    if (clip == nullptr || button->m_name == nullptr || !IsButton(button)) return nullptr;
    const ScriptPlayer* movie = button->m_character->player;
    if (movie == nullptr || movie->GetDwzVersion() < kButtonObjectVersion) return nullptr;
    ScriptObject* object = in->NewObject();
    auto* data = new ButtonObjectData;
    data->clip = in->ClipAtom(clip);
    data->name = button->m_name;
    object->SetNativeData(data);
    in->SetObjectClass(object, "Button", false);
    MakeButton(in, object);
    // The button holds it while it lives; then whatever still reaches it.
    SObjectAuxiliaryData::MakePrivate(button)->buttonObject = std::make_unique<DisplayObjectHold>(in, object);
    return object;
}

SObject* ButtonNode(ActionInterpreter* in, ScriptAtom self) {
    if (!self.IsObject() || self.GetObject() == nullptr) return nullptr;
    ScriptObject* object = self.GetObject();
    const auto* data = dynamic_cast<const ButtonObjectData*>(object->NativeData());
    if (object->m_type != kObjectButton || data == nullptr) return nullptr;
    SObject* button = FindNamedButton(in, in->ResolveClip(data->clip), data->name.c_str());
    // Another button placed under the name since has an object of its own.
    return button != nullptr && KnownButtonObject(button) == object ? button : nullptr;
}

void ButtonDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    const int64_t id = call->methodId;
    if (id < kButtonConstructor || id > kButtonSetBlendMode) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    // Conversions may run script that removes the calling timeline: then nothing is done.
    FilterList filters;
    {
        NativeCallerGuard guard(in);
        if (id == kButtonSetTabIndex && call->argc > 0) CoerceObjectToNumber(in, &call->args[0]);
        if (id == kButtonSetFilters && call->argc > 0) ReadFilterArray(in, call->args[0], &filters);
        if (id == kButtonSetBlendMode && call->argc > 0) ReadBlendModeArgument(in, &call->args[0]);
        if (id == kButtonSetScale9Grid && call->argc == 1 && call->args[0].IsObject())
            call->args[0] = RectangleSnapshot(in, call->args[0]);
        if (guard.Died()) return;
    }
    if (id == kButtonConstructor) {
        if (call->construct && call->thisAtom.IsObject() && IsPlainObject(call->thisAtom.GetObject()))
            MakeButton(in, call->thisAtom.GetObject());
        return;
    }
    SObject* node = ButtonNode(in, call->thisAtom);
    if (node == nullptr) return;
    const auto* data = static_cast<const ButtonObjectData*>(call->thisAtom.GetObject()->NativeData());
    switch (id) {
    case kButtonGetTabIndex: call->result = DisplayTabIndex(in, node); return;
    case kButtonSetTabIndex:
        if (call->argc > 0) SetDisplayTabIndex(in, node, call->args[0]);
        return;
    case kButtonGetDepth: call->result = in->NewNumber(node->m_depth - kDepthOffset); return;
    case kButtonGetScale9Grid: call->result = ScriptScale9Grid(in, in->ResolveClip(data->clip), node); return;
    case kButtonSetScale9Grid: SetScale9Grid(in, node, call); return;
    case kButtonGetFilters: call->result = ClipFilters(in, node); return;
    case kButtonSetFilters:
        if (call->argc > 0) SetClipFilters(node, filters);
        return;
    case kButtonGetCacheAsBitmap: call->result = ClipCacheAsBitmap(in, node); return;
    case kButtonSetCacheAsBitmap:
        if (call->argc > 0) SetClipCacheAsBitmap(node, in->ToBoolean(call->args[0]));
        return;
    case kButtonGetBlendMode: call->result = ClipBlendMode(in, node); return;
    case kButtonSetBlendMode:
        if (call->argc > 0) SetClipBlendMode(node, call->args[0]);
        return;
    default: return;
    }
}
