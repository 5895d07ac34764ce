#pragma once
// One player's use of one capture device: the streams that publish it and the video objects that
// show it. Once a player step, Process takes the newest frame of the device's ring, encodes it
// for every publishing stream that can take it, measures activity and draws the videos. Everything
// here runs on the player's thread; the device's capture thread only fills the ring.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/SorensonCodec/SorensonCodec.h"
#include "core/camera/CoreCamera.h"
#include "core/camera/ObjectHandleList.h"
#include "core/camera/RateHistory.h"
#include "core/camera/VideoFrameInfo.h"
#include "core/sharedobject/SolValue.h"
#include "core/video/StreamCapture.h"

class SecurityContext;
class CameraInstance;

// What shows a camera's pictures on the stage (a video object).
class CameraPreview {
public:
    CameraPreview() = default;
    // Leaves the camera that still shows it, so that the camera never reaches a gone preview.
    virtual ~CameraPreview();
    CameraPreview(const CameraPreview&) = delete;
    CameraPreview& operator=(const CameraPreview&) = delete;
    // One picture: `pixels` are 0xAARRGGBB words, top row first, without gaps.
    virtual void ShowCameraPicture(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) = 0;
    // The camera went: nothing more comes.
    virtual void CameraGone() = 0;

private:
    friend class CameraInstance;
    ObjectSharedHandle* m_handle = nullptr;  // made when first attached
    // The camera instance showing it; the camera's list writes 0 here when it lets it go.
    uint64_t m_attachedTo = 0;
};

class CameraInstance final : public StreamCaptureSource, public CoreCameraClient {
public:
    static constexpr int32_t kStreamPublishing = 1;

    // `core` belongs to its device, which outlives the instance.
    CameraInstance(CoreCamera* core, std::string name, int32_t index);
    ~CameraInstance() override;
    CameraInstance(const CameraInstance&) = delete;
    CameraInstance& operator=(const CameraInstance&) = delete;

    const std::string& name() const { return m_name; }
    int32_t index() const { return m_index; }
    // What the player's manager knows it by: its serial number (0 for none), the device's
    // identifier and whether it follows the default camera.
    void SetIdentity(uint32_t serial, std::string identifier, bool usesDefault) {
        m_serial = serial;
        m_identifier = std::move(identifier);
        m_usesDefault = usesDefault;
    }
    uint32_t serial() const { return m_serial; }
    const std::string& identifier() const { return m_identifier; }
    bool usesDefault() const { return m_usesDefault; }
    // What wakes the owning player when the device has a frame for it (on the capture thread):
    // the player's core loop, so the frame is taken at once and not at the next frame's tick.
    void SetWake(std::function<void()> wake);
    void WakePlayer() override;
    // The security context of the content that asked for the instance first (none: unknown).
    void SetSecurityContext(const SecurityContext* context) { m_securityContext = context; }
    const SecurityContext* securityContext() const { return m_securityContext; }
    CoreCamera* core() const { return m_core; }
    int32_t width() const { return m_core->width(); }
    int32_t height() const { return m_core->height(); }
    double fps() const { return m_core->fps(); }
    int32_t bandwidth() const { return m_core->settings().bandwidth; }
    int32_t quality() const { return m_core->settings().quality; }
    int32_t keyFrameInterval() const { return m_core->settings().keyFrameInterval; }
    int32_t motionLevel() const { return m_core->settings().motionLevel; }
    // The core's setters (the core keeps their ranges).
    void SetMode(int32_t width, int32_t height, double fps, bool favorArea = true);
    void SetQuality(int32_t bandwidth, int32_t quality);
    void SetKeyFrameInterval(int32_t frames);
    void SetMotionLevel(int32_t level, int32_t timeout);

    // Moves the instance to another device's core (the user chose another default camera): its
    // capture stops, a core nobody uses takes the old core's mode and settings, and the linked
    // streams' settings and encoders follow the new core (each stream keeps its codec). Nothing
    // when it is the same core.
    void Rebind(CoreCamera* core, std::string name, int32_t index);

