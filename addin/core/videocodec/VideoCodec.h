#pragma once
// The display-side video decoders' base (`VideoCodec`), the camera encoders' base
// (`VideoCompressor`), the factory that picks a decoder by an embedded video character's codec
// id, and the colour-space codes with their matrix. A codec feeds one video object's bitmap.
//
// Everything runs on the player thread except the band conversions of ConvertToBitmap32, which
// run on the pool's background threads over their own rows while the caller waits.

#include <cstdint>
#include <mutex>

#include "core/SRECT.h"
#include "core/raster/VideoSource.h"
#include "core/sobject/SBitmap.h"
#include "core/videocodec/CodecVideoSource.h"
#include "core/videocodec/KitVideoDecoder.h"

class BackgroundThreadPool;
class VideoCodec;

// What a codec asks of the player that owns its video object.
class VideoCodecHost {
public:
    virtual ~VideoCodecHost() = default;
    // Guards the decoder kits' process-wide state.
    virtual std::mutex& KitMutex() = 0;
    virtual bool IsPrivilegedContent() const { return false; }
    // Background threads for tall conversions; null when background work is not allowed.
    virtual BackgroundThreadPool* ThreadPool() { return nullptr; }
    // The category log (category 1 is the video decoders').
    virtual void CategoryLog(int32_t category, const char* line);
    // The machine's physical processor count.
    virtual int32_t PhysicalCores() const;
};

// Receives the video object's "renderState" event: status "accelerated" or "software", and the
// decoder description only for privileged content (null otherwise).
class VideoEventSink {
public:
    virtual ~VideoEventSink() = default;
    virtual void RenderState(const char* status, const char* decoderInfo) = 0;
};

// The overlay a video decoder shows its frames in, outside the rendered content.
class VideoOverlay {
public:
    virtual ~VideoOverlay() = default;
    // Where the overlay shows (pixels: x, y, width, height) and which part of the video.
    virtual void SetRectangles(const int32_t destination[4], const int32_t source[4]) = 0;
    virtual bool IsShowing() const = 0;
};

// A display object of the video type: its character's codec id, bounds and video flags, the
// bitmap the codec feeds with the codec that feeds it, and its script object. The display list
// reads the rest: the frame shown, the decoder's overlay with the last rectangle given to it, the
// video's size, the decoder kind and mode.
struct VideoObject {
    static constexpr int32_t kOverlayDecoderA = 1;
    static constexpr int32_t kOverlayDecoderB = 4;
    static constexpr int32_t kModeWithoutOverlay = 2048;

    static constexpr uint8_t kVideoCharacterType = 10;
    static constexpr uint8_t kFlagSmoothing = 0x01;
    static constexpr uint8_t kDeblockingShift = 1;
    static constexpr uint8_t kDeblockingMask = 0x0e;
    static constexpr uint8_t kFlagStageVideo = 0x40;
    static constexpr uint8_t kFlagVideoTexture = 0x80;

    VideoObject() = default;
    ~VideoObject();
    VideoObject(const VideoObject&) = delete;
    VideoObject& operator=(const VideoObject&) = delete;

    int32_t DeblockingLevel() const { return (videoFlags & kDeblockingMask) >> kDeblockingShift; }
    // Makes codec the one that feeds the bitmap (a reference taken, the previous one released).
    void SetVideoCodec(VideoCodec* codec);
    VideoCodec* videoCodec() const { return m_codec; }

    uint8_t characterType = kVideoCharacterType;
    uint8_t codecId = 0;
    uint8_t videoFlags = 0;
    SRECT bounds{0, 0, 0, 0};  // twips
    SBitmap bitmap;
    int32_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
    int32_t aspect[2] = {1, 1};
    bool alpha = false;
    bool changed = false;  // marked for redraw
    VideoEventSink* script = nullptr;

    // The frame the display list draws: the bitmap once it is described (without pixels of its own
    // the source gives them), else the source's.
    SBitmap* Frame() {
        if (bitmap.GetWidth() > 0) return &bitmap;
        if (source == nullptr) return nullptr;
        return source->currentFrame != nullptr ? source->currentFrame : source->secondFrame;
    }
    VideoOverlay* overlay = nullptr;
    // The stream or camera shown, or the feeding codec's pictures while the bitmap has no pixels.
    VideoSource* source = nullptr;
    int32_t lastOverlayRect[4] = {0, 0, 0, 0};
    int32_t videoWidth = 0;
    int32_t videoHeight = 0;
    int32_t decoderKind = 0;
    int32_t mode = 0;
    bool frameReady = false;   // a frame was decoded for display
    bool cameraFrame = false;  // the frame comes from a camera: no hole is punched

private:
    VideoCodec* m_codec = nullptr;  // counted
};

// The colour-space code of an index 0..3 (16 more for full range); 5 for any other index.
int32_t ColorSpaceCode(int32_t index, bool fullRange);
// The name of a code ("BT.601", "BT.709 full range", ...); null for code 21, which has none.
const char* ColorSpaceName(int32_t code);

class VideoCodec {
public:
    static constexpr int32_t kRowCaches = 16;
    static constexpr int32_t kMaxFrameSide = 32766;
    // Bitmaps this tall are converted in bands on background threads.
    static constexpr int32_t kParallelRows = 480;
    static constexpr int32_t kMaxBandThreads = 15;

    VideoCodec(VideoCodecHost* host, int32_t options);
    virtual ~VideoCodec();
    VideoCodec(const VideoCodec&) = delete;
    VideoCodec& operator=(const VideoCodec&) = delete;

