#include "products/player/QuenthAddIn/DeviceTextHost.h"

#include "core/player/SystemTextEncoding.h"
#include "platform/osx/device/MacTextDevice.h"
#include "platformplayer/TextMeasurementCache.h"

namespace {

// The widths the program's fields measure in device fonts. A field's device does not know its
// player, and a width depends only on what its key holds, so the process keeps one cache.
class ProgramMeasureCache final : public DeviceMeasureCache {
public:
    uint32_t Key(std::u16string_view text, uint64_t font, uint16_t size, uint8_t style) override {
        return TextMeasurementCache::Key(text, font, size, style);
    }
    bool Find(uint32_t key, float* width, float* height) override {
        const TextMeasurementCache::Node* node = m_cache.Lookup(key);
        if (node == nullptr) return false;
        *width = node->width;
        *height = node->height;
        return true;
    }
    void Keep(uint32_t key, float width, float height) override { m_cache.Insert(key, width, height); }

private:
    TextMeasurementCache m_cache;
};

std::unique_ptr<Device> MakeFieldDevice(DeviceOwner* owner) {
    static ProgramMeasureCache cache;
    auto device = std::make_unique<MacTextDevice>(owner, nullptr);
    device->SetMeasureCache(&cache);
    return device;
}

}  // namespace

DeviceTextHost::DeviceTextHost() = default;

DeviceTextHost::~DeviceTextHost() = default;

RichEdit::DeviceFactory DeviceTextHost::GetDeviceFactory() { return &MakeFieldDevice; }

bool DeviceTextHost::DrawField(RichEdit* field, uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                               int32_t originX, int32_t originY) {
    MacDeviceCanvas canvas{pixels, width, height, stride, originX, originY};
    field->Draw(&canvas);
    return true;
}

bool DeviceTextHost::DrawIntoPixels(Device* device, uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                                    const std::function<void()>& draw) {
    MacDeviceCanvas canvas{pixels, width, height, stride};
    DeviceLock lock(*device, &canvas);
    draw();
    return true;
}

bool DeviceTextHost::DrawDeviceText(uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                                    const DeviceTextRun& run) {
    if (pixels == nullptr || run.fontName == nullptr) return false;
    const std::string key = std::to_string(run.version) + ":" + run.fontName;
    auto found = m_fonts.find(key);
    if (found == m_fonts.end()) {
        if (m_fonts.size() >= kMaxFonts) m_fonts.clear();
        auto font = std::make_unique<DeviceFontText>();
        // A name fontconfig does not know still draws, in its substitute.
        (void)font->Init(run.size, run.fontName, run.version);
        found = m_fonts.emplace(key, std::move(font)).first;
    }
    if (found->second->font().file.empty()) return false;
    MacDeviceCanvas canvas{pixels, width, height, stride};
    found->second->Draw(canvas, run.size, run.x, run.y, run.rgb, run.text, run.length);
    return true;
}

void InstallDeviceTextHost() {
    static DeviceTextHost host;
    MacTextDevice::SetDbcsSystemQuery(&IsDbcsSystemEncoding);
    EditTextObject::Install(&host);
}
