// What the presenter tells its listeners: positions, seek completions, decoder kinds, frame
// sizes, timed metadata at the position that reaches it, and the frame-rate statistics.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/engine/video/VideoFrameBase.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/playback/Presenter.h"

namespace mediasdk {

namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kStaleAudioMs = 500;
constexpr int32_t kKindProfileRecord = 16;
constexpr int32_t kKindProfileSwitch = 17;
constexpr int32_t kKindGap = 20;
constexpr int32_t kKindCue = 25;
constexpr int32_t kProfilePayloadSize = 200;
constexpr int kFrameWindow = 32;

const char* reasonFragment(int32_t reason) {
    switch (reason) {
    case 1: return "Reason::=Network Adaptation;";
    case 2: return "Reason::=Seek;";
    case 3: return "Reason::=Profile Not Supported;";
    case 4: return "Reason::=Failover;";
    case 5: return "Reason::=Too Many Dropped Frames;";
    default: return "";
    }
}

// A sample kept for a queued listener call, released once every listener has seen it.
using SampleHold = std::shared_ptr<MediaSample>;

SampleHold hold(MediaSample* sample) {
    sample->addRef();
    return SampleHold(sample, [](MediaSample* s) { s->release(); });
}

}  // namespace

std::string Presenter::profileSwitchDetail(bool upSwitch, int32_t reason) {
    return std::string(upSwitch ? "Bitrate::=up;" : "Bitrate::=down;") + reasonFragment(reason);
}

void Presenter::reportPosition(int64_t p) {
    if (m_pendingGap != kTimeNone) {
        m_timelineOffset = m_timelineOffset + m_pendingGap;
        m_pendingGap = kTimeNone;
    }
    m_timeline.setPresentationPosition(p);
    m_reportedPosition = p;
    int64_t v = m_position;
    if (m_trickBase != kTimeNone) v = int64_t(float(m_trickBase) + float(v) * m_positionRate);
    const int64_t reported = v + m_timelineOffset;
    post([reported](PresenterListener* l) { l->onPosition(reported); });
}

void Presenter::seekCompleted() {
    log("KME seek to %lld ms completed in %lld ms\r\n", static_cast<long long>(m_seekLogTarget / kNsPerMs),
        static_cast<long long>(nowMs() - m_seekStartMs));
    const bool wasStep = m_stepping;
    post([wasStep](PresenterListener* l) { l->onSeekCompleted(wasStep, 0); });
    m_stepping = false;
    m_seekPending = false;
    m_seekTarget = kTimeNone;
}

void Presenter::postStepNotifications() {
    if (m_decoderFailed.exchange(false)) {
        const int32_t code =
            m_eventSink.errorCode == kResultProfileNotSupported ? kResultProfileNotSupported : kResultDecoderFailed;
        post([code](PresenterListener* l) { l->onNotification(code, true); });
    }
    if (const int32_t kind = m_eventSink.pendingVideoDecodeKind.exchange(0); kind != 0) {
        m_outputFormat.videoDecodeKind = kind;
        m_decoderKindsChanged = true;
    }
    if (const int32_t kind = m_eventSink.pendingRenderKind.exchange(0); kind != 0) m_outputFormat.renderKind = kind;
    if (m_decoderKindsChanged && (!withVideo() || m_frameOnScreen)) {
        const bool audioHardware = withAudio() && m_outputFormat.audioDecodeKind != 1;
        const bool videoHardware = withVideo() && m_outputFormat.videoDecodeKind != 1;
        bool renderHardware = false;
        {
            // A plain query of the frame; the lock keeps it from being handed back meanwhile.
            std::lock_guard<std::mutex> hold(m_frameLock);
            if (m_frameOnScreen)
                if (auto* frame = reinterpret_cast<VideoFrameBase*>(m_currentFrame.words[0]))
                    renderHardware = frame->isHardwareFrame();
        }
        auto kind = [](bool hardware) { return hardware ? "hardware" : "software"; };
        log("KME audio decode=%s, video decode=%s, render=%s\r\n", kind(audioHardware), kind(videoHardware),
            kind(renderHardware));
        post([=](PresenterListener* l) { l->onDecoderKinds(audioHardware, videoHardware, renderHardware); });
        m_decoderKindsChanged = false;
    }
    if (const int32_t width = m_pendingWidth; width != 0) {
        const int32_t height = m_pendingHeight;
        m_width = width;
        m_height = height;
        m_pendingWidth = m_pendingHeight = 0;
        if (height != 0) log("KME dimensions width=%d, height=%d\r\n", width, height);
        post([width, height](PresenterListener* l) { l->onDimensions(width, height); });
    }
    dispatchTimedMetadata();
}

