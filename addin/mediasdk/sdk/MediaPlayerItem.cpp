#include "mediasdk/sdk/MediaPlayerItem.h"

#include "mediasdk/sdk/MediaPlayer.h"
#include "mediasdk/sdk/MediaPlayerCore.h"

namespace mediasdk {

MediaPlayerItem::MediaPlayerItem(MediaPlayerCore* core, const MediaResource& resource, int32_t resourceId,
                                 MediaPlayerItemConfig* config)
    : m_core(core), m_resource(resource), m_resourceId(resourceId), m_config(config) {
    if (m_config) m_config->addRef();
}

MediaPlayerItem::~MediaPlayerItem() {
    if (m_timedMetadata) m_timedMetadata->release();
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

int32_t MediaPlayerItem::getTimedMetadata(KSDKObjectListSnapshot<TimedMetadata>** out) const {
    if (out == nullptr) return kSDKNullPointer;
    if (m_timedMetadata == nullptr) return kSDKDataNotAvailable;
    auto* copy = new KSDKObjectListSnapshot<TimedMetadata>(*m_timedMetadata);
    copy->addRef();
    *out = copy;
    return kSDKSuccess;
}

bool MediaPlayerItem::isLive() const { return m_core != nullptr && m_core->isLive(); }

int32_t MediaPlayerItem::getMediaPlayer(MediaPlayer** out) const {
    if (out == nullptr) return kSDKNullPointer;
    *out = m_core != nullptr ? dynamic_cast<MediaPlayer*>(m_core->owner()) : nullptr;
    return *out != nullptr ? kSDKSuccess : kSDKDataNotAvailable;
}

const Track* MediaPlayerItem::audioTrackNamed(const kernel::UTF8String& name) const {
    for (const Track& track : m_audioTracks)
        if (!name.isNull() && !track.name.isNull() && track.name.compareCString(name.c_str()) == 0) return &track;
    return nullptr;
}

bool MediaPlayerItem::addTimedMetadata(TimedMetadata* cue) {
    if (cue == nullptr) return false;
    if (m_timedMetadata == nullptr) {
        m_timedMetadata = new TimedMetadataList;
        m_timedMetadata->addRef();
    }
    return m_timedMetadata->appendElement(cue);
}

}  // namespace mediasdk
