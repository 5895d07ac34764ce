#include "extensions/PaletteTypes.h"

#include <array>
#include <iterator>

namespace {
// Indexed by TPaletteIcons; the unnamed button and "none" have no name.
constexpr std::array<const wchar_t*, kPaletteNone> kIconNames = {
    L"back",     L"screenShare", L"microphone",    L"video",         L"attendee",
    L"chat",     L"notification", L"annotate",     L"stopShare",     L"maximize",
    L"resumeSharing", L"switchToMiniCtrl", L"", L"raiseHand"};
constexpr const char* kModeNames[] = {"fullPalette", "annotatePalette", "miniPalette", "switchPalette"};
constexpr const char* kMicModeNames[] = {"micDisabled", "micEnabled",     "micMuted",       "micConnected",
                                         "phone",       "phoneMuted",     "phoneConnected", "phoneDisabled"};
}  // namespace

TPaletteIcons paletteIconStrToIcon(const std::wstring& name) {
  if (name.empty()) return kPaletteNone;
  for (size_t i = 0; i < kIconNames.size(); ++i) {
    if (name == kIconNames[i]) return static_cast<TPaletteIcons>(i);
  }
  return kPaletteNone;
}

std::wstring paletteIconToStr(TPaletteIcons icon) {
  const int i = static_cast<int>(icon);
  return i >= 0 && i < static_cast<int>(kIconNames.size()) ? kIconNames[i] : L"";
}

TPalettePanelMode paletteModeFromName(const std::string& name) {
  for (size_t i = 0; i < std::size(kModeNames); ++i) {
    if (name == kModeNames[i]) return static_cast<TPalettePanelMode>(i);
  }
  return kFullPalette;
}

std::string paletteModeName(TPalettePanelMode mode) {
  const int i = static_cast<int>(mode);
  return i >= 0 && i < static_cast<int>(std::size(kModeNames)) ? kModeNames[i] : kModeNames[kFullPalette];
}

std::string micModeToString(TMicMode mode) {
  const int i = static_cast<int>(mode);
  return i >= 0 && i < static_cast<int>(std::size(kMicModeNames)) ? kMicModeNames[i] : kMicModeNames[micEnabled];
}
