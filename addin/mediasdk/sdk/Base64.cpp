#include "mediasdk/sdk/Base64.h"

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mediasdk::kernel {

namespace {

constexpr int kGroupChars = 4;
constexpr int kGroupBytes = 3;

bool inAlphabet(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

int32_t decodeBase64(const UTF8String& text, KSDKByteArray** out) {
    if (out == nullptr) return kSDKNullPointer;
    // The text up to the first character outside the alphabet, decoded by OpenSSL; a partial last
    // group is padded, a single character left over gives nothing.
    int64_t length = 0;
    while (length < text.length() && inAlphabet(text.data()[length])) ++length;
    const int64_t whole = length / kGroupChars * kGroupChars;
    const int rest = static_cast<int>(length - whole);
    std::string groups(reinterpret_cast<const char*>(text.data()), static_cast<size_t>(rest >= 2 ? length : whole));
    const int pad = rest >= 2 ? kGroupChars - rest : 0;
    groups.append(static_cast<size_t>(pad), '=');
    auto* bytes = new KSDKByteArray;
    bytes->addRef();
    bool fits = groups.size() <= static_cast<size_t>(INT32_MAX);
    if (fits && !groups.empty()) {
        std::vector<uint8_t> decoded(groups.size() / kGroupChars * kGroupBytes);
        const int count = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(groups.data()),
                                          static_cast<int>(groups.size()));
        fits = count >= pad;
        for (int i = 0; fits && i < count - pad; ++i) fits = bytes->append(decoded[static_cast<size_t>(i)]);
    }
    if (!fits) {
        bytes->release();
        return kSDKDataNotAvailable;
    }
    *out = bytes;
    return kSDKSuccess;
}

}  // namespace mediasdk::kernel
