#include "core/camera/CoreCamera.h"

#include <sched.h>
#include <strings.h>

#include <algorithm>
#include <cmath>

#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kDefaultWidth = 160;
constexpr int32_t kDefaultHeight = 120;
constexpr double kDefaultFps = 15;
constexpr int32_t kDefaultBandwidth = 16384;
constexpr int32_t kDefaultMotionLevel = 50;
constexpr int32_t kDefaultMotionTimeout = 2000;
constexpr int32_t kDefaultKeyFrameInterval = 15;
constexpr int32_t kMaxKeyFrameInterval = 300;
constexpr int32_t kMaxLevel = 100;
constexpr uint64_t kMaxBufferBytes = 4294967294ull;

// Bytes that bring a row of `width` 24-bit pixels to a multiple of 4.
int32_t PaddingFor(int32_t width) {
    const int32_t row = width * 3;
    return ((row + 3) & ~3) - row;
}

}  // namespace

CoreCamera::CoreCamera(std::string identifier) : m_name(std::move(identifier)), m_admin(&ProcessEncoderSettings()) {}

CoreCamera::~CoreCamera() {
    ZORVEL_ASSERT(!m_capturing && m_users == 0 && m_holders.load() == 0);
    for (auto& buffer : m_buffers) buffer.reset();
}

void CoreCamera::AttachDevice(PlatformCamera* device) {
    m_device = device;
    m_settings.keyFrameInterval = kDefaultKeyFrameInterval;
    SetMode(kDefaultWidth, kDefaultHeight, true, kDefaultFps);
    SetQuality(kDefaultBandwidth, 0);
    SetMotionLevel(kDefaultMotionLevel, -1);
    SetKeyFrameInterval(kDefaultKeyFrameInterval);
    SetLoopback(false);
    device->OnAttached();
    device->ReleaseCaptureResources();
}

void CoreCamera::SetMode(int32_t width, int32_t height, bool favorArea, double fps) {
    TMutexLocker hold(&m_lock);
    StopCapture(true);
    ++m_modeGeneration;
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width > kMaxSide) {
        height = static_cast<int32_t>(static_cast<float>(height) *
                                      (static_cast<float>(kMaxSide) / static_cast<float>(width)));
        width = kMaxSide;
    }
    if (height > kMaxSide) {
        width = static_cast<int32_t>(static_cast<float>(width) *
                                     (static_cast<float>(kMaxSide) / static_cast<float>(height)));
        height = kMaxSide;
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    fps = std::isnan(fps) ? 0 : std::clamp(fps, 0.0, kMaxFps);
    CaptureMode request{width, height, static_cast<int32_t>(fps + 0.5), static_cast<uint8_t>(favorArea ? 1 : 0), 0};
    if (m_device == nullptr) return;
    m_device->AddCaptureMode(request);
    m_favorArea = favorArea;
    m_history.Clear();
    const int32_t index = ChooseCaptureMode(m_modes, request);
    if (index < 0) return;
    const CaptureMode chosen = m_modes[static_cast<size_t>(index)];
    const bool screen = IsScreen();
    int32_t newWidth = m_width, newHeight = m_height;
    if (!screen) {
        const CroppedSize cropped = CropToAspect(chosen, request);
        if (cropped.width > width) {
            newWidth = width;
            newHeight = height;
        } else {
            newWidth = cropped.width;
            newHeight = cropped.height;
        }
    }
    double newFps;
    if (m_settings.codec == kCodecVp6) {
        newFps = fps;
        if (screen && m_admin->ssUseVP6 && m_admin->ssFps > 0) newFps = m_admin->ssFps;
        if (!screen && m_admin->cameraUseVP6 && m_admin->cameraFps > 0) newFps = m_admin->cameraFps;
    } else if (m_settings.codec == kCodecH264) {
        newFps = fps;
        if (screen && m_admin->ssUseH264 && m_admin->ssFps > 0) newFps = m_admin->ssFps;
    } else {
        newFps = std::min(static_cast<double>(chosen.fps), fps);
    }
    SetFps(newFps);
    m_nativeMode = m_device->CreateNativeMode(chosen, newWidth, newHeight);
    m_width = newWidth;
    m_height = newHeight;
}

