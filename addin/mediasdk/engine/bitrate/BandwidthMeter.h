#pragma once

#include <cstdint>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/DispatchTimer.h"
#include "mediasdk/kernel/Sync.h"

namespace mediasdk {

// Monotonic nanoseconds.
using MeterClock = int64_t (*)();

// One segment download as the meter follows it; owned by the meter.
struct DownloadRecord {
    enum State : int32_t { kStarted = 0, kFinished = 1, kFailed = 2, kReceiving = 3 };
    int64_t startNs = 0;
    int32_t firstByteMs = 0;
    int64_t endNs = 0;
    int64_t receivedBytes = 0;
    int64_t countedBytes = 0;
    int64_t lastNs = 0;
    int32_t state = kStarted;
};

// Measures download throughput from the segment downloads it is told about. Downloads report
// from their own threads and an update runs every 500 ms on the timer thread; the mutex guards
// everything. A test clock replaces the timer: the test calls update itself.
class BandwidthMeter {
public:
    static constexpr int32_t kFinishedRing = 8;
    static constexpr int32_t kSampleRing = 16;
    static constexpr int64_t kUpdateIntervalNs = 500000000;
    static constexpr int64_t kMinUpdateGapMs = 250;

    explicit BandwidthMeter(MeterClock clock = nullptr);
    virtual ~BandwidthMeter();
    BandwidthMeter(const BandwidthMeter&) = delete;
    BandwidthMeter& operator=(const BandwidthMeter&) = delete;

    // The record stays valid until it is finished or failed.
    virtual DownloadRecord* startDownload();
    virtual void addBytes(DownloadRecord* record, int64_t n);
    virtual void finishDownload(DownloadRecord* record);
    virtual void failDownload(DownloadRecord* record);

    void setFixed(int32_t bps);
    // Forgets the estimates and the retired downloads; active downloads and a fixed value stay.
    void reset();
    // The throughput to expect for a segment of durationMs at bitrate (0: any), in bits per second.
    int32_t estimate(int32_t durationMs, int32_t bitrate);
    void update();

    bool fixedSet();
    int32_t fixedBps();
    int32_t currentBps();
    // The fixed value when set, else the last estimate.
    int32_t bandwidth();
    int32_t firstByteMs();
    bool hasAverage();
    uint32_t historyCount();
    int32_t historyAt(uint32_t n);

private:
    int64_t now();
    void refreshAverages();  // under the mutex

    kernel::Array<int32_t> m_history;
    bool m_fixedSet = false;
    int32_t m_fixedBps = 0;
    int32_t m_currentBps = 0;
    int32_t m_firstByteMs = 0;
    kernel::Mutex* m_mutex;
    kernel::DispatchTimer m_timer;
    kernel::Array<DownloadRecord*> m_active;
    DownloadRecord* m_finished[kFinishedRing] = {};
    int32_t m_finishedNext = 0;
    int32_t m_samples[kSampleRing] = {};
    int32_t m_samplesNext = 0;
    bool m_dirty = true;
    int32_t m_averageBps = 0;
    int32_t m_averageFirstByteMs = 0;
    int64_t m_lastUpdateMs = 0;
    MeterClock m_clock;
};

}  // namespace mediasdk
