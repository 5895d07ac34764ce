// TextFormat's and TabStop's class objects and natives: the format record's properties by their
// present bit, and the tab stop's three values.
#include "zvmglue/text/TextFormatGlue.h"

#include <cmath>
#include <string>

#include "platform/PlayerTrace.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/memory/GC.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kNegativePositionError = 2004;
constexpr int32_t kOutOfMemoryError = 1000;
constexpr int32_t kLastProperty = 18;
// The number of a property is the index of its present bit; bit 16 names no property.
constexpr int32_t kNoProperty = 16;

bool IsNullOrUndefined(ThunkAtom value) { return atomIsNull(value) || value == kUndefinedAtom; }

TextFormatObject* Format(ScriptObject* self) { return reinterpret_cast<TextFormatObject*>(self); }
TabStopObject* Stop(ScriptObject* self) { return reinterpret_cast<TabStopObject*>(self); }

// The UTF-8 text of a string, read without raising (the buffer is gone before anything raises).
std::string Utf8(String* s) {
    StringUtf8Buffer utf8(s);
    return std::string(utf8.c_str(), static_cast<size_t>(utf8.length()));
}

// Rounded to the nearest integer, ties to even; out of range and NaN give 0.
int32_t RoundToInt(double value) {
    const double r = std::nearbyint(value);
    return std::isfinite(r) && std::fabs(r) < 2147483648.0 ? static_cast<int32_t>(r) : 0;
}

// A font name as far as the first quote, angle bracket, backslash, DEL or control character, and
// at most 64 units: the name goes into HTML attributes and device font lookups as it is.
String* CleanFontName(ZvmCore* core, String* name) {
    char16_t units[TextFormatObject::kMaxFontName];
    int32_t count = 0;
    const int32_t length = name->length();
    while (count < length && count < TextFormatObject::kMaxFontName) {
        const char16_t c = name->charAt(count);
        if (c < 32 || c == 127 || c == u'"' || c == u'<' || c == u'>' || c == u'\\') break;
        units[count++] = c;
    }
    return core->newStringUTF16(units, count);
}

const EnumEntry kAlignNames[] = {
    {"left", 0}, {"center", 2}, {"right", 1}, {"justify", 3}, {nullptr, 0},
};
const EnumEntry kDisplayNames[] = {
    {"block", 0},
    {"inline", 1},
    {"none", 2},
    {nullptr, 0},
};
const EnumEntry kTabAlignmentNames[] = {
    {"start", TabStopObject::kStart},
    {"center", TabStopObject::kCenter},
    {"end", TabStopObject::kEnd},
    {"decimal", TabStopObject::kDecimal},
    {nullptr, 0},
};

// The row of a name, or -1.
int32_t FindName(const EnumEntry* table, String* text) {
    for (const EnumEntry* row = table; row->text != nullptr; ++row)
        if (text->equalsLatin1(row->text)) return row->value;
    return -1;
}

const char* NameOf(const EnumEntry* table, int32_t value) {
    for (const EnumEntry* row = table; row->text != nullptr; ++row)
        if (row->value == value) return row->text;
    return nullptr;
}

}  // namespace

TextFormatObject* TextFormatObject::FromObject(ZvmObject* object) {
    if (object == nullptr) return nullptr;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kzorvel_text_TextFormatClassId);
    if (traits == nullptr || object->traits() == nullptr || !object->traits()->subtypeof(traits)) return nullptr;
    return static_cast<TextFormatObject*>(object);
}

TextFormatObject* TextFormatObject::Create(ZvmCore* core, const TextFormatRecord& record) {
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(zvmglue::kzorvel_text_TextFormatClassId);
    Atom argv[1] = {cls->toAtom()};
    auto* format = static_cast<TextFormatObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv))));
    format->m_record = record;
    return format;
}

TextFormatClass::TextFormatClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* TextFormatClass::create(VTable* cvtable) { return createNative<TextFormatClass>(cvtable); }
ZvmObject* TextFormatClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<TextFormatObject>(cls); }

TabStopClass::TabStopClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* TabStopClass::create(VTable* cvtable) { return createNative<TabStopClass>(cvtable); }
ZvmObject* TabStopClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<TabStopObject>(cls); }

