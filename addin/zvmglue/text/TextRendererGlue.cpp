// TextRenderer's statics: the root movie's anti-alias override, the display mode and a movie's
// advanced anti-aliasing table; a change redraws the player's text.
#include "zvmglue/text/TextRendererGlue.h"

#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/saffron/SaffronMovieSettings.h"
#include "core/sdisplay/EditTextAdvancedGlyphs.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kWrongObjectError = 2005;
// From this version the table setter takes the calling code's movie, before it the root movie.
constexpr int32_t kCallersTableVersion = 10;
constexpr int32_t kLight = 1, kDark = 0;

TextRendererClass* Renderer(ScriptObject* self) { return reinterpret_cast<TextRendererClass*>(self); }

void CheckNull(ZvmCore* core, ScriptObject* value, const char* name) {
    PlayerCoreOf(core)->toplevel()->CheckNullArgument(
        value != nullptr ? reinterpret_cast<ZvmObject*>(value)->toAtom() : kNullAtom, name);
}
void CheckNull(ZvmCore* core, String* value, const char* name) {
    PlayerCoreOf(core)->toplevel()->CheckNullArgument(value != nullptr ? value->toAtom() : kNullAtom, name);
}

// Text is drawn again with the new settings: the root of the player's display list changed.
void RedrawText(ZvmCore* core) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    DisplayList* display = player != nullptr ? player->GetDisplayList() : nullptr;
    if (display != nullptr && display->Root() != nullptr) display->Root()->Modify(SObject::kChangedDrawing);
}

ScriptPlayer* RootMovie(ZvmCore* core) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    return player != nullptr ? player->FindLevel(0) : nullptr;
}

int StyleOf(String* style) {
    if (style->equalsLatin1("bold")) return CsmEntry::kBold;
    if (style->equalsLatin1("italic")) return CsmEntry::kItalic;
    if (style->equalsLatin1("boldItalic")) return CsmEntry::kBoldItalic;
    return CsmEntry::kNormal;
}

std::string TextOf(String* text) {
    StringUtf8Buffer buffer(text);
    return std::string(buffer.c_str(), static_cast<size_t>(buffer.length()));
}

double NumberProperty(ZvmCore* core, ZvmObject* object, const char* name) {
    return core->number(object->toplevel()->getPublicProperty(object->toAtom(), core->internConstantString(name)));
}

// Whether every element of the table is a CSMSettings (checked before anything changes).
bool AllRows(ZvmCore* core, ZvmObject* table) {
    ClassClosure* rowClass = PlayerCoreOf(core)->GetPlayerClass(zvmglue::kCSMSettingsClassId);
    const uint32_t n = table->getLengthProperty();
    for (uint32_t i = 0; i < n; ++i) {
        const Atom element = table->getUintProperty(i);
        if (atomKind(element) != kObjectType || atomIsNull(element) || rowClass == nullptr) return false;
        auto* row = static_cast<ZvmObject*>(atomPtr(element));
        if (row->traits() == nullptr || !row->traits()->subtypeof(rowClass->itraits())) return false;
    }
    return true;
}

}  // namespace

TextRendererClass::TextRendererClass(VTable* cvtable) : StaticsOnlyClass(cvtable) {}

ClassClosure* TextRendererClass::create(VTable* cvtable) { return createNative<TextRendererClass>(cvtable); }

