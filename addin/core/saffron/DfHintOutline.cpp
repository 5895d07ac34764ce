#include "core/saffron/DfHintOutline.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Edges within this many pixels of level are horizontal or vertical, and such edges of a contour
// this close to one line are one feature.
constexpr float kLevelTolerance = 0.125f;
// A stem's partner lies at most this share of the pixel size beyond its first feature.
constexpr float kStemReach = 0.09999f;
// Partners overlap by at least this share of the longer of the two.
constexpr float kMinOverlapShare = 1.0f / 32.0f;
constexpr float kMinStemWidth = 0.5f;
// Stems grow to one pixel from this size on; below the first they keep their width.
constexpr float kGrowthSizes = 16.0f;
constexpr float kGrowthStart = 0.875f;
// Pairing looks at every feature for each one: outlines of more points are drawn unhinted, so
// that a movie's oversized glyph cannot stall the frame.
constexpr size_t kMaxHintedPoints = 4096;

// The coordinate a feature fixes: a vertical edge fixes x, a horizontal one y.
enum Axis : int { kX = 0, kY = 1 };

float& Coord(SaffronPoint& p, bool control, int axis) {
    if (control) return axis == kX ? p.cx : p.cy;
    return axis == kX ? p.x : p.y;
}
float Coord(const SaffronPoint& p, bool control, int axis) {
    if (control) return axis == kX ? p.cx : p.cy;
    return axis == kX ? p.x : p.y;
}

struct Contour {
    size_t first = 0, last = 0;   // records [first, last)
    float box[4] = {0, 0, 0, 0};  // xmin, ymin, xmax, ymax
    float area = 0;
    int parent = -1;
    int group = -1;
};

struct Feature {
    int axis = kX;
    int direction = 0;  // of travel along the edge: -1 or 1
    float position = 0;
    float lo = 0, hi = 0;  // extent along the edge
    int group = -1;
    std::vector<size_t> records;  // whose end points lie on it
    int taken = -1;               // the feature it was paired with as second, or -1
};

struct Stem {
    int first, second;
    float a, w;
    float p;
};

std::vector<Contour> Contours(const std::vector<SaffronPoint>& points) {
    std::vector<Contour> contours;
    for (size_t i = 0; i < points.size(); ++i) {
        if (points[i].type == kDfMoveTo || contours.empty()) contours.push_back(Contour{i, i});
        contours.back().last = i + 1;
    }
    for (Contour& c : contours) {
        c.box[0] = c.box[2] = points[c.first].x;
        c.box[1] = c.box[3] = points[c.first].y;
        double twice = 0;
        for (size_t i = c.first; i < c.last; ++i) {
            const SaffronPoint& p = points[i];
            const SaffronPoint& next = points[i + 1 < c.last ? i + 1 : c.first];
            twice += static_cast<double>(p.x) * next.y - static_cast<double>(next.x) * p.y;
            c.box[0] = std::min({c.box[0], p.x, p.type == kDfCurveTo ? p.cx : p.x});
            c.box[1] = std::min({c.box[1], p.y, p.type == kDfCurveTo ? p.cy : p.y});
            c.box[2] = std::max({c.box[2], p.x, p.type == kDfCurveTo ? p.cx : p.x});
            c.box[3] = std::max({c.box[3], p.y, p.type == kDfCurveTo ? p.cy : p.y});
        }
        c.area = static_cast<float>(std::fabs(twice) / 2);
    }
    // Each contour belongs to the smallest larger one whose box holds its box; a group is an
    // outermost contour with everything inside it.
    std::vector<size_t> order(contours.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&contours](size_t l, size_t r) { return contours[l].area < contours[r].area; });
    for (size_t k = 0; k < order.size(); ++k) {
        Contour& inner = contours[order[k]];
        for (size_t m = k + 1; m < order.size(); ++m) {
            const Contour& outer = contours[order[m]];
            if (outer.box[0] <= inner.box[0] && outer.box[1] <= inner.box[1] && outer.box[2] >= inner.box[2] &&
                outer.box[3] >= inner.box[3]) {
                inner.parent = static_cast<int>(order[m]);
                break;
            }
        }
    }
    for (size_t i = 0; i < contours.size(); ++i) {
        size_t top = i;
        // Parents are strictly larger in the order above, so the walk ends.
        for (size_t steps = 0; contours[top].parent >= 0 && steps < contours.size(); ++steps)
            top = static_cast<size_t>(contours[top].parent);
        contours[i].group = static_cast<int>(top);
    }
    return contours;
}

