#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/TMutex.h"
#include "platform/TSafeThread.h"
#include "platformplayer/recorder/H264RecordingSettings.h"

class H264RecordingClient;
struct SwsContext;
struct x264_t;

// H.264 for MP4 recordings through x264: bottom-up BGRA frames of the stage go to I420 through
// libswscale and are encoded one at a time on the encoder's own thread; each picture's Annex-B
// output is split into configuration records and length-prefixed samples for the client.
class H264RecordingEncoder {
public:
    explicit H264RecordingEncoder(H264RecordingClient* client);
    ~H264RecordingEncoder();
    H264RecordingEncoder(const H264RecordingEncoder&) = delete;
    H264RecordingEncoder& operator=(const H264RecordingEncoder&) = delete;

    // False for settings the encoder refuses (no area, a profile other than baseline or main).
    bool Configure(const H264RecordingSettings& settings);
    // The encoded size: the settings' size rounded up to even numbers.
    int EncodedWidth() const { return (m_settings.width + 1) & ~1; }
    int EncodedHeight() const { return (m_settings.height + 1) & ~1; }
    // Takes the frame (width × height × bytesPerPixel bytes, last row first) unless one is still
    // waiting or being encoded.
    bool Submit(std::vector<uint8_t>&& frame, int64_t timestamp);
    bool IsBusy() const { return m_busy.load(); }
    // Encodes a frame still waiting, then stops the thread.
    // True from the hand-over of a frame until it is encoded.
    void WaitForEnd();

private:
    static void ThreadEntry(void* self);
    void EncodeLoop();
    void EncodePending();

    H264RecordingClient* m_client;
    H264RecordingSettings m_settings;
    x264_t* m_encoder = nullptr;
    SwsContext* m_scaler = nullptr;
    struct Picture;
    Picture* m_picture = nullptr;
    int64_t m_frameNumber = 0;
    TSafeThread m_thread;
    TMutex m_lock;
    std::atomic<bool> m_busy{false};
    std::vector<uint8_t> m_pendingFrame;
    std::vector<uint8_t> m_padded;
    int64_t m_pendingTime = 0;
    bool m_hasPending = false;
};
