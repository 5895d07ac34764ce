#include "core/sdoactions/NativeStageObject.h"

#include <cctype>
#include <cmath>
#include <string>
#include <strings.h>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/GPUCompositor.h"
#include "core/PlayerHost/View.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeCallerGuard.h"
#include "core/sdoactions/NativeClipMembers.h"
#include "core/sdoactions/StageScreenSize.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"

namespace {

enum StageMethod : int32_t {
    kGetScaleMode = 1,
    kSetScaleMode,
    kGetAlign,
    kSetAlign,
    kGetWidth,
    kSetWidth,
    kGetHeight,
    kSetHeight,
    kGetShowMenu,
    kSetShowMenu,
    kGetDisplayState,
    kSetDisplayState,
    kGetFullScreenSourceRect = 100,
    kSetFullScreenSourceRect,
    kGetFullScreenHeight,
    kSetFullScreenHeight,
    kGetFullScreenWidth,
    kSetFullScreenWidth,
    kGetWmodeGPU,
    kSetWmodeGPU,
};

constexpr const char* kScaleModes[] = {"showAll", "noBorder", "exactFit", "noScale"};

struct AlignLetter {
    char letter;
    uint32_t bit;
};
// The order letters are read back in.
constexpr AlignLetter kAlignLetters[] = {{'L', DisplayList::kAlignLeft},
                                         {'T', DisplayList::kAlignTop},
                                         {'R', DisplayList::kAlignRight},
                                         {'B', DisplayList::kAlignBottom}};
constexpr uint32_t kAlignBits =
    DisplayList::kAlignLeft | DisplayList::kAlignRight | DisplayList::kAlignTop | DisplayList::kAlignBottom;

int32_t StageSide(const DisplayList* list, bool width) { return list != nullptr ? list->StageSize(!width) : 0; }

void SetMode(CorePlayer* player, DisplayList* list, uint32_t mode) {
    if (mode == list->stageMode) return;
    list->stageMode = mode;
    player->ResizeView(list, CorePlayer::kRedrawAll);
}

bool IsSetter(int32_t methodId) {
    return methodId == kSetScaleMode || methodId == kSetAlign || methodId == kSetWidth || methodId == kSetHeight ||
           methodId == kSetShowMenu || methodId == kSetDisplayState || methodId == kSetFullScreenSourceRect ||
           methodId == kSetFullScreenHeight || methodId == kSetFullScreenWidth || methodId == kSetWmodeGPU;
}

// The stage is the root movie's: only running code that may script that movie changes it; without
// a running context or a root movie nobody may.
bool MayChangeStage(ActionInterpreter* in, CorePlayer* player) {
    ScriptPlayer* root = player->RootMovie();
    return root != nullptr && in->RunningContext() != nullptr && player->GetRootSecurityContext() != nullptr &&
           MayScriptClip(in, root);
}

// The calling timeline's own display list, else the player's main one.
DisplayList* CallersDisplayList(ActionInterpreter* in, CorePlayer* player) {
    ScriptThread* caller = in->CallingTimeline();
    DisplayList* own = caller != nullptr ? caller->GetDisplayList() : nullptr;
    return own != nullptr ? own : player->GetDisplayList();
}

bool RendersOnGpu(const CorePlayer* player) {
    const View* view = player->GetView();
    GPUCompositor* surface = view != nullptr ? view->GetScreenSurface() : nullptr;
    return surface != nullptr && surface->IsGPUComposited() != 0;
}

bool FullScreenForbidden(const CorePlayer* player) {
    return player->globals() != nullptr && player->globals()->settings().fullScreenDisable;
}

// A setter's argument, converted before anything of the stage is read: the conversion may run
// script (valueOf, toString, getters).
struct SetterValue {
    std::string text;
    uint32_t number = 0;
    bool flag = false;
    int32_t rect[4] = {};  // x, y, width, height of the full-screen source
};

SetterValue ConvertSetterArgument(ActionInterpreter* in, int32_t methodId, ScriptAtom arg) {
    SetterValue value;
    switch (methodId) {
    case kSetScaleMode:
    case kSetAlign:
    case kSetDisplayState: value.text = in->ToString(arg); break;
    case kSetWidth:
    case kSetHeight: value.number = AtomToUInt32(in, arg); break;
    case kSetShowMenu: value.flag = in->ToBoolean(arg); break;
    case kSetFullScreenSourceRect: {
        const char* const names[] = {"x", "y", "width", "height"};
        for (int i = 0; i < 4; ++i) {
            const double d = in->ToNumber(in->GetMember(arg, names[i]));
            value.rect[i] =
                std::isfinite(d) ? static_cast<int32_t>(std::fmax(std::fmin(d, INT32_MAX / 2), INT32_MIN / 2)) : 0;
        }
        break;
    }
    default: break;
    }
    return value;
}

}  // namespace

void StageDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    CorePlayer* player = in->Player();
    if (player == nullptr) return;
    const ScriptAtom arg = call->argc > 0 ? call->args[0] : ScriptAtom::Undefined();
    SetterValue value;
    if (IsSetter(call->methodId)) {
        if (call->argc < 1) return;
        const NativeCallerGuard caller(in);
        value = ConvertSetterArgument(in, call->methodId, arg);
        if (caller.Died() || !MayChangeStage(in, player)) return;
    }
    DisplayList* list = CallersDisplayList(in, player);
    if (list == nullptr) return;
    switch (call->methodId) {
    case kGetScaleMode: {
        const uint32_t mode = list->stageMode & DisplayList::kScaleModeMask;
        call->result = in->NewString(mode < std::size(kScaleModes) ? kScaleModes[mode] : "");
        return;
    }
    case kSetScaleMode: {
        uint32_t mode = DisplayList::kShowAll;
        for (uint32_t m = 1; m < std::size(kScaleModes); ++m)
            if (strcasecmp(value.text.c_str(), kScaleModes[m]) == 0) mode = m;
        SetMode(player, list, (list->stageMode & ~DisplayList::kScaleModeMask) | mode);
        return;
    }
    case kGetAlign: {
        std::string text;
        for (const AlignLetter& a : kAlignLetters)
            if (list->stageMode & a.bit) text += a.letter;
        call->result = in->NewString(text);
        return;
    }
    case kSetAlign: {
        uint32_t bits = 0;
        for (char c : value.text) {
            const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            for (const AlignLetter& a : kAlignLetters)
                if (upper == a.letter) bits |= a.bit;
        }
        SetMode(player, list, (list->stageMode & ~kAlignBits) | bits);
        return;
    }
    case kGetWidth:
    case kGetHeight: call->result = in->Heap().FromInt(StageSide(list, call->methodId == kGetWidth)); return;
    case kSetWidth:
    case kSetHeight: {
        const uint32_t size = value.number;
        // Only a stage that is not scaled takes a size from script.
        if (size < 1 || size > INT32_MAX || (list->stageMode & DisplayList::kScaleModeMask) != DisplayList::kNoScale)
            return;
        const bool width = call->methodId == kSetWidth;
        const int32_t w = width ? static_cast<int32_t>(size) : StageSide(list, true);
        const int32_t h = width ? StageSide(list, false) : static_cast<int32_t>(size);
        player->ResizeStage(w, h, width ? 0 : 1);
        return;
    }
    case kGetShowMenu: call->result = ScriptAtom::FromBoolean(list->showMenu); return;
    case kSetShowMenu: {
        const bool show = value.flag;
        if (show == list->showMenu) return;
        list->showMenu = show;
        player->HandShowMenuToPlatform(show, 0);
        return;
    }
    case kGetDisplayState:
        if (player->GetView() != nullptr)
            call->result = in->NewString(player->IsViewFullScreen() ? "fullScreen" : "normal");
        return;
    case kSetDisplayState: {
        const char* state = value.text.c_str();
        if (strcasecmp(state, "normal") == 0)
            player->SetViewFullScreen(false);
        else if (strcasecmp(state, "fullScreen") == 0 && player->FullScreenPermitted() && !player->settingsDialogOpen &&
                 !FullScreenForbidden(player))
            player->SetViewFullScreen(true);
        return;
    }
    case kGetFullScreenSourceRect: {
        const SRECT& r = player->fullScreenRect;
        if (SRECT::IsEmpty(r)) {
            call->result = ScriptAtom::Null();
            return;
        }
        ScriptObject* o = in->NewObject();
        const std::pair<const char*, int32_t> fields[] = {
            {"xMin", r.xmin}, {"xMax", r.xmax}, {"yMin", r.ymin}, {"yMax", r.ymax}};
        for (auto [name, value] : fields)
            in->SetMember(ScriptAtom::FromObjectPtr(o), in->Heap().Intern(name), in->Heap().FromInt(value));
        call->result = ScriptAtom::FromObjectPtr(o);
        return;
    }
    case kSetFullScreenSourceRect: {
        if (player->IsViewFullScreen()) return;
        SRECT r;
        const int32_t x = value.rect[0], y = value.rect[1], w = value.rect[2], h = value.rect[3];
        r.xmin = x, r.xmax = x + w, r.ymin = y, r.ymax = y + h;
        // A rectangle turned inside out is none.
        if (r.xmax < r.xmin || r.ymax < r.ymin) SRECT::SetEmpty(&r);
        player->SetFullScreenRect(r);
        return;
    }
    case kGetFullScreenHeight:
    case kGetFullScreenWidth:
        call->result = in->Heap().FromNumber(StageScreenSize(player, call->methodId == kGetFullScreenHeight));
        return;
    case kGetWmodeGPU: call->result = ScriptAtom::FromBoolean(RendersOnGpu(player)); return;
    default: return;
    }
}

uint32_t StageScreenSize(CorePlayer* player, bool height) {
    View* view = player != nullptr ? player->GetView() : nullptr;
    DisplayList* display = player != nullptr ? player->GetDisplayList() : nullptr;
    if (view == nullptr || display == nullptr) return 0;
    const SRECT screen = view->GetScreenRect();
    if (SRECT::IsEmpty(screen)) return 0;
    const int64_t pixels = height ? int64_t{screen.ymax} - screen.ymin : int64_t{screen.xmax} - screen.xmin;
    const float scale = display->m_contentScale > 0 ? display->m_contentScale : 1.0f;
    const float size = std::nearbyint(static_cast<float>(pixels) / scale);
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}