// The level line edges of the contours, those of one contour on one line merged.
std::vector<Feature> Features(const std::vector<SaffronPoint>& points, const std::vector<Contour>& contours) {
    std::vector<Feature> features;
    for (const Contour& c : contours) {
        const size_t begin = features.size();
        for (size_t i = c.first; i < c.last; ++i) {
            // The edge into record i, and the closing edge back to the contour's start.
            const bool closing = i + 1 == c.last;
            for (int pass = 0; pass < (closing ? 2 : 1); ++pass) {
                size_t from = i - 1, to = i;
                if (pass == 1) {
                    from = i;
                    to = c.first;
                } else if (i == c.first || points[i].type != kDfLineTo) {
                    continue;
                }
                const SaffronPoint& p0 = points[from];
                const SaffronPoint& p1 = points[to];
                for (int axis : {kX, kY}) {
                    // A vertical edge (x level) runs along y, a horizontal one along x.
                    const float across = axis == kX ? p1.x - p0.x : p1.y - p0.y;
                    const float along = axis == kX ? p1.y - p0.y : p1.x - p0.x;
                    if (std::fabs(across) >= kLevelTolerance || std::fabs(along) < kLevelTolerance) continue;
                    Feature f;
                    f.axis = axis;
                    f.direction = along > 0 ? 1 : -1;
                    f.position = axis == kX ? (p0.x + p1.x) / 2 : (p0.y + p1.y) / 2;
                    f.lo = std::min(axis == kX ? p0.y : p0.x, axis == kX ? p1.y : p1.x);
                    f.hi = std::max(axis == kX ? p0.y : p0.x, axis == kX ? p1.y : p1.x);
                    f.group = c.group;
                    f.records = {from, to};
                    bool merged = false;
                    for (size_t k = begin; k < features.size() && !merged; ++k) {
                        Feature& g = features[k];
                        if (g.axis != axis || g.direction != f.direction ||
                            std::fabs(g.position - f.position) >= kLevelTolerance)
                            continue;
                        const float n = static_cast<float>(g.records.size());
                        g.position = (g.position * n + f.position * 2) / (n + 2);
                        g.lo = std::min(g.lo, f.lo);
                        g.hi = std::max(g.hi, f.hi);
                        g.records.insert(g.records.end(), f.records.begin(), f.records.end());
                        merged = true;
                    }
                    if (!merged) features.push_back(std::move(f));
                }
            }
        }
    }
    return features;
}

std::vector<Stem> Stems(std::vector<Feature>& features, float pixelSize) {
    std::vector<int> order(features.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&features](int l, int r) { return features[l].position < features[r].position; });
    std::vector<int> partnerOf(features.size(), -1);
    const float reach = kStemReach * pixelSize;
    for (int f : order) {
        const Feature& first = features[static_cast<size_t>(f)];
        if (first.taken >= 0) continue;
        int best = -1;
        float nearest = 0;
        for (size_t g = 0; g < features.size(); ++g) {
            const Feature& second = features[g];
            const float distance = second.position - first.position;
            if (second.axis != first.axis || second.group != first.group || second.direction != -first.direction ||
                distance <= 0 || distance > reach || partnerOf[g] >= 0)
                continue;
            const float overlap = std::min(first.hi, second.hi) - std::max(first.lo, second.lo);
            if (overlap < std::max(first.hi - first.lo, second.hi - second.lo) * kMinOverlapShare) continue;
            if (best < 0 || distance < nearest) {
                best = static_cast<int>(g);
                nearest = distance;
            }
        }
        if (best < 0) continue;
        Feature& second = features[static_cast<size_t>(best)];
        // Taken already: it goes to the first feature of the greater position.
        if (second.taken >= 0) {
            if (features[static_cast<size_t>(second.taken)].position >= first.position) continue;
            partnerOf[static_cast<size_t>(second.taken)] = -1;
        }
        second.taken = f;
        partnerOf[static_cast<size_t>(f)] = best;
    }
    std::vector<Stem> stems;
    for (int f : order) {
        const int s = partnerOf[static_cast<size_t>(f)];
        if (s < 0) continue;
        const float a = features[static_cast<size_t>(f)].position;
        stems.push_back(Stem{f, s, a, features[static_cast<size_t>(s)].position - a, std::floor(a)});
    }
    // Stems one pixel apart on the grid but further apart in the outline keep a gap: the lower one
    // takes its other integer position when it has one.
    for (int axis : {kX, kY}) {
        Stem* previous = nullptr;
        for (Stem& stem : stems) {
            if (features[static_cast<size_t>(stem.first)].axis != axis) continue;
            if (previous != nullptr && stem.p - previous->p <= 1 && stem.a - previous->a > 1.5f &&
                previous->a - std::floor(previous->a) < 0.5f)
                previous->p -= 1;
            previous = &stem;
        }
    }
    return stems;
}

}  // namespace