void CoreCamera::SetQuality(int32_t bandwidth, int32_t quality) {
    TMutexLocker hold(&m_lock);
    quality = std::clamp(quality, 0, kMaxLevel);
    if (quality != 0 || bandwidth > 0) {
        m_settings.bandwidth = std::max(bandwidth, 0);
        m_settings.quality = quality;
    }
}

void CoreCamera::SetMotionLevel(int32_t level, int32_t timeout) {
    TMutexLocker hold(&m_lock);
    m_settings.motionLevel = std::clamp(level, 0, kMaxLevel);
    if (timeout == -1) {
        timeout = kDefaultMotionTimeout;
    } else if (timeout < -1) {
        timeout = 0;
    }
    m_settings.motionTimeout = timeout;
}

void CoreCamera::SetKeyFrameInterval(int32_t interval) {
    TMutexLocker hold(&m_lock);
    m_settings.keyFrameInterval = std::clamp(interval, 1, kMaxKeyFrameInterval);
}

void CoreCamera::SetLoopback(bool loopback) {
    TMutexLocker hold(&m_lock);
    m_settings.loopback = loopback;
}

void CoreCamera::SetCursorVisible(bool visible) {
    TMutexLocker hold(&m_lock);
    m_settings.cursorVisible = visible;
}

void CoreCamera::SetCodec(const char* name) {
    TMutexLocker hold(&m_lock);
    struct Named {
        const char* name;
        uint8_t codec;
    };
    static constexpr Named kNames[] = {{"lossless", kCodecScreen}, {"screen", kCodecScreen}, {"screen2", kCodecScreen2},
                                       {"video", kCodecSorenson},  {"vp6", kCodecVp6},       {"h264", kCodecH264}};
    if (name != nullptr) {
        for (const Named& named : kNames) {
            if (strcasecmp(name, named.name) == 0) m_settings.codec = named.codec;
        }
    }
    if (m_admin->ssUseVP6) m_settings.codec = kCodecVp6;
    if (m_admin->ssUseH264) m_settings.codec = kCodecH264;
}

int32_t CoreCamera::SetAccuracy(int32_t value) {
    int32_t step;
    if (value >= 95) {
        step = 2;
    } else if (value >= 80) {
        step = 4;
    } else if (value >= 40) {
        step = 8;
    } else if (value >= 20) {
        step = 16;
    } else if (value >= 10) {
        step = 32;
    } else if (value >= 0) {
        step = 64;
    } else {
        step = 16;
    }
    PlayerTrace("Camera.setQuality accuracy = %d\n", step);
    return step;
}

bool CoreCamera::IsScreen() const { return m_device != nullptr && m_device->IsScreenKind(); }

void CoreCamera::RemoveHolder() {
    const int32_t was = m_holders.fetch_sub(1);
    ZORVEL_ASSERT(was > 0);
}

void CoreCamera::AddUsers(int32_t delta) {
    TMutexLocker hold(&m_lock);
    m_users += delta;
    ZORVEL_ASSERT(m_users >= 0);
    if (m_modes.empty()) return;
    if (m_users < 1) {
        StopCapture(false);
    } else {
        StartCapture();
    }
}

void CoreCamera::StartCapture() {
    if (m_capturing || m_device == nullptr) return;
    m_device->PrepareCapture();
    m_history.Clear();
    // Rows of the mode in effect; the ring is sized for 32-bit rows so any padding fits.
    m_rowPadding = PaddingFor(std::max(m_width.load(), 0));
    FreeBuffers();
    AllocateBuffers(int64_t{m_width} * m_height * 4);
    lastCursor = CursorState{};
    m_device->StartCapture();
    m_capturing = true;
}

