#include "core/bmpfilters/LegacyFilterArguments.h"

#include <algorithm>
#include <cmath>

#include "core/bmpfilters/BlurBitmapFilter.h"
#include "core/bmpfilters/ColorMatrixBitmapFilter.h"
#include "core/bmpfilters/ConvolutionBitmapFilter.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/bmpfilters/ShadowBitmapFilter.h"

namespace {

constexpr int32_t kMaxStrength = 65280;
// The double nearest pi, in extended precision: the script classes' angle accessors use the same,
// so that an angle given to a constructor reads back as given.
constexpr long double kPi = 3.14159265358979312L;
constexpr int32_t kMaxQuality = 15;
constexpr int32_t kMaxMatrixSide = 15;

// Reads the arguments in order, each only while present.
class Reader {
public:
    explicit Reader(const LegacyFilterArguments* args) : m_args(args) {}
    bool More() const { return m_args != nullptr && m_next < m_args->Count(); }
    int32_t Take() { return m_next++; }
    const LegacyFilterArguments& Args() const { return *m_args; }

    double Number() { return m_args->Number(Take()); }
    double Angle() {
        // In extended precision, as the degrees are converted.
        const long double degrees = m_args->Number(Take());
        return static_cast<double>(std::fmod(degrees, 360.0L) * kPi / 180.0L);
    }
    double Size() {
        const double v = Number();
        if (v < 0) return 0;
        if (v > 255) return 255;
        return v;
    }
    uint32_t AlphaByte() {
        double a = Number();
        if (a < 0) a = 0;
        if (a > 1) a = 1;
        return std::isnan(a) ? 0 : static_cast<uint32_t>(static_cast<int32_t>(a * 255));
    }
    int32_t Strength() {
        const double v = Number() * 256;
        if (!(v >= 0)) return 0;
        if (v > kMaxStrength) return kMaxStrength;
        return static_cast<int32_t>(v);
    }
    int32_t Quality() {
        const auto v = static_cast<int32_t>(m_args->UInt32(Take()));
        return std::clamp(v, 0, kMaxQuality);
    }
    void Colour(uint32_t* field) { *field = (*field & 0xFF000000u) | (m_args->UInt32(Take()) & 0xFFFFFFu); }
    void Alpha(uint32_t* field) { *field = (*field & 0xFFFFFFu) | AlphaByte() << 24; }
    bool Boolean() { return m_args->Boolean(Take()); }
    // "inner" sets inner, "outer" clears both, anything else is "full".
    void Type(ShadowBitmapFilter* f) {
        const std::string type = m_args->String(Take());
        f->inner = type == "inner" ? 1 : 0;
        f->onTop = (type == "inner" || type == "outer") ? 0 : 1;
    }

private:
    const LegacyFilterArguments* m_args;
    int32_t m_next = 0;
};

// Size, size, strength, quality: the shared run of the shadow family.
bool ReadBlurRun(Reader& r, ShadowBitmapFilter* f) {
    if (!r.More()) return false;
    f->blurX = r.Size();
    if (!r.More()) return false;
    f->blurY = r.Size();
    if (!r.More()) return false;
    f->strength = r.Strength();
    if (!r.More()) return false;
    f->quality = r.Quality();
    return true;
}

bool ReadOffset(Reader& r, ShadowBitmapFilter* f) {
    if (!r.More()) return false;
    f->distance = r.Number();
    if (!r.More()) return false;
    f->angle = r.Angle();
    return true;
}

}  // namespace

void ConstructLegacyDropShadow(ShadowBitmapFilter* f, const LegacyFilterArguments* args) {
    Reader r(args);
    if (!ReadOffset(r, f)) return;
    if (!r.More()) return;
    r.Colour(&f->color);
    if (!r.More()) return;
    r.Alpha(&f->color);
    if (!ReadBlurRun(r, f) || !r.More()) return;
    f->inner = r.Boolean();
    if (!r.More()) return;
    f->knockout = r.Boolean();
    if (!r.More()) return;
    f->compositeSource = r.Boolean() ? 0 : 1;
}

void ConstructLegacyGlow(ShadowBitmapFilter* f, const LegacyFilterArguments* args) {
    Reader r(args);
    if (!r.More()) return;
    r.Colour(&f->color);
    if (!r.More()) return;
    r.Alpha(&f->color);
    if (!ReadBlurRun(r, f) || !r.More()) return;
    f->inner = r.Boolean();
    if (!r.More()) return;
    f->knockout = r.Boolean();
}

void ConstructLegacyBlur(BlurBitmapFilter* f, const LegacyFilterArguments* args) {
    Reader r(args);
    if (!r.More()) return;
    auto size = [&r] {
        const double v = r.Number();
        return v < 0 ? 0.0 : v > 255 ? 255.0 : v;
    };
    f->blurX = size();
    if (!r.More()) return;
    f->blurY = size();
    if (!r.More()) return;
    f->quality = std::clamp(static_cast<int32_t>(r.Args().UInt32(r.Take())), 0, kMaxQuality);
}

