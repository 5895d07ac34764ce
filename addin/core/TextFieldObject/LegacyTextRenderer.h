#pragma once

#include <cstdint>

class ActionInterpreter;
struct NativeCallInfo;

// The legacy script's TextRenderer: the advanced anti-aliasing table setter and the display mode
// of the player's glyph renderer (lcd: subpixel glyphs; crt: grey).
constexpr int32_t kTextRendererClass = 2150;
enum TextRendererMethod : int32_t {
    kTextRendererSetTable = 0,
    kTextRendererSetTableChecked = 1,
    kTextRendererGetDisplayMode = 10,
    kTextRendererSetDisplayMode = 11,
};

void TextRendererDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
