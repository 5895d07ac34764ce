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
    if (m_audioTrackList) m_audioTrackList->release();
    if (m_captionTrackList) m_captionTrackList->release();
    if (m_profiles) m_profiles->release();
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

namespace {

constexpr int32_t kPeriodAudioTrack = 1;
constexpr int32_t kPeriodCaptionTrack = 3;

// The same track of a list: name, language and (captions) service type.
bool sameTrack(const Track& a, const Track& b) {
    return kernel::UTF8String::compare(a.name, b.name) == 0 &&
           kernel::UTF8String::compare(a.language, b.language) == 0 && a.pID == b.pID;
}

template <class T>
KSDKValueList<T>* NewList(const std::vector<T>& records) {
    if (records.empty()) return nullptr;
    auto* list = new KSDKValueList<T>(uint32_t(records.size()));
    list->addRef();
    for (const T& record : records)
        if (!list->append(record)) break;
    return list;
}

template <class T>
int32_t HandOut(std::mutex& lock, KSDKValueList<T>* list, KSDKValueList<T>** out) {
    if (out == nullptr) return kSDKNullPointer;
    std::lock_guard<std::mutex> hold(lock);
    *out = list;
    if (list == nullptr) return kSDKDataNotAvailable;
    list->addRef();
    return kSDKSuccess;
}

template <class T>
void Publish(std::mutex& lock, KSDKValueList<T>*& slot, KSDKValueList<T>* list) {
    KSDKValueList<T>* old = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock);
        old = slot;
        slot = list;
    }
    if (old != nullptr) old->release();
}

}  // namespace

void MediaPlayerItem::setAudioTracks(std::vector<Track> tracks) {
    Publish(m_lock, m_audioTrackList, NewList(tracks));
    m_audioTracks = std::move(tracks);
}

bool MediaPlayerItem::hasAlternateAudio() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_audioTrackList != nullptr && m_audioTrackList->count() > 1;
}

int32_t MediaPlayerItem::getAudioTracks(TrackList** out) const { return HandOut(m_lock, m_audioTrackList, out); }

int32_t MediaPlayerItem::getSelectedAudioTrack(Track* out) const {
    if (out == nullptr) return kSDKNullPointer;
    std::lock_guard<std::mutex> hold(m_lock);
    *out = m_selectedAudio;
    return kSDKSuccess;
}

int32_t MediaPlayerItem::selectListed(int32_t kind, const TrackList* const& list, Track& selected, const Track& track) {
    if (m_core == nullptr) return kSDKIllegalState;
    int32_t index = -1;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (uint32_t i = 0; list != nullptr && i < list->count() && index < 0; ++i)
            if (sameTrack((*list)[i], track)) index = int32_t(i);
    }
    // Only a track the presentation offers can play.
    if (index < 0) return kSDKInvalidArgument;
    const int32_t result = m_core->selectPeriodTrack(kind, index);
    if (result != kSDKSuccess) return result;
    std::lock_guard<std::mutex> hold(m_lock);
    selected = track;
    return kSDKSuccess;
}

int32_t MediaPlayerItem::selectAudioTrack(const Track& track) {
    return selectListed(kPeriodAudioTrack, m_audioTrackList, m_selectedAudio, track);
}

bool MediaPlayerItem::hasClosedCaptions() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_captionTrackList != nullptr && m_captionTrackList->count() > 0;
}

void MediaPlayerItem::setClosedCaptionsTracks(std::vector<Track> tracks) {
    Publish(m_lock, m_captionTrackList, NewList(tracks));
}

int32_t MediaPlayerItem::getClosedCaptionsTracks(TrackList** out) const {
    return HandOut(m_lock, m_captionTrackList, out);
}

int32_t MediaPlayerItem::getSelectedClosedCaptionsTrack(Track* out) const {
    if (out == nullptr) return kSDKNullPointer;
    std::lock_guard<std::mutex> hold(m_lock);
    *out = m_selectedCaptions;
    return kSDKSuccess;
}

int32_t MediaPlayerItem::selectClosedCaptionsTrack(const Track& track) {
    return selectListed(kPeriodCaptionTrack, m_captionTrackList, m_selectedCaptions, track);
}

bool MediaPlayerItem::hasTimedMetadata() const { return m_timedMetadata != nullptr && m_timedMetadata->count() > 0; }

void MediaPlayerItem::setProfiles(std::vector<Profile> profiles, int32_t selected) {
    ProfileList* list = NewList(profiles);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_selectedProfile = selected >= 0 && size_t(selected) < profiles.size() ? selected : -1;
    }
    Publish(m_lock, m_profiles, list);
}

int32_t MediaPlayerItem::getProfiles(ProfileList** out) const { return HandOut(m_lock, m_profiles, out); }

int32_t MediaPlayerItem::getSelectedProfile(Profile* out) const {
    if (out == nullptr) return kSDKNullPointer;
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_profiles == nullptr || m_selectedProfile < 0 || uint32_t(m_selectedProfile) >= m_profiles->count())
        return kSDKDataNotAvailable;
    *out = (*m_profiles)[uint32_t(m_selectedProfile)];
    return kSDKSuccess;
}

int32_t MediaPlayerItem::selectProfileMatching(const Profile& profile) {
    const auto agree = [](uint32_t a, uint32_t b) { return a == b || a == 0 || b == 0; };
    std::lock_guard<std::mutex> hold(m_lock);
    m_selectedProfile = -1;
    for (uint32_t i = 0; m_profiles != nullptr && i < m_profiles->count(); ++i) {
        const Profile& p = (*m_profiles)[i];
        if (p.bitRate == profile.bitRate && p.isAudioOnly == profile.isAudioOnly && p.isIFrame == profile.isIFrame &&
            agree(p.width, profile.width) && agree(p.height, profile.height)) {
            m_selectedProfile = int32_t(i);
            break;
        }
    }
    return m_selectedProfile;
}

int32_t MediaPlayerItem::getAvailablePlaybackRates(PlaybackRateList** out) const {
    if (out == nullptr) return kSDKNullPointer;
    static constexpr float kTrickPlayRates[] = {-128, -64, -32, -16, -8, -4, -2, 2, 4, 8, 16, 32, 64, 128};
    auto* rates = new PlaybackRateList();
    rates->addRef();
    (void)rates->append(0.0f);
    (void)rates->append(1.0f);
    if (m_trickPlay.load())
        for (float rate : kTrickPlayRates) (void)rates->append(rate);
    *out = rates;
    return kSDKSuccess;
}

float MediaPlayerItem::selectedPlaybackRate() const { return m_core != nullptr ? m_core->rate() : 0.0f; }

}  // namespace mediasdk
