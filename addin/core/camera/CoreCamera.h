#pragma once
// The process-wide core of one capture device: the settings script sets, the native mode chosen
// for them, the device started while some player captures, the frame limiter, and a ring of two
// frame slots taken without waiting (0 free, -1 being written, n > 0 read by n readers).
//
// Threads: settings and capture control on the main thread under the core lock; OnFrame on the
// device's capture thread holds only its write slot; encoder threads read the current slot as
// readers. Lock order: the core lock, then the clients lock (OnFrame takes the clients lock
// alone); a slot is never waited for except while buffers are freed or made.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Settings/ProcessSettings.h"
#include "core/TMutex.h"
#include "core/camera/CameraFrameBuffer.h"
#include "core/camera/CameraSettings.h"
#include "core/camera/CaptureMode.h"
#include "core/camera/PlatformCamera.h"
#include "core/camera/RateHistory.h"

// What the core wakes when a frame came: one player's use of the device.
class CoreCameraClient {
public:
    virtual ~CoreCameraClient() = default;
    // On the capture thread; must not take the core lock.
    virtual void WakePlayer() = 0;
};

class CoreCamera {
public:
    static constexpr int32_t kMaxSide = 1920;
    static constexpr double kMaxFps = 60;
    static constexpr int32_t kSlots = 2;
    static constexpr int32_t kPixelFormat24 = 3;

    explicit CoreCamera(std::string identifier);
    ~CoreCamera();
    CoreCamera(const CoreCamera&) = delete;
    CoreCamera& operator=(const CoreCamera&) = delete;

    // Binds the device and applies the default settings.
    void AttachDevice(PlatformCamera* device);

    void SetMode(int32_t width, int32_t height, bool favorArea, double fps);
    void SetQuality(int32_t bandwidth, int32_t quality);
    void SetMotionLevel(int32_t level, int32_t timeout);
    void SetKeyFrameInterval(int32_t interval);
    void SetLoopback(bool loopback);
    void SetCursorVisible(bool visible);
    // A codec by its script name; unknown names keep the codec; the administrator may force one.
    void SetCodec(const char* name);
    // The accuracy step for a value (only logged).
    static int32_t SetAccuracy(int32_t value);
    bool IsScreen() const;

    // Instances start (+1), stop (-1) or re-apply (0) their use; the device runs while any uses it.
    void AddUsers(int32_t delta);
    void SetBufferCount(int32_t count);
    int32_t CurrentSlot() const;

    // The device's capture thread: one frame ready. True when it was taken into the ring.
    bool OnFrame(int32_t value);

    // A scoped try-take of one ring slot; acquired says whether the holder may touch it.
    class SlotLock {
    public:
        SlotLock(CoreCamera* core, bool writer, int32_t slot);
        ~SlotLock();
        SlotLock(const SlotLock&) = delete;
        SlotLock& operator=(const SlotLock&) = delete;
        bool acquired() const { return m_acquired; }
        CameraFrameBuffer* buffer() const;

    private:
        CoreCamera* m_core;
        bool m_writer;
        int32_t m_slot;
        bool m_acquired = false;
    };

    // Whatever keeps this pointer (camera instances, the encoders made for them) holds the core,
    // so a device refresh that displaced its device can tell whether it may free it. Any thread.
    void AddHolder() { m_holders.fetch_add(1); }
    void RemoveHolder();
    int32_t holders() const { return m_holders.load(); }

    void AddClient(CoreCameraClient* client);
    void RemoveClient(CoreCameraClient* client);

