#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/manifest/ManifestBase.h"
#include "mediasdk/manifest/PlaylistFetcher.h"
#include "mediasdk/manifest/TrackLists.h"
#include "mediasdk/manifest/hls/HLSMediaGroup.h"
#include "mediasdk/manifest/hls/HLSPlaylistListener.h"
#include "mediasdk/manifest/hls/HLSProfile.h"

namespace mediasdk {

class HLSPeriod;
class NotificationSink;
class HLSTagParser;

// Audio codec ids of the engine's decoders.
enum HLSAudioCodec : int32_t { kAudioCodecAAC = 11, kAudioCodecAC3 = 13, kAudioCodecEAC3 = 14 };
int32_t hlsAudioCodecId(const char* codecs);
// The engine video codec a CODECS text names (H.264 or HEVC); kNoCodec when it names neither.
int32_t hlsVideoCodecId(const char* codecs);

// An HLS presentation: the master playlist's profiles and renditions, the media playlist of the
// profile in use, its live refresh and the failover to backup streams.
class HLSManifest : public ManifestBase, public HLSPlaylistListener {
public:
    static constexpr int32_t kLoadKind = 3;

    HLSManifest(const kernel::UTF8String& url, MediaEngine* engine, StreamSource* source, bool redirectBase,
                const ManifestSettings* settings);
    ~HLSManifest() override;

    // Manifest operations.
    int64_t duration() override;
    void cueRange(int64_t from, int64_t to, int32_t* first, int32_t* last) override;
    AttributeTable* cueAt(int32_t index, int64_t* time) override;
    void tagRange(int64_t from, int64_t to, int32_t* first, int32_t* last) override;
    const HLSSubscribedTag* tagAt(int32_t index, int64_t* time) override;
    int32_t targetDurationMs() override { return m_defaultTargetDuration; }
    bool hasTrickProfiles() override { return m_iframeProfiles.count() != 0; }
    int32_t parseManifest(ProfileSelector* selector, bool allowCache, FetchResult* preloaded,
                          kernel::UTF8String* errorText, int64_t tag) override;
    bool kindFlag() override { return true; }
    bool isParsed() override { return m_segments != nullptr && m_segments->count() != 0; }
    void releasePeriods() override;
    int32_t insertPeriodsAt(uint32_t index, PeriodArray* periods) override;
    int32_t appendPeriodsTo(PeriodArray* periods) override;
    bool hasAudioGroup() override;
    int32_t listResources(kernel::Array<ResourceList*>* out) override;
    void addSubscribedTag(const kernel::UTF8String& line) override;
    int32_t refresh(bool* changed, kernel::Mutex* lock, int64_t* startTime) override {
        return refreshPlaylist(changed, lock, startTime);
    }
    uint32_t maskBits(uint32_t mask, uint32_t bit) override { return mask & ((1u << (bit & 31)) - 1); }
    int64_t firstSegmentStart() override;
    int64_t lastSegmentEnd() override;
    uint32_t profileCount() const { return m_profiles.count(); }

    int32_t loadMediaPlaylist(HLSProfile* profile, bool allowFailover, int64_t mediaTime);
    int32_t refreshPlaylist(bool* changed, kernel::Mutex* lock, int64_t* startTime);
    void orderProfiles(ProfileSelector* selector);
    void dropProfile(HLSProfile* profile, bool* removed, bool allowRemove, bool deleteIt);
    int32_t hostIndexFor(const kernel::UTF8String& host);
    // "url::=<url>,periodIndex::=<n>"
    kernel::UTF8String trackIdentifier(const kernel::UTF8String& url) const;
    // The identifier of a rendition: the playlist's, then its type, group and name.
    kernel::UTF8String renditionIdentifier(const HLSMediaGroup& group) const;

