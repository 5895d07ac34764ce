// Text fields laid out per second beside Pango: 10 KB and 1 MB of HTML text (Pango reads the same styles
// as its markup) and 1,000 lines of plain text, both wrapped at 400 pixels in DejaVu Sans at 12
// pixels through device fonts (fontconfig and FreeType on both sides).
#include <benchmark/benchmark.h>
#include <pango/pangoft2.h>

#include <string>

#include "benchreport/RatioReporter.h"
#include "core/edittext/RichEdit.h"
#include "platform/osx/device/MacDevice.h"

namespace {

constexpr int kWidthPixels = 400;
const char* const kWords[] = {"quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog", "and", "runs"};

// The same styled text as field HTML and as Pango markup, about the given size of HTML.
void StyledText(std::string* html, std::string* markup, size_t bytes) {
    html->clear();
    markup->clear();
    for (int i = 0; html->size() < bytes; ++i) {
        const char* w = kWords[i % 10];
        switch (i % 4) {
        case 0:
            *html += std::string("<b>") + w + "</b> ";
            *markup += std::string("<b>") + w + "</b> ";
            break;
        case 1:
            *html += std::string("<i>") + w + "</i> ";
            *markup += std::string("<i>") + w + "</i> ";
            break;
        case 2:
            *html += std::string("<font color=\"#336699\">") + w + "</font> ";
            *markup += std::string("<span foreground=\"#336699\">") + w + "</span> ";
            break;
        default: *html += std::string(w) + " "; *markup += std::string(w) + " ";
        }
        if (i % 40 == 39) {
            *html += "<br>";
            *markup += "\n";
        }
    }
}

std::string PlainLines() {
    std::string text;
    for (int line = 0; line < 1000; ++line) {
        for (int k = 0; k < 8; ++k) text += std::string(kWords[(line + k) % 10]) + " ";
        text += "\n";
    }
    return text;
}

void Ours(benchmark::State& state, const std::string& text, bool html) {
    std::string body = html ? "<font face=\"DejaVu Sans\" size=\"12\">" + text + "</font>" : text;
    CharFormat format;
    format.Set("DejaVu Sans", -240, 0, 0xFF000000, 10);
    for (auto _ : state) {
        RichEdit edit(&MacDevice::Make, &format, 10);
        uint32_t flags = RichEdit::kWordWrap | RichEdit::kMultiline;
        if (html) flags |= RichEdit::kHtml;
        edit.SetFlags(flags);
        edit.SetEditRect({0, kWidthPixels * 20, 0, 20000});
        edit.SetText(body.c_str(), html);
        benchmark::DoNotOptimize(edit.lineCount());
    }
}

void Peer(benchmark::State& state, const std::string& text, bool markup) {
    PangoFontMap* map = pango_ft2_font_map_new();
    pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(map), 72, 72);
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans 12px");
    for (auto _ : state) {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_width(layout, kWidthPixels * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        if (markup)
            pango_layout_set_markup(layout, text.c_str(), static_cast<int>(text.size()));
        else
            pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(pango_layout_get_line_count(layout));
        g_object_unref(layout);
    }
    pango_font_description_free(font);
    g_object_unref(context);
    g_object_unref(map);
}

std::string gHtml, gMarkup, gPlain, gHtml1M, gMarkup1M;

void OursHtml10K(benchmark::State& state) { Ours(state, gHtml, true); }
void PeerHtml10K(benchmark::State& state) { Peer(state, gMarkup, true); }
void OursPlain1000Lines(benchmark::State& state) { Ours(state, gPlain, false); }
// A hundred times the text: the layout's time grows with the text's size, not faster.
void OursHtml1M(benchmark::State& state) { Ours(state, gHtml1M, true); }
void PeerHtml1M(benchmark::State& state) { Peer(state, gMarkup1M, true); }
void PeerPlain1000Lines(benchmark::State& state) { Peer(state, gPlain, false); }

}  // namespace

BENCHMARK(OursHtml10K)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerHtml10K)->Unit(benchmark::kMillisecond);
BENCHMARK(OursPlain1000Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(OursHtml1M)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerHtml1M)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerPlain1000Lines)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    StyledText(&gHtml, &gMarkup, 10240);
    StyledText(&gHtml1M, &gMarkup1M, 1024 * 1024);
    gPlain = PlainLines();
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms per layout", 1e3, "Pango");
    return 0;
}
