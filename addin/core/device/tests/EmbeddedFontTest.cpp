#include <gtest/gtest.h>

#include <vector>

#include "core/device/Device.h"

namespace {

// A device measuring only embedded fonts, for an owner that hands out one font.
class Owner : public DeviceOwner {
public:
    int version = 10;
    const EmbeddedFont* font = nullptr;
    int aborts = 0;
    int GetVersion() override { return version; }
    bool UsesEmbeddedFonts() const override { return true; }
    const EmbeddedFont* FindFont(const CharFormat&) override { return font; }
    void Abort() override { ++aborts; }
};

class EmbeddedDevice : public Device {
public:
    using Device::Device;

protected:
    double PlatformMeasureText(const uint16_t*, int) override { return -1; }
    void PlatformGetFontMetrics(int* a, int* d, int* m) override { *a = *d = *m = -1; }
    void PlatformSelectFont(CharFormat&, int) override {}
};

void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

// Three glyphs 'A', 'B', 'C' with advances 500, 1024 and 256 of an em of 1024.
std::vector<uint8_t> FontData() {
    std::vector<uint8_t> d;
    const uint32_t codeTable = 3 * 2 + 2 + 3;  // offsets, the code-table entry, 3 bytes of shapes
    for (int i = 0; i < 3; ++i) Put16(d, 8 + static_cast<uint32_t>(i));
    Put16(d, codeTable);
    d.insert(d.end(), {0, 0, 0});
    for (uint32_t c : {'A', 'B', 'C'}) Put16(d, c);
    Put16(d, 800);  // ascent
    Put16(d, 200);  // descent
    Put16(d, 0);    // leading
    for (uint32_t a : {500, 1024, 256}) Put16(d, a);
    return d;
}

double Measure(Device& device, CharFormat& format, const std::u16string& text) {
    DeviceLock lock(device);
    device.SelectFont(format, 10);
    return device.MeasureText(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()));
}

}  // namespace

TEST(EmbeddedFont, MeasuresFromTheAdvanceTable) {
    std::vector<uint8_t> data = FontData();
    EmbeddedFont font;
    font.glyphCount = 3;
    font.wideCodes = true;
    font.hasLayout = true;
    font.data = data.data();
    font.length = data.size();
    Owner owner;
    owner.font = &font;
    EmbeddedDevice device(&owner);
    CharFormat format;
    format.height = -240;
    // 500, 1024 and 256 units at 240 twips: 117, 240 and 60; X has no glyph.
    EXPECT_EQ(Measure(device, format, u"ABCX"), 117 + 240 + 60);
    {
        DeviceLock lock(device);
        device.SelectFont(format, 10);
        int a = 0, d = 0, m = 0;
        device.GetFontMetrics(&a, &d, &m);
        EXPECT_EQ(a, 187);
        EXPECT_EQ(d, 46);
        EXPECT_EQ(m, (187 + 46) / 2);
    }
    // Small text snaps each advance up to whole pixels from version 7; not in version 6.
    font.smallText = true;
    EXPECT_EQ(Measure(device, format, u"A"), 120);
    owner.version = 6;
    EXPECT_EQ(Measure(device, format, u"A"), 117);
    owner.version = 10;
    font.smallText = false;
    // Kerning and letter spacing from version 8.
    font.kerning[('A' << 16) | 'B'] = -100;
    EXPECT_EQ(Measure(device, format, u"AB"), 117 + 240);
    format.styleFlags |= CharFormat::kKerning;
    format.letterSpacing = 10;
    EXPECT_EQ(Measure(device, format, u"AB"), (400 * 240 / 1024 + 10) + (240 + 10));
    EXPECT_EQ(Device::FindGlyph(&font, 11, 'C'), 2);
    EXPECT_EQ(Device::FindGlyph(&font, 11, 'D'), Device::kNoGlyph);
    // The outline kind is never measured here; a code-table offset past the data aborts.
    font.tag = EmbeddedFont::kTagOutlines;
    EXPECT_EQ(Measure(device, format, u"A"), 0);
    font.tag = EmbeddedFont::kTagEm1024;
    data[6] = 0xFF;
    EXPECT_EQ(Measure(device, format, u"A"), 0);
    EXPECT_EQ(owner.aborts, 1);
}

TEST(EmbeddedFont, LockNestingAndUnbalancedUnlocks) {
    Owner owner;
    EmbeddedDevice device(&owner);
    device.PlatformUnlock();
    EXPECT_EQ(device.lockCount(), 0);
    for (int i = 0; i < 9; ++i) device.Lock(nullptr);
    EXPECT_EQ(device.mode(), Device::kInternalMode);
    for (int i = 0; i < 8; ++i) device.PlatformUnlock();
    EXPECT_EQ(device.lockCount(), 1);
    device.PlatformUnlock();
    EXPECT_EQ(device.lockCount(), 0);
}