namespace zvmglue {

ThunkAtom TextFormat__get(ZvmCore* core, ScriptObject* self, int32_t property) {
    if (property < 0 || property > kLastProperty || property == kNoProperty) return kNullAtom;
    const TextFormatRecord& r = Format(self)->record();
    if (!r.Has(1u << property)) return kNullAtom;
    switch (1u << property) {
    case TextFormatRecord::kFont: return core->newStringUTF8(r.font.c_str())->toAtom();
    case TextFormatRecord::kUrl: return core->newStringUTF8(r.url.c_str())->toAtom();
    case TextFormatRecord::kTarget: return core->newStringUTF8(r.target.c_str())->toAtom();
    case TextFormatRecord::kSize: return ZvmCore::intToAtom(r.size);
    case TextFormatRecord::kColor: return ZvmCore::intToAtom(static_cast<int32_t>(r.color));
    case TextFormatRecord::kLeftMargin: return ZvmCore::intToAtom(r.leftMargin);
    case TextFormatRecord::kRightMargin: return ZvmCore::intToAtom(r.rightMargin);
    case TextFormatRecord::kIndent: return ZvmCore::intToAtom(r.indent);
    case TextFormatRecord::kBlockIndent: return ZvmCore::intToAtom(r.blockIndent);
    case TextFormatRecord::kLeading: return ZvmCore::intToAtom(r.leading);
    case TextFormatRecord::kBold: return r.bold ? kTrueAtom : kFalseAtom;
    case TextFormatRecord::kItalic: return r.italic ? kTrueAtom : kFalseAtom;
    case TextFormatRecord::kUnderline: return r.underline ? kTrueAtom : kFalseAtom;
    case TextFormatRecord::kBullet: return r.bullet ? kTrueAtom : kFalseAtom;
    case TextFormatRecord::kKerning: return r.kerning ? kTrueAtom : kFalseAtom;
    case TextFormatRecord::kLetterSpacing: return core->doubleToAtom(r.letterSpacing);
    case TextFormatRecord::kAlign: {
        const char* name = r.align == 1 ? "right" : r.align == 2 ? "center" : r.align == 3 ? "justify" : "left";
        return core->internConstantString(name)->toAtom();
    }
    case TextFormatRecord::kTabStops: {
        const uint32_t count = static_cast<uint32_t>(r.tabStops.size());
        ClassClosure* arrays = PlayerCoreOf(core)->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
        ArrayObject* array = ArrayClass::newArrayFromAtoms(arrays, nullptr, 0);
        // The record is read by index: setting elements may collect, never change the record.
        for (uint32_t i = 0; i < count && i < Format(self)->record().tabStops.size(); ++i)
            array->setUintProperty(i, ZvmCore::intToAtom(static_cast<int32_t>(Format(self)->record().tabStops[i])));
        return array->toAtom();
    }
    default: return kNullAtom;
    }
}

void TextFormat__set(ZvmCore* core, ScriptObject* self, int32_t property, ThunkAtom value) {
    if (property < 0 || property > kLastProperty || property == kNoProperty) return;
    const uint32_t bit = 1u << property;
    TextFormatObject* format = Format(self);
    if (IsNullOrUndefined(value)) {
        format->record().defined &= ~bit;
        return;
    }
    switch (bit) {
    case TextFormatRecord::kSize:
    case TextFormatRecord::kLeftMargin:
    case TextFormatRecord::kRightMargin:
    case TextFormatRecord::kIndent:
    case TextFormatRecord::kBlockIndent:
    case TextFormatRecord::kLeading: {
        const int32_t n = RoundToInt(core->number(value));  // may run script
        TextFormatRecord& r = format->record();
        int32_t* field = bit == TextFormatRecord::kSize          ? &r.size
                         : bit == TextFormatRecord::kLeftMargin  ? &r.leftMargin
                         : bit == TextFormatRecord::kRightMargin ? &r.rightMargin
                         : bit == TextFormatRecord::kIndent      ? &r.indent
                         : bit == TextFormatRecord::kBlockIndent ? &r.blockIndent
                                                                 : &r.leading;
        *field = n;
        break;
    }
    case TextFormatRecord::kColor: format->record().color = static_cast<uint32_t>(core->integer(value)); break;
    case TextFormatRecord::kBold: format->record().bold = ZvmCore::boolean(value); break;
    case TextFormatRecord::kItalic: format->record().italic = ZvmCore::boolean(value); break;
    case TextFormatRecord::kUnderline: format->record().underline = ZvmCore::boolean(value); break;
    case TextFormatRecord::kBullet: format->record().bullet = ZvmCore::boolean(value); break;
    case TextFormatRecord::kKerning: format->record().kerning = ZvmCore::boolean(value); break;
    case TextFormatRecord::kLetterSpacing: format->record().letterSpacing = core->number(value); break;
    case TextFormatRecord::kFont: {
        String* name = CleanFontName(core, core->string(value));
        format->record().font = Utf8(name);
        break;
    }
    case TextFormatRecord::kUrl: format->record().url = Utf8(core->string(value)); break;
    case TextFormatRecord::kTarget: format->record().target = Utf8(core->string(value)); break;
    case TextFormatRecord::kAlign: {
        String* name = core->string(value);
        const int32_t align = FindName(kAlignNames, name);
        if (align < 0)
            PlayerCoreOf(core)->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex,
                                                              PlayerToplevel::kInvalidEnumError);
        format->record().align = align;
        break;
    }
    case TextFormatRecord::kTabStops: {
        if (atomKind(value) != kObjectType) return;
        auto* array = static_cast<ZvmObject*>(atomPtr(value));
        const uint32_t length = array->getLengthProperty();
        if (static_cast<int32_t>(length) <= 0) {
            // An empty list frees the stops and leaves the present bit as it was.
            format->record().tabStops.clear();
            return;
        }
        // Read into collected memory first: element reads may run script, which may raise.
        auto* stops =
            static_cast<int32_t*>(core->gc()->alloc(static_cast<size_t>(length) * sizeof(int32_t), zvm::kGCCanFail));
        if (stops == nullptr)
            PlayerCoreOf(core)->toplevel()->throwErrorOfClass(Toplevel::kMemoryErrorClassIndex, kOutOfMemoryError);
        for (uint32_t i = 0; i < length; ++i) stops[i] = RoundToInt(core->number(array->getUintProperty(i)));
        std::vector<uint32_t>& kept = format->record().tabStops;
        kept.assign(stops, stops + length);
        break;
    }
    default: return;
    }
    format->record().defined |= bit;
}

