#include "platform/osx/ICCColorProfile.h"

#include <utility>

#include "vm/memory/SystemAlloc.h"

ICCColorProfile::~ICCColorProfile() {
    if (m_workBuffer != nullptr) zvm::systemFree(m_workBuffer);
}

void ICCColorProfile::SwapRedBlue(uint8_t* pixels, int32_t rowBytes, int32_t width, int32_t height) {
    if (pixels == nullptr || width < 1 || height < 1) return;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + static_cast<intptr_t>(y) * rowBytes;
        for (int32_t x = 0; x < width; ++x) std::swap(row[x * 4], row[x * 4 + 2]);
    }
}
