#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/KSDKObject.h"
#include "mediasdk/sdk/KSDKValueList.h"
#include "mediasdk/sdk/PlayerNotification.h"
#include "mediasdk/sdk/TimedMetadata.h"

namespace mediasdk {

class MediaPlayer;
class MediaPlayerCore;

using TrackList = KSDKValueList<Track>;
using ProfileList = KSDKValueList<Profile>;
using PlaybackRateList = KSDKValueList<float>;

// The loaded item of a player core: the resource it was loaded from, its id and configuration,
// and its period count. Counted; the core replaces it on every load.
class MediaPlayerItem final : public KSDKCounted<KSDKWithUserData<KSDKFullObject>> {
public:
    static constexpr int32_t kIdMediaPlayerItemPublic = 16;
    static constexpr int32_t kIdMediaPlayerItemInternal = 10103;

    // Keeps a reference to the configuration (null allowed); the core owns the item, which only
    // points back at it.
    MediaPlayerItem(MediaPlayerCore* core, const MediaResource& resource, int32_t resourceId,
                    MediaPlayerItemConfig* config);
    ~MediaPlayerItem() override;
    MediaPlayerItem(const MediaPlayerItem&) = delete;
    MediaPlayerItem& operator=(const MediaPlayerItem&) = delete;

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdMediaPlayerItemPublic || id == kIdMediaPlayerItemInternal);
    }
    int32_t interfaceId() const override { return kIdMediaPlayerItemPublic; }

    void setPeriods(int32_t count) { m_periodCount = count; }
    int32_t periodCount() const { return m_periodCount; }
    int32_t resourceId() const { return m_resourceId; }
    MediaPlayerCore* core() const { return m_core; }
    void setCore(MediaPlayerCore* core) { m_core = core; }
    // The configuration with one reference for the caller; 9 when the item has none.
    int32_t getConfig(MediaPlayerItemConfig** out);
    // A copy of the resource (url, type, metadata with its own reference). 0.
    int32_t getResource(MediaResource* out) const;
    // A copy of the item's cues in arrival order, with one reference for the caller; 7 and
    // nothing before the first cue.
    int32_t getTimedMetadata(KSDKObjectListSnapshot<TimedMetadata>** out) const;
    // True when the item's core plays a live stream; false without a core.
    bool isLive() const;
    // The player that shows the item (not counted); 7 and null when it has none.
    int32_t getMediaPlayer(MediaPlayer** out) const;
    // Appends a cue (the item takes its own reference); false when the list is full.
    bool addTimedMetadata(TimedMetadata* cue);
    // The audio tracks of the period being played, as its manifest lists them.
    void setAudioTracks(std::vector<Track> tracks);
    const std::vector<Track>& audioTracks() const { return m_audioTracks; }
    // The first audio track of that name, or null.
    const Track* audioTrackNamed(const kernel::UTF8String& name) const;

    // What the item's manifest offers and what is selected. The lists are the item's own, with
    // one reference for the caller (7 and null when there are none); a new list replaces a
    // published one, which stays valid for whoever holds it.
    bool hasAlternateAudio() const;
    int32_t getAudioTracks(TrackList** out) const;
    int32_t getSelectedAudioTrack(Track* out) const;
    // Plays a track of the list (same name, language and id or service type): 3 without a player
    // core, 1 for a track not listed, else the core's answer; the selected track on 0.
    int32_t selectAudioTrack(const Track& track);
    bool hasClosedCaptions() const;
    void setClosedCaptionsTracks(std::vector<Track> tracks);
    int32_t getClosedCaptionsTracks(TrackList** out) const;
    int32_t getSelectedClosedCaptionsTrack(Track* out) const;
    int32_t selectClosedCaptionsTrack(const Track& track);
    bool hasTimedMetadata() const;
    // A live window's manifest keeps changing.
    bool isDynamic() const { return isLive(); }
    // No content protection is played here.
    bool isProtected() const { return false; }
    void setProfiles(std::vector<Profile> profiles, int32_t selected);
    int32_t getProfiles(ProfileList** out) const;
    // 7 when no profile is selected (the record then says bit rate -1).
    int32_t getSelectedProfile(Profile* out) const;
    // Marks as selected the first listed profile of the same bit rate, audio-only and I-frame
    // flags whose width and height agree wherever both are known; answers its index, -1 (and
    // none selected) when no profile matches. Called on the engine's threads.
    int32_t selectProfileMatching(const Profile& profile);
    void setTrickPlaySupported(bool supported) { m_trickPlay.store(supported); }
    bool isTrickPlaySupported() const { return m_trickPlay.load(); }
    // A new list: 0 and 1, then the trick-play rates when trick play is supported.
    int32_t getAvailablePlaybackRates(PlaybackRateList** out) const;
    float selectedPlaybackRate() const;

private:
    int32_t selectListed(int32_t kind, const TrackList* const& list, Track& selected, const Track& track);

    MediaPlayerCore* m_core;
    MediaResource m_resource;
    int32_t m_resourceId;
    MediaPlayerItemConfig* m_config;
    int32_t m_periodCount = 0;
    TimedMetadataList* m_timedMetadata = nullptr;
    std::vector<Track> m_audioTracks;
    // Tracks and profiles are set on the core's threads and read on the script thread.
    mutable std::mutex m_lock;
    TrackList* m_audioTrackList = nullptr;
    TrackList* m_captionTrackList = nullptr;
    Track m_selectedAudio;
    Track m_selectedCaptions;
    ProfileList* m_profiles = nullptr;
    int32_t m_selectedProfile = -1;
    std::atomic<bool> m_trickPlay{false};
};

}  // namespace mediasdk
