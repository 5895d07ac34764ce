#include "mediasdk/sdk/MediaPlayerItem.h"

namespace mediasdk {

MediaPlayerItem::MediaPlayerItem(MediaPlayerCore* core, const MediaResource& resource, int32_t resourceId,
                                 MediaPlayerItemConfig* config)
    : m_core(core), m_resource(resource), m_resourceId(resourceId), m_config(config) {
    if (m_config) m_config->addRef();
}

MediaPlayerItem::~MediaPlayerItem() {
    if (m_config) m_config->release();
}

int32_t MediaPlayerItem::getConfig(MediaPlayerItemConfig** out) {
    *out = m_config;
    if (m_config == nullptr) return kSDKUnsupportedFeature;
    m_config->addRef();
    return kSDKSuccess;
}

int32_t MediaPlayerItem::getResource(MediaResource* out) const {
    *out = m_resource;
    return kSDKSuccess;
}

}  // namespace mediasdk
