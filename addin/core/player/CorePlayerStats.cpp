// The heartbeat measuring itself: running averages, the repaint throttle, the statistics line and
// the movie's telemetry.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/RuntimeLog.h"
#include "core/ZorvelString.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

constexpr int32_t kThrottleCheckMs = 500;
constexpr int32_t kHeapSampleMs = 1001;
constexpr int32_t kStatsRequestMs = 10001;
constexpr uint32_t kPlayerStatsBit = 1u << kLogPlayerStats;
constexpr int32_t kVmFlagBits = 2;
constexpr int32_t kLineBytes = 2048;

}  // namespace

void CorePlayer::UpdateRepaintThrottle() {
    if (!repaintThrottle.enabled) {
        minRepaintInterval = 0;
        return;
    }
    frameIntervalAverage.Push(tickStartTime - lastFrameTime);
    if (framesDue >= 2) {
        minRepaintInterval = 0;
        repaintDivisor = kInitialRepaintDivisor;
        return;
    }
    if (tickStartTime <= nextThrottleCheck) return;
    nextThrottleCheck = tickStartTime + kThrottleCheckMs;
    const int32_t a = static_cast<int32_t>(frameIntervalAverage.Average());
    const int32_t f = std::max(static_cast<int32_t>(std::lrint(RootFrameInterval())), repaintThrottle.minIntervalMs);
    const int32_t t = repaintThrottle.targetMs;
    if (minRepaintInterval == 0 && a <= repaintThrottle.startThresholdMs) return;
    const int32_t w = static_cast<int32_t>(frameWorkAverage.Average());
    const int32_t r = static_cast<int32_t>(renderAverage.Average());
    const int32_t wx = w != 0 ? 8 * w : 8, rx = 8 * r;
    int32_t k = 0, acc = 0, d = 8;
    for (;;) {
        d = 8 + k;
        if ((wx + rx + acc) / d >= t) break;
        if (d < 2) break;
        if ((rx - r + wx + acc) / 8 < f) break;
        --k;
        acc -= r;
    }
    const int32_t m = wx + rx + acc;
    if (acc < 0 && 8 * a - m > 2 * a) {
        minRepaintInterval = m / d;
        repaintDivisor = static_cast<int16_t>(d);
    } else if (d > repaintDivisor) {
        minRepaintInterval = k != 0 ? m / d : 0;
        repaintDivisor = static_cast<int16_t>(k != 0 ? d : kInitialRepaintDivisor);
    } else {
        repaintDivisor = static_cast<int16_t>(d);
    }
}

void CorePlayer::UpdateFrameStats() {
    frameEndTime = GetTime();
    if (frameEndTime - lastRepaintTime < minRepaintInterval) {
        ++framesSkipped;
    } else {
        lastRepaintTime = frameEndTime;
        UpdateAllViews();
        renderAverage.Push(GetTime() - frameEndTime);
    }
    frameWorkAverage.Push(frameEndTime - tickStartTime);
    if ((LogCategoryMask() & kPlayerStatsBit) == 0) return;
    const int32_t now = GetTime();
    if (statsStartTime == 0) statsStartTime = now;
    renderTimeTotal += now - frameEndTime;
    frameTimeTotal += frameEndTime - tickStartTime;
    if (tickStartTime - lastHeapSampleTime >= kHeapSampleMs) {
        if (zvm::GCHeap* heap = zvm::GCHeap::instance())
            peakHeapBytes =
                std::max<uint64_t>(peakHeapBytes, uint64_t{heap->pagesInUseLocked()} * zvm::GCHeap::kPageSize);
        lastHeapSampleTime = tickStartTime;
    }
    if (tickStartTime - lastStatsLogTime >= kStatsRequestMs) {
        OnStatisticsRequest(kStatisticsPeriodic);
        lastStatsLogTime = tickStartTime;
    }
}

void CorePlayer::OnStatisticsRequest(int32_t kind) {
    if (kind == kStatisticsLine) LogStatistics();
}

int32_t CorePlayer::FormatStatistics(char* out, int32_t size) {
    const int32_t time = tickStartTime - statsStartTime;
    const double avgfps = time != 0 ? std::floor((framesRun * 1000.0 / time + 0.005) * 100) / 100 : 0.0;
    const bool header = rootMovie != nullptr && rootMovie->HeaderRead();
    const SRECT frame = header ? rootMovie->FrameRect() : SRECT{0, 0, 0, 0};
    const int32_t vm = (rootMovie != nullptr && rootMovie->ScriptsRunInVM() ? 1 : 0) | kVmFlagBits;
    return std::snprintf(
        out, static_cast<size_t>(size),
        "ver=%d,mode=%s,vm=%d,w=%d,h=%d,expfps=%f,avgfps=%f,time=%d,frames=%d,skips=%d,heap=%d,script=%d,render=%d,"
        "url=\"%s\"\r\n",
        GetCurrentDwzVersion(), "cpu", vm, header ? (frame.xmax - frame.xmin) / 20 : 0,
        header ? (frame.ymax - frame.ymin) / 20 : 0, rootMovie != nullptr ? rootMovie->FrameRate() : 0.0, avgfps, time,
        framesRun, framesSkipped, static_cast<int32_t>(peakHeapBytes >> 10), frameTimeTotal, renderTimeTotal,
        rootMovie != nullptr ? rootMovie->URL() : "");
}

void CorePlayer::LogStatistics() {
    char line[kLineBytes];
    FormatStatistics(line, sizeof line);
    WriteCategoryLog(kLogPlayerStats, "%s", line);
}

void CorePlayer::WriteMovieStartTelemetry() {
    if (telemetry == nullptr || !telemetry->active || rootMovie == nullptr) return;
    telemetry->WriteMark(".dwz.start");
    const std::string url = rootMovie->URL();
    const size_t slash = url.rfind('/');
    telemetry->WriteStringMetric(".dwz.name", slash == std::string::npos ? "Unknown" : url.c_str() + slash + 1);
    telemetry->WriteUintMetric(".dwz.rate", static_cast<uint32_t>(std::lrint(RootFrameInterval() * 1000)));
    telemetry->WriteIntMetric(".dwz.vm", (rootMovie->ScriptsRunInVM() ? 1 : 0) | kVmFlagBits);
    const bool header = rootMovie->HeaderRead();
    const SRECT frame = rootMovie->FrameRect();
    telemetry->WriteIntMetric(".dwz.width", header ? (frame.xmax - frame.xmin) / 20 : 0);
    telemetry->WriteIntMetric(".dwz.height", header ? (frame.ymax - frame.ymin) / 20 : 0);
    telemetry->WriteIntMetric(".dwz.playerversion", GetCurrentDwzVersion());
}

void CorePlayer::Trace(const char* text, bool console) {
    ZorvelString masked(text != nullptr ? text : "");
    SnipLogSecrets(masked);
    const bool empty = masked.length() == 0;
    if (!empty && m_globals != nullptr) {
        LogWrite(kLogActionTrace, masked.c_str());
        console = false;
    }
    if (m_globals != nullptr && (m_globals->settings().traceToFile != 0 || m_globals->traceSwitches().errorReporting) &&
        m_globals->logFileSystem() != nullptr)
        m_globals->TraceOutput(*m_globals->logFileSystem(), "%s\n", masked.c_str());
    if (console) PlayerTrace("TRACE: %s\n", masked.c_str());
    if (telemetry != nullptr && telemetry->active) telemetry->WriteStringMetric(".trace", masked.c_str());
}
