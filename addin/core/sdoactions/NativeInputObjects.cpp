#include "core/sdoactions/NativeInputObjects.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <strings.h>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlatformKeyEvent.h"
#include "core/Security/SecurityContext.h"
#include "core/edittext/RichEdit.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeCallerGuard.h"
#include "core/sdoactions/NativeClipObject.h"
#include "core/sdoactions/NativeClipSurface.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

namespace {

enum KeyMethod : int64_t { kGetAscii = 0, kGetCode = 1, kIsDown = 2, kIsToggled = 3, kIsAccessible = 4 };
enum MouseMethod : int64_t { kShow = 0, kHide = 1, kSetTrailer = 2, kSetTrailerPosition = 3, kSetTrailerMode = 4 };
enum SelectionMethod : int64_t {
    kGetBeginIndex = 0,
    kGetEndIndex = 1,
    kGetCaretIndex = 2,
    kGetFocus = 3,
    kSetFocus = 4,
    kSetSelection = 5
};

constexpr int32_t kMovieRootKind = 97;
// How deep the search for a text field by its variable goes.
constexpr int32_t kMaxTreeDepth = 256;
// From this version a focused object is named by its own path, and setFocus takes buttons, text
// fields and pressable sprites as they are.
constexpr int32_t kNamedFocusVersion = 6;

// A number argument's integer value (0 for anything else and NaN), held inside the 32-bit range.
int32_t IntegerOf(ScriptAtom value) {
    if (!value.IsNumber()) return 0;
    const double d = value.GetNumber();
    if (std::isnan(d)) return 0;
    return static_cast<int32_t>(std::clamp(d, -2147483648.0, 2147483647.0));
}

bool IsSpriteKind(int32_t kind) { return kind == SCharacter::kSprite || kind == kMovieRootKind; }

// The timeline a display object belongs to: a clip's own, else its parent clip's.
ScriptThread* OwnerTimeline(SObject* object) {
    for (SObject* o = object; o != nullptr; o = o->m_parent)
        if (o->m_thread != nullptr) return o->m_thread;
    return nullptr;
}

bool IsClipRoot(const SObject* object) {
    return object->m_thread != nullptr && object->m_thread->RootObject() == object;
}

int32_t MovieVersionOf(SObject* object) {
    ScriptThread* owner = OwnerTimeline(object);
    return owner != nullptr && owner->GetScriptPlayer() != nullptr ? owner->GetScriptPlayer()->GetDwzVersion() : 0;
}

RichEdit* FieldModel(SObject* field) {
    if (field == nullptr || field->m_type != SCharacter::kEditText) return nullptr;
    return SObjectAuxiliaryData::Read(field).richEdit.get();
}

bool SameName(const char* a, const std::string& b, bool caseSensitive) {
    if (a == nullptr) return false;
    return caseSensitive ? b == a : strcasecmp(a, b.c_str()) == 0;
}

// The dot path of a display object: a clip's own, else its timeline's path and its name.
bool DotPath(CorePlayer* player, SObject* object, std::string* out) {
    if (IsClipRoot(object)) return player->GetTargetPath(out, object->m_thread, '.', false);
    ScriptThread* owner = OwnerTimeline(object);
    if (owner == nullptr || object->m_name == nullptr || !player->GetTargetPath(out, owner, '.', false)) return false;
    *out += ".";
    *out += object->m_name;
    return true;
}

// The timeline and the name a text field's variable stands for.
ScriptThread* FieldVariable(CorePlayer* player, SObject* field, std::string* name) {
    RichEdit* model = FieldModel(field);
    if (model == nullptr || model->variableName().empty()) return nullptr;
    return player->SplitTargetPath(model->variableName().c_str(), OwnerTimeline(field), name);
}

// The first text field of the tree whose variable is the one the path names.
SObject* FindFieldByVariable(CorePlayer* player, SObject* node, ScriptThread* timeline, const std::string& name,
                             bool caseSensitive, int32_t depth) {
    if (node == nullptr || depth > kMaxTreeDepth) return nullptr;
    if (node->m_type == SCharacter::kEditText) {
        std::string fieldName;
        if (FieldVariable(player, node, &fieldName) == timeline && SameName(fieldName.c_str(), name, caseSensitive))
            return node;
    }
    for (SObject* child = node->m_bottomChild; child != nullptr; child = child->m_above)
        if (SObject* found = FindFieldByVariable(player, child, timeline, name, caseSensitive, depth + 1)) return found;
    return nullptr;
}

}  // namespace

