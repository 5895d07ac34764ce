// Device fonts found by fontconfig (a private configuration that lists only the DejaVu fonts of
// fonts-dejavu-core) and measured with FreeType, against FreeType's own advances of the same files.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <iconv.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include <cairo-ft.h>
#include <cairo.h>

#include <vector>

#include "core/device/DeviceFontList.h"
#include "core/edittext/RichEdit.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/device/MacDevice.h"
#include "platform/osx/device/MacTextDevice.h"
#include "platform/testing/TempFolder.h"

namespace {

const char* const kDejaVuFolder = "/usr/share/fonts/truetype/dejavu";
// A Japanese gothic face for the Japanese generic names.
const char* const kIpaGothicFolder = "/usr/share/fonts/opentype/ipafont-gothic";

// Points fontconfig at its own configuration before its first use.
class PrivateFontconfig : public ::testing::Environment {
public:
    void SetUp() override {
        std::string conf = m_folder.path() + "/fonts.conf";
        std::ofstream out(conf);
        out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n<dir>"
            << kDejaVuFolder << "</dir>\n<dir>" << kIpaGothicFolder << "</dir>\n<cachedir>" << m_folder.path()
            << "/cache</cachedir>\n"
            << "<alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>\n"
            << "<alias><family>serif</family><prefer><family>DejaVu Serif</family></prefer></alias>\n"
            << "<alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>\n"
            << "</fontconfig>\n";
        out.close();
        setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    }

private:
    TempFolder m_folder;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateFontconfig);

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The face at the size on cairo's context, grey antialiasing, hinting off, as the device draws.
void SetUnhintedFont(cairo_t* cr, cairo_font_face_t* font, double pixels) {
    cairo_set_font_face(cr, font);
    cairo_set_font_size(cr, pixels);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

// FreeType's unhinted advance sum of an ASCII text in twips.
double PeerWidth(const std::string& file, int pixels, const char* text) {
    FT_Library library;
    FT_Face face;
    FT_Init_FreeType(&library);
    double width = 0;
    if (FT_New_Face(library, file.c_str(), 0, &face) == 0) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
        for (const char* p = text; *p != 0; ++p) {
            FT_Load_Char(face, static_cast<unsigned char>(*p), FT_LOAD_NO_HINTING);
            width += face->glyph->linearHoriAdvance / 65536.0 * 20;
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return width;
}

}  // namespace

TEST(MacDevice, FontconfigFindsFacesAndGenericFamilies) {
    struct Case {
        const char* face;
        bool bold, italic;
        const char* file;
    };
    const Case cases[] = {
        {"DejaVu Sans", false, false, "DejaVuSans.ttf"},
        {"DejaVu Sans", true, false, "DejaVuSans-Bold.ttf"},
        {"DejaVu Sans Mono", true, false, "DejaVuSansMono-Bold.ttf"},
        {"_sans", false, false, "DejaVuSans.ttf"},
        {"_serif", false, false, "DejaVuSerif.ttf"},
        {"_typewriter", false, false, "DejaVuSansMono.ttf"},
    };
    for (const Case& c : cases) {
        int index = -1;
        std::string file = MacDevice::FindFontFile(c.face, c.bold, c.italic, &index);
        EXPECT_EQ(FileName(file), c.file) << c.face;
        EXPECT_EQ(index, 0);
    }
    // A name that is not installed gets a substitute, so that device text still shows.
    int index = 0;
    EXPECT_FALSE(MacDevice::FindFontFile("No Such Font", false, false, &index).empty());
}

// The families fc-list gives under the same configuration: the first name of each font.
std::vector<std::string> PeerFamilies() {
    std::vector<std::string> names;
    FILE* out = popen("fc-list : family", "r");
    if (out == nullptr) return names;
    char line[1024];
    while (fgets(line, sizeof line, out) != nullptr) {
        std::string name(line);
        name = name.substr(0, name.find_first_of(",\n"));
        if (!name.empty()) names.push_back(name);
    }
    pclose(out);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

TEST(MacDevice, ListsTheFamiliesFontconfigHas) {
    MacDevice::InstallFontLister();
    const std::vector<std::string> listed = ListDeviceFonts();
    const std::vector<std::string> peer = PeerFamilies();
    ASSERT_FALSE(peer.empty());
    EXPECT_EQ(listed, peer);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "DejaVu Sans Mono"), listed.end());
}

TEST(MacDevice, MeasuresLikeFreeType) {
    MacDevice device(nullptr);
    CharFormat format;
    format.Set("DejaVu Sans", -240, 0, 0xFF000000, 10);
    DeviceLock lock(device);
    device.SelectFont(format, 10);
    const char* text = "Hello, World";
    std::u16string units(text, text + std::strlen(text));
    double ours = device.MeasureText(reinterpret_cast<const uint16_t*>(units.data()), static_cast<int>(units.size()));
    double peer = PeerWidth(device.selectedFile(), 12, text);
    EXPECT_GT(peer, 1000);
    EXPECT_NEAR(ours, peer, 1e-6);
    int ascent = 0, descent = 0, middle = 0;
    device.GetFontMetrics(&ascent, &descent, &middle);
    EXPECT_GT(ascent, 180);
    EXPECT_GT(descent, 30);
    EXPECT_EQ(middle, (ascent + descent) / 2);
}

// The generic fonts report the ascent older players lined text up with: "_sans" at 12 pixels is
// the same face as its family but 1.375 times as high above the baseline; a list keeps the face's.
TEST(MacDevice, GenericFontsCorrectTheirAscent) {
    struct Row {
        const char* name;
        double factor;
    };
    const Row rows[] = {{"_sans", 1.375}, {"_SANS", 1.375}, {"_sans,DejaVu Sans", 1.0}, {"DejaVu Sans", 1.0}};
    int plain = 0;
    {
        MacDevice device(nullptr);
        CharFormat format;
        format.Set("DejaVu Sans", -240, 0, 0xFF000000, 10);
        DeviceLock lock(device);
        device.SelectFont(format, 10);
        int descent = 0, middle = 0;
        device.GetFontMetrics(&plain, &descent, &middle);
    }
    ASSERT_GT(plain, 0);
    for (const Row& row : rows) {
        MacDevice device(nullptr);
        CharFormat format;
        format.Set(row.name, -240, 0, 0xFF000000, 10);
        DeviceLock lock(device);
        device.SelectFont(format, 10);
        int ascent = 0, descent = 0, middle = 0;
        device.GetFontMetrics(&ascent, &descent, &middle);
        EXPECT_EQ(FileName(device.selectedFile()), "DejaVuSans.ttf") << row.name;
        EXPECT_EQ(ascent, static_cast<int>(std::lround(plain * row.factor))) << row.name;
    }
}

TEST(MacDevice, TextFieldsWrapDeviceTextWithinTheirWidth) {
    RichEdit edit(&MacDevice::Make, nullptr, 10);
    edit.SetFlags(RichEdit::kWordWrap | RichEdit::kMultiline | RichEdit::kHtml);
    edit.SetEditRect({0, 3000, 0, 4000});
    edit.SetText("<font face=\"DejaVu Serif\" size=\"14\">The quick brown fox jumps over the lazy dog, "
                 "again and again, until the line has to wrap several times.</font>",
                 true);
    ASSERT_GT(edit.lineCount(), 2);
    for (int l = 0; l < edit.lineCount(); ++l) {
        int end = 0;
        edit.GetCharX(l, 0, &end, true);
        // Trailing spaces may hang past the edge; the rest fits.
        int length = edit.GetLineLength(l);
        while (length > 0 && edit.line(l).chars[static_cast<size_t>(length - 1)].code == ' ') --length;
        EXPECT_LE(edit.GetCharX(l, length, nullptr, true), 3000) << l;
    }
    EXPECT_GT(edit.GetLineMetrics(0).ascent, 200);
}

namespace {

double Psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8) {
            double d = static_cast<double>((a[i] >> shift) & 0xFF) - static_cast<double>((b[i] >> shift) & 0xFF);
            sum += d * d;
        }
    double mse = sum / (4.0 * static_cast<double>(a.size()));
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

// The field drawn by the device beside cairo's drawing of the same scene: background, a one-pixel
// border and the text's glyphs at the pen positions of FreeType's advances.
TEST(MacDevice, FieldDrawingMatchesCairo) {
    constexpr int kWidth = 201, kHeight = 41;
    constexpr uint32_t kBorder = 0xFF2040C0, kBackground = 0xFFFFF8E0, kText = 0xFF202080;
    RichEdit edit(&MacDevice::Make, nullptr, 10);
    edit.SetFlags(RichEdit::kMultiline | RichEdit::kHtml | RichEdit::kBorder | RichEdit::kBackground);
    edit.SetFieldBounds({0, 4000, 0, 800});
    GeomMatrix identity;
    GeomMatrix::SetScaleFloat(&identity, 1, 1);
    edit.CheckTransform(identity);
    edit.SetColors(kBorder, kBackground);
    edit.SetText("<font face=\"DejaVu Sans\" size=\"16\" color=\"#202080\">Hello world</font>", true);
    std::vector<uint32_t> ours(kWidth * kHeight, 0);
    MacDeviceCanvas canvas{ours.data(), kWidth, kHeight, kWidth};
    edit.Draw(&canvas);

    int index = 0;
    std::string file = MacDevice::FindFontFile("DejaVu Sans", false, false, &index);
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, file.c_str(), index, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, 16);
    int ascentTwips = static_cast<int>(std::lround(face->ascender * 16.0 * 20 / face->units_per_EM));
    int baseline = static_cast<int>(std::lround((40 + ascentTwips) / 20.0));
    std::vector<cairo_glyph_t> glyphs;
    double pen = 2.0;
    for (const char* p = "Hello world"; *p != 0; ++p) {
        FT_UInt g = FT_Get_Char_Index(face, static_cast<FT_ULong>(*p));
        glyphs.push_back({g, std::round(pen), static_cast<double>(baseline)});
        FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING);
        pen += face->glyph->linearHoriAdvance / 65536.0;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    auto colour = [cr](uint32_t argb) {
        cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                              (argb >> 24) / 255.0);
    };
    colour(kBackground);
    cairo_rectangle(cr, 0, 0, 200, 40);
    cairo_fill(cr);
    colour(kBorder);
    cairo_rectangle(cr, 0, 0, kWidth, 1);
    cairo_rectangle(cr, 0, 40, kWidth, 1);
    cairo_rectangle(cr, 0, 0, 1, kHeight);
    cairo_rectangle(cr, 200, 0, 1, kHeight);
    cairo_fill(cr);
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
    SetUnhintedFont(cr, font, 16);
    colour(kText);
    cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_surface_flush(surface);
    std::vector<uint32_t> theirs(kWidth * kHeight);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(&theirs[static_cast<size_t>(y * kWidth)], data + y * stride, kWidth * 4);
    double psnr = Psnr(ours, theirs);
    std::printf("field drawing against cairo: %.1f dB\n", psnr);
    EXPECT_GE(psnr, 40.0);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(font);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST(MacDevice, SelectionUnderlineAndCaretDraw) {
    constexpr int kWidth = 201, kHeight = 41;
    RichEdit edit(&MacDevice::Make, nullptr, 10);
    edit.SetFlags(RichEdit::kMultiline | RichEdit::kHtml);
    edit.SetFieldBounds({0, 4000, 0, 800});
    GeomMatrix identity;
    GeomMatrix::SetScaleFloat(&identity, 1, 1);
    edit.CheckTransform(identity);
    edit.SetText("<font face=\"DejaVu Sans\" size=\"16\">ab <u>cd</u></font>", true);
    edit.SetFocused(true);
    edit.SetSelection(0, 2);
    std::vector<uint32_t> pixels(kWidth * kHeight, 0);
    MacDeviceCanvas canvas{pixels.data(), kWidth, kHeight, kWidth};
    edit.Draw(&canvas);
    auto at = [&](int twipsX, int twipsY) { return pixels[static_cast<size_t>(twipsY / 20 * kWidth + twipsX / 20)]; };
    // The selection box is black where no glyph covers it.
    int x0 = edit.GetCharX(0, 0, nullptr, false), x2 = edit.GetCharX(0, 2, nullptr, false);
    EXPECT_EQ(at(x0 + 10, 60), 0xFF000000u);
    EXPECT_EQ(at(x2 - 10, 60), 0xFF000000u);
    // The underline runs under "cd" at the baseline plus half the descent.
    RichEdit::LineMetrics m = edit.GetLineMetrics(0);
    int y = edit.bounds().ymin + m.ascent + m.descent / 2;
    int c = edit.GetCharX(0, 3, nullptr, false), end = edit.GetCharX(0, 5, nullptr, false);
    for (int x = c + 20; x < end - 20; x += 20) EXPECT_EQ(at(x, y) >> 24, 0xFFu) << x;
    EXPECT_EQ(at(x2 + 20, y), 0u);
    // The caret appears only where it is shown.
    edit.SetSelection(5, 5);
    std::fill(pixels.begin(), pixels.end(), 0);
    edit.Draw(&canvas);
    int caret = edit.GetCharX(0, 5, nullptr, false);
    EXPECT_EQ(at(caret, edit.bounds().ymin + 20), 0u);
    edit.SetCaretShown(true);
    edit.Draw(&canvas);
    EXPECT_EQ(at(caret, edit.bounds().ymin + 20), 0xFF000000u);
}

