#pragma once

#include <string>
#include <vector>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/playback/PeriodManager.h"

class ManifestBase;
class ManifestPeriod;
class StandInDocument;

// The least period manager (type 42) over the periods of one HLS, DASH or single-file
// presentation: segment sets from the current period's nextFragment (init sections, byte ranges,
// cues, the end of the presentation), advancing past finished segments and moving on to the next
// period, profile selection, live refresh through the manifest's refresh (which merges a reloaded
// MPD), failover to the backups of the profile being played, and trivial answers for timeline
// edits (refused with 10) and alignment. Playing ads, trick play and real timelines are the real
// period manager's.
class PeriodManagerStandIn : public PeriodManager {
public:
    ~PeriodManagerStandIn() override;

    void initialise(StreamerListener*, void*, NetworkChangeMonitor*, const RequestHeaders*, BitrateSwitcher*) override {}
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
    void cancel() override {}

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

    // The bandwidths of the current period's profiles, in its order (for tests and the switcher).
    std::vector<uint32_t> profileBandwidths();
    int32_t periodCount();
    // The current profile's index in its period, -1 when none.
    int32_t currentProfileIndex();
    // The manifest the document loaded, for tests.
    ManifestBase* manifest();

private:
    ManifestPeriod* currentPeriod() const;
    // The manifest's periods again (a refresh may add, merge or drop some), live flag on the last.
    void collectPeriods();
    int32_t indexOfProfile(ManifestPeriod* period, void* profile) const;

    StandInDocument* m_document = nullptr;  // one reference, holding the manifest
    kernel::Array<ManifestPeriod*> m_periods;
    int32_t m_current = 0;
    int64_t m_position = 0;
    bool m_positioned = false;
    kernel::Mutex m_mutex;
};

// Sets the stand-ins' constructors: the parsers answering documents for their load kinds (type 28
// HLS, 29 DASH, 34 single files), the caption component (type 21) and the period manager (42).
void installPeriodStandIns();