void CoreCamera::StopCapture(bool keepBuffers) {
    if (!m_capturing) return;
    m_capturing = false;
    if (IsScreen()) {
        // The grab thread may be waiting for the core lock.
        const uint32_t holds = m_lock.holdCount();
        for (uint32_t i = 0; i < holds; ++i) m_lock.GiveBack();
        m_device->StopCapture(keepBuffers);
        for (uint32_t i = 0; i < holds; ++i) m_lock.Take();
    } else {
        m_device->StopCapture(keepBuffers);
    }
    if (!keepBuffers) FreeBuffers();
    m_device->ReleaseCaptureResources();
}

void CoreCamera::SetBufferCount(int32_t count) {
    ZORVEL_ASSERT(m_bufferCount <= kSlots);
    m_bufferCount = std::clamp(count, 1, kSlots);
}

int32_t CoreCamera::CurrentSlot() const { return m_bufferCount == 1 ? 0 : m_currentSlot.load(); }

bool CoreCamera::TryTakeSlot(int32_t slot, bool writer) {
    std::atomic<int32_t>& state = m_slotStates[slot];
    int32_t seen = state.load(std::memory_order_acquire);
    for (;;) {
        if (seen < -1) {
            ZORVEL_ASSERT_FAILED();
            return false;
        }
        if (seen == -1 || (writer && seen > 0)) return false;
        const int32_t next = writer ? -1 : seen + 1;
        if (state.compare_exchange_weak(seen, next, std::memory_order_acq_rel, std::memory_order_acquire)) return true;
    }
}

void CoreCamera::GiveBackSlot(int32_t slot, bool writer) {
    std::atomic<int32_t>& state = m_slotStates[slot];
    if (writer) {
        int32_t expected = -1;
        if (!state.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) ZORVEL_ASSERT_FAILED();
        return;
    }
    int32_t seen = state.load(std::memory_order_acquire);
    for (;;) {
        if (seen < 1) {
            ZORVEL_ASSERT_FAILED();
            return;
        }
        if (state.compare_exchange_weak(seen, seen - 1, std::memory_order_acq_rel, std::memory_order_acquire)) return;
    }
}

void CoreCamera::TakeSlotForBuffers(int32_t slot) {
    while (!TryTakeSlot(slot, true)) sched_yield();
}

void CoreCamera::AllocateBuffers(int64_t size) {
    for (int32_t slot = 0; slot < m_bufferCount; ++slot) {
        TakeSlotForBuffers(slot);
        ZORVEL_ASSERT(m_buffers[slot] == nullptr);
        auto buffer = std::make_unique<CameraFrameBuffer>();
        if (size >= 1) {
            if (static_cast<uint64_t>(size) > kMaxBufferBytes) {
                PlayerTrace("CoreCamera: frame buffer of %lld bytes refused\n", static_cast<long long>(size));
            } else {
                buffer->data = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
                buffer->size = static_cast<uint64_t>(size);
            }
        }
        m_buffers[slot] = std::move(buffer);
        GiveBackSlot(slot, true);
    }
    m_buffersValid = true;
}

void CoreCamera::FreeBuffers() {
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        TakeSlotForBuffers(slot);
        m_buffers[slot].reset();
        GiveBackSlot(slot, true);
    }
    m_lastFrameTime = 0;
    m_buffersValid = false;
}

bool CoreCamera::Resize(int32_t writeSlot, int32_t newWidth, int32_t newHeight) {
    // A reader of the other slot keeps its buffer until it is done: the frame waits for the next one.
    const int32_t other = (writeSlot + 1) % kSlots;
    if (!TryTakeSlot(other, true)) return false;
    m_width = newWidth;
    m_height = newHeight;
    m_rowPadding = PaddingFor(newWidth);
    int64_t size = int64_t{newHeight} * (int64_t{newWidth} * 3 + m_rowPadding);
    if (size == 0) size = 4;
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        m_buffers[slot].reset();
        if (slot >= m_bufferCount) continue;
        auto buffer = std::make_unique<CameraFrameBuffer>();
        if (static_cast<uint64_t>(size) <= kMaxBufferBytes) {
            buffer->data = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
            buffer->size = static_cast<uint64_t>(size);
        }
        m_buffers[slot] = std::move(buffer);
    }
    m_lastFrameTime = 0;
    m_buffersValid = true;
    GiveBackSlot(other, true);
    return true;
}