// Text, selection and caret stay inside the text area (the bounds less two pixels on each side):
// a line longer than the field and the line the bottom edge cuts leave every pixel beyond the
// area's edges as it was, while what lies inside is drawn.
TEST(MacDevice, TextStaysInsideTheTextArea) {
    constexpr int kWidth = 80, kHeight = 60;
    constexpr int kFieldWidth = 50, kFieldHeight = 30;  // pixels
    RichEdit edit(&MacDevice::Make, nullptr, 10);
    edit.SetFlags(RichEdit::kMultiline | RichEdit::kHtml);
    edit.SetFieldBounds({0, kFieldWidth * 20, 0, kFieldHeight * 20});
    GeomMatrix identity;
    GeomMatrix::SetScaleFloat(&identity, 1, 1);
    edit.CheckTransform(identity);
    edit.SetText("<font face=\"DejaVu Sans\" size=\"16\">Wonderful world<br>Hello<br>again</font>", true);
    edit.SetFocused(true);
    edit.SetSelection(0, 15, true);
    ASSERT_EQ(edit.hscroll(), 0);
    std::vector<uint32_t> pixels(kWidth * kHeight, 0);
    MacDeviceCanvas canvas{pixels.data(), kWidth, kHeight, kWidth};
    edit.Draw(&canvas);
    // The first line runs past the right edge, the second's top is inside and its bottom below.
    ASSERT_GT(edit.GetCharX(0, 15, nullptr, false), kFieldWidth * 20);
    ASSERT_LT(edit.bounds().ymin + edit.GetLineMetrics(0).height, edit.bounds().ymax);
    const int right = edit.bounds().xmax / 20, bottom = edit.bounds().ymax / 20;
    int inside = 0, outside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool drawn = pixels[static_cast<size_t>(y * kWidth + x)] != 0;
            if (x > right || y > bottom)
                outside += drawn ? 1 : 0;
            else
                inside += drawn ? 1 : 0;
        }
    EXPECT_EQ(outside, 0) << "pixels drawn beyond the text area";
    EXPECT_GT(inside, 200) << "the selection and the visible text are drawn";
    // A caret past the right edge is drawn on the edge.
    edit.SetSelection(15, 15, true);
    edit.SetCaretShown(true);
    std::fill(pixels.begin(), pixels.end(), 0);
    edit.Draw(&canvas);
    EXPECT_EQ(pixels[static_cast<size_t>((edit.bounds().ymin / 20 + 2) * kWidth + right)], 0xFF000000u);
}

