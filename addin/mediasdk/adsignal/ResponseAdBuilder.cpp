#include "mediasdk/adsignal/ResponseAdBuilder.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/sdk/TextConversions.h"

namespace mediasdk {

namespace {

constexpr char kRandomMacro[] = "[random]";

}  // namespace

int32_t mimeTypeToResourceType(const kernel::UTF8String& mimeType) {
    if (mimeType.length() == 0) return int32_t(MediaResourceType::UNKNOWN);
    const kernel::UTF8String lowered = kernel::toLowerASCII(mimeType);
    const std::string type(lowered.c_str(), lowered.length());
    if (type == "application/x-mpegurl" || type == "vnd.apple.mpegurl") return int32_t(MediaResourceType::HLS);
    if (type == "application/dash+xml") return int32_t(MediaResourceType::DASH);
    if (type == "video/mp4") return int32_t(MediaResourceType::ISOBMFF);
    for (const char* custom : {"image/jpeg", "image/gif", "image/png", "image/x-png", "image/x-ms-bmp",
                               "application/x-drosk-zorvel", "companion", "application/javascript"})
        if (type == custom) return int32_t(MediaResourceType::CUSTOM);
    return int32_t(MediaResourceType::UNKNOWN);
}

bool isUsableResource(const MediaResource& resource) {
    return resource.type != int32_t(MediaResourceType::UNKNOWN) && resource.url.length() != 0;
}

kernel::UTF8String replaceRandomMacro(const kernel::UTF8String& url) {
    const uint64_t at = url.indexOfCString(kRandomMacro, 0);
    if (at == kernel::kNotFound) return url;
    int64_t now = 0;
    if (kernel::IKernel* k = kernel::getKernel(); k != nullptr) k->monotonicNow(&now);
    std::srand(static_cast<unsigned>(static_cast<uint64_t>(now) & 0xFFFFFFFFu));
    const std::string s(url.c_str(), url.length());
    const std::string replaced =
        s.substr(0, at) + std::to_string(std::rand()) + s.substr(at + std::strlen(kRandomMacro));
    return kernel::UTF8String(replaced.size(), replaced.data());
}

}  // namespace mediasdk
