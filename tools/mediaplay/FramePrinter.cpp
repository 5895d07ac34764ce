#include "FramePrinter.h"

#include <algorithm>
#include <cinttypes>

#include "mediasdk/engine/video/VideoFrameBase.h"

using namespace mediasdk;

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// Without two pictures to measure, ffmpeg's own default.
constexpr int64_t kDefaultRate = 25;

}  // namespace

void FramePrinter::showFrame(VideoFrameBase* frame, void*, int64_t time) {
    if (frame == nullptr || time == -1) return;
    Line line{time, frame->getWidth(), frame->getHeight(), planeDigest(*frame)};
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_shown;
    if (m_rate != 0) {
        printLocked(line);
        return;
    }
    m_waiting.push_back(std::move(line));
    if (m_waiting.size() >= kRateFrames) decideRateLocked();
}

void FramePrinter::finish() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rate == 0 && !m_waiting.empty()) decideRateLocked();
    std::fflush(m_out);
}

int64_t FramePrinter::shown() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shown;
}

int64_t FramePrinter::rate() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rate;
}

void FramePrinter::decideRateLocked() {
    int64_t step = 0;
    for (size_t i = 1; i < m_waiting.size(); ++i) {
        const int64_t d = m_waiting[i].time - m_waiting[i - 1].time;
        if (d > 0 && (step == 0 || d < step)) step = d;
    }
    m_rate = step > 0 ? std::max<int64_t>(1, (kNsPerSecond + step / 2) / step) : kDefaultRate;
    m_first = m_waiting.front().time;
    m_width = m_waiting.front().width;
    m_height = m_waiting.front().height;
    std::fprintf(m_out,
                 "#format: frame checksums\n#version: 2\n#hash: MD5\n#tb 0: 1/%" PRId64
                 "\n#media_type 0: video\n#codec_id 0: rawvideo\n#dimensions 0: %dx%d\n"
                 "#stream#, dts,        pts, duration,     size, hash\n",
                 m_rate, m_width, m_height);
    for (const Line& line : m_waiting) printLocked(line);
    m_waiting.clear();
}

void FramePrinter::printLocked(const Line& line) {
    // Rounded to the nearest tick, as times of another time base are.
    const int64_t offset = line.time - m_first;
    const int64_t half = offset >= 0 ? kNsPerSecond / 2 : -kNsPerSecond / 2;
    const int64_t pts = (offset * m_rate + half) / kNsPerSecond;
    const int64_t chroma = int64_t((line.width + 1) / 2) * ((line.height + 1) / 2);
    const int64_t size = int64_t(line.width) * line.height + 2 * chroma;
    std::fprintf(m_out, "0, %10" PRId64 ", %10" PRId64 ", %8d, %8" PRId64 ", %s\n", pts, pts, 1, size,
                 line.digest.c_str());
}
