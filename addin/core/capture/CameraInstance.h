#pragma once
// Stand-in: the least of the capture subsystem's camera instance, until that subsystem is built:
// one synthetic device whose pictures (a moving test pattern) are encoded with the Sorenson
// compressor and sent to every publishing stream it is linked to, at the camera's frame rate, when
// the stream's frame step asks. Everything here runs on the player's thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/SorensonCodec/SorensonCodec.h"
#include "core/camera/VideoFrameInfo.h"
#include "core/video/StreamCapture.h"

// What shows a camera's pictures on the stage (a video object).
class CameraPreview {
public:
    virtual ~CameraPreview() = default;
    // One picture: `pixels` are 0xAARRGGBB words, top row first, without gaps.
    virtual void ShowCameraPicture(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) = 0;
    // The camera went: nothing more comes.
    virtual void CameraGone() = 0;
};

class CameraInstance final : public StreamCaptureSource {
public:
    static constexpr int32_t kDefaultWidth = 160;
    static constexpr int32_t kDefaultHeight = 120;
    static constexpr double kDefaultFps = 15;
    static constexpr int32_t kDefaultBandwidth = 16384;
    static constexpr int32_t kDefaultKeyFrameInterval = 15;
    static constexpr int32_t kMaxSide = 1920;
    static constexpr double kMaxFps = 120;

    CameraInstance(std::string name, int32_t index);
    ~CameraInstance() override;
    CameraInstance(const CameraInstance&) = delete;
    CameraInstance& operator=(const CameraInstance&) = delete;

    const std::string& name() const { return m_name; }
    int32_t index() const { return m_index; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    double fps() const { return m_fps; }
    int32_t bandwidth() const { return m_settings.bandwidth; }
    int32_t quality() const { return m_settings.quality; }
    int32_t keyFrameInterval() const { return m_settings.keyFrameInterval; }
    // The description each frame goes to the encoders with (filled at the start of capture and
    // for each frame).
    const VideoFrameInfo& frameInfo() const { return m_frameInfo; }
    // The capture mode: sizes limited to 1..1920, the rate to 1..120 frames a second.
    void SetMode(int32_t width, int32_t height, double fps);
    // Bytes a second (0: as many as the quality needs) and quality 0..100 (0: hold the bandwidth).
    void SetQuality(int32_t bandwidth, int32_t quality);
    // Frames from one key frame to the next, 1..48.
    void SetKeyFrameInterval(int32_t frames);

    void CaptureDue(NetStream* stream) override;
    void Link(NetStream* stream) override;
    void Unlink(NetStream* stream) override;
    bool IsLinkedTo(const NetStream* stream) const;

    // Video objects showing the camera: each gets the camera's pictures at its rate from Tick.
    void AttachPreview(CameraPreview* preview);
    void DetachPreview(CameraPreview* preview);
    bool HasPreview(const CameraPreview* preview) const;
    // The player's frame step: the previews' picture when one is due at `nowMs`.
    void Tick(int64_t nowMs);

    // The synthetic picture of frame `number`, 32-bit blue, green, red, alpha rows without
    // padding: smooth colour ramps with a light square that moves 4 pixels a frame.
    static void DrawFrame(int32_t width, int32_t height, uint32_t number, uint8_t* bgra);

private:
    // Compressors are counted: the link gives its reference back.
    struct ReleaseCompressor {
        void operator()(SorensonCompressor* compressor) const { compressor->Release(); }
    };
    struct StreamLink {
        NetStream* stream = nullptr;
        std::unique_ptr<BandwidthWindow> window;
        // Declared after the window it counts bytes in, so it goes first.
        std::unique_ptr<SorensonCompressor, ReleaseCompressor> compressor;
        int64_t nextDueMs = -1;
        uint32_t frameNumber = 0;
    };
    StreamLink* Find(const NetStream* stream);
    // Frames start again with a key frame at the current settings.
    void Restart(StreamLink& link);
    // The frame description at the start of capture (the current mode and settings).
    void StartCapture();
    // Encodes frame `link.frameNumber` and hands it to the stream; false when nothing went.
    bool SendFrame(StreamLink& link, int64_t now);

    class KitHost final : public VideoCodecHost {
    public:
        std::mutex& KitMutex() override;
    };

    std::string m_name;
    int32_t m_index;
    int32_t m_width = kDefaultWidth;
    int32_t m_height = kDefaultHeight;
    double m_fps = kDefaultFps;
    CameraSettings m_settings;
    VideoFrameInfo m_frameInfo;
    CameraFrameBuffer m_frameBuffer;
    KitHost m_kitHost;
    std::vector<std::unique_ptr<StreamLink>> m_links;
    std::vector<CameraPreview*> m_previews;
    int64_t m_previewDueMs = -1;
    uint32_t m_previewFrame = 0;
    std::vector<uint32_t> m_previewPixels;
};

// The Sorenson compressor's view of a frame description (settings at their defaults when none
// are set).
CameraFrameInfo SorensonFrame(const VideoFrameInfo& info);

// The player's cameras: here one synthetic device.
class CameraInstanceManager {
public:
    static constexpr const char* kSyntheticName = "Synthetic Camera";
    CameraInstanceManager();
    // The names of the devices, in index order.
    std::vector<std::string> Names() const;
    // The device of an index, none past the last.
    CameraInstance* GetInstance(int32_t index);
    // Every device's Tick.
    void Tick(int64_t nowMs);

private:
    std::vector<std::unique_ptr<CameraInstance>> m_cameras;
};