namespace zvmglue {

// The override is the root movie's, shared with the legacy TextRenderer; the class keeps it only
// while no movie plays.
String* TextRenderer_getAntiAliasType(ZvmCore* core, ScriptObject* self) {
    const ScriptPlayer* movie = RootMovie(core);
    const int32_t mode = movie != nullptr ? movie->antiAliasOverride : Renderer(self)->antiAliasMode;
    return core->internConstantString(mode == TextRendererClass::kAntiAliasDefault ? "default"
                                      : mode == TextRendererClass::kAntiAliasOn    ? "on"
                                                                                   : "off");
}

void TextRenderer_setAntiAliasType(ZvmCore* core, ScriptObject* self, String* value) {
    CheckNull(core, value, "antialiasType");
    const int32_t mode = value->equalsLatin1("on")        ? TextRendererClass::kAntiAliasOn
                         : value->equalsLatin1("default") ? TextRendererClass::kAntiAliasDefault
                                                          : TextRendererClass::kAntiAliasOff;
    Renderer(self)->antiAliasMode = mode;
    if (ScriptPlayer* movie = RootMovie(core)) movie->antiAliasOverride = mode;
    RedrawText(core);
}

// The renderer level is the root movie's: 3, 4 or 7.
int32_t TextRenderer_getMaxLevel(ZvmCore* core, ScriptObject* self) {
    const ScriptPlayer* movie = RootMovie(core);
    return movie != nullptr ? movie->maxLevel : Renderer(self)->maxLevel;
}

void TextRenderer_setMaxLevel(ZvmCore* core, ScriptObject* self, int32_t value) {
    ScriptPlayer* movie = RootMovie(core);
    if (movie == nullptr) {
        if (IsRendererLevel(value)) Renderer(self)->maxLevel = value;
        return;
    }
    if (SetMovieMaxLevel(*movie, value)) RedrawText(core);
}

String* TextRenderer_getDisplayMode(ZvmCore* core, ScriptObject* self) {
    return core->internConstantString(Renderer(self)->displayMode == TextRendererClass::kDisplayLcd ? "lcd" : "crt");
}

void TextRenderer_setDisplayMode(ZvmCore* core, ScriptObject* self, String* value) {
    if (value == nullptr) return;
    Renderer(self)->displayMode = value->equalsLatin1("lcd")   ? TextRendererClass::kDisplayLcd
                                  : value->equalsLatin1("crt") ? TextRendererClass::kDisplayCrt
                                                               : TextRendererClass::kPlatformDisplayMode;
    // Subpixel glyphs follow the mode: the player's glyph renderer reads it.
    CorePlayer* player = PlayerCoreOf(core)->player();
    if (DisplayList* display = player != nullptr ? player->GetDisplayList() : nullptr)
        if (const auto& caches = PlayerGlyphCaches(display)) caches->context.SetLcdMode(Renderer(self)->displayMode);
    RedrawText(core);
}

// The rows go in the movie's own table (the root movie's below version 10, else the calling
// code's), replacing every row of its entry for the font and style.
void TextRenderer_setAdvancedAntiAliasingTable(ZvmCore* core, ScriptObject*, String* fontName, String* fontStyle,
                                               String* colorType, ScriptObject* table) {
    CheckNull(core, fontName, "fontName");
    CheckNull(core, fontStyle, "fontStyle");
    CheckNull(core, colorType, "colorType");
    CheckNull(core, table, "advancedAntiAliasingTable");
    auto* rows = reinterpret_cast<ZvmObject*>(table);
    // Raised before any C++ object with a destructor lives.
    if (!AllRows(core, rows))
        PlayerCoreOf(core)->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kWrongObjectError);
    ScriptPlayer* root = RootMovie(core);
    ScriptPlayer* movie = root;
    if (root != nullptr && root->GetDwzVersion() >= kCallersTableVersion)
        if (ScriptPlayer* caller = PlayerCoreOf(core)->RunningMovie()) movie = caller;
    CorePlayer* player = PlayerCoreOf(core)->player();
    DisplayList* display = player != nullptr ? player->GetDisplayList() : nullptr;
    const auto& caches = PlayerGlyphCaches(display);
    if (movie != nullptr && caches != nullptr) {
        // The rows go straight into the entry: no C++ object lives while the properties are read.
        CsmEntry& entry =
            caches->context.ResetMovieCsmEntry(MovieCsmTable(*movie), TextOf(fontName), StyleOf(fontStyle));
        const int32_t type = colorType->equalsLatin1("light") ? kLight : kDark;
        const uint32_t n = rows->getLengthProperty();
        for (uint32_t i = 0; i < n; ++i) {
            auto* row = static_cast<ZvmObject*>(atomPtr(rows->getUintProperty(i)));
            const double size = NumberProperty(core, row, "fontSize");
            const double inside = NumberProperty(core, row, "insideCutoff");
            const double outside = NumberProperty(core, row, "outsideCutoff");
            entry.rows.push_back(
                {static_cast<float>(size), type, static_cast<float>(inside), static_cast<float>(outside), 1.0f, 0, 0});
        }
    }
    RedrawText(core);
}

}  // namespace zvmglue
