#include "core/sdoactions/NativeBitmapData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/BitmapFilter.h"
#include "core/bmpfilters/BitmapNoise.h"
#include "core/bmpfilters/BitmapPixelOps.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/mcbmpcache/BitmapDrawing.h"
#include "core/mcbmpcache/ShownBitmap.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeArguments.h"
#include "core/sdoactions/NativeCallerGuard.h"
#include "core/sdoactions/NativeClipMembers.h"
#include "core/sdoactions/NativeClipObject.h"
#include "core/sdoactions/NativeColorTransform.h"
#include "core/sdoactions/NativeFilterClasses.h"
#include "core/sdoactions/NativeGeometryValues.h"
#include "core/sobject/ColorTransform.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int64_t kLoadBitmap = 40;
constexpr int64_t kFirstAccessor = 100;
constexpr int64_t kLastAccessor = 107;
constexpr uint32_t kOpaqueAlpha = 0xFF000000u;
constexpr int32_t kMaxPerlinOctaves = 30;
constexpr int32_t kNormalBlend = 1;
constexpr int32_t kMaxMultiplier = 256;
constexpr int32_t kChannelEntries = 256;
constexpr uint32_t kAllChannels = BitmapNoise::kRed | BitmapNoise::kGreen | BitmapNoise::kBlue;
// From this version on threshold's colour is premultiplied like the pixels it is compared with.
constexpr int32_t kPremultipliedThresholdVersion = 9;
constexpr uint16_t kConstructorBits = kVarDontEnum | kVarDontDelete;

// Result codes.
constexpr int32_t kFailed = -1;
constexpr int32_t kNoSource = -2;
constexpr int32_t kSourceDisposed = -3;
constexpr int32_t kBadRectangle = -4;
// draw: the source shows content the caller may not read.
constexpr int32_t kSourceNotReadable = -5;
constexpr int32_t kNotAFilter = -5;
constexpr int32_t kFilterRefused = -6;

enum Member : int64_t {
    kConstructor = 0,
    kGetPixel,
    kSetPixel,
    kFillRect,
    kCopyPixels,
    kApplyFilter,
    kScroll,
    kThreshold,
    kDraw,
    kPixelDissolve,
    kGetPixel32,
    kSetPixel32,
    kFloodFill,
    kGetColorBoundsRect,
    kPerlinNoise,
    kColorTransform,
    kHitTest,
    kPaletteMap,
    kMerge,
    kNoise,
    kCopyChannel,
    kClone,
    kDispose,
    kGenerateFilterRect,
    kCompare,
    kMemberCount,
    kGetWidth = 100,
    kGetHeight = 102,
    kGetRectangle = 104,
    kGetTransparent = 106,
};

// Each member's required argument count and how its arguments are converted before anything
// reads the bitmap (N number, R rectangle, P point, M matrix: snapshots of their members as
// numbers; B a bitmap given by target path resolved; S string; H a rectangle unless it is a
// bitmap; - left as given).
struct MemberArguments {
    int32_t required;
    const char* prepass;
};
// clang-format off
constexpr MemberArguments kMembers[kMemberCount] = {
    {2, "NN-N"},     {2, "NN"},      {3, "NNN"},     {2, "RN"},      {3, "BRPBP-"},
    {4, "BRP-"},     {2, "NN"},      {5, "BRPSNNN-"}, {1, "BM--R-"}, {5, "BRPNNN"},
    {2, "NN"},       {3, "NNN"},     {3, "NNN"},     {2, "NN-"},     {6, "NNNN--N"},
    {2, "R-"},       {3, "PNHPN"},   {4, "BRP"},     {6, "BRPNNNN"}, {1, "NNNN"},
    {5, "BRPNN"},    {0, ""},        {0, ""},        {2, "R-"},      {1, "B"},
};
// clang-format on

const char* const kRectMembers[] = {"x", "y", "width", "height"};
const char* const kPointMembers[] = {"x", "y"};
const char* const kMatrixMembers[] = {"a", "b", "c", "d", "tx", "ty"};

// A new plain object holding number copies of the members the value has.
template <size_t N>
void Snapshot(ActionInterpreter* in, ScriptAtom* slot, const char* const (&members)[N]) {
    if (!slot->IsObject() || slot->GetObject()->m_type == kObjectBitmapData) return;
    const ScriptAtom from = *slot;
    ScriptObject* copy = in->NewObject();
    const ScriptAtom to = ScriptAtom::FromObjectPtr(copy);
    // The copy is what the slot holds from now on, so that it lives while members convert.
    *slot = to;
    for (const char* name : members) {
        const ScriptAtom value = in->GetMember(from, name);
        if (value.IsUndefined()) continue;
        in->SetMember(to, name, in->NewNumber(in->ToNumber(value)));
    }
}