namespace {

// The fontconfig pattern of an installed family, as the text library keeps its system fonts.
FcPattern* SystemFontPattern(const char* family) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    return match;
}

}  // namespace

// A text line's glyph run: each glyph's outline through the run's matrix at its own origin, as
// FreeType renders the same outline there; glyphs reaching past the canvas write only inside it;
// runs too large, with a matrix that is not a number, or without a font draw nothing.
TEST(MacDevice, GlyphRunsDrawAtTheirOriginsAndStayInsideTheCanvas) {
    FcPattern* font = SystemFontPattern("DejaVu Sans");
    ASSERT_NE(font, nullptr);
    FcChar8* path = nullptr;
    ASSERT_EQ(FcPatternGetString(font, FC_FILE, 0, &path), FcResultMatch);
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, reinterpret_cast<const char*>(path), 0, &face), 0);
    const uint16_t h = static_cast<uint16_t>(FT_Get_Char_Index(face, 'H'));

    // A 20 x 20 canvas inside a guard of 10 pixels on every side.
    constexpr int kSide = 20, kGuard = 10, kStride = kSide + 2 * kGuard;
    constexpr uint32_t kGuardColour = 0x12345678;
    std::vector<uint32_t> buffer(static_cast<size_t>(kStride) * kStride, kGuardColour);
    auto at = [&](int x, int y) -> uint32_t& {
        return buffer[static_cast<size_t>((y + kGuard) * kStride + x + kGuard)];
    };
    auto clearCanvas = [&] {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) at(x, y) = 0;
    };
    MacDeviceCanvas canvas{&at(0, 0), kSide, kSide, kStride};
    MacDevice device(nullptr);
    DeviceGlyphRun run;
    run.platformFont = font;
    run.size = 16;
    run.color = 0xFF000000;
    auto draw = [&](const DeviceGlyphRun& r, DeviceGlyph glyph) {
        clearCanvas();
        DeviceLock lock(device, &canvas);
        device.DrawGlyphRun(r, &glyph, 1);
    };
    auto inked = [&] {
        int n = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) n += at(x, y) != 0 ? 1 : 0;
        return n;
    };

    // FreeType's coverage of the same unhinted outline at (3.5, 15).
    draw(run, DeviceGlyph{3.5, 15, h});
    FT_Set_Pixel_Sizes(face, 0, 16);
    ASSERT_EQ(FT_Load_Glyph(face, h, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    FT_Outline_Translate(&face->glyph->outline, 3 * 64 + 32, 0);
    ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
    const FT_Bitmap& peer = face->glyph->bitmap;
    int worst = 0, covered = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const int row = y - (15 - face->glyph->bitmap_top), column = x - face->glyph->bitmap_left;
            const bool inside = row >= 0 && column >= 0 && row < int(peer.rows) && column < int(peer.width);
            const int expected = inside ? peer.buffer[row * peer.pitch + column] : 0;
            covered += expected > 0 ? 1 : 0;
            worst = std::max(worst, std::abs(int(at(x, y) >> 24) - expected));
        }
    EXPECT_GT(covered, 40);
    EXPECT_LE(worst, 1);

    // Half outside to the left and below: only the canvas's pixels change.
    draw(run, DeviceGlyph{-5, 25, h});
    EXPECT_GT(inked(), 0);
    int guardTouched = 0;
    for (int y = -kGuard; y < kSide + kGuard; ++y)
        for (int x = -kGuard; x < kSide + kGuard; ++x)
            if (x < 0 || y < 0 || x >= kSide || y >= kSide) guardTouched += at(x, y) != kGuardColour ? 1 : 0;
    EXPECT_EQ(guardTouched, 0);

    struct Refused {
        const char* why;
        DeviceGlyphRun run;
    };
    DeviceGlyphRun huge = run, notANumber = run, noFont = run, turnedHuge = run;
    huge.size = 1e6;
    notANumber.a = std::nan("");
    noFont.platformFont = nullptr;
    turnedHuge.a = turnedHuge.d = 0, turnedHuge.b = 1e5, turnedHuge.c = -1e5;
    for (const Refused& r : {Refused{"huge", huge}, Refused{"not a number", notANumber}, Refused{"no font", noFont},
                             Refused{"huge through its matrix", turnedHuge}}) {
        SCOPED_TRACE(r.why);
        draw(r.run, DeviceGlyph{3.5, 15, h});
        EXPECT_EQ(inked(), 0);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    FcPatternDestroy(font);
}

namespace {

std::vector<uint32_t> SurfacePixels(cairo_surface_t* surface, int width, int height) {
    cairo_surface_flush(surface);
    std::vector<uint32_t> out(static_cast<size_t>(width * height));
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        std::memcpy(&out[static_cast<size_t>(y * width)], data + y * stride, static_cast<size_t>(width) * 4);
    return out;
}

// cairo's drawing of ASCII text in a face at a pixel size, the pens FreeType's unhinted advances
// from x (rounded to whole pixels when asked), on a transparent surface.
std::vector<uint32_t> CairoText(const std::string& file, int index, int pixels, const char* text, double x,
                                double baseline, uint32_t argb, bool wholePixels, int width, int height) {
    FT_Library library;
    FT_Face face;
    FT_Init_FreeType(&library);
    FT_New_Face(library, file.c_str(), index, &face);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
    std::vector<cairo_glyph_t> glyphs;
    double pen = 0;
    for (const char* p = text; *p != 0; ++p) {
        FT_UInt g = FT_Get_Char_Index(face, static_cast<FT_ULong>(*p));
        glyphs.push_back({g, x + (wholePixels ? std::round(pen) : pen), baseline});
        FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING);
        pen += face->glyph->linearHoriAdvance / 65536.0;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
    SetUnhintedFont(cr, font, pixels);
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          (argb >> 24) / 255.0);
    cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    std::vector<uint32_t> out = SurfacePixels(surface, width, height);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(font);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return out;
}

std::u16string Units(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// iconv's conversion of bytes between two encodings (empty when it fails).
std::string Iconv(const std::string& bytes, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in = bytes, out(bytes.size() * 4 + 16, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t left = in.size(), room = out.size();
    const size_t done = iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1)) return {};
    out.resize(out.size() - room);
    return out;
}

std::u16string IconvUTF16(const std::string& bytes, const char* from) {
    const std::string le = Iconv(bytes, from, "UTF-16LE");
    std::u16string out;
    for (size_t i = 0; i + 1 < le.size(); i += 2)
        out.push_back(static_cast<char16_t>(static_cast<uint8_t>(le[i]) | static_cast<uint8_t>(le[i + 1]) << 8));
    return out;
}

// A field's colour transform as its owner applies it: the red and blue channels swapped.
class SwappingOwner : public DeviceOwner {
public:
    int GetVersion() override { return 10; }
    bool UsesEmbeddedFonts() const override { return false; }
    uint32_t TransformColor(uint32_t argb) const override {
        return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFFu) | (argb & 0xFFu) << 16;
    }
};

