#include "core/video/StreamStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "core/video/NetStreamHost.h"

namespace {
constexpr uint32_t kRecentMs = 2000;
constexpr uint32_t kFullWeightMs = 1000;
constexpr uint32_t kPlayedSamples = 256;
constexpr uint32_t kMinBitrateSpanMs = 1000;
}  // namespace

void StatsWindow::Empty() {
    samplesWritten = 0;
    total = 0;
    lowestTime = 0xFFFFFFFFu;
    highestTime = 0;
    firstDeliveryTime = 0xFFFFFFFFu;
    cpuSum = memorySum = 0;
    usageSamples = 0;
    samples.fill(Sample{});
}

uint32_t StatsWindow::Now() const { return m_clock ? m_clock->StreamClock() : 0; }

void StatsWindow::Put(Sample sample) {
    samplesWritten++;
    samples[samplesWritten % kSlots] = sample;
}

void StatsWindow::Record(uint64_t bytes, uint8_t type) {
    if (!m_clock) return;
    Put({Now(), bytes, 0});
    total += double(bytes);
    lastType = type;
}

void StatsWindow::RecordDelivery(uint64_t bytes, uint32_t messageTime, uint8_t type) {
    if (!m_clock) return;
    const uint32_t now = Now();
    if (firstDeliveryTime == 0xFFFFFFFFu) firstDeliveryTime = now;
    lowestTime = std::min(lowestTime, messageTime);
    highestTime = std::max(highestTime, messageTime);
    Put({messageTime, bytes, 0});
    total += double(bytes);
    lastType = type;
}

void StatsWindow::RecordGap(uint16_t code) {
    if (!m_clock) return;
    const uint32_t now = Now();
    // A gap start never takes the ring's last slot, so the marker is not the oldest sample.
    if (code == kGapStart && (samplesWritten + 1) % kSlots == kSlots - 1) Put({now, 0, 0});
    Put({now, 0, code});
}

double StatsWindow::RecentRate() const {
    if (!m_clock) return 0;
    const uint32_t now = Now();
    double sum = 0;
    uint32_t smallest = 0xFFFFFFFFu;
    uint32_t largest = 0;
    for (const Sample& s : samples) {
        if (s.time == 0 || s.kind == kGapStart || s.kind == kGapEnd) continue;
        const uint32_t age = now - s.time;
        if (age >= kRecentMs) continue;
        smallest = std::min(smallest, s.time);
        largest = std::max(largest, s.time);
        sum += age <= kFullWeightMs ? double(s.bytes) : double(s.bytes) * (1 - (age - kFullWeightMs) / 1000.0);
    }
    if (sum <= 0) return 0;
    const uint32_t start = now - smallest >= kFullWeightMs ? smallest : now - kFullWeightMs;
    const uint32_t end = std::max(largest, now);
    const uint32_t duration = end - start == 0 ? 1000 : end - start;
    return sum * 1000 / duration;
}

double StatsWindow::AverageRate() const {
    uint32_t gapEnd = 0;
    uint32_t gapStart = 0;
    double gaps = 0;
    double sum = 0;
    uint32_t smallest = 0xFFFFFFFFu;
    uint32_t largest = 0;
    for (const Sample& s : samples) {
        if (s.time == 0) continue;
        if (s.kind == kGapEnd) {
            if (gapStart == 0) {
                gapEnd = s.time;
            } else if (gapStart < s.time) {
                gaps += s.time - gapStart;
            }
            gapStart = 0;
        } else if (s.kind == kGapStart) {
            if (gapEnd != 0 && s.time < gapEnd) {
                gaps += gapEnd - s.time;
            } else {
                gapStart = s.time;
            }
            gapEnd = 0;
        }
        smallest = std::min(smallest, s.time);
        largest = std::max(largest, s.time);
        sum += double(s.bytes);
    }
    if (sum <= 0) return 0;
    const double span = double(largest) - double(smallest);
    if (smallest == largest || span == gaps || span - gaps <= 0) return RecentRate();
    return sum * 1000 / (span - gaps);
}

double StatsWindow::PlayedRate() const {
    const uint32_t count = std::min<uint32_t>(samplesWritten, kPlayedSamples);
    double sum = 0;
    uint32_t smallest = 0xFFFFFFFFu;
    uint32_t largest = 0;
    // The first samples written fill slots 1, 2, ...
    for (uint32_t i = 1; i <= count; ++i) {
        const Sample& s = samples[i % kSlots];
        sum += double(s.bytes);
        smallest = std::min(smallest, s.time);
        largest = std::max(largest, s.time);
    }
    if (sum <= 0) return 0;
    return sum * 1000 / (largest == smallest ? 1000 : largest - smallest);
}

