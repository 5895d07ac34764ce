#pragma once

#include <atomic>
#include <cstdint>

#include "mediasdk/demux/ZLVFragmentReader.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/kernel/Thread.h"

namespace mediasdk {

// Reads a plain ZLV file (file header, then tags) with the fragment reader's machine, on a
// thread of its own that the owner runs and pauses, or in two-second steps on the owner's thread.
class ZLVParser : public ZLVFragmentReader {
public:
    static constexpr int64_t kParseStep = 2000000000;  // ns each parse reads ahead

    ZLVParser();
    ~ZLVParser() override;

    // Starts the thread, paused after the file header; 0. The completion hears when the header
    // was read during the thread's first request.
    int32_t parseHeader(ParseCompletion* completion) override;
    // Stops the thread, moves the time limit on by one step and pumps on the caller's thread; 0.
    int32_t parse(int32_t flag) override;
    void setMode(int32_t mode) override;
    void stop();
    // Tags stamped before the time limit are read; the first one at or past it stops the run
    // before its body. A limit of 0 takes every tag.
    bool acceptTag(int64_t tagTime) override;

    int64_t timeLimit() const { return m_timeLimit; }
    bool threadRunning() const { return m_threadRunning; }

protected:
    void blockArrivedLate() override { m_wakeEvent.set(); }

private:
    static void threadMain(kernel::Thread*, void* self);
    void run();

    ParseCompletion* m_completion = nullptr;
    kernel::Thread m_thread;
    kernel::Event m_wakeEvent{true};
    std::atomic<bool> m_threadRunning{false};
    std::atomic<bool> m_threadStarted{false};
    std::atomic<int64_t> m_timeLimit{0};
};

}  // namespace mediasdk
