#pragma once

#include "core/saffron/SaffronContext.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"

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
