// ElementFormat's and FontDescription's class objects and natives: each setter checks the lock,
// then a null argument, then the value, so a refused change leaves the object as it was.
#include "zvmglue/text/ElementFormatGlue.h"

#include <cmath>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Skelv_Support/SkelvSupport.h"
#include "core/Skelv_Support/TextSupport.h"
#include "core/sdisplay/TextSObject.h"
#include "core/sobject/SCharacter.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvLocale.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kLockedFormatError = 2184;
constexpr int32_t kLockedDescriptionError = 2185;
constexpr int32_t kNegativeSizeError = 2004;

const EnumEntry kRotations[] = {
    {"rotate0", 0}, {"rotate270", 1}, {"rotate180", 2}, {"rotate90", 3}, {"auto", 4}, {nullptr, 0},
};
const EnumEntry kDominantBaselines[] = {
    {"ideographicTop", 0},
    {"ideographicCenter", 1},
    {"ideographicBottom", 2},
    {"roman", 3},
    {"ascent", 4},
    {"descent", 5},
    {nullptr, 0},
};
const EnumEntry kAlignmentBaselines[] = {
    {"ideographicTop", 0}, {"ideographicCenter", 1}, {"ideographicBottom", 2},   {"roman", 3},
    {"ascent", 4},         {"descent", 5},           {"useDominantBaseline", 6}, {nullptr, 0},
};
const EnumEntry kKernings[] = {{"off", 0}, {"on", 1}, {"auto", 2}, {nullptr, 0}};
const EnumEntry kBreakOpportunities[] = {{"auto", 0}, {"none", 1}, {"any", 2}, {"all", 3}, {nullptr, 0}};
const EnumEntry kDigitCases[] = {{"default", 0}, {"lining", 1}, {"oldStyle", 2}, {nullptr, 0}};
const EnumEntry kDigitWidths[] = {{"default", 0}, {"proportional", 1}, {"tabular", 2}, {nullptr, 0}};
const EnumEntry kLigatureLevels[] = {
    {"none", 0}, {"minimum", 1}, {"common", 3}, {"uncommon", 7}, {"exotic", 15}, {nullptr, 0},
};
const EnumEntry kTypographicCases[] = {
    {"default", 0},          {"title", 1}, {"caps", 2}, {"smallCaps", 3}, {"uppercase", 4}, {"lowercase", 5},
    {"capsAndSmallCaps", 6}, {nullptr, 0},
};
const EnumEntry* const kFormatTables[ElementFormatObject::kEnumCount] = {
    kRotations,  kDominantBaselines, kAlignmentBaselines, kKernings,         kBreakOpportunities,
    kDigitCases, kDigitWidths,       kLigatureLevels,     kTypographicCases,
};

const EnumEntry kWeights[] = {{"normal", 0}, {"bold", 1}, {nullptr, 0}};
const EnumEntry kPostures[] = {{"normal", 0}, {"italic", 1}, {nullptr, 0}};
const EnumEntry kLookups[] = {{"device", 0}, {"embeddedCFF", 1}, {nullptr, 0}};
const EnumEntry kRenderingModes[] = {{"cff", 0}, {"normal", 1}, {nullptr, 0}};
constexpr int32_t kLookupEmbeddedCff = 1;
constexpr int32_t kRenderingCff = 0, kRenderingNormal = 1;
const EnumEntry kCffHintings[] = {{"none", 0}, {"horizontalStem", 1}, {nullptr, 0}};
const EnumEntry* const kDescriptionTables[FontDescriptionObject::kEnumCount] = {
    kWeights, kPostures, kLookups, kRenderingModes, kCffHintings,
};

PlayerToplevel* Top(ZvmCore* core) { return PlayerCoreOf(core)->toplevel(); }
ElementFormatObject* Format(ScriptObject* self) { return reinterpret_cast<ElementFormatObject*>(self); }
FontDescriptionObject* Description(ScriptObject* self) { return reinterpret_cast<FontDescriptionObject*>(self); }

// The format about to change; a locked one raises.
ElementFormatObject* Changing(ZvmCore* core, ScriptObject* self) {
    ElementFormatObject* format = Format(self);
    if (format->locked) Top(core)->throwIllegalOperationError(kLockedFormatError);
    return format;
}

