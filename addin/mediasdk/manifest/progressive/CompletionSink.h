#pragma once

#include <atomic>
#include <cstdint>

#include "mediasdk/demux/DemuxTypes.h"
#include "mediasdk/kernel/Sync.h"

namespace mediasdk {

// Waits for a component's completion report, which may come on the component's own thread:
// every report stores its status and sets the event.
class CompletionSink : public ParseCompletion {
public:
    explicit CompletionSink(int32_t initialStatus = 1) : m_status(initialStatus) {}

    void done() override { report(0); }
    void failed(int32_t code) override { report(code); }
    void report(int32_t status);

    // Blocks until a report arrived; answers its status.
    int32_t wait();
    int32_t status() const { return m_status.load(); }

private:
    std::atomic<int32_t> m_status;
    kernel::Event m_event{false};
};

}  // namespace mediasdk
