#include "mediasdk/engine/samples/MediaSample.h"

#include <cstdlib>
#include <new>

#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/kernel/Sync.h"

namespace mediasdk {

MediaSample::MediaSample(int32_t mediaType, int32_t kind, int64_t time)
    : mediaType(mediaType), kind(kind), time(time) {}

MediaSample* MediaSample::create(int32_t mediaType, int32_t kind, int64_t time, MediaBuffer* buffer) {
    auto* sample = new (std::nothrow) MediaSample(mediaType, kind, time);
    if (sample == nullptr) {
        if (buffer != nullptr) buffer->release();
        return nullptr;
    }
    if (buffer != nullptr) sample->setPayload(buffer, buffer->data(), buffer->length());
    return sample;
}

void MediaSample::setPayload(MediaBuffer* newBuffer, uint8_t* newData, int32_t newSize) {
    if (buffer != nullptr && buffer != newBuffer) buffer->release();
    buffer = newBuffer;
    data = newData;
    size = newSize;
}

int32_t MediaSample::addRef() { return kernel::atomicIncrement(&m_count); }

int32_t MediaSample::release() {
    const int32_t left = kernel::atomicDecrement(&m_count);
    if (left == 0) delete this;
    return left;
}

MediaSample::~MediaSample() {
    std::free(extra);
    extra = nullptr;
    // The platform object lives in the buffer's data word and goes before the buffer does. Only
    // a video sample is a platform frame: data samples (playlist cues) share the kind's number.
    if (mediaType == kMediaVideo && kind == kSamplePlatformFrame && buffer != nullptr && buffer->data() != nullptr) {
        reinterpret_cast<CountedObject*>(buffer->data())->release();
        buffer->setData(nullptr);
    }
    if (buffer != nullptr) {
        buffer->release();
        buffer = nullptr;
    }
    if (attachment != nullptr) attachment->release();
}

}  // namespace mediasdk
