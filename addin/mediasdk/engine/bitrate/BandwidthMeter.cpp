#include "mediasdk/engine/bitrate/BandwidthMeter.h"

#include <algorithm>
#include <iterator>

#include "mediasdk/kernel/IKernel.h"

namespace mediasdk {

namespace {
constexpr int64_t kNanosPerMs = 1000000;

int64_t kernelNow() {
    int64_t now = 0;
    if (kernel::IKernel* k = kernel::getKernel()) k->monotonicNow(&now);
    return now;
}
}  // namespace

BandwidthMeter::BandwidthMeter(MeterClock clock) : m_mutex(new kernel::Mutex()), m_clock(clock) {
    if (m_clock == nullptr) {
        const int64_t interval = kUpdateIntervalNs;
        m_timer.start(
            &interval, [](void* self) { static_cast<BandwidthMeter*>(self)->update(); }, true, this);
    }
}

BandwidthMeter::~BandwidthMeter() {
    m_timer.stop();
    for (uint32_t i = 0; i < m_active.count(); ++i) delete m_active[i];
    for (DownloadRecord* r : m_finished) delete r;
    delete m_mutex;
}

int64_t BandwidthMeter::now() { return m_clock != nullptr ? m_clock() : kernelNow(); }

DownloadRecord* BandwidthMeter::startDownload() {
    auto* record = new DownloadRecord();
    kernel::MutexLocker lock(m_mutex);
    record->startNs = now();
    if (!m_active.append(record)) {
        delete record;  // beyond the array's limit a download goes unmeasured
        return nullptr;
    }
    return record;
}

void BandwidthMeter::addBytes(DownloadRecord* record, int64_t n) {
    if (record == nullptr) return;
    kernel::MutexLocker lock(m_mutex);
    if (record->state == DownloadRecord::kStarted) {
        const int64_t t = now();
        record->lastNs = t;
        record->firstByteMs = int32_t((t - record->startNs) / kNanosPerMs);
        m_firstByteMs = record->firstByteMs;
        record->state = DownloadRecord::kReceiving;
    }
    record->receivedBytes += n;
}

void BandwidthMeter::finishDownload(DownloadRecord* record) {
    if (record == nullptr) return;
    kernel::MutexLocker lock(m_mutex);
    record->state = DownloadRecord::kFinished;
    record->endNs = now();
}

void BandwidthMeter::failDownload(DownloadRecord* record) {
    if (record == nullptr) return;
    kernel::MutexLocker lock(m_mutex);
    record->state = DownloadRecord::kFailed;
    record->endNs = now();
}

void BandwidthMeter::setFixed(int32_t bps) {
    kernel::MutexLocker lock(m_mutex);
    m_fixedSet = true;
    m_fixedBps = bps;
}

void BandwidthMeter::reset() {
    kernel::MutexLocker lock(m_mutex);
    m_history.clear();
    m_currentBps = m_firstByteMs = m_averageBps = m_averageFirstByteMs = 0;
    m_finishedNext = m_samplesNext = 0;
    std::fill(std::begin(m_samples), std::end(m_samples), 0);
    m_lastUpdateMs = 0;
    for (DownloadRecord*& r : m_finished) {
        delete r;
        r = nullptr;
    }
    m_dirty = true;
}

void BandwidthMeter::update() {
    kernel::MutexLocker lock(m_mutex);
    const int64_t t = now();
    if (t / kNanosPerMs - m_lastUpdateMs < kMinUpdateGapMs && m_lastUpdateMs != 0) return;
    m_lastUpdateMs = t / kNanosPerMs;
    if (m_active.count() == 0) return;
    int64_t windowStart = t;
    int64_t windowEnd = 0;
    int64_t bytes = 0;
    for (uint32_t i = 0; i < m_active.count();) {
        DownloadRecord* r = m_active[i];
        if (r->state == DownloadRecord::kFailed) {
            delete r;
            m_active.removeAt(i);
            continue;
        }
        if (r->state == DownloadRecord::kStarted) {
            ++i;
            continue;
        }
        if (r->state == DownloadRecord::kReceiving || r->receivedBytes > r->countedBytes) {
            windowStart = std::min(windowStart, r->lastNs);
            bytes += r->receivedBytes - r->countedBytes;
            r->countedBytes = r->receivedBytes;
        }
        if (r->state == DownloadRecord::kReceiving) {
            r->lastNs = t;
            windowEnd = std::max(windowEnd, t);
            ++i;
            continue;
        }
        windowEnd = std::max(windowEnd, r->endNs);
        m_active.removeAt(i);
        delete m_finished[m_finishedNext];
        m_finished[m_finishedNext] = r;
        m_finishedNext = (m_finishedNext + 1) % kFinishedRing;
    }
    if (windowStart < windowEnd) {
        const double ms = double(windowEnd - windowStart) * 1e-6;
        m_currentBps = int32_t(std::min(double(bytes) * 8000.0 / ms, double(INT32_MAX)));
        (void)m_history.append(m_currentBps);
        m_samples[m_samplesNext] = m_currentBps;
        m_samplesNext = (m_samplesNext + 1) % kSampleRing;
        m_dirty = true;
    }
}

void BandwidthMeter::refreshAverages() {
    if (!m_dirty) return;
    m_dirty = false;
    int64_t sum = 0;
    int32_t n = 0;
    for (int32_t s : m_samples)
        if (s != 0) {
            sum += s;
            ++n;
        }
    m_averageBps = n != 0 ? int32_t(sum / n) : 0;
    sum = 0;
    n = 0;
    for (const DownloadRecord* r : m_finished)
        if (r != nullptr) {
            sum += r->firstByteMs;
            ++n;
        }
    m_averageFirstByteMs = n != 0 ? int32_t(sum / n) : 0;
}

int32_t BandwidthMeter::estimate(int32_t durationMs, int32_t bitrate) {
    kernel::MutexLocker lock(m_mutex);
    if (m_fixedSet) return m_fixedBps;
    refreshAverages();
    const int64_t e = m_averageBps;
    const int64_t latency = m_averageFirstByteMs;
    if (durationMs != 0 && e != 0 && latency != 0) {
        if (bitrate != 0) {
            const int64_t g = int64_t(bitrate) * durationMs / 1000 * 1000;
            int64_t t = g / e + latency;
            if (t == 0) t = 1;
            return int32_t(g / t);
        }
        return int32_t(e * durationMs / (durationMs + latency));
    }
    return int32_t(e);
}

bool BandwidthMeter::fixedSet() {
    kernel::MutexLocker lock(m_mutex);
    return m_fixedSet;
}
int32_t BandwidthMeter::fixedBps() {
    kernel::MutexLocker lock(m_mutex);
    return m_fixedBps;
}
int32_t BandwidthMeter::currentBps() {
    kernel::MutexLocker lock(m_mutex);
    return m_currentBps;
}
int32_t BandwidthMeter::bandwidth() {
    kernel::MutexLocker lock(m_mutex);
    return m_fixedSet ? m_fixedBps : m_currentBps;
}
int32_t BandwidthMeter::firstByteMs() {
    kernel::MutexLocker lock(m_mutex);
    return m_firstByteMs;
}
bool BandwidthMeter::hasAverage() {
    kernel::MutexLocker lock(m_mutex);
    refreshAverages();
    return m_averageBps != 0;
}
uint32_t BandwidthMeter::historyCount() {
    kernel::MutexLocker lock(m_mutex);
    return m_history.count();
}
int32_t BandwidthMeter::historyAt(uint32_t n) {
    kernel::MutexLocker lock(m_mutex);
    return n < m_history.count() ? m_history[n] : 0;
}

}  // namespace mediasdk