FontDescriptionObject* ChangingDescription(ZvmCore* core, ScriptObject* self) {
    FontDescriptionObject* description = Description(self);
    if (description->locked) Top(core)->throwIllegalOperationError(kLockedDescriptionError);
    return description;
}

// The text of a table row, or null for a value outside the table.
String* NameOrNull(ZvmCore* core, const EnumEntry* table, int32_t value) {
    for (const EnumEntry* row = table; row->text != nullptr; ++row)
        if (row->value == value) return core->internConstantString(row->text);
    return nullptr;
}

bool IsOfClass(ZvmObject* object, uint32_t classId) {
    if (object == nullptr) return false;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(classId);
    return traits != nullptr && object->traits() != nullptr && object->traits()->subtypeof(traits);
}

std::string Utf8(String* s) {
    StringUtf8Buffer utf8(s);
    return std::string(utf8.c_str(), static_cast<size_t>(utf8.length()));
}

// The weight and posture arguments of the compatibility tests: null raises TypeError 2007, a
// value outside the two names ArgumentError 2008.
void ReadStyle(ZvmCore* core, String* weight, String* posture, bool* bold, bool* italic) {
    PlayerToplevel* top = Top(core);
    top->CheckNullArgument(weight != nullptr ? weight->toAtom() : kNullAtom, "fontWeight");
    top->CheckNullArgument(posture != nullptr ? posture->toAtom() : kNullAtom, "fontPosture");
    *bold = top->StringToEnum(kWeights, weight) == 1;
    *italic = top->StringToEnum(kPostures, posture) == 1;
}

// The names script gives for the platform's generic device fonts.
std::u16string DeviceFontAlias(const std::u16string& name) {
    static const struct {
        const char16_t* alias;
        const char16_t* font;
    } kAliases[] = {
        {u"_sans", u"Helvetica"},
        {u"_serif", u"Times"},
        {u"_typewriter", u"Courier"},
        {u"_\u30b4\u30b7\u30c3\u30af", u"Hiragino Kaku Gothic Pro W3"},
        {u"_\u660e\u671d", u"Hiragino Mincho Pro W3"},
        {u"_\u7b49\u5e45", u"Osaka-Mono"},
    };
    for (const auto& row : kAliases)
        if (name == row.alias) return row.font;
    return name;
}

std::u16string Units(String* s) {
    std::u16string out(static_cast<size_t>(s != nullptr ? s->length() : 0), u'\0');
    for (size_t i = 0; i < out.size(); ++i) out[i] = s->charAt(static_cast<int32_t>(i));
    return out;
}

}  // namespace

namespace {

// The stored font lookup that names the movie's own outline fonts.
constexpr int32_t kEmbeddedCffLookup = 1;

// The text library's font of the movie's outline font of the name and style, or null.
SkelvFont* MovieTextEngineFont(FontDescriptionObject* description, const std::u16string& name, bool bold, bool italic) {
    CorePlayer* player = PlayerCoreOf(description->core())->player();
    ScriptPlayer* movie = player != nullptr ? player->RootMovie() : nullptr;
    if (movie == nullptr) return nullptr;
    const int32_t style = (bold ? kFontBold : 0) | (italic ? kFontItalic : 0);
    String* text = description->core()->newStringUTF16(name.data(), int32_t(name.size()), false);
    const SCharacter* font = movie->FindFont(Utf8(text).c_str(), style);
    if (font == nullptr || font->type != SCharacter::kTextEngineFont || font->data == nullptr || font->dataLength <= 0)
        return nullptr;
    SkelvError error = 0;
    return GetTextSupport().GetEmbeddedFont(font->data, uint64_t(font->dataLength), &error);
}

}  // namespace

