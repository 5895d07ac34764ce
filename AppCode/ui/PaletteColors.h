// The colours the palettes paint their buttons with.
#pragma once

#include "mac/NSColor.h"

namespace palette_colors {
inline constexpr NSColor kWakeGrey = NSColor::fromBytes(56, 56, 56);
inline constexpr NSColor kSelectedGrey = NSColor::fromBytes(56, 56, 56);
inline constexpr NSColor kRestingGrey = NSColor::fromBytes(30, 30, 30);
inline constexpr NSColor kHoverGrey = NSColor::fromBytes(70, 70, 70);
inline constexpr NSColor kStopRed{0.875, 0.204, 0.133, 1};
inline constexpr NSColor kStopHoverRed{1, 0, 0, 1};
inline constexpr NSColor kPopoverGrey = NSColor::fromBytes(116, 116, 116);
inline constexpr NSColor kWhite{1, 1, 1, 1};
inline constexpr NSColor kLabelGrey{0.859, 0.859, 0.859, 1};
inline constexpr NSColor kArrowGrey = NSColor::fromBytes(245, 245, 245);
inline constexpr NSColor kDotRed = NSColor::fromBytes(227, 72, 80);
}  // namespace palette_colors
