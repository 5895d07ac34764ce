#include "core/TextFieldObject/TextFieldObject.h"

#include "core/TextFieldObject/StyleSheetObject.h"
#include "core/TextFieldObject/TextFormatObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/TextFieldObject/LegacyTextRenderer.h"
#include "core/UTFConversion.h"
#include "core/bmpfilters/FilterList.h"
#include "core/device/DeviceFontList.h"
#include "core/edittext/RichEdit.h"
#include "core/saffron/SaffronContext.h"
#include "core/sdisplay/EditTextImages.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdisplay/TextGlyphSettings.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/DisplayObjectHold.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeArrayObject.h"
#include "core/sdoactions/NativeCallerGuard.h"
#include "core/sdoactions/NativeClipSurface.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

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
constexpr int32_t kBorderColorProperty = 3;
constexpr int32_t kBackgroundColorProperty = 4;
constexpr int32_t kTextColorProperty = 5;
constexpr int32_t kTabIndexProperty = 6;
constexpr int32_t kAutoSizeProperty = 7;
constexpr int32_t kTypeProperty = 9;
constexpr int32_t kMaxCharsProperty = 14;
constexpr int32_t kTextWidthProperty = 25;
constexpr int32_t kTextHeightProperty = 26;
constexpr int32_t kRestrictProperty = 27;
constexpr int32_t kCondenseWhiteProperty = 28;
constexpr int32_t kEmbedFontsProperty = 15;
constexpr int32_t kHtmlProperty = 16;
constexpr int32_t kBorderProperty = 17;
constexpr int32_t kBackgroundProperty = 18;
constexpr int32_t kWordWrapProperty = 19;
constexpr int32_t kPasswordProperty = 20;
constexpr int32_t kMultilineProperty = 21;
constexpr int32_t kSelectableProperty = 22;
constexpr int32_t kMouseWheelEnabledProperty = 29;
constexpr int32_t kStyleSheetProperty = 30;
// A display tree deeper than this is not searched further for a sheet's fields.
constexpr int32_t kMaxTreeDepth = 256;
constexpr uint16_t kListenersFlags = kVarDontEnum | kVarDontDelete;
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kRgb = 0xFFFFFFu;
constexpr int32_t kTwipsPerPixel = 20;
// From this content version horizontal scrolling is in pixels; before it in the field's twips.
constexpr int32_t kPixelScrollVersion = 9;
constexpr const char* kAutoSizeNames[] = {"none", "left", "center", "right"};
// Depths of objects script made: removeTextField removes only those.
constexpr int32_t kFirstScriptDepth = 0x4000;
constexpr int32_t kScriptDepthEndBefore9 = 0x104000;
constexpr int32_t kScriptDepthEnd = 0x7EFFFFF0;
constexpr int32_t kLastVersionOfShortRange = 8;
// The methods with the first content version that sees them.
struct Method {
    const char* name;
    int32_t id;
    uint16_t versionFlag;
};
constexpr Method kMethods[] = {
    {"replaceSel", kTextFieldReplaceSel, kVarVersion6},
    {"getTextFormat", kTextFieldGetTextFormat, kVarVersion6},
    {"setTextFormat", kTextFieldSetTextFormat, kVarVersion6},
    {"getNewTextFormat", kTextFieldGetNewTextFormat, kVarVersion6},
    {"setNewTextFormat", kTextFieldSetNewTextFormat, kVarVersion6},
    {"removeTextField", kTextFieldRemoveTextField, kVarVersion6},
    {"getDepth", kTextFieldGetDepth, kVarVersion6},
    {"replaceText", kTextFieldReplaceText, kVarVersion7},
};

// What a TextField object keeps of its field: the clip that holds it and its instance name.
class TextFieldData : public ScriptNativeData {
public:
    ScriptAtom clip;
    std::string name;
    // The style sheet the field reads its text with, undefined when none.
    ScriptAtom styleSheet;

    void MarkValues(ScriptHeap& heap) const override {
        heap.Mark(clip);
        heap.Mark(styleSheet);
    }
};

