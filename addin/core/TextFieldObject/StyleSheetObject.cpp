#include "core/TextFieldObject/StyleSheetObject.h"

#include <string>
#include <utility>
#include <vector>

#include "core/TextFieldObject/TextFieldObject.h"
#include "core/TextFieldObject/TextFormatObject.h"
#include "core/edittext/TextStyleSheet.h"
#include "core/sdoactions/ActionInterpreter.h"

namespace {

// The styles fields of a sheet point at; the sheet object owns them.
class StyleSheetData : public ScriptNativeData {
public:
    TextStyleSheet styles;
};

constexpr int32_t kMaxProtoLevels = 256;

// A plain variable along the prototype chain, letter case respected; accessors are not run.
const ScriptVariable* FindPlain(ScriptObject* object, const std::string& name) {
    for (int32_t level = 0; object != nullptr && level < kMaxProtoLevels; ++level, object = object->GetProto())
        for (ScriptObjectIterator it(object); const ScriptVariable* v = it.Next();)
            if (v->Name()->text == name) return v->getter != nullptr ? nullptr : v;
    return nullptr;
}

}  // namespace

const TextStyleSheet* ReadStyleSheet(ScriptAtom sheet) {
    static const TextStyleSheet kNoStyles;
    if (!sheet.IsObject() || sheet.GetObject() == nullptr) return nullptr;
    ScriptObject* self = sheet.GetObject();
    auto* data = self->m_type == kObjectStyleSheet ? dynamic_cast<StyleSheetData*>(self->NativeData()) : nullptr;
    if (data == nullptr) return &kNoStyles;
    data->styles.Clear();
    const ScriptVariable* styles = FindPlain(self, "_styles");
    if (styles == nullptr || !styles->Value().IsObject() || styles->Value().GetObject() == nullptr)
        return &data->styles;
    // Names differing only in letter case: the first in the object's order is the one found.
    std::vector<std::pair<std::string, const TextFormatRecord*>> found;
    for (ScriptObjectIterator it(styles->Value().GetObject()); const ScriptVariable* v = it.Next();) {
        const TextFormatRecord* record = v->getter == nullptr ? GetTextFormatRecord(v->Value()) : nullptr;
        if (record == nullptr) continue;
        found.emplace_back(v->Name()->text, record);
    }
    for (auto it = found.rbegin(); it != found.rend(); ++it) data->styles.SetFormat(it->first, *it->second);
    return &data->styles;
}

void InstallStyleSheetMethods(ActionInterpreter* in, ScriptObject* prototype) {
    in->SetMethods(prototype, "update,parseCSSInternal,parseCSSFontFamily,parseColor", &StyleSheetDispatchProc,
                   kStyleSheetUpdate);
}

void StyleSheetDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (!call->thisAtom.IsObject()) return;
    ScriptObject* self = call->thisAtom.GetObject();
    if (self == nullptr) return;
    if (call->methodId == kStyleSheetConstructor) {
        if (call->construct && self->m_type == kObjectPlain && self->NativeData() == nullptr && !self->m_isFunction) {
            self->m_type = kObjectStyleSheet;
            self->SetNativeData(new StyleSheetData);
        }
        return;
    }
    if (call->methodId == kStyleSheetUpdate) {
        if (self->m_type == kObjectStyleSheet) RefreshStyleSheetFields(in, self);
        return;
    }
    if (call->argc < 1) {
        call->result = ScriptAtom::Null();
        return;
    }
    std::string text = in->ToString(call->args[0]);
    switch (call->methodId) {
    case kStyleSheetParseCSSInternal: {
        auto parsed = TextStyleSheet::ParseCss(text, in->Version());
        if (!parsed) {
            call->result = ScriptAtom::Null();
            return;
        }
        ScriptObject* result = in->NewObject();
        ScriptAtom resultAtom = ScriptAtom::FromObjectPtr(result);
        for (const auto& [selector, declarations] : *parsed) {
            ScriptObject* properties = in->NewObject();
            in->Heap().MakeScriptOnly(properties);  // reached through the result only
            ScriptAtom propertiesAtom = ScriptAtom::FromObjectPtr(properties);
            for (const auto& [name, value] : declarations)
                in->SetMember(propertiesAtom, name.c_str(), in->NewString(value));
            in->SetMember(resultAtom, selector.c_str(), propertiesAtom);
        }
        call->result = resultAtom;
        return;
    }
    case kStyleSheetParseCSSFontFamily: {
        auto family = TextStyleSheet::ParseFontFamily(text);
        call->result = family ? in->NewString(*family) : ScriptAtom::Null();
        return;
    }
    case kStyleSheetParseColor: {
        auto color = TextStyleSheet::ParseColor(text);
        call->result = color ? in->NewNumber(*color) : ScriptAtom::Null();
        return;
    }
    default: return;
    }
}