String* TextFormat_getDisplay(ZvmCore* core, ScriptObject* self) {
    const char* name = NameOf(kDisplayNames, Format(self)->record().display);
    if (name == nullptr) {
        PlayerTrace("Assert failed: zvmglue/TextFieldGlue.cpp(%d)\n", __LINE__);
        return nullptr;
    }
    return core->internConstantString(name);
}

void TextFormat_setDisplay(ZvmCore* core, ScriptObject* self, String* value) {
    PlayerCoreOf(core)->toplevel()->CheckNullArgument(value != nullptr ? value->toAtom() : kNullAtom, "display");
    const int32_t display = FindName(kDisplayNames, value);
    Format(self)->record().display = display < 0 ? TextFormatObject::kDisplayOther : display;
}

String* TabStop_getAlignment(ZvmCore* core, ScriptObject* self) {
    const char* name = NameOf(kTabAlignmentNames, Stop(self)->alignment);
    return name != nullptr ? core->internConstantString(name) : nullptr;
}

void TabStop_setAlignment(ZvmCore* core, ScriptObject* self, String* value) {
    PlayerToplevel* top = PlayerCoreOf(core)->toplevel();
    top->CheckNullArgument(value != nullptr ? value->toAtom() : kNullAtom, "alignment");
    Stop(self)->alignment = top->StringToEnum(kTabAlignmentNames, value);
}

double TabStop_getPosition(ZvmCore*, ScriptObject* self) { return Stop(self)->position; }

void TabStop_setPosition(ZvmCore* core, ScriptObject* self, double value) {
    if (value < 0)
        PlayerCoreOf(core)->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kNegativePositionError);
    Stop(self)->position = value;
}

String* TabStop_getDecimalAlignmentToken(ZvmCore*, ScriptObject* self) { return Stop(self)->decimalAlignmentToken(); }

void TabStop_setDecimalAlignmentToken(ZvmCore* core, ScriptObject* self, String* value) {
    PlayerCoreOf(core)->toplevel()->CheckNullArgument(value != nullptr ? value->toAtom() : kNullAtom,
                                                      "decimalAlignmentToken");
    Stop(self)->SetDecimalAlignmentToken(core->internString(value));
}

}  // namespace zvmglue
