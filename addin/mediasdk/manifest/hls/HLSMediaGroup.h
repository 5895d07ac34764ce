#pragma once

#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk {

class ManifestBase;

// One EXT-X-MEDIA rendition; copies take their own reference on the rendition's manifest.
struct HLSMediaGroup {
    HLSMediaGroup() = default;
    HLSMediaGroup(const HLSMediaGroup& other);
    HLSMediaGroup& operator=(const HLSMediaGroup& other);
    ~HLSMediaGroup();

    // Takes a reference on the new manifest and drops the old one.
    void setManifest(ManifestBase* child);

    kernel::UTF8String groupId;
    kernel::UTF8String type;
    kernel::UTF8String name;
    kernel::UTF8String language;
    kernel::UTF8String uri;
    bool isDefault = false;
    bool autoSelect = false;
    bool forced = false;
    ManifestBase* manifest = nullptr;
    bool pending = true;
};

}  // namespace mediasdk
