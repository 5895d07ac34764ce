#include "dwz/DwzPlacedScene.h"

#include "core/splay/DwzTags.h"
#include "dwz/DwzWriter.h"

namespace {

using S = DwzPlacedFilters;

GeomMatrix At(int32_t x, int32_t y) {
    GeomMatrix m;
    m.a = 0x10000, m.d = 0x10000, m.tx = x * 20, m.ty = y * 20;
    return m;
}

DwzPlacement Place(uint16_t depth, int32_t id, int32_t x, int32_t y) {
    DwzPlacement p;
    p.depth = depth;
    p.id = id;
    p.matrix = At(x, y);
    return p;
}

DwzPlacement Move(uint16_t depth) {
    DwzPlacement p;
    p.depth = depth;
    p.move = true;
    return p;
}

}  // namespace

DwzShapeWriter DwzFilledRect(int32_t width, int32_t height, uint32_t argb) {
    DwzShapeWriter shape(kTagDefineShape3);
    shape.AddSolidFill(argb);
    shape.MoveTo(0, 0);
    shape.SetFill0(1);
    shape.LineTo(width, 0);
    shape.LineTo(width, height);
    shape.LineTo(0, height);
    shape.LineTo(0, 0);
    return shape;
}

DwzFilter DwzBlurFilter(uint32_t size, uint8_t passes) {
    DwzFilter f;
    f.kind = kFilterBlur;
    f.blurX = f.blurY = size << 16;
    f.passes = passes;
    return f;
}

DwzFilter DwzDropShadowFilter(uint32_t color, int32_t distance) {
    DwzFilter f;
    f.kind = kFilterDropShadow;
    f.color = color;
    f.blurX = f.blurY = 6 << 16;
    f.angle = 51471;  // 45 degrees in 16.16 radians
    f.distance = distance << 16;
    f.passes = 1;
    return f;
}

std::vector<DwzFilter> DwzPlacedFilters::FirstFilters() { return {DwzDropShadowFilter(0xC0000000u, 6)}; }

std::vector<DwzFilter> DwzPlacedFilters::SecondFilters() {
    return {DwzBlurFilter(6, 2), DwzDropShadowFilter(0xFF008000u, 3)};
}

std::vector<uint8_t> DwzPlacedFiltersMovie(bool compressed) {
    DwzWriter movie(10, SRECT{0, S::kWidth * 20, 0, S::kHeight * 20}, 12 << 8);
    movie.FileAttributes(0);
    movie.SetBackgroundColor(S::kBackground);
    DwzShapeWriter under = DwzFilledRect(S::kUnderW * 20, S::kUnderH * 20, S::kUnderColor);
    movie.DefineShape(kTagDefineShape3, S::kUnderShape, SRECT{0, S::kUnderW * 20, 0, S::kUnderH * 20}, under);
    DwzShapeWriter body = DwzFilledRect(S::kBodyW * 20, S::kBodyH * 20, S::kBodyColor);
    movie.DefineShape(kTagDefineShape3, S::kBodyShape, SRECT{0, S::kBodyW * 20, 0, S::kBodyH * 20}, body);
    DwzWriter sprite(10, SRECT{}, 0);
    sprite.PlaceObject2(Place(1, S::kBodyShape, 0, 0));
    sprite.ShowFrame();
    movie.DefineSprite(S::kSprite, sprite);

    movie.PlaceObject2(Place(S::kUnderDepth, S::kUnderShape, S::kUnderX, S::kUnderY));
    DwzPlacement filtered = Place(S::kFilteredDepth, S::kSprite, S::kFilteredX[0], S::kFilteredY[0]);
    filtered.filters = S::FirstFilters();
    filtered.blendMode = S::kMultiply;
    movie.PlaceObject2(filtered);
    DwzPlacement cached = Place(S::kCachedDepth, S::kSprite, S::kCachedX, S::kCachedY);
    cached.cacheAsBitmap = true;
    movie.PlaceObject2(cached);
    movie.ShowFrame();

    DwzPlacement refiltered = Move(S::kFilteredDepth);
    refiltered.filters = S::SecondFilters();
    movie.PlaceObject2(refiltered);
    movie.ShowFrame();

    DwzPlacement moved = Move(S::kFilteredDepth);
    moved.matrix = At(S::kFilteredX[2], S::kFilteredY[2]);
    movie.PlaceObject2(moved);
    DwzPlacement uncached = Move(S::kCachedDepth);
    uncached.cacheAsBitmap = false;
    movie.PlaceObject2(uncached);
    movie.ShowFrame();

    DwzPlacement bare = Move(S::kFilteredDepth);
    bare.filters = std::vector<DwzFilter>{};
    movie.PlaceObject2(bare);
    DwzPlacement hidden = Move(S::kCachedDepth);
    hidden.visible = false;
    movie.PlaceObject2(hidden);
    movie.ShowFrame();
    return movie.Finish(compressed);
}
