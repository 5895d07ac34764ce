#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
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

// Glyphs of the sorted codes with their advances of an em of 1024 (by default 'A', 'B', 'C' with
// 500, 1024 and 256), each shape one byte.
std::vector<uint8_t> FontData(const std::vector<uint16_t>& codes = {'A', 'B', 'C'},
                              const std::vector<uint16_t>& advances = {500, 1024, 256}) {
    std::vector<uint8_t> d;
    const auto n = static_cast<uint32_t>(codes.size());
    const uint32_t shapes = 2 * n + 2;  // after the offsets and the code-table entry
    for (uint32_t i = 0; i < n; ++i) Put16(d, shapes + i);
    Put16(d, shapes + n);
    d.insert(d.end(), n, 0);
    for (uint32_t c : codes) Put16(d, c);
    Put16(d, 800);  // ascent
    Put16(d, 200);  // descent
    Put16(d, 0);    // leading
    for (uint32_t a : advances) Put16(d, a);
    return d;
}

double Measure(Device& device, CharFormat& format, const std::u16string& text, DeviceGlyphFit* fit = nullptr,
               double startX = 0) {
    DeviceLock lock(device);
    device.SelectFont(format, 10);
    return device.MeasureText(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), fit,
                              startX);
}

// A glyph renderer's fit that widens every glyph it is asked for by 7 twips, noting where each
// pen stood, with a width cache of its own.
class WideningFit : public DeviceGlyphFit {
public:
    struct Asked {
        uint16_t code;
        double advance, x;
        bool operator==(const Asked&) const = default;
    };
    std::vector<Asked> asked;
    std::map<std::tuple<int32_t, int32_t, std::u16string>, double> widths;

    double FitAdvance(const EmbeddedFont&, const CharFormat&, uint16_t code, double advance, double x) override {
        asked.push_back({code, advance, x});
        return advance + 7;
    }
    bool FindWidth(const EmbeddedFont&, const CharFormat&, int32_t spacing, int32_t height, const uint16_t* codes,
                   int count, double* width) override {
        auto found = widths.find({spacing, height, Key(codes, count)});
        if (found == widths.end()) return false;
        *width = found->second;
        return true;
    }
    void KeepWidth(const EmbeddedFont&, const CharFormat&, int32_t spacing, int32_t height, const uint16_t* codes,
                   int count, double width) override {
        widths[{spacing, height, Key(codes, count)}] = width;
    }

private:
    static std::u16string Key(const uint16_t* codes, int count) {
        return std::u16string(reinterpret_cast<const char16_t*>(codes), static_cast<size_t>(count));
    }
};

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
    // A run's last character kerns with the code that follows the run.
    {
        DeviceLock lock(device);
        device.SelectFont(format, 10);
        const uint16_t a = 'A', b = 'B', c = 'C';
        EXPECT_EQ(device.MeasureText(&a, 1, nullptr, 0, &b), 400 * 240 / 1024 + 10);
        EXPECT_EQ(device.MeasureText(&a, 1, nullptr, 0, &c), 117 + 10);
        // Fitted (glyph 0 unwidened), a width that depends on what follows is neither looked up
        // nor kept.
        WideningFit fit;
        fit.widths[{10, 240, u"A"}] = 1;
        EXPECT_EQ(device.MeasureText(&a, 1, &fit, 0, &b), 400.0 * 240 / 1024 + 10);
        EXPECT_EQ(fit.widths.at({10, 240, u"A"}), 1);
        EXPECT_EQ(device.MeasureText(&a, 1, &fit, 0, &c), 1);
        // The last character's kerning is handed back as its correction: -(-100) x 240 / 1024.
        int16_t lastKern = -1;
        const uint16_t ab[] = {'A', 'B'};
        device.MeasureText(&a, 1, nullptr, 0, &b, &lastKern);
        EXPECT_EQ(lastKern, 23);
        device.MeasureText(ab, 2, nullptr, 0, &c, &lastKern);
        EXPECT_EQ(lastKern, 0) << "the kerned pair lies inside the run";
    }
    EXPECT_EQ(Device::FindGlyph(&font, 11, 'C'), 2);
    EXPECT_EQ(Device::FindGlyph(&font, 11, 'D'), Device::kNoGlyph);
    const uint16_t codes[] = {'C', 'X', 'A'};
    EXPECT_EQ(Device::MapCharsToGlyphs(&font, 11, codes, 3), (std::vector<uint16_t>{2, Device::kNoGlyph, 0}));
    EXPECT_TRUE(Device::MapCharsToGlyphs(&font, 11, codes, 0).empty());
    EXPECT_TRUE(Device::MapCharsToGlyphs(nullptr, 11, codes, 3).empty());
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

// Fitted measuring: each glyph's advance in unrounded twips, fitted where its pen stands (the run's
// start plus what came before), blanks and glyph 0 (the missing-glyph box) taken as they are;
// letter spacing and small-text snapping apply after the fit; a run measured once is not fitted
// again.
TEST(EmbeddedFont, AFitMeasuresEachGlyphWhereItsPenStands) {
    // 'A' is glyph 0; U+3000 is an ideographic space.
    std::vector<uint8_t> data = FontData({'A', 'B', 'C', 0x3000}, {500, 1024, 256, 512});
    EmbeddedFont font;
    font.glyphCount = 4;
    font.wideCodes = true;
    font.hasLayout = true;
    font.data = data.data();
    font.length = data.size();
    Owner owner;
    owner.font = &font;
    EmbeddedDevice device(&owner);
    CharFormat format;
    format.height = 240;
    WideningFit fit;
    // B 240 + 7, C 60 + 7, B 240 + 7, the space 120, A 117.1875 (the plain path cuts it to 117).
    const double width = 247 + 67 + 247 + 120 + 117.1875;
    EXPECT_DOUBLE_EQ(Measure(device, format, u"BCB\u3000A", &fit, 100), width);
    const std::vector<WideningFit::Asked> expected = {{'B', 240, 100}, {'C', 60, 347}, {'B', 240, 414}};
    EXPECT_EQ(fit.asked, expected);
    EXPECT_EQ(Measure(device, format, u"BCB\u3000A"), 240 + 60 + 240 + 120 + 117) << "without a fit";
    fit.asked.clear();
    EXPECT_DOUBLE_EQ(Measure(device, format, u"BCB\u3000A", &fit, 500), width) << "from the cache";
    EXPECT_TRUE(fit.asked.empty());

    struct Case {
        const char* what;
        const char16_t* text;
        int letterSpacing;
        bool smallText;
        double width;
    } cases[] = {
        {"letter spacing after the fit", u"B", 10, false, 240 + 7 + 10},
        {"small text snaps the fitted advance up", u"C", 0, true, 80},
        {"glyph 0 snaps unfitted", u"A", 0, true, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WideningFit fresh;
        format.letterSpacing = c.letterSpacing;
        font.smallText = c.smallText;
        EXPECT_DOUBLE_EQ(Measure(device, format, c.text, &fresh), c.width);
    }
}