void Presenter::dispatchTimedMetadata() {
    for (;;) {
        m_timeline.lock();
        MediaSample* head = m_timeline.pendingHead(kMediaData);
        const int64_t bufferTime = m_timeline.bufferTime();
        const bool anyTime = bufferTime == 0 && (!withAudio() || nowMs() - m_audioPulledAtMs > kStaleAudioMs);
        if (head == nullptr || (head->time > m_position && !anyTime)) {
            m_timeline.unlock();
            return;
        }
        m_timeline.popFront(head);
        m_timeline.recordPresented(head);  // the history takes its own reference; head keeps the queue's
        m_timeline.unlock();
        const int64_t seekTarget = m_metadataSeekTarget;
        if (seekTarget != kTimeUnknown && head->kind <= kSampleLastOrdinary && head->time < seekTarget) {
            head->release();
            continue;
        }
        switch (head->kind) {
        case kKindProfileRecord: break;
        case kKindProfileSwitch: dispatchProfileSwitch(head); break;
        case kKindGap:
            m_pendingGap = (m_pendingGap == kTimeNone ? 0 : m_pendingGap.load()) + head->duration;
            head->release();
            return;
        case kKindCue: {
            SampleHold held = hold(head);
            // A playlist cue carries its attributes as text in the sample itself.
            post([held](PresenterListener* l) {
                l->onMetadata(held->attachment != nullptr ? held->attachment : held.get(), &held->time);
            });
            break;
        }
        default: {
            // ID3 tags included: their dictionary belongs to the player's layer, which reads
            // the tag from the sample.
            SampleHold held = hold(head);
            const int64_t offset = m_timelineOffset;
            post([held, offset](PresenterListener* l) { l->onTimedData(held.get(), &offset); });
            break;
        }
        }
        head->release();
    }
}

void Presenter::dispatchProfileSwitch(MediaSample* sample) {
    if (sample->data == nullptr || sample->size < kProfilePayloadSize) return;
    const uint8_t* payload = sample->data;
    int32_t reset, direction, reason;
    int64_t periodKey;
    std::memcpy(&reset, payload, sizeof reset);
    std::memcpy(&direction, payload + 160, sizeof direction);
    std::memcpy(&periodKey, payload + 168, sizeof periodKey);
    std::memcpy(&reason, payload + 176, sizeof reason);
    const bool upSwitch = payload[180] != 0;
    int64_t t = sample->time;
    if (m_trickBase != kTimeNone) t = int64_t(float(m_trickBase) + float(t) * m_positionRate);
    t += m_timelineOffset;
    const std::string detail = profileSwitchDetail(upSwitch, reason);
    SampleHold held = hold(sample);
    post([=](PresenterListener* l) {
        l->onProfileSwitch(t, reset, held->data + 4, direction, detail.c_str(), periodKey);
    });
    callSource([held, t](PresenterSource* s) { s->setABRProfiles(t, held->data + 4); });
    if (sample->videoCodec == kNoCodec && !m_audioOnlyProfile) {
        post([](PresenterListener* l) { l->onNotification(kResultAudioOnlyStart, false); });
        m_audioOnlyProfile = true;
    } else if (sample->videoCodec != kNoCodec && m_audioOnlyProfile) {
        post([](PresenterListener* l) { l->onNotification(kResultAudioOnlyEnd, false); });
        m_audioOnlyProfile = false;
    }
    if (reset == 0) m_timeline.clearPresented();
}

void Presenter::noteDeliveredVideo(const MediaSample* sample) {
    const uint32_t t = uint32_t(sample->time / kNsPerMs);
    std::lock_guard<std::mutex> hold(m_qos.windowLock);
    if (sample->kind == kSampleKeyFrame) {
        if (m_qos.keyFrameCount != 0 && m_qos.keyFrameMaxMs != m_qos.keyFrameMinMs)
            m_qos.encodedFps = float(m_qos.keyFrameCount) * 1000.0f / float(m_qos.keyFrameMaxMs - m_qos.keyFrameMinMs);
        m_qos.keyFrameMinMs = m_qos.keyFrameMaxMs = t;
        m_qos.keyFrameCount = 1;
    } else if (sample->kind >= kSampleFrame && sample->kind <= kSampleLastOrdinary) {
        m_qos.keyFrameMinMs = std::min(m_qos.keyFrameMinMs, t);
        m_qos.keyFrameMaxMs = std::max(m_qos.keyFrameMaxMs, t);
        ++m_qos.keyFrameCount;
    }
}

void Presenter::noteDecodeOnly(int64_t time) {
    std::lock_guard<std::mutex> hold(m_decodeOnlyLock);
    if (m_decodeOnlyTimes.size() >= kMaxDecodeOnlyTimes) m_decodeOnlyTimes.pop_front();
    m_decodeOnlyTimes.push_back(time);
}

bool Presenter::takeDecodeOnly(int64_t time) {
    std::lock_guard<std::mutex> hold(m_decodeOnlyLock);
    const auto found = std::find(m_decodeOnlyTimes.begin(), m_decodeOnlyTimes.end(), time);
    if (found == m_decodeOnlyTimes.end()) return false;
    m_decodeOnlyTimes.erase(found);
    return true;
}

