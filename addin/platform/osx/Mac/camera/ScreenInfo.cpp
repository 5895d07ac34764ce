#include "platform/osx/Mac/camera/ScreenInfo.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace {

struct EncodingDepth {
    const char* encoding;
    int32_t depth;
};

// clang-format off
constexpr EncodingDepth kDepths[] = {
    {"--------RRRRRRRRGGGGGGGGBBBBBBBB", 32},
    {"-RRRRRGGGGGBBBBB", 16},
    {"-16R16G16B16", 64},
    {"--RRRRRRRRRRGGGGGGGGGGBBBBBBBBBB", 30},
    {"PPPPPPPP", 8},
    {"PPPP", 4},
    {"PP", 2},
    {"P", 1},
    {"-32FR32FG32FB32", 32},
    {"-16FR16FG16FB16", 16},
};
// clang-format on
constexpr int32_t kDefaultDepth = 32;

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int32_t Clamp32(int64_t value) {
    return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, value)));
}

class DesktopScreens final : public ScreenInfoProvider {
public:
    explicit DesktopScreens(std::shared_ptr<desktop::IDesktop> desktop) : m_desktop(std::move(desktop)) {}

    std::vector<ScreenInfo> GetScreens() override {
        std::vector<ScreenInfo> out;
        const auto displays = m_desktop->activeDisplays();
        for (size_t i = 0; i < displays.size(); ++i) out.push_back(Record(displays[i], i == 0));
        return out;
    }
    std::optional<ScreenInfo> GetMainScreen() override {
        const auto displays = m_desktop->activeDisplays();
        if (displays.empty()) return std::nullopt;
        return Record(displays.front(), true);
    }
    std::vector<ScreenInfo> GetScreensForRect(int32_t left, int32_t right, int32_t top, int32_t bottom) override {
        // As single-precision values, the way the window system's rectangles hold them.
        const float x = static_cast<float>(left), y = static_cast<float>(top);
        const float width = static_cast<float>(int64_t{right} - left),
                    height = static_cast<float>(int64_t{bottom} - top);
        std::vector<ScreenInfo> out;
        const auto displays = m_desktop->activeDisplays();
        for (size_t i = 0; i < displays.size(); ++i) {
            const desktop::Rect& b = displays[i].bounds;
            // Empty rectangles meet nothing; touching edges do not count.
            const bool meets = width > 0 && height > 0 && !b.empty() && x < float(b.x + b.width) &&
                               float(b.x) < x + width && y < float(b.y + b.height) && float(b.y) < y + height;
            if (meets) out.push_back(Record(displays[i], i == 0));
        }
        return out;
    }

private:
    ScreenInfo Record(const desktop::DisplayInfo& display, bool main) {
        const desktop::Rect& b = display.bounds;
        ScreenInfo info;
        info.left = Clamp32(b.x);
        info.right = Clamp32(b.x + b.width);
        info.top = Clamp32(b.y);
        info.bottom = Clamp32(b.y + b.height);
        info.visibleLeft = info.left;
        info.visibleRight = info.right;
        info.visibleTop = info.top;
        info.visibleBottom = info.bottom;
        // What the window manager's panels and docks leave of the display; a work area that
        // misses the display (another monitor's alone) leaves it whole.
        if (const std::optional<desktop::Rect> area = m_desktop->workArea()) {
            const int64_t left = std::max(b.x, area->x), right = std::min(b.x + b.width, area->x + area->width);
            const int64_t top = std::max(b.y, area->y), bottom = std::min(b.y + b.height, area->y + area->height);
            if (left < right && top < bottom) {
                info.visibleLeft = Clamp32(left);
                info.visibleRight = Clamp32(right);
                info.visibleTop = Clamp32(top);
                info.visibleBottom = Clamp32(bottom);
            }
        }
        // The menu bar sits at the top of the main display.
        if (main && m_desktop->menuBarVisible())
            info.visibleTop = std::max(
                info.visibleTop, Clamp32(std::min<int64_t>(b.y + m_desktop->statusBarThickness(), b.y + b.height)));
        info.colorDepth = DisplayColorDepth(*m_desktop, display.id);
        return info;
    }

    std::shared_ptr<desktop::IDesktop> m_desktop;
};

}  // namespace

std::unique_ptr<ScreenInfoProvider> ScreenInfoProvider::Create(std::shared_ptr<desktop::IDesktop> desktop) {
    return std::make_unique<DesktopScreens>(desktop != nullptr ? std::move(desktop) : desktop::IDesktop::system());
}

int32_t DisplayColorDepth(std::optional<std::string_view> encoding) {
    if (!encoding) return kDefaultDepth;
    for (const EncodingDepth& entry : kDepths)
        if (SameText(*encoding, entry.encoding)) return entry.depth;
    return kDefaultDepth;
}

int32_t DisplayColorDepth(desktop::IDesktop& desktop, desktop::DisplayId display) {
    const std::optional<std::string> encoding = desktop.pixelEncoding(display);
    return encoding ? DisplayColorDepth(std::string_view(*encoding)) : DisplayColorDepth(std::nullopt);
}