    // The description frames go to the encoders with, none while not capturing.
    const VideoFrameInfo* frameInfo() const { return m_frameInfo.get(); }
    bool capturing() const { return m_capturing; }
    // -1 while not capturing, else 0..100.
    int32_t activityLevel() const { return m_activityLevel; }
    // Frames per second processed (one decimal).
    double currentFps() const { return m_history.CurrentFps(); }
    // Told when activity crosses the motion level (and false when capture stops after activity),
    // at the end of Process.
    void SetActivityListener(std::function<void(bool active)> listener) { m_onActivity = std::move(listener); }
    // Told after a new frame was drawn into the attached videos, at the end of Process.
    void SetVideoFrameListener(std::function<void()> listener) { m_onVideoFrame = std::move(listener); }
    // Script's view of a screen's pointer: whether someone listens, and the changed state (at most
    // once per cursor period, an unchanged one again after 19 periods).
    struct ScreenCursorListener {
        std::function<bool()> listening;
        std::function<void(const CursorState& state)> changed;
    };
    void SetScreenCursorListener(ScreenCursorListener listener) { m_onCursor = std::move(listener); }
    // Told of each encoded video message sent to a stream: key frame or not, payload length. Told
    // at the end of Process, outside the core's lock.
    void SetCameraDiagListener(std::function<void(bool keyFrame, uint32_t length)> listener) {
        m_onDiag = std::move(listener);
    }
    // Told that the player's privacy decision for the instance's kind of device changed (the
    // listener reads the decision, tells script whether the camera is muted now and answers it).
    void SetPrivacyListener(std::function<bool()> listener) { m_onPrivacy = std::move(listener); }
    // Whether the camera is muted now; false without a listener.
    bool PrivacyChanged() { return m_onPrivacy ? m_onPrivacy() : false; }
    // What the device captures changed to a positive size (a screen also says whether its
    // target window is minimised and whether it is a whole display). Told at the start of
    // Process while the device is active and access is granted.
    struct FrameSize {
        int32_t width = 0;
        int32_t height = 0;
        bool minimized = false;
        bool display = false;
    };
    void SetSizeListener(std::function<void(const FrameSize& size)> listener) { m_onSize = std::move(listener); }
    // The next Process tells the size again, changed or not.
    void ForgetReportedSize() {
        m_lastWidth = 0;
        m_lastHeight = 0;
    }
    // Told "Camera.Paused" when a screen's sharing pauses and "Camera.UnPaused" when it resumes.
    void SetStatusListener(std::function<void(const char* code)> listener) { m_onStatus = std::move(listener); }
    // The player's privacy decision for the instance's content: true while access is denied (a
    // stage capture is never asked). None: access is granted.
    void SetAccessCheck(std::function<bool()> denied) { m_accessDenied = std::move(denied); }
    // What the player does for the device's requests, at the start of each Process: ask for the
    // screen-share choice again, open its help page, tell script a participant's control stopped,
    // refuse the screen share once the device stopped sharing (its stop entry, a failed capture,
    // or every shared application gone).
    struct DeviceRequests {
        std::function<void()> accessReset;
        std::function<void()> sharingStopped;
        std::function<void(const std::string& url)> help;
        std::function<void()> stopControl;
    };
    void SetDeviceRequests(DeviceRequests requests) { m_requests = std::move(requests); }
    bool AccessDenied() const;

    // Streams: frames go from Process, so the stream's own frame step asks nothing.
    void CaptureDue(NetStream* stream) override;
    void Link(NetStream* stream) override;
    void Unlink(NetStream* stream) override;
    void RequestKeyframe(NetStream* stream) override;
    bool IsLinkedTo(const NetStream* stream) const;
    // The codec byte of the first publishing stream's settings; 4 (VP6) when none publishes.
    int32_t GetStreamCodec() const;
    // A linked stream's own settings record (its codec taken from the core's when it linked), or
    // none; the stream's encoder follows its codec from the next frame.
    CameraSettings* StreamSettings(const NetStream* stream);
    // The encoder made for a linked stream's codec, none before its first frame.
    VideoCompressor* StreamEncoder(const NetStream* stream);
    // The encoder of a codec id: the screen encoder (3), VP6 (4), H.264 (7), else Sorenson over
    // `window`. The caller holds the one reference.
    static VideoCompressor* CreateEncoder(CoreCamera* core, void* owner, int32_t codec, VideoCodecHost* kitHost,
                                          BandwidthWindow* window);

    // A linked stream ends its video: the next message sent to it is followed by a one-byte
    // message of the camera's codec id stamped `offsetMs` after it (none when not positive),
    // then the stream is let go.
    void CloseStreamVideo(const NetStream* stream, int32_t offsetMs);
    // Whether the screen's cursor data messages also say whether the shared window takes input
    // (the process's cursor-press option, which ScreenCamera.windowInteractivity sets).
    static void SetWindowInteractivity(bool on) { s_windowInteractivity.store(on); }
    static bool WindowInteractivity() { return s_windowInteractivity.load(); }

    // Video objects showing the camera: each new frame is drawn into them by Process.
    void AttachPreview(CameraPreview* preview);
    void DetachPreview(CameraPreview* preview);
    bool HasPreview(const CameraPreview* preview) const;

