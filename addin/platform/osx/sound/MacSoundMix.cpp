#include "MacSoundMix.h"

#include "audiodevices/PulseRuntimeFolder.h"

#include <pthread.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "MacAudioDeviceManager.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/HeapEnterFrame.h"
#include "vm/memory/MemProtectScope.h"

namespace {
constexpr uint32_t kRates[4] = {5512, 11025, 22050, 44100};

uint32_t RateOf(uint32_t format) { return kRates[(format >> 2) & 3]; }
uint32_t ChannelsOf(uint32_t format) { return (format & 1) ? 2 : 1; }
uint32_t BitsOf(uint32_t format) { return (format & 2) ? 16 : 8; }
uint32_t BytesPerFrame(uint32_t format) { return ChannelsOf(format) * BitsOf(format) / 8; }

void PutLe(uint8_t* p, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

struct MacSoundMix::Backend {
    virtual ~Backend() = default;
    // Renders go to the mixer only while the device holds this backend; before that (while
    // opening, when the caller may hold the sound lock) and while stopping they output zeros.
    std::atomic<bool> live{false};
    void Pull(MacSoundMix* owner, uint8_t* out, size_t bytes, int32_t delayMs) {
        if (live.load(std::memory_order_acquire)) {
            owner->Render(out, bytes, delayMs, nullptr);
        } else {
            std::memset(out, 0, bytes);
        }
    }
    virtual bool Start(uint32_t format) = 0;
    // Waits for a running render to end; no render starts afterwards.
    virtual void Stop() = 0;
};

namespace {
// PulseAudio: a playback stream whose write requests run the render step on libpulse's loop thread.
class PulseBackend : public MacSoundMix::Backend {
public:
    explicit PulseBackend(MacSoundMix* owner) : owner_(owner) {}
    ~PulseBackend() override { Stop(); }

    bool Start(uint32_t format) override {
        // What libpulse makes for a process without a runtime folder does not outlive the process.
        CPulseRuntimeFolder::watchFromHere();
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return false;
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Quenth");
        if (!context_) return false;
        pa_context_set_state_callback(context_, &PulseBackend::Signal, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        pa_threaded_mainloop_lock(loop_);
        if (pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_unlock(loop_);
            return false;
        }
        started_ = true;
        bool ok = WaitContext() && OpenStream(format);
        pa_threaded_mainloop_unlock(loop_);
        return ok;
    }

    void Stop() override {
        if (loop_ && started_) {
            pa_threaded_mainloop_lock(loop_);
            if (stream_) {
                pa_stream_set_write_callback(stream_, nullptr, nullptr);
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                pa_stream_disconnect(stream_);
            }
            if (context_) {
                pa_context_set_state_callback(context_, nullptr, nullptr);
                pa_context_disconnect(context_);
            }
            pa_threaded_mainloop_unlock(loop_);
            pa_threaded_mainloop_stop(loop_);
            started_ = false;
        }
        if (stream_) pa_stream_unref(stream_);
        if (context_) pa_context_unref(context_);
        if (loop_) pa_threaded_mainloop_free(loop_);
        stream_ = nullptr;
        context_ = nullptr;
        loop_ = nullptr;
    }

private:
    static void Signal(pa_context*, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseBackend*>(self)->loop_, 0);
    }
    static void SignalStream(pa_stream*, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseBackend*>(self)->loop_, 0);
    }

    bool WaitContext() {
        for (;;) {
            pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) return true;
            if (!PA_CONTEXT_IS_GOOD(state)) return false;
            pa_threaded_mainloop_wait(loop_);
        }
    }

    // The stream on the device the manager chose; a choice the server refuses is logged and the
    // server's default plays instead.
    bool OpenStream(uint32_t format) {
        const std::string device = MacAudioDeviceManager::GetOutputDevice();
        if (ConnectStream(format, device.empty() ? nullptr : device.c_str())) return true;
        if (device.empty() || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return false;
        PlayerTrace("MacSoundMix: Failed to select audio output device!? error=%d\n", pa_context_errno(context_));
        return ConnectStream(format, nullptr);
    }

    bool ConnectStream(uint32_t format, const char* device) {
        pa_sample_spec sampleFormat{};
        sampleFormat.format = BitsOf(format) == 16 ? PA_SAMPLE_S16LE : PA_SAMPLE_U8;
        sampleFormat.rate = RateOf(format);
        sampleFormat.channels = static_cast<uint8_t>(ChannelsOf(format));
        stream_ = pa_stream_new(context_, "Sound", &sampleFormat, nullptr);
        if (!stream_) return false;
        pa_stream_set_state_callback(stream_, &PulseBackend::SignalStream, this);
        pa_stream_set_write_callback(stream_, &PulseBackend::Write, this);
        pa_buffer_attr attr{};
        attr.maxlength = std::numeric_limits<uint32_t>::max();
        attr.tlength = 2 * MacSoundMix::kBufferBytes;
        attr.prebuf = std::numeric_limits<uint32_t>::max();
        attr.minreq = std::numeric_limits<uint32_t>::max();
        attr.fragsize = std::numeric_limits<uint32_t>::max();
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                    PA_STREAM_INTERPOLATE_TIMING);
        bool ready = pa_stream_connect_playback(stream_, device, &attr, flags, nullptr, nullptr) >= 0;
        while (ready) {
            pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state))
                ready = false;
            else
                pa_threaded_mainloop_wait(loop_);
        }
        if (ready) {
            const char* name = pa_stream_get_device_name(stream_);
            owner_->SetOpenDeviceName(name != nullptr ? name : "");
            return true;
        }
        // A stream that never became ready is dropped, so that the next one can be tried.
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
        return false;
    }

    static void Write(pa_stream* stream, size_t bytes, void* context) {
        auto* self = static_cast<PulseBackend*>(context);
        void* data = nullptr;
        size_t length = bytes;
        if (pa_stream_begin_write(stream, &data, &length) < 0 || !data) return;
        // Until this render is heard: what the server still holds.
        pa_usec_t latency = 0;
        int negative = 0;
        int32_t delayMs = 0;
        if (pa_stream_get_latency(stream, &latency, &negative) == 0 && !negative) {
            delayMs = static_cast<int32_t>(std::min<pa_usec_t>(latency / 1000, std::numeric_limits<int32_t>::max()));
        }
        self->Pull(self->owner_, static_cast<uint8_t*>(data), length, delayMs);
        pa_stream_write(stream, data, length, nullptr, 0, PA_SEEK_RELATIVE);
    }

    MacSoundMix* owner_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool started_ = false;
};

