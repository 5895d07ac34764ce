#include "mediasdk/ads/Md5.h"

#include <openssl/evp.h>

#include <string>

namespace mediasdk {

kernel::UTF8String md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) length = 0;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return kernel::UTF8String(uint64_t(out.size()), out.data());
}

}  // namespace mediasdk