void Presenter::noteDeliveredBytes(const MediaSample* sample) {
    const uint32_t size = sample->size > 0 ? uint32_t(sample->size) : 0;
    m_qos.bytesSinceFrame += size;
    m_qos.totalBytes += size;
    m_qos.firstDeliveredTime = std::min(m_qos.firstDeliveredTime, sample->time);
    m_qos.lastDeliveredTime = std::max(m_qos.lastDeliveredTime, sample->time);
}

void Presenter::noteShownFrame() {
    const int64_t now = nowMs();
    m_qos.shownSpanStart = std::min(m_qos.shownSpanStart, now * kNsPerMs);
    m_qos.shownSpanEnd = std::max(m_qos.shownSpanEnd, now * kNsPerMs);
    ++m_qos.frameCount;
    const int slot = m_qos.frameCount % kFrameWindow;
    m_qos.frameTimes[slot] = now;
    m_qos.frameBytes[slot] = float(m_qos.bytesSinceFrame.exchange(0));
    if (m_qos.frameCount < kFrameWindow) return;
    const int64_t lo = *std::min_element(m_qos.frameTimes, m_qos.frameTimes + kFrameWindow);
    const int64_t hi = *std::max_element(m_qos.frameTimes, m_qos.frameTimes + kFrameWindow);
    if (hi == lo) return;
    m_qos.currentFps = 31000.0f / float(hi - lo);
    m_qos.fpsSum += m_qos.currentFps;
    ++m_qos.fpsCount;
    m_qos.averageFps = m_qos.fpsSum / float(m_qos.fpsCount);
    const int64_t span = m_qos.shownSpanEnd - m_qos.shownSpanStart;
    m_qos.renderingBitrate = span > 1000 ? int32_t(int64_t(m_qos.totalBytes) * 1000 / (span / kNsPerMs)) : 0;
    kernel::IKernel* k = kernel::getKernel();
    if (kernel::IKernelHost* host = k ? k->hostHook() : nullptr) {
        m_qos.memorySum += host->memoryFigure();
        m_qos.cpuSum += k->cpuUsage();
        ++m_qos.loadCount;
    }
}

std::string Presenter::closingQosLine() {
    kernel::IKernel* k = kernel::getKernel();
    if (k == nullptr || k->hostHook() == nullptr) return std::string();
    const int32_t loads = m_qos.loadCount;
    const double cpu = loads != 0 ? m_qos.cpuSum / loads : 0.0;
    const double memory = loads != 0 ? m_qos.memorySum / loads : 0.0;
    char line[kLogLineBytes];
    if (m_format.decoderKind == kDecoderFromVideoOutput) {
        const int64_t start = m_qos.shownSpanStart == INT64_MAX ? 0 : m_qos.shownSpanStart / kNsPerMs;
        std::snprintf(line, sizeof line,
                      "KME external mode, videoStartTime=%lld, currentFPS=%f, averageCPUUsage=%f, "
                      "averageMemoryUsage=%f\r\n",
                      static_cast<long long>(start), double(m_qos.currentFps.load()), cpu, memory);
        return line;
    }
    const double averageFps = m_qos.fpsCount != 0 ? double(m_qos.fpsSum) / m_qos.fpsCount : 0.0;
    const int64_t delivered = m_qos.lastDeliveredTime - m_qos.firstDeliveredTime;
    const int64_t encoded = m_qos.firstDeliveredTime != kTimeNone && delivered > 1000
                                ? int64_t(m_qos.totalBytes) * 1000 / (delivered / kNsPerMs) / kBytesPerKbit
                                : 0;
    std::snprintf(line, sizeof line,
                  "KME currentFPS=%f, averageFPS=%f, droppedFrames=%d, encodedVideoBitrate=%lldk, "
                  "renderingVideoBitrate=%dk, averageCPUUsage=%f, averageMemoryUsage=%f\r\n",
                  double(m_qos.currentFps.load()), averageFps, int(m_droppedFrames.load()),
                  static_cast<long long>(encoded), int(m_qos.renderingBitrate / kBytesPerKbit), cpu, memory);
    return line;
}

void Presenter::clearQos() {
    m_qos.encodedFps = m_qos.currentFps = m_qos.averageFps = 0;
    m_qos.frameCount = 0;
    std::fill(std::begin(m_qos.frameTimes), std::end(m_qos.frameTimes), 0);
    std::fill(std::begin(m_qos.frameBytes), std::end(m_qos.frameBytes), 0.0f);
    m_qos.fpsSum = 0;
    m_qos.fpsCount = 0;
    m_qos.bytesSinceFrame = 0;
    m_qos.renderingBitrate = 0;
    m_qos.totalBytes = 0;
    m_qos.firstDeliveredTime = kTimeNone;
    m_qos.lastDeliveredTime = 0;
    m_qos.shownSpanStart = INT64_MAX;
    m_qos.shownSpanEnd = 0;
    std::lock_guard<std::mutex> hold(m_qos.windowLock);
    m_qos.keyFrameMinMs = m_qos.keyFrameMaxMs = 0;
    m_qos.keyFrameCount = 0;
    m_qos.memorySum = m_qos.cpuSum = 0;
    m_qos.loadCount = 0;
}

}  // namespace mediasdk