// Text drawn by a device on a fresh canvas.
std::vector<uint32_t> DrawnText(MacTextDevice& device, CharFormat& format, int version, const std::u16string& text,
                                uint32_t ink, bool appliesColor = true) {
    constexpr int kWidth = 200, kHeight = 40;
    std::vector<uint32_t> pixels(kWidth * kHeight, 0);
    MacDeviceCanvas canvas{pixels.data(), kWidth, kHeight, kWidth};
    canvas.appliesColor = appliesColor;
    DeviceLock lock(device, &canvas);
    device.SelectFont(format, version);
    device.DrawText(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), ink, 100, 600);
    return pixels;
}

// A player's cache as a map, its key the text, font, size and style side by side.
class MapMeasureCache : public DeviceMeasureCache {
public:
    uint32_t Key(std::u16string_view text, uint64_t font, uint16_t size, uint8_t style) override {
        std::u16string key(text);
        for (int shift = 0; shift < 64; shift += 16) key.push_back(static_cast<char16_t>(font >> shift));
        key.push_back(static_cast<char16_t>(size));
        key.push_back(static_cast<char16_t>(style));
        keys.push_back(key);
        return static_cast<uint32_t>(keys.size() - 1);
    }
    bool Find(uint32_t key, float* width, float* height) override {
        for (const auto& [k, entry] : entries)
            if (keys[k] == keys[key]) {
                *width = entry.first;
                *height = entry.second;
                ++hits;
                return true;
            }
        return false;
    }
    void Keep(uint32_t key, float width, float height) override { entries[key] = {width, height}; }
    std::vector<std::u16string> keys;
    std::map<uint32_t, std::pair<float, float>> entries;
    int hits = 0;
};

