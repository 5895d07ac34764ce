// Morph ratio blends.
#include "core/MorphInterpolation.h"

namespace {

constexpr int64_t kRatioOne = 65536;
constexpr int64_t kRatioHalf = 32768;

int64_t FloorDiv(int64_t n, int64_t d) {
    int64_t q = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
    return q;
}

int64_t Blend(int64_t a, int64_t b, int32_t ratio) { return a + FloorDiv((b - a) * ratio + kRatioHalf, kRatioOne); }

float BlendFloat(float a, float b, int32_t ratio) {
    return a + static_cast<float>(ratio) * (b - a) * (1.0f / static_cast<float>(kRatioOne));
}

}  // namespace

int32_t InterpolateInt(int32_t a, int32_t b, int32_t ratio) {
    return static_cast<int32_t>(static_cast<uint32_t>(Blend(a, b, ratio)));
}

void InterpolateRect(const SRECT& start, const SRECT& end, int32_t ratio, SRECT* out) {
    out->xmin = InterpolateInt(start.xmin, end.xmin, ratio);
    out->xmax = InterpolateInt(start.xmax, end.xmax, ratio);
    out->ymin = InterpolateInt(start.ymin, end.ymin, ratio);
    out->ymax = InterpolateInt(start.ymax, end.ymax, ratio);
}

int32_t InterpolateMatrix(GeomMatrix* start, GeomMatrix* end, int32_t ratio, GeomMatrix* out,
                          const GeomMatrixRules* player) {
    if (player != nullptr && player->UsesDwz8Rules()) {
        if (!start->IsFloat()) start->ToFloat();
        if (!end->IsFloat()) end->ToFloat();
        auto blend = [ratio](int32_t a, int32_t b) {
            return GeomMatrix::FloatToBits(BlendFloat(GeomMatrix::BitsToFloat(a), GeomMatrix::BitsToFloat(b), ratio));
        };
        out->a = blend(start->a, end->a);
        out->b = blend(start->b, end->b);
        out->c = blend(start->c, end->c);
        out->d = blend(start->d, end->d);
        out->kind = GeomMatrix::kFloat;
    } else {
        if (start->IsFloat()) start->ToFixed();
        if (end->IsFloat()) end->ToFixed();
        out->a = InterpolateInt(start->a, end->a, ratio);
        out->b = InterpolateInt(start->b, end->b, ratio);
        out->c = InterpolateInt(start->c, end->c, ratio);
        out->d = InterpolateInt(start->d, end->d, ratio);
        out->kind = GeomMatrix::kFixed;
    }
    out->tx = InterpolateInt(start->tx, end->tx, ratio);
    out->ty = InterpolateInt(start->ty, end->ty, ratio);
    return ratio;
}

void InterpolateShorts(const uint16_t start[4], const uint16_t end[4], int32_t ratio, uint16_t out[4]) {
    for (int k = 0; k < 4; ++k) out[k] = static_cast<uint16_t>(Blend(start[k], end[k], ratio));
}

void InterpolateColor(const uint8_t start[4], const uint8_t end[4], int32_t ratio, uint8_t out[4]) {
    for (int k = 0; k < 4; ++k) {
        if (ratio <= 0) {
            out[k] = start[k];
        } else if (ratio >= kRatioOne) {
            out[k] = end[k];
        } else {
            out[k] = static_cast<uint8_t>(Blend(start[k], end[k], ratio));
        }
    }
}