class ScriptedBackend : public MacSoundMix::Backend {
public:
    bool Start(uint32_t) override { return true; }
    void Stop() override {}
};

// No server: pulls one device buffer per buffer period on its own thread.
class NullBackend : public MacSoundMix::Backend {
public:
    NullBackend(MacSoundMix* owner, std::string wavPath) : owner_(owner), wavPath_(std::move(wavPath)) {}
    ~NullBackend() override { Stop(); }

    bool Start(uint32_t format) override {
        format_ = format;
        if (!wavPath_.empty()) {
            wav_ = std::fopen(wavPath_.c_str(), "wb");
            if (!wav_) return false;
            WriteWavHeader();
        }
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    void Stop() override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        if (wav_) {
            WriteWavHeader();
            std::fclose(wav_);
            wav_ = nullptr;
        }
    }

    uint64_t Rendered() const {
        std::lock_guard<std::mutex> hold(lock_);
        return rendered_;
    }

    bool WaitRendered(uint64_t bytes, int timeoutMs) const {
        std::unique_lock<std::mutex> hold(lock_);
        return rendered_wake_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return rendered_ >= bytes; });
    }

private:
    void WriteWavHeader() {
        uint8_t h[44];
        uint32_t dataBytes = static_cast<uint32_t>(std::min<uint64_t>(rendered_, 0xFFFFFFFFu - 36));
        uint32_t frameBytes = BytesPerFrame(format_);
        std::memcpy(h, "RIFF", 4);
        PutLe(h + 4, 36 + dataBytes, 4);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        PutLe(h + 16, 16, 4);
        PutLe(h + 20, 1, 2);
        PutLe(h + 22, ChannelsOf(format_), 2);
        PutLe(h + 24, RateOf(format_), 4);
        PutLe(h + 28, RateOf(format_) * frameBytes, 4);
        PutLe(h + 32, frameBytes, 2);
        PutLe(h + 34, BitsOf(format_), 2);
        std::memcpy(h + 36, "data", 4);
        PutLe(h + 40, dataBytes, 4);
        std::fseek(wav_, 0, SEEK_SET);
        std::fwrite(h, 1, sizeof h, wav_);
        std::fseek(wav_, 0, SEEK_END);
    }

    void Run() {
        pthread_setname_np(pthread_self(), "SoundRender");
        std::vector<uint8_t> out(MacSoundMix::kBufferBytes);
        const auto period = std::chrono::microseconds(1000000LL * MacSoundMix::kBufferBytes /
                                                      (RateOf(format_) * BytesPerFrame(format_)));
        const auto delayMs = static_cast<int32_t>(period.count() / 1000);
        auto due = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> hold(lock_);
        while (!stopping_) {
            hold.unlock();
            Pull(owner_, out.data(), out.size(), delayMs);
            if (wav_) std::fwrite(out.data(), 1, out.size(), wav_);
            hold.lock();
            rendered_ += out.size();
            rendered_wake_.notify_all();
            due += period;
            wake_.wait_until(hold, due, [&] { return stopping_; });
        }
    }

    MacSoundMix* owner_;
    std::string wavPath_;
    uint32_t format_ = 0xF;
    std::FILE* wav_ = nullptr;
    std::thread thread_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    mutable std::condition_variable rendered_wake_;
    bool stopping_ = false;
    uint64_t rendered_ = 0;
};
}  // namespace

