#include "mediasdk/sdk/Base64.h"

namespace mediasdk::kernel {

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

int32_t base64Decode(const UTF8String& text, KSDKByteArray** out) {
    if (out == nullptr) return kSDKNullPointer;
    auto* bytes = new KSDKByteArray;
    bytes->addRef();
    bool fits = true;
    auto put = [&](uint32_t byte) { fits = fits && bytes->append(uint8_t(byte)); };
    uint32_t p[4];
    int held = 0;
    for (int64_t i = 0; i < text.length() && fits; ++i) {
        const int v = sextet(text.data()[i]);
        if (v < 0) break;
        p[held++] = uint32_t(v);
        if (held == 4) {
            put((p[0] << 2) | (p[1] >> 4));
            put(((p[1] & 15) << 4) | (p[2] >> 2));
            put(((p[2] & 3) << 6) | p[3]);
            held = 0;
        }
    }
    if (held >= 2) put((p[0] << 2) | (p[1] >> 4));
    if (held == 3) put(((p[1] & 15) << 4) | (p[2] >> 2));
    if (!fits) {
        bytes->release();
        return kSDKDataNotAvailable;
    }
    *out = bytes;
    return kSDKSuccess;
}

}  // namespace mediasdk::kernel
