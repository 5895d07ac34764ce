// Legacy content's run units (Shift-JIS or single-byte text in 16-bit units) read and measured.
#include <fontconfig/fontconfig.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/CharFormat.h"
#include "platform/osx/device/MacTextDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MacTextDevice device(nullptr, nullptr);
    static CharFormat shiftJIS, roman;
    static const bool made = [] {
        shiftJIS.Set("_sans", -240, 1u << 6, 0xFF000000, 5);
        roman.Set("_sans", -240, 0, 0xFF000000, 5);
        // Fontconfig keeps its configuration until told to let it go.
        std::atexit([] { FcFini(); });
        return true;
    }();
    (void)made;
    if (size < 1) return 0;
    // The first byte chooses the encoding and whether units hold one byte or a pair.
    const bool pairs = (data[0] & 2) != 0;
    std::vector<uint16_t> units;
    for (size_t i = 1; i < size; i += pairs ? 2 : 1)
        units.push_back(pairs && i + 1 < size ? static_cast<uint16_t>(data[i] << 8 | data[i + 1]) : data[i]);
    if (units.empty()) return 0;
    MacTextDevice::SetDbcsSystemQuery((data[0] & 4) != 0 ? +[] { return true; } : nullptr);
    DeviceLock lock(device);
    device.SelectFont((data[0] & 1) != 0 ? shiftJIS : roman, 5);
    (void)device.RunCharacters(units.data(), static_cast<int>(units.size()));
    (void)device.MeasureText(units.data(), static_cast<int>(units.size()));
    return 0;
}
