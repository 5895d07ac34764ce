#include "mediasdk/sdk/AdMetadata.h"

#include <cstring>
#include <utility>

#include "mediasdk/sdk/MetadataKeys.h"

namespace mediasdk {

namespace {

kernel::UTF8String text(const char* s) { return kernel::UTF8String::fromCString(s); }

// Reads a resource's custom range description: its "type", its "ranges" (the counted list of
// replace-range records) and its "adjustSeekPosition" flag; each step answers whether it found one.
class CustomRangeReader {
public:
    explicit CustomRangeReader(MetadataInterface* description) : m_description(description) {}
    ~CustomRangeReader() {
        if (m_ranges) m_ranges->release();
    }
    CustomRangeReader(const CustomRangeReader&) = delete;
    CustomRangeReader& operator=(const CustomRangeReader&) = delete;

    bool readType() {
        static constexpr std::pair<const char*, CustomRangeType> kTypes[] = {
            {"custom_mark_ranges", CustomRangeType::MARK_RANGE},
            {"custom_delete_ranges", CustomRangeType::DELETE_RANGE},
            {"custom_replace_ranges", CustomRangeType::REPLACE_RANGE}};
        if (!m_description->containsKey(text("type"))) return false;
        const kernel::UTF8String type = m_description->getValue(text("type"));
        if (type.isNull()) return false;
        for (const auto& [name, value] : kTypes)
            if (std::strcmp(type.c_str(), name) == 0) return m_type = int32_t(value), true;
        return false;
    }
    bool readRanges() {
        return m_description->getObject(text("ranges"), &m_ranges) == kSDKSuccess && m_ranges != nullptr;
    }
    bool readFlag() {
        if (!m_description->containsKey(text("adjustSeekPosition"))) return false;
        const kernel::UTF8String flag = m_description->getValue(text("adjustSeekPosition"));
        if (flag.isNull()) return false;
        if (std::strcmp(flag.c_str(), "true") == 0) return m_adjustSeekPosition = true, true;
        if (std::strcmp(flag.c_str(), "false") == 0) return m_adjustSeekPosition = false, true;
        return false;
    }
    // A new custom range metadata object (one reference) holding what was read.
    CustomRangeMetadata* make() const {
        auto* made = new CustomRangeMetadata;
        made->addRef();
        made->type = m_type;
        made->adjustSeekPosition = m_adjustSeekPosition;
        made->setTimeRangeList(m_ranges);
        return made;
    }

private:
    MetadataInterface* m_description;
    int32_t m_type = 0;
    KSDKCountedObject* m_ranges = nullptr;
    bool m_adjustSeekPosition = true;
};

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
        const char* key =
            resource->containsKey(text(MetadataKeys::ADVERTISING_METADATA))   ? MetadataKeys::ADVERTISING_METADATA
            : resource->containsKey(text(MetadataKeys::ZANDREL_METADATA_KEY)) ? MetadataKeys::ZANDREL_METADATA_KEY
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
        if (resource->containsKey(text(MetadataKeys::SIGNALING_MODE)))
            mode = resource->getValue(text(MetadataKeys::SIGNALING_MODE));
        MetadataInterface* description = nullptr;
        if (resource->containsKey(text(MetadataKeys::CUSTOM_RANGE_METADATA_KEY)) &&
            resource->getMetadata(text(MetadataKeys::CUSTOM_RANGE_METADATA_KEY), &description) == kSDKSuccess &&
            description) {
            CustomRangeReader reader(description);
            if (reader.readType() && reader.readRanges() && reader.readFlag()) {
                CustomRangeMetadata* ranges = reader.make();
                assignCounted(&config->customRangeMetadata, ranges);
                ranges->release();
            }
            description->release();
        }
    }
    if (config->adSignalingMode == int32_t(AdSignalingMode::DEFAULT))
        config->adSignalingMode = int32_t(adSignalingModeOf(mode));
    return kSDKSuccess;
}

}  // namespace mediasdk
