// What the player sets and asks of a running streamer besides playback: bit-rate adaptation,
// the live point, and further manifests loaded and spliced into the timeline.
#include <utility>

#include "mediasdk/streaming/HTTPStreamer.h"

namespace mediasdk {

int32_t HTTPStreamer::setABRParameters(const AbrParameters& parameters) {
    kernel::MutexLocker lock(&m_stateLock);
    m_pendingAbr = parameters;
    m_abrPending = true;
    m_wakeEvent.set();
    return kSuccess;
}

// The switcher is the worker's: it takes the parameters between its decisions.
void HTTPStreamer::applyPendingAbrParameters() {
    AbrParameters parameters;
    {
        kernel::MutexLocker lock(&m_stateLock);
        if (!m_abrPending) return;
        parameters = m_pendingAbr;
        m_abrPending = false;
    }
    m_abr->setParameters(parameters);
}

AbrParameters HTTPStreamer::abrParameters() {
    kernel::MutexLocker lock(&m_stateLock);
    return m_pendingAbr;
}

int32_t HTTPStreamer::setBandwidth(int32_t bitsPerSecond) {
    m_abr->meter()->setFixed(bitsPerSecond);
    return kSuccess;
}

uint32_t HTTPStreamer::getPerceivedBandwidth() {
    const int32_t bps = m_abr->meter()->bandwidth();
    return bps > 0 ? uint32_t(bps) : 0;
}

int64_t HTTPStreamer::clientLivePoint() {
    PeriodManager* manager = currentPeriodManager();
    if (manager == nullptr || !manager->isLive()) return 0;
    const int64_t point = getLiveStartPosition();
    return point > 0 ? point : 0;
}

int32_t HTTPStreamer::loadManifest(const std::string& url, int32_t manifestKind, int32_t userData) {
    if (manifestKind < 3 || manifestKind > 5) return kUnsupportedConfig;
    kernel::MutexLocker lock(&m_stateLock);
    PeriodManager* manager = m_periodManager;
    if (manager == nullptr) return kWaitingForInit;
    // The fetch may take long: the caller hears of it through its listeners. The period manager
    // stays until unload, which joins these loads first.
    m_manifestLoads.emplace_back([this, manager, url, manifestKind, userData] {
        int32_t handle = -1;
        int64_t duration = 0;
        const int32_t result = manager->loadManifest(manifestKind, url, &handle);
        if (result != kSuccess)
            handle = -1;
        else if (!manager->manifestDuration(handle, &duration))
            duration = 0;
        m_relay.onManifestLoad(result, userData, handle, duration);
    });
    return kAsyncOperationInProgress;
}

void HTTPStreamer::joinManifestLoads() {
    std::vector<std::thread> loads;
    {
        kernel::MutexLocker lock(&m_stateLock);
        loads.swap(m_manifestLoads);
    }
    for (std::thread& load : loads) load.join();
}

HTTPStreamer::InsertionResult HTTPStreamer::insertByLocalTime(int32_t period, int64_t localTime, int32_t handle,
                                                              int32_t userData, int64_t duration) {
    InsertionResult out;
    PeriodManager* manager = currentPeriodManager();
    if (manager == nullptr) {
        out.result = kNoTimeline;
        return out;
    }
    out.result = manager->insertByLocalTime(period, localTime, handle, userData, duration, &out.periodIndex);
    if (out.result != kSuccess) return out;
    const int64_t readHead = manager->downloadPosition(false);
    for (const PeriodManager::TimelinePeriod& p : manager->timelinePeriods())
        if (p.index == out.periodIndex) out.insertedBeforeReadHead = readHead != INT64_MAX && p.virtualStart < readHead;
    m_wakeEvent.set();
    return out;
}

HTTPStreamer::InsertionResult HTTPStreamer::insertByVirtualTime(int64_t virtualTime, int32_t handle, int32_t userData,
                                                                int64_t duration) {
    PeriodManager* manager = currentPeriodManager();
    if (manager == nullptr) {
        InsertionResult out;
        out.result = kNoTimeline;
        return out;
    }
    // The period that plays at the time, at its local time there; past the end, the last
    // period's end.
    const std::vector<PeriodManager::TimelinePeriod> periods = manager->timelinePeriods();
    if (periods.empty()) {
        InsertionResult out;
        out.result = kNoTimeline;
        return out;
    }
    const PeriodManager::TimelinePeriod* at = &periods.back();
    for (const PeriodManager::TimelinePeriod& p : periods)
        if (virtualTime < p.virtualStart + p.duration) {
            at = &p;
            break;
        }
    int64_t local = at->localStart + (virtualTime - at->virtualStart);
    if (local < at->localStart) local = at->localStart;
    if (local > at->localStart + at->duration) local = at->localStart + at->duration;
    return insertByLocalTime(at->index, local, handle, userData, duration);
}

}  // namespace mediasdk
