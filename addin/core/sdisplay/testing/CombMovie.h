#pragma once
// A movie of one shape with very many edges: a polygon zig-zagging across the stage between two
// rows (a comb of full-height teeth), optionally with a small square above it.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/splay/DwzTags.h"
#include "dwz/DwzWriter.h"

// The comb's points in twips on a width x height pixel stage: across it, top and bottom in turn,
// closed along the bottom.
inline std::vector<std::pair<int32_t, int32_t>> CombPoints(int32_t zigs, int32_t width, int32_t height) {
    constexpr int64_t kTwips = 20;
    std::vector<std::pair<int32_t, int32_t>> points;
    const int64_t w = width * kTwips, top = 2 * kTwips, bottom = (height - 2) * kTwips;
    for (int32_t k = 0; k <= zigs; ++k)
        points.emplace_back(static_cast<int32_t>(k * w / zigs), static_cast<int32_t>(k % 2 == 0 ? top : bottom));
    points.emplace_back(static_cast<int32_t>(w), static_cast<int32_t>(bottom));
    points.emplace_back(0, static_cast<int32_t>(bottom));
    return points;
}

// The comb in 0xAARRGGBB colour at depth 1; with square set, a square of it (twips: left, top,
// side) in squareColour at depth 2.
inline std::vector<uint8_t> CombMovie(int32_t zigs, int32_t width, int32_t height, uint32_t colour,
                                      const int32_t* square = nullptr, uint32_t squareColour = 0) {
    const SRECT stage{0, width * 20, 0, height * 20};
    DwzWriter movie(10, stage, 12 << 8);
    DwzShapeWriter comb(kTagDefineShape4);
    comb.SetFill0(comb.AddSolidFill(colour));
    const auto points = CombPoints(zigs, width, height);
    comb.MoveTo(points[0].first, points[0].second);
    for (size_t i = 1; i < points.size(); ++i) comb.LineTo(points[i].first, points[i].second);
    comb.LineTo(points[0].first, points[0].second);
    movie.DefineShape4(1, stage, stage, 0, comb);
    GeomMatrix identity;
    identity.a = identity.d = 0x10000;
    movie.PlaceObject2(1, 1, &identity, nullptr, nullptr);
    if (square != nullptr) {
        DwzShapeWriter box(kTagDefineShape3);
        box.SetFill0(box.AddSolidFill(squareColour));
        const int32_t x = square[0], y = square[1], s = square[2];
        box.MoveTo(x, y);
        box.LineTo(x + s, y);
        box.LineTo(x + s, y + s);
        box.LineTo(x, y + s);
        box.LineTo(x, y);
        movie.DefineShape(kTagDefineShape3, 2, SRECT{x, x + s, y, y + s}, box);
        movie.PlaceObject2(2, 2, &identity, nullptr, nullptr);
    }
    movie.ShowFrame();
    return movie.Finish(false);
}
