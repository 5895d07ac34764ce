#include <cmath>
#include <string>

#include "core/sdisplay/DrawingCommandList.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeClipObject.h"
#include "core/splay/ScriptThread.h"

namespace {

enum DrawingMethod : int32_t {
    kCreateEmptyMovieClip = 0,
    kBeginFill = 1,
    kMoveTo = 3,
    kLineTo = 4,
    kCurveTo = 5,
    kLineStyle = 6,
    kEndFill = 7,
    kClear = 8,
    kGetScale9Grid = 12,
    kSetScale9Grid = 13,
};

constexpr double kTwipsPerPixel = 20.0;
// From this version alphas keep their fractions and lines take their style arguments.
constexpr int32_t kDrawingStyleVersion = 8;
constexpr uint32_t kNoFillColour = 0xFFFFFF;
constexpr double kDefaultAlpha = 100;

constexpr uint16_t kPixelHinting = 0x1;
constexpr uint16_t kNoScaleVertical = 0x2;
constexpr uint16_t kNoScaleHorizontal = 0x4;
constexpr uint16_t kNoScaleNone = 0x6;
constexpr uint16_t kCapsNone = 0x140;
constexpr uint16_t kCapsSquare = 0x280;
constexpr uint16_t kJointBevel = 0x10;
constexpr uint16_t kJointMiter = DrawingCommandList::kMiterJoint;
constexpr int32_t kDefaultMiter = 3 * 256;  // 8.8 fixed point

ScriptAtom Arg(const NativeCallInfo* call, int32_t i) {
    return i < call->argc ? call->args[i] : ScriptAtom::Undefined();
}

// A coordinate in pixels as twips, truncated; NaN is 0.
int32_t Twips(ActionInterpreter* in, ScriptAtom value) {
    const double d = std::trunc(in->ToNumber(value) * kTwipsPerPixel);
    if (std::isnan(d)) return 0;
    return static_cast<int32_t>(std::fmax(std::fmin(d, double{INT32_MAX}), double{INT32_MIN}));
}

double Alpha(ActionInterpreter* in, const NativeCallInfo* call, int32_t index) {
    if (call->argc <= index) return kDefaultAlpha;
    if (in->Version() < kDrawingStyleVersion) return AtomToUInt32(in, call->args[index]);
    return in->ToNumber(call->args[index]);
}

uint16_t LineStyleBits(ActionInterpreter* in, const NativeCallInfo* call) {
    uint16_t bits = in->ToBoolean(Arg(call, 3)) ? kPixelHinting : 0;
    const std::string scale = call->argc > 4 ? in->ToString(call->args[4]) : "";
    if (scale == "vertical") bits |= kNoScaleVertical;
    if (scale == "horizontal") bits |= kNoScaleHorizontal;
    if (scale == "none") bits |= kNoScaleNone;
    const std::string caps = call->argc > 5 ? in->ToString(call->args[5]) : "";
    if (caps == "none") bits |= kCapsNone;
    if (caps == "square") bits |= kCapsSquare;
    const std::string joint = call->argc > 6 ? in->ToString(call->args[6]) : "";
    if (joint == "bevel") bits |= kJointBevel;
    if (joint == "miter") bits |= kJointMiter;
    return bits;
}

void LineStyle(ActionInterpreter* in, const NativeCallInfo* call, SObject* node, DrawingCommandList* list) {
    const ScriptAtom thickness = Arg(call, 0);
    const bool noLine = call->argc < 1 || thickness.IsUndefined();
    const double width = noLine ? 0 : std::trunc(in->ToNumber(thickness));
    const int32_t pixels = std::isfinite(width) ? static_cast<int32_t>(std::fmax(std::fmin(width, 1e6), -1e6)) : 0;
    const uint32_t colour = call->argc > 1 ? AtomToUInt32(in, call->args[1]) : 0;
    uint16_t bits = 0;
    if (in->Version() >= kDrawingStyleVersion && call->argc >= 4) bits = LineStyleBits(in, call);
    int32_t miter = 0;
    if (in->Version() >= kDrawingStyleVersion && call->argc > 7) {
        const double m = std::trunc(in->ToNumber(call->args[7]) * 256);
        miter = std::isfinite(m) ? static_cast<int32_t>(static_cast<uint16_t>(static_cast<int64_t>(m))) : 0;
    } else if (bits & kJointMiter) {
        miter = kDefaultMiter;
    }
    list->LineStyle(node, pixels, colour, noLine, bits, Alpha(in, call, 2), miter);
}

}  // namespace

void ClipDrawingDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    ScriptThread* clip = in->ResolveClip(call->thisAtom);
    if (clip == nullptr || clip->RootObject() == nullptr) return;
    if (call->methodId == kCreateEmptyMovieClip) {
        AttachClip(in, call, kAttachEmpty, clip);
        return;
    }
    SObject* node = clip->RootObject();
    switch (call->methodId) {
    case kBeginFill: {
        const ScriptAtom colour = Arg(call, 0);
        const bool noFill = call->argc < 1 || colour.IsUndefined();
        DrawingCommandList::Ensure(node)->BeginFill(node, noFill ? kNoFillColour : AtomToUInt32(in, colour), noFill,
                                                    Alpha(in, call, 1));
        return;
    }
    case kMoveTo:
    case kLineTo: {
        if (call->argc < 2) return;
        const int32_t x = Twips(in, call->args[0]), y = Twips(in, call->args[1]);
        DrawingCommandList* list = DrawingCommandList::Ensure(node);
        if (call->methodId == kMoveTo)
            list->MoveTo(node, x, y);
        else
            list->LineTo(node, x, y);
        return;
    }
    case kCurveTo: {
        if (call->argc < 4) return;
        DrawingCommandList::Ensure(node)->CurveTo(node, Twips(in, call->args[0]), Twips(in, call->args[1]),
                                                  Twips(in, call->args[2]), Twips(in, call->args[3]));
        return;
    }
    case kLineStyle: LineStyle(in, call, node, DrawingCommandList::Ensure(node)); return;
    case kEndFill: DrawingCommandList::Ensure(node)->EndFill(node); return;
    case kClear: DrawingCommandList::Ensure(node)->Clear(node); return;
    case kGetScale9Grid: {
        const SRECT& g = SObjectAuxiliaryData::Read(node).scale9Grid;
        if (SRECT::IsEmpty(g)) return;
        // Whole pixels, as the grid was given.
        const auto pixels = [](int64_t twips) { return static_cast<int32_t>(twips / 20); };
        call->result = NewScriptRectangle(in, clip, pixels(g.xmin), pixels(g.ymin), pixels(int64_t{g.xmax} - g.xmin),
                                          pixels(int64_t{g.ymax} - g.ymin));
        return;
    }
    case kSetScale9Grid: SetScale9Grid(in, node, call); return;
    default: return;
    }
}
