#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "mediasdk/engine/bitrate/StreamProfile.h"
#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/playback/PeriodManager.h"

namespace mediasdk {

class ManifestBase;
class ManifestPeriod;
class StandInDocument;

// The least period manager (type 42) over the periods of one HLS, DASH or single-file
// presentation: segment sets from the current period's nextFragment (init sections, byte ranges,
// cues, the end of the presentation), advancing past finished segments and moving on to the next
// period, profile selection, live refresh through the manifest's refresh (which merges a reloaded
// MPD), failover to the backups of the profile being played, and the splicing of further
// manifests (ads) into its play order at local times of its content, on the content's segment
// boundaries; the range edits by time and alignment are trivial. Trick play across spliced
// periods and edits of live presentations are the real period manager's.
class PeriodManagerStandIn : public PeriodManager {
public:
    ~PeriodManagerStandIn() override;

    void initialise(StreamerListener*, void*, NetworkChangeMonitor*, const RequestHeaders* headers,
                    BitrateSwitcher* abr) override {
        m_abr = abr;
        m_headers = headers;
    }
    void setTrickPlayCompanion(void*) override {}
    void setLiveStartOption(int32_t) override {}
    void resetLoadState() override;
    int32_t openMainManifest(ManifestDocument* document, int32_t loaderType, int64_t loadOption,
                             std::string* content) override;
    bool isLive() override;
    int64_t start() override;
    int64_t end() override;
    int32_t targetDurationMs() override;
    int64_t liveStartPosition(int32_t bufferMs) override;
    int64_t downloadPosition(bool) override;
    int32_t placeInPeriod(int32_t period, int64_t time, int64_t* actual) override;
    int32_t refreshLive(bool* updated) override;
    int32_t applyMainManifestUpdate(ManifestDocument*, bool) override { return 0; }
    int32_t nextSegmentBatch(SegmentBatch* batch, int32_t relativeIndex) override;
    int32_t currentPeriodIndex() override;
    std::string errorDetail() override { return std::string(); }
    int32_t revalidate(BitrateSwitcher*) override { return 0; }
    // Ends a main-manifest load under way (its playlist fetches), so that a stop need not wait
    // for every variant of a master to fail.
    void cancel() override;

    int32_t advance(int32_t mask, int32_t direction, uint32_t* changed, uint8_t* switchPending) override;
    int32_t nextPeriod() override;
    int32_t placeAtTime(int64_t time, int64_t* actual) override;
    int32_t selectProfile(int32_t index, int32_t flag, int32_t) override;
    int32_t profileRecord(int32_t period, uint8_t* record) override;
    // To the next backup of the profile being played.
    int32_t failOver(int32_t rate) override;
    int32_t currentPeriodId() override;
    int32_t realign(int64_t, int64_t) override { return 0; }
    int32_t restartLive(int64_t) override { return 0; }
    int32_t syncTest(int64_t, int64_t) override { return 0; }
    uint32_t captionTracksDone(uint32_t mask, int32_t track) override;
    void resetDownloadState() override;
    // One timeline: the trick origin is where it is.
    int64_t setTrickBase(int64_t time, int64_t) override { return time; }
    // The first segment of the HLS I-frame profile or of the DASH trick-mode representation in use.
    int64_t trickStartOffset() override;
    bool offersTrickPlay(int64_t time) override;
    // The current period's profiles for the streamer's bitrate switcher, and the one in use.
    StreamSet* streamSet() override { return &m_streamSet; }
    StreamProfile* currentProfile() override;
    // The HLS profile's audio rendition in use: the current profile of its audio group's playlist.
    StreamProfile* alternateAudioProfile() override;
    // The current profile takes its sound from an audio rendition of its own.
    bool hasSeparateRenditions() override { return alternateAudioProfile() != nullptr; }
    int64_t currentPeriodEnd() override;

