#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/device/Device.h"

namespace {

class Owner : public DeviceOwner {
public:
    EmbeddedFont font;
    int GetVersion() override { return 10; }
    bool UsesEmbeddedFonts() const override { return true; }
    const EmbeddedFont* FindFont(const CharFormat&) override { return &font; }
};

class FuzzDevice : public Device {
public:
    using Device::Device;

protected:
    double PlatformMeasureText(const uint16_t*, int) override { return 0; }
    void PlatformGetFontMetrics(int* a, int* d, int* m) override { *a = *d = *m = 0; }
    void PlatformSelectFont(CharFormat&, int) override {}
};

// A fit that moves every glyph by a fixed amount and caches nothing: the fitted path reads the
// same tables.
class ShiftingFit : public DeviceGlyphFit {
public:
    double FitAdvance(const EmbeddedFont&, const CharFormat&, uint16_t, double advance, double x) override {
        return advance + (x > 0 ? 3 : -3);
    }
    bool FindWidth(const EmbeddedFont&, const CharFormat&, int32_t, int32_t, const uint16_t*, int, double*) override {
        return false;
    }
    void KeepWidth(const EmbeddedFont&, const CharFormat&, int32_t, int32_t, const uint16_t*, int, double) override {}
};

}  // namespace

// The first byte sets the glyph count and flags; the rest is the font data, which is also
// measured as text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Owner owner;
    owner.font.glyphCount = data[0] & 0x3F;
    owner.font.wideOffsets = (data[0] & 0x40) != 0;
    owner.font.wideCodes = (data[0] & 0x80) != 0;
    owner.font.hasLayout = true;
    owner.font.smallText = (data[1] & 1) != 0;
    owner.font.tag = (data[1] & 2) != 0 ? EmbeddedFont::kTagEm20480 : EmbeddedFont::kTagEm1024;
    std::vector<uint8_t> bytes(data + 2, data + size);
    owner.font.data = bytes.data();
    owner.font.length = bytes.size();
    FuzzDevice device(&owner);
    CharFormat format;
    format.height = -240;
    std::vector<uint16_t> text;
    for (size_t i = 0; i + 1 < bytes.size() && text.size() < 64; i += 2)
        text.push_back(static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8));
    DeviceLock lock(device);
    device.SelectFont(format, 10);
    device.MeasureText(text.data(), static_cast<int>(text.size()));
    ShiftingFit fit;
    device.MeasureText(text.data(), static_cast<int>(text.size()), &fit, 100);
    int a = 0, d = 0, m = 0;
    device.GetFontMetrics(&a, &d, &m);
    return 0;
}