int32_t StatsWindow::Bitrate() const {
    const uint32_t span = Span();
    if (span <= kMinBitrateSpanMs) return 0;
    const double rate = std::trunc(total * 1000 / span);
    if (rate > 2e9) return int32_t(2e9 / 128);
    return int32_t(rate) / 128;
}

// The stream's side: what is recorded on receipt and delivery, the frame-rate meter and the
// statistics line written when the stream closes.
#include "core/video/FileStream.h"
#include "core/video/NetStream.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr uint8_t kTypeAudioAlt = 40;
constexpr uint8_t kTypeVideoAlt = 41;
constexpr uint8_t kTypeVideoMessages = 51;
constexpr uint64_t kVideoMessageBytes = 100;
constexpr uint32_t kFrameRing = 16;
constexpr uint32_t kFpsIdleMs = 4000;
constexpr int32_t kLossAudio = 8;
constexpr int32_t kLossVideo = 9;
// The channels whose flows carry the audio and the video.
constexpr int32_t kLossAudioChannel = 0;
constexpr int32_t kLossVideoChannel = 1;
constexpr int32_t kStatisticsCategory = 1;

double Hundredths(double value) { return std::floor(value * 100 + 0.5) / 100; }

const char* CodecName(int32_t id) {
    switch (id) {
    case 2: return "sorenson";
    case 3: return "homebrew";
    case 4: return "vp6";
    case 7: return "h264";
    default: return "???";
    }
}
}  // namespace

void NetStream::EmptyStatistics() {
    std::lock_guard<std::mutex> hold(statsLock);
    for (StatsWindow& window : stats) {
        window.SetClock(m_host);
        window.Empty();
    }
}

void NetStream::RecordReceived(uint32_t bytes, uint8_t type) {
    std::lock_guard<std::mutex> hold(statsLock);
    if (type == TCMessage::kTypeAudio || type == kTypeAudioAlt) {
        stats[kStatsAudio].Record(bytes, type);
    } else if (type == TCMessage::kTypeVideo || type == kTypeVideoAlt) {
        stats[kStatsVideo].Record(bytes, type);
        stats[kStatsVideoMessages].Record(kVideoMessageBytes, kTypeVideoMessages);
    } else {
        stats[kStatsData].Record(bytes, TCMessage::kTypeData);
    }
    stats[kStatsAll].Record(bytes, 0);
}

void NetStream::RecordBufferEvent(uint16_t code) {
    std::lock_guard<std::mutex> hold(statsLock);
    stats[kStatsAll].RecordGap(code);
}

void NetStream::RecordDelivered(uint32_t bytes, uint32_t messageTime, uint8_t type) {
    std::lock_guard<std::mutex> hold(statsLock);
    stats[kStatsDelivered].RecordDelivery(bytes, messageTime, type);
    if (m_host && m_host->StatisticsEnabled())
        stats[kStatsDeliveredClock].RecordDelivery(bytes, GetConnectionTime(), type);
}

static StatsWindow* WindowFor(std::array<StatsWindow, NetStream::kStatsCount>& stats, int32_t channel) {
    switch (channel) {
    case 0: return &stats[NetStream::kStatsAll];
    case 8:
    case 40: return &stats[NetStream::kStatsAudio];
    case 9:
    case 41: return &stats[NetStream::kStatsVideo];
    case 18:
    case 50: return &stats[NetStream::kStatsData];
    case 51: return &stats[NetStream::kStatsVideoMessages];
    default: ReportAssertFailure(__FILE__, __LINE__); return nullptr;
    }
}

double NetStream::GetBytesPerSecond(int32_t channel) {
    std::lock_guard<std::mutex> hold(statsLock);
    const StatsWindow* window = WindowFor(stats, channel);
    return window ? window->RecentRate() : 0;
}

double NetStream::GetByteCount(int32_t channel) {
    std::lock_guard<std::mutex> hold(statsLock);
    const StatsWindow* window = WindowFor(stats, channel);
    return window ? window->total : 0;
}

double NetStream::GetPlaybackBytesPerSecond() {
    std::lock_guard<std::mutex> hold(statsLock);
    return stats[kStatsDelivered].PlayedRate() + stats[kStatsPlayedSpare].PlayedRate();
}

std::string NetStream::FarId() {
    if (!peerId.empty() || m_host == nullptr) return peerId;
    return m_host->DerivedPeerId(this);
}

double NetStream::GetSrtt() {
    uint32_t srtt = 0;
    if (m_host == nullptr || !m_host->PeerFlowSmoothedRtt(this, &srtt)) return 0;
    return srtt;
}