int InkedPixels(const std::vector<uint32_t>& pixels) {
    return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return p != 0; }));
}

}  // namespace

// The size, style and spacing a format selects, by its height and the content's version.
TEST(MacTextDevice, FormatsSelectSizeStyleAndSpacingByVersion) {
    struct Row {
        int height;
        uint32_t flags;
        int version;
        int size;
        int style;
    };
    const Row rows[] = {{-240, 0, 10, 240, 0},
                        {120, 0, 10, 12, 0},
                        {0, 0, 8, 1, 0},
                        {0, 0, 7, 0, 0},
                        {240, CharFormat::kBold, 10, 24, 1},
                        {240, CharFormat::kBold | CharFormat::kItalic | CharFormat::kKerning, 10, 24, 3}};
    for (const Row& row : rows) {
        MacTextDevice device(nullptr, nullptr);
        CharFormat format;
        format.Set("DejaVu Sans", row.height, row.flags, 0xFF000000, row.version);
        DeviceLock lock(device);
        device.SelectFont(format, row.version);
        EXPECT_EQ(device.fontSize(), row.size) << row.height << " v" << row.version;
        EXPECT_EQ(device.fontStyle(), row.style) << row.height;
    }
    // Letter spacing counts after every character, a surrogate pair once, from version 8 only.
    const std::u16string text = u"a\U0001F600b";
    auto width = [&](int version, int spacing) {
        MacTextDevice device(nullptr, nullptr);
        CharFormat format;
        format.Set("DejaVu Sans", -240, 0, 0xFF000000, version);
        format.letterSpacing = spacing;
        DeviceLock lock(device);
        device.SelectFont(format, version);
        return device.MeasureText(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()));
    };
    EXPECT_NEAR(width(10, 40) - width(10, 0), 3 * 40, 1e-6);
    EXPECT_NEAR(width(7, 40), width(7, 0), 1e-6);
}

// Lines of a width: on the canvas by the pixels they cover, on a caller's context stroked by
// cairo, the same pixels both ways.
TEST(MacTextDevice, LinesCoverTheirRowsByTheirWidthOnACanvasAndACallersContext) {
    constexpr int kSize = 16;
    struct Row {
        int width;
        int x1, y1, x2, y2;            // pixels
        int left, top, right, bottom;  // the pixels covered, inclusive
    };
    const Row rows[] = {{1, 2, 5, 9, 5, 2, 5, 9, 5},
                        {2, 2, 5, 9, 5, 2, 4, 9, 5},
                        {3, 9, 5, 2, 5, 2, 4, 9, 6},
                        {1, 3, 2, 3, 7, 3, 2, 3, 7},
                        {3, 3, 11, 3, 2, 2, 2, 4, 11}};
    for (const Row& row : rows) {
        const uint32_t ink = 0xFF102030;
        std::vector<uint32_t> ours(kSize * kSize, 0);
        MacDeviceCanvas canvas{ours.data(), kSize, kSize, kSize};
        MacTextDevice device(nullptr, nullptr);
        device.SetLineWidth(row.width);
        {
            DeviceLock lock(device, &canvas);
            device.DrawLine(row.x1 * 20, row.y1 * 20, row.x2 * 20, row.y2 * 20, ink);
        }
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const bool inside = x >= row.left && x <= row.right && y >= row.top && y <= row.bottom;
                EXPECT_EQ(ours[static_cast<size_t>(y * kSize + x)], inside ? ink : 0u)
                    << "width " << row.width << " at " << x << "," << y;
            }
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
        cairo_t* cr = cairo_create(surface);
        device.BeginDraw(cr);
        {
            DeviceLock lock(device);
            device.DrawLine(row.x1 * 20, row.y1 * 20, row.x2 * 20, row.y2 * 20, ink);
        }
        device.EndDraw();
        EXPECT_EQ(SurfacePixels(surface, kSize, kSize), ours) << "width " << row.width;
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
}

