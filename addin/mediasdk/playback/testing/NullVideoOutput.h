#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "mediasdk/engine/PresenterLinks.h"

namespace mediasdk {

// A video output that shows nothing: it records each shown frame with its time and the MD5 of
// its yuv420p planes (the digest ffmpeg's "-f framemd5" prints for the same picture), so that
// tests compare what was presented with what ffmpeg decodes.
class NullVideoOutput : public VideoOutput {
public:
    struct ShownFrame {
        int64_t time = 0;
        std::string digest;  // 32 lower-case hex digits; empty for a frame without planes
        int32_t width = 0;
        int32_t height = 0;
        // The audio output's played time when the frame was shown (0 without a source).
        int64_t audioPlayedTime = 0;
    };

    // The MD5 of the picture's Y, U and V planes, rows without padding, chroma halved (rounded up).
    static std::string planeDigest(const VideoFrameBase& frame);

    void setPresenter(PresenterOutputControl* presenter) override;
    MediaDecoder* createDecoder(int32_t) override { return nullptr; }
    void showFrame(VideoFrameBase* frame, void* aux, int64_t time) override;
    void present() override;
    bool ownsFrames() override { return false; }
    int32_t capabilities() override { return m_capabilities; }
    void setCapabilities(int32_t value) { m_capabilities = value; }

    // Read on the showing thread for every frame; set before presenting starts.
    void setPlayedTimeSource(std::function<int64_t()> source) { m_playedTime = std::move(source); }
    // Off for a benchmark timing the pipeline beside a decoder that hashes nothing; frames are
    // still recorded, with an empty digest. Set before presenting starts.
    void setDigestsPictures(bool value) { m_digestsPictures = value; }

    std::vector<ShownFrame> frames() const;
    int32_t blanks() const;
    int32_t presents() const;
    PresenterOutputControl* presenter() const;
    // True once at least count frames were shown; false when the time ran out first.
    bool waitForFrames(size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<ShownFrame> m_frames;
    int32_t m_blanks = 0;
    int32_t m_presents = 0;
    PresenterOutputControl* m_presenter = nullptr;
    std::function<int64_t()> m_playedTime;
    int32_t m_capabilities = 0;
    bool m_digestsPictures = true;
};

}  // namespace mediasdk
