#pragma once
// A printed page read back by poppler's pdftoppm at 72 dots per inch, and how near it is to the
// stage of the test movie: a 550 x 400 px stage with a 100 x 50 px box at (100, 100) px.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzWriter.h"

namespace printedpage {

constexpr uint32_t kBackground = 0x336699;
constexpr uint32_t kBox = 0xE02010;

inline std::vector<uint8_t> BoxMovie() {
    DwzWriter movie(8, SRECT{0, 11000, 0, 8000}, 12 << 8);
    movie.SetBackgroundColor(kBackground);
    movie.DefineSolidBox(1, 2000, 1000, 0xFF000000 | kBox);
    GeomMatrix at;
    at.a = at.d = 0x10000;
    at.tx = at.ty = 2000;
    movie.PlaceObject2(1, 1, &at, nullptr, nullptr);
    movie.ShowFrame();
    return movie.Finish(false);
}

// The whole movie given to the player's root movie at once.
inline bool LoadMovie(CorePlayer* player, const std::vector<uint8_t>& bytes) {
    ScriptPlayer* movie = player->RootMovie();
    movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
    if (!movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1)) return false;
    movie->FinishData();
    movie->SetDataComplete(true, movie->Version());
    return true;
}

struct Ppm {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

// The first page of the PDF as pdftoppm renders it at 72 dots per inch; false when it cannot.
inline bool RenderFirstPage(const std::filesystem::path& pdf, const std::filesystem::path& folder, Ppm* out) {
    const std::string command =
        "/usr/bin/pdftoppm -r 72 -f 1 -l 1 -singlefile " + pdf.string() + " " + (folder / "page").string();
    if (std::system(command.c_str()) != 0) return false;
    std::ifstream in(folder / "page.ppm", std::ios::binary);
    std::string magic;
    int32_t maxValue = 0;
    in >> magic >> out->width >> out->height >> maxValue;
    if (!in || magic != "P6" || maxValue != 255 || out->width <= 0 || out->height <= 0) return false;
    in.get();
    out->bytes.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height) * 3);
    in.read(reinterpret_cast<char*>(out->bytes.data()), static_cast<std::streamsize>(out->bytes.size()));
    return static_cast<bool>(in);
}

// How much of pixel [p, p + 1) lies in [a, b).
inline double Cover(int32_t p, double a, double b) {
    return std::max(0.0, std::min(b, p + 1.0) - std::max(a, static_cast<double>(p)));
}

// The printable area of the page (points from the top-left corner): the stage shows across its
// width (or height) from its corner.
struct Printable {
    double left = 0, top = 0, width = 612, height = 792;
};

// The colour at a pixel, 0xRRGGBB.
inline uint32_t At(const Ppm& page, int32_t x, int32_t y) {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(page.width) + static_cast<size_t>(x)) * 3;
    return (uint32_t{page.bytes[i]} << 16) | (uint32_t{page.bytes[i + 1]} << 8) | page.bytes[i + 2];
}

// Over the pixels wholly inside the stage's place on the page (its outer edge is the rasterizer's
// to round), the page against the stage: its colour and the box, which covers the pixels at its
// edges in part.
inline double PsnrAgainstStage(const Ppm& page, const Printable& at) {
    const double scale = std::min(at.width / 550.0, at.height / 400.0);
    const double boxLeft = at.left + 100 * scale, boxRight = at.left + 200 * scale;
    const double boxTop = at.top + 100 * scale, boxBottom = at.top + 150 * scale;
    const auto x0 = static_cast<int32_t>(std::ceil(at.left)), y0 = static_cast<int32_t>(std::ceil(at.top));
    const auto x1 = std::min(static_cast<int32_t>(std::floor(at.left + 550 * scale)), page.width);
    const auto y1 = std::min(static_cast<int32_t>(std::floor(at.top + 400 * scale)), page.height);
    double squared = 0;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            const double box = Cover(x, boxLeft, boxRight) * Cover(y, boxTop, boxBottom);
            const uint32_t seen = At(page, x, y);
            for (int32_t shift = 16; shift >= 0; shift -= 8) {
                const double bg = (kBackground >> shift) & 0xFF, fill = (kBox >> shift) & 0xFF;
                const double expected = bg * (1 - box) + fill * box;
                const double value = (seen >> shift) & 0xFF;
                squared += (value - expected) * (value - expected);
            }
        }
    }
    const double pixels = static_cast<double>(std::max(x1 - x0, 1)) * std::max(y1 - y0, 1);
    const double mse = squared / (pixels * 3);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace printedpage
