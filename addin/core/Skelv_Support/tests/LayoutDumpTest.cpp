#include <gtest/gtest.h>

#include <string>

#include "core/Skelv_Support/LayoutDump.h"
#include "modules/text/SkelvRun.h"

namespace {

// The dump of one walk driven by hand: a glyph on the line, an embedded run turned a quarter turn
// holding a glyph and a graphic, a glyph after it, and two clusters (their cursor flags from the
// callback's fourth and fifth arguments).
TEST(LayoutDump, LineWithAnEmbeddedRunIsWrittenInLineAxes) {
    struct Host : LayoutDumpHost {
        DumpFontInfo DescribeFont(SkelvFont*) override { return {true, "Serif Book", true, false}; }
        int32_t GraphicChildIndex(int32_t code, const void*) override { return code == 7 ? 2 : -1; }
    } host;
    LayoutDumpWriter writer(1);
    LayoutDumpVisitor visitor(&writer, &host);
    visitor.Reset(0);
    SkelvRenderRecord red{nullptr, 0x80FF0000u, {}};
    auto* font = reinterpret_cast<SkelvFont*>(&red);  // only handed to the host
    visitor.BeginElements();
    visitor.Glyph(&visitor, font, 36, 12 * 2048, &red, 0, 0, 0);
    visitor.BeginEmbeddedRun(&visitor, 0, 4096, 0, 1, 2048, -1);
    visitor.Glyph(&visitor, font, 5, 2048, &red, 10, 20, 0);
    visitor.Graphic(&visitor, 7, nullptr, 0, 0, 2);
    visitor.EndEmbeddedRun(&visitor);
    visitor.Glyph(&visitor, nullptr, 3, 2048, nullptr, 8192, -2048, 3);
    visitor.Cluster(&visitor, 0, 1024, 2048, 0, 1, 1, 0, 0);
    visitor.Cluster(&visitor, 2048, 3072, 4096, 1, 2, 0, 1, 0);
    visitor.EndElements();
    visitor.WriteClusters();
    const std::string glyph = " isEmbedded='y' fontName='Serif Book' isBold='y' isItalic='n'";
    EXPECT_EQ(writer.text(),
              "  <elements>\n"
              "    <glyph" +
                  glyph +
                  " gid='36' pointSize='12.00000000000' x='0.00000000000' y='0.00000000000'"
                  " rotation='0' color='#80FF0000'/>\n"
                  "    <embeddedRun x='2.00000000000' y='0.00000000000'>\n"
                  "      <line ascent='1.00000000000' descent='0.00048828125' rotation='270'>\n"
                  "        <elements>\n"
                  "          <glyph" +
                  glyph +
                  " gid='5' pointSize='1.00000000000' x='1.99023437500'"
                  " y='-0.00488281250' rotation='270' color='#80FF0000'/>\n"
                  "          <graphic child='2' x='2.00000000000' y='0.00000000000' rotation='90'/>\n"
                  "        </elements>\n"
                  "      </line>\n"
                  "    </embeddedRun>\n"
                  "    <glyph isEmbedded='n' fontName='' isBold='n' isItalic='n' gid='3' pointSize='1.00000000000'"
                  " x='4.00000000000' y='1.00000000000' rotation='90' color='#00000000'/>\n"
                  "  </elements>\n"
                  "  <clusters>\n"
                  "    <cluster xLeft='0.00000000000' xCenter='0.50000000000' xRight='1.00000000000' cursorOnLeft='n'"
                  " cursorOnRight='y' wordBoundaryOnLeft='y' wordBoundaryOnRight='n'/>\n"
                  "    <cluster xLeft='1.00000000000' xCenter='1.50000000000' xRight='2.00000000000' cursorOnLeft='y'"
                  " cursorOnRight='y' wordBoundaryOnLeft='n' wordBoundaryOnRight='y'/>\n"
                  "  </clusters>\n");
}

// A glyph at (10, 20) in a run turned one quarter turn at the origin lands at x -20 and y -10.
TEST(LayoutDump, TurnedRunMovesItsGlyphs) {
    LayoutDumpHost host;
    LayoutDumpWriter writer(0);
    LayoutDumpVisitor visitor(&writer, &host);
    visitor.Reset(0);
    visitor.BeginEmbeddedRun(&visitor, 0, 0, 0, 1, 0, 0);
    visitor.Glyph(&visitor, nullptr, 1, 0, nullptr, 10, 20, 0);
    visitor.EndEmbeddedRun(&visitor);
    const std::string text = writer.text();
    EXPECT_NE(text.find(" x='-0.00976562500' y='-0.00488281250' rotation='270'"), std::string::npos) << text;
    EXPECT_NE(text.find("</embeddedRun>\n"), std::string::npos);
}

TEST(LayoutDump, EmptyLineHasItsTags) {
    LayoutDumpWriter writer(0);
    DumpTextLine(&writer, nullptr, 2048 * 10, 2048 * 3, 2, nullptr);
    EXPECT_EQ(writer.text(), "<line ascent='10.00000000000' descent='3.00000000000' rotation='180'>\n"
                             "  <elements>\n"
                             "  </elements>\n"
                             "  <clusters>\n"
                             "  </clusters>\n"
                             "</line>\n");
}

}  // namespace
