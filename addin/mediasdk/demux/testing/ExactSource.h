#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "mediasdk/demux/ZLVFragmentReader.h"

namespace mediasdk {

// A test source for the exact-count readers. Its bytes arrive in chunks of a chosen size (0: all
// at once); a request that the arrived bytes cover is handed over during the call (answer 0),
// any other stays pending (answer 1) until `arrive` brings enough. At the end of the data a
// request gets what is left, or the answer 2 when nothing is. Chunks may arrive from another
// thread than the one that requests.
class ExactSource : public ExactByteSource {
public:
    static constexpr int32_t kPending = 1;

    ExactSource(std::vector<uint8_t> data, size_t chunk);

    void attach(DemuxDataInput* input) { m_input = input; }
    int32_t requestBytes(int32_t n) override;
    // One more chunk arrives, completing a pending request it covers; false once all arrived.
    bool arrive();

    void peerDetached(PinUpstream*) override {}
    void destroy() override {}

    bool pending() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_pending >= 0;
    }
    const std::vector<int32_t>& requests() const { return m_requests; }
    size_t position() const { return m_position; }

private:
    // Takes the block that serves the pending request, if the arrived bytes do (under m_mutex).
    bool takeBlock(std::vector<uint8_t>& block);

    std::mutex m_mutex;

    std::vector<uint8_t> m_data;
    size_t m_chunk;
    size_t m_arrived;
    size_t m_position = 0;
    int32_t m_pending = -1;
    DemuxDataInput* m_input = nullptr;
    std::vector<int32_t> m_requests;
};

}  // namespace mediasdk
