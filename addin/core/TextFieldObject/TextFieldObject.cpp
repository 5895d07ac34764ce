#include "core/TextFieldObject/TextFieldObject.h"

#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/CorePlayer.h"
#include "core/edittext/RichEdit.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeArrayObject.h"
#include "core/sobject/SObject.h"
#include "core/splay/SCharacter.h"
#include "core/splay/ScriptThread.h"

namespace {

// clang-format off
const char* const kProperties[] = {
    "scroll", "maxscroll", "borderColor", "backgroundColor", "textColor", "tabIndex", "autoSize", "text", "type",
    "htmlText", "variable", "hscroll", "maxhscroll", "maxChars", "embedFonts", "html", "border", "background",
    "wordWrap", "password", "multiline", "selectable", "length", "bottomScroll", "textWidth", "textHeight",
    "restrict", "condenseWhite", "mouseWheelEnabled", "styleSheet",
};
// clang-format on
constexpr int32_t kPropertyCount = 30;
constexpr int32_t kTypeProperty = 9;
constexpr int32_t kEmbedFontsProperty = 15;
constexpr int32_t kHtmlProperty = 16;
constexpr int32_t kBorderProperty = 17;
constexpr int32_t kBackgroundProperty = 18;
constexpr int32_t kWordWrapProperty = 19;
constexpr int32_t kPasswordProperty = 20;
constexpr int32_t kMultilineProperty = 21;
constexpr int32_t kSelectableProperty = 22;
constexpr uint16_t kListenersFlags = kVarDontEnum | kVarDontDelete;

// What a TextField object keeps of its field: the clip that holds it and its instance name.
class TextFieldData : public ScriptNativeData {
public:
    ScriptAtom clip;
    std::string name;
};

uint32_t ToUInt32(double d) {
    if (!std::isfinite(d)) return 0;
    double m = std::fmod(std::trunc(d), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<uint32_t>(m);
}

bool SameName(const std::string& a, const char* b, bool caseSensitive) {
    return caseSensitive ? a == b : strcasecmp(a.c_str(), b) == 0;
}

// The clip's named edit-text child, or null.
SObject* FindFieldObject(ScriptThread* clip, const std::string& name, bool caseSensitive) {
    SObject* root = clip != nullptr ? clip->RootObject() : nullptr;
    if (root == nullptr || name.empty()) return nullptr;
    for (SObject* c = root->m_bottomChild; c != nullptr; c = c->m_above)
        if (c->m_name != nullptr && c->m_character != nullptr && c->m_character->type == SCharacter::kEditText &&
            SameName(name, c->m_name, caseSensitive))
            return c;
    return nullptr;
}

// The boolean properties and the flag bits they stand for.
uint32_t FlagOf(int32_t property) {
    switch (property) {
    case kEmbedFontsProperty: return RichEdit::kEmbeddedFonts;
    case kHtmlProperty: return RichEdit::kHtml;
    case kBorderProperty: return RichEdit::kBorder;
    case kBackgroundProperty: return RichEdit::kBackground;
    case kWordWrapProperty: return RichEdit::kWordWrap;
    case kPasswordProperty: return RichEdit::kPassword;
    case kMultilineProperty: return RichEdit::kMultiline;
    default: return 0;
    }
}

ScriptAtom Get(ActionInterpreter* in, RichEdit* field, int32_t property) {
    switch (property) {
    case kTextFieldScroll: return in->Heap().FromInt(field->scroll() + 1);
    case kTextFieldMaxScroll: return in->Heap().FromInt(field->GetMaxScroll() + 1);
    case kTextFieldText: return in->NewString(field->GetText(0, field->textLength(), "\r"));
    case kTypeProperty: return in->NewString((field->flags() & RichEdit::kReadOnly) != 0 ? "dynamic" : "input");
    case kTextFieldHtmlText: return in->NewString(field->GetHtmlText());
    case kTextFieldVariable:
        return field->variableName().empty() ? ScriptAtom::Null() : in->NewString(field->variableName());
    case kTextFieldLength: return in->Heap().FromInt(static_cast<int32_t>(field->textLength()));
    case kTextFieldBottomScroll: {
        const int bottom = field->GetBottomScroll();
        return in->Heap().FromInt(bottom + field->scroll() + (bottom == 0 ? 1 : 0));
    }
    case kSelectableProperty: return ScriptAtom::FromBoolean((field->flags() & RichEdit::kNoSelect) == 0);
    default:
        if (const uint32_t flag = FlagOf(property); flag != 0)
            return ScriptAtom::FromBoolean((field->flags() & flag) == flag);
        return ScriptAtom::Undefined();
    }
}

void SetFlag(RichEdit* field, uint32_t flag, bool on) {
    field->SetFlags(on ? field->flags() | flag : field->flags() & ~flag);
}

void Set(ActionInterpreter* in, RichEdit* field, SObject* object, int32_t property, ScriptAtom value) {
    switch (property) {
    case kTextFieldScroll: field->SetScroll(static_cast<int32_t>(ToUInt32(in->ToNumber(value))) - 1); break;
    case kTextFieldText:
        if (!field->SetText(in->ToString(value).c_str(), false)) return;
        field->UpdateVariable();
        break;
    case kTextFieldHtmlText:
        if (!field->SetText(in->ToString(value).c_str(), true)) return;
        break;
    case kTypeProperty: {
        const std::string type = in->ToString(value);
        if (strcasecmp(type.c_str(), "dynamic") == 0)
            SetFlag(field, RichEdit::kReadOnly, true);
        else if (strcasecmp(type.c_str(), "input") == 0)
            SetFlag(field, RichEdit::kReadOnly, false);
        else
            return;
        break;
    }
    case kTextFieldVariable: {
        // The binding goes through the display list's table, which must know the field's object.
        const std::string name = value.IsUndefined() || value.IsNull() ? std::string() : in->ToString(value);
        EditTextHost* host = EditTextObject::Host();
        if (RichEdit::VariableHost* variables = host != nullptr ? host->GetVariableHost(object) : nullptr)
            field->SetVariableHost(variables);
        field->SetVariableName(name);
        break;
    }
    case kSelectableProperty: SetFlag(field, RichEdit::kNoSelect, !in->ToBoolean(value)); break;
    default:
        if (const uint32_t flag = FlagOf(property); flag != 0) {
            SetFlag(field, flag, in->ToBoolean(value));
            break;
        }
        return;  // read-only and not-yet-settable properties change nothing
    }
    object->Modify(SObject::kChangedDrawing);
}

// Type 2 with its listeners, and the field's accessors on the object itself.
void MakeTextField(ActionInterpreter* in, ScriptObject* object) {
    object->m_type = kObjectTextField;
    ScriptObject* listeners = in->NewArray();
    ArraySetElement(in, listeners, 0, ScriptAtom::FromObjectPtr(object));
    object->Add(in->Intern("_listeners"), ScriptAtom::FromObjectPtr(listeners), kListenersFlags);
    for (int32_t k = 1; k <= kPropertyCount; ++k) {
        ScriptVariable* v = object->Add(in->Intern(kProperties[k - 1]), ScriptAtom::Undefined(), kVarDontEnum);
        v->getter = in->NewFunction(&TextFieldDispatchProc, 2 * k - 1);
        v->setter = in->NewFunction(&TextFieldDispatchProc, 2 * k);
    }
}

bool FieldMember(ActionInterpreter* in, ScriptThread* clip, const ScriptString* name, ScriptAtom* out) {
    SObject* object = FindFieldObject(clip, name->text, in->CaseSensitive());
    if (object == nullptr || EditTextObject::Get(object) == nullptr) return false;
    auto* known = static_cast<ScriptObject*>(SObjectAuxiliaryData::Read(object).textFieldObject);
    if (known == nullptr) {
        known = in->NewObject();
        auto* data = new TextFieldData;
        data->clip = in->ClipAtom(clip);
        data->name = object->m_name;
        known->m_nativeData = data;
        MakeTextField(in, known);
        SObjectAuxiliaryData::MakePrivate(object)->textFieldObject = known;
    }
    *out = ScriptAtom::FromObjectPtr(known);
    return true;
}

}  // namespace

void InstallTextFieldMembers() { ActionInterpreter::s_childMember = &FieldMember; }

RichEdit* GetTextField(ActionInterpreter* in, ScriptAtom atom, SObject** object) {
    if (!atom.IsObject() || atom.GetObject() == nullptr) return nullptr;
    ScriptObject* self = atom.GetObject();
    auto* data = dynamic_cast<TextFieldData*>(self->m_nativeData);
    if (self->m_type != kObjectTextField || data == nullptr) return nullptr;
    SObject* found = FindFieldObject(in->ResolveClip(data->clip), data->name, true);
    RichEdit* field = found != nullptr ? EditTextObject::Get(found) : nullptr;
    if (object != nullptr) *object = found;
    return field;
}

void TextFieldDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (!call->thisAtom.IsObject() || call->thisAtom.GetObject() == nullptr) return;
    ScriptObject* self = call->thisAtom.GetObject();
    const int32_t id = static_cast<int32_t>(call->methodId);
    if (id == kTextFieldConstructor) {
        if (call->construct && self->m_type == kObjectPlain && self->m_nativeData == nullptr && !self->m_isFunction)
            MakeTextField(in, self);
        return;
    }
    if (id < 1 || id > 2 * kPropertyCount) return;
    SObject* object = nullptr;
    RichEdit* field = GetTextField(in, call->thisAtom, &object);
    if (field == nullptr) return;
    // A bound field first shows what its variable took since.
    if (field->RefreshFromVariable()) object->Modify(SObject::kChangedDrawing);
    const int32_t property = (id + 1) / 2;
    if (id % 2 == 1) {
        call->result = Get(in, field, property);
    } else if (call->argc > 0) {
        Set(in, field, object, property, call->args[0]);
    } else if (property == kTextFieldVariable) {
        Set(in, field, object, property, ScriptAtom::Undefined());
    }
}
