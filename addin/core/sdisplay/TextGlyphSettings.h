#pragma once

#include "core/saffron/SaffronContext.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"

class ScriptPlayer;
class SObject;

// A text object's glyph settings as the display list keeps them (for a field: normal
// anti-aliasing, grid fitting not given, until script changes them).
struct TextObjectGlyphRenderer final : ObjectGlyphRenderer {
    TextLineGlyphRenderer settings;
};

// The object's settings, made on first need.
TextLineGlyphRenderer* GlyphSettingsOf(SObject* object);
// The object's settings without making them: null when it has none.
const TextLineGlyphRenderer* FindGlyphSettings(const SObject* object);
// The movie that defined a text object, whose anti-aliasing override and cutoff table apply to its
// text: its character's movie; a field script made, the movie of the tree it stands in.
const ScriptPlayer* TextObjectMovie(const SObject* object);
// The anti-aliasing type the object reports and draws with: its movie's override when set, else
// its own.
int32_t ReportedAntiAliasType(const SObject* object, const TextLineGlyphRenderer& settings, int movieVersion);