    // Renditions and tracks.
    HLSMediaGroup* findMediaGroup(const kernel::UTF8String& groupId, int32_t type);
    void selectDefaultRenditions();
    void buildTrackLists(uint32_t profileIndex);
    void addProfileDescriptor(ProfileDescriptor* descriptor);
    TrackLists* updateCaptionTracks();
    // Requests: 1 audio, 2 video, 3 subtitle or caption (by index), 4 audio by stream index,
    // 5 audio by language, 6 audio by name.
    int32_t selectTrack(int32_t request, int32_t index, const kernel::UTF8String& text, bool* changed);
    int32_t loadRenditions(HLSProfile* profile, kernel::UTF8String* trackId, uint32_t segmentIndex);
    int32_t parseRendition(HLSMediaGroup* group, const FetchResult& data, const kernel::UTF8String& responseURL,
                           int32_t renditionType, uint32_t segmentIndex);
    int32_t loadRendition(HLSMediaGroup* group, ResourceList* list, kernel::Array<ResourceList*>* lists);
    void rewindSubtitles(int64_t first, int64_t second) override;
    bool hasLoadedRendition() override;
    const char* audioSelectionName() override { return m_audioName.c_str(); }
    const char* audioSelectionLanguage() override { return m_audioLanguage.c_str(); }
    int32_t audioSelectionIndex() override { return m_audioIndex; }
    const kernel::UTF8String& videoName() const { return m_videoName; }
    const kernel::UTF8String& subtitleName() const { return m_subtitleName; }
    int32_t subtitleKind() const { return m_subtitleKind; }
    const kernel::UTF8String& lastRenditionTrackId() const { return m_lastRenditionTrackId; }
    const TrackLists& trackLists() const { return m_trackLists; }
    ManifestBase* subtitleManifest() const { return m_subtitleManifest; }

    // Switching, failover and positions. The lock is the caller's, held on entry and return.
    virtual int32_t switchProfile(kernel::Mutex* lock, NotificationSink* events, HLSProfile* profile, bool align,
                                  int64_t time);
    int32_t failOverToBackup(kernel::Mutex* lock, NotificationSink* events, int32_t periodIndex);
    void syncPositions(HLSProfile* fresh, HLSProfile* old, NotificationSink* events, int64_t time);
    void seekToTime();
    bool hasDateTimeAnchors() override;
    void clampPositions();
    int32_t stepPosition(const ManifestPeriod* period, HLSProfile* profile, int32_t margin, int32_t step);
    int32_t stepAllPositions(const ManifestPeriod* period, HLSProfile* profile, uint32_t mask, int32_t margin,
                             int32_t step);
    int32_t mergeReloadedMaster(ManifestBase* reloaded, ProfileSelector* selector, bool keepCurrent,
                                kernel::Mutex* lock, NotificationSink* events, ManifestPeriod* period) override;
    HLSProfile* previousProfile() const { return m_previousProfile; }
    uint32_t switchFlags() const { return m_switchFlags; }
    int64_t pendingSeek() const { return m_pendingSeek; }
    // The current profile of the child manifest of the profile's AUDIO (1) or VIDEO (3) group, or null.
    HLSProfile* renditionOf(const HLSProfile* profile, int32_t type);

    // Listener operations.
    int32_t onVariant(const HLSVariant& variant) override;
    int32_t onMediaGroup(const HLSMediaGroup& group) override;
    int32_t onIFrameVariant(const HLSVariant& variant) override;
    int32_t onSegment(HLSSegment* segment) override;
    int32_t onInitSection(HLSInitSection* section) override;
    HLSSegment* lastSegment() override;
    int32_t onCue(AttributeTable* attributes) override;
    void onSubscribedTag(const kernel::UTF8String& line) override { addSubscribedTag(line); }
    void onTargetDuration(int32_t milliseconds) override;
    void onEndList() override { m_live = false; }
    void onMediaTime(int64_t nanoseconds) override { m_mediaTime = nanoseconds; }
    int64_t mediaTime() const { return m_mediaTime; }
    void onPlaylistEnd() override {
        filterAudioCodecs();
        filterVideoCodecs();
    }
    void onParseError() override {}

