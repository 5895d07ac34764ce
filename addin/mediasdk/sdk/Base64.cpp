#include "mediasdk/sdk/Base64.h"

namespace mediasdk {

namespace {

int sextet(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

int32_t decodeBase64(const kernel::UTF8String& text, SdkByteView** out) {
    if (out == nullptr) return kSDKNullPointer;
    if (text.isNull()) return kSDKDataNotAvailable;
    kernel::Array<uint8_t> bytes(uint32_t(text.length() / 4 * 3 + 3));
    uint32_t group = 0;
    int held = 0;
    for (int64_t i = 0; i < text.length(); ++i) {
        const int v = sextet(text.data()[i]);
        if (v < 0) break;
        group = (group << 6) | uint32_t(v);
        if (++held == 4) {
            (void)bytes.append(uint8_t(group >> 16));
            (void)bytes.append(uint8_t(group >> 8));
            (void)bytes.append(uint8_t(group));
            group = 0;
            held = 0;
        }
    }
    // Two characters carry one byte, three carry two; a single one carries none.
    if (held >= 2) {
        group <<= 6 * (4 - held);
        (void)bytes.append(uint8_t(group >> 16));
        if (held == 3) (void)bytes.append(uint8_t(group >> 8));
    }
    SdkByteView::makeView(&bytes, out);
    return kSDKSuccess;
}

}  // namespace mediasdk
