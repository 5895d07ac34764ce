// The names under which the page and the browser process know the palette's buttons, forms and
// microphone states.
#pragma once

#include "extensions/ExtensionTypes.h"
#include "ui/UiServices.h"

#include <string>

// The palette's form.
enum TPalettePanelMode : int {
  kFullPalette = 0,
  kAnnotatePalette = 1,
  kMiniPalette = 2,
  kSwitchPalette = 3,
};

// Exact, case-sensitive button names; any other name gives kPaletteNone.
TPaletteIcons paletteIconStrToIcon(const std::wstring& name);
// The empty name for kPaletteUnnamed12, kPaletteNone and values outside the table.
std::wstring paletteIconToStr(TPaletteIcons icon);

// An empty or unknown name is the full palette; a value outside the table is named "fullPalette".
TPalettePanelMode paletteModeFromName(const std::string& name);
std::string paletteModeName(TPalettePanelMode mode);

// A value outside the table is named "micEnabled" (stringToMicMode is the reverse).
std::string micModeToString(TMicMode mode);
