// Any bytes as a controller's evdev stream: parsed, mapped and fed to an enabled device.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/osx/gameinput/EvdevSource.h"
#include "platform/osx/gameinput/GameInput.h"

namespace {

class NoSource final : public gameinput::Source {
public:
    bool Open(gameinput::SourceListener*) override { return true; }
    void Pump() override {}
    void SetQueueRunning(uint64_t, uint32_t, bool) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gameinput::EvdevCapabilities pad;
    pad.name = "pad";
    for (uint16_t code : {0, 1, 3, 4, 0x10, 0x11}) pad.axes[code] = {-32768, 32767};
    for (uint16_t code = 0x130; code < 0x13f; ++code) pad.keys.push_back(code);
    gameinput::EvdevMapper mapper(pad);
    gameinput::Service service(std::make_unique<NoSource>());
    service.DeviceMatched(1, mapper.description());
    service.ProcessDeviceChanges(nullptr, 0);
    gameinput::Device* device = service.DeviceAt(0);
    device->SetEnabled(true, nullptr);
    device->StartCaching(4, {"AXIS_0", "BUTTON_4"});
    int64_t now = 0;
    for (const gameinput::RawEvent& event : gameinput::ParseInputEvents(data, size)) {
        if (auto value = mapper.Translate(event)) service.ValueArrived(1, value->first, value->second);
        if (event.type == 0) service.ProcessDeviceChanges(nullptr, now += 16);
    }
    return 0;
}
