// The output device of the process-wide mixer. On Linux it plays through PulseAudio; with no
// server it falls back to a null device that pulls at the device's pace on its own thread
// ("SoundRender") and can write what it pulled to a WAV file. Lock order: the mixer's sound lock,
// then the queue lock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// One device buffer; buffers wait in the device's queue linked through next.
struct DeviceBufferHeader {
    DeviceBufferHeader* next = nullptr;
    int index = 0;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t consumed = 0;
};

// What the device asks of the mixer from its render thread.
class SoundDeviceMixer {
public:
    virtual ~SoundDeviceMixer() = default;
    // The recursive sound lock of the core globals.
    virtual void LockSound() = 0;
    virtual void UnlockSound() = 0;
    // Buffer `index` is heard in `delayMs` milliseconds.
    virtual void SetBufferDue(int index, int32_t delayMs) = 0;
    // Mixes buffer `index` (or silence) and queues it again.
    virtual void FillBuffer(int index, bool silence) = 0;
};

class MacSoundMix {
public:
    // Scripted: nothing pulls; the caller runs Render itself (for tests of the render step).
    enum class Output { Automatic, PulseAudio, Null, Scripted };

    explicit MacSoundMix(SoundDeviceMixer* mixer, Output output = Output::Automatic);
    ~MacSoundMix();
    MacSoundMix(const MacSoundMix&) = delete;
    MacSoundMix& operator=(const MacSoundMix&) = delete;

    static constexpr int kBufferCount = 2;
    static constexpr int kBufferBytes = 4096;
    static constexpr uint32_t kRate = 44100;

    bool WasSilent() const;
    bool OpenDevice(uint32_t format);
    void CloseDevice(int flag);
    void GetDeviceFormat(uint32_t* format, int* bufferCount, int* bufferBytes);
    void ShutdownDevice();
    bool IsDeviceOpen() const;
    void QueueBuffer(DeviceBufferHeader* header);

    // The null device writes what it pulls here (set before OpenDevice; empty for none).
    void SetWavPath(std::string path) { wavPath_ = std::move(path); }
    // Bytes pulled by the null device since it opened.
    uint64_t NullBytesRendered() const;
    // Waits until the null device pulled at least `bytes` bytes or `timeoutMs` passed.
    bool WaitNullBytes(uint64_t bytes, int timeoutMs) const;
    // Which output the open device uses.
    Output OpenOutput() const { return openOutput_; }

    // The render step: fills `out` from the queue, refilling buffers that ran out. `silent`, when
    // given, becomes true when every byte was zero. Runs on the device's thread.
    void Render(uint8_t* out, size_t bytes, int32_t delayMs, bool* silent);

    struct Backend;

private:
    SoundDeviceMixer* mixer_;
    Output output_;
    Output openOutput_ = Output::Null;
    DeviceBufferHeader* queueHead_ = nullptr;
    std::unique_ptr<std::recursive_mutex> queueLock_;
    std::unique_ptr<Backend> unit_;
    bool lastRenderSilent_ = false;
    std::string wavPath_;
};