    // One player step of work: true when a new frame was delivered.
    bool Process();

private:
    friend class CameraPreview;
    // The attached previews, in the order they were attached.
    std::vector<CameraPreview*> Previews() const;
    // Compressors are counted: the link gives its reference back.
    struct ReleaseCompressor {
        void operator()(VideoCompressor* compressor) const { compressor->Release(); }
    };
    struct StreamLink {
        NetStream* stream = nullptr;
        CameraSettings settings;
        std::unique_ptr<BandwidthWindow> window;
        // Declared after the window the Sorenson encoder counts bytes in, so it goes first.
        std::unique_ptr<VideoCompressor, ReleaseCompressor> encoder;
        uint32_t lastStamp = 0;
        bool sent = false;
        // 0 open, 1 closing after its next message, 2 closed (let go at the end of the pass).
        int32_t closingState = 0;
        int32_t closingOffset = 0;
    };
    StreamLink* Find(const NetStream* stream);
    static bool Publishes(const NetStream* stream);
    // Whether the stream's connection link and its peer data flow (if any) take a frame now.
    static bool LinkTakesData(NetStream* stream);
    static bool SinkReady(NetStream* stream);
    // A frame no stream could take: each publishing stream whose link is full counts it dropped.
    void CountDroppedFrames();
    // Returns the activity decision, when one is made.
    bool ProcessFrameCore(bool* decided);
    void StartCapture();
    void StopCapture();
    void UpdateActivity(bool active);
    // The slot's frame as the top-first 32-bit picture encoders and videos take.
    bool ReadPicture(const CameraFrameBuffer* buffer);
    // Encodes the frame for one stream (an encoder of another codec is replaced first) and sends
    // what the encoder has finished; *measure: the encoder's similarity, when it gives one.
    void SendFrame(StreamLink& link, bool newFrame, int32_t* measure);
    void Send(StreamLink& link, TCMessage* message);
    bool EncodersBusy() const;
    bool DrawToVideos();
    // With loopback on, the videos show the frame as the local Sorenson encoder and decoder
    // pair gives it back (what a viewer of a Sorenson stream would see).
    bool DrawLoopbackToVideos();
    // The screen's cursor and caret reports to the publishing streams, at their periods.
    void SendCursorMessage();
    void SendCaretMessage();
    // One data message, encoded once, to every publishing stream on each stream's clock.
    void SendDataToStreams(const std::vector<std::shared_ptr<SolValue>>& values);
    void LetClosedStreamsGo();

    class KitHost final : public VideoCodecHost {
    public:
        std::mutex& KitMutex() override;
    };

    CoreCamera* m_core;
    std::function<void()> m_wake;  // set before the core knows the instance, then only read
    std::string m_name;
    int32_t m_index;
    uint32_t m_serial = 0;
    std::string m_identifier;
    bool m_usesDefault = false;
    const SecurityContext* m_securityContext = nullptr;
    bool m_capturing = false;
    bool m_activityState = false;
    // A change of activity state the listener has not been told yet.
    bool m_activityChanged = false;
    bool m_drewFrame = false;
    int64_t m_activityTime = 0;
    int64_t m_lastFrameTime = 0;
    int32_t m_activityLevel = -1;
    uint64_t m_modeGeneration = 0;
    RateHistory m_history;
    std::unique_ptr<VideoFrameInfo> m_frameInfo;
    std::function<void(bool)> m_onActivity;
    std::function<void()> m_onVideoFrame;
    std::function<bool()> m_onPrivacy;
    std::function<void(const FrameSize&)> m_onSize;
    std::function<void(const char*)> m_onStatus;
    // The size told last, and whether a pause of the screen was told.
    int32_t m_lastWidth = 0;
    int32_t m_lastHeight = 0;
    bool m_paused = false;
    // What the access check answered when frames were last wanted, and whether this pass asked.
    bool m_lastDenied = false;
    bool m_askedAccess = false;
    void ReportDeviceState(PlatformCamera* device);
    ScreenCursorListener m_onCursor;
    std::function<void(bool, uint32_t)> m_onDiag;
    struct SentVideo {
        bool keyFrame;
        uint32_t length;
    };
    std::vector<SentVideo> m_sentVideo;
    void DispatchScreenCursor();
    // The device's cursor when it is due (a period passed, and changed or 20 periods old); it
    // becomes the core's last cursor.
    bool TakeCursorState(PlatformCamera* device, CursorState* state);
    std::function<bool()> m_accessDenied;
    DeviceRequests m_requests;
    uint64_t m_lastDeviceEvents = 0;
    // Tick times before which no cursor or caret report is made (0: none made yet).
    int64_t m_nextCursorTime = 0;
    int64_t m_nextCaretTime = 0;
    static inline std::atomic<bool> s_windowInteractivity{false};
    void TakeDeviceRequests();
    KitHost m_kitHost;
    // The loopback pair, made while loopback is on and videos are attached. The window the
    // encoder counts bytes in goes last.
    struct Loopback {
        std::unique_ptr<BandwidthWindow> window;
        std::unique_ptr<VideoCompressor, ReleaseCompressor> encoder;
        VideoObject object;
    };
    std::unique_ptr<Loopback> m_loopback;
    std::vector<std::unique_ptr<StreamLink>> m_links;
    ObjectHandleList m_videos;
    // The current frame, 32-bit blue, green, red, alpha, top row first.
    std::vector<uint8_t> m_picture;
    std::vector<uint32_t> m_previewPixels;
};

// The Sorenson compressor's view of a frame description (settings at their defaults when none
// are set).
CameraFrameInfo SorensonFrame(const VideoFrameInfo& info);