// Device text drawn on a canvas (glyphs on whole pixels) and on a caller's context (exact pens)
// beside cairo's drawing of the same face at the same pens.
TEST(MacTextDevice, TextOnACanvasAndOnACallersContextMatchesCairo) {
    constexpr int kWidth = 160, kHeight = 30;
    constexpr uint32_t kInk = 0xFF203080;
    const std::u16string text = Units("Hello world");
    MacTextDevice device(nullptr, nullptr);
    CharFormat format;
    format.Set("DejaVu Sans", -320, 0, kInk, 10);
    std::vector<uint32_t> onCanvas(kWidth * kHeight, 0);
    MacDeviceCanvas canvas{onCanvas.data(), kWidth, kHeight, kWidth};
    {
        DeviceLock lock(device, &canvas);
        device.SelectFont(format, 10);
        device.DrawText(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), kInk, 100, 440);
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    device.BeginDraw(cr);
    {
        DeviceLock lock(device);
        device.SelectFont(format, 10);
        device.DrawText(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), kInk, 110, 440);
    }
    device.EndDraw();
    const std::vector<uint32_t> onContext = SurfacePixels(surface, kWidth, kHeight);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    const std::string& file = device.selectedFile();
    ASSERT_EQ(FileName(file), "DejaVuSans.ttf");
    const double canvasPsnr = Psnr(onCanvas, CairoText(file, 0, 16, "Hello world", 5, 22, kInk, true, kWidth, kHeight));
    const double contextPsnr =
        Psnr(onContext, CairoText(file, 0, 16, "Hello world", 5.5, 22, kInk, false, kWidth, kHeight));
    std::printf("device text against cairo: canvas %.1f dB, caller's context %.1f dB\n", canvasPsnr, contextPsnr);
    EXPECT_GE(canvasPsnr, 40.0);
    EXPECT_GE(contextPsnr, 40.0);
    // Something was drawn at all.
    EXPECT_GT(std::count_if(onCanvas.begin(), onCanvas.end(), [](uint32_t p) { return p != 0; }), 100);
}

TEST(MacTextDevice, MetricsAreKeptPerFormatAndTheFirstQueryWalksTheFontsOnce) {
    for (int round = 0; round < 2; ++round) {
        MacTextDevice device(nullptr, nullptr);
        CharFormat small, large;
        small.Set("DejaVu Sans", -240, 0, 0xFF000000, 10);
        large.Set("DejaVu Sans", -480, 0, 0xFF000000, 10);
        DeviceLock lock(device);
        int a1 = 0, d1 = 0, m1 = 0, a2 = 0, d2 = 0, m2 = 0;
        device.SelectFont(small, 10);
        device.GetFontMetrics(&a1, &d1, &m1);
        device.SelectFont(large, 10);
        device.GetFontMetrics(&a2, &d2, &m2);
        EXPECT_GT(a1, 0);
        EXPECT_NEAR(a2, 2 * a1, 1);
        EXPECT_EQ(m2, (a2 + d2) / 2);
    }
    EXPECT_EQ(MacTextDevice::FontWalks(), 1);
}

TEST(MacTextDevice, ClipScopesAndTheRenderersQuestions) {
    constexpr int kSize = 8;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    {
        const PlatformClipScope::Rect rect{2, 5, 1, 3};
        PlatformClipScope scope(cr, kSize, kSize, &rect);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_paint(cr);
    }
    std::vector<uint32_t> pixels = SurfacePixels(surface, kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            EXPECT_EQ(pixels[static_cast<size_t>(y * kSize + x)], x >= 2 && x < 5 && y >= 1 && y < 3 ? 0xFFFF0000u : 0u)
                << x << "," << y;
    {
        PlatformClipScope whole(cr, kSize, kSize);
        EXPECT_EQ(whole.rect().right, kSize);
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_paint(cr);
    }
    pixels = SurfacePixels(surface, kSize, kSize);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == 0xFF0000FFu; }));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);

    uint32_t pixel = 0;
    MacDeviceCanvas canvas{&pixel, 1, 1, 1};
    MacDeviceCanvas noPixels{nullptr, 1, 1, 1};
    EXPECT_TRUE(NeedsSurfaceClip(true, false, &canvas));
    EXPECT_TRUE(NeedsSurfaceClip(false, true, &canvas));
    EXPECT_FALSE(NeedsSurfaceClip(false, false, &canvas));
    EXPECT_FALSE(NeedsSurfaceClip(true, true, &noPixels));
    EXPECT_TRUE(PlatformDefaultsToLcdText());
}

// Static text's device fonts: names through the generic aliases, drawn like cairo draws the face.
TEST(DeviceFontText, AliasedNamesDrawLikeCairo) {
    DeviceFontText text;
    EXPECT_FALSE(text.Init(12, nullptr, 10));
    ASSERT_TRUE(text.Init(12, "_sans", 10));
    EXPECT_EQ(text.size(), 12);
    EXPECT_EQ(FileName(text.font().file), "DejaVuSans.ttf");
    constexpr int kWidth = 120, kHeight = 30;
    constexpr uint32_t kRgb = 0x2040A0;
    std::vector<uint32_t> ours(kWidth * kHeight, 0);
    MacDeviceCanvas canvas{ours.data(), kWidth, kHeight, kWidth};
    const std::string word = "Quenth";
    text.Draw(canvas, 18, 4, 22, kRgb, word.data(), word.size());
    const double psnr = Psnr(ours, CairoText(text.font().file, text.font().index, 18, "Quenth", 4, 22,
                                             0xFF000000u | kRgb, true, kWidth, kHeight));
    std::printf("static device text against cairo: %.1f dB\n", psnr);
    EXPECT_GE(psnr, 40.0);
    // Bad UTF-8 and sizes beyond any canvas draw nothing more.
    const std::vector<uint32_t> before = ours;
    const char bad[] = {'\xC3', '\xFF', '\xE2', '\x82'};
    text.Draw(canvas, 18, 60, 22, kRgb, bad, sizeof bad);
    text.Draw(canvas, 1 << 20, 0, 0, kRgb, word.data(), word.size());
    text.Draw(canvas, 18, 4, 22, kRgb, word.data(), 0);
    EXPECT_EQ(ours, before);
}

