// Glyphs per second: our outlines and grey bitmaps against FreeType's, unhinted, for a TrueType
// and a CFF font at 12, 24 and 48 pixels per em, hinted outlines (TrueType against FreeType's
// version 35 interpreter, CFF against FreeType's CFF hinter) and hinted grey bitmaps (TrueType:
// ours fits x to 1/16 pixel and loads detailed small glyphs again at twice the scale). After the
// runs a table gives both rates and their ratio.
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvMemoryStream.h"
#include "modules/text/SkelvScaler.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#include <benchmark/benchmark.h>

#include "benchreport/RatioReporter.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* const kFonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                              "/usr/share/fonts/opentype/freefont/FreeSans.otf"};

void* allocate(SkelvHostOps*, uint64_t size) { return std::malloc(size ? size : 1); }
void* reallocate(SkelvHostOps*, void* block, uint64_t size) { return std::realloc(block, size ? size : 1); }
void release(SkelvHostOps*, void* block) { std::free(block); }
SkelvHostOps gOps{allocate, reallocate, release, nullptr};

std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The glyphs of "a" to "z" and "A" to "Z".
std::vector<uint32_t> latinGlyphs(FT_Face face) {
    std::vector<uint32_t> glyphs;
    for (char c = 'a'; c <= 'z'; ++c) glyphs.push_back(FT_Get_Char_Index(face, FT_ULong(c)));
    for (char c = 'A'; c <= 'Z'; ++c) glyphs.push_back(FT_Get_Char_Index(face, FT_ULong(c)));
    return glyphs;
}

void ours(benchmark::State& state) {
    const char* path = kFonts[state.range(0)];
    int ppem = int(state.range(1));
    bool bitmaps = state.range(2) == 1 || state.range(2) == 3, hinted = state.range(2) >= 2;
    std::vector<uint8_t> bytes = readFile(path);
    FT_Library library;
    FT_Face face;
    FT_Init_FreeType(&library);
    if (bytes.empty() || FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face)) {
        state.SkipWithError("font not installed");
        FT_Done_FreeType(library);
        return;
    }
    std::vector<uint32_t> glyphs = latinGlyphs(face);
    SkelvError error = 0;
    SkelvFontStream* stream = SkelvMemoryStream_Create(&gOps, &error, bytes.data(), bytes.size(), 0, nullptr);
    SkelvFont* font = SkelvFont_Create(&gOps, &error, stream, 0);
    SkelvScaler* scaler =
        font ? SkelvScaler_Create(&gOps, &error, font, &gOps, hinted && !bitmaps ? 0 : 1, hinted ? 1 : 0) : nullptr;
    if (!scaler) {
        state.SkipWithError("scaler");
        return;
    }
    SkelvTransform t{ppem << 16, 0, 0, -(ppem << 16), 0, 0};
    SkelvGlyphOutline outline{};
    SkelvGlyphBitmap bitmap{};
    for (auto _ : state) {
        for (uint32_t g : glyphs) {
            if (bitmaps)
                SkelvScaler_RenderGlyph(scaler, &error, g, &t, &bitmap);
            else
                SkelvScaler_GetOutline(scaler, &error, g, &t, &outline);
        }
        benchmark::DoNotOptimize(outline.wordCount + bitmap.width);
    }
    state.counters["glyphs/s"] =
        benchmark::Counter(double(state.iterations()) * double(glyphs.size()), benchmark::Counter::kIsRate);
    if (error) state.SkipWithError("glyph failed");
    std::free(outline.words);
    std::free(bitmap.pixels);
    SkelvScaler_Destroy(scaler);
    SkelvFont_Destroy(font);
    stream->Destroy(stream);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

void freetype(benchmark::State& state) {
    const char* path = kFonts[state.range(0)];
    int ppem = int(state.range(1));
    bool bitmaps = state.range(2) == 1 || state.range(2) == 3, hinted = state.range(2) >= 2;
    std::vector<uint8_t> bytes = readFile(path);
    FT_Library library;
    FT_Face face;
    FT_Init_FreeType(&library);
    FT_UInt version = TT_INTERPRETER_VERSION_35;
    FT_Property_Set(library, "truetype", "interpreter-version", &version);
    if (bytes.empty() || FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face)) {
        state.SkipWithError("font not installed");
        FT_Done_FreeType(library);
        return;
    }
    std::vector<uint32_t> glyphs = latinGlyphs(face);
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem));
    FT_Int32 flags = !hinted   ? FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP
                     : bitmaps ? FT_LOAD_TARGET_NORMAL | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT
                               : FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT;
    for (auto _ : state) {
        for (uint32_t g : glyphs) {
            FT_Load_Glyph(face, g, flags);
            if (bitmaps) FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
        }
        benchmark::DoNotOptimize(face->glyph->outline.n_points);
    }
    state.counters["glyphs/s"] =
        benchmark::Counter(double(state.iterations()) * double(glyphs.size()), benchmark::Counter::kIsRate);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

// Arguments: font (0 TrueType, 1 CFF), pixels per em, 0 outlines / 1 grey bitmaps / 2 hinted
// outlines / 3 hinted grey bitmaps (TrueType only).
void arguments(benchmark::internal::Benchmark* b) {
    for (int font : {0, 1})
        for (int ppem : {12, 24, 48})
            for (int kind : {0, 1, 2, 3})
                if (font == 0 || kind != 3) b->Args({font, ppem, kind});
}

BENCHMARK(ours)->Apply(arguments);
BENCHMARK(freetype)->Apply(arguments);

}  // namespace

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter)) return 1;
    const char* const fonts[] = {"TrueType", "CFF"};
    const char* const kinds[] = {"outlines", "grey bitmaps", "hinted outlines", "hinted grey bitmaps"};
    std::printf("\n%-34s %14s %14s %8s\n", "glyphs a second", "ours", "FreeType", "ratio");
    for (int font : {0, 1})
        for (int kind : {0, 1, 2, 3})
            for (int ppem : {12, 24, 48}) {
                std::string args = "/" + std::to_string(font) + "/" + std::to_string(ppem) + "/" + std::to_string(kind);
                double o = reporter.medianCounter("ours" + args, "glyphs/s");
                double p = reporter.medianCounter("freetype" + args, "glyphs/s");
                if (o <= 0 || p <= 0) continue;
                std::string label = std::string(fonts[font]) + " " + kinds[kind] + " " + std::to_string(ppem) + " px";
                std::printf("%-34s %14.0f %14.0f %8.2f\n", label.c_str(), o, p, o / p);
            }
    return 0;
}
