// The samples a stream's decoder accepted since the last keyframes, kept so that the decoder can
// be re-fed after a seek or a restart without asking the server again. Bounded: above 3 MB it
// prunes (disposable frames, then the oldest group), above 4 MB only a new group is stored.
#pragma once

#include <cstdint>
#include <vector>

#include "core/video/VideoUtils.h"

class MediaSample;

class GopStore {
public:
    static constexpr uint32_t kFullBytes = 0x300000;
    static constexpr uint32_t kHardLimitBytes = 0x400000;

    GopStore() = default;
    ~GopStore() { Reset(); }
    GopStore(const GopStore&) = delete;
    GopStore& operator=(const GopStore&) = delete;

    // Stores a reference to an accepted sample (audio types 8 and 10 apart from the rest).
    void Add(MediaSample* sample, bool force);
    // Drops what playback at `timeMs` has passed.
    void Trim(int32_t timeMs);
    // Appends a reference to everything stored: the saved configuration, video, then audio.
    void Replay(PtrArray<MediaSample>& pending);
    void DropFirstGroup();
    // Removes disposable frames presented before `timeLimit`.
    void DropDisposable(int32_t timeLimit);
    void Reset();

    bool Empty() const { return m_audio.Empty() && m_video.Empty(); }
    uint32_t TotalBytes() const { return m_totalBytes; }
    uint32_t Groups() const { return uint32_t(m_keyframes.size()); }
    const PtrArray<MediaSample>& Audio() const { return m_audio; }
    const PtrArray<MediaSample>& Video() const { return m_video; }
    MediaSample* SavedConfig() const { return m_savedConfig; }
    // The first stored audio timestamp, else the first video one; -1 when empty.
    int32_t FirstTime() const;

private:
    void RemoveVideo(uint32_t index);

    PtrArray<MediaSample> m_audio;
    PtrArray<MediaSample> m_video;
    MediaSample* m_savedConfig = nullptr;
    std::vector<uint32_t> m_keyframes;
    uint32_t m_totalBytes = 0;
};
