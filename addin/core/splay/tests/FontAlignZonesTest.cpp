// A font's zone table read from an alignment-zones body against the font's own glyph table.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/sobject/SCharacter.h"
#include "core/splay/DwzTags.h"
#include "core/splay/FontAlignZones.h"
#include "core/splay/FontGlyphTable.h"

namespace {

constexpr uint8_t kZoneCount = 2;

// A shape font of one-byte codes and offsets: the glyph count, the offset table, empty glyphs
// (index sizes and the end record), then the code table.
std::vector<uint8_t> FontData(const std::vector<uint8_t>& codes) {
    const auto n = static_cast<uint16_t>(codes.size());
    std::vector<uint8_t> data = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
    const auto glyphBytes = 2;
    for (uint16_t i = 0; i <= n; ++i) {
        const auto offset = static_cast<uint16_t>(2 * (n + 1) + glyphBytes * i);
        data.push_back(static_cast<uint8_t>(offset));
        data.push_back(static_cast<uint8_t>(offset >> 8));
    }
    for (uint16_t i = 0; i < n; ++i) data.insert(data.end(), {0x10, 0x00});
    data.insert(data.end(), codes.begin(), codes.end());
    return data;
}

// The hint byte, then a record a glyph whose x origin word is its number.
std::vector<uint8_t> Body(int records, uint8_t count = kZoneCount) {
    std::vector<uint8_t> body = {0};
    for (int i = 0; i < records; ++i)
        body.insert(body.end(), {count, static_cast<uint8_t>(i + 1), 0, 0, 0, 0, 0, 0, 0, FontAlignZones::kXZone});
    return body;
}

TEST(FontAlignZonesTest, ZonesAreKeyedByTheCodeOfEachGlyph) {
    SCharacter font;
    font.type = SCharacter::kFont;
    font.tagCode = kTagDefineFont3;
    const std::vector<uint8_t> data = FontData({'a', 'b', 'a'});
    font.data = data.data();
    font.dataLength = static_cast<int32_t>(data.size());
    FontGlyphTable glyphs;
    ASSERT_TRUE(glyphs.Attach(&font));

    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        bool read;
    };
    std::vector<uint8_t> trailing = Body(3);
    trailing.push_back(0xEE);
    std::vector<uint8_t> cut = Body(3);
    cut.pop_back();
    const Case cases[] = {
        {"a record a glyph", Body(3), true},
        {"bytes after the records", trailing, true},
        {"the last record cut short", cut, false},
        {"a record short", Body(2), false},
        {"a record of another zone count", Body(3, 1), false},
        {"only the hint byte", Body(0), false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto zones = FontAlignZones::Read(c.body.data(), c.body.size(), glyphs);
        ASSERT_EQ(zones != nullptr, c.read);
        if (!zones) continue;
        // The code held twice keeps its first glyph's zones.
        ASSERT_EQ(zones->size(), 2u);
        EXPECT_EQ(zones->Find('a')->origins, 1u);
        EXPECT_EQ(zones->Find('b')->origins, 2u);
        EXPECT_EQ(zones->Find('b')->flags, FontAlignZones::kXZone);
        EXPECT_EQ(zones->Find('c'), nullptr);
    }

    // The same zones give the same digest whatever the glyph order; other words another one.
    SCharacter reordered;
    reordered.type = SCharacter::kFont;
    reordered.tagCode = kTagDefineFont3;
    const std::vector<uint8_t> other = FontData({'b', 'a'});
    reordered.data = other.data();
    reordered.dataLength = static_cast<int32_t>(other.size());
    FontGlyphTable swapped;
    ASSERT_TRUE(swapped.Attach(&reordered));
    std::vector<uint8_t> body = Body(2);
    std::swap(body[2], body[12]);  // b's record first, its word 2; a's second, its word 1
    auto first = FontAlignZones::Read(Body(3).data(), Body(3).size(), glyphs);
    auto second = FontAlignZones::Read(body.data(), body.size(), swapped);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Digest(), second->Digest());
    auto changed = FontAlignZones::Read(Body(2).data(), Body(2).size(), swapped);
    ASSERT_TRUE(changed);
    EXPECT_NE(first->Digest(), changed->Digest());
}

TEST(FontAlignZonesTest, AFontWithoutCodesHasNoZones) {
    // The oldest fonts: offsets and shapes only.
    SCharacter font;
    font.type = SCharacter::kFont;
    font.tagCode = kTagDefineFont;
    const std::vector<uint8_t> data = {2, 0, 0x10, 0x00};
    font.data = data.data();
    font.dataLength = static_cast<int32_t>(data.size());
    FontGlyphTable glyphs;
    ASSERT_TRUE(glyphs.Attach(&font));
    ASSERT_EQ(glyphs.GlyphCount(), 1);
    const std::vector<uint8_t> body = Body(1);
    EXPECT_EQ(FontAlignZones::Read(body.data(), body.size(), glyphs), nullptr);
}

}  // namespace
