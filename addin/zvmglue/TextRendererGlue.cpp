// TextRenderer's statics: the anti-alias mode, the display mode and the advanced anti-aliasing
// table's argument checks; a change redraws the player's text.
#include "zvmglue/TextRendererGlue.h"

#include "core/CorePlayer.h"
#include "core/sdisplay/EditTextAdvancedGlyphs.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "vm/core/String.h"
#include "zvmglue/PlayerToplevel.h"
#include "zvmglue/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

TextRendererClass* Renderer(ScriptObject* self) { return reinterpret_cast<TextRendererClass*>(self); }

void CheckNull(ZvmCore* core, String* value, const char* name) {
    PlayerCoreOf(core)->toplevel()->CheckNullArgument(value != nullptr ? value->toAtom() : kNullAtom, name);
}

// Text is drawn again with the new settings: the root of the player's display list changed.
void RedrawText(ZvmCore* core) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    DisplayList* display = player != nullptr ? player->GetDisplayList() : nullptr;
    if (display != nullptr && display->Root() != nullptr) display->Root()->Modify(SObject::kChangedDrawing);
}

}  // namespace

TextRendererClass::TextRendererClass(VTable* cvtable) : StaticsOnlyClass(cvtable) {}

ClassClosure* TextRendererClass::create(VTable* cvtable) { return createNative<TextRendererClass>(cvtable); }

namespace zvmglue {

String* TextRenderer_getAntiAliasType(ZvmCore* core, ScriptObject* self) {
    const int32_t mode = Renderer(self)->antiAliasMode;
    return core->internConstantString(mode == TextRendererClass::kAntiAliasDefault ? "default"
                                      : mode == TextRendererClass::kAntiAliasOn    ? "on"
                                                                                   : "off");
}

void TextRenderer_setAntiAliasType(ZvmCore* core, ScriptObject* self, String* value) {
    CheckNull(core, value, "antialiasType");
    Renderer(self)->antiAliasMode = value->equalsLatin1("on")        ? TextRendererClass::kAntiAliasOn
                                    : value->equalsLatin1("default") ? TextRendererClass::kAntiAliasDefault
                                                                     : TextRendererClass::kAntiAliasOff;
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

// No outline renderer of this player reads a movie's table yet: the arguments are checked and the
// text redrawn, the table itself is not kept.
void TextRenderer_setAdvancedAntiAliasingTable(ZvmCore* core, ScriptObject*, String* fontName, String* fontStyle,
                                               String* colorType, ScriptObject*) {
    CheckNull(core, fontName, "fontName");
    CheckNull(core, fontStyle, "fontStyle");
    CheckNull(core, colorType, "colorType");
    RedrawText(core);
}

}  // namespace zvmglue
