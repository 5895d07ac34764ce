#include "core/video/GopStore.h"

#include "core/video/MediaSample.h"
#include "platform/PlayerTrace.h"

namespace {
bool IsAudioSample(const MediaSample* sample) {
    return sample->type == kSampleAudio || sample->type == kSampleEmptyAudio;
}
}  // namespace

void GopStore::Reset() {
    while (MediaSample* sample = m_audio.PopLast()) sample->Release();
    while (MediaSample* sample = m_video.PopLast()) sample->Release();
    if (m_savedConfig) m_savedConfig->Release();
    m_savedConfig = nullptr;
    m_keyframes.clear();
    m_totalBytes = 0;
}

int32_t GopStore::FirstTime() const {
    if (!m_audio.Empty()) return m_audio.Get(0)->timestamp;
    if (!m_video.Empty()) return m_video.Get(0)->timestamp;
    return -1;
}

void GopStore::RemoveVideo(uint32_t index) {
    MediaSample* sample = m_video.Get(index);
    m_totalBytes -= sample->length;
    m_video.Remove(index);
    for (uint32_t& start : m_keyframes) {
        if (start > index) --start;
    }
    sample->Release();
}

void GopStore::Add(MediaSample* sample, bool force) {
    if (!sample) return;
    const bool keyframe = sample->frameKind == kFrameKey;
    if (!force && m_totalBytes > kFullBytes) {
        DropDisposable(0x7FFFFFFF);
        if (m_totalBytes > kFullBytes) {
            if (m_keyframes.size() >= 2) {
                PlayerTrace("Video::GOP Full, pruning...\n");
                DropFirstGroup();
            } else if (keyframe) {
                if (!m_video.Empty()) {
                    while (MediaSample* video = m_video.PopLast()) {
                        m_totalBytes -= video->length;
                        video->Release();
                    }
                    if (m_savedConfig) m_savedConfig->Release();
                    m_savedConfig = nullptr;
                    m_keyframes.clear();
                } else {
                    if (m_savedConfig) m_savedConfig->Release();
                    m_savedConfig = nullptr;
                    m_keyframes.clear();
                    while (MediaSample* audio = m_audio.PopLast()) audio->Release();
                    m_totalBytes = 0;
                }
            } else {
                PlayerTrace("Video::GOP Full\n");
                if (sample->type == kSampleVideo || m_totalBytes > kHardLimitBytes) return;
            }
        }
    }
    sample->AddRef();
    if (keyframe) m_keyframes.push_back(m_video.Count());
    if (IsAudioSample(sample)) {
        m_audio.Append(sample);
    } else {
        m_video.Append(sample);
    }
    m_totalBytes += sample->length;
}

void GopStore::DropFirstGroup() {
    if (m_keyframes.size() < 2) return;
    const uint32_t end = m_keyframes[1];
    for (uint32_t i = 0; i < end && !m_video.Empty(); ++i) {
        MediaSample* sample = m_video.Get(0);
        m_totalBytes -= sample->length;
        m_video.Remove(0);
        if (sample->frameKind == kFrameConfig) {
            if (m_savedConfig) m_savedConfig->Release();
            m_savedConfig = sample;
        } else {
            sample->Release();
        }
    }
    m_keyframes.erase(m_keyframes.begin());
    for (uint32_t& start : m_keyframes) start -= end;
}

void GopStore::DropDisposable(int32_t timeLimit) {
    for (uint32_t i = m_video.Count(); i-- > 0;) {
        MediaSample* sample = m_video.Get(i);
        if (sample->frameKind == kFrameDisposable && sample->GetPresentationTime() < timeLimit) RemoveVideo(i);
    }
}

void GopStore::Trim(int32_t timeMs) {
    int32_t keep = -1;
    for (uint32_t i = 0; i < m_audio.Count(); ++i) {
        if (m_audio.Get(i)->timestamp <= timeMs) keep = int32_t(i);
    }
    for (int32_t i = 0; i < keep; ++i) {
        MediaSample* sample = m_audio.Get(0);
        m_totalBytes -= sample->length;
        m_audio.Remove(0);
        sample->Release();
    }
    if (m_keyframes.size() >= 2 && m_keyframes[1] < m_video.Count() &&
        m_video.Get(m_keyframes[1])->timestamp <= timeMs) {
        DropFirstGroup();
    }
    DropDisposable(timeMs);
}

void GopStore::Replay(PtrArray<MediaSample>& pending) {
    if (m_savedConfig) {
        m_savedConfig->AddRef();
        pending.Append(m_savedConfig);
    }
    for (uint32_t i = 0; i < m_video.Count(); ++i) {
        m_video.Get(i)->AddRef();
        pending.Append(m_video.Get(i));
    }
    for (uint32_t i = 0; i < m_audio.Count(); ++i) {
        m_audio.Get(i)->AddRef();
        pending.Append(m_audio.Get(i));
    }
}
