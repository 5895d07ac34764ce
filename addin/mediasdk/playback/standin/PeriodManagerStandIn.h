#pragma once

#include <string>

#include "mediasdk/kernel/Sync.h"
#include "mediasdk/playback/PeriodManager.h"

class HLSManifest;
class HLSDocument;

// The least period manager (type 42) over one HLS presentation: one period, segment sets from
// the period's nextFragment, the advance past finished segments, live refresh through the
// manifest's own refresh, failover to the profile's backups. Timeline edits and profile
// switching are the real period manager's.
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
    int64_t downloadPosition(bool) override { return m_position; }
    int32_t placeInPeriod(int32_t period, int64_t time, int64_t* actual) override;
    int32_t refreshLive(bool* updated) override;
    int32_t applyMainManifestUpdate(ManifestDocument*, bool) override { return 0; }
    int32_t nextSegmentBatch(SegmentBatch* batch, int32_t relativeIndex) override;
    int32_t currentPeriodIndex() override { return 0; }
    std::string errorDetail() override { return std::string(); }
    int32_t revalidate(BitrateSwitcher*) override { return 0; }
    void cancel() override {}
    int32_t advance(int32_t mask, int32_t flags, uint32_t* changed, uint8_t* switchPending) override;
    // To the next backup of the profile being played.
    int32_t failOver(int32_t rate) override;

private:
    HLSDocument* m_document = nullptr;  // one reference, holding the manifest
    int64_t m_position = 0;
    kernel::Mutex m_mutex;
};

// Sets the stand-ins' constructors: type 28 (the HLS parser answering documents) and type 42.
void installPeriodStandIns();