constexpr int32_t kScriptFieldCharacter = EditTextObject::kScriptFieldCharacter;
// Its definition: no flags, no variable name (a field with the default format).
constexpr uint8_t kScriptFieldRecord[] = {0, 0, 0};
// From this version the clip's own movie holds the fields it makes; before it the root movie.
constexpr int32_t kOwnDictionaryVersion = 7;
// From this version createTextField answers the new field.
constexpr int32_t kCreateResultVersion = 8;
// From this version thickness and sharpness are clamped.
constexpr int32_t kClampedGlyphSettingsVersion = 9;
constexpr float kMaxThickness = 200;
constexpr float kMaxSharpness = 400;
constexpr const char* kGridFitNames[] = {"none", "pixel", "subpixel"};
constexpr const char* kAntiAliasNames[] = {"normal", "advanced"};

uint32_t ToUInt32(double d) {
    if (!std::isfinite(d)) return 0;
    double m = std::fmod(std::trunc(d), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<uint32_t>(m);
}

bool PixelScroll(ActionInterpreter* in) {
    return in->Player() != nullptr && in->Player()->GetCurrentDwzVersion() >= kPixelScrollVersion;
}

std::string ToUtf8(const std::u16string& text) {
    const int count = static_cast<int>(text.size());
    std::string out(static_cast<size_t>(UTF16ToUTF8Buffer(text.data(), count, nullptr, 0)), '\0');
    out.resize(static_cast<size_t>(UTF16ToUTF8Buffer(text.data(), count, out.data(), static_cast<int>(out.size()))));
    return out;
}

std::u16string ToUtf16(const std::string& text) {
    const int count = static_cast<int>(text.size());
    std::u16string out(static_cast<size_t>(ConvertUTF8ToUTF16(text.data(), count, nullptr, 0)), u'\0');
    out.resize(static_cast<size_t>(ConvertUTF8ToUTF16(text.data(), count, out.data(), static_cast<int>(out.size()))));
    return out;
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

ScriptAtom Get(ActionInterpreter* in, RichEdit* field, const SObject* object, int32_t property) {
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
    case kBorderColorProperty: return in->Heap().FromInt(static_cast<int32_t>(field->borderColor() & kRgb));
    case kBackgroundColorProperty: return in->Heap().FromInt(static_cast<int32_t>(field->backgroundColor() & kRgb));
    case kTextColorProperty: return in->Heap().FromInt(static_cast<int32_t>(field->currentFormat().colour & kRgb));
    case kTabIndexProperty: {
        const int32_t index = SObjectAuxiliaryData::Read(object).tabIndex;
        return index == SObjectAuxiliaryData::kNoTabIndex ? ScriptAtom::Undefined() : in->Heap().FromInt(index);
    }
    case kAutoSizeProperty: return in->NewString(kAutoSizeNames[std::clamp(field->autoSize(), 0, 3)]);
    case kMaxCharsProperty: return field->maxChars() == 0 ? ScriptAtom::Null() : in->Heap().FromInt(field->maxChars());
    case kTextFieldHScroll:
        return in->Heap().FromInt(PixelScroll(in) ? field->hscroll() / kTwipsPerPixel : field->hscroll());
    case kTextFieldMaxHScroll:
        return in->Heap().FromInt(PixelScroll(in) ? field->GetMaxHScroll() / kTwipsPerPixel : field->GetMaxHScroll());
    // Fields measure in their own twips, so the device's transform leaves these lengths alone.
    case kTextWidthProperty: return in->Heap().FromInt(field->GetTextWidth() / kTwipsPerPixel);
    case kTextHeightProperty: return in->Heap().FromInt(field->GetTextHeight() / kTwipsPerPixel);
    case kRestrictProperty:
        return field->HasRestrict() ? in->NewString(ToUtf8(field->GetRestrict())) : ScriptAtom::Null();
    case kCondenseWhiteProperty: return ScriptAtom::FromBoolean(field->condenseWhite());
    case kMouseWheelEnabledProperty: return ScriptAtom::FromBoolean(field->mouseWheelEnabled());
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
    case kBorderColorProperty:
        field->SetColors(kOpaque | (ToUInt32(in->ToNumber(value)) & kRgb), field->backgroundColor());
        break;
    case kBackgroundColorProperty:
        field->SetColors(field->borderColor(), kOpaque | (ToUInt32(in->ToNumber(value)) & kRgb));
        break;
    case kTextColorProperty: field->SetTextColor(kOpaque | (ToUInt32(in->ToNumber(value)) & kRgb)); break;
    case kTabIndexProperty:
        SObjectAuxiliaryData::SetTabIndex(object, value.IsUndefined() || value.IsNull()
                                                      ? SObjectAuxiliaryData::kNoTabIndex
                                                      : static_cast<int32_t>(ToUInt32(in->ToNumber(value))));
        return;
    case kAutoSizeProperty: {
        int mode = 0;
        if (value.IsBoolean()) {
            mode = in->ToBoolean(value) ? 1 : 0;
        } else {
            const std::string name = in->ToString(value);
            for (int k = 1; k <= 3; ++k)
                if (strcasecmp(name.c_str(), kAutoSizeNames[k]) == 0) mode = k;
        }
        field->SetAutoSize(mode);
        break;
    }
    case kMaxCharsProperty:
        field->SetMaxChars(value.IsUndefined() || value.IsNull() ? 0
                                                                 : static_cast<int32_t>(ToUInt32(in->ToNumber(value))));
        break;
    case kTextFieldHScroll: {
        const int32_t n = static_cast<int32_t>(ToUInt32(in->ToNumber(value)));
        field->SetFlags(field->flags() | RichEdit::kHScrollExplicit);
        field->SetHScroll(PixelScroll(in) ? n * kTwipsPerPixel : n);
        break;
    }
    case kRestrictProperty:
        if (value.IsUndefined() || value.IsNull()) {
            field->SetRestrict(nullptr);
        } else {
            const std::u16string set = ToUtf16(in->ToString(value));
            field->SetRestrict(&set);
        }
        return;
    case kCondenseWhiteProperty: field->SetCondenseWhite(in->ToBoolean(value)); return;
    case kMouseWheelEnabledProperty: field->SetMouseWheelEnabled(in->ToBoolean(value)); return;
    default:
        if (const uint32_t flag = FlagOf(property); flag != 0) {
            const bool on = in->ToBoolean(value);
            SetFlag(field, flag, on);
            if (flag == RichEdit::kEmbeddedFonts && !on && object->GetDisplayList() != nullptr)
                object->GetDisplayList()->holdsDeviceFontText = true;
            break;
        }
        return;  // read-only and not-yet-settable properties change nothing
    }
    object->Modify(SObject::kChangedDrawing);
}

// A range end as script gives it: the 32-bit value read signed, so (-1, -1) names the new-text
// format and a negative start reads from the first character.
int64_t RangeEnd(ActionInterpreter* in, ScriptAtom value) {
    return static_cast<int32_t>(ToUInt32(in->ToNumber(value)));
}

void CallMethod(ActionInterpreter* in, NativeCallInfo* call, RichEdit* field, SObject* object, int32_t id) {
    switch (id) {
    case kTextFieldGetDepth: call->result = in->Heap().FromInt(object->m_depth - kFirstScriptDepth); return;
    case kTextFieldRemoveTextField: {
        const int32_t version = in->Player() != nullptr ? in->Player()->GetCurrentDwzVersion() : 0;
        const int32_t end = version <= kLastVersionOfShortRange ? kScriptDepthEndBefore9 : kScriptDepthEnd;
        const int32_t depth = object->m_depth;
        if (depth >= kFirstScriptDepth && depth < end && object->GetDisplayList() != nullptr)
            EditTextImages::RemoveField(object->m_parent, depth);
        return;
    }
    case kTextFieldGetTextFormat:
    case kTextFieldGetNewTextFormat: {
        ScriptObject* format = in->NewObject();
        in->SetObjectClass(format, "TextFormat", false);
        TextFormatRecord* record = AttachTextFormat(in, format);
        if (id == kTextFieldGetNewTextFormat) {
            record->ReadNewTextFormat(*field);
        } else {
            int64_t begin = 0, end = field->textLength();
            if (call->argc >= 1) begin = RangeEnd(in, call->args[0]), end = begin + 1;
            if (call->argc >= 2) end = RangeEnd(in, call->args[1]);
            record->ReadRange(*field, begin, end);
        }
        call->result = ScriptAtom::FromObjectPtr(format);
        return;
    }
    case kTextFieldSetTextFormat:
    case kTextFieldSetNewTextFormat: {
        if (field->HasStyleSheet() || call->argc < 1) return;
        const int32_t formatArgument = std::min(call->argc, 3) - 1;
        const TextFormatRecord* record = GetTextFormatRecord(call->args[formatArgument]);
        if (record == nullptr) return;
        int64_t begin = id == kTextFieldSetNewTextFormat ? -1 : 0;
        int64_t end = id == kTextFieldSetNewTextFormat ? -1 : field->textLength();
        if (call->argc >= 2) begin = RangeEnd(in, call->args[0]), end = begin + 1;
        if (call->argc >= 3) end = RangeEnd(in, call->args[1]);
        if (begin == -1 && end == -1) {
            record->ApplyAsNewTextFormat(*field);
        } else {
            record->ApplyToRange(*field, begin, end);
            if (begin != 0 || end != 0) field->CheckTransform(field->textMatrix());
        }
        break;
    }
    case kTextFieldReplaceSel:
        if (field->HasStyleSheet() || call->argc < 1) return;
        field->InsertText(ToUtf16(in->ToString(call->args[0])), false);
        break;
    case kTextFieldReplaceText: {
        if (call->argc < 3 || field->HasStyleSheet() || !call->args[2].IsString()) return;
        const auto begin = static_cast<int32_t>(ToUInt32(in->ToNumber(call->args[0])));
        const auto end = static_cast<int32_t>(ToUInt32(in->ToNumber(call->args[1])));
        if (begin < 0 || end < begin) return;
        const int64_t keptBegin = std::min(field->selectionBegin(), field->selectionEnd());
        const int64_t keptEnd = std::max(field->selectionBegin(), field->selectionEnd());
        // The new text takes the format of the text it replaces.
        field->SetSelection(begin, end);
        field->TakeCaretFormat();
        field->InsertText(ToUtf16(in->ToString(call->args[2])), false);
        // The remembered selection comes back as it was, not moved by the new text's length.
        field->SetSelection(keptBegin, keptEnd);
        field->TakeCaretFormat();
        break;
    }
    default: return;
    }
    object->Modify(SObject::kChangedDrawing);
}

// A function of the class that only the object it is made for holds.
ScriptObject* OwnFunction(ActionInterpreter* in, int32_t id) {
    ScriptObject* f = in->NewFunction(&TextFieldDispatchProc, id);
    in->Heap().MakeScriptOnly(f);
    return f;
}

// Type 2 with its listeners, and the field's accessors on the object itself: all of them go with
// the object.
void MakeTextField(ActionInterpreter* in, ScriptObject* object) {
    object->m_type = kObjectTextField;
    ScriptObject* listeners = in->NewArray();
    in->Heap().MakeScriptOnly(listeners);
    listeners->SetElement(in, 0, ScriptAtom::FromObjectPtr(object));
    object->Add(in->Intern("_listeners"), ScriptAtom::FromObjectPtr(listeners), kListenersFlags);
    for (int32_t k = 1; k <= kPropertyCount; ++k) {
        ScriptVariable* v = object->Add(in->Intern(kProperties[k - 1]), ScriptAtom::Undefined(), kVarDontEnum);
        v->getter = OwnFunction(in, 2 * k - 1);
        v->setter = OwnFunction(in, 2 * k);
    }
    for (const Method& m : kMethods)
        object->Add(in->Intern(m.name), ScriptAtom::FromObjectPtr(OwnFunction(in, m.id)), kVarDontEnum | m.versionFlag);
}

bool FieldMember(ActionInterpreter* in, ScriptThread* clip, const ScriptString* name, ScriptAtom* out) {
    SObject* object = FindFieldObject(clip, name->text, in->CaseSensitive());
    if (object == nullptr || EditTextObject::Get(object) == nullptr) return false;
    ScriptObject* known = DisplayObjectHold::Held(SObjectAuxiliaryData::Read(object).textFieldObject);
    if (known == nullptr) {
        known = in->NewObject();
        auto* data = new TextFieldData;
        data->clip = in->ClipAtom(clip);
        data->name = object->m_name;
        known->SetNativeData(data);
        // Its prototype is the TextField class's, with the broadcaster and what script added.
        in->SetObjectClass(known, "TextField", false);
        MakeTextField(in, known);
        // The field holds it while it lives; then whatever still reaches it.
        SObjectAuxiliaryData::MakePrivate(object)->textFieldObject = std::make_unique<DisplayObjectHold>(in, known);
    }
    *out = ScriptAtom::FromObjectPtr(known);
    return true;
}

int32_t ClampToInt32(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// The shared character of script-made fields in the movie, made on first use; null when the id
// holds another kind of character.
SCharacter* ScriptFieldCharacter(ScriptPlayer* movie) {
    SCharacter* character = movie->FindCharacter(kScriptFieldCharacter);
    if (character == nullptr) {
        character = movie->CreateCharacter(kScriptFieldCharacter);
        if (character == nullptr) return nullptr;
        character->type = SCharacter::kEditText;
    }
    if (character->type != SCharacter::kEditText) return nullptr;
    if (character->data == nullptr) {
        character->data = kScriptFieldRecord;
        character->dataLength = static_cast<int32_t>(sizeof kScriptFieldRecord);
    }
    return character;
}

// createTextField(name, depth, x, y, width, height) on a clip: a dynamic field of that size at
// the depth above the timeline's, replacing what stood there.
void CreateTextField(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->argc < 6) return;
    // Conversions first: they may run script.
    const std::string name = in->ToString(call->args[0]);
    int32_t n[5];
    for (int i = 0; i < 5; ++i) n[i] = static_cast<int32_t>(ToUInt32(in->ToNumber(call->args[i + 1])));
    const auto [depth, x, y, width, height] = n;
    ScriptThread* clip = in->ResolveClip(call->thisAtom);
    SObject* parent = clip != nullptr ? clip->RootObject() : nullptr;
    DisplayList* display = parent != nullptr ? parent->GetDisplayList() : nullptr;
    ScriptPlayer* own = clip != nullptr ? clip->GetScriptPlayer() : nullptr;
    if (display == nullptr || own == nullptr) return;
    ScriptPlayer* root = in->Player() != nullptr ? in->Player()->RootMovie() : nullptr;
    ScriptPlayer* movie = own->GetDwzVersion() >= kOwnDictionaryVersion || root == nullptr ? own : root;
    SCharacter* character = ScriptFieldCharacter(movie);
    const int64_t at = int64_t{depth} + kTextFieldDepthOffset;
    if (character == nullptr || at > INT32_MAX) return;
    PlaceObject place;
    place.flags = kPlaceHasCharacter | kPlaceHasName;
    place.parent = parent;
    place.character = character;
    place.depth = static_cast<int32_t>(at);
    place.name = name.c_str();
    if (!EditTextImages::RemoveField(parent, place.depth)) display->RemoveObject(parent, place.depth);
    SObject* object = display->PlaceObjectAt(place);
    RichEdit* field = object != nullptr ? EditTextObject::Get(object) : nullptr;
    if (field == nullptr) return;
    display->holdsDeviceFontText = true;
    field->SetFlags(field->flags() | RichEdit::kReadOnly);
    field->Resize(RichEdit::Rect{0, ClampToInt32(int64_t{width} * kTwipsPerPixel), 0,
                                 ClampToInt32(int64_t{height} * kTwipsPerPixel)});
    field->Relayout(0, 0);
    GeomMatrix::SetTranslation(ClampToInt32(int64_t{x} * kTwipsPerPixel), ClampToInt32(int64_t{y} * kTwipsPerPixel),
                               &object->m_matrix, nullptr);
    object->Modify(SObject::kChangedDrawing);
    if (movie->GetDwzVersion() < kCreateResultVersion) return;
    ScriptAtom result;
    if (FieldMember(in, clip, in->Intern(name), &result)) call->result = result;
}

// TextField.getFontList(): the device fonts' names, sorted by the Array's own sortOn.
void GetFontList(ActionInterpreter* in, NativeCallInfo* call) {
    ScriptObject* list = in->NewArray();
    const ScriptAtom listAtom = ScriptAtom::FromObjectPtr(list);
    call->result = listAtom;
    CorePlayer* player = in->Player();
    const bool disabled =
        player != nullptr && player->globals() != nullptr && player->globals()->IsDeviceFontEnumerationDisabled();
    if (!disabled) {
        int32_t index = 0;
        for (const std::string& font : ListDeviceFonts()) list->SetElement(in, index++, in->NewString(font));
    }
    const ScriptAtom sortOn = in->GetMember(listAtom, "sortOn");
    if (!sortOn.IsObject()) return;
    ScriptAtom args[] = {in->NewString("fontName"), in->Heap().FromInt(1)};
    ScriptAtom ignored;
    in->Call(sortOn, listAtom, args, 2, &ignored);
}

// The index of a name in a table, or -1.
template <size_t N>
int32_t NameIndex(const char* const (&names)[N], const std::string& name) {
    for (size_t i = 0; i < N; ++i)
        if (name == names[i]) return static_cast<int32_t>(i);
    return -1;
}

void GlyphAccessor(ActionInterpreter* in, NativeCallInfo* call, RichEdit* field, SObject* object,
                   TextLineGlyphRenderer* renderer, const FilterList& filters) {
    const int32_t id = static_cast<int32_t>(call->methodId);
    const bool hasValue = call->argc > 0;
    switch (id) {
    case kTextFieldGetGridFitType:
        call->result = in->NewString(kGridFitNames[std::clamp(renderer->GetGridFitType(), 0, 2)]);
        return;
    case kTextFieldGetAntiAliasType:
        // The movie's override decides what every field reports.
        call->result = in->NewString(
            kAntiAliasNames[std::clamp(ReportedAntiAliasType(object, *renderer, field->GetVersion()), 0, 1)]);
        return;
    case kTextFieldSetGridFitType:
    case kTextFieldSetAntiAliasType: {
        if (!hasValue) return;
        const std::string name = in->ToString(call->args[0]);
        const bool grid = id == kTextFieldSetGridFitType;
        const int32_t code = grid ? NameIndex(kGridFitNames, name) : NameIndex(kAntiAliasNames, name);
        int32_t& stored = grid ? renderer->gridFitType : renderer->antiAliasType;
        if (code < 0 || code == (grid ? renderer->GetGridFitType() : stored)) return;
        stored = code;
        object->Modify(SObject::kChangedDrawing);
        field->Relayout(0, 0);
        return;
    }
    case kTextFieldGetThickness: call->result = in->NewNumber(renderer->thickness); return;
    case kTextFieldGetSharpness: call->result = in->NewNumber(renderer->sharpness); return;
    case kTextFieldSetThickness:
    case kTextFieldSetSharpness: {
        if (!hasValue) return;
        double value = in->ToNumber(call->args[0]);
        const bool thickness = id == kTextFieldSetThickness;
        const double limit = thickness ? kMaxThickness : kMaxSharpness;
        // NaN passes the clamp unchanged.
        if (field->GetVersion() >= kClampedGlyphSettingsVersion && !std::isnan(value))
            value = std::clamp(value, -limit, limit);
        (thickness ? renderer->thickness : renderer->sharpness) = static_cast<float>(value);
        object->Modify(SObject::kChangedDrawing);
        return;
    }
    case kTextFieldGetFilters: call->result = ClipFilters(in, object); return;
    case kTextFieldSetFilters:
        if (hasValue) SetClipFilters(object, filters);
        return;
    default: return;
    }
}

// Object arguments become the primitives the id reads before any state is read: their valueOf or
// toString may run script that changes or removes the field.
void ConvertArguments(ActionInterpreter* in, NativeCallInfo* call, int32_t id) {
    const auto number = [in, call](int32_t i) {
        if (call->argc > i) CoerceObjectToNumber(in, &call->args[i]);
    };
    const auto text = [in, call](int32_t i) {
        if (call->argc > i && call->args[i].IsObject()) call->args[i] = in->NewString(in->ToString(call->args[i]));
    };
    constexpr int32_t kSetVariable = 2 * kTextFieldVariable;
    switch (id) {
    case 2 * kTextFieldScroll:
    case 2 * kTextFieldMaxScroll:
    case 2 * kBorderColorProperty:
    case 2 * kBackgroundColorProperty:
    case 2 * kTextColorProperty:
    case 2 * kTabIndexProperty:
    case 2 * kTextFieldHScroll:
    case 2 * kMaxCharsProperty:
    case kTextFieldSetThickness:
    case kTextFieldSetSharpness: number(0); break;
    case 2 * kAutoSizeProperty:
    case 2 * kTextFieldText:
    case 2 * kTypeProperty:
    case 2 * kTextFieldHtmlText:
    case 2 * kRestrictProperty:
    case kTextFieldReplaceSel:
    case kTextFieldSetGridFitType:
    case kTextFieldSetAntiAliasType: text(0); break;
    case kSetVariable:
        // Only String objects name a variable.
        if (call->argc > 0 && call->args[0].IsObject())
            call->args[0] = in->NewString(in->ToStringChecked(call->args[0]));
        break;
    case kTextFieldGetTextFormat:
        number(0);
        number(1);
        break;
    case kTextFieldSetTextFormat:
    case kTextFieldSetNewTextFormat:
        if (call->argc >= 2) number(0);
        if (call->argc >= 3) number(1);
        break;
    case kTextFieldReplaceText:
        if (call->argc < 3) break;
        number(0);
        number(1);
        text(2);
        break;
    case kTextFieldCreateTextField:
        if (call->argc < 6) break;
        text(0);
        for (int32_t i = 1; i < 6; ++i) number(i);
        break;
    default: break;
    }
}

// styleSheet: any object is held and read as a sheet (one that is no style sheet gives no styles);
// anything else lets the sheet go, the text keeping the formats it was read with.
void StyleSheetAccessor(NativeCallInfo* call, TextFieldData* data, RichEdit* field, SObject* object) {
    if (call->methodId == 2 * kStyleSheetProperty - 1) {
        call->result = field->HasStyleSheet() ? data->styleSheet : ScriptAtom::Undefined();
        return;
    }
    const ScriptAtom value = call->argc > 0 ? call->args[0] : ScriptAtom::Undefined();
    const TextStyleSheet* styles = ReadStyleSheet(value);
    data->styleSheet = styles != nullptr ? value : ScriptAtom::Undefined();
    field->SetStyleSheet(styles);
    object->Modify(SObject::kChangedDrawing);
}

void RefreshFieldsOf(ScriptObject* sheet, SObject* node, int32_t depth) {
    if (node == nullptr || depth > kMaxTreeDepth) return;
    for (SObject* child = node->m_bottomChild; child != nullptr; child = child->m_above)
        RefreshFieldsOf(sheet, child, depth + 1);
    RichEdit* field = EditTextObject::Get(node);
    ScriptObject* known =
        field != nullptr ? DisplayObjectHold::Held(SObjectAuxiliaryData::Read(node).textFieldObject) : nullptr;
    auto* data = known != nullptr ? dynamic_cast<TextFieldData*>(known->NativeData()) : nullptr;
    if (data == nullptr || !field->HasStyleSheet() || !data->styleSheet.IsObject() ||
        data->styleSheet.GetObject() != sheet)
        return;
    field->SetStyleSheet(ReadStyleSheet(data->styleSheet));
    node->Modify(SObject::kChangedDrawing);
}

bool KnownId(int32_t id) {
    return (id >= kTextFieldConstructor && id <= 2 * kPropertyCount) ||
           (id >= kTextFieldReplaceSel && id <= kTextFieldReplaceText) || id == kTextFieldCreateTextField ||
           id == kTextFieldGetFontList || (id >= kTextFieldGetGridFitType && id <= kTextFieldSetFilters);
}

}  // namespace

