#include "core/bmpfilters/ConvolutionBitmapFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/bmpfilters/ConvolutionKernels.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/splay/SParser.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kMaxWeights = 0x3FFFFFFF;
// Source pixels copied per chunk of rows: small enough for the processor's caches.
constexpr int64_t kRowCacheBytes = int64_t{256} << 10;

float ReadFloat(SParser* parser) {
    const uint32_t bits = parser->GetDWord();
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

uint32_t PremultiplyResult(uint32_t pixel, uint32_t a) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t v = shift == 24 ? 255 : (pixel >> shift) & 0xFF;
        const uint32_t x = v * a;
        out |= (((x + (x >> 8) + 1) >> 8) & 0xFF) << shift;
    }
    return out;
}

// Source pixels of a band's windows, unpremultiplied once instead of once for every window they
// fall in: columns firstX..lastX of a run of rows, loaded a chunk of destination rows at a time
// so that the copy stays below cacheBytes (four times that as the general path's floats), small
// enough to stay in the processor's caches. Pixels beyond the source canvas (a clip larger than
// it) read as 0.
class SourceRows {
public:
    SourceRows(PixelCanvas* src, int32_t firstX, int32_t lastX, int32_t windowRows, int64_t cacheBytes)
        : m_src(src), m_firstX(firstX), m_width(lastX - firstX + 1),
          m_premultiplied(src->PixelFormat() == Canvas::kFormatPremultipliedAlpha) {
        m_chunk = static_cast<int32_t>(std::max<int64_t>(cacheBytes / (int64_t{m_width} * 4) - (windowRows - 1), 1));
    }
    // Destination rows handled per load.
    int32_t Chunk() const { return m_chunk; }
    int32_t Width() const { return m_width; }
    // Loads source rows firstY..lastY.
    void Load(int32_t firstY, int32_t lastY) {
        m_firstY = firstY;
        m_pixels.resize(static_cast<size_t>(lastY - firstY + 1) * static_cast<size_t>(m_width));
        const int32_t readWidth = std::max(std::min(m_firstX + m_width, m_src->CanvasWidth()) - m_firstX, 0);
        for (int32_t y = firstY; y <= lastY; ++y) {
            uint32_t* out = Row(y);
            const uint8_t* row = nullptr;
            if (y < m_src->CanvasHeight() && readWidth > 0) {
                int32_t stride = 0;
                row = GetPixelAddress(m_src, MakeRect(m_firstX, y, m_firstX + readWidth, y + 1), &stride);
            }
            if (row == nullptr) {
                std::fill(out, out + m_width, 0u);
                continue;
            }
            std::memcpy(out, row, static_cast<size_t>(readWidth) * 4);
            std::fill(out + readWidth, out + m_width, 0u);
            if (m_premultiplied)
                for (int32_t x = 0; x < readWidth; x += 4) {
                    // Four opaque pixels at once stay as they are.
                    const int32_t end = std::min(x + 4, readWidth);
                    if (end == x + 4 && (out[x] & out[x + 1] & out[x + 2] & out[x + 3]) >> 24 == 255) continue;
                    for (int32_t k = x; k < end; ++k) out[k] = UnpremultiplyPixel(out[k]);
                }
        }
    }
    uint32_t* Row(int32_t y) { return &m_pixels[static_cast<size_t>(y - m_firstY) * static_cast<size_t>(m_width)]; }
    size_t Index(int32_t x, int32_t y) const {
        return static_cast<size_t>(y - m_firstY) * static_cast<size_t>(m_width) + static_cast<size_t>(x - m_firstX);
    }
    const uint32_t* At(int32_t x, int32_t y) const { return &m_pixels[Index(x, y)]; }
    const std::vector<uint32_t>& Pixels() const { return m_pixels; }

private:
    PixelCanvas* m_src;
    int32_t m_firstX;
    int32_t m_width;
    int32_t m_firstY = 0;
    int32_t m_chunk = 1;
    bool m_premultiplied;
    std::vector<uint32_t> m_pixels;
};

// The destination row of pixels starting at (x, y).
uint8_t* DestinationRow(PixelCanvas* dst, int32_t x, int32_t y, int32_t count) {
    int32_t stride = 0;
    return GetPixelAddress(dst, MakeRect(x, y, x + count, y + 1), &stride);
}

}  // namespace

