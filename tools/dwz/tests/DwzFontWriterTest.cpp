// The alignment zones the font writer computes, read back by the loader's zone
// table, and the 16-bit float they are written in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/sobject/SCharacter.h"
#include "core/splay/DwzTags.h"
#include "core/splay/FontAlignZones.h"
#include "core/splay/FontGlyphTable.h"
#include "dwz/DwzFontWriter.h"

namespace {

// Sign, five exponent bits, ten fraction bits, no hidden bit: 2^(e - 16) x f /
// 1024.
double Decoded(uint16_t v) {
  const double magnitude =
      std::ldexp((v & 0x3FF) / 1024.0, ((v >> 10) & 0x1F) - 16);
  return (v & 0x8000) != 0 ? -magnitude : magnitude;
}

TEST(DwzFontWriterTest, ZoneFloatsHoldTheirValueToTenBits) {
  EXPECT_EQ(DwzZoneFloat(1.0), 0x4600); // e 17, f 512
  EXPECT_EQ(DwzZoneFloat(0.5), 0x4200); // e 16, f 512
  EXPECT_EQ(DwzZoneFloat(-0.5), 0xC200);
  EXPECT_EQ(DwzZoneFloat(0), 0);
  // Within half a step: a 1024th of the value, or of the smallest exponent's
  // step below it.
  for (double v : {0.0908, -0.729, 0.6, 0.001, 1.75, 3e-6}) {
    SCOPED_TRACE(v);
    EXPECT_NEAR(Decoded(DwzZoneFloat(v)), v,
                std::fabs(v) / 1024 + std::ldexp(1.0, -27));
  }
}

TEST(DwzFontWriterTest, ZonesCoverEachGlyphsInkAndBlanksHaveNone) {
  std::string error;
  const std::u16string characters = u"lH ";
  const std::vector<uint8_t> body = DwzFontBodyWithLayout(
      1, kDejaVuSansPath, "DejaVu Sans", 0, characters, &error);
  ASSERT_FALSE(body.empty()) << error;
  const std::vector<uint8_t> zonesTag =
      DwzFontAlignZonesBody(1, kDejaVuSansPath, characters, &error);
  ASSERT_FALSE(zonesTag.empty()) << error;
  // The font character as the loader keeps it: the data after the id, flags,
  // language and name.
  constexpr size_t kIdBytes = 2, kNameAt = 4;
  SCharacter font;
  font.type = SCharacter::kFont;
  font.tagCode = kTagDefineFont3;
  font.fontFlags = body[kIdBytes];
  const size_t dataAt = kNameAt + 1 + body[kNameAt];
  font.data = body.data() + dataAt;
  font.dataLength = static_cast<int32_t>(body.size() - dataAt);
  FontGlyphTable glyphs;
  ASSERT_TRUE(glyphs.Attach(&font));
  auto zones = FontAlignZones::Read(zonesTag.data() + kIdBytes,
                                    zonesTag.size() - kIdBytes, glyphs);
  ASSERT_NE(zones, nullptr);
  ASSERT_EQ(zones->size(), 3u);
  auto part = [](uint32_t word, bool high) {
    return Decoded(static_cast<uint16_t>(high ? word >> 16 : word));
  };
  struct Case {
    char16_t code;
    double minWidth, maxWidth; // fractions of the em
  } cases[] = {{u'H', 0.5, 0.7}, {u'l', 0.05, 0.15}};
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<char>(c.code));
    const FontZoneWords *w = zones->Find(c.code);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->flags, FontAlignZones::kXZone | FontAlignZones::kYZone);
    EXPECT_GT(part(w->origins, false), 0.0)
        << "the ink starts right of the pen";
    EXPECT_GT(part(w->extents, false), c.minWidth);
    EXPECT_LT(part(w->extents, false), c.maxWidth);
    // Both stand on the baseline and rise to about the capital height, y down.
    EXPECT_NEAR(part(w->origins, true), -0.73, 0.03);
    EXPECT_NEAR(part(w->extents, true), 0.73, 0.03);
  }
  const FontZoneWords *blank = zones->Find(u' ');
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->flags, 0u);

  std::string missing;
  EXPECT_TRUE(
      DwzFontAlignZonesBody(1, "/nonexistent.ttf", u"A", &missing).empty());
  EXPECT_EQ(missing, "cannot open /nonexistent.ttf");
}

} // namespace