// The engine finds the text classes' procedures by their numbers; a class registered already keeps
// its first registration.
void InstallTextClasses() {
    // A field's object is held while its field names it, and its record marks the clip and the
    // style sheet it keeps; formats and filters given are read at once.
    (void)RegisterNativeClass(kTextFieldClass, &TextFieldDispatchProc, true);
    // A format's record and a sheet's styles are copies, no script value (fields mark the sheets
    // they read).
    (void)RegisterNativeClass(kTextFormatClass, &TextFormatDispatchProc, true);
    (void)RegisterNativeClass(kTextRendererClass, &TextRendererDispatchProc, true);
    (void)RegisterNativeClass(kTextRendererSecondClass, &TextRendererDispatchProc, true);
    (void)RegisterNativeClass(kStyleSheetClass, &StyleSheetDispatchProc, true);
}

void InstallTextFieldMembers() {
    ActionInterpreter::s_hooks.childMember = &FieldMember;
    ActionInterpreter::s_hooks.fieldObject = [](ActionInterpreter* in, ScriptObject* self) -> SObject* {
        SObject* object = nullptr;
        return GetTextField(in, ScriptAtom::FromObjectPtr(self), &object) != nullptr ? object : nullptr;
    };
}

void RefreshStyleSheetFields(ActionInterpreter* in, ScriptObject* sheet) {
    DisplayList* display = in->Player() != nullptr ? in->Player()->GetDisplayList() : nullptr;
    if (display != nullptr) RefreshFieldsOf(sheet, display->Root(), 0);
}