SkelvFont* ResolveTextEngineFont(FontDescriptionObject* description, SkelvError* error) {
    SkelvSupport& support = GetTextSupport();
    const std::u16string names = description != nullptr ? Units(description->fontName()) : u"_serif";
    const bool bold = description != nullptr && description->values[FontDescriptionObject::kFontWeight] == 1;
    const bool italic = description != nullptr && description->values[FontDescriptionObject::kFontPosture] == 1;
    const bool embedded =
        description != nullptr && description->values[FontDescriptionObject::kFontLookup] == kEmbeddedCffLookup;
    size_t from = 0;
    while (from <= names.size()) {
        size_t comma = names.find(u',', from);
        if (comma == std::u16string::npos) comma = names.size();
        size_t first = from, last = comma;
        while (first < last && (names[first] == u' ' || names[first] == u'\t')) ++first;
        while (last > first && (names[last - 1] == u' ' || names[last - 1] == u'\t')) --last;
        if (last > first && embedded) {
            if (SkelvFont* font = MovieTextEngineFont(description, names.substr(first, last - first), bold, italic))
                return font;
        } else if (last > first) {
            const std::u16string name = DeviceFontAlias(names.substr(first, last - first));
            if (SkelvFont* font = support.FindSystemFont(reinterpret_cast<const uint16_t*>(name.data()),
                                                         static_cast<int32_t>(name.size()), bold, italic))
                return font;
        }
        from = comma + 1;
    }
    return support.GetBuiltinFont(error);
}

void ThrowTextEngineError(SkelvError code, Toplevel* toplevel) {
    const int id = SkelvSupport::ScriptErrorFor(code);
    if (id != 0) toplevel->throwErrorOfClass(Toplevel::kErrorClassIndex, id);
}

FontDescriptionObject::FontDescriptionObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {
    values[kCffHinting] = 1;
    m_fontName = core()->internConstantString("_serif");
}

FontDescriptionObject* FontDescriptionObject::FromObject(ZvmObject* object) {
    return IsOfClass(object, zvmglue::kFontDescriptionClassId) ? static_cast<FontDescriptionObject*>(object) : nullptr;
}

void FontDescriptionObject::RenderSettings(int32_t settings[4]) const {
    settings[0] = settings[1] = settings[2] = settings[3] = 0;
    settings[kRunAdvancedAntiAliasing] =
        values[kFontLookup] == kLookupEmbeddedCff && values[kRenderingMode] == kRenderingCff ? 1 : 0;
    settings[kRunDrawsOutlines] = values[kRenderingMode] == kRenderingNormal ? 1 : 0;
}

ElementFormatObject::ElementFormatObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {
    values[kTextRotation] = kRotationAuto;
    values[kDominantBaseline] = 3;
    values[kAlignmentBaseline] = 6;
    values[kKerning] = 1;
    values[kLigatureLevel] = 3;
    m_locale = core()->internConstantString("en");
}

ElementFormatObject* ElementFormatObject::FromObject(ZvmObject* object) {
    return IsOfClass(object, zvmglue::kElementFormatClassId) ? static_cast<ElementFormatObject*>(object) : nullptr;
}

const SkelvLocale* ElementFormatObject::ParsedLocale() {
    if (m_parsedLocale != nullptr) return m_parsedLocale;
    if (m_locale != nullptr && m_locale->length() > 0) {
        const std::string text = Utf8(m_locale);
        m_parsedLocale = SkelvLocale::Parse(text.data(), static_cast<int32_t>(text.size()));
    }
    if (m_parsedLocale == nullptr) m_parsedLocale = SkelvLocale::Parse("en", 2);
    return m_parsedLocale;
}

ElementFormatClass::ElementFormatClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* ElementFormatClass::create(VTable* cvtable) { return createNative<ElementFormatClass>(cvtable); }
ZvmObject* ElementFormatClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<ElementFormatObject>(cls);
}

FontDescriptionClass::FontDescriptionClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* FontDescriptionClass::create(VTable* cvtable) { return createNative<FontDescriptionClass>(cvtable); }
ZvmObject* FontDescriptionClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<FontDescriptionObject>(cls);
}

