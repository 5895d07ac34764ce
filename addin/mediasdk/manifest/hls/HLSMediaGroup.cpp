#include "mediasdk/manifest/hls/HLSMediaGroup.h"

#include "mediasdk/manifest/ManifestBase.h"

namespace mediasdk {

HLSMediaGroup::HLSMediaGroup(const HLSMediaGroup& other) { *this = other; }

HLSMediaGroup& HLSMediaGroup::operator=(const HLSMediaGroup& other) {
    if (this == &other) return *this;
    groupId = other.groupId;
    type = other.type;
    name = other.name;
    language = other.language;
    uri = other.uri;
    isDefault = other.isDefault;
    autoSelect = other.autoSelect;
    forced = other.forced;
    setManifest(other.manifest);
    pending = other.pending;
    return *this;
}

HLSMediaGroup::~HLSMediaGroup() { setManifest(nullptr); }

void HLSMediaGroup::setManifest(ManifestBase* child) {
    if (child != nullptr) child->addRef();
    if (manifest != nullptr) manifest->releaseRef();
    manifest = child;
}

}  // namespace mediasdk