// Content before version 6 carries legacy bytes in its runs: Shift-JIS when the format says so,
// else Windows-1252 order mapped to the Mac character set. The device reads them as iconv does.
TEST(MacTextDevice, LegacyRunsReadShiftJISAndHighBytesAsIconvDoes) {
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88";
    const std::string sjis = Iconv(japanese, "UTF-8", "SHIFT_JIS");
    ASSERT_FALSE(sjis.empty());
    const std::u16string expected = IconvUTF16(japanese, "UTF-8");
    // A byte a unit, and a double-byte character a unit (lead byte high).
    std::u16string byteUnits, pairUnits;
    for (const char c : sjis) byteUnits.push_back(static_cast<uint8_t>(c));
    for (size_t i = 0; i + 1 < sjis.size(); i += 2)
        pairUnits.push_back(
            static_cast<char16_t>(static_cast<uint8_t>(sjis[i]) << 8 | static_cast<uint8_t>(sjis[i + 1])));
    constexpr uint32_t kShiftJIS = 1u << 6;
    MacTextDevice legacy(nullptr, nullptr), modern(nullptr, nullptr);
    CharFormat legacyFormat, modernFormat;
    legacyFormat.Set("IPAGothic", -320, kShiftJIS, 0xFF000000, 5);
    modernFormat.Set("IPAGothic", -320, 0, 0xFF000000, 10);
    {
        DeviceLock lock(legacy);
        legacy.SelectFont(legacyFormat, 5);
        EXPECT_EQ(legacy.RunCharacters(reinterpret_cast<const uint16_t*>(byteUnits.data()),
                                       static_cast<int>(byteUnits.size())),
                  expected);
        EXPECT_EQ(legacy.RunCharacters(reinterpret_cast<const uint16_t*>(pairUnits.data()),
                                       static_cast<int>(pairUnits.size())),
                  expected);
    }
    const uint32_t ink = 0xFF000000;
    const std::vector<uint32_t> ours = DrawnText(legacy, legacyFormat, 5, byteUnits, ink);
    const std::vector<uint32_t> theirs = DrawnText(modern, modernFormat, 10, expected, ink);
    EXPECT_GT(InkedPixels(ours), 200);
    EXPECT_EQ(ours, theirs);
    {
        DeviceLock a(legacy), b(modern);
        legacy.SelectFont(legacyFormat, 5);
        modern.SelectFont(modernFormat, 10);
        EXPECT_DOUBLE_EQ(
            legacy.MeasureText(reinterpret_cast<const uint16_t*>(byteUnits.data()), static_cast<int>(byteUnits.size())),
            modern.MeasureText(reinterpret_cast<const uint16_t*>(expected.data()), static_cast<int>(expected.size())));
    }

    // Without the Shift-JIS bit in a single-byte system, bytes from 128 up go to the Mac character
    // set as iconv maps Latin-1 to it, where the Mac has the character; ASCII stays.
    std::u16string units;
    std::u16string expectedLatin;
    int shared = 0;
    for (int b = 0x20; b < 0x100; ++b) {
        if (b == 0x7F) continue;
        const std::string mac = b < 0x80 ? std::string(1, static_cast<char>(b))
                                         : Iconv(std::string(1, static_cast<char>(b)), "ISO-8859-1", "MACINTOSH");
        if (mac.size() != 1) continue;
        units.push_back(static_cast<char16_t>(b));
        // The table keeps the macron's byte for the square root, as older players showed it.
        expectedLatin += b == 0xAF ? u"\u221A" : IconvUTF16(mac, "MACINTOSH");
        shared += b >= 0xA0 ? 1 : 0;
    }
    EXPECT_GE(shared, 80);
    CharFormat roman;
    roman.Set("DejaVu Sans", -240, 0, 0xFF000000, 5);
    for (bool (*query)() : {static_cast<bool (*)()>(nullptr), +[] { return false; }}) {
        MacTextDevice::SetDbcsSystemQuery(query);
        MacTextDevice device(nullptr, nullptr);
        DeviceLock lock(device);
        device.SelectFont(roman, 5);
        EXPECT_EQ(device.RunCharacters(reinterpret_cast<const uint16_t*>(units.data()), static_cast<int>(units.size())),
                  expectedLatin);
        // From version 6 the units are UTF-16 as they stand.
        device.SelectFont(modernFormat, 6);
        EXPECT_EQ(device.RunCharacters(reinterpret_cast<const uint16_t*>(units.data()), static_cast<int>(units.size())),
                  units);
    }
    MacTextDevice::SetDbcsSystemQuery(nullptr);
}

// Pixels that nobody tints afterwards take the owner's colour transform; pixels the display list
// shows through its bitmap fill keep the colour, and a caller's context does too.
TEST(MacTextDevice, TextTakesTheOwnersColourTransformOnlyWhereTheCanvasDoesNot) {
    const std::u16string text = Units("Colour");
    constexpr uint32_t kInk = 0xFF2050C0, kSwapped = 0xFFC05020;
    SwappingOwner owner;
    CharFormat format;
    format.Set("DejaVu Sans", -320, 0, kInk, 10);
    MacTextDevice owned(&owner, nullptr), plain(nullptr, nullptr);
    const std::vector<uint32_t> untinted = DrawnText(owned, format, 10, text, kInk, false);
    EXPECT_GT(InkedPixels(untinted), 100);
    EXPECT_EQ(untinted, DrawnText(plain, format, 10, text, kSwapped));
    EXPECT_EQ(DrawnText(owned, format, 10, text, kInk, true), DrawnText(plain, format, 10, text, kInk));
    // A caller's context draws the colour as given.
    auto onContext = [&](MacTextDevice& device) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 40);
        cairo_t* cr = cairo_create(surface);
        device.BeginDraw(cr);
        {
            DeviceLock lock(device);
            device.SelectFont(format, 10);
            device.DrawText(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), kInk, 100,
                            600);
        }
        device.EndDraw();
        std::vector<uint32_t> out = SurfacePixels(surface, 200, 40);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return out;
    };
    EXPECT_EQ(onContext(owned), onContext(plain));
}