namespace zvmglue {

String* ElementFormat__getEnum(ZvmCore* core, ScriptObject* self, int32_t which) {
    if (which < 0 || which >= ElementFormatObject::kEnumCount) return nullptr;
    return NameOrNull(core, kFormatTables[which], Format(self)->values[which]);
}

void ElementFormat__setEnum(ZvmCore* core, ScriptObject* self, int32_t which, String* value) {
    if (which < 0 || which >= ElementFormatObject::kEnumCount) return;
    ElementFormatObject* format = Changing(core, self);
    format->values[which] = Top(core)->StringToEnum(kFormatTables[which], value);
}

ScriptObject* ElementFormat_getFontDescription(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(Format(self)->fontDescription());
}

void ElementFormat_setFontDescription(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    ElementFormatObject* format = Changing(core, self);
    auto* object = reinterpret_cast<ZvmObject*>(value);
    Top(core)->CheckNullArgument(object != nullptr ? object->toAtom() : kNullAtom, "fontDescription");
    FontDescriptionObject* description = FontDescriptionObject::FromObject(object);
    if (description == nullptr) return;
    // A description in use by a format changes no more.
    description->locked = true;
    format->SetFontDescription(description);
}

double ElementFormat_getFontSize(ZvmCore*, ScriptObject* self) { return Format(self)->fontSize; }
void ElementFormat_setFontSize(ZvmCore* core, ScriptObject* self, double value) {
    ElementFormatObject* format = Changing(core, self);
    if (std::isnan(value)) value = 0;
    if (value < 0) Top(core)->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kNegativeSizeError);
    format->fontSize = value;
}

uint32_t ElementFormat_getColor(ZvmCore*, ScriptObject* self) { return Format(self)->color; }
void ElementFormat_setColor(ZvmCore* core, ScriptObject* self, uint32_t value) { Changing(core, self)->color = value; }

double ElementFormat_getAlpha(ZvmCore*, ScriptObject* self) { return Format(self)->alpha; }
void ElementFormat_setAlpha(ZvmCore* core, ScriptObject* self, double value) {
    ElementFormatObject* format = Changing(core, self);
    format->alpha = std::isnan(value) ? 0 : value < 0 ? 0 : value > 1 ? 1 : value;
}

double ElementFormat_getBaselineShift(ZvmCore*, ScriptObject* self) { return Format(self)->baselineShift; }
void ElementFormat_setBaselineShift(ZvmCore* core, ScriptObject* self, double value) {
    Changing(core, self)->baselineShift = value;
}

double ElementFormat_getTrackingRight(ZvmCore*, ScriptObject* self) { return Format(self)->trackingRight; }
void ElementFormat_setTrackingRight(ZvmCore* core, ScriptObject* self, double value) {
    Changing(core, self)->trackingRight = std::isnan(value) ? 0 : value;
}

double ElementFormat_getTrackingLeft(ZvmCore*, ScriptObject* self) { return Format(self)->trackingLeft; }
void ElementFormat_setTrackingLeft(ZvmCore* core, ScriptObject* self, double value) {
    Changing(core, self)->trackingLeft = std::isnan(value) ? 0 : value;
}

String* ElementFormat_getLocale(ZvmCore*, ScriptObject* self) { return Format(self)->locale(); }
void ElementFormat_setLocale(ZvmCore* core, ScriptObject* self, String* value) {
    ElementFormatObject* format = Changing(core, self);
    Top(core)->CheckNullArgument(value != nullptr ? value->toAtom() : kNullAtom, "locale");
    format->SetLocale(core->internString(value));
}

bool ElementFormat_getLocked(ZvmCore*, ScriptObject* self) { return Format(self)->locked; }
void ElementFormat_setLocked(ZvmCore* core, ScriptObject* self, bool value) { Changing(core, self)->locked = value; }

String* FontDescription__getEnum(ZvmCore* core, ScriptObject* self, int32_t which) {
    if (which < 0 || which >= FontDescriptionObject::kEnumCount) return nullptr;
    return NameOrNull(core, kDescriptionTables[which], Description(self)->values[which]);
}

void FontDescription__setEnum(ZvmCore* core, ScriptObject* self, int32_t which, String* value) {
    if (which < 0 || which >= FontDescriptionObject::kEnumCount) return;
    FontDescriptionObject* description = ChangingDescription(core, self);
    description->values[which] = Top(core)->StringToEnum(kDescriptionTables[which], value);
}

