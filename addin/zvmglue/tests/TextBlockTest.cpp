// Text blocks and lines made by compiled programs: lines composed from a content tree in an
// installed font beside HarfBuzz's shaping of the same font and text, the block's chain and
// validity rules, and the argument errors.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <hb.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/Skelv_Support/TextSupport.h"

namespace {

const char* const kPrelude =
    "import zorvel.text.engine.ElementFormat;\n"
    "import zorvel.text.engine.FontDescription;\n"
    "import zorvel.text.engine.TextBlock;\n"
    "import zorvel.text.engine.TextElement;\n"
    "import zorvel.text.engine.TextLine;\n"
    "import zorvel.text.engine.GroupElement;\n"
    "import zorvel.text.engine.ContentElement;\n"
    "import zorvel.text.engine.SpaceJustifier;\n"
    "import zorvel.text.engine.TabStop;\n"
    "function id(f: Function): String {\n"
    "    try { f(); } catch (e: Error) { return String(e.errorID); }\n"
    "    return 'ok';\n"
    "}\n"
    "function format(size: Number = 20): ElementFormat {\n"
    "    return new ElementFormat(new FontDescription('DejaVu Sans'), size);\n"
    "}\n"
    "function block(text: String, size: Number = 20): TextBlock {\n"
    "    return new TextBlock(new TextElement(text, format(size)));\n"
    "}\n"
    "function lines(b: TextBlock, width: Number): Array {\n"
    "    var out: Array = [];\n"
    "    for (var l: TextLine = b.createTextLine(null, width); l != null; l = b.createTextLine(l, width))\n"
    "        out.push(l);\n"
    "    return out;\n"
    "}\n";

std::vector<std::string> TraceOf(const std::string& program) {
    ScriptRun run = RunScripts({kPrelude + program}, [](PlayerZvmCore*) {
        DestroyTextSupport();
        FcFini();
    });
    EXPECT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    return run.lines;
}

std::string FontFile(const char* family) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string path;
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<const char*>(file);
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    FcFini();
    return path;
}

// HarfBuzz's advance of each character of the text in pixels at the size (one glyph per
// character for the Latin text these tests use).
std::vector<double> PeerAdvances(const std::string& fontPath, const std::string& text, double pixels) {
    std::ifstream in(fontPath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    hb_blob_t* blob = hb_blob_create(bytes.data(), unsigned(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    const unsigned upem = hb_face_get_upem(face);
    hb_font_set_scale(font, int(upem), int(upem));
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.data(), int(text.size()), 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
    std::vector<double> advances(text.size(), 0.0);
    for (unsigned i = 0; i < n; ++i) advances[info[i].cluster] += pos[i].x_advance * pixels / upem;
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return advances;
}

// Lines of a paragraph break where HarfBuzz's advances of the same font and text run past the
// width, at the spaces; each line's width is the peer's advance of its characters without the
// trailing spaces, and its atoms stand where the peer's pens do.
TEST(TextBlockScript, LinesBreakAndMeasureAsHarfBuzzShapes) {
    const std::string path = FontFile("DejaVu Sans");
    ASSERT_FALSE(path.empty());
    const std::string text = "Hello world, this is a text block that wraps over several lines.";
    struct Case {
        double size, width;
    } cases[] = {{20, 150}, {20, 260}, {13, 90}, {31, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const std::vector<double> advances = PeerAdvances(path, text, c.size);
        // The peer's lines: words added while the line without its trailing spaces fits.
        std::vector<std::string> expected;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = start, fitted = start;
            double fittedWidth = 0;
            while (end < text.size()) {
                size_t wordEnd = text.find(' ', end);
                wordEnd = wordEnd == std::string::npos ? text.size() : wordEnd;
                double w = 0;
                for (size_t i = start; i < wordEnd; ++i) w += advances[i];
                if (w > c.width && fitted > start) break;
                fittedWidth = w;
                while (wordEnd < text.size() && text[wordEnd] == ' ') ++wordEnd;
                end = fitted = wordEnd;
            }
            char line[96];
            std::snprintf(line, sizeof line, "%zu %zu %.2f %.2f", start, fitted - start, fittedWidth, advances[start]);
            expected.push_back(line);
            start = fitted;
        }
        expected.push_back("complete");
        const std::vector<std::string> got = TraceOf(
            "var b: TextBlock = block('" + text + "', " + std::to_string(c.size) + ");\n" +
            "var all: Array = lines(b, " + std::to_string(c.width) +
            ");\n"
            "function fixed(v: Number): String { return v.toFixed(2); }\n"
            "for (var i: int = 0; i < all.length; i++) {\n"
            "    var l: TextLine = all[i];\n"
            "    trace(l.textBlockBeginIndex, l.rawTextLength, fixed(l.textWidth), fixed(l.getAtomBounds(1).x));\n"
            "}\n"
            "trace(b.textLineCreationResult);\n");
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