ConvolutionBitmapFilter::ConvolutionBitmapFilter(const ConvolutionBitmapFilter& other)
    : BitmapFilter(other), matrixX(other.matrixX), matrixY(other.matrixY), matrix(other.matrix), divisor(other.divisor),
      bias(other.bias), preserveAlpha(other.preserveAlpha), clamp(other.clamp), color(other.color), busy(0) {}

ConvolutionBitmapFilter& ConvolutionBitmapFilter::operator=(const ConvolutionBitmapFilter& other) {
    if (this == &other) return *this;
    matrixX = other.matrixX;
    matrixY = other.matrixY;
    matrix = other.matrix;
    divisor = other.divisor;
    bias = other.bias;
    preserveAlpha = other.preserveAlpha;
    clamp = other.clamp;
    color = other.color;
    busy = 0;
    return *this;
}

ConvolutionBitmapFilter::~ConvolutionBitmapFilter() {
    matrixX = matrixY = 0;
    divisor = bias = 0;
    color = 0;
}

bool ConvolutionBitmapFilter::ReadFromParser(SParser* parser) {
    const int32_t columns = parser->GetByte(), rows = parser->GetByte();
    divisor = ReadFloat(parser);
    bias = ReadFloat(parser);
    const int32_t n = columns * rows;  // at most 255 x 255
    matrixX = columns;
    matrixY = rows;
    matrix.assign(static_cast<size_t>(n), 0.0f);
    for (float& w : matrix) w = ReadFloat(parser);
    const uint32_t r = parser->GetByte(), g = parser->GetByte(), b = parser->GetByte(), a = parser->GetByte();
    color = a << 24 | r << 16 | g << 8 | b;
    const uint8_t flags = parser->GetByte();
    preserveAlpha = flags & 1;
    clamp = (flags >> 1) & 1;
    busy = 0;
    return !parser->Failed();
}

void ConvolutionBitmapFilter::SetMatrixSize(int32_t columns, int32_t rows) {
    matrixX = columns;
    matrixY = rows;
    const int64_t wanted = int64_t{columns} * rows;
    if (wanted > kMaxWeights) zvm::GCHeap::signalObjectTooLarge();
    if (count() < wanted) matrix.resize(static_cast<size_t>(wanted), 0.0f);
}

bool ConvolutionBitmapFilter::Equals(const BitmapFilter& other) const {
    if (other.GetKind() != kConvolution) return false;
    const auto& o = static_cast<const ConvolutionBitmapFilter&>(other);
    if (matrixX != o.matrixX || matrixY != o.matrixY || count() != o.count() || !(divisor == o.divisor) ||
        !(bias == o.bias) || preserveAlpha != o.preserveAlpha || clamp != o.clamp || color != o.color)
        return false;
    for (int32_t i = 0; i < count(); ++i)
        if (!(matrix[i] == o.matrix[i])) return false;
    return true;
}

void ConvolutionBitmapFilter::CalcFilterRect(const SRECT&, const SRECT& src, SRECT* out, int32_t multiplier,
                                             const FilterScale&) const {
    if (SRECT::IsEmpty(src)) {
        *out = src;
        return;
    }
    const int32_t gx = (matrixX >> 1) * multiplier, gy = (matrixY >> 1) * multiplier;
    *out = MakeRect(src.xmin - gx, src.ymin - gy, src.xmax + gx, src.ymax + gy);
}

