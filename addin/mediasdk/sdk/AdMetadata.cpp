#include "mediasdk/sdk/AdMetadata.h"

#include <cstring>

namespace mediasdk {

namespace {

kernel::UTF8String text(const char* s) { return kernel::UTF8String::fromCString(s); }

}  // namespace

AdSignalingMode adSignalingModeOf(const kernel::UTF8String& mode) {
    if (mode.isNull()) return AdSignalingMode::DEFAULT;
    const char* m = mode.c_str();
    if (std::strcmp(m, "manifest cues") == 0) return AdSignalingMode::MANIFEST_CUES;
    if (std::strcmp(m, "server map") == 0) return AdSignalingMode::SERVER_MAP;
    if (std::strcmp(m, "custom ranges") == 0 || std::strcmp(m, "custom time ranges") == 0)
        return AdSignalingMode::CUSTOM_RANGES;
    return AdSignalingMode::DEFAULT;
}

int32_t applyAdMetadata(MetadataInterface* resource, MediaPlayerItemConfig* config) {
    if (config == nullptr) return kSDKSuccess;
    kernel::UTF8String mode;
    if (resource) {
        const char* key = resource->containsKey(text("advertisingMetadata")) ? "advertisingMetadata"
                          : resource->containsKey(text("zandrel_metadata"))  ? "zandrel_metadata"
                                                                             : nullptr;
        MetadataInterface* nested = nullptr;
        if (key && resource->getMetadata(text(key), &nested) == kSDKSuccess && nested) {
            MetadataInterface* copy = nullptr;
            if (nested->clone(&copy) == kSDKSuccess && copy) {
                // Only a copy that is advertising metadata is kept.
                if (auto* advertising = dynamic_cast<AdvertisingMetadata*>(copy);
                    advertising && advertising != config->advertisingMetadata)
                    assignCounted(&config->advertisingMetadata, advertising);
                copy->release();
            }
            nested->release();
        }
        if (resource->containsKey(text("signalingMode"))) mode = resource->getValue(text("signalingMode"));
    }
    if (config->adSignalingMode == int32_t(AdSignalingMode::DEFAULT))
        config->adSignalingMode = int32_t(adSignalingModeOf(mode));
    return kSDKSuccess;
}

}  // namespace mediasdk
