#pragma once
// TextRenderer's class object: it holds the player's glyph-rendering settings that script
// changes (the anti-alias mode and the display mode), for the player's life.

#include <cstdint>

#include "zvmglue/host/StaticsOnlyClass.h"

class TextRendererClass final : public StaticsOnlyClass {
public:
    static constexpr int32_t kAntiAliasOff = 0;
    static constexpr int32_t kAntiAliasOn = 1;
    static constexpr int32_t kAntiAliasDefault = 999;
    static constexpr int32_t kDisplayCrt = 0;
    static constexpr int32_t kDisplayLcd = 1;
    // What this platform answers for its own display mode.
    static constexpr int32_t kPlatformDisplayMode = kDisplayLcd;
    static constexpr int32_t kDefaultMaxLevel = 4;

    explicit TextRendererClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);

    // The root movie's settings, kept here while no movie plays.
    int32_t antiAliasMode = kAntiAliasDefault;
    int32_t maxLevel = kDefaultMaxLevel;
    int32_t displayMode = kPlatformDisplayMode;
};