bool ConvolutionBitmapFilter::Apply(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect,
                                    const SRECT& clip, const FilterScale& scale) const {
    if (src == nullptr || dst == nullptr) return false;
    const int32_t dstFormat = dst->PixelFormat(), srcFormat = src->PixelFormat();
    if ((dstFormat != 0 && dstFormat != 1) || (srcFormat != 0 && srcFormat != 1)) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    std::unique_ptr<PixelCanvas> copy;
    if (src == dst) {
        if (RectIsEmptyOrDegenerate(clip)) return false;
        copy = PixelCanvas::Create(clip.xmax - clip.xmin, clip.ymax - clip.ymin, srcFormat);
        if (copy == nullptr) return false;
        CopyCanvasArea(src, MakeRect(0, 0, clip.xmax - clip.xmin, clip.ymax - clip.ymin), copy.get(), 0, 0, true);
        src = copy.get();
    }
    if (RectIsEmptyOrDegenerate(dstRect) || SRECT::IsEmpty(srcRect)) return true;
    const int32_t w = dstRect.xmax - dstRect.xmin, h = dstRect.ymax - dstRect.ymin;
    const SRECT sourceArea = MakeRect(srcRect.xmin, srcRect.ymin, srcRect.xmin + w, srcRect.ymin + h);
    const int32_t gx = matrixX >> 1, gy = matrixY >> 1;
    const SRECT moved = OffsetRect(dstRect, gx, gy);
    const SRECT area = IntersectRects(moved, dst->Bounds());
    if (RectIsEmptyOrDegenerate(area)) return true;
    if (count() < int64_t{matrixX} * matrixY) ZORVEL_ASSERT_FAILED();
    if (matrixX == 0 || matrixY == 0) {
        CopyCanvasArea(src, sourceArea, dst, area.xmin, area.ymin, true);
        return true;
    }
    const SRECT sourceBand = OffsetRect(MapClipped(sourceArea, moved, area), -gx, -gy);
    if (!src->LockBits()) return false;
    if (!dst->LockBits()) {
        src->UnlockBits(false);
        return false;
    }
    ApplyFilterBands(*this, src, sourceBand, dst, area, clip, scale, nullptr, sourceBand);
    dst->UnlockBits(true);
    src->UnlockBits(false);
    return true;
}

bool ConvolutionBitmapFilter::UsesFastPath() const {
    if (matrixX != 3 || matrixY != 3 || count() != 9) return false;
    bool negative = false;
    float running = 0;
    for (float w : matrix) {
        if (w != std::rint(w) || w < -127 || w > 127) return false;
        running += w;
        if (running < -127 || running > 127) return false;
        negative = negative || w < 0;
    }
    // The integer path adds the bias as an int: one beyond its range takes the general path.
    if (bias != std::trunc(bias) || !(std::fabs(bias) < 2147483648.0f)) return false;
    return divisor <= 256 && divisor >= (negative ? 2.0001f : 1.1f);
}

bool ConvolutionBitmapFilter::ApplyBand(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect,
                                        const SRECT& clip, const FilterScale&, void*, const SRECT&) const {
    if (src == nullptr || dst == nullptr) return false;
    if (!UsesFastPath()) {
        GeneralArea(src, srcRect, dst, dstRect, clip);
        return true;
    }
    const int32_t cw = clip.xmax - clip.xmin, ch = clip.ymax - clip.ymin;
    // srcRect holds the window centres; the interior is where the whole 3 x 3 window is valid.
    const SRECT& centres = srcRect;
    const SRECT interior = cw >= 3 && ch >= 3 ? IntersectRects(centres, MakeRect(1, 1, cw - 1, ch - 1)) : SRECT{};
    auto part = [&](const SRECT& c) { return std::pair<SRECT, SRECT>(c, MapClipped(dstRect, srcRect, c)); };
    SRECT strips[4];
    const int n = RectDifference(interior, centres, strips);
    for (int i = 0; i < n; ++i) {
        if (RectIsEmptyOrDegenerate(strips[i])) continue;
        auto [s, d] = part(strips[i]);
        GeneralArea(src, s, dst, d, clip);
    }
    if (!RectIsEmptyOrDegenerate(interior)) {
        auto [s, d] = part(interior);
        if (d.xmax - d.xmin < 3 || d.ymax - d.ymin < 3)
            GeneralArea(src, s, dst, d, clip);
        else
            FastArea(src, s, dst, d, clip);
    }
    return true;
}

