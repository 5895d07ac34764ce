// Screen's natives: the displays of the session's desktop as records of nine numbers each.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/osx/Mac/camera/ScreenInfo.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

ScriptObject* Records(ZvmCore* core, const std::vector<ScreenInfo>& screens) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    ArrayObject* out = ArrayClass::newArray(host->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    for (const ScreenInfo& s : screens)
        for (const int32_t value : {s.left, s.right, s.top, s.bottom, s.visibleLeft, s.visibleRight, s.visibleTop,
                                    s.visibleBottom, s.colorDepth})
            out->push(core->doubleToAtom(value));
    return reinterpret_cast<ScriptObject*>(out);
}

// Round half to even, kept within 32 bits; not-a-number counts as 0.
int64_t Rounded(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::nearbyint(value);
    constexpr double kLimit = double(std::numeric_limits<int32_t>::max());
    return static_cast<int64_t>(std::fmax(-kLimit - 1, std::fmin(kLimit, r)));
}

int32_t Clamp32(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

namespace zvmglue {

ScriptObject* Screen__screens(ZvmCore* core, ScriptObject*) {
    return Records(core, ScreenInfoProvider::Create()->GetScreens());
}

ScriptObject* Screen__mainScreen(ZvmCore* core, ScriptObject*) {
    const auto main = ScreenInfoProvider::Create()->GetMainScreen();
    return Records(core, main ? std::vector<ScreenInfo>{*main} : std::vector<ScreenInfo>{});
}

ScriptObject* Screen__screensForRectangle(ZvmCore* core, ScriptObject*, double x, double y, double width,
                                          double height) {
    const int64_t left = Rounded(x), top = Rounded(y);
    const int64_t right = left + Rounded(width), bottom = top + Rounded(height);
    return Records(core, ScreenInfoProvider::Create()->GetScreensForRect(Clamp32(left), Clamp32(right), Clamp32(top),
                                                                         Clamp32(bottom)));
}

}  // namespace zvmglue
