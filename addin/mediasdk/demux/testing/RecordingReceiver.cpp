#include "mediasdk/demux/testing/RecordingReceiver.h"

#include <chrono>

#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/engine/samples/MediaSample.h"

namespace mediasdk {

void RecordingReceiver::deliver(MediaSample* sample, int32_t) {
    if (sample == nullptr) return;
    RecordedSample r{
        sample->mediaType,  sample->kind, sample->time, sample->duration, sample->flags, sample->audioCodec,
        sample->videoCodec, {},           false};
    if (sample->data != nullptr && sample->size > 0) r.payload.assign(sample->data, sample->data + sample->size);
    const MediaBuffer* b = sample->buffer;
    const bool inside = sample->size == 0 || (b != nullptr && sample->data >= b->data() &&
                                              sample->data + sample->size <= b->data() + b->length());
    r.ownedWhole = inside && sample->count() == 1;
    sample->release();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_samples.push_back(std::move(r));
    m_changed.notify_all();
}

void RecordingReceiver::reportError(int32_t code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errors.push_back(code);
    m_changed.notify_all();
}

void RecordingReceiver::endOfOutput(int32_t) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_ends;
    m_changed.notify_all();
}

std::vector<RecordedSample> RecordingReceiver::samples() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
}

std::vector<RecordedSample> RecordingReceiver::samplesOf(int32_t mediaType, int32_t kind) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<RecordedSample> out;
    for (const RecordedSample& s : m_samples)
        if ((mediaType == 0 || s.mediaType == mediaType) && (kind < 0 || s.kind == kind)) out.push_back(s);
    return out;
}

std::vector<int32_t> RecordingReceiver::errors() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors;
}

int32_t RecordingReceiver::endCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ends;
}

bool RecordingReceiver::waitForEnd(int32_t guardSeconds) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(guardSeconds), [this] { return m_ends > 0; });
}

bool RecordingReceiver::waitForSamples(size_t count, int32_t guardSeconds) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(guardSeconds), [&] { return m_samples.size() >= count; });
}

void RecordingReceiver::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_samples.clear();
    m_errors.clear();
    m_ends = 0;
}

}  // namespace mediasdk