void ConstructLegacyBevel(ShadowBitmapFilter* f, const LegacyFilterArguments* args) {
    Reader r(args);
    if (!ReadOffset(r, f) || !r.More()) return;
    r.Colour(&f->color);
    if (!r.More()) return;
    r.Alpha(&f->color);
    if (!r.More()) return;
    r.Colour(&f->shadowColor);
    if (!r.More()) return;
    r.Alpha(&f->shadowColor);
    if (!ReadBlurRun(r, f) || !r.More()) return;
    r.Type(f);
    if (!r.More()) return;
    f->knockout = r.Boolean();
}

void ConstructLegacyGradient(GradientBitmapFilter* f, const LegacyFilterArguments* args) {
    Reader r(args);
    if (!r.More()) return;
    // The ramp follows the stops whenever an argument was given.
    struct Rebuild {
        GradientBitmapFilter* filter;
        ~Rebuild() { filter->RebuildRamp(); }
    } rebuild{f};
    if (!ReadOffset(r, f) || !r.More()) return;
    const LegacyFilterArguments& a = r.Args();
    GradientStops& stops = f->stops;
    int32_t i = r.Take();
    if (a.IsObject(i)) {
        stops.count = static_cast<uint8_t>(std::min<uint32_t>(a.Length(i), GradientStops::kMaxStops));
        for (uint32_t k = 0; k < stops.count; ++k)
            stops.colors[k] = (stops.colors[k] & 0xFF000000u) | (a.ElementUInt32(i, k) & 0xFFFFFFu);
    }
    // Each stop keeps its alpha byte until an alphas array gives one (a new filter's are 0).
    if (!r.More()) return;
    i = r.Take();
    if (a.IsObject(i) && stops.count != 0) {
        const uint32_t length = a.Length(i);
        for (uint32_t k = 0; k < stops.count; ++k) {
            uint32_t alpha = 255;
            if (k < length) {
                const double v = std::min(std::max(a.ElementNumber(i, k) * 255 + 0.5, 0.0), 255.0);
                alpha = std::isnan(v) ? 0 : static_cast<uint32_t>(static_cast<int32_t>(v));
            }
            stops.colors[k] = (stops.colors[k] & 0xFFFFFFu) | alpha << 24;
        }
    }
    if (!r.More()) return;
    i = r.Take();
    if (a.IsObject(i)) {
        stops.count = static_cast<uint8_t>(std::min<uint32_t>(stops.count, a.Length(i)));
        for (uint32_t k = 0; k < stops.count; ++k)
            stops.ratios[k] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(a.ElementUInt32(i, k)), 0, 255));
    }
    if (!ReadBlurRun(r, f) || !r.More()) return;
    r.Type(f);
    if (!r.More()) return;
    f->knockout = r.Boolean();
}

bool ReadScriptNumberArray(const LegacyFilterArguments& args, int32_t i, float* out, int32_t count) {
    if (!args.IsObject(i)) return false;
    const uint32_t length = args.Length(i);
    for (int32_t k = 0; k < count; ++k)
        out[k] = static_cast<uint32_t>(k) < length ? static_cast<float>(args.ElementNumber(i, static_cast<uint32_t>(k)))
                                                   : 0.0f;
    return true;
}

void ConstructLegacyColorMatrix(ColorMatrixBitmapFilter* f, const LegacyFilterArguments* args) {
    if (args == nullptr || args->Count() < 1) return;
    ReadScriptNumberArray(*args, 0, f->matrix, 20);
    f->Prepare();
}

void ConstructLegacyConvolution(ConvolutionBitmapFilter* f, const LegacyFilterArguments* args) {
    Reader r(args);
    if (!r.More()) return;
    // Read as signed, as the matrixX and matrixY setters do: -1 is an empty side, not 15.
    const auto size = [&r] { return std::clamp(static_cast<int32_t>(r.Args().UInt32(r.Take())), 0, kMaxMatrixSide); };
    const int32_t columns = size();
    const int32_t rows = r.More() ? size() : 0;
    f->matrixX = columns;
    f->matrixY = rows;
    if (columns * rows != 0) f->SetMatrixSize(columns, rows);
    if (r.More()) {
        const int32_t i = r.Take();
        if (columns * rows != 0) ReadScriptNumberArray(r.Args(), i, f->matrix.data(), columns * rows);
    }
    if (!r.More()) {
        // Without a divisor the weights' sum divides, taken in index order in single precision.
        float sum = 0;
        for (int32_t k = 0; k < columns * rows; ++k) sum += f->matrix[static_cast<size_t>(k)];
        f->divisor = sum;
        return;
    }
    f->divisor = static_cast<float>(r.Number());
    if (!r.More()) return;
    f->bias = static_cast<float>(r.Number());
    if (!r.More()) return;
    f->preserveAlpha = r.Boolean() ? 1 : 0;
    if (!r.More()) return;
    f->clamp = r.Boolean() ? 1 : 0;
    if (!r.More()) return;
    f->color = r.Args().UInt32(r.Take()) | 0xFF000000u;
    if (!r.More()) return;
    r.Alpha(&f->color);
}
