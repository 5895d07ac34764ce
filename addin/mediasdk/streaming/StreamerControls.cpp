// What the player sets and asks of a running streamer besides playback: bit-rate adaptation,
// the live point, and further manifests loaded and spliced into the timeline.
#include <cstring>
#include <memory>
#include <utility>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/ProfileMarker.h"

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
    bool parametersPending = false;
    AbrParameters parameters;
    PendingStream stream;
    {
        kernel::MutexLocker lock(&m_stateLock);
        parametersPending = m_abrPending;
        parameters = m_pendingAbr;
        m_abrPending = false;
        stream = m_pendingStream;
        m_pendingStream = PendingStream();
    }
    if (parametersPending) m_abr->setParameters(parameters);
    if (stream.pending) m_abr->setCurrentStream(stream.time, stream.cleared ? nullptr : &stream.record);
}

void HTTPStreamer::setABRProfiles(int64_t time, const uint8_t* profile) {
    // The presenter's copy of the marker starts past its reset word.
    constexpr int32_t kIFrameOnlyAt = ProfileMarker::iFrameOnly - ProfileMarker::bitrate;
    constexpr int32_t kGenerationAt = ProfileMarker::generation - ProfileMarker::bitrate;
    kernel::MutexLocker lock(&m_stateLock);
    m_pendingStream.pending = true;
    m_pendingStream.cleared = profile == nullptr;
    m_pendingStream.time = time;
    m_pendingStream.record = StreamRecord();
    if (profile != nullptr) {
        std::memcpy(&m_pendingStream.record.generation, profile + kGenerationAt, sizeof(int32_t));
        m_pendingStream.record.trickList = profile[kIFrameOnlyAt] != 0;
    }
}

int32_t HTTPStreamer::setABROverride(int32_t value) {
    kernel::MutexLocker lock(&m_stateLock);
    m_abr->setOverride(value);
    return kSuccess;
}

int32_t HTTPStreamer::getABRState() {
    kernel::MutexLocker lock(&m_stateLock);
    return m_abr->state();
}

StreamProfile* HTTPStreamer::getCurrentProfile() { return m_abr->selectedProfile(); }

int32_t HTTPStreamer::selectTrack(int32_t kind, int32_t index) {
    PeriodManager* manager = currentPeriodManager();
    if (manager == nullptr) return kWaitingForInit;
    StreamerSink* sink = currentSink();
    const int32_t period =
        sink != nullptr ? manager->periodIndexAt(sink->currentTime()) : manager->currentPeriodIndex();
    bool restart = false;
    return manager->selectForPeriod(period, kind, index, 0, &restart);
}

int32_t HTTPStreamer::updatePeriods(int32_t period, ManifestDocument* document) {
    PeriodManager* manager = currentPeriodManager();
    if (manager == nullptr) return kWaitingForInit;
    const int32_t result = manager->updatePeriod(period, document);
    m_manifestDirty = 1;
    m_wakeEvent.set();
    return result;
}

int32_t HTTPStreamer::addRequestHeader(const std::string& name, const std::string& value) {
    // A header line is written as given: a break in either part would start another header.
    if (name.empty() || name.find_first_of("\r\n:") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos)
        return kInvalidParameter;
    kernel::MutexLocker lock(&m_stateLock);
    if (m_customHeaders == nullptr) m_customHeaders = std::make_unique<CustomHeaders>();
    const kernel::UTF8String key(name.size(), name.data());
    kernel::Array<kernel::UTF8String>* values = nullptr;
    if (auto** found = m_customHeaders->find(key); found != nullptr) {
        values = *found;
    } else {
        auto made = std::make_unique<kernel::Array<kernel::UTF8String>>();
        values = made.get();
        if (!m_customHeaders->put(key, values)) return kGenericError;
        m_customHeaderValues.push_back(std::move(made));
    }
    if (!values->append(kernel::UTF8String(value.size(), value.data()))) return kGenericError;
    m_networking.customHeaders = m_customHeaders.get();
    m_requestHeaders.networking = &m_networking;
    return kSuccess;
}

int32_t HTTPStreamer::queryFirstDemuxer() {
    kernel::MutexLocker lock(&m_stateLock);
    if (m_tracks.trackDemuxers.count() == 0 || m_tracks.trackDemuxers[0] == nullptr) return 0;
    return m_tracks.trackDemuxers[0]->getState();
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