void InstallMacSoundMix() {
    CoreGlobals::s_hooks.makeSoundMix = [](PlatformCriticalSection* soundLock) -> CoreSoundMix* {
        return MacSoundMix::Create(soundLock);
    };
}

MacSoundMix* MacSoundMix::Create(PlatformCriticalSection* soundLock, Output output) {
    auto* mix = new MacSoundMix(soundLock, output);
    mix->Initialize();
    return mix;
}

MacSoundMix::MacSoundMix(PlatformCriticalSection* soundLock, Output output)
    : CoreSoundMix(soundLock), output_(output) {}

MacSoundMix::~MacSoundMix() {
    // The render thread calls back into this object: it stops before the object goes.
    CloseDevice(0);
}

void MacSoundMix::Destroy() { delete this; }

bool MacSoundMix::WasSilent() { return lastRenderSilent_; }

bool MacSoundMix::IsDeviceOpen() { return open_.load(std::memory_order_acquire); }

void MacSoundMix::GetDeviceFormat(uint32_t* format, int32_t* bufferCount, int32_t* bufferBytes) {
    *format = (*format & 0xFFF0) | 0xF;
    *bufferCount = kBufferCount;
    *bufferBytes = kBufferBytes;
    unit_.reset();
    open_.store(false, std::memory_order_release);
    queueHead_ = nullptr;
    lastRenderSilent_ = false;
    queueLock_ = std::make_unique<std::recursive_mutex>();
}

void MacSoundMix::QueueBuffer(DeviceBufferHeader* header) {
    std::lock_guard<std::recursive_mutex> hold(*queueLock_);
    header->next = nullptr;
    header->consumed = 0;
    DeviceBufferHeader** tail = &queueHead_;
    while (*tail) tail = &(*tail)->next;
    *tail = header;
}

