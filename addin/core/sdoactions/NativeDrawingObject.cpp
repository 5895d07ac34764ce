#include <cmath>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/mcbmpcache/ShownBitmap.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeArguments.h"
#include "core/sdoactions/NativeBitmapData.h"
#include "core/sdoactions/NativeCallerGuard.h"
#include "core/sdoactions/NativeClipObject.h"
#include "core/sdoactions/NativeGeometryValues.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

namespace {

enum DrawingMethod : int32_t {
    kCreateEmptyMovieClip = 0,
    kBeginFill = 1,
    kBeginGradientFill = 2,
    kMoveTo = 3,
    kLineTo = 4,
    kCurveTo = 5,
    kLineStyle = 6,
    kEndFill = 7,
    kClear = 8,
    kLineGradientStyle = 9,
    kBeginMeshFill = 10,
    kBeginBitmapFill = 11,
    kGetScale9Grid = 12,
    kSetScale9Grid = 13,
};

constexpr double kTwipsPerPixel = 20.0;
// Where the assertion beginMeshFill logs places itself.
constexpr char kMeshFillSource[] = "core/sdoactions/NativeDrawingObject";
constexpr int kMeshFillLine = 3620;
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

// The clip's node once a native's arguments are converted: a conversion may run script that
// removes the clip or the calling timeline (then null), or removes the clip and makes another at
// its path.
SObject* LiveNode(ActionInterpreter* in, const NativeCallInfo* call, const NativeCallerGuard& caller) {
    if (caller.Died()) return nullptr;
    ScriptThread* clip = in->ResolveClip(call->thisAtom);
    return clip != nullptr ? clip->RootObject() : nullptr;
}

void LineStyle(ActionInterpreter* in, const NativeCallInfo* call, const NativeCallerGuard& caller) {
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
    const double alpha = Alpha(in, call, 2);
    SObject* node = LiveNode(in, call, caller);
    if (node == nullptr) return;
    DrawingCommandList::Ensure(node)->LineStyle(node, pixels, colour, noLine, bits, alpha, miter);
}

// Gradient kinds, as the movie format's fill styles number them.
constexpr uint16_t kLinearGradient = 0x10;
constexpr uint16_t kRadialGradient = 0x12;
constexpr uint32_t kSpreadReflect = 0x800;
constexpr uint32_t kSpreadRepeat = 0x1000;
constexpr uint32_t kInterpolateLinearRGB = 0x200;
constexpr uint32_t kMaxStopsBefore8 = 8;
constexpr uint32_t kMaxStops = 16;
// The gradient square is 32768 twips wide.
constexpr double kGradientUnit = kTwipsPerPixel / 32768.0;

double NumberMember(ActionInterpreter* in, ScriptAtom object, const char* name) {
    return in->ToNumber(in->GetMember(object, name));
}

// The gradient's matrix from a box ({matrixType, x, y, w, h, r}) or from a, b, c, d, tx, ty; false
// when the object has neither. Older content keeps it in 16.16 fixed point.
bool GradientMatrix(ActionInterpreter* in, ScriptAtom box, GeomMatrix* out) {
    CorePlayer* player = in->Player();
    out->kind = player != nullptr && player->UsesDwz8Rules() ? GeomMatrix::kFloat : GeomMatrix::kFixed;
    if (!in->GetMember(box, "matrixType").IsUndefined()) {
        const double x = NumberMember(in, box, "x"), y = NumberMember(in, box, "y");
        const double w = NumberMember(in, box, "w"), h = NumberMember(in, box, "h");
        const double r = NumberMember(in, box, "r");
        const double sx = w * kGradientUnit, sy = h * kGradientUnit;
        const double cosR = std::cos(r), sinR = std::sin(r);
        out->Set(sx * cosR, sx * sinR, -sy * sinR, sy * cosR, Twips(in, in->NewNumber(x + w / 2)),
                 Twips(in, in->NewNumber(y + h / 2)));
        return true;
    }
    if (in->GetMember(box, "a").IsUndefined()) return false;
    out->Set(NumberMember(in, box, "a") * kGradientUnit, NumberMember(in, box, "b") * kGradientUnit,
             NumberMember(in, box, "c") * kGradientUnit, NumberMember(in, box, "d") * kGradientUnit,
             Twips(in, in->GetMember(box, "tx")), Twips(in, in->GetMember(box, "ty")));
    return true;
}

void GradientFill(ActionInterpreter* in, const NativeCallInfo* call, bool lineStyle, const NativeCallerGuard& caller) {
    const bool dwz8 = in->Version() >= kDrawingStyleVersion;
    if (call->argc < 1 || call->args[0].IsUndefined()) {
        SObject* node = LiveNode(in, call, caller);
        if (node == nullptr) return;
        GeomMatrix identity;
        DrawingCommandList::Ensure(node)->BeginGradientFill(node, kLinearGradient, 0, nullptr, nullptr, nullptr,
                                                            identity, true, 0, lineStyle);
        return;
    }
    if (dwz8 ? (call->argc < 5 || call->argc > 8) : call->argc != 5) return;
    const std::string type = in->ToString(call->args[0]);
    if (type != "linear" && type != "radial") return;
    const ScriptAtom colours = call->args[1], alphas = call->args[2], ratios = call->args[3], box = call->args[4];
    if (!colours.IsObject() || !alphas.IsObject() || !ratios.IsObject() || !box.IsObject()) return;
    const double length = NumberMember(in, colours, "length");
    if (!(length >= 0) || NumberMember(in, alphas, "length") != length || NumberMember(in, ratios, "length") != length)
        return;
    const uint32_t count = static_cast<uint32_t>(std::fmin(length, dwz8 ? kMaxStops : kMaxStopsBefore8));
    uint32_t c[kMaxStops] = {}, q[kMaxStops] = {};
    double a[kMaxStops] = {};
    const auto whole = [&](ScriptAtom v) {
        const double d = v.IsNumber() ? std::trunc(v.GetNumber()) : 0;
        return std::isfinite(d) ? static_cast<uint32_t>(static_cast<int64_t>(std::fmax(std::fmin(d, 4e9), -4e9))) : 0u;
    };
    for (uint32_t i = 0; i < count; ++i) {
        const std::string index = std::to_string(i);
        const ScriptAtom ci = in->GetMember(colours, index.c_str()), ai = in->GetMember(alphas, index.c_str()),
                         ri = in->GetMember(ratios, index.c_str());
        c[i] = dwz8 ? static_cast<uint32_t>(ColorFromAtom(in, ci)) : whole(ci);
        q[i] = dwz8 ? static_cast<uint32_t>(ColorFromAtom(in, ri)) : whole(ri);
        a[i] = dwz8 ? in->ToNumber(ai) : static_cast<int32_t>(whole(ai));
    }
    uint32_t flags = 0;
    const std::string spread = call->argc > 5 ? in->ToString(call->args[5]) : "";
    if (spread == "reflect") flags |= kSpreadReflect;
    if (spread == "repeat") flags |= kSpreadRepeat;
    if (call->argc > 6 && in->ToString(call->args[6]) == "linearRGB") flags |= kInterpolateLinearRGB;
    if (type == "radial" && call->argc == 8) {
        const double f = std::trunc(in->ToNumber(call->args[7]) * 255);
        const int32_t focal = std::isnan(f) ? 0 : static_cast<int32_t>(std::fmax(std::fmin(f, 255), -255));
        flags |= static_cast<uint32_t>(focal) & 0x1FF;
    }
    GeomMatrix matrix;
    if (!GradientMatrix(in, box, &matrix)) return;
    SObject* node = LiveNode(in, call, caller);
    if (node == nullptr) return;
    DrawingCommandList::Ensure(node)->BeginGradientFill(node, type == "linear" ? kLinearGradient : kRadialGradient,
                                                        count, c, a, q, matrix, false, flags, lineStyle);
}

// beginBitmapFill(bitmap[, matrix, repeat, smoothing]): a fill of a BitmapData's pixels, one bitmap
// pixel to 20 twips before the matrix. Its arguments are converted before the clip is looked up.
void BitmapFill(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->argc < 1) return;
    {
        NativeCallerGuard guard(in);
        ResolveClipPathArg(in, in->CallingTimeline(), &call->args[0]);
        if (call->argc > 1) SnapshotMatrixArg(in, &call->args[1]);
        if (guard.Died()) return;
    }
    ScriptThread* clip = in->ResolveClip(call->thisAtom);
    BitmapDataStore* store = GetBitmapData(call->args[0]);
    if (clip == nullptr || clip->RootObject() == nullptr || store == nullptr || !store->HasContent()) return;
    GeomMatrix read;
    const bool given = call->argc >= 2 && ReadMatrix(in, call->args[1], true, &read);
    GeomMatrix matrix;
    matrix.kind = GeomMatrix::kFloat;
    if (given)
        matrix.Set(read.GetA() * kTwipsPerPixel, read.GetB() * kTwipsPerPixel, read.GetC() * kTwipsPerPixel,
                   read.GetD() * kTwipsPerPixel, read.tx, read.ty);
    else
        matrix.Set(kTwipsPerPixel, 0, 0, kTwipsPerPixel, 0, 0);
    const bool repeat = call->argc < 3 || in->ToBoolean(call->args[2]);
    const bool smoothing = call->argc > 3 && in->ToBoolean(call->args[3]);
    SObject* node = clip->RootObject();
    auto pixels = std::make_unique<ShownBitmap>(node);
    pixels->Show(store);
    DrawingCommandList::Ensure(node)->BeginBitmapFill(node, std::move(pixels), matrix, !repeat, smoothing, false);
}

}  // namespace

void ClipDrawingDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    ScriptThread* clip = in->ResolveClip(call->thisAtom);
    if (clip == nullptr || clip->RootObject() == nullptr) return;
    if (call->methodId == kCreateEmptyMovieClip) {
        AttachClip(in, call, kAttachEmpty, clip);
        return;
    }
    if (call->methodId == kBeginBitmapFill) {
        BitmapFill(in, call);
        return;
    }
    // Each command converts its arguments before it finds the clip's node (LiveNode).
    const NativeCallerGuard caller(in);
    SObject* node = clip->RootObject();
    switch (call->methodId) {
    case kBeginFill: {
        const ScriptAtom colour = Arg(call, 0);
        const bool noFill = call->argc < 1 || colour.IsUndefined();
        const uint32_t rgb = noFill ? kNoFillColour : AtomToUInt32(in, colour);
        const double alpha = Alpha(in, call, 1);
        if ((node = LiveNode(in, call, caller)) == nullptr) return;
        DrawingCommandList::Ensure(node)->BeginFill(node, rgb, noFill, alpha);
        return;
    }
    case kMoveTo:
    case kLineTo: {
        if (call->argc < 2) return;
        const int32_t x = Twips(in, call->args[0]), y = Twips(in, call->args[1]);
        if ((node = LiveNode(in, call, caller)) == nullptr) return;
        DrawingCommandList* list = DrawingCommandList::Ensure(node);
        if (call->methodId == kMoveTo)
            list->MoveTo(node, x, y);
        else
            list->LineTo(node, x, y);
        return;
    }
    case kCurveTo: {
        if (call->argc < 4) return;
        const int32_t cx = Twips(in, call->args[0]), cy = Twips(in, call->args[1]);
        const int32_t ax = Twips(in, call->args[2]), ay = Twips(in, call->args[3]);
        if ((node = LiveNode(in, call, caller)) == nullptr) return;
        DrawingCommandList::Ensure(node)->CurveTo(node, cx, cy, ax, ay);
        return;
    }
    case kBeginGradientFill:
    case kLineGradientStyle: GradientFill(in, call, call->methodId == kLineGradientStyle, caller); return;
    case kLineStyle: LineStyle(in, call, caller); return;
    case kEndFill: DrawingCommandList::Ensure(node)->EndFill(node); return;
    case kClear: DrawingCommandList::Ensure(node)->Clear(node); return;
    // A member of the class with no fill behind it: it draws nothing, and says so.
    case kBeginMeshFill: ReportAssertFailure(kMeshFillSource, kMeshFillLine); return;
    case kGetScale9Grid: call->result = ScriptScale9Grid(in, clip, node); return;
    case kSetScale9Grid:
        // The rectangle's members are read before the clip's node is used.
        if (call->argc == 1 && call->args[0].IsObject()) call->args[0] = RectangleSnapshot(in, call->args[0]);
        if ((node = LiveNode(in, call, caller)) == nullptr) return;
        SetScale9Grid(in, node, call);
        return;
    default: return;
    }
}
