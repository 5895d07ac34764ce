#include <cstdint>
#include <cstdlib>

#include "mediasdk/sdk/Base64.h"

using namespace mediasdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kernel::UTF8String text(size, reinterpret_cast<const char*>(data));
    SdkByteView* view = nullptr;
    if (decodeBase64(text, &view) != kSDKSuccess || view == nullptr) std::abort();
    // Never more than three bytes per four characters.
    if (view->count() > size / 4 * 3 + 2) std::abort();
    view->release();
    return 0;
}
