// The player's render quality: the antialiasing level and the bitmap switches, set by name.
#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerFrameHooks.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kFullScreenMaxSide = 2880;
constexpr int32_t kFullScreenMinWidth = 302;
constexpr int32_t kFullScreenMinHeight = 74;

// Limits one side: at or above the largest it becomes the largest, at or below min - 1 it is min.
void LimitSide(int32_t low, int32_t* high, int32_t minimum) {
    const int64_t side = static_cast<int64_t>(*high) - low;
    if (side >= kFullScreenMaxSide)
        *high = low + kFullScreenMaxSide;
    else if (side <= minimum - 1)
        *high = low + minimum;
}

struct QualityName {
    const char* name;
    int32_t level;
    bool automatic;
    bool best;
    bool linear;
};

constexpr QualityName kQualities[] = {
    {"LOW", 0, false, false, false},     {"MEDIUM", 1, false, false, false},    {"HIGH", 2, false, false, false},
    {"AUTOLOW", 0, true, false, false},  {"AUTOMEDIUM", 1, true, false, false}, {"AUTOHIGH", 2, true, false, false},
    {"BEST", 2, false, true, false},     {"8X8", 3, false, true, false},        {"16X16", 4, false, true, false},
    {"8X8LINEAR", 3, false, true, true}, {"16X16LINEAR", 4, false, true, true},
};

// ASCII letters only: the names are ASCII, and no locale may fold another letter onto them.
bool SameIgnoringAsciiCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

}  // namespace

void CorePlayer::SetQualityFields(int32_t level, bool bestQuality, bool automatic, bool linear) {
    quality = level;
    best = bestQuality;
    autoQuality = automatic;
    linearQuality = linear;
}

bool CorePlayer::SetQuality(const char* name) {
    if (name == nullptr) return false;
    for (const QualityName& entry : kQualities) {
        if (!SameIgnoringAsciiCase(entry.name, name)) continue;
        SetQualityFields(entry.level, entry.best, entry.automatic, entry.linear);
        if (displayList != nullptr) ResizeView(displayList, kRedrawAll);
        return true;
    }
    return false;
}

const char* CorePlayer::GetQualityName() const {
    switch (quality) {
    case 0: return "LOW";
    case 1: return "MEDIUM";
    case 2: return best ? "BEST" : "HIGH";
    case 3: return "8X8";
    case 4: return "16X16";
    default: return nullptr;
    }
}

void CorePlayer::ToggleQuality(DisplayList* display) {
    SetQualityFields(quality == kQualityHigh ? kQualityLow : kQualityHigh, best, false, false);
    if (display != nullptr) ResizeView(display, kRedrawAll);
}

void CorePlayer::SetFullScreenRect(const SRECT& rect) {
    PlayerTrace("fullscreen: CorePlayer::SetFullScreenRect rect=%d,%d,%d,%d\n", rect.xmin, rect.ymin, rect.xmax,
                rect.ymax);
    const SRECT previous = fullScreenRect;
    fullScreenRect = rect;
    if (!SRECT::IsEmpty(fullScreenRect)) {
        // In 64 bits: a side from content may be anything; the rectangle sizes a buffer.
        if (fullScreenRect.xmin > INT32_MAX - kFullScreenMaxSide) fullScreenRect.xmin = INT32_MAX - kFullScreenMaxSide;
        if (fullScreenRect.ymin > INT32_MAX - kFullScreenMaxSide) fullScreenRect.ymin = INT32_MAX - kFullScreenMaxSide;
        LimitSide(fullScreenRect.xmin, &fullScreenRect.xmax, kFullScreenMinWidth);
        LimitSide(fullScreenRect.ymin, &fullScreenRect.ymax, kFullScreenMinHeight);
    }
    if (!IsViewFullScreen()) return;
    if (previous.xmin == fullScreenRect.xmin && previous.xmax == fullScreenRect.xmax &&
        previous.ymin == fullScreenRect.ymin && previous.ymax == fullScreenRect.ymax)
        return;
    if (displayList != nullptr) ResizeView(displayList, kRedrawAll);
    UpdateViewBuffer();
}

bool CorePlayer::IsViewFullScreen() {
    PlayerHostServices* host = s_host.load();
    return m_view != nullptr && host != nullptr && host->IsFullScreen(m_view);
}

void CorePlayer::UpdateViewBuffer() {
    PlayerHostServices* host = s_host.load();
    if (m_view != nullptr && host != nullptr) host->UpdateBuffer(m_view);
}

bool CorePlayer::DispatchFullScreenChange(bool fullScreen, bool interactive) {
    if (frameHooks != nullptr) frameHooks->OnFullScreen(fullScreen, interactive);
    return false;
}

bool CorePlayer::DispatchStageResize() {
    if (frameHooks != nullptr) frameHooks->OnStageResize();
    return false;
}
