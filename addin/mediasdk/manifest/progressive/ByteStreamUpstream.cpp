#include "mediasdk/manifest/progressive/ByteStreamUpstream.h"

#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/net/SourceParams.h"

namespace mediasdk {

ByteStreamUpstream::ByteStreamUpstream(ByteStream* stream, DemuxDataInput* input) : m_stream(stream), m_input(input) {
    m_stream->setSink(this, nullptr);
}

ByteStreamUpstream::~ByteStreamUpstream() { m_stream->clearSink(this); }

int32_t ByteStreamUpstream::readMore(int32_t n) {
    if (m_stopped) return kDemuxSourceAborted;
    if (m_ended) return kDemuxEndOfData;
    if (n <= 0) return kDemuxOk;
    const int64_t before = m_delivered;
    const int32_t result = m_stream->read(n);
    if (result == kSourceEOF) {
        // The last bytes may come with the end: they count as a read, the end comes next time.
        m_ended = true;
        return m_delivered > before ? kDemuxOk : kDemuxEndOfData;
    }
    if (result != kSourceSuccess && m_error == 0) m_error = result;
    return result;
}

bool ByteStreamUpstream::seekTo(int64_t position) {
    if (!m_stream->isSeekable() || !m_stream->seek(position)) return false;
    m_position = position;
    m_ended = false;
    return true;
}

bool ByteStreamUpstream::getLength(int64_t* length) { return m_stream->fileSize(length) == kSourceSuccess; }

bool ByteStreamUpstream::getReadPosition(int64_t* position) {
    *position = m_position;
    return true;
}

void ByteStreamUpstream::deliver(MediaBuffer* buffer) {
    if (buffer == nullptr || buffer->length() <= 0) return;
    m_delivered += buffer->length();
    m_position += buffer->length();
    m_input->receiveData(buffer->data(), buffer->length());
}

}  // namespace mediasdk