    virtual int32_t GetCodecId(int32_t alpha) const = 0;
    // One stream video message: the tag header (type, 24-bit length, timestamp) and its payload.
    virtual bool DecodeMessage(VideoObject* object, const uint8_t* message, int32_t length, bool accelerated,
                               bool noDisplay) = 0;
    // The bytes of an embedded video frame.
    virtual bool DecodeData(VideoObject* object, const uint8_t* data, int32_t length) = 0;
    virtual bool IsKeyFrame(VideoObject* object, const uint8_t* data, int32_t length) = 0;
    virtual KitVideoDecoder* GetKitDecoder() const = 0;
    virtual void UseBitmap(VideoObject* object);
    // The decoder description ("Software,VP6,On2,,"); false when there is none.
    virtual bool GetDecoderInfo(char* out, int32_t capacity) const;

    void AddRef() { ++m_refCount; }
    void Release();
    int32_t refCount() const { return m_refCount; }

    // Sets the object's bitmap up for a frame of the size (no GPU output here: the bitmap path).
    void PrepareDisplay(VideoObject* object, int32_t width, int32_t height, bool accelerated, bool alpha,
                        uint32_t pixelFormat);
    void SetColorSpace(int32_t index, bool fullRange);
    // The colour space's matrix from Y, Cb, Cr to display B, G, R (rows in that order).
    static void ComputeColorMatrix(int32_t index, bool fullRange, float out[9]);
    // The current picture into a 32-bit (or 16-bit) bitmap of the picture's size or smaller.
    bool ConvertToBitmap32(SBitmap* bitmap);
    bool ConvertToBitmap16(SBitmap* bitmap);
    // count pixels of row y from column x, 32-bit (premultiplied with alpha), opaque black outside
    // the picture; false without a picture.
    bool FetchPixels32(int32_t x, int32_t y, int32_t count, uint8_t* dst) const;
    // The same with alpha; without, as 16-bit 5-5-5 pixels (two bytes each, the 16-bit bitmap's).
    bool FetchPixels(int32_t x, int32_t y, int32_t count, uint8_t* dst, bool withAlpha) const;
    // One pixel: 32-bit, or as FetchPixels gives it.
    bool FetchPixel(int32_t x, int32_t y, uint8_t* dst) const { return FetchPixels32(x, y, 1, dst); }
    bool FetchPixelAt(int32_t x, int32_t y, uint8_t* dst, bool withAlpha) const {
        return FetchPixels(x, y, 1, dst, withAlpha);
    }
    // The pictures as the rasterizer reads them while the object's bitmap has no pixels.
    VideoSource* videoSource() { return &m_videoSource; }

    uint8_t* GetRowCache(int32_t size, int32_t threadIndex);
    bool RowCacheNeedsFill(int32_t key, int32_t count, int32_t threadIndex);

    // Hardware decoding: none on this platform, so the codec always decodes in software.
    void EnableHardwareDecoder(VideoObject* object, int32_t codecId);
    void FireRenderState(VideoObject* object);

    const float* colorMatrix() const { return m_colorMatrix; }
    int32_t colorSpaceIndex() const { return m_colorSpaceIndex; }
    bool fullRange() const { return m_fullRange; }
    uint16_t lumaOffset() const { return m_lumaOffset; }
    int32_t framesDecoded() const { return m_framesDecoded; }
    bool renderStatePending() const { return m_renderStatePending; }
    bool hardwareActive() const { return m_hwActive; }

    // The picture the codec shows: its kit's planes, cut to the frame's size, with alpha.
    virtual bool CurrentPicture(KitPlanes* out) const;

protected:
    // A picture was decoded: rows read before are stale, and an object whose bitmap has no pixels
    // (drawn from the planes) has a frame to draw.
    void PictureDecoded(VideoObject* object, bool noDisplay);

    VideoCodecHost* m_host;
    int32_t m_options;
    int32_t m_framesDecoded = 0;
    bool m_useBitmap = false;
    bool m_hwActive = false;

private:
    uint8_t* m_rowCache[kRowCaches] = {};
    int32_t m_rowCacheCapacity[kRowCaches] = {};
    int32_t m_rowCacheKey[kRowCaches];
    int32_t m_rowCacheCount[kRowCaches] = {};
    int32_t m_refCount = 0;
    float m_colorMatrix[9] = {};
    int32_t m_colorSpaceIndex = 0;
    bool m_fullRange = false;
    uint16_t m_lumaOffset = 16;
    bool m_renderStatePending = true;
    CodecVideoSource m_videoSource{this};
};

class CoreCamera;
class TCMessage;
struct VideoFrameInfo;

// The base of the camera encoders.
class VideoCompressor {
public:
    explicit VideoCompressor(int32_t refCount) : m_refCount(refCount) {}
    virtual ~VideoCompressor();
    VideoCompressor(const VideoCompressor&) = delete;
    VideoCompressor& operator=(const VideoCompressor&) = delete;

    virtual int32_t GetCodecId() const = 0;
    // The next video message for the frame, or none yet; *similarity is how much the frame
    // matched the previous one (0-100). The caller owns the message.
    virtual TCMessage* CreateVideoMessage(VideoFrameInfo* /*frame*/, int32_t* similarity, bool /*isScreen*/) {
        *similarity = 100;
        return nullptr;
    }
    virtual bool CanSendNextMessage() { return true; }
    // The camera whose frames the encoder reads changed.
    virtual void SetCamera(CoreCamera* /*camera*/) {}
    virtual bool HasPendingOutput() { return false; }

    void AddRef() { ++m_refCount; }
    // The last release deletes the encoder.
    void Release();
    // The next frame goes out as a key frame and the key-frame interval counts from it.
    void RequestKeyframe() { m_keyFrameRequested = true; }
    bool keyFrameRequested() const { return m_keyFrameRequested; }

protected:
    int32_t m_refCount;
    bool m_status[2] = {false, false};
    // A new encoder starts with a key frame.
    bool m_keyFrameRequested = true;
};