void Prepare(ActionInterpreter* in, char code, ScriptAtom* slot) {
    const ScriptAtom given = *slot;
    switch (code) {
    case 'N': CoerceObjectToNumber(in, slot); return;
    case 'S': CoerceObjectToString(in, slot); return;
    case 'R':
    case 'H': Snapshot(in, slot, kRectMembers); break;
    case 'P': Snapshot(in, slot, kPointMembers); break;
    case 'M': Snapshot(in, slot, kMatrixMembers); break;
    case 'B': ResolveClipPathArg(in, in->CallingTimeline(), slot); return;
    default: return;
    }
    // A copy is the call's own: no member keeps an argument past the call.
    if (slot->IsObject() && !(*slot == given)) in->Heap().MakeScriptOnly(slot->GetObject());
}

int32_t Saturate(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

bool NumberMember(ActionInterpreter* in, ScriptAtom object, const char* name, double* out) {
    const ScriptAtom value = in->GetMember(object, name);
    if (value.IsUndefined()) return false;
    *out = in->ToNumber(value);
    return true;
}

// A rectangle's members truncated toward zero, the far edges from the truncated corner (held to
// 32 bits); false when the value is no object or lacks a member.
bool ReadRectangle(ActionInterpreter* in, ScriptAtom value, SRECT* out) {
    if (!value.IsObject()) return false;
    double x = 0, y = 0, w = 0, h = 0;
    if (!NumberMember(in, value, "x", &x) || !NumberMember(in, value, "y", &y) ||
        !NumberMember(in, value, "width", &w) || !NumberMember(in, value, "height", &h))
        return false;
    const int32_t left = Saturate(x), top = Saturate(y);
    *out = MakeRect(left, top, Saturate(left + w), Saturate(top + h));
    return true;
}

bool ReadPoint(ActionInterpreter* in, ScriptAtom value, SPOINT* out) {
    if (!value.IsObject()) return false;
    double x = 0, y = 0;
    if (!NumberMember(in, value, "x", &x) || !NumberMember(in, value, "y", &y)) return false;
    out->x = Saturate(x);
    out->y = Saturate(y);
    return true;
}

// The source rectangle's size placed at the point, held to 32 bits.
SRECT PlacedArea(const SRECT& r, const SPOINT& at) {
    const int64_t w = int64_t{r.xmax} - r.xmin, h = int64_t{r.ymax} - r.ymin;
    const auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return MakeRect(clamp(at.x + std::min<int64_t>(w, 0)), clamp(at.y + std::min<int64_t>(h, 0)),
                    clamp(at.x + std::max<int64_t>(w, 0)), clamp(at.y + std::max<int64_t>(h, 0)));
}

bool Transparent(PixelCanvas* canvas) { return canvas->PixelFormat() == Canvas::kFormatPremultipliedAlpha; }

uint32_t PremultiplyPixel(uint32_t argb) { return ScalePixelByAlpha(argb | kOpaqueAlpha, argb >> 24); }

// Colours written into a bitmap: opaque on an opaque one, premultiplied on a transparent one.
uint32_t StoredColour(PixelCanvas* canvas, uint32_t argb) {
    return Transparent(canvas) ? PremultiplyPixel(argb) : (argb | kOpaqueAlpha);
}

// Colours searched for: premultiplied on a transparent bitmap, as given on an opaque one.
uint32_t SearchColour(PixelCanvas* canvas, uint32_t argb) {
    return Transparent(canvas) ? PremultiplyPixel(argb) : argb;
}

void ReleaseStore(BitmapDataStore* store) {
    if (store != nullptr && !store->Release(nullptr)) delete store;
}

// Binds an object to a store with content: its type, its native data; the script's own bitmaps
// (made by the constructor or clone) count in the player's bitmap memory.
void MarkBitmapContent(ActionInterpreter* in) {
    if (CorePlayer* player = in->Player()) player->bitmapContent = true;
}

void Bind(ScriptObject* o, BitmapDataStore* store, CorePlayer* owner = nullptr) {
    delete o->NativeData();
    o->SetNativeData(new LegacyBitmapData(store, owner != nullptr ? &owner->legacyBitmapBytes : nullptr));
    o->m_type = kObjectBitmapData;
}

// A new store holding a copy of a library bitmap's pixels, or null.
BitmapDataStore* StoreFromCharacter(SCharacter* ch) {
    if (ch == nullptr || ch->type != SCharacter::kBitmapObject || ch->bitmap == nullptr) return nullptr;
    SBitmap* bits = ch->bitmap.get();
    if (bits->GetFormat() != SBitmap::kFormat32Bit || !bits->EnsureBits()) return nullptr;
    const bool transparent = ch->tagCode == kTagDefineBitsLossless2;
    std::unique_ptr<PixelCanvas> canvas =
        PixelCanvas::Create(bits->GetWidth(), bits->GetHeight(), transparent ? Canvas::kFormatPremultipliedAlpha : 0);
    const uint8_t* rows = bits->GetBits();
    if (canvas == nullptr || rows == nullptr) return nullptr;
    for (int32_t y = 0; y < bits->GetHeight(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(rows + static_cast<size_t>(y) * bits->GetRowBytes());
        for (int32_t x = 0; x < bits->GetWidth(); ++x) canvas->SetPixel(x, y, row[x]);
    }
    auto* store = new BitmapDataStore();
    store->InitWithCanvas(canvas.get());
    if (!store->HasContent()) {
        delete store;
        return nullptr;
    }
    return store;
}

// The call's state once the arguments are converted and the bitmap found.
struct Call {
    ActionInterpreter* in;
    NativeCallInfo* call;
    BitmapDataStore* store;
    PixelCanvas* canvas;

    int32_t argc() const { return call->argc; }
    ScriptAtom arg(int32_t i) const { return i < call->argc ? call->args[i] : ScriptAtom::Undefined(); }
    uint32_t UInt(int32_t i) const { return AtomToUInt32(in, arg(i)); }
    int32_t Signed(int32_t i) const { return static_cast<int32_t>(UInt(i)); }
    bool Bool(int32_t i) const { return in->ToBoolean(arg(i)); }
    void Result(int32_t v) const { call->result = in->NewNumber(v); }
    void Changed(const SRECT& r) const {
        if (!SRECT::IsEmpty(r)) store->InvalidateRect(r);
    }
};

// The source bitmap, rectangle and destination point of the copying operations; 0 when all are
// there, else the result code.
struct Copy {
    PixelCanvas* source = nullptr;
    SRECT rect;
    SPOINT point;
};
int32_t ReadCopy(const Call& c, Copy* out) {
    BitmapDataStore* source = GetBitmapData(c.arg(0));
    if (source == nullptr) return kNoSource;
    if (!source->HasContent()) return kSourceDisposed;
    out->source = source->Canvas();
    if (!ReadRectangle(c.in, c.arg(1), &out->rect)) return kBadRectangle;
    if (!ReadPoint(c.in, c.arg(2), &out->point)) out->point = SPOINT{};
    return 0;
}

void FailureTrace(int32_t code) { PlayerTrace("Failure %f\n", static_cast<double>(code)); }
void FailureTraceInt(int32_t code) { PlayerTrace("Failure %d\n", code); }

void CopyPixels(const Call& c) {
    Copy copy;
    if (int32_t code = ReadCopy(c, &copy); code != 0) return c.Result(code);
    PixelCanvas* alpha = nullptr;
    SPOINT alphaAt;
    if (c.argc() >= 5) {
        BitmapDataStore* store = GetBitmapData(c.arg(3));
        PixelCanvas* candidate = store != nullptr && store->HasContent() ? store->Canvas() : nullptr;
        if (candidate != nullptr && Transparent(candidate)) {
            alpha = candidate;
            if (!ReadPoint(c.in, c.arg(4), &alphaAt)) alphaAt = SPOINT{};
        }
    }
    const bool mergeAlpha = c.argc() >= 6 && c.Bool(5);
    SRECT changed;
    if (!BitmapPixelOps::CopyPixels(c.canvas, copy.source, copy.rect, copy.point, alpha, &alphaAt, mergeAlpha, true,
                                    &changed))
        return c.Result(kBadRectangle);
    c.Changed(changed);
    c.Result(0);
}

void ApplyFilter(const Call& c) {
    Copy copy;
    if (int32_t code = ReadCopy(c, &copy); code != 0) return c.Result(code);
    const BitmapFilter* filter = LegacyFilterOf(c.arg(3));
    if (filter == nullptr) return c.Result(kNotAFilter);
    SRECT area;
    BitmapPixelOps::FilterResult result;
    {
        // The filter follows the calling movie's version and splits over the player's pool.
        CoreGlobals* globals = c.in->Player() != nullptr ? c.in->Player()->globals() : nullptr;
        FilterEnvironmentScope environment(FilterEnvironment{
            globals != nullptr ? globals->threadPool() : GetFilterEnvironment().pool, nullptr, c.in->Version()});
        result =
            BitmapPixelOps::ApplyFilter(*filter, copy.source, copy.rect, copy.point, c.canvas, c.in->Version(), &area);
    }
    if (result != BitmapPixelOps::FilterResult::kApplied) return c.Result(kFilterRefused);
    c.Changed(area);
    c.Result(0);
}

void Threshold(const Call& c) {
    Copy copy;
    if (int32_t code = ReadCopy(c, &copy); code != 0) return c.Result(code);
    static const char* const kOperations[] = {"<", ">", "==", "!=", "<=", ">="};
    const std::string name = c.in->ToString(c.arg(3));
    int32_t operation = BitmapPixelOps::kLess;
    for (int32_t i = 0; i < 6; ++i)
        if (name == kOperations[i]) operation = i;
    uint32_t colour = c.argc() > 5 ? c.UInt(5) : 0;
    if (c.in->Version() >= kPremultipliedThresholdVersion) colour = PremultiplyPixel(colour);
    const uint32_t mask = c.argc() > 6 ? c.UInt(6) : 0xFFFFFFFFu;
    const bool copySource = c.argc() > 7 && c.Bool(7);
    const uint32_t count = BitmapPixelOps::Threshold(copy.source, c.canvas, copy.rect, copy.point.x, copy.point.y,
                                                     c.UInt(4), colour, mask, operation, copySource);
    c.Changed(PlacedArea(copy.rect, copy.point));
    c.call->result = c.in->NewNumber(count);
}

void PixelDissolveMember(const Call& c) {
    Copy copy;
    if (int32_t code = ReadCopy(c, &copy); code != 0) return c.Result(code);
    const uint32_t fill = c.argc() > 5 ? c.UInt(5) : 0;
    const int32_t next =
        PixelDissolve(copy.source, copy.rect, c.canvas, copy.point.x, copy.point.y, c.Signed(3), c.UInt(4), fill);
    c.Changed(PlacedArea(copy.rect, copy.point));
    c.Result(next);
}

void PerlinNoise(const Call& c) {
    const int32_t octaves = std::clamp(c.Signed(2), 0, kMaxPerlinOctaves);
    double xOffsets[kMaxPerlinOctaves + 1] = {};
    double yOffsets[kMaxPerlinOctaves + 1] = {};
    if (c.argc() >= 9 && c.arg(8).IsObject()) {
        ActionInterpreter* in = c.in;
        const ScriptAtom offsets = c.arg(8);
        ScriptObject* o = offsets.GetObject();
        double x = 0, y = 0;
        if (in->HasMember(o, "x") && in->HasMember(o, "y")) {
            NumberMember(in, offsets, "x", &x);
            NumberMember(in, offsets, "y", &y);
            std::fill(std::begin(xOffsets), std::end(xOffsets), x);
            std::fill(std::begin(yOffsets), std::end(yOffsets), y);
        } else {
            const double length = in->ToNumber(in->GetMember(offsets, "length"));
            const int32_t n = length > 0 ? static_cast<int32_t>(std::min<double>(length, octaves)) : 0;
            for (int32_t i = 0; i < n; ++i) {
                const ScriptAtom e = in->GetMember(offsets, in->Heap().IndexName(static_cast<uint32_t>(i)));
                if (!e.IsObject()) continue;
                NumberMember(in, e, "x", &xOffsets[i]);
                NumberMember(in, e, "y", &yOffsets[i]);
            }
        }
    }
    const uint32_t options = c.argc() > 6 ? c.UInt(6) : kAllChannels;
    const bool grey = c.argc() > 7 && c.Bool(7);
    const SRECT all = c.canvas->Bounds();
    if (!PerlinNoiseFill(c.canvas, all, octaves, c.Signed(3), c.Bool(4), c.Bool(5), c.in->ToNumber(c.arg(0)),
                         c.in->ToNumber(c.arg(1)), options, grey, xOffsets, yOffsets))
        return;
    c.Changed(all);
    c.Result(0);
}

void ColorTransformMember(const Call& c) {
    SRECT r;
    if (!ReadRectangle(c.in, c.arg(0), &r)) {
        FailureTraceInt(kNoSource);
        return c.Result(kNoSource);
    }
    ColorTransformValues values;
    if (!ReadColorTransform(c.arg(1), &values)) {
        FailureTraceInt(kSourceDisposed);
        return c.Result(kSourceDisposed);
    }
    ColorTransform transform = ColorTransform::FromRecord(ToColorTransformRecord(values));
    if (!Transparent(c.canvas)) {
        // An opaque bitmap has no alpha to change.
        transform.channel[ColorTransform::kAlpha] = ColorTransform::Pair{};
        transform.UpdateKind();
    }
    const SRECT clipped = IntersectRects(r, c.canvas->Bounds());
    if (!transform.IsIdentity() && !SRECT::IsEmpty(clipped)) ApplyColorTransformToCanvas(c.canvas, clipped, &transform);
    c.Changed(clipped);
}

void HitTest(const Call& c) {
    SPOINT first;
    if (!ReadPoint(c.in, c.arg(0), &first)) {
        FailureTraceInt(kNoSource);
        return c.Result(kNoSource);
    }
    const uint32_t threshold = static_cast<uint32_t>(std::clamp(c.Signed(1), 0, 255));
    const ScriptAtom second = c.arg(2);
    SRECT r;
    SPOINT p;
    bool hit = false;
    if (ReadRectangle(c.in, second, &r)) {
        hit = BitmapPixelOps::HitTestRect(c.canvas, threshold, first.x, first.y, r);
    } else if (ReadPoint(c.in, second, &p)) {
        hit = BitmapPixelOps::HitTestPoint(c.canvas, threshold, first.x, first.y, p.x, p.y);
    } else if (BitmapDataStore* other = GetBitmapData(second); other != nullptr && other->HasContent()) {
        SPOINT at;
        if (c.argc() > 3 && !ReadPoint(c.in, c.arg(3), &at)) {
            FailureTraceInt(kBadRectangle);
            return c.Result(kBadRectangle);
        }
        const uint32_t otherThreshold = c.argc() > 4 ? static_cast<uint32_t>(std::clamp(c.Signed(4), 0, 255)) : 1;
        hit = BitmapPixelOps::HitTestBitmap(c.canvas, threshold, first.x, first.y, other->Canvas(), otherThreshold,
                                            at.x, at.y);
    } else {
        FailureTraceInt(kSourceDisposed);
        return c.Result(kSourceDisposed);
    }
    c.call->result = ScriptAtom::FromBoolean(hit);
}

void PaletteMap(const Call& c) {
    Copy copy;
    if (int32_t code = ReadCopy(c, &copy); code != 0) {
        FailureTrace(code);
        return c.Result(code);
    }
    std::vector<int32_t> tables(4 * kChannelEntries, 0);
    const int32_t* used[4] = {};
    for (int32_t channel = 0; channel < 4; ++channel) {
        const ScriptAtom array = c.arg(3 + channel);
        if (3 + channel >= c.argc() || !array.IsObject()) continue;
        const double length = c.in->ToNumber(c.in->GetMember(array, "length"));
        const int32_t n = length > 0 ? static_cast<int32_t>(std::min<double>(length, kChannelEntries)) : 0;
        int32_t* table = &tables[static_cast<size_t>(channel) * kChannelEntries];
        for (int32_t i = 0; i < n; ++i) {
            const ScriptAtom e = c.in->GetMember(array, c.in->Heap().IndexName(static_cast<uint32_t>(i)));
            table[i] = ColorFromAtom(c.in, e);
        }
        used[channel] = table;
    }
    // Converting the entries may have run script that disposed a bitmap.
    BitmapDataStore* source = GetBitmapData(c.arg(0));
    if (source == nullptr || !source->HasContent() || !c.store->HasContent()) return;
    BitmapPixelOps::PaletteMap(source->Canvas(), c.store->Canvas(), copy.rect, copy.point.x, copy.point.y, used[0],
                               used[1], used[2], used[3]);
    c.Changed(PlacedArea(copy.rect, copy.point));
}

void Merge(const Call& c) {
    Copy copy;
    if (int32_t code = ReadCopy(c, &copy); code != 0) {
        FailureTrace(code);
        return c.Result(code);
    }
    const auto multiplier = [&](int32_t i) {
        return static_cast<uint32_t>(std::clamp(c.Signed(i), 0, kMaxMultiplier));
    };
    const uint32_t alpha = c.argc() > 6 ? multiplier(6) : kMaxMultiplier;
    BitmapPixelOps::Merge(c.canvas, copy.source, copy.rect, copy.point.x, copy.point.y, multiplier(3), multiplier(4),
                          multiplier(5), alpha);
    c.Changed(PlacedArea(copy.rect, copy.point));
}

void Noise(const Call& c) {
    const int32_t low = c.argc() > 1 ? std::clamp(c.Signed(1), 0, 255) : 0;
    const int32_t high = c.argc() > 2 ? std::clamp(c.Signed(2), low, 255) : 255;
    const uint32_t options = c.argc() > 3 ? c.UInt(3) : kAllChannels;
    const bool grey = c.argc() > 4 && c.Bool(4);
    const SRECT all = c.canvas->Bounds();
    NoiseFill(c.canvas, all, c.Signed(0), static_cast<uint32_t>(low), static_cast<uint32_t>(std::max(low, high)),
              options, grey);
    c.Changed(all);
    c.Result(0);
}

void CopyChannel(const Call& c) {
    Copy copy;
    if (int32_t code = ReadCopy(c, &copy); code != 0) {
        FailureTrace(code);
        return c.Result(code);
    }
    BitmapPixelOps::CopyChannel(c.canvas, copy.source, copy.rect, copy.point.x, copy.point.y, c.UInt(3), c.UInt(4));
    c.Changed(PlacedArea(copy.rect, copy.point));
}

void GenerateFilterRect(const Call& c) {
    SRECT r;
    if (!ReadRectangle(c.in, c.arg(0), &r)) return c.Result(kFailed);
    const BitmapFilter* filter = LegacyFilterOf(c.arg(1));
    if (filter == nullptr) return c.Result(kNoSource);
    const SRECT bounds = c.canvas->Bounds();
    const SRECT clipped = IntersectRects(r, bounds);
    SRECT out = clipped;
    filter->CalcFilterRect(bounds, clipped, &out, 1, FilterScale{});
    if (SRECT::IsEmpty(out)) out = MakeRect(0, 0, 0, 0);
    c.call->result = NewScriptRectangle(c.in, out.xmin, out.ymin, Saturate(double(out.xmax) - out.xmin),
                                        Saturate(double(out.ymax) - out.ymin));
}

// The first timeline in the subtree whose content the running code may not read, or null.
ScriptThread* UnreadableTimelineIn(ActionInterpreter* in, SObject* node) {
    std::vector<SObject*> todo{node};
    while (!todo.empty()) {
        SObject* o = todo.back();
        todo.pop_back();
        if (o->m_thread != nullptr && !MayScriptClip(in, o->m_thread)) return o->m_thread;
        for (SObject* child = o->m_bottomChild; child != nullptr; child = child->m_above) todo.push_back(child);
    }
    return nullptr;
}

void Draw(const Call& c) {
    c.Result(0);
    ActionInterpreter* in = c.in;
    ScriptThread* timeline = in->CallingTimeline();
    DrawIntoCanvas how;
    how.matrix.kind = GeomMatrix::kFloat;
    how.matrix.Set(1, 0, 0, 1, 0, 0);
    how.clip = c.canvas->Bounds();
    how.factor =
        DisplayList::GetAntialiasFactor(timeline != nullptr ? timeline->GetDisplayList() : nullptr, in->Player());
    if (c.argc() >= 2) {
        GeomMatrix m;
        if (!ReadMatrix(in, c.arg(1), true, &m)) {
            PlayerTrace("Image.draw Failure %f\n", static_cast<double>(kBadRectangle));
            return c.Result(kBadRectangle);
        }
        how.matrix = m;
    }
    ColorTransformValues values;
    if (c.argc() >= 3 && ReadColorTransform(c.arg(2), &values))
        how.cxform = ColorTransform::FromRecord(ToColorTransformRecord(values));
    int32_t blend = kNormalBlend;
    if (c.argc() >= 4 && ParseLegacyBlendMode(in, c.arg(3), &blend)) how.blendMode = blend;
    SRECT clip;
    if (c.argc() >= 5 && ReadRectangle(in, c.arg(4), &clip)) how.clip = clip;
    const bool smoothing = c.argc() >= 6 && c.Bool(5);
    if (how.factor != 1 && how.factor != 2 && how.factor != 4 && how.factor != 8 && how.factor != 16) how.factor = 4;
    // A clip's bitmaps are smoothed as its stage smooths them; a bitmap source as asked.
    const DisplayList* display = timeline != nullptr ? timeline->GetDisplayList() : nullptr;
    how.bitmapQuality = display != nullptr ? display->m_bitmapFlags : DisplayList::kBitmapSmoothing;
    bool drawn = false;
    if (BitmapDataStore* source = GetBitmapData(c.arg(0))) {
        how.bitmapQuality = smoothing ? DisplayList::kBitmapSmoothing : 0;
        if (!source->HasContent()) return c.Result(kSourceDisposed);
        // Drawn as a bitmap display object would show it, through a node of its own that holds a
        // copy of its pixels (so a bitmap may draw itself).
        auto holder = std::make_unique<SObject>(in->Player(), nullptr);
        auto shown = std::make_unique<ShownBitmap>(holder.get());
        shown->Show(source);
        shown->character().bitmapSmoothing = smoothing;
        shown->character().pixelSnapping = ShownBitmap::kSnapNever;
        holder->m_character = &shown->character();
        drawn = DrawNodeIntoCanvas(holder.get(), c.canvas, how);
        holder->FreeCache();
        holder->m_character = nullptr;
    } else {
        SObject* node = ResolveClipArg(in, timeline, c.arg(0));
        if (node == nullptr) return c.Result(kNoSource);
        // Pixels of content of a domain the caller may not script stay unread, wherever in the
        // subtree they are (a movie another domain's clip loaded).
        if (ScriptThread* unreadable = UnreadableTimelineIn(in, node)) {
            const SecurityContext* owner = ClipSecurityContext(in, unreadable);
            const SecurityContext* running = in->RunningContext();
            in->Player()->TraceBlockedRequest(owner != nullptr ? owner->GetURL() : "",
                                              running != nullptr ? running->GetURL() : "");
            return c.Result(kSourceNotReadable);
        }
        drawn = DrawNodeIntoCanvas(node, c.canvas, how);
    }
    if (drawn) c.Changed(IntersectRects(how.clip, c.canvas->Bounds()));
}

void Clone(const Call& c) {
    ScriptObject* copy = c.in->NewObject();
    const ScriptAtom proto = c.in->GetMember(c.call->thisAtom, "__proto__");
    if (proto.IsObject()) copy->SetProto(proto.GetObject());
    auto* store = new BitmapDataStore();
    store->InitClone(*c.store);
    if (!store->HasContent()) {
        delete store;
        return;
    }
    Bind(copy, store, c.in->Player());
    MarkBitmapContent(c.in);
    c.call->result = ScriptAtom::FromObjectPtr(copy);
}

void Compare(const Call& c) {
    BitmapDataStore* other = GetBitmapData(c.arg(0));
    if (other == nullptr || !other->HasContent()) return c.Result(kNoSource);
    PixelCanvas* theirs = other->Canvas();
    if (theirs->CanvasWidth() != c.canvas->CanvasWidth()) return c.Result(-3);
    if (theirs->CanvasHeight() != c.canvas->CanvasHeight()) return c.Result(-4);
    std::unique_ptr<PixelCanvas> difference = BitmapPixelOps::Compare(c.canvas, theirs);
    if (difference == nullptr) return c.Result(0);
    auto* store = new BitmapDataStore();
    store->InitWithCanvas(difference.get());
    if (!store->HasContent()) {
        delete store;
        return;
    }
    c.call->result = NewScriptBitmapData(c.in, store);
    if (c.call->result.IsUndefined()) delete store;
}

void RunMember(const Call& c) {
    PixelCanvas* canvas = c.canvas;
    const SRECT all = canvas->Bounds();
    switch (c.call->methodId) {
    case kGetPixel:
        return c.Result(static_cast<int32_t>(BitmapPixelOps::GetPixel32(canvas, c.Signed(0), c.Signed(1)) & 0xFFFFFFu));
    case kGetPixel32:
        return c.Result(static_cast<int32_t>(BitmapPixelOps::GetPixel32(canvas, c.Signed(0), c.Signed(1))));
    case kSetPixel:
    case kSetPixel32: {
        const int32_t x = c.Signed(0), y = c.Signed(1);
        if (c.call->methodId == kSetPixel)
            BitmapPixelOps::SetPixel(canvas, x, y, c.UInt(2));
        else
            BitmapPixelOps::SetPixel32(canvas, x, y, c.UInt(2));
        if (x >= 0 && y >= 0 && x < all.xmax && y < all.ymax) c.Changed(MakeRect(x, y, x + 1, y + 1));
        return c.Result(0);
    }
    case kFillRect: {
        SRECT r;
        if (!ReadRectangle(c.in, c.arg(0), &r)) return;
        const SRECT clipped = IntersectRects(r, all);
        if (!SRECT::IsEmpty(clipped)) FillCanvasRect(canvas, clipped, StoredColour(canvas, c.UInt(1)));
        c.Changed(clipped);
        return c.Result(0);
    }
    case kScroll:
        BitmapPixelOps::Scroll(canvas, c.Signed(0), c.Signed(1));
        c.Changed(all);
        return c.Result(0);
    case kFloodFill: {
        SRECT changed;
        const bool filled = BitmapPixelOps::FloodFillCanvas(canvas, all, c.Signed(0), c.Signed(1),
                                                            SearchColour(canvas, c.UInt(2)), &changed);
        if (filled) c.Changed(changed);
        return c.Result(filled ? 1 : 0);
    }
    case kGetColorBoundsRect: {
        const bool find = c.argc() < 3 || c.Bool(2);
        SRECT bounds;
        if (!BitmapPixelOps::GetColorBoundsRect(canvas, all, c.UInt(0), SearchColour(canvas, c.UInt(1)), &bounds, find))
            return;
        c.call->result =
            NewScriptRectangle(c.in, bounds.xmin, bounds.ymin, bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin);
        return;
    }
    case kCopyPixels: return CopyPixels(c);
    case kApplyFilter: return ApplyFilter(c);
    case kThreshold: return Threshold(c);
    case kPixelDissolve: return PixelDissolveMember(c);
    case kPerlinNoise: return PerlinNoise(c);
    case kColorTransform: return ColorTransformMember(c);
    case kHitTest: return HitTest(c);
    case kPaletteMap: return PaletteMap(c);
    case kMerge: return Merge(c);
    case kNoise: return Noise(c);
    case kCopyChannel: return CopyChannel(c);
    case kGenerateFilterRect: return GenerateFilterRect(c);
    case kDraw: return Draw(c);
    case kClone: return Clone(c);
    case kCompare: return Compare(c);
    case kDispose:
        c.store->InvalidateRect(all);
        c.store->Dispose();
        if (auto* data = dynamic_cast<LegacyBitmapData*>(c.call->thisAtom.GetObject()->NativeData()))
            data->UpdateMemoryAccounting();
        return;
    case kGetWidth: return c.Result(canvas->CanvasWidth());
    case kGetHeight: return c.Result(canvas->CanvasHeight());
    case kGetRectangle:
        c.call->result = NewScriptRectangle(c.in, 0, 0, canvas->CanvasWidth(), canvas->CanvasHeight());
        return;
    case kGetTransparent: c.call->result = ScriptAtom::FromBoolean(Transparent(canvas)); return;
    default: return;  // the setters of the read-only properties
    }
}

void Construct(ActionInterpreter* in, NativeCallInfo* call) {
    ScriptObject* self = call->thisAtom.GetObject();
    if (!call->construct || (!IsPlainObject(self) && self->m_type != kObjectBitmapData)) return;
    if (call->argc < 2) {
        call->thisAtom = ScriptAtom::Undefined();
        return;
    }
    const int32_t width = static_cast<int32_t>(AtomToUInt32(in, call->args[0]));
    const int32_t height = static_cast<int32_t>(AtomToUInt32(in, call->args[1]));
    const bool transparent = call->argc < 3 || in->ToBoolean(call->args[2]);
    const uint32_t fill = call->argc > 3 ? AtomToUInt32(in, call->args[3]) : 0xFFFFFFFFu;
    auto* store = new BitmapDataStore();
    store->InitWithSize(width, height, transparent, fill, in->Version());
    if (!store->HasContent()) {
        delete store;
        call->thisAtom = ScriptAtom::Undefined();
        return;
    }
    Bind(self, store, in->Player());
    MarkBitmapContent(in);
}

void LoadBitmap(ActionInterpreter* in, NativeCallInfo* call) {
    ScriptThread* timeline = in->CallingTimeline();
    if (call->argc < 1 || timeline == nullptr || timeline->GetScriptPlayer() == nullptr) return;
    const std::string name = in->ToString(call->args[0]);
    BitmapDataStore* store = StoreFromCharacter(timeline->GetScriptPlayer()->FindCharacterByName(name.c_str()));
    if (store == nullptr) return;
    ScriptObject* o = in->NewObject();
    const ScriptAtom proto = in->GetMember(call->thisAtom, "prototype");
    if (proto.IsObject()) o->SetProto(proto.GetObject());
    Bind(o, store);
    MarkBitmapContent(in);
    call->result = ScriptAtom::FromObjectPtr(o);
}

}  // namespace

LegacyBitmapData::LegacyBitmapData(BitmapDataStore* store, int64_t* account) : m_store(store), m_account(account) {
    m_store->AddRef(nullptr);
    UpdateMemoryAccounting();
}

LegacyBitmapData::~LegacyBitmapData() {
    // Pixels still shown outlive the object, but they are no longer the script's.
    if (m_account != nullptr) *m_account -= m_accounted;
    ReleaseStore(m_store);
}

void LegacyBitmapData::UpdateMemoryAccounting() {
    if (m_account == nullptr) return;
    const PixelCanvas* canvas = m_store->HasContent() ? m_store->Canvas() : nullptr;
    const int64_t held = canvas != nullptr ? int64_t{canvas->RowBytes()} * canvas->CanvasHeight() : 0;
    *m_account += held - m_accounted;
    m_accounted = held;
}

void ReleaseBitmapData(BitmapDataStore* store) { ReleaseStore(store); }

void SnapshotMatrixArg(ActionInterpreter* in, ScriptAtom* slot) { Prepare(in, 'M', slot); }

BitmapDataStore* GetBitmapData(ScriptAtom value) {
    if (!value.IsObject() || value.GetObject()->m_type != kObjectBitmapData) return nullptr;
    const auto* data = dynamic_cast<const LegacyBitmapData*>(value.GetObject()->NativeData());
    return data != nullptr ? data->Store() : nullptr;
}

ScriptAtom NewScriptBitmapData(ActionInterpreter* in, BitmapDataStore* store) {
    // Without the class (script may have removed it) there is no object to make.
    ScriptAtom klass = ScriptAtom::FromObjectPtr(in->Global());
    for (const char* name : {"zorvel", "display", "BitmapData"}) {
        klass = in->GetMember(klass, name);
        if (!klass.IsObject()) return ScriptAtom::Undefined();
    }
    const ScriptAtom proto = in->GetMember(klass, "prototype");
    if (!proto.IsObject()) return ScriptAtom::Undefined();
    ScriptObject* o = in->NewObject();
    o->SetProto(proto.GetObject());
    o->Add(in->Intern("constructor"), klass, kConstructorBits);
    Bind(o, store);
    MarkBitmapContent(in);
    return ScriptAtom::FromObjectPtr(o);
}

void BitmapDataDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    const int64_t id = call->methodId;
    const bool member = id >= 0 && id < kMemberCount;
    if (!member && id != kLoadBitmap && (id < kFirstAccessor || id > kLastAccessor)) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    // Conversions may run script: they all happen before anything reads a bitmap.
    NativeCallerGuard guard(in);
    const MemberArguments& kinds =
        member ? kMembers[id] : (id == kLoadBitmap ? MemberArguments{1, "S"} : MemberArguments{0, ""});
    if (call->argc >= kinds.required) {
        for (int32_t i = 0; i < call->argc && kinds.prepass[i] != '\0'; ++i) {
            Prepare(in, kinds.prepass[i], &call->args[i]);
        }
    }
    if (guard.Died() || !call->thisAtom.IsObject()) return;
    if (id == kConstructor) return Construct(in, call);
    if (id == kLoadBitmap) return LoadBitmap(in, call);
    call->result = in->NewNumber(kFailed);
    BitmapDataStore* store = GetBitmapData(call->thisAtom);
    if (store == nullptr || !store->HasContent()) return;
    if (call->argc < kinds.required) return;
    // Every bitmap object was made by a creation that marked the player.
    if (in->Player() != nullptr) ZORVEL_ASSERT(in->Player()->bitmapContent);
    RunMember(Call{in, call, store, store->Canvas()});
}
