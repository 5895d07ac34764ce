// Glyphs per second: the distance-field path (record, layout and grey render of each glyph of
// "a" to "z" and "A" to "Z", outlines taken from the font beforehand) beside FreeType's unhinted
// load-and-render of the same glyphs, at 12, 24 and 48 pixels.
#include <benchmark/benchmark.h>

#include <vector>

#include "benchreport/RatioReporter.h"
#include "core/saffron/DfRasterizer.h"
#include "core/saffron/testing/FontOutlines.h"

namespace {

struct Glyph {
    std::vector<SaffronPoint> points;
    SaffronGlyphOutline outline;
};

std::vector<Glyph> LatinOutlines(FontOutlines& font) {
    std::vector<Glyph> glyphs;
    for (int pass = 0; pass < 2; ++pass)
        for (char c = pass == 0 ? 'a' : 'A'; c <= (pass == 0 ? 'z' : 'Z'); ++c) {
            Glyph g;
            if (!font.Load(static_cast<unsigned char>(c), &g.outline)) continue;
            g.points.assign(g.outline.points, g.outline.points + g.outline.pointCount);
            glyphs.push_back(std::move(g));
        }
    for (Glyph& g : glyphs) g.outline.points = g.points.data();
    return glyphs;
}

void OursGlyphs(benchmark::State& state) {
    FontOutlines font(kDejaVuSans);
    if (!font.ok()) {
        state.SkipWithError("fonts-dejavu-core is not installed");
        return;
    }
    std::vector<Glyph> glyphs = LatinOutlines(font);
    DfHandle* handle = DfCreate(nullptr);
    float size = static_cast<float>(state.range(0));
    for (auto _ : state) {
        for (const Glyph& g : glyphs) {
            DfField* field = DfBuildField(handle, &g.outline);
            DfRequest request = GreyRequest(10.3f, 60.0f, size, -0.56f, 0.5f);
            DfParams params;
            DfPlacement placement;
            float scales[4];
            DfLayoutGlyph(handle, field, request, &params, &placement, scales, nullptr, true);
            DfImage* image = DfImageCreate(handle, false, placement.width, placement.height, 0);
            DfRenderGlyph(handle, field, params, image);
            benchmark::DoNotOptimize(image->pixels[0]);
            DfImageFree(image);
            DfFreeField(field);
        }
    }
    state.counters["glyphs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * glyphs.size()), benchmark::Counter::kIsRate);
    DfDestroy(handle);
}

void PeerGlyphs(benchmark::State& state) {
    FontOutlines font(kDejaVuSans);
    if (!font.ok()) {
        state.SkipWithError("fonts-dejavu-core is not installed");
        return;
    }
    FT_Face face = font.face();
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(state.range(0)));
    std::vector<FT_UInt> glyphs;
    for (char c = 'a'; c <= 'z'; ++c) glyphs.push_back(FT_Get_Char_Index(face, static_cast<FT_ULong>(c)));
    for (char c = 'A'; c <= 'Z'; ++c) glyphs.push_back(FT_Get_Char_Index(face, static_cast<FT_ULong>(c)));
    for (auto _ : state) {
        for (FT_UInt g : glyphs) {
            FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    state.counters["glyphs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * glyphs.size()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(OursGlyphs)->Arg(12)->Arg(24)->Arg(48)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerGlyphs)->Arg(12)->Arg(24)->Arg(48)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "us per 52 glyphs", 1e6, "FreeType");
    return 0;
}