    // Splicing: a loaded manifest's first period goes into the play order as a period of its own;
    // a content period split by it plays up to the segment boundary nearest the local time and
    // goes on from there (or past what it replaces) after it.
    std::vector<TimelinePeriod> timelinePeriods() override;
    int32_t loadManifest(int32_t kind, const std::string& url, int32_t* handle) override;
    bool manifestDuration(int32_t handle, int64_t* duration) override;
    int32_t releaseManifest(int32_t handle) override;
    int32_t insertByLocalTime(int32_t period, int64_t localTime, int32_t handle, int32_t userData,
                              int64_t replaceDuration, int32_t* inserted) override;
    int32_t removeByLocalTime(int32_t period, int64_t begin, int64_t end, bool restore) override;
    int32_t removeByVirtualTime(int64_t begin, int64_t end, bool, bool) override;
    // The stop belongs to the period, so it moves with it when periods are spliced before it.
    int32_t setPauseAtPeriodEnd(int32_t period, int32_t userData) override;
    int32_t clearPauseAtPeriodEnd(int32_t period) override;
    uint8_t previousPeriodPause(int64_t* value) override;
    // The audio renditions its manifest period lists.
    // A period after the first whose audio renditions differ from the period before it.
    bool takePeriodAnnouncement() override;
    bool getPeriodTrackInfo(int32_t period, PeriodTrackInfo* out) override;
    // A track of the period's lists: kind 1 audio and 2 video by index, 3 a caption track by its
    // index among those getPeriodTrackInfo offers, 4 audio by program id. A new audio or video
    // rendition of the period being read tells the streamer to restart there; its playlist is
    // read on the streamer's worker, before the next segment set.
    int32_t selectForPeriod(int32_t period, int32_t kind, int32_t value, int32_t option, bool* restart) override;
    // The cues and subscribed tags the manifest of the period's entry lists over the entry's media
    // time.
    bool periodTagIndexes(int32_t period, int32_t fromPeriod, PeriodTagIndexes* out) override;
    bool cuePoint(int32_t period, int32_t index, std::vector<std::pair<std::string, std::string>>* attributes,
                  int64_t* time) override;
    bool subscribedTag(int32_t period, int32_t index, std::string* text, int64_t* time) override;

    // The bandwidths of the current period's profiles, in its order (for tests and the switcher).
    std::vector<uint32_t> profileBandwidths();
    int32_t periodCount();
    // The current profile's index in its period, -1 when none.
    int32_t currentProfileIndex();
    // The manifest the document loaded, for tests.
    ManifestBase* manifest();

private:
    // The switcher's view of the current period: its profile lists in the period's order (lowest
    // bandwidth first), selections through the period's profile switch. Called on the streamer's
    // worker, which keeps the lists it was given until it asks again.
    class PeriodStreamSet : public StreamSet {
    public:
        explicit PeriodStreamSet(PeriodManagerStandIn* owner) : m_owner(owner) {}
        int32_t profileList(int32_t, StreamProfile*** list, float) override { return fill(false, list); }
        int32_t trickProfileList(int32_t, StreamProfile*** list) override { return fill(true, list); }
        int32_t segmentDurationMs() override { return m_owner->targetDurationMs(); }
        int32_t selectProfile(int32_t* index, bool restart, int32_t period) override {
            return m_owner->selectProfile(*index, restart ? 1 : 0, period);
        }
        int32_t selectTrickProfile(int32_t* index, bool restart, int32_t) override {
            return m_owner->selectTrickProfile(*index, restart);
        }
        int64_t segmentIntervalNs() override { return int64_t(m_owner->targetDurationMs()) * 1'000'000; }

    private:
        int32_t fill(bool trick, StreamProfile*** list);
        PeriodManagerStandIn* m_owner;
        std::vector<StreamProfile*> m_profiles;
        std::vector<StreamProfile*> m_trickProfiles;
    };