int32_t SpecialKeyAscii(int32_t kind) {
    switch (kind) {
    case 6: return 127;  // delete
    case 8: return 8;    // backspace
    case 13: return 13;  // enter
    case 18: return 9;   // tab
    case 19: return 27;  // escape
    case 32: return 32;  // space
    default: return 0;
    }
}

bool ContextMayAccess(const SecurityContext* running, const SecurityContext* target) {
    if (target == nullptr || running == target) return true;
    if (running == nullptr) return false;
    if (running->IsSystemDomain()) return true;
    const bool exact = running->UsesExactDomainRules() || target->UsesExactDomainRules();
    return running->HasSecurityDomain() && target->HasSecurityDomain() &&
           CorePlayer::SameDomain(running->GetURL(), target->GetURL(), exact);
}

void KeyDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->methodId < kGetAscii || call->methodId > kIsAccessible) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    uint32_t code = 0;
    if (call->argc >= 1) {
        CoerceObjectToNumber(in, &call->args[0]);
        code = AtomToUInt32(in, call->args[0]);
    }
    CorePlayer* player = in->Player();
    PlatformKeyEvent* last = player != nullptr && player->lastKeyEvent ? &*player->lastKeyEvent : nullptr;
    const bool allowed = last == nullptr || ContextMayAccess(in->RunningContext(), last->securityContext);
    const bool numeric = call->methodId == kGetAscii || call->methodId == kGetCode;
    if (!allowed || player == nullptr) {
        call->result = numeric ? in->NewNumber(0) : ScriptAtom::FromBoolean(false);
        return;
    }
    switch (call->methodId) {
    case kGetAscii: {
        int32_t ascii = 0;
        if (last != nullptr)
            ascii = last->flags[PlatformKeyEvent::kSpecialKeyFlag] ? SpecialKeyAscii(last->code) : last->code;
        call->result = in->NewNumber(ascii);
        break;
    }
    case kGetCode: {
        const int32_t keyCode = last != nullptr ? last->GetScriptKeyCode() : 0;
        call->result = in->NewNumber(keyCode == PlatformKeyEvent::kNoKeyCode ? 0 : keyCode);
        break;
    }
    case kIsDown: call->result = ScriptAtom::FromBoolean(player->IsKeyDown(static_cast<int32_t>(code), true)); break;
    case kIsToggled:
        call->result = ScriptAtom::FromBoolean(player->IsKeyToggled(static_cast<int32_t>(code), true));
        break;
    default: call->result = ScriptAtom::FromBoolean(true); break;
    }
}

void MouseDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    CorePlayer* player = in->Player();
    if (player == nullptr) return;
    CorePlayer::MouseTrailer& trailer = player->mouseTrailer;
    switch (call->methodId) {
    case kShow:
    case kHide: call->result = in->NewNumber(player->ShowMouse(call->methodId == kShow) ? 1 : 0); break;
    case kSetTrailer: {
        call->result = ScriptAtom::FromBoolean(false);
        if (call->argc < 1) return;
        const ScriptAtom target = call->args[0];
        if (target.IsUndefined()) {
            trailer.clipPath.clear();
            player->StopMouseTrailer();
        } else if (target.IsClip()) {
            ScriptThread* clip = in->ResolveClip(target);
            if (clip == nullptr || clip->RootObject() == nullptr) return;
            player->GetTargetPath(&trailer.clipPath, clip, '.', false);
            // The platform draws the trailer from the clip's pixels.
            SetClipCacheAsBitmap(clip->RootObject(), true);
            player->StartMouseTrailer();
        }
        break;
    }
    case kSetTrailerPosition: {
        call->result = ScriptAtom::FromBoolean(false);
        if (call->argc < 2) return;
        int32_t x = IntegerOf(call->args[0]);
        int32_t y = IntegerOf(call->args[1]);
        bool absolute = false;
        if (call->argc == 3) {
            if (call->args[2].IsBoolean())
                absolute = call->args[2].GetBoolean();
            else
                ZORVEL_ASSERT_FAILED();
        }
        if (!absolute) {
            x = std::clamp(x, -CorePlayer::kTrailerOffsetLimit, CorePlayer::kTrailerOffsetLimit);
            y = std::clamp(y, -CorePlayer::kTrailerOffsetLimit, CorePlayer::kTrailerOffsetLimit);
        }
        trailer.x = x;
        trailer.y = y;
        trailer.absolute = absolute;
        call->result = ScriptAtom::FromBoolean(true);
        break;
    }
    case kSetTrailerMode:
        call->result = ScriptAtom::FromBoolean(false);
        if (call->argc < 1) return;
        trailer.mode = std::clamp(IntegerOf(call->args[0]), 0, CorePlayer::kMaxTrailerMode);
        call->result = ScriptAtom::FromBoolean(true);
        break;
    default: ZORVEL_ASSERT_FAILED(); break;
    }
}

namespace {

ScriptAtom GetFocusPath(ActionInterpreter* in, CorePlayer* player, DisplayList* list) {
    SObject* focus = list->focusObject;
    std::string path;
    if (focus != nullptr) {
        // Clips and text fields are what legacy script holds of the focus.
        if (!IsClipRoot(focus) && focus->m_type != SCharacter::kEditText) return ScriptAtom::Null();
        if (focus->m_name != nullptr && MovieVersionOf(focus) >= kNamedFocusVersion) {
            if (!DotPath(player, focus, &path)) return ScriptAtom::Null();
            return in->NewString(path);
        }
        std::string name;
        ScriptThread* timeline = FieldVariable(player, focus, &name);
        if (timeline == nullptr || !player->GetTargetPath(&path, timeline, '.', false)) return ScriptAtom::Null();
        return in->NewString(path + "." + name);
    }
    SObject* highlighted = list->buttonFocusObject;
    if (highlighted == nullptr || SRECT::IsEmpty(list->focusRect)) return ScriptAtom::Null();
    for (SObject* up = highlighted->m_parent; up != nullptr && up->m_character != nullptr; up = up->m_parent) {
        if (IsSpriteKind(up->m_type) && IsClipRoot(up)) {
            if (!player->GetTargetPath(&path, up->m_thread, '.', false)) return ScriptAtom::Null();
            return in->NewString(path);
        }
    }
    return ScriptAtom::Null();
}

// The display object a target text names from the calling timeline: a clip, or a named text
// field of a clip.
SObject* FindFocusTarget(ActionInterpreter* in, ScriptThread* caller, const std::string& text) {
    if (ScriptThread* clip = in->FindTarget(caller, text)) return clip->RootObject();
    const size_t cut = text.find_last_of("./:");
    ScriptThread* parent = cut == std::string::npos ? caller : in->FindTarget(caller, text.substr(0, cut));
    const std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
    if (parent == nullptr || parent->RootObject() == nullptr || name.empty()) return nullptr;
    for (SObject* child = parent->RootObject()->m_bottomChild; child != nullptr; child = child->m_above)
        if (child->m_type == SCharacter::kEditText && SameName(child->m_name, name, in->CaseSensitive())) return child;
    return nullptr;
}

bool SetFocus(ActionInterpreter* in, CorePlayer* player, DisplayList* list, NativeCallInfo* call,
              const NativeCallerGuard& guard) {
    if (call->argc != 1) return false;
    const ScriptAtom target = call->args[0];
    if (target.IsNull() || target.IsUndefined()) {
        list->SetFocusObject(nullptr, DisplayList::kFocusRestore, true, DisplayList::kFocusRestore);
        return true;
    }
    ScriptThread* caller = in->CallingTimeline();
    const std::string text = in->ToString(target);
    if (guard.Died()) return false;
    SObject* object = FindFocusTarget(in, caller, text);
    if (object == nullptr) {
        std::string name;
        ScriptThread* timeline = player->SplitTargetPath(text.c_str(), caller, &name);
        SObject* field = timeline != nullptr
                             ? FindFieldByVariable(player, list->Root(), timeline, name, in->CaseSensitive(), 0)
                             : nullptr;
        if (field == nullptr) return false;
        list->SetFocusObject(field, DisplayList::kFocusRestore, true, DisplayList::kFocusRestore);
        return true;
    }
    if (object->GetDisplayList() != list) return false;
    if (MovieVersionOf(object) < kNamedFocusVersion) {
        if (object->m_type != SCharacter::kEditText) object = FindFirstButton(object);
    } else if (object->m_type == SCharacter::kButton || object->m_type == SCharacter::kEditText) {
        // Taken as they are.
    } else if (IsSpriteKind(object->m_type) || IsClipRoot(object)) {
        if (!player->HasMouseHandlers(object) && !player->GetObjectBoolProperty(object, "focusEnabled", false))
            object = nullptr;
    } else {
        object = nullptr;
    }
    if (object == nullptr) return false;
    list->SetFocusObject(object, DisplayList::kFocusRestore, true, DisplayList::kFocusRestore);
    return true;
}

}  // namespace

void SelectionDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    NativeCallerGuard guard(in);
    const int64_t method = call->methodId;
    if ((method == kGetFocus || method == kSetFocus) && call->argc == 1) CoerceObjectToString(in, &call->args[0]);
    if (method == kSetSelection && call->argc == 2) {
        CoerceObjectToNumber(in, &call->args[0]);
        CoerceObjectToNumber(in, &call->args[1]);
    }
    if (guard.Died()) return;
    CorePlayer* player = in->Player();
    DisplayList* list = player != nullptr ? player->GetDisplayList() : nullptr;
    RichEdit* field = list != nullptr ? FieldModel(list->textFocusObject) : nullptr;
    int64_t begin = -1, end = -1, caret = -1;
    if (field != nullptr) {
        begin = std::min(field->selectionBegin(), field->selectionEnd());
        end = std::max(field->selectionBegin(), field->selectionEnd());
        caret = field->selectionEnd();
    }
    switch (method) {
    case kGetBeginIndex: call->result = in->NewNumber(static_cast<double>(begin)); break;
    case kGetEndIndex: call->result = in->NewNumber(static_cast<double>(end)); break;
    case kGetCaretIndex: call->result = in->NewNumber(static_cast<double>(caret)); break;
    case kGetFocus:
        call->result = ScriptAtom::Null();
        if (list == nullptr) {
            ZORVEL_ASSERT_FAILED();
            return;
        }
        call->result = GetFocusPath(in, player, list);
        break;
    case kSetFocus: {
        if (list == nullptr) {
            ZORVEL_ASSERT_FAILED();
            call->result = ScriptAtom::FromBoolean(false);
            return;
        }
        const bool set = SetFocus(in, player, list, call, guard);
        if (set && (player->focusStateFlags & CorePlayer::kFocusStateWatched) != 0)
            player->focusStateFlags |= CorePlayer::kFocusStateSetByScript;
        call->result = ScriptAtom::FromBoolean(set);
        break;
    }
    case kSetSelection:
        if (field != nullptr && call->argc == 2)
            field->SetSelection(ColorFromAtom(in, call->args[0]), ColorFromAtom(in, call->args[1]));
        break;
    default: break;
    }
}