bool DfHintOutline(std::vector<SaffronPoint>& points, float pixelSize) {
    if (points.empty() || points.front().type != kDfMoveTo) return false;
    if (points.size() > kMaxHintedPoints) return true;
    const std::vector<Contour> contours = Contours(points);
    std::vector<Feature> features = Features(points, contours);
    const std::vector<Stem> stems = Stems(features, pixelSize);
    const std::vector<SaffronPoint> original = points;
    std::vector<uint8_t> moved(points.size() * 2, 0);  // per record end point and axis

    const float k = std::clamp(pixelSize / kGrowthSizes - kGrowthStart, 0.0f, 1.0f);
    for (const Stem& stem : stems) {
        const int axis = features[static_cast<size_t>(stem.first)].axis;
        float width = std::max(kMinStemWidth, stem.w);
        if (width < 1) width = (1 - k) * width + k;
        const float shift = stem.p + 0.5f - stem.a;
        for (int side = 0; side < 2; ++side) {
            const Feature& f = features[static_cast<size_t>(side == 0 ? stem.first : stem.second)];
            const float by = side == 0 ? shift : shift + width - stem.w;
            for (size_t record : f.records) {
                uint8_t& done = moved[record * 2 + static_cast<size_t>(axis)];
                if (done != 0) continue;
                done = 1;
                Coord(points[record], false, axis) = Coord(original[record], false, axis) + by;
            }
        }
    }

    // The other points of each contour follow the moved ones around them, axis by axis.
    struct Ref {
        size_t record;
        bool control;
    };
    for (const Contour& c : contours) {
        std::vector<Ref> refs;
        for (size_t i = c.first; i < c.last; ++i) {
            if (points[i].type == kDfCurveTo) refs.push_back(Ref{i, true});
            refs.push_back(Ref{i, false});
        }
        for (int axis : {kX, kY}) {
            std::vector<size_t> anchors;
            for (size_t r = 0; r < refs.size(); ++r)
                if (!refs[r].control && moved[refs[r].record * 2 + static_cast<size_t>(axis)] != 0)
                    anchors.push_back(r);
            if (anchors.empty()) continue;
            auto before = [&](size_t r) { return Coord(original[refs[r].record], refs[r].control, axis); };
            auto after = [&](size_t r) { return Coord(points[refs[r].record], refs[r].control, axis); };
            for (size_t n = 0; n < anchors.size(); ++n) {
                const size_t from = anchors[n], to = anchors[(n + 1) % anchors.size()];
                const float o1 = before(from), o2 = before(to), n1 = after(from), n2 = after(to);
                for (size_t r = (from + 1) % refs.size(); r != to; r = (r + 1) % refs.size()) {
                    const float v = before(r);
                    float out;
                    if (o1 != o2 && v >= std::min(o1, o2) && v <= std::max(o1, o2))
                        out = n1 + (v - o1) * (n2 - n1) / (o2 - o1);
                    else
                        out = v + (std::fabs(v - o1) <= std::fabs(v - o2) ? n1 - o1 : n2 - o2);
                    Coord(points[refs[r].record], refs[r].control, axis) = out;
                }
            }
        }
    }
    return true;
}