bool CoreCamera::OnFrame(int32_t value) {
    if (zvm::GCHeap::shouldNotEnter()) return false;
    bool taken = false;
    if (!zvm::runInHeap([&] { taken = FrameInHeap(value); })) return false;
    return taken;
}

bool CoreCamera::FrameInHeap(int32_t value) {
    const int32_t count = m_bufferCount;
    const int32_t slot = count == 1 ? 0 : (m_currentSlot.load() + 1) % count;
    if (!TryTakeSlot(slot, true)) return false;
    const double rate = m_captureFps.load();
    if (m_buffers[slot] == nullptr || rate <= 0) {
        GiveBackSlot(slot, true);
        return false;
    }
    const int64_t now = GetTickMillis();
    const double elapsed = static_cast<double>(now - m_history.lastTime());
    const double period = 1000.0 / rate;
    const double average =
        (elapsed + static_cast<double>(m_history.ElapsedSum())) / static_cast<double>(m_history.count() + 1);
    bool copied = false;
    if (elapsed >= period || average >= period) {
        m_history.AddSample(1, rate, now);
        int32_t frameWidth = 0, frameHeight = 0;
        m_device->GetFrameSize(&frameWidth, &frameHeight, true);
        if (frameWidth < 1 || frameHeight < 1) {
            GiveBackSlot(slot, true);
            const int32_t other = (slot + 1) % kSlots;
            if (TryTakeSlot(other, true)) {
                m_buffers[slot].reset();
                m_buffers[other].reset();
                m_lastFrameTime = 0;
                m_buffersValid = false;
                GiveBackSlot(other, true);
            }
            return false;
        }
        CameraFrameBuffer* buffer = m_buffers[slot].get();
        if (frameWidth == m_width && frameHeight == m_height && buffer->data != nullptr) {
            m_device->CopyFrame(buffer, value);
            copied = true;
        } else if (m_device->HandlesResize(buffer, static_cast<int64_t>(buffer->size), frameWidth, frameHeight)) {
            GiveBackSlot(slot, true);
            return false;
        } else if (Resize(slot, frameWidth, frameHeight) && m_buffers[slot]->data != nullptr) {
            m_device->CopyFrame(m_buffers[slot].get(), m_device->GetBufferValue());
            copied = true;
        }
        if (copied) {
            m_buffers[slot]->frameTime = now;
            m_framesCopied.fetch_add(1);
        }
    }
    m_captureFps = m_fps.load();
    if (copied && count != 1) m_currentSlot = static_cast<uint8_t>(slot);
    if (copied) m_lastFrameTime = now;
    GiveBackSlot(slot, true);
    WakeClients();
    return copied;
}

void CoreCamera::WakeClients() {
    std::lock_guard<std::mutex> hold(m_clientsLock);
    for (CoreCameraClient* client : m_clients) client->WakePlayer();
}

void CoreCamera::AddClient(CoreCameraClient* client) {
    std::lock_guard<std::mutex> hold(m_clientsLock);
    m_clients.insert(m_clients.begin(), client);
}

void CoreCamera::RemoveClient(CoreCameraClient* client) {
    std::lock_guard<std::mutex> hold(m_clientsLock);
    std::erase(m_clients, client);
}

CoreCamera::SlotLock::SlotLock(CoreCamera* core, bool writer, int32_t slot)
    : m_core(core), m_writer(writer), m_slot(slot) {
    m_acquired = slot >= 0 && slot < kSlots && core->TryTakeSlot(slot, writer);
}

CoreCamera::SlotLock::~SlotLock() {
    if (m_acquired) m_core->GiveBackSlot(m_slot, m_writer);
}

CameraFrameBuffer* CoreCamera::SlotLock::buffer() const {
    return m_acquired ? m_core->m_buffers[m_slot].get() : nullptr;
}
