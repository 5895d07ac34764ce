#include "mediasdk/streaming/SegmentLoader.h"

#include <algorithm>

#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/net/ByteSource.h"

namespace mediasdk {

SegmentLoader::SegmentLoader(ByteSource* source, DemuxDataInput* input) : m_source(source), m_input(input) {
    if (source != nullptr) source->setSink(this, nullptr);
}

SegmentLoader::~SegmentLoader() { detach(); }

void SegmentLoader::detach() {
    m_stopped = true;
    if (ByteSource* source = m_source.exchange(nullptr); source != nullptr) source->clearSink(this);
}

int32_t SegmentLoader::readMore(int32_t n) {
    ByteSource* source = m_source;
    if (m_stopped || source == nullptr) return kDemuxSourceAborted;
    // A demuxer asking for a few bytes still gets a whole block: each read is one round trip
    // through the source's queue.
    const int32_t result = source->read(std::max(n, kBlockBytes));
    if (m_stopped) return kDemuxSourceAborted;
    return result;
}

void SegmentLoader::deliver(MediaBuffer* buffer) {
    if (buffer != nullptr && m_input != nullptr && !m_stopped && buffer->length() > 0)
        (void)m_input->receiveData(buffer->data(), buffer->length());
}

int32_t SegmentLoader::open(const SourceOpenParams& params, NetworkingParams* networking) {
    kernel::MutexLocker lock(&m_openLock);
    ByteSource* source = m_source;
    if (source == nullptr) return kDemuxSourceAborted;
    m_stopped = false;
    return source->open(params, networking);
}

void SegmentLoader::stopSource() {
    m_stopped = true;
    // Ends a read that waits for the network.
    kernel::MutexLocker lock(&m_openLock);
    if (ByteSource* source = m_source; source != nullptr) source->close();
}

bool SegmentLoader::seekTo(int64_t position) {
    ByteSource* source = m_source;
    return source != nullptr && source->seek(position);
}

bool SegmentLoader::getLength(int64_t* length) {
    ByteSource* source = m_source;
    return source != nullptr && source->fileSize(length) == 0 && *length > 0;
}

bool SegmentLoader::getReadPosition(int64_t* position) {
    ByteSource* source = m_source;
    return source != nullptr && source->position(position) == 0;
}

}  // namespace mediasdk