double NetStream::GetLossRate(int32_t kind) {
    if (kind != kLossAudio && kind != kLossVideo) return 0;
    const int32_t channel = kind == kLossAudio ? kLossAudioChannel : kLossVideoChannel;
    double ratio = 0;
    if (m_host != nullptr && m_host->PeerFlowDeliveryRatio(this, channel, &ratio)) {
        return 1 - ratio;
    }
    return kind == kLossAudio ? audioLossRate : videoLossRate;
}

void NetStream::SetLossRate(int32_t kind, double value) {
    if (kind == kLossAudio) audioLossRate = value;
    if (kind == kLossVideo) videoLossRate = value;
}

void NetStream::UpdatePublishTime(bool countFrame) {
    {
        std::lock_guard<std::mutex> hold(publishTimeLock);
        time = GetConnectionTime() / 1000.0 - publishStartTime;
    }
    if (countFrame) CountFrame(true);
}

void NetStream::CountFrame(bool newFrame) {
    std::lock_guard<std::mutex> hold(fpsLock);
    const uint32_t now = GetConnectionTime();
    if (!newFrame && decodedFrames <= kFrameRing - 1) return;
    const auto bounds = [&] {
        uint32_t low = frameTimes[0];
        uint32_t high = frameTimes[0];
        for (uint32_t t : frameTimes) {
            low = std::min(low, t);
            high = std::max(high, t);
        }
        return std::pair<uint32_t, uint32_t>(low, high);
    };
    if (newFrame) {
        ++decodedFrames;
        frameTimes[decodedFrames % kFrameRing] = now;
        if (decodedFrames > kFrameRing - 1) {
            const auto [low, high] = bounds();
            currentFps = high > low ? 15000.0 / (high - low) : 0;
            if (m_host && m_host->StatisticsEnabled()) {
                fpsSum += currentFps;
                ++fpsCount;
            }
        }
        return;
    }
    const auto [low, high] = bounds();
    if (now - high <= kFpsIdleMs) {
        currentFps = now > low ? 16000.0 / (now - low) : 0;
    } else {
        currentFps = 0;
        decodedFrames = 0;
    }
}

void NetStream::LogStatistics() {
    if (fpsCount == 0) return;
    std::string line;
    char part[256];
    std::lock_guard<std::mutex> hold(statsLock);
    const auto encodedFps = [](const StatsWindow& window) {
        const uint32_t span = window.Span();
        return span > 1000 ? Hundredths(window.samplesWritten * 1000.0 / span) : 0.0;
    };
    if (decoder) {
        const StatsWindow& delivered = stats[kStatsDelivered];
        const StatsWindow& clocked = stats[kStatsDeliveredClock];
        std::snprintf(part, sizeof part, "videoStartTime=%d,encodedFPS=%f,renderingFPS=%f,droppedFrames=%d,codec=%s",
                      int32_t(clocked.firstDeliveryTime), encodedFps(delivered), Hundredths(fpsSum / fpsCount),
                      int32_t(droppedFrames), CodecName(videoCodecId));
        line += part;
        std::snprintf(part, sizeof part, ",encodedVideoBitrate=%dk,renderingVideoBitrate=%dk", delivered.Bitrate(),
                      clocked.Bitrate());
        line += part;
        if (clocked.usageSamples != 0) {
            const double cpu = clocked.cpuSum / clocked.usageSamples;
            const double memory = clocked.memorySum / clocked.usageSamples;
            if (cpu > 0) line += (std::snprintf(part, sizeof part, ",averageCPUUsage=%f", cpu), part);
            if (memory > 0) line += (std::snprintf(part, sizeof part, ",averageMemoryUsage=%f", memory), part);
        }
        std::snprintf(part, sizeof part, ",width=%d,height=%d", streamDescription.width, streamDescription.height);
        line += part;
    } else {
        std::snprintf(part, sizeof part, "encodedFPS=%f,droppedFrames=%d", encodedFps(stats[kStatsPlayedSpare]),
                      int32_t(droppedFrames));
        line += part;
    }
    // The file a local play reads names the stream better than its connection to null.
    const std::string& url = fileStream != nullptr && !fileStream->Url().empty() ? fileStream->Url() : connectionUri;
    const bool drm = url.rfind("rtmpte", 0) == 0 || url.rfind("rtmpe", 0) == 0;
    std::snprintf(part, sizeof part, ",encodedAudioBitrate=%dk,hardwareDecode=%s,render=%s,DRM=%s,url=",
                  stats[kStatsPlayedSpare].Bitrate(), IsHardwareDecoding() ? "yes" : "no",
                  stageVideoPresentation ? "StageVideo" : "Video", drm ? "Yes" : "No");
    line += part;
    line += url;
    line += "\r\n";
    if (m_host) m_host->WriteCategoryLog(kStatisticsCategory, line);
    PlayerTrace("%s", line.c_str());
}