    // One period of the play order: a manifest period (content, or a spliced manifest's) played
    // over [from, to) of its media time.
    struct Entry {
        int32_t id = 0;
        ManifestPeriod* period = nullptr;
        int32_t handle = -1;  // the spliced manifest's, -1 for content
        int32_t userData = 0;
        int64_t from = 0;
        int64_t to = INT64_MAX;
        int64_t replaced = 0;  // content a spliced period stands for
        bool pauseAtEnd = false;
        int32_t pauseUserData = 0;
        bool announced = false;
    };
    int64_t entryStart(const Entry& e) const;
    int64_t entryEnd(const Entry& e) const;
    int64_t entryDuration(const Entry& e) const { return entryEnd(e) - entryStart(e); }
    int64_t localStartOf(const Entry& e) const;
    int64_t virtualStartOf(uint32_t index) const;
    // The media time of a content entry's local time, on the nearest segment boundary.
    int64_t mediaTimeOf(const Entry& e, int64_t localTime) const;
    int64_t snapToSegment(const Entry& e, int64_t mediaTime) const;
    // Positions the period of entry index at its start (its from); the caller holds the mutex.
    int32_t positionAtEntry(uint32_t index);
    void eraseEntry(uint32_t index);
    // Cuts [begin, end) (media time) out of a content entry.
    void cutContent(uint32_t index, int64_t begin, int64_t end);
    // Joins neighbouring content entries that play one period contiguously.
    void mergeContent();
    bool readingEntry(uint32_t index) const { return index == uint32_t(m_current) && m_readStarted; }

    int32_t selectTrickProfile(int32_t index, bool align);
    // Loads the renditions a selection named for the current profile; the caller holds the mutex.
    void loadSelectedRenditions();
    // The manifest of an entry's period (the content's, or the spliced manifest's); the caller
    // holds the mutex. Null for an unknown index (-2: the content's).
    ManifestBase* manifestOfEntry(int32_t index);
    // The current period's profile objects, normal then trick.
    std::vector<StreamProfile*> profileObjects();
    ManifestPeriod* currentPeriod() const;
    // The manifest's periods again (a refresh may add, merge or drop some), live flag on the last.
    void collectPeriods();
    int32_t indexOfProfile(ManifestPeriod* period, void* profile) const;

    // The streamer's, for the manifests loaded later (from other threads).
    std::atomic<const RequestHeaders*> m_headers{nullptr};
    StandInDocument* m_document = nullptr;  // one reference, holding the manifest
    StandInDocument* m_opening = nullptr;   // the document openMainManifest is loading (its caller's)
    bool m_profileSelected = false;         // a selection since the load switched to its profile
    bool m_renditionsSelected = false;      // a track selection awaits its renditions' playlists
    kernel::Array<ManifestPeriod*> m_periods;
    // The play order; m_current indexes it. Without splices one entry per manifest period.
    std::vector<Entry> m_entries;
    bool m_spliced = false;
    int32_t m_nextEntryId = 1;
    // The further manifests loaded, by handle, each with one reference.
    std::map<int32_t, StandInDocument*> m_loaded;
    int32_t m_nextHandle = 1;
    int32_t m_contentUserData = 0;
    // The current entry's tracks moved past its first segments since it was positioned.
    bool m_readStarted = false;
    int32_t m_current = 0;
    int64_t m_position = 0;
    // The end of the segments last planned (the position's units); the position itself after a
    // placement.
    int64_t m_plannedEnd = 0;
    bool m_positioned = false;
    kernel::Mutex m_mutex;
    PeriodStreamSet m_streamSet{this};
    // The streamer's switcher holds the profile lists it was given; a refresh that replaces
    // profile objects makes it start its selection afresh. Used on the streamer's worker only.
    BitrateSwitcher* m_abr = nullptr;
};

// Sets the stand-ins' constructors: the parsers answering documents for their load kinds (type 28
// HLS, 29 DASH, 34 single files), the caption component (type 21) and the period manager (42).
void installPeriodStandIns();

}  // namespace mediasdk