String* FontDescription_getFontName(ZvmCore*, ScriptObject* self) { return Description(self)->fontName(); }
void FontDescription_setFontName(ZvmCore* core, ScriptObject* self, String* value) {
    FontDescriptionObject* description = ChangingDescription(core, self);
    Top(core)->CheckNullArgument(value != nullptr ? value->toAtom() : kNullAtom, "fontName");
    description->SetFontName(core->internString(value));
}

bool FontDescription_getLocked(ZvmCore*, ScriptObject* self) { return Description(self)->locked; }
void FontDescription_setLocked(ZvmCore* core, ScriptObject* self, bool value) {
    ChangingDescription(core, self)->locked = value;
}

bool FontDescription_isFontCompatible(ZvmCore* core, ScriptObject*, String* fontName, String* fontWeight,
                                      String* fontPosture) {
    if (fontName == nullptr || fontName->length() == 0) return false;
    bool bold = false, italic = false;
    ReadStyle(core, fontWeight, fontPosture, &bold, &italic);
    CorePlayer* player = PlayerCoreOf(core)->player();
    ScriptPlayer* movie = player != nullptr ? player->RootMovie() : nullptr;
    if (movie == nullptr) return false;
    const int32_t style = (bold ? kFontBold : 0) | (italic ? kFontItalic : 0);
    const SCharacter* font = movie->FindFont(Utf8(fontName).c_str(), style);
    // Only fonts of the outline format are the text library's.
    return font != nullptr && font->type == SCharacter::kTextEngineFont;
}

bool FontDescription_isDeviceFontCompatible(ZvmCore* core, ScriptObject*, String* fontName, String* fontWeight,
                                            String* fontPosture) {
    Top(core)->CheckNullArgument(fontName != nullptr ? fontName->toAtom() : kNullAtom, "fontName");
    bool bold = false, italic = false;
    ReadStyle(core, fontWeight, fontPosture, &bold, &italic);
    return CanOpenSystemFont(Units(fontName), bold, italic);
}

ScriptObject* ElementFormat__fontMetrics(ZvmCore* core, ScriptObject* self) {
    // The installed font the description names (device fonts by their generic names too), else
    // the built-in font. The library is used under its busy token.
    SkelvSupport& support = GetTextSupport();
    double values[14] = {};
    SkelvError error = 0;
    bool held = support.Acquire(false);
    SkelvFont* font = ResolveTextEngineFont(Format(self)->fontDescription(), &error);
    if (font != nullptr) {
        int32_t box[4], strike[2], underline[2], sub[4], super[4], line[3];
        SkelvFont_GetBoundingBox(font, &box[0], &box[1], &box[2], &box[3]);
        SkelvFont_GetStrikeout(font, &strike[0], &strike[1]);
        SkelvFont_GetUnderline(font, &underline[0], &underline[1]);
        SkelvFont_GetSubscript(font, &sub[0], &sub[1], &sub[2], &sub[3]);
        SkelvFont_GetSuperscript(font, &super[0], &super[1], &super[2], &super[3]);
        SkelvFont_GetLineMetrics(font, &line[0], &line[1], &line[2]);
        const double filled[14] = {double(box[0]),       double(box[1]),
                                   double(box[2]),       double(box[3]),
                                   double(strike[0]),    double(strike[1]),
                                   double(underline[0]), double(underline[1]),
                                   double(sub[1]),       double(sub[3]),
                                   double(super[1]),     double(super[3]),
                                   double(line[2]),      double(SkelvFont::GetUnitsPerEm(font))};
        for (int i = 0; i < 14; ++i) values[i] = filled[i];
    }
    support.Release(&held);
    if (font == nullptr) ThrowTextEngineError(error != 0 ? error : 2, PlayerCoreOf(core)->toplevel());
    ClassClosure* arrays = Top(core)->getBuiltinClass(Toplevel::kArrayClassIndex);
    ArrayObject* array = ArrayClass::newArrayFromAtoms(arrays, nullptr, 0);
    for (uint32_t i = 0; i < 14; ++i) array->setUintProperty(i, core->doubleToAtom(values[i]));
    return reinterpret_cast<ScriptObject*>(array);
}

}  // namespace zvmglue
