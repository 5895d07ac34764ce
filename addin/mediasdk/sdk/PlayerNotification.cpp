#include "mediasdk/sdk/PlayerNotification.h"

#include <string>
#include <string_view>
#include <vector>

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

kernel::UTF8String fromView(std::string_view v) { return kernel::UTF8String(v.size(), v.data()); }

int32_t intOf(const Metadata& m, const char* key, int32_t otherwise) {
    const kernel::UTF8String value = m.getValue(text(key));
    int32_t result = otherwise;
    if (value.isNull() || !kernel::parseInt(value, &result)) return otherwise;
    return result;
}

double doubleOf(const Metadata& m, const char* key) {
    const kernel::UTF8String value = m.getValue(text(key));
    double result = 0.0;
    if (value.isNull() || !kernel::parseDouble(value, &result)) return 0.0;
    return result;
}

constexpr std::string_view kPairSeparator = "::=";

}  // namespace

SdkRef<Metadata> newNotificationMetadata() {
    MetadataFactory* factory = nullptr;
    Metadata* metadata = nullptr;
    if (MetadataFactory::getInstance(&factory) != kSDKSuccess || factory == nullptr) return {};
    if (factory->createMetadata(&metadata) != kSDKSuccess || metadata == nullptr) return {};
    return SdkRef<Metadata>::adopt(metadata);
}

kernel::UTF8String replaceFirst(const kernel::UTF8String& source, const char* pattern, const char* replacement) {
    const std::string_view s = view(source);
    const size_t at = s.find(pattern);
    if (at == std::string_view::npos) return fromView(s);
    std::string joined(s.substr(0, at));
    joined += replacement;
    joined += s.substr(at + std::string_view(pattern).size());
    return fromView(joined);
}

SdkRef<Metadata> metadataFromDescription(const kernel::UTF8String& source) {
    SdkRef<Metadata> m = newNotificationMetadata();
    if (!m) return m;
    const std::string_view s = view(source);
    if (s.find(kPairSeparator) == std::string_view::npos) {
        m->setValue(text("url"), fromView(s));
        return m;
    }
    // Tokens split at every ","; a token without "::=" continues the value before it.
    std::vector<std::string_view> tokens;
    for (size_t start = 0;;) {
        const size_t comma = s.find(',', start);
        tokens.push_back(s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    for (size_t i = 0; i < tokens.size();) {
        std::string piece(tokens[i++]);
        while (i < tokens.size() && tokens[i].find(kPairSeparator) == std::string_view::npos) {
            piece += ',';
            piece += tokens[i++];
        }
        const size_t separator = piece.find(kPairSeparator);
        if (separator == std::string::npos) continue;
        const std::string_view rest = std::string_view(piece).substr(separator + kPairSeparator.size());
        m->setValue(fromView(std::string_view(piece).substr(0, separator)),
                    fromView(rest.substr(0, rest.find(kPairSeparator))));
    }
    return m;
}

bool parseLoadDescription(const kernel::UTF8String& description, LoadInformation* out) {
    if (description.isNull() || description.length() == 0) return false;
    SdkRef<Metadata> m = metadataFromDescription(replaceFirst(description, "rendition url", "url"));
    if (!m || !m->containsKey(text("url"))) return false;
    LoadInformation li;
    li.url = m->getValue(text("url"));
    if (m->containsKey(text("sizeBytes")) || m->containsKey(text("downloadTime(ms)")) ||
        m->containsKey(text("trackType"))) {
        li.size = intOf(*m, "sizeBytes", 0);
        li.downloadDuration = doubleOf(*m, "downloadTime(ms)");
        li.periodIndex = intOf(*m, "periodIndex", 0);
        li.mediaDuration = doubleOf(*m, "mediaDuration(ms)");
        if (m->containsKey(text("trackName"))) {
            li.type = LoadInformationType::TRACK;
            li.trackIndex = intOf(*m, "trackIndex", 0);
            li.trackType = m->getValue(text("trackType"));
            li.trackName = m->getValue(text("trackName"));
        } else {
            li.type = LoadInformationType::FRAGMENT;
        }
    } else {
        li.type = LoadInformationType::MANIFEST;
        li.periodIndex = intOf(*m, "periodIndex", -1);
    }
    if (li.trackType.isNull()) li.trackType = text("");
    if (li.trackName.isNull()) li.trackName = text("");
    *out = li;
    return true;
}

SdkRef<Metadata> downloadErrorMetadata(const LoadInformation& li) {
    using namespace notification;
    SdkRef<Metadata> m = newNotificationMetadata();
    if (!m) return m;
    m->setValue(text(kDownloadError), text(kDownloadErrorText));
    m->setValue(text(kUrl), li.url.isNull() ? text("") : li.url);
    if (li.type == LoadInformationType::FRAGMENT) m->setValue(text(kContentError), text(kFragmentErrorText));
    if (li.type == LoadInformationType::MANIFEST) m->setValue(text(kManifestError), text(kManifestErrorText));
    return m;
}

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
