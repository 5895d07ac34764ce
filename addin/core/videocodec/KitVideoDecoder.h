#pragma once
// The decoder kit behind the display-side video codecs: one libavcodec decoder ("vp6f", "vp6a",
// "flv1", "h264") fed one compressed frame at a time, keeping the planes of its last picture.
// Plain object, one thread at a time.

#include <cstdint>
#include <functional>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// The planes of a decoded 4:2:0 picture, top row first; `a` is null without an alpha plane.
struct KitPlanes {
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    const uint8_t* a = nullptr;
    int32_t strideY = 0;
    int32_t strideU = 0;
    int32_t strideV = 0;
    int32_t strideA = 0;
    int32_t width = 0;
    int32_t height = 0;
    // The sample aspect ratio the stream gives (1:1 when it gives none).
    int32_t sarWidth = 1;
    int32_t sarHeight = 1;

    bool Complete() const { return y != nullptr && u != nullptr && v != nullptr && width > 0 && height > 0; }
};

class KitVideoDecoder {
public:
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kFailed = -1;

    // Null when libavcodec has no decoder of that name or cannot open it. With lowDelay every
    // picture comes out as soon as its packet is in (for streams without reordering).
    static KitVideoDecoder* Create(const char* codecName, bool threads, bool lowDelay = false);
    ~KitVideoDecoder();
    KitVideoDecoder(const KitVideoDecoder&) = delete;
    KitVideoDecoder& operator=(const KitVideoDecoder&) = delete;

    // 0 when the frame decoded into a picture; the previous picture stays on failure.
    int32_t Decode(const uint8_t* data, int32_t length);
    // For decoders that hold pictures back (reordering): every picture that comes out of a
    // packet is given to `picture` with its presentation time. The count out, or -1 when the
    // packet is refused.
    using PictureSink = std::function<void(const KitPlanes& planes, int64_t pts)>;
    int32_t Feed(const uint8_t* data, int32_t length, int64_t pts, const PictureSink& picture);
    // Every picture still held back, then ready for new packets.
    int32_t Drain(const PictureSink& picture);
    // Forgets every picture held back.
    void Flush();
    // The last picture's planes; false before the first picture.
    bool GetPlanes(KitPlanes* out) const;
    // Deblocking level 0..7 (-1: the kit's default); libavcodec filters as the stream says.
    void SetPostProcessing(int32_t level) { m_postProcessing = level; }
    int32_t postProcessing() const { return m_postProcessing; }
    bool threads() const { return m_threads; }
    bool lowDelay() const { return m_lowDelay; }
    // Frames decoded since creation.
    int32_t framesDecoded() const { return m_frames; }
    // Set for good once a packet was refused as broken or a picture came out damaged (concealed
    // macroblocks, a missing reference): the pictures after it may be wrong until a key frame.
    bool HasError() const { return m_error; }
    // How many pictures the stream may hold back for reordering, as the decoder has it so far.
    int32_t ReorderCount() const;

private:
    KitVideoDecoder() = default;
    // Takes every picture the decoder has ready; the count of planar ones given to `picture`.
    int32_t ReceivePictures(const PictureSink& picture);

    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;  // the last good picture
    AVFrame* m_scratch = nullptr;
    AVPacket* m_packet = nullptr;
    int32_t m_postProcessing = -1;
    int32_t m_frames = 0;
    bool m_threads = false;
    bool m_lowDelay = false;
    bool m_hasPicture = false;
    bool m_error = false;
};