    TMutex& lock() { return m_lock; }
    const std::string& name() const { return m_name; }
    CameraSettings& settings() { return m_settings; }
    const CameraSettings& settings() const { return m_settings; }
    PlatformCamera* device() const { return m_device; }
    CaptureModeList& modes() { return m_modes; }
    const std::optional<CaptureMode>& nativeMode() const { return m_nativeMode; }
    bool capturing() const { return m_capturing; }
    int32_t users() const { return m_users; }
    uint64_t modeGeneration() const { return m_modeGeneration; }
    int32_t width() const { return m_width.load(); }
    int32_t height() const { return m_height.load(); }
    int32_t rowPadding() const { return m_rowPadding.load(); }
    // Bytes of one stored row.
    int32_t RowBytes() const { return width() * 3 + rowPadding(); }
    double fps() const { return m_fps.load(); }
    void SetFps(double fps) {
        m_fps = fps;
        m_captureFps = fps;
    }
    double captureFps() const { return m_captureFps.load(); }
    // Milliseconds the VP6 compressor took for its last frame (0 until it ran); the screen grab
    // leaves that much less of its period to sleep.
    int32_t lastCompressionTime() const { return m_lastCompressionTime.load(); }
    void SetLastCompressionTime(int32_t ms) { m_lastCompressionTime = ms; }
    bool favorArea() const { return m_favorArea; }
    int64_t lastFrameTime() const { return m_lastFrameTime.load(); }
    int32_t pixelFormat() const { return m_pixelFormat; }
    int32_t SlotState(int32_t slot) const { return m_slotStates[slot].load(); }
    // Frames copied into the ring (the frame counter encoders compare).
    uint32_t framesCopied() const { return m_framesCopied.load(); }
    const RateHistory& history() const { return m_history; }
    EncoderSettings* adminSettings() const { return m_admin; }
    void SetAdminSettingsForTesting(EncoderSettings* admin) { m_admin = admin; }

    // Screen capture: the cursor and caret reports.
    double cursorPeriod = 500;
    std::string cursorDataMessage;
    CursorState lastCursor;
    double caretPeriod = 0;
    CaretState lastCaret;

private:
    void StartCapture();
    void StopCapture(bool keepBuffers);
    // Every slot gets a buffer of `size` bytes (none below 1).
    void AllocateBuffers(int64_t size);
    void FreeBuffers();
    // Takes a slot as writer, yielding while readers finish (only to free or make buffers).
    void TakeSlotForBuffers(int32_t slot);
    bool TryTakeSlot(int32_t slot, bool writer);
    void GiveBackSlot(int32_t slot, bool writer);
    // The frame's size changed: the ring is made anew for it while both slots are held.
    bool Resize(int32_t writeSlot, int32_t newWidth, int32_t newHeight);
    void WakeClients();
    bool FrameInHeap(int32_t value);

    TMutex m_lock;
    std::string m_name;
    bool m_capturing = false;
    CameraSettings m_settings;
    int32_t m_users = 0;
    std::atomic<int32_t> m_holders{0};
    uint64_t m_modeGeneration = 0;
    CaptureModeList m_modes;
    std::optional<CaptureMode> m_nativeMode;
    std::atomic<int32_t> m_width{-1};
    std::atomic<int32_t> m_height{-1};
    std::atomic<double> m_fps{-1.0};
    bool m_favorArea = false;
    std::atomic<double> m_captureFps{0};
    std::atomic<int32_t> m_lastCompressionTime{0};
    RateHistory m_history;
    std::atomic<int64_t> m_lastFrameTime{0};
    std::atomic<int32_t> m_rowPadding{0};
    std::unique_ptr<CameraFrameBuffer> m_buffers[kSlots];
    int32_t m_pixelFormat = kPixelFormat24;
    std::atomic<bool> m_buffersValid{true};
    std::atomic<int32_t> m_slotStates[kSlots] = {0, 0};
    std::atomic<uint8_t> m_currentSlot{0};
    std::atomic<uint32_t> m_framesCopied{0};
    PlatformCamera* m_device = nullptr;
    std::mutex m_clientsLock;
    std::vector<CoreCameraClient*> m_clients;  // newest first
    std::atomic<int32_t> m_bufferCount{kSlots};
    EncoderSettings* m_admin;
};