RichEdit* GetTextField(ActionInterpreter* in, ScriptAtom atom, SObject** object) {
    if (!atom.IsObject() || atom.GetObject() == nullptr) return nullptr;
    ScriptObject* self = atom.GetObject();
    auto* data = dynamic_cast<TextFieldData*>(self->NativeData());
    if (self->m_type != kObjectTextField || data == nullptr) return nullptr;
    SObject* found = FindFieldObject(in->ResolveClip(data->clip), data->name, true);
    RichEdit* field = found != nullptr ? EditTextObject::Get(found) : nullptr;
    if (object != nullptr) *object = found;
    return field;
}

void TextFieldDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    const int32_t id = static_cast<int32_t>(call->methodId);
    if (!KnownId(id)) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    // The filter objects are read before the field is looked up: reading them may run script.
    FilterList filters;
    {
        NativeCallerGuard guard(in);
        ConvertArguments(in, call, id);
        if (id == kTextFieldSetFilters && call->argc > 0) ReadFilterArray(in, call->args[0], &filters);
        if (guard.Died()) return;
    }
    if (id == kTextFieldCreateTextField) {
        CreateTextField(in, call);
        return;
    }
    if (id == kTextFieldGetFontList) {
        GetFontList(in, call);
        return;
    }
    if (!call->thisAtom.IsObject() || call->thisAtom.GetObject() == nullptr) return;
    ScriptObject* self = call->thisAtom.GetObject();
    if (id == kTextFieldConstructor) {
        if (call->construct && self->m_type == kObjectPlain && self->NativeData() == nullptr && !self->m_isFunction)
            MakeTextField(in, self);
        return;
    }
    const bool method = id >= kTextFieldReplaceSel && id <= kTextFieldReplaceText;
    SObject* object = nullptr;
    RichEdit* field = GetTextField(in, call->thisAtom, &object);
    if (field == nullptr) return;
    if (id >= kTextFieldGetGridFitType) {
        if (TextLineGlyphRenderer* renderer = object != nullptr ? GlyphSettingsOf(object) : nullptr)
            GlyphAccessor(in, call, field, object, renderer, filters);
        return;
    }
    if (method) {
        CallMethod(in, call, field, object, id);
        return;
    }
    if ((id + 1) / 2 == kStyleSheetProperty) {
        StyleSheetAccessor(call, static_cast<TextFieldData*>(self->NativeData()), field, object);
        return;
    }
    // A bound field first shows what its variable took since.
    if (field->RefreshFromVariable()) object->Modify(SObject::kChangedDrawing);
    const int32_t property = (id + 1) / 2;
    // New text is read with the sheet's styles as they stand now.
    if (id % 2 == 0 && (property == kTextFieldText || property == kTextFieldHtmlText) && field->HasStyleSheet())
        ReadStyleSheet(static_cast<TextFieldData*>(self->NativeData())->styleSheet);
    if (id % 2 == 1) {
        call->result = Get(in, field, object, property);
    } else if (call->argc > 0) {
        Set(in, field, object, property, call->args[0]);
    } else if (property == kTextFieldVariable) {
        Set(in, field, object, property, ScriptAtom::Undefined());
    }
}