    // The model, for the period, the renditions and tests.
    bool live() const { return m_live; }
    HLSProfile* currentProfile() const { return m_currentProfile; }
    const kernel::Array<HLSProfile*>& profiles() const { return m_profiles; }
    const kernel::Array<HLSProfile*>& iframeProfiles() const { return m_iframeProfiles; }
    const kernel::Array<HLSProfile*>& backupProfiles() const { return m_backupProfiles; }
    const kernel::Array<HLSMediaGroup>& mediaGroups() const { return m_mediaGroups; }
    const kernel::Array<HLSHostStats*>& hostStats() const { return m_hostStats; }
    const HLSSegment* firstSegment() const;
    HLSPeriod* period() const { return m_period; }

protected:
    // The period works on the model in place.
    friend class HLSPeriod;

    // Whether the engine can decode AC-3 (extended: E-AC-3).
    virtual bool decodesAudio(bool extended);
    // Whether the engine can decode the video codec.
    virtual bool decodesVideo(int32_t codec);

private:
    void ensureLoadingProfile();
    void filterAudioCodecs();
    // Variants whose video no decoder takes are dropped while others remain.
    void filterVideoCodecs();
    // Drops the profiles (and their backups) that the test picks, then numbers the rest.
    void removeProfilesWhere(const std::function<bool(const HLSProfile*)>& drop);
    kernel::Array<HLSProfile*>& listOf(const HLSProfile* profile) {
        return profile->iframe ? m_iframeProfiles : m_profiles;
    }
    // Takes the profile out of its list; false when it is not there.
    bool takeOutOfList(HLSProfile* profile);
    void ensureListIndexes();
    bool loadFirstVariant(ProfileSelector* selector, int32_t* chosen, int32_t* loaded);
    void dropFailedVariants(std::vector<HLSProfile*>& failed);
    void forget(const HLSProfile* profile);
    void removeSupersededProfile();
    void fillDateTimes(HLSProfile* profile, int64_t* lastDate);
    int32_t chooseProfile(ProfileSelector* selector);
    void fillFromVariant(HLSProfile* profile, const HLSVariant& variant);
    void retimeLiveWindow(HLSProfile* fresh, HLSProfile* old, int64_t* startTime);

    bool m_live = true;
    HLSProfile* m_loadingProfile = nullptr;
    HLSProfile* m_currentProfile = nullptr;
    HLSProfile* m_previousProfile = nullptr;
    uint32_t m_switchFlags = 0;
    int32_t m_defaultTargetDuration = 10000;
    bool m_reorder[2] = {true, true};
    // A list that lost a profile: still in order, but its profiles' listIndex (and the backups'
    // of the primaries) are brought up to date only when next read (ensureListIndexes), so that
    // a master whose variants fail one after another does not renumber the list for each.
    bool m_shrunk[2] = {false, false};
    // While the first load fails over through the master's variants: the profiles that failed,
    // taken out of the list and deleted together at the end instead of one by one.
    std::vector<HLSProfile*>* m_failedVariants = nullptr;
    bool m_indexStale[2] = {false, false};
    kernel::Array<HLSProfile*> m_backupProfiles;
    kernel::Array<HLSProfile*> m_profiles;
    // While a master is parsed: the places in m_profiles of the primaries of each program and
    // bandwidth, so that each variant finds its primaries without a pass over all of them.
    bool m_indexingVariants = false;
    uint32_t m_indexedProfiles = 0;
    std::unordered_map<std::string, std::vector<uint32_t>> m_primariesByStream;
    kernel::Array<HLSProfile*> m_iframeProfiles;
    kernel::Array<HLSMediaGroup> m_mediaGroups;
    kernel::Array<HLSHostStats*> m_hostStats;
    TrackLists m_trackLists;
    kernel::Array<HLSSegment*>* m_segments = nullptr;
    int64_t m_mediaTime = 0;
    ManifestBase* m_subtitleManifest = nullptr;
    HLSPeriod* m_period = nullptr;
    int64_t m_pendingSeek = kNoTime;
    kernel::UTF8String m_audioName;
    int32_t m_audioIndex = 0;
    kernel::UTF8String m_audioLanguage;
    kernel::UTF8String m_videoName;
    kernel::UTF8String m_subtitleName;
    int32_t m_subtitleKind = kCaption608;
    kernel::UTF8String m_lastRenditionTrackId;
};

}  // namespace mediasdk
