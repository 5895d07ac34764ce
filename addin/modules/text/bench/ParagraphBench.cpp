// Paragraph layout per second: characters appended, analysed, classified, shaped, broken into
// lines and each line recorded for drawing, against HarfBuzz's shaping plus ICU's line breaks with
// greedy lines over HarfBuzz's advances. Latin and Arabic in DejaVu Sans and Devanagari in Lohit
// Devanagari, 1000 and 10000 characters; a table after the runs gives both rates and the ratio.
#include "modules/text/SkelvBidi.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvItemize.h"
#include "modules/text/SkelvJustifier.h"
#include "modules/text/SkelvLine.h"
#include "modules/text/SkelvLineWalk.h"
#include "modules/text/SkelvMemoryStream.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvUnicode.h"

#include <hb.h>
#include <unicode/ubrk.h>

#include <benchmark/benchmark.h>

#include "benchreport/RatioReporter.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void* allocate(SkelvHostOps*, uint64_t size) { return std::malloc(size ? size : 1); }
void* reallocate(SkelvHostOps*, void* block, uint64_t size) { return std::realloc(block, size ? size : 1); }
void release(SkelvHostOps*, void* block) { std::free(block); }
SkelvHostOps gOps{allocate, reallocate, release, nullptr};

struct Script {
    const char* name;
    const char* font;
    const char16_t* piece;
    bool rtl;
    hb_script_t peerScript;
};
const Script kScripts[] = {
    {"Latin", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
     u"The office staff took a fine AVATAR to Wales, and well-known views. ", false, HB_SCRIPT_LATIN},
    {"Arabic", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
     u"\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 \u0628\u0650\u0633\u0652\u0645\u0650 ", true,
     HB_SCRIPT_ARABIC},
    {"Devanagari", "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf",
     u"\u0930\u094D\u0915\u093F \u0915\u094D\u0937 \u092A\u094D\u0930\u093F \u0939\u093F\u0928\u094D\u0926\u0940 "
     u"\u0915\u0930\u094D\u092E \u0928\u092E\u0938\u094D\u0924\u0947 ",
     false, HB_SCRIPT_DEVANAGARI},
};
constexpr int32_t kWidth = 40 * 2048;  // font units at one unit per 1/2048 pixel: about 20 em

std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::u16string repeated(const char16_t* piece, size_t size) {
    std::u16string text;
    while (text.size() < size) text += piece;
    return text;
}

void ours(benchmark::State& state) {
    const Script& script = kScripts[state.range(0)];
    std::vector<uint8_t> bytes = readFile(script.font);
    if (bytes.empty()) {
        state.SkipWithError("font not installed");
        return;
    }
    std::u16string text = repeated(script.piece, size_t(state.range(1)));
    SkelvError error = 0;
    SkelvFontStream* stream = SkelvMemoryStream_Create(&gOps, &error, bytes.data(), bytes.size(), 0, nullptr);
    SkelvFont* font = SkelvFont_Create(&gOps, &error, stream, 0);
    SkelvJustifier* justifier = SkelvJustifier_CreateSpace(&gOps, &error, nullptr);
    int64_t lines = 0;
    for (auto _ : state) {
        SkelvRun* run = SkelvRun_Create(&gOps, &error, script.rtl ? 1 : 0);
        SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()),
                            SkelvUtf16_Next, 0);
        for (int32_t i = 0; i < run->count; ++i) {
            run->elements[i].font = font;
            run->elements[i].size = font->unitsPerEm;
        }
        SkelvRun_Analyze(run, 0, run->count);
        SkelvLine_Classify(run, 0, run->count, justifier);
        int32_t end = SkelvRun_Shape(run, 0, run->count, nullptr, 0);
        for (int32_t start = 0; start < end;) {
            SkelvLineResult line{};
            SkelvLine_Compose(run, start, end, kWidth, 1, 0, justifier, nullptr, nullptr, nullptr, &line);
            if (line.lineEnd <= start) break;
            SkelvLineProgram* program = SkelvLine_BuildProgram(run, start, line.end, line.lineEnd, nullptr);
            SkelvLineProgram_Destroy(&gOps, program);
            start = line.lineEnd;
            ++lines;
        }
        SkelvRun_Destroy(run);
    }
    benchmark::DoNotOptimize(lines);
    state.counters["chars/s"] =
        benchmark::Counter(double(text.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
    SkelvJustifier_Destroy(justifier);
    SkelvFont_Destroy(font);
    stream->Destroy(stream);
}

void harfbuzzIcu(benchmark::State& state) {
    const Script& script = kScripts[state.range(0)];
    std::vector<uint8_t> bytes = readFile(script.font);
    if (bytes.empty()) {
        state.SkipWithError("font not installed");
        return;
    }
    std::u16string text = repeated(script.piece, size_t(state.range(1)));
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_buffer_t* buffer = hb_buffer_create();
    std::vector<int32_t> advance(text.size());
    int64_t lines = 0;
    for (auto _ : state) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), 0, -1);
        hb_buffer_set_script(buffer, script.peerScript);
        hb_buffer_set_direction(buffer, script.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_shape(font, buffer, nullptr, 0);
        unsigned n = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
        hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
        std::fill(advance.begin(), advance.end(), 0);
        for (unsigned i = 0; i < n; ++i) advance[info[i].cluster] += pos[i].x_advance;
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* it =
            ubrk_open(UBRK_LINE, "en", reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), &status);
        int32_t lineStart = 0, last = 0, width = 0, atLast = 0;
        for (int32_t p = ubrk_next(it); p != UBRK_DONE; p = ubrk_next(it)) {
            int32_t w = width;
            for (int32_t i = last; i < p; ++i) w += advance[size_t(i)];
            if (w > kWidth && last > lineStart) {
                ++lines;
                lineStart = last;
                w -= atLast;
            }
            atLast = w;
            width = w;
            last = p;
        }
        ubrk_close(it);
        ++lines;
    }
    benchmark::DoNotOptimize(lines);
    state.counters["chars/s"] =
        benchmark::Counter(double(text.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}

void arguments(benchmark::internal::Benchmark* b) {
    for (int script : {0, 1, 2})
        for (int size : {1000, 10000}) b->Args({script, size});
    b->ArgNames({"script", "chars"});
}

BENCHMARK(ours)->Apply(arguments);
BENCHMARK(harfbuzzIcu)->Apply(arguments);

}  // namespace

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter)) return 1;
    std::printf("\n%-28s %14s %16s %8s\n", "characters a second", "ours", "HarfBuzz + ICU", "ratio");
    for (int script : {0, 1, 2})
        for (int size : {1000, 10000}) {
            std::string args = "/script:" + std::to_string(script) + "/chars:" + std::to_string(size);
            double o = reporter.medianCounter("ours" + args, "chars/s");
            double p = reporter.medianCounter("harfbuzzIcu" + args, "chars/s");
            if (o <= 0 || p <= 0) continue;
            std::string label = std::string(kScripts[script].name) + ", " + std::to_string(size) + " characters";
            std::printf("%-28s %14.0f %16.0f %8.2f\n", label.c_str(), o, p, o / p);
        }
    return 0;
}
