// annotationcursors FOLDER: writes the meeting's annotation-tool cursors into FOLDER as cursor
// files ("Arrow.cur" ... "Text.cur"), 32 x 32 line drawings: black ink over a white halo so that
// they show on any background.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platformplayer/cursors/CursorFile.h"

namespace {

constexpr int32_t kSide = 32;
constexpr double kInkWidth = 1.5;
constexpr double kHaloWidth = 3.5;
constexpr uint32_t kInk = 0x000000u;
constexpr uint32_t kHalo = 0xFFFFFFu;
constexpr uint32_t kHighlight = 0xFFE000u;
constexpr int kEllipseSegments = 48;

struct Point {
    double x, y;
};
using Polyline = std::vector<Point>;

double SegmentDistance(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = dx * dx + dy * dy;
    const double t = length == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Even-odd inside test of a closed polygon.
bool Inside(Point p, const Polyline& polygon) {
    bool inside = false;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Point a = polygon[i], b = polygon[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
}

class Drawing {
public:
    Drawing(int32_t hotSpotX, int32_t hotSpotY) {
        m_image.width = kSide;
        m_image.height = kSide;
        m_image.hotSpotX = hotSpotX;
        m_image.hotSpotY = hotSpotY;
        m_image.argb.assign(static_cast<size_t>(kSide) * kSide, 0);
    }
    // Each shape is drawn as a halo pass first and an ink pass after, so strokes keep their halo
    // only where no other ink lies.
    void Halo(const std::vector<Polyline>& lines) {
        for (const Polyline& line : lines) Stroke(line, kHaloWidth, kHalo);
    }
    void Ink(const std::vector<Polyline>& lines) {
        for (const Polyline& line : lines) Stroke(line, kInkWidth, kInk);
    }
    void Fill(const Polyline& polygon, uint32_t rgb) {
        Paint([&](Point p) { return Inside(p, polygon) ? 1.0 : 0.0; }, rgb);
    }
    const CursorImage& image() const { return m_image; }

private:
    void Stroke(const Polyline& line, double width, uint32_t rgb) {
        Paint(
            [&](Point p) {
                double distance = 1e9;
                for (size_t i = 0; i + 1 < line.size(); ++i)
                    distance = std::min(distance, SegmentDistance(p, line[i], line[i + 1]));
                return std::clamp(width / 2 + 0.5 - distance, 0.0, 1.0);
            },
            rgb);
    }
    // Source-over of a colour at the coverage of each pixel centre, in straight alpha.
    template <class Coverage>
    void Paint(Coverage coverage, uint32_t rgb) {
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x) {
                const double a = coverage(Point{x + 0.5, y + 0.5});
                if (a <= 0) continue;
                uint32_t& pixel = m_image.argb[static_cast<size_t>(y) * kSide + static_cast<size_t>(x)];
                const double below = (pixel >> 24) / 255.0;
                const double out = a + below * (1 - a);
                uint32_t result = static_cast<uint32_t>(std::lround(out * 255)) << 24;
                for (int shift = 0; shift < 24; shift += 8) {
                    const double top = (rgb >> shift & 0xFFu), under = (pixel >> shift & 0xFFu);
                    const double channel = (top * a + under * below * (1 - a)) / out;
                    result |= static_cast<uint32_t>(std::lround(channel)) << shift;
                }
                pixel = result;
            }
    }
    CursorImage m_image;
};

Polyline Closed(Polyline points) {
    points.push_back(points.front());
    return points;
}

Polyline Ellipse(Point centre, double rx, double ry) {
    Polyline points;
    for (int i = 0; i <= kEllipseSegments; ++i) {
        const double angle = 2 * M_PI * i / kEllipseSegments;
        points.push_back({centre.x + rx * std::cos(angle), centre.y + ry * std::sin(angle)});
    }
    return points;
}

// The small crosshair the shape tools aim with, its centre on pixel (7, 7).
std::vector<Polyline> AimCross() { return {{{7.5, 1}, {7.5, 14}}, {{1, 7.5}, {14, 7.5}}}; }

CursorImage ShapeTool(const Polyline& shape) {
    Drawing drawing(7, 7);
    std::vector<Polyline> lines = AimCross();
    lines.push_back(shape);
    drawing.Halo(lines);
    drawing.Ink(lines);
    return drawing.image();
}

CursorImage Lines(int32_t hotSpotX, int32_t hotSpotY, const std::vector<Polyline>& lines) {
    Drawing drawing(hotSpotX, hotSpotY);
    drawing.Halo(lines);
    drawing.Ink(lines);
    return drawing.image();
}

// A filled outline whose first point is the hot spot.
CursorImage Outlined(const Polyline& outline, uint32_t fill, const std::vector<Polyline>& extra = {}) {
    Drawing drawing(static_cast<int32_t>(outline.front().x), static_cast<int32_t>(outline.front().y));
    std::vector<Polyline> lines = extra;
    lines.push_back(Closed(outline));
    drawing.Halo(lines);
    drawing.Fill(outline, fill);
    drawing.Ink(lines);
    return drawing.image();
}

struct Named {
    const char* name;
    CursorImage image;
};

std::vector<Named> AnnotationCursors() {
    return {
        {"Arrow.cur", Outlined({{2, 2}, {2, 23}, {7, 18}, {11, 27}, {14, 26}, {10, 17}, {17, 17}}, kHalo)},
        {"cross.cur", Lines(15, 15, {{{15.5, 2}, {15.5, 29}}, {{2, 15.5}, {29, 15.5}}})},
        {"Ellipse.cur", ShapeTool(Ellipse({22, 22}, 8, 6))},
        {"Highlighter.cur", Outlined({{3, 28}, {4, 23}, {20, 7}, {25, 12}, {9, 28}}, kHighlight)},
        {"Line.cur", ShapeTool({{15, 29}, {29, 15}})},
        {"Pen.cur", Outlined({{2, 29}, {4, 23}, {23, 4}, {27, 8}, {8, 27}}, kHalo, {{{4, 23}, {8, 27}}})},
        {"Rectangle.cur", ShapeTool(Closed({{15, 16}, {29, 16}, {29, 28}, {15, 28}}))},
        {"Text.cur", Lines(15, 15, {{{15.5, 4}, {15.5, 27}}, {{11, 3.5}, {20, 3.5}}, {{11, 27.5}, {20, 27.5}}})},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: annotationcursors FOLDER\n");
        return 2;
    }
    for (const Named& cursor : AnnotationCursors()) {
        const std::vector<uint8_t> bytes = CursorFile::Write(cursor.image);
        const std::string path = std::string(argv[1]) + "/" + cursor.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (bytes.empty() ||
            !out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
            std::fprintf(stderr, "annotationcursors: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
