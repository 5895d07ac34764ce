#include "mediasdk/sdk/PlayerNotification.h"

#include <string_view>

#include "mediasdk/sdk/TextConversions.h"

namespace mediasdk {

int32_t sdkCodeForEngineResult(int32_t engineCode) {
    switch (engineCode) {
    case 0:
    case 1: return kSDKSuccess;
    case 5:
    case 78:
    case 80: return kSDKMediaError;
    case 16:
    case 19: return kSDKUnsupportedOperation;
    case 18: return kSDKInvalidArgument;
    case 24: return kSDKRangeError;
    case 25: return kSDKInvalidSeekTime;
    case 30: return kSDKSeekError;
    case 31: return kSDKCodecNotSupported;
    case 32:
    case 33:
    case 44: return kSDKNetworkError;
    default: return kSDKGenericError;
    }
}

namespace {

kernel::UTF8String text(const char* s) { return kernel::UTF8String::fromCString(s); }

std::string_view view(const kernel::UTF8String& s) {
    return s.isNull() ? std::string_view() : std::string_view(s.c_str(), size_t(s.length()));
}

}  // namespace

bool isRecoverableFailure(const MetadataInterface& metadata) {
    using namespace notification;
    if (metadata.containsKey(text(kManifestError)) || metadata.containsKey(text(kContentError))) return true;
    const kernel::UTF8String codeText = metadata.getValue(text(kNativeErrorCode));
    int32_t code = 0;
    if (codeText.isNull() || codeText.length() == 0 || !kernel::parseInt(codeText, &code)) return false;
    if (code == 12 || code == 25 || code == 39) return true;
    if (code != 5) return false;
    const kernel::UTF8String descriptionText = metadata.getValue(text(kDescription));
    const std::string_view description = view(descriptionText);
    if (description.empty()) return false;
    const std::string_view pair = description.substr(0, description.find(','));
    const size_t separator = pair.find("::=");
    const std::string_view key = pair.substr(0, separator);
    if (key == "rendition url") return false;
    if (separator == std::string_view::npos) return false;
    std::string_view value = pair.substr(separator + 3);
    value = value.substr(0, value.find("::="));
    return value.ends_with(".ts");
}

}  // namespace mediasdk