// srcRect's corner is the window centre of the first destination pixel.
void ConvolutionBitmapFilter::GeneralArea(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst,
                                          const SRECT& dstRect, const SRECT& clip) const {
    if (RectIsEmptyOrDegenerate(dstRect) || !dst->PreparePixels() || !src->PreparePixels()) return;
    const int32_t w = clip.xmax - clip.xmin, h = clip.ymax - clip.ymin;
    const float inv = divisor != 0 ? 1.0f / divisor : 1.0f;
    const float off = bias - 0.499f;
    const bool premultipliedDest = dst->PixelFormat() == Canvas::kFormatPremultipliedAlpha;
    const int32_t hx = matrixX / 2, hy = matrixY / 2;
    const int32_t rows = dstRect.ymax - dstRect.ymin, columns = dstRect.xmax - dstRect.xmin;
    if (w <= 0 || h <= 0) return;

    // The weights that count, in row order (a matrix larger than its weights reads the missing
    // ones as 0, never past them).
    struct Tap {
        int32_t dx, dy;
        float weight;
    };
    std::vector<Tap> taps;
    for (int32_t k = 0; k < matrixY; ++k)
        for (int32_t l = 0; l < matrixX; ++l) {
            const size_t index = static_cast<size_t>(k) * matrixX + l;
            const float weight = index < matrix.size() ? matrix[index] : 0.0f;
            if (weight != 0) taps.push_back({l, k, weight});
        }

    const int32_t firstX = std::clamp(srcRect.xmin - hx, 0, w - 1);
    const int32_t lastX = std::clamp(srcRect.xmin + columns - 1 + (matrixX - 1 - hx), 0, w - 1);
    SourceRows cache(src, firstX, lastX, matrixY, kRowCacheBytes);
    std::vector<size_t> offsets;  // of each tap from the window's corner in the cache
    std::vector<float> weights;
    for (const Tap& t : taps) {
        offsets.push_back(static_cast<size_t>(t.dy) * static_cast<size_t>(cache.Width()) + static_cast<size_t>(t.dx));
        weights.push_back(t.weight);
    }
    // Columns whose windows lie inside the source across (those of a row inside it down too).
    const int32_t insideFrom = std::clamp(hx - srcRect.xmin, 0, columns);
    const int32_t insideTo = std::clamp(w - matrixX + hx - srcRect.xmin + 1, insideFrom, columns);
    std::vector<float> planes;
    auto sample = [&](int32_t x, int32_t y) -> uint32_t {
        if (clamp) {
            x = std::clamp(x, 0, w - 1);
            y = std::clamp(y, 0, h - 1);
        } else if (x < 0 || y < 0 || x >= w || y >= h) {
            return color;
        }
        return *cache.At(x, y);
    };
    // The window of (x0, y0) reaching past the source, sample by sample.
    auto edgeWindow = [&](int32_t x0, int32_t y0) {
        float sums[4] = {0, 0, 0, 0};
        for (const Tap& t : taps) {
            const uint32_t p = sample(x0 + t.dx, y0 + t.dy);
            sums[0] += static_cast<float>((p >> 16) & 0xFF) * t.weight;
            sums[1] += static_cast<float>((p >> 8) & 0xFF) * t.weight;
            sums[2] += static_cast<float>(p & 0xFF) * t.weight;
            sums[3] += static_cast<float>(p >> 24) * t.weight;
        }
        return FinishSums(sums, inv, off);
    };
    auto result = [&](uint32_t argb, int32_t cx, int32_t cy) {
        const uint32_t colour = argb & 0xFFFFFFu;
        const uint32_t out = 0xFF000000u | colour;
        if (!premultipliedDest) return out;
        uint32_t a = 0;
        if (preserveAlpha) {
            if (!clamp && (cx < 0 || cy < 0 || cx >= w || cy >= h)) return ScalePixelByAlpha(out, color >> 24);
            a = sample(cx, cy) >> 24;
        } else {
            a = argb >> 24;
        }
        return a == 255 ? out : ScalePixelByAlpha(out, a);
    };
    for (int32_t from = 0; from < rows; from += cache.Chunk()) {
        const int32_t to = std::min(rows, from + cache.Chunk());
        cache.Load(std::clamp(srcRect.ymin + from - hy, 0, h - 1),
                   std::clamp(srcRect.ymin + to - 1 + (matrixY - 1 - hy), 0, h - 1));
        // The channels as floats once, for the windows that lie inside (exact conversions: the
        // sums are the same).
        planes.resize(cache.Pixels().size() * 4);
        PixelsToFloats(cache.Pixels().data(), cache.Pixels().size(), planes.data());
        for (int32_t i = from; i < to; ++i) {
            uint8_t* target = DestinationRow(dst, dstRect.xmin, dstRect.ymin + i, columns);
            if (target == nullptr) continue;
            // The window's centre is the source pixel that stands for the destination pixel.
            const int32_t cy = srcRect.ymin + i, y0 = cy - hy;
            const bool rowInside = y0 >= 0 && y0 + matrixY <= h;
            const int32_t lo = rowInside ? insideFrom : columns, hi = rowInside ? insideTo : columns;
            auto edge = [&](int32_t j) {
                const int32_t cx = srcRect.xmin + j;
                const uint32_t out = result(edgeWindow(cx - hx, y0), cx, cy);
                std::memcpy(target + static_cast<size_t>(j) * 4, &out, 4);
            };
            for (int32_t j = 0; j < lo; ++j) edge(j);
            if (hi > lo) {
                // Inside, the windows' results straight into the row, then their alpha: the
                // centre is in the cache.
                auto* inside = reinterpret_cast<uint32_t*>(target) + lo;
                ConvolveRow(&planes[cache.Index(srcRect.xmin + lo - hx, y0) * 4], offsets.data(), weights.data(),
                            taps.size(), inv, off, static_cast<size_t>(hi - lo), inside);
                const uint32_t* centres = cache.At(srcRect.xmin + lo, cy);
                for (int32_t j = 0; j < hi - lo; ++j) {
                    const uint32_t a = preserveAlpha ? centres[j] >> 24 : inside[j] >> 24;
                    inside[j] |= 0xFF000000u;
                    if (premultipliedDest && a != 255) inside[j] = ScalePixelByAlpha(inside[j], a);
                }
            }
            for (int32_t j = hi; j < columns; ++j) edge(j);
        }
    }
}

