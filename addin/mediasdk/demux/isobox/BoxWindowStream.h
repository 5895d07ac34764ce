#pragma once

#include "mediasdk/demux/isobox/ByteSource.h"

namespace mediasdk::isobox {

// The view of one box's payload: reads that would pass the payload end deliver nothing. Built on
// the stack for every box; its inner source is always a real one, so windows never nest.
class BoxWindowStream final : public ByteSource {
public:
    // end: absolute position of the end of the box payload.
    BoxWindowStream(ByteSource& source, int64_t end);

    static ByteSource& innermost(ByteSource& source);

    bool seek(int64_t offset, int32_t mode) override { return m_inner.seek(offset, mode); }
    uint32_t read(uint8_t* destination, int32_t count, int32_t* got) override;
    uint32_t readInto(int32_t count, MediaBuffer* buffer) override { return m_inner.readInto(count, buffer); }
    bool tell(int64_t* position) override { return m_inner.tell(position); }
    bool getLength(int64_t* length) override { return m_inner.getLength(length); }
    bool lengthKnown() override { return m_inner.lengthKnown(); }
    bool isReading() override { return m_inner.isReading(); }
    bool failed() override { return m_inner.failed(); }
    bool isWindow() override { return true; }

    int64_t end() const { return m_end; }
    ByteSource& inner() { return m_inner; }

private:
    ByteSource& m_inner;
    int64_t m_end;
};

}  // namespace mediasdk::isobox