// Lines that are neither vertical nor horizontal: antialiased on a canvas as cairo strokes them on
// a caller's context, from pixel centre to pixel centre, inside the clip.
TEST(MacTextDevice, SlantedLinesOnACanvasMatchTheCallersContext) {
    constexpr int kSize = 24;
    struct Row {
        int width;
        int x1, y1, x2, y2;  // pixels
    };
    const Row rows[] = {{1, 2, 3, 20, 17}, {2, 20, 2, 3, 21}, {3, 1, 22, 22, 1}, {1, 5, 5, 6, 18}};
    for (const Row& row : rows) {
        const uint32_t ink = 0xFF3060A0;
        std::vector<uint32_t> ours(kSize * kSize, 0);
        MacDeviceCanvas canvas{ours.data(), kSize, kSize, kSize};
        MacTextDevice device(nullptr, nullptr);
        device.SetLineWidth(row.width);
        {
            DeviceLock lock(device, &canvas);
            device.DrawLine(row.x1 * 20, row.y1 * 20, row.x2 * 20, row.y2 * 20, ink);
        }
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
        cairo_t* cr = cairo_create(surface);
        device.BeginDraw(cr);
        {
            DeviceLock lock(device);
            device.DrawLine(row.x1 * 20, row.y1 * 20, row.x2 * 20, row.y2 * 20, ink);
        }
        device.EndDraw();
        const std::vector<uint32_t> theirs = SurfacePixels(surface, kSize, kSize);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(static_cast<int>(ours[i] >> shift & 0xFF) -
                                                 static_cast<int>(theirs[i] >> shift & 0xFF)));
        EXPECT_LE(worst, 1) << "width " << row.width;
        EXPECT_GT(InkedPixels(ours), 10) << "width " << row.width;
    }
    // The clip keeps the line out of what lies outside it, and the canvas's origin moves it.
    std::vector<uint32_t> pixels(kSize * kSize, 0);
    MacDeviceCanvas canvas{pixels.data(), kSize, kSize, kSize, 10, 0};
    MacTextDevice device(nullptr, nullptr);
    {
        DeviceLock lock(device, &canvas);
        device.SetClip(10 * 20, 0, 20 * 20, 10 * 20);
        device.DrawLine(10 * 20, 0, 40 * 20, 30 * 20, 0xFF000000);
    }
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (x + 10 > 20 || y >= 10) EXPECT_EQ(pixels[static_cast<size_t>(y * kSize + x)], 0u) << x << "," << y;
    EXPECT_NE(pixels[0], 0u);
}

namespace {
struct HeightAskingDevice : MacTextDevice {
    using MacTextDevice::GetFontHeight;
    using MacTextDevice::MacTextDevice;
};
}  // namespace

// Text drawn, or its height asked, with no format selected writes the assertion line and goes on.
TEST(MacTextDevice, DrawingWithoutAFormatWritesItsAssertionLine) {
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) { lines.emplace_back(line); });
    std::vector<uint32_t> pixels(100 * 40, 0);
    MacDeviceCanvas canvas{pixels.data(), 100, 40, 100};
    HeightAskingDevice device(nullptr, nullptr);
    EXPECT_EQ(device.GetFontHeight(), 0);
    const std::u16string text = Units("x");
    {
        DeviceLock lock(device, &canvas);
        device.DrawText(reinterpret_cast<const uint16_t*>(text.data()), 1, 0xFF000000, 100, 400);
        CharFormat format;
        format.Set("DejaVu Sans", -240, 0, 0xFF000000, 10);
        device.SelectFont(format, 10);
        device.DrawText(reinterpret_cast<const uint16_t*>(text.data()), 1, 0xFF000000, 100, 400);
        EXPECT_EQ(device.GetFontHeight(), -240);
    }
    SetPlayerTraceObserver(nullptr);
    for (const char* line : {"MacFonts:1320", "MacFonts:1012"})
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.find(line) != std::string::npos; }),
                  1)
            << line;
    EXPECT_GT(InkedPixels(pixels), 5);
}

// Measuring goes through the player's cache: a miss measures and keeps the width without letter
// spacing, a hit answers from the cache and adds the spacing; size and kerning part the entries.
TEST(MacTextDevice, MeasuringKeepsWidthsInThePlayersCache) {
    const std::u16string text = Units("Measure");
    auto measure = [&](MacTextDevice& device, CharFormat& format) {
        DeviceLock lock(device);
        device.SelectFont(format, 10);
        return device.MeasureText(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()));
    };
    CharFormat plain, spaced, kerned, larger;
    plain.Set("DejaVu Sans", -240, 0, 0xFF000000, 10);
    spaced.Set("DejaVu Sans", -240, 0, 0xFF000000, 10);
    spaced.letterSpacing = 40;
    kerned.Set("DejaVu Sans", -240, CharFormat::kKerning, 0xFF000000, 10);
    larger.Set("DejaVu Sans", -360, 0, 0xFF000000, 10);
    MacTextDevice uncached(nullptr, nullptr), device(nullptr, nullptr);
    MapMeasureCache cache;
    device.SetMeasureCache(&cache);
    const double expected = measure(uncached, plain);
    EXPECT_NEAR(measure(device, plain), expected, 1e-3);
    ASSERT_EQ(cache.entries.size(), 1u);
    EXPECT_EQ(cache.hits, 0);
    EXPECT_NEAR(cache.entries.begin()->second.first, expected, 1e-3);
    EXPECT_GT(cache.entries.begin()->second.second, 0.0f);
    // The answer is the cache's, with the spacing after every character.
    cache.entries.begin()->second.first = 1234;
    EXPECT_DOUBLE_EQ(measure(device, plain), 1234);
    EXPECT_DOUBLE_EQ(measure(device, spaced), 1234 + 7 * 40);
    EXPECT_EQ(cache.hits, 2);
    EXPECT_NEAR(measure(device, kerned), measure(uncached, kerned), 1e-3);
    EXPECT_NEAR(measure(device, larger), measure(uncached, larger), 1e-3);
    EXPECT_EQ(cache.entries.size(), 3u);
}