bool MacSoundMix::OpenDevice(uint32_t format) {
    if (!queueLock_) queueLock_ = std::make_unique<std::recursive_mutex>();
    // Every scratch buffer exists before the render thread needs one.
    PreallocateScratch();
    std::unique_ptr<Backend> unit;
    Output chosen = Output::Null;
    if (output_ == Output::Scripted) {
        unit = std::make_unique<ScriptedBackend>();
        chosen = Output::Scripted;
    } else if (output_ != Output::Null) {
        unit = std::make_unique<PulseBackend>(this);
        chosen = Output::PulseAudio;
        if (!unit->Start(format)) {
            unit.reset();
            if (output_ == Output::PulseAudio) return false;
        }
    }
    if (!unit) {
        unit = std::make_unique<NullBackend>(this, wavPath_);
        chosen = Output::Null;
        if (!unit->Start(format)) return false;
    }
    LockSound();
    {
        std::lock_guard<std::recursive_mutex> hold(*queueLock_);
        queueHead_ = nullptr;
        unit_ = std::move(unit);
        unit_->live.store(true, std::memory_order_release);
        open_.store(true, std::memory_order_release);
        openOutput_ = chosen;
    }
    UnlockSound();
    // Until buffer 0 is queued the render finds an empty queue and outputs zeros.
    LockSound();
    FillBuffer(0, true);
    UnlockSound();
    return true;
}

void MacSoundMix::CloseDevice(int /*flag*/) {
    std::unique_ptr<Backend> old;
    LockSound();
    if (queueLock_) {
        std::lock_guard<std::recursive_mutex> hold(*queueLock_);
        queueHead_ = nullptr;
        old = std::move(unit_);
        open_.store(false, std::memory_order_release);
        if (old) old->live.store(false, std::memory_order_release);
    }
    UnlockSound();
    // Stopping waits for a running render, which takes both locks.
    if (old) old->Stop();
}

void MacSoundMix::ShutdownDevice() {
    CloseDevice(0);
    queueLock_.reset();
}

uint64_t MacSoundMix::NullBytesRendered() const {
    auto* null = dynamic_cast<NullBackend*>(unit_.get());
    return null ? null->Rendered() : 0;
}

bool MacSoundMix::WaitNullBytes(uint64_t bytes, int timeoutMs) const {
    auto* null = dynamic_cast<NullBackend*>(unit_.get());
    return null && null->WaitRendered(bytes, timeoutMs);
}

void MacSoundMix::Render(uint8_t* out, size_t bytes, int32_t delayMs, bool* silent) {
    if (!queueLock_) {
        // Shut down: no queue and nothing to mix.
        std::memset(out, 0, bytes);
        if (silent) *silent = true;
        return;
    }
    bool entered = zvm::runInHeap([&] {
        // Taken with the heap entry's bookkeeping, so that an out-of-memory abort gives the sound
        // lock back; no object with a destructor lives in here.
        LockSound();
        queueLock_->lock();
        RenderLocked(out, bytes, delayMs, silent);
        queueLock_->unlock();
        UnlockSound();
    });
    if (!entered) {
        // The heap may not be entered (none, or aborted): nothing is mixed and the output is
        // silence rather than whatever the output buffer held.
        std::memset(out, 0, bytes);
        if (silent) *silent = true;
    }
}

void MacSoundMix::RenderLocked(uint8_t* out, size_t bytes, int32_t delayMs, bool* silent) {
    if (!unit_) {
        std::memset(out, 0, bytes);
        if (silent) *silent = true;
        return;
    }
    bool allZero = true;
    size_t done = 0;
    while (done < bytes) {
        DeviceBufferHeader* head = queueHead_;
        if (head && head->consumed >= head->length) {
            queueHead_ = head->next;
            // The mix happens here and re-queues the buffer.
            SetBufferDue(head->index, delayMs);
            FillBuffer(head->index, false);
            head = queueHead_;
        }
        if (!head) {
            std::memset(out + done, 0, bytes - done);
            break;
        }
        size_t n = std::min<size_t>(static_cast<size_t>(head->length - head->consumed), bytes - done);
        const uint8_t* from = head->data + head->consumed;
        for (size_t i = 0; i < n && allZero; ++i) allZero = from[i] == 0;
        std::memcpy(out + done, from, n);
        head->consumed += static_cast<int32_t>(n);
        done += n;
    }
    lastRenderSilent_ = allZero;
    if (silent) *silent = allZero;
}
