// BitmapData's channel copy, pixel dissolve and Perlin noise over the bitmap filters' pixel
// routines.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/BitmapNoise.h"
#include "core/bmpfilters/BitmapPixelOps.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "zvmglue/display/BitmapArguments.h"
#include "zvmglue/display/ImageGlue.h"
#include "zvmglue/geometry/RectangleGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr uint32_t kMaxOctaves = 255;
// From this content version on the dissolve's fill colour is premultiplied.
constexpr int32_t kPremultipliedDissolveVersion = 10;

BitmapDataObject* AsBitmap(ScriptObject* self) { return reinterpret_cast<BitmapDataObject*>(self); }

}  // namespace

namespace zvmglue {

void BitmapData_copyChannel(ZvmCore* core, ScriptObject* self, ScriptObject* sourceBitmapData, ScriptObject* sourceRect,
                            ScriptObject* destPoint, uint32_t sourceChannel, uint32_t destChannel) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    CheckBitmapArgument(object, sourceBitmapData, "sourceBitmapData");
    CheckBitmapArgument(object, sourceRect, "sourceRect");
    CheckBitmapArgument(object, destPoint, "destPoint");
    PixelCanvas* source = BitmapSourceArgument(object, sourceBitmapData);
    const SRECT r = BitmapRectArgument(object, sourceRect);
    const SPOINT point = BitmapPointArgument(core, destPoint);
    BitmapPixelOps::CopyChannel(canvas, source, r, point.x, point.y, sourceChannel, destChannel);
    object->bitmap()->InvalidateRect(PlacedArea(r, point));
}

int32_t BitmapData_pixelDissolve(ZvmCore* core, ScriptObject* self, ScriptObject* sourceBitmapData,
                                 ScriptObject* sourceRect, ScriptObject* destPoint, int32_t randomSeed,
                                 int32_t numPixels, uint32_t fillColor) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    CheckBitmapArgument(object, sourceBitmapData, "sourceBitmapData");
    CheckBitmapArgument(object, sourceRect, "sourceRect");
    CheckBitmapArgument(object, destPoint, "destPoint");
    if (numPixels < 0) {
        // Before the source is looked at.
        object->toplevel()->throwErrorOfClass(Toplevel::kRangeErrorClassIndex, PlayerToplevel::kNegativeArgumentError,
                                              core->internConstantString("numPixels"), core->intToString(numPixels));
    }
    PixelCanvas* source = BitmapSourceArgument(object, sourceBitmapData);
    const SRECT r = BitmapRectArgument(object, sourceRect);
    const SPOINT point = BitmapPointArgument(core, destPoint);
    CorePlayer* player = PlayerCoreOf(core)->player();
    uint32_t color = fillColor;
    if (player != nullptr && player->GetCurrentDwzVersion() >= kPremultipliedDissolveVersion)
        color = ScalePixelByAlpha(fillColor | 0xFF000000u, fillColor >> 24);
    const int32_t next =
        PixelDissolve(source, r, canvas, point.x, point.y, randomSeed, static_cast<uint32_t>(numPixels), color);
    object->bitmap()->InvalidateRect(
        MakeRect(point.x, point.y, point.x + (r.xmax - r.xmin), point.y + (r.ymax - r.ymin)));
    return next;
}

void BitmapData_perlinNoise(ZvmCore* core, ScriptObject* self, double baseX, double baseY, uint32_t numOctaves,
                            int32_t randomSeed, bool stitch, bool fractalNoise, uint32_t channelOptions, bool grayScale,
                            ScriptObject* offsets) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    const uint32_t octaves = std::min(numOctaves, kMaxOctaves);
    // One offset a octave (and one more), 0 unless a Point gives it.
    double xOffsets[kMaxOctaves + 1] = {};
    double yOffsets[kMaxOctaves + 1] = {};
    if (offsets != nullptr) {
        auto* array = reinterpret_cast<ZvmObject*>(offsets);
        ClassClosure* pointClass = PlayerCoreOf(core)->GetPlayerClass(kPointClassId);
        const uint32_t n = std::min(array->getLengthProperty(), octaves);
        for (uint32_t i = 0; i < n; ++i) {
            const Atom element = array->getUintProperty(i);
            if (atomKind(element) != kObjectType || atomIsNull(element) || pointClass == nullptr) continue;
            auto* point = static_cast<ZvmObject*>(atomPtr(element));
            if (point->traits() == nullptr || !point->traits()->subtypeof(pointClass->itraits())) continue;
            xOffsets[i] = BitmapNumberProperty(core, point, "x");
            yOffsets[i] = BitmapNumberProperty(core, point, "y");
        }
    }
    const SRECT all = canvas->Bounds();
    if (PerlinNoiseFill(canvas, all, static_cast<int32_t>(octaves), randomSeed, stitch, fractalNoise, baseX, baseY,
                        channelOptions, grayScale, xOffsets, yOffsets))
        object->bitmap()->InvalidateRect(all);
}

}  // namespace zvmglue
