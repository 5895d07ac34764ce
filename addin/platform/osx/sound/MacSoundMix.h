// The output device of the process-wide mixer. On Linux it plays through PulseAudio; with no
// server it falls back to a null device that pulls at the device's pace on its own thread
// ("SoundRender") and can write what it pulled to a WAV file. Lock order: the mixer's sound lock,
// then the queue lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/sndmix/CoreSoundMix.h"

class MacSoundMix : public CoreSoundMix {
public:
    // Scripted: nothing pulls; the caller runs Render itself (for tests of the render step).
    enum class Output { Automatic, PulseAudio, Null, Scripted };

    // The mixer with this device, constructed whole (CoreSoundMix::Initialize has run); freed by
    // Destroy. `soundLock` is the core globals' sound lock.
    static MacSoundMix* Create(PlatformCriticalSection* soundLock, Output output = Output::Automatic);
    MacSoundMix(PlatformCriticalSection* soundLock, Output output);
    ~MacSoundMix() override;
    MacSoundMix(const MacSoundMix&) = delete;
    MacSoundMix& operator=(const MacSoundMix&) = delete;

    static constexpr int kBufferCount = 2;
    static constexpr int kBufferBytes = 4096;
    static constexpr uint32_t kRate = 44100;

    using CoreSoundMix::OpenDevice;
    bool WasSilent() override;
    void Destroy() override;
    bool OpenDevice(uint32_t format) override;
    void CloseDevice(int flag) override;
    void GetDeviceFormat(uint32_t* format, int32_t* bufferCount, int32_t* bufferBytes) override;
    void ShutdownDevice() override;
    bool IsDeviceOpen() override;
    void QueueBuffer(DeviceBufferHeader* header) override;

    // The null device writes what it pulls here (set before OpenDevice; empty for none).
    void SetWavPath(std::string path) { wavPath_ = std::move(path); }
    // Bytes pulled by the null device since it opened.
    uint64_t NullBytesRendered() const;
    // Waits until the null device pulled at least `bytes` bytes or `timeoutMs` passed.
    bool WaitNullBytes(uint64_t bytes, int timeoutMs) const;
    // Which output the open device uses.
    Output OpenOutput() const { return openOutput_; }
    // The PulseAudio sink the last open played on (set while opening; empty before).
    const std::string& OpenDeviceName() const { return openDeviceName_; }
    void SetOpenDeviceName(std::string name) { openDeviceName_ = std::move(name); }

    // The render step: fills `out` from the queue, refilling buffers that ran out. `silent`, when
    // given, becomes true when every byte was zero. Runs on the device's thread, inside the
    // collector's heap (nothing is touched but zeros when the heap may not be entered).
    void Render(uint8_t* out, size_t bytes, int32_t delayMs, bool* silent);

    struct Backend;

private:
    void RenderLocked(uint8_t* out, size_t bytes, int32_t delayMs, bool* silent);

    Output output_;
    Output openOutput_ = Output::Null;
    std::string openDeviceName_;
    DeviceBufferHeader* queueHead_ = nullptr;
    std::unique_ptr<std::recursive_mutex> queueLock_;
    std::unique_ptr<Backend> unit_;
    // Whether unit_ is set, for callers on any thread without the locks.
    std::atomic<bool> open_{false};
    bool lastRenderSilent_ = false;
    std::string wavPath_;
};

// Makes the core globals build the process-wide mixer as a MacSoundMix (PulseAudio, else the null
// device) on first use; whoever makes the players calls it once.
void InstallMacSoundMix();
