#include "mediasdk/demux/isobox/BoxWindowStream.h"

namespace mediasdk::isobox {

BoxWindowStream::BoxWindowStream(ByteSource& source, int64_t end) : m_inner(innermost(source)), m_end(end) {}

ByteSource& BoxWindowStream::innermost(ByteSource& source) {
    ByteSource* s = &source;
    while (s->isWindow()) s = &static_cast<BoxWindowStream*>(s)->inner();
    return *s;
}

uint32_t BoxWindowStream::read(uint8_t* destination, int32_t count, int32_t* got) {
    *got = 0;
    int64_t position = 0;
    if (!m_inner.tell(&position)) return 1;
    if (count >= 0 && position <= m_end - count) return m_inner.read(destination, count, got);
    // Past the payload: the caller's position still moves on, as a read of that size would.
    m_inner.seek(count, kSeekRelative);
    return kReadPastEnd;
}

}  // namespace mediasdk::isobox
