#include "core/TextFieldObject/StyleSheetObject.h"

#include "core/edittext/TextStyleSheet.h"
#include "core/sdoactions/ActionInterpreter.h"

void InstallStyleSheetMethods(ActionInterpreter* in, ScriptObject* prototype) {
    in->SetMethods(prototype, "update,parseCSSInternal,parseCSSFontFamily,parseColor", &StyleSheetDispatchProc,
                   kStyleSheetUpdate);
}

void StyleSheetDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (!call->thisAtom.IsObject()) return;
    ScriptObject* self = call->thisAtom.GetObject();
    if (self == nullptr) return;
    if (call->methodId == kStyleSheetConstructor) {
        if (call->construct && self->m_type == kObjectPlain && self->m_nativeData == nullptr && !self->m_isFunction)
            self->m_type = kObjectStyleSheet;
        return;
    }
    if (call->methodId == kStyleSheetUpdate) return;  // fields re-read their sheets through their references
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
