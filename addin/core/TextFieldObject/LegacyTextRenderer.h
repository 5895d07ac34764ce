#pragma once

#include <cstdint>

class ActionInterpreter;
struct NativeCallInfo;

// The legacy script's TextRenderer: the root movie's advanced anti-aliasing table, the override of
// its text objects' own anti-aliasing type (the calling clip's movie when setting), its renderer
// level, and the display mode of the player's glyph renderer (lcd: subpixel glyphs; crt: grey).
constexpr int32_t kTextRendererClass = 2150;
// The second number of the same class: native code reaches the procedure by it too.
constexpr int32_t kTextRendererSecondClass = 2151;
enum TextRendererMethod : int32_t {
    kTextRendererSetTable = 0,
    kTextRendererSetTableChecked = 1,
    kTextRendererGetOverride = 2,
    kTextRendererSetOverride = 3,
    kTextRendererGetMaxLevel = 4,
    kTextRendererSetMaxLevel = 5,
    kTextRendererGetDisplayMode = 10,
    kTextRendererSetDisplayMode = 11,
};

void TextRendererDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
