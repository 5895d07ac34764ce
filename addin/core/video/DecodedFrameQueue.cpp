#include "core/video/DecodedFrameQueue.h"

#include "platform/PlayerTrace.h"

namespace {

constexpr const char* kSourceFile = "core/video/DecodedFrameQueue";
constexpr int32_t kAssertFull = 1;

}  // namespace

DecodedFrameQueue::DecodedFrameQueue(AVDecoder* owner, int32_t count) : m_capacity(count), m_owner(owner) {
    m_freeCount = owner != nullptr && count > 0 ? count : 0;
    m_ready.reserve(static_cast<size_t>(m_freeCount));
}

DecodedFrameQueue::~DecodedFrameQueue() { Flush(); }

void DecodedFrameQueue::GiveBack(std::vector<FrameRecord>& frames) {
    if (m_owner == nullptr) return;
    for (FrameRecord& frame : frames) m_owner->ReleaseFrame(&frame);
}

void DecodedFrameQueue::Prune(int32_t timeMs, std::vector<FrameRecord>* release) {
    while (m_ready.size() >= 2 && m_ready[1].time <= timeMs) {
        release->push_back(m_ready.front());
        m_ready.erase(m_ready.begin());
        ++m_freeCount;
        ++m_droppedFrames;
    }
}

bool DecodedFrameQueue::Put(const FrameRecord& frame, int32_t playbackTimeMs) {
    std::vector<FrameRecord> release;
    bool stored = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        while (!m_ready.empty() && m_ready.back().time >= frame.time) {
            release.push_back(m_ready.back());
            m_ready.pop_back();
            ++m_freeCount;
        }
        if (m_freeCount <= 0 || static_cast<int32_t>(m_ready.size()) > m_capacity) {
            ReportAssertFailure(kSourceFile, kAssertFull);
        } else {
            m_ready.push_back(frame);
            --m_freeCount;
            Prune(playbackTimeMs, &release);
            stored = true;
        }
    }
    GiveBack(release);
    return stored;
}

bool DecodedFrameQueue::Get(int32_t timeMs, FrameRecord* frame, bool force) {
    std::vector<FrameRecord> release;
    bool taken = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_ready.empty()) {
            bool due = true;
            if (timeMs != kNoTime) {
                Prune(timeMs, &release);
                const int32_t midpoint =
                    static_cast<int32_t>((static_cast<int64_t>(m_lastTimeMs) + m_ready.front().time) >> 1);
                due = midpoint <= timeMs;
            }
            if (due || force) {
                *frame = m_ready.front();
                m_ready.erase(m_ready.begin());
                ++m_freeCount;
                m_lastTimeMs = frame->time;
                taken = true;
            }
        }
    }
    GiveBack(release);
    return taken;
}

void DecodedFrameQueue::Flush() {
    std::vector<FrameRecord> release;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_ready.rbegin(); it != m_ready.rend(); ++it) release.push_back(*it);
        m_freeCount += static_cast<int32_t>(m_ready.size());
        m_ready.clear();
        m_lastTimeMs = 0;
    }
    GiveBack(release);
}

int32_t DecodedFrameQueue::droppedFrames() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_droppedFrames;
}

int32_t DecodedFrameQueue::readyCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int32_t>(m_ready.size());
}
