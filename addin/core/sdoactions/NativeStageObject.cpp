#include "core/sdoactions/NativeStageObject.h"

#include <cctype>
#include <cmath>
#include <string>
#include <strings.h>

#include "core/CorePlayer.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sobject/DisplayList.h"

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

constexpr int32_t kRedrawAll = 2;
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
    player->ResizeView(list, kRedrawAll);
}

}  // namespace

void StageDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    CorePlayer* player = in->Player();
    DisplayList* list = player != nullptr ? player->GetDisplayList() : nullptr;
    if (list == nullptr) return;
    const ScriptAtom arg = call->argc > 0 ? call->args[0] : ScriptAtom::Undefined();
    switch (call->methodId) {
    case kGetScaleMode: {
        const uint32_t mode = list->stageMode & DisplayList::kScaleModeMask;
        call->result = in->NewString(mode < std::size(kScaleModes) ? kScaleModes[mode] : "");
        return;
    }
    case kSetScaleMode: {
        if (call->argc < 1) return;
        const std::string name = in->ToString(arg);
        uint32_t mode = DisplayList::kShowAll;
        for (uint32_t m = 1; m < std::size(kScaleModes); ++m)
            if (strcasecmp(name.c_str(), kScaleModes[m]) == 0) mode = m;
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
        if (call->argc < 1) return;
        uint32_t bits = 0;
        for (char c : in->ToString(arg)) {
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
        if (call->argc < 1) return;
        const uint32_t value = AtomToUInt32(in, arg);
        // Only a stage that is not scaled takes a size from script.
        if (value < 1 || value > INT32_MAX || (list->stageMode & DisplayList::kScaleModeMask) != DisplayList::kNoScale)
            return;
        const bool width = call->methodId == kSetWidth;
        const int32_t w = width ? static_cast<int32_t>(value) : StageSide(list, true);
        const int32_t h = width ? StageSide(list, false) : static_cast<int32_t>(value);
        player->ResizeStage(w, h, width ? 0 : 1);
        return;
    }
    case kGetShowMenu: call->result = ScriptAtom::FromBoolean(list->showMenu); return;
    case kSetShowMenu: {
        if (call->argc < 1) return;
        const bool show = in->ToBoolean(arg);
        if (show == list->showMenu) return;
        list->showMenu = show;
        player->HandleFSCommand("FSCommand:showmenu", show ? "true" : "false", 0);
        return;
    }
    case kGetDisplayState: call->result = in->NewString(player->IsViewFullScreen() ? "fullScreen" : "normal"); return;
    case kSetDisplayState: {
        if (call->argc < 1) return;
        const std::string state = in->ToString(arg);
        if (strcasecmp(state.c_str(), "normal") == 0)
            player->SetViewFullScreen(false);
        else if (strcasecmp(state.c_str(), "fullScreen") == 0 && player->FullScreenPermitted() &&
                 !player->settingsDialogOpen)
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
        if (call->argc < 1 || player->IsViewFullScreen()) return;
        const auto field = [&](const char* name) {
            const double d = in->ToNumber(in->GetMember(arg, name));
            return std::isfinite(d) ? static_cast<int32_t>(std::fmax(std::fmin(d, INT32_MAX / 2), INT32_MIN / 2)) : 0;
        };
        SRECT r;
        const int32_t x = field("x"), y = field("y"), w = field("width"), h = field("height");
        r.xmin = x, r.xmax = x + w, r.ymin = y, r.ymax = y + h;
        // A rectangle turned inside out is none.
        if (r.xmax < r.xmin || r.ymax < r.ymin) SRECT::SetEmpty(&r);
        player->SetFullScreenRect(r);
        return;
    }
    case kGetFullScreenHeight:
    case kGetFullScreenWidth: call->result = in->Heap().FromInt(0); return;
    case kGetWmodeGPU: call->result = ScriptAtom::FromBoolean(false); return;
    default: return;
    }
}
