#include "core/capture/SpeakerFeed.h"

#include <algorithm>
#include <cstring>

#include "core/capture/Speaker.h"
#include "platform/PlayerTrace.h"

SpeakerBuffer::SpeakerBuffer(int32_t size) : data(size_t(size > 0 ? size : 0)) {
    PlayerTrace("Creating buffer of size: %d\n", size);
}

void SpeakerFeed::MakeStaging(Speaker* speaker, int32_t frames, int32_t bytesPerFrame) {
    m_staging = std::make_unique<SpeakerBuffer>(frames * bytesPerFrame);
    m_staging->owner = speaker;
}

void SpeakerFeed::Queue(SpeakerBuffer* buffer) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_queue.push_back(buffer);
}

void SpeakerFeed::Drain(Speaker* speaker) {
    std::deque<SpeakerBuffer*> queued;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        queued.swap(m_queue);
    }
    for (SpeakerBuffer* buffer : queued) speaker->BufferPlayed(buffer);
}

size_t SpeakerFeed::Fill(Speaker* speaker, uint8_t* to, size_t missing, bool* starved) {
    if (starved != nullptr) *starved = false;
    while (missing > 0) {
        SpeakerBuffer* source = nullptr;
        if (speaker->UsesJitterBuffer()) {
            if (!m_staging) {
                if (starved != nullptr) *starved = true;
                break;
            }
            if (m_staging->readOffset >= m_staging->bytes && speaker->DecodeFromJitterBuffer(m_staging.get()) <= 0) {
                break;
            }
            source = m_staging.get();
        } else {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!m_queue.empty()) source = m_queue.front();
        }
        if (source == nullptr) {
            if (starved != nullptr) *starved = true;
            break;
        }
        const size_t n = std::min(missing, size_t(std::max(0, source->bytes - source->readOffset)));
        std::memcpy(to, source->data.data() + source->readOffset, n);
        to += n;
        missing -= n;
        source->readOffset += int32_t(n);
        if (source->readOffset >= source->bytes) {
            if (source != m_staging.get()) {
                std::lock_guard<std::mutex> hold(m_lock);
                if (!m_queue.empty() && m_queue.front() == source) m_queue.pop_front();
            }
            // The staging frame's time leaves the buffered time as it is heard, like a queued
            // buffer's.
            speaker->BufferPlayed(source);
        }
    }
    return missing;
}
