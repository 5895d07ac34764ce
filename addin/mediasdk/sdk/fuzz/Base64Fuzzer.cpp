#include <cstdint>
#include <cstdlib>

#include "mediasdk/sdk/Base64.h"

using namespace mediasdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kernel::UTF8String text(size, reinterpret_cast<const char*>(data));
    KSDKByteArray* bytes = nullptr;
    const int32_t result = kernel::decodeBase64(text, &bytes);
    // Refused only when the bytes would pass the array limit; never more than three bytes per
    // four characters.
    if (result != kSDKSuccess) {
        if (bytes != nullptr || size / 4 * 3 <= kernel::kArrayLimit) std::abort();
        return 0;
    }
    if (bytes == nullptr || bytes->count() > size / 4 * 3 + 2) std::abort();
    bytes->release();
    return 0;
}
