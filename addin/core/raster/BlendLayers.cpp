// The blend-layer walk: consecutive fills whose layers share a serial at some depth are composed
// into a transparent buffer of their own and blended onto what lies below with the layer's mode.
#include <algorithm>

#include "core/raster/BlendModes.h"
#include "core/raster/ColorTransformTable.h"
#include "core/raster/RRaster.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr uint8_t kCursorSingleFill = 0x80;

// The mode a group at index f and deeper blends with: the first layer from f on that is not
// normal, else normal.
int32_t GroupMode(const BlendLayerStack& r, int32_t* f) {
    while (*f < r.count && r.modes[*f] == kBlendModeNormal) ++*f;
    return *f < r.count ? int32_t{r.modes[*f]} : int32_t{kBlendModeNormal};
}

// Alpha and erase layers have nothing to act on at the outermost level without a compositor.
bool HasMaskingLayer(const BlendLayerStack& r, int32_t from) {
    for (int32_t i = from; i < r.count; ++i) {
        if (r.modes[i] == kBlendModeAlpha || r.modes[i] == kBlendModeErase) return true;
    }
    return false;
}

// The running thread's instance of the blend shader of layer f, when it is a shader layer.
ShaderInterpreter* LayerShader(const BlendLayerStack* r, int32_t f, const RRaster* raster) {
    if (f < 0 || f >= r->count || r->modes[f] != kBlendModeShader) return nullptr;
    return LayerShaderInstance(r->shaders[f], raster->threadIndex);
}

bool SameGroup(const BlendLayerStack* r, const BlendLayerStack* p, int32_t f) {
    return p != nullptr && f < p->count && f < r->count && p->serials[f] == r->serials[f];
}

RPixel FillColor(RFill* fill, int32_t x, uint32_t key) {
    if (fill->colorKey != key) {
        if (fill->type != RFill::kSolid) fill->pixelColor(fill, x);
        fill->colorKey = key;
    }
    return fill->color;
}
}  // namespace

ColorTransformTable* GetLayerTable(BlendLayerStack* stack, RRaster* raster, int32_t index) {
    if (index < 0 || index >= stack->count) return nullptr;
    BlendLayerStack::LayerTransform* entry = stack->transforms[index];
    if (entry == nullptr) return nullptr;
    if (entry->table != nullptr) return static_cast<ColorTransformTable*>(entry->table);
    if (entry->transform.kind == ColorTransform::kIdentity) return nullptr;
    ColorTransformTable* table = nullptr;
    if (raster->threadIndex < 0) {
        table = new ColorTransformTable();
        entry->freeTable = [](void* t) { delete static_cast<ColorTransformTable*>(t); };
    } else {
        void* block = raster->tempAlloc->Alloc(sizeof(ColorTransformTable), true);
        if (block == nullptr) return nullptr;
        table = new (block) ColorTransformTable();
    }
    table->BuildForLayer(entry->transform);
    entry->table = table;
    return table;
}

void ApplyLayerTables(BlendLayerStack* stack, RRaster* raster, int32_t from, RPixel* pixels, int32_t count) {
    for (int32_t i = from; i < stack->count; ++i) {
        if (const ColorTransformTable* t = GetLayerTable(stack, raster, i)) t->ApplyToSpan(pixels, count);
    }
}

// The walk both forms share: group(n, f, mode, r) composes the group that starts at fill n - 1
// and returns the fills left; single(fill, f, mode, r) blends one fill.
template <typename Group, typename Single>
int32_t WalkLayers(const RRaster* raster, RFill** stack, int32_t n, int32_t depth, Group group, Single single) {
    const int32_t c = std::max(depth, 0);
    const BlendLayerStack* lowest = stack[n - 1]->blendLayers;
    if (lowest == nullptr || lowest->count <= c) return n - 1;
    const uint16_t serial = lowest->serials[c];
    while (n > 0) {
        RFill* fill = stack[n - 1];
        BlendLayerStack* r = fill->blendLayers;
        if (r == nullptr || r->count <= c || r->serials[c] != serial) break;
        int32_t f = depth + 1;
        const int32_t mode = GroupMode(*r, &f);
        if (depth == -1 && !raster->gpuBlend && HasMaskingLayer(*r, f)) {
            --n;
            continue;
        }
        if (n > 1 && SameGroup(r, stack[n - 2]->blendLayers, f)) {
            n = group(n, f, mode, r);
        } else {
            single(fill, f, mode, r);
            --n;
        }
    }
    return n;
}

int32_t ComposeLayersPixel(RRaster* raster, RFill** stack, int32_t n, int32_t x, uint32_t key, RPixel* colour,
                           int32_t depth) {
    return WalkLayers(
        raster, stack, n, depth,
        [&](int32_t left, int32_t f, int32_t mode, BlendLayerStack* r) {
            RPixel local;
            left = ComposeLayersPixel(raster, stack, left, x, key, &local, f);
            r->cursor = static_cast<uint8_t>(f);
            if (const ColorTransformTable* t = GetLayerTable(r, raster, f)) t->ApplyToSpan(&local, 1);
            BlendPixel(local, colour, mode, LayerShader(r, f, raster));
            return left;
        },
        [&](RFill* fill, int32_t f, int32_t mode, BlendLayerStack* r) {
            RPixel local = FillColor(fill, x, key);
            r->cursor = static_cast<uint8_t>(f | kCursorSingleFill);
            ApplyLayerTables(r, raster, f, &local, 1);
            BlendPixel(local, colour, mode, LayerShader(r, f, raster));
        });
}

int32_t ComposeLayersSpan(RRaster* raster, RFill** stack, int32_t n, int32_t x0, int32_t x1, RPixel* span,
                          int32_t depth) {
    return WalkLayers(
        raster, stack, n, depth,
        [&](int32_t left, int32_t f, int32_t mode, BlendLayerStack* r) {
            RPixel local[kSpanPixels] = {};
            left = ComposeLayersSpan(raster, stack, left, x0, x1, local, f);
            r->cursor = static_cast<uint8_t>(f);
            if (const ColorTransformTable* t = GetLayerTable(r, raster, f)) t->ApplyToSpan(local, x1 - x0);
            BlendSpan(local, span, x1 - x0, mode, false, LayerShader(r, f, raster));
            return left;
        },
        [&](RFill* fill, int32_t f, int32_t mode, BlendLayerStack* r) {
            ZORVEL_ASSERT(fill->blendMode == RFill::kBlendNormal);
            const uint8_t saved = fill->blendMode;
            fill->blendMode = static_cast<uint8_t>(mode);
            fill->layerShader = LayerShader(r, f, raster);
            r->cursor = static_cast<uint8_t>(f | kCursorSingleFill);
            fill->compositeSpan(fill, x0, x1, span);
            fill->blendMode = saved;
            fill->layerShader = nullptr;
        });
}