void ConvolutionBitmapFilter::FastArea(PixelCanvas* src, const SRECT& srcRect, PixelCanvas* dst, const SRECT& dstRect,
                                       const SRECT&) const {
    if (!dst->PreparePixels() || !src->PreparePixels()) return;
    int16_t weights[9];
    for (int i = 0; i < 9; ++i) weights[i] = static_cast<int16_t>(matrix[i]);
    const int64_t d = static_cast<int64_t>(std::floor(65536.0f / divisor)) + 1;
    const auto b = static_cast<int32_t>(bias);
    const bool premultipliedDest = dst->PixelFormat() == Canvas::kFormatPremultipliedAlpha;
    const int32_t rows = dstRect.ymax - dstRect.ymin, columns = dstRect.xmax - dstRect.xmin;
    // Every window lies inside the source here.
    SourceRows cache(src, srcRect.xmin - 1, srcRect.xmin + columns, 3, kRowCacheBytes);
    std::vector<uint32_t> results(static_cast<size_t>(columns));
    for (int32_t from = 0; from < rows; from += cache.Chunk()) {
        const int32_t to = std::min(rows, from + cache.Chunk());
        cache.Load(srcRect.ymin + from - 1, srcRect.ymin + to);
        for (int32_t i = from; i < to; ++i) {
            uint8_t* target = DestinationRow(dst, dstRect.xmin, dstRect.ymin + i, columns);
            if (target == nullptr) continue;
            const int32_t y = srcRect.ymin + i;
            const uint32_t* middle = cache.At(srcRect.xmin - 1, y);
            Convolve3x3Row(cache.At(srcRect.xmin - 1, y - 1), middle, cache.At(srcRect.xmin - 1, y + 1), weights,
                           static_cast<int32_t>(d), b, static_cast<size_t>(columns), results.data());
            for (int32_t j = 0; j < columns; ++j) {
                const uint32_t r = results[static_cast<size_t>(j)];
                uint32_t out;
                if (!premultipliedDest) {
                    out = r | 0xFF000000u;
                } else {
                    const uint32_t a = preserveAlpha ? middle[j + 1] >> 24 : r >> 24;
                    out = a == 0 ? 0 : a == 255 ? (r | 0xFF000000u) : PremultiplyResult(r, a);
                }
                std::memcpy(target + static_cast<size_t>(j) * 4, &out, 4);
            }
        }
    }
}
