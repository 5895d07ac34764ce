#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mediasdk/demux/isobox/ByteSource.h"

namespace mediasdk::isobox {

// A byte source over bytes in memory. `available` bytes of them have "arrived" (all by default);
// reads stop there with kReadPastEnd. Counts the calls tests look at.
class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::vector<uint8_t> bytes);
    MemoryByteSource(const uint8_t* data, size_t size);

    bool seek(int64_t offset, int32_t mode) override;
    uint32_t read(uint8_t* destination, int32_t count, int32_t* got) override;
    uint32_t readInto(int32_t, MediaBuffer*) override { return 1; }
    bool tell(int64_t* position) override;
    bool getLength(int64_t* length) override;
    bool lengthKnown() override { return m_lengthKnown; }

    void setAvailable(int64_t available) { m_available = available; }
    void setLengthKnown(bool known) { m_lengthKnown = known; }
    int64_t position() const { return m_position; }
    int32_t relativeSeeks() const { return m_relativeSeeks; }
    int64_t bytesRead() const { return m_bytesRead; }

private:
    std::vector<uint8_t> m_bytes;
    int64_t m_position = 0;
    int64_t m_available = 0;
    bool m_lengthKnown = true;
    int32_t m_relativeSeeks = 0;
    int64_t m_bytesRead = 0;
};

}  // namespace mediasdk::isobox
