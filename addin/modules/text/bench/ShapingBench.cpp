// Characters per second shaped: this library's shapers against hb_shape on the same font and
// text (46-66 characters, the text repeated to at least 40, 1000, 10000 and 100000 characters of Latin with DejaVu
// Sans, of Arabic with DejaVu Sans and with Amiri, of Devanagari with Lohit Devanagari, of Khmer with Khmer OS: the
// rate should not fall with the length). Each row reports its rate; a table after the runs gives both rates and the
// ratio.
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvMemoryStream.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvShape.h"
#include "modules/text/SkelvShaper.h"
#include "modules/text/SkelvUnicode.h"

#include <hb.h>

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

enum Script { kLatin, kArabic, kDevanagari, kKhmer };

struct Case {
    const char* name;
    const char* font;
    const char16_t* text;  // repeated to the row's length
    Script script;
};

const Case kCases[] = {
    {"Latin, DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
     u"The office staff took a fine AVATAR to Wales. ", kLatin},
    {"Arabic, DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
     u"\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 \u0628\u0650\u0633\u0652\u0645\u0650 ", kArabic},
    {"Arabic, Amiri", "/usr/share/fonts/opentype/fonts-hosny-amiri/Amiri-Regular.ttf",
     u"\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 \u0628\u0650\u0633\u0652\u0645\u0650 ", kArabic},
    // Conjuncts, reph, pre-base and post-base matras.
    {"Devanagari, Lohit", "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf",
     u"\u0930\u094D\u0915\u093F \u0915\u094D\u0937 \u092A\u094D\u0930\u093F \u0939\u093F\u0928\u094D\u0926\u0940 "
     u"\u0915\u0930\u094D\u092E \u0928\u092E\u0938\u094D\u0924\u0947 ",
     kDevanagari},
    // Coengs before and after the base, a split vowel, a register shifter, pre-base vowels.
    {"Khmer, Khmer OS", "/usr/share/fonts/truetype/khmeros/KhmerOS.ttf",
     u"\u1781\u17D2\u1798\u17C2\u179A \u1797\u17B6\u179F\u17B6 \u1780\u17C4 \u1780\u17D2\u179A\u17BB\u1798 "
     u"\u179F\u17D2\u1799\u17B6 \u1794\u17C9\u17B7 \u1793\u17C1\u17C7 ",
     kKhmer},
};
constexpr int kCaseCount = int(sizeof kCases / sizeof kCases[0]);
// The script codes of the element formats.
constexpr uint32_t kScriptCodes[] = {35, 1, 14, 32};

std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The shortest is a label or a line of a chat, where the costs of each call count.
constexpr int64_t kLengths[] = {40, 1000, 10000, 100000};

std::u16string repeated(const char16_t* piece, int64_t length) {
    std::u16string text;
    while (int64_t(text.size()) < length) text += piece;
    return text;
}

void ours(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    std::vector<uint8_t> bytes = readFile(c.font);
    if (bytes.empty()) {
        state.SkipWithError("font not installed");
        return;
    }
    std::u16string text = repeated(c.text, state.range(1));
    SkelvError error = 0;
    SkelvFontStream* stream = SkelvMemoryStream_Create(&gOps, &error, bytes.data(), bytes.size(), 0, nullptr);
    SkelvFont* font = SkelvFont_Create(&gOps, &error, stream, 0);
    const bool rtl = c.script == kArabic;
    for (auto _ : state) {
        SkelvRun* run = SkelvRun_Create(&gOps, &error, rtl ? 1 : 0);
        SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()),
                            SkelvUtf16_Next, 0);
        int32_t end = 0;
        const bool indic = c.script == kDevanagari || c.script == kKhmer;
        if (indic) {
            for (int32_t i = 0; i <= run->count; ++i) run->boundaries[i] |= kSkelvAtom;
            end = c.script == kKhmer ? SkelvShape_KhmerAnalyze(run, 0, run->count)
                                     : SkelvShape_IndicAnalyze(run, 0, run->count);
        } else {
            end = rtl ? SkelvShape_ArabicJoin(run, 0, run->count) : SkelvShape_DefaultSubstitute(run, 0, run->count);
        }
        for (int32_t i = 0; i < end; ++i) {
            SkelvError e = 0;
            run->elements[i].code = int32_t(SkelvFont_GetGlyph(&e, font, uint32_t(run->elements[i].code)));
            run->elements[i].font = font;
            run->elements[i].format =
                (run->elements[i].format & ~kSkelvScriptMask) | (kScriptCodes[c.script] << kSkelvScriptShift);
            SkelvRun_SetKind(run, i, 1);
            if (!indic) SkelvRun_SetLevel(run, i, rtl ? 1 : 0);
            SkelvRun_SetKerning(run, i, 1);
        }
        end = indic ? SkelvShape_IndicFeatures(run, 0, end, 0)
              : rtl ? SkelvShape_ArabicPosition(run, 0, end, 0)
                    : SkelvShape_DefaultPosition(run, 0, end, 0);
        benchmark::DoNotOptimize(end);
        SkelvRun_Destroy(run);
    }
    state.counters["chars/s"] =
        benchmark::Counter(double(text.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
    SkelvFont_Destroy(font);
    stream->Destroy(stream);
}

void harfbuzz(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    std::vector<uint8_t> bytes = readFile(c.font);
    if (bytes.empty()) {
        state.SkipWithError("font not installed");
        return;
    }
    std::u16string text = repeated(c.text, state.range(1));
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_feature_t devanagariFeatures[2];
    hb_feature_from_string("-rclt", -1, &devanagariFeatures[0]);
    hb_feature_from_string("-calt", -1, &devanagariFeatures[1]);
    for (auto _ : state) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), 0, -1);
        const hb_script_t scripts[] = {HB_SCRIPT_LATIN, HB_SCRIPT_ARABIC, HB_SCRIPT_DEVANAGARI, HB_SCRIPT_KHMER};
        hb_buffer_set_script(buffer, scripts[c.script]);
        hb_buffer_set_direction(buffer, c.script == kArabic ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        // Devanagari and Khmer as the shaping peer test compares them: without the contextual
        // alternates.
        const bool indic = c.script == kDevanagari || c.script == kKhmer;
        hb_shape(font, buffer, indic ? devanagariFeatures : nullptr, indic ? 2 : 0);
        benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
    }
    state.counters["chars/s"] =
        benchmark::Counter(double(text.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}

void lengthsOfEveryCase(benchmark::internal::Benchmark* b) {
    b->ArgNames({"case", "length"});
    for (int i = 0; i < kCaseCount; ++i)
        for (int64_t length : kLengths) b->Args({i, length});
}

BENCHMARK(ours)->Apply(lengthsOfEveryCase);
BENCHMARK(harfbuzz)->Apply(lengthsOfEveryCase);

}  // namespace

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter)) return 1;
    std::printf("\n%-24s %8s %14s %14s %8s\n", "characters a second", "length", "ours", "HarfBuzz", "ratio");
    for (int i = 0; i < kCaseCount; ++i)
        for (int64_t length : kLengths) {
            const std::string row = "/case:" + std::to_string(i) + "/length:" + std::to_string(length);
            double o = reporter.medianCounter("ours" + row, "chars/s");
            double p = reporter.medianCounter("harfbuzz" + row, "chars/s");
            if (o > 0 && p > 0)
                std::printf("%-24s %8lld %14.0f %14.0f %8.2f\n", kCases[i].name, static_cast<long long>(length), o, p,
                            o / p);
        }
    return 0;
}
