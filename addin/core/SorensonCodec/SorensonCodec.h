#pragma once
// The video codec of id 2 (Sorenson Spark, an H.263 variant) and the camera's encoder for it.
// Decoding goes through one kit decoder made at 320 x 240 and made again at the coded size
// whenever a picture header announces another size.

#include <cstdint>
#include <deque>
#include <functional>

#include "core/videocodec/VideoCodec.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// The fields of a Spark picture header; false for bytes too short or not a picture header.
struct SparkPictureHeader {
    int32_t version = 0;
    int32_t pictureType = 0;  // 0 intra, 1 inter, 2 disposable inter
    int32_t width = 0;
    int32_t height = 0;
};
bool ReadSparkPictureHeader(const uint8_t* data, int32_t length, SparkPictureHeader* out);

class SorensonCodec : public VideoCodec {
public:
    // The kit's answer when a picture has another size than its decoder.
    static constexpr int32_t kSizeChanged = 30;
    static constexpr int32_t kInitialWidth = 320;
    static constexpr int32_t kInitialHeight = 240;
    // The kit's deblocking mode for a deblocking level: 1 and 0 as they are, any other level 2.
    static int32_t KitDeblockingMode(int32_t level) { return level == 0 || level == 1 ? level : 2; }

    SorensonCodec(VideoObject* object, VideoCodecHost* host, int32_t options);
    ~SorensonCodec() override;

    int32_t GetCodecId(int32_t alpha) const override { return alpha == 0 ? 2 : -1; }
    bool DecodeMessage(VideoObject* object, const uint8_t* message, int32_t length, bool accelerated,
                       bool noDisplay) override;
    bool DecodeData(VideoObject* object, const uint8_t* data, int32_t length) override;
    bool IsKeyFrame(VideoObject* object, const uint8_t* data, int32_t length) override;
    KitVideoDecoder* GetKitDecoder() const override { return m_kitDecoder; }
    void UseBitmap(VideoObject* object) override;
    bool GetDecoderInfo(char* out, int32_t capacity) const override;

    int32_t kitWidth() const { return m_kitWidth; }
    int32_t kitHeight() const { return m_kitHeight; }
    int32_t kitCreations() const { return m_kitCreations; }

private:
    bool Decode(VideoObject* object, const uint8_t* data, int32_t length, bool accelerated, bool noDisplay);
    bool CreateKit(int32_t width, int32_t height);

    KitVideoDecoder* m_kitDecoder = nullptr;
    int32_t m_kitWidth = 0;
    int32_t m_kitHeight = 0;
    int32_t m_kitCreations = 0;
};

// Bytes sent over the last second (the camera's bandwidth window).
class BandwidthWindow {
public:
    using Clock = std::function<int64_t()>;  // milliseconds
    explicit BandwidthWindow(Clock clock);
    int64_t Bytes();
    void Record(int64_t bytes);
    void Reset() { m_entries.clear(); }

private:
    struct Entry {
        int64_t time;
        int64_t bytes;
    };
    Clock m_clock;
    std::deque<Entry> m_entries;
};

// What the camera gives the encoder for one frame.
struct CameraFrameInfo {
    int32_t keyFrameInterval = 15;
    int32_t bandwidth = 0;  // bytes per second, 0: unlimited
    int32_t quality = 0;    // 0..100, 0: hold the bandwidth instead
    float frameRate = 15.0f;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelFormat = 4;  // 4: 32-bit blue, green, red, alpha; else 24-bit blue, green, red
    const uint8_t* pixels = nullptr;
};

// An encoded frame as a stream video message: the 11-byte header, then the frame-type byte
// (0x12 key, 0x22 inter, 0x32 disposable) and the encoded bytes.
struct EncodedVideoMessage {
    uint32_t timestamp = 0;
    std::vector<uint8_t> bytes;
};

class SorensonCompressor : public VideoCompressor {
public:
    SorensonCompressor(VideoCodecHost* host, BandwidthWindow* window);
    ~SorensonCompressor() override;

    int32_t GetCodecId() const override { return 2; }
    // A new message, or null (a failure, or a frame dropped to hold the bandwidth).
    EncodedVideoMessage* CompressFrame(const CameraFrameInfo& frame, int32_t* outQuality);

    int32_t targetBytes() const { return m_target[0]; }
    int32_t targetQuality() const { return m_target[1]; }
    int64_t frameCounter() const { return m_frameCounter; }

private:
    bool Prepare(const CameraFrameInfo& frame);
    void DestroyEncoder();
    // The kit's encode: false on failure; *key set for an intra frame.
    bool Encode(const CameraFrameInfo& frame, bool key, std::vector<uint8_t>* out, bool* keyOut, int32_t* quality);

    VideoCodecHost* m_host;
    BandwidthWindow* m_window;
    int32_t m_width = -1;
    int32_t m_height = -1;
    int32_t m_pixelFormat = -1;
    AVCodecContext* m_encoder = nullptr;
    AVFrame* m_picture = nullptr;
    AVPacket* m_packet = nullptr;
    int64_t m_frameCounter = 0;
    int64_t m_pts = 0;
    int32_t m_lastRate[2] = {-1, -1};
    int32_t m_target[2] = {0, 0};
    int32_t m_lastQuality = 0;
    int32_t m_scale = 8;  // quantiser the bandwidth target steers
};
