// Device fonts found by fontconfig (a private configuration that lists only the DejaVu fonts of
// fonts-dejavu-core) and measured with FreeType, against FreeType's own advances of the same files.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/edittext/RichEdit.h"
#include "platform/osx/device/MacDevice.h"
#include "platform/testing/TempFolder.h"

namespace {

const char* const kDejaVuFolder = "/usr/share/fonts/truetype/dejavu";

// Points fontconfig at its own configuration before its first use.
class PrivateFontconfig : public ::testing::Environment {
public:
    void SetUp() override {
        std::string conf = m_folder.path() + "/fonts.conf";
        std::ofstream out(conf);
        out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n<dir>"
            << kDejaVuFolder << "</dir>\n<cachedir>" << m_folder.path() << "/cache</cachedir>\n"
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
