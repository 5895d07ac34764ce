#pragma once
// The computer's displays as the script's Screen class reports them: each display's frame, the
// part of it not under the menu bar, and its colour depth, in global coordinates whose origin is
// the top-left corner of the first display, y growing downward. The colour depth also serves the
// screen grab.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "desktop/Desktop.h"

struct ScreenInfo {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    int32_t visibleLeft = 0, visibleRight = 0, visibleTop = 0, visibleBottom = 0;
    int32_t colorDepth = 0;
    bool operator==(const ScreenInfo&) const = default;
};

class ScreenInfoProvider {
public:
    virtual ~ScreenInfoProvider() = default;
    // Every display, the one with the menu bar first.
    virtual std::vector<ScreenInfo> GetScreens() = 0;
    virtual std::optional<ScreenInfo> GetMainScreen() = 0;
    // The displays whose frames intersect the rectangle, in display order.
    virtual std::vector<ScreenInfo> GetScreensForRect(int32_t left, int32_t right, int32_t top, int32_t bottom) = 0;

    // Over the desktop given, else the session's.
    static std::unique_ptr<ScreenInfoProvider> Create(std::shared_ptr<desktop::IDesktop> desktop = nullptr);
};

// Bits per pixel for a display mode's pixel encoding (the layout of one pixel, a character per
// bit: "R", "G", "B", "P" for a palette index, "-" unused); 32 without one or for any other.
int32_t DisplayColorDepth(std::optional<std::string_view> encoding);
int32_t DisplayColorDepth(desktop::IDesktop& desktop, desktop::DisplayId display);
