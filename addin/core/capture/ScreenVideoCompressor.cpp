#include "core/capture/ScreenVideoCompressor.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/camera/ScreenDataBlockGrid.h"
#include "core/camera/VideoFrameInfo.h"
#include "core/video/TCMessage.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr const char* kSourceFile = "core/capture/ScreenVideoCompressor";
constexpr int kAssertMissingBlock = 1;
constexpr int kAssertShortCopy = 4;
constexpr int kAssertZlib = 2;
constexpr int kAssertOversized = 3;

constexpr int32_t kThreadKind = 112;
constexpr const char* kThreadName = "ScreenCompress";
constexpr int32_t kIdlePollMs = 20;
constexpr int32_t kFirstIntervalMs = 50;
constexpr int32_t kShortIntervalMs = 40;
constexpr int32_t kLongIntervalMs = 400;
constexpr int32_t kShortSleepMs = 20;
constexpr int32_t kLongSleepMs = 200;
constexpr int64_t kMaxHoldMs = 1000;
constexpr int32_t kMinCompressed = 256;
constexpr int32_t kHeaderBytes = 5;
constexpr uint8_t kKeyFrameByte = 0x13;
constexpr uint8_t kInterFrameByte = 0x23;
constexpr int32_t kMaxImageSide = 4095;

int32_t CompressedCapacity(int32_t n) { return std::max(kMinCompressed, n + (n + 63) / 64 + (n + 7) / 8 + 32); }

}  // namespace

ScreenVideoCompressor::ScreenVideoCompressor(void* owner, int32_t codecId)
    : VideoCompressor(1), m_owner(owner), m_codecId(codecId), m_thread(kThreadKind) {}

ScreenVideoCompressor::~ScreenVideoCompressor() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_thread.RequestStop();
    }
    m_wake.notify_all();
    m_thread.Stop(kStopWaitMs);
    ReleaseAttached();
    for (TCMessage* message : m_queue) message->Delete();
}

ScreenVideoCompressor::State ScreenVideoCompressor::state() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_state;
}

int64_t ScreenVideoCompressor::lastCompressMicros() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lastCompressMicros;
}

void ScreenVideoCompressor::SetCompressedListener(void (*listener)(void*), void* context) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_onCompressed = listener;
    m_onCompressedContext = context;
}

void ScreenVideoCompressor::ReleaseAttached() {
    if (m_attached != nullptr) m_attached->Release();
    m_attached = nullptr;
}

TCMessage* ScreenVideoCompressor::TakeMessage(int32_t* percent) {
    if (m_queue.empty()) return nullptr;
    TCMessage* message = m_queue.front();
    m_queue.pop_front();
    *percent = m_percent;
    return message;
}

TCMessage* ScreenVideoCompressor::CreateVideoMessage(VideoFrameInfo* frame, int32_t* percent, bool) {
    std::unique_lock<std::mutex> hold(m_lock);
    TCMessage* message = nullptr;
    int32_t taken = 100;
    if (m_state == kAttached || m_state == kCompressing) {
        *percent = 100;
        return nullptr;
    }
    if (m_state == kReady) {
        message = TakeMessage(&taken);
        if (m_queue.empty()) m_state = kIdle;
        ReleaseAttached();
    } else {
        message = TakeMessage(&taken);
        ScreenDataBlockGrid* grid =
            frame != nullptr && frame->frameBuffer != nullptr ? frame->frameBuffer->blockGrid() : nullptr;
        const int64_t frameId = grid != nullptr ? frame->frameBuffer->frameTime : -1;
        if (m_queue.empty() && grid != nullptr && frameId != m_lastFrameId) {
            if (!m_thread.IsRunning()) m_thread.Start(&ScreenVideoCompressor::WorkerEntry, this, 0, kThreadName);
            if (m_thread.IsRunning() && frame->width > 0 && frame->height > 0 && frame->width <= kMaxImageSide &&
                frame->height <= kMaxImageSide) {
                m_lastFrameId = frameId;
                m_zlibLevel = frame->settings != nullptr ? frame->settings->zlibLevel : -1;
                m_bandwidth = frame->settings != nullptr ? frame->settings->bandwidth : 0;
                if (SetImageGeometry(frame->width, frame->height, static_cast<int32_t>(grid->blockWidth()),
                                     static_cast<int32_t>(grid->blockHeight()))) {
                    grid->AddRef();
                    ReleaseAttached();
                    m_attached = grid;
                    SyncChangedBlocks();
                    m_forceKey = m_forceKey || m_keyFrameRequested;
                    m_keyFrameRequested = false;
                    m_state = kAttached;
                    hold.unlock();
                    m_wake.notify_all();
                    hold.lock();
                }
            }
        }
    }
    if (message == nullptr) {
        *percent = 100;
        return nullptr;
    }
    *percent = taken;
    m_nextReadyMs = m_bandwidth > 0 ? int64_t{GetTickMillis()} +
                                          std::min<int64_t>(kMaxHoldMs, int64_t{message->Length()} * 1000 / m_bandwidth)
                                    : 0;
    return message;
}

bool ScreenVideoCompressor::CanSendNextMessage() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_state == kIdle && m_queue.empty() && (m_nextReadyMs == 0 || int64_t{GetTickMillis()} >= m_nextReadyMs);
}

bool ScreenVideoCompressor::HasPendingOutput() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_queue.empty() || m_state == kCompressing) return false;
    return m_nextReadyMs == 0 || int64_t{GetTickMillis()} >= m_nextReadyMs;
}

void ScreenVideoCompressor::SyncChangedBlocks() {
    std::lock_guard<std::mutex> holdPixels(m_attached->pixelsLock());
    for (int32_t row = 0; row < rows(); ++row)
        for (int32_t column = 0; column < columns(); ++column) {
            Block* block = GetBlock(row, column);
            ScreenDataBlock* source = m_attached->At(row, column);
            if (block == nullptr || source == nullptr) continue;
            if (source->changeCount != block->lastChangeCount) {
                block->changed = true;
                block->lastChangeCount = source->changeCount;
                source->isNew = false;
            } else if (source->isNew) {
                block->changed = true;
                source->isNew = false;
            }
            block->width = static_cast<int32_t>(source->width);
            block->height = static_cast<int32_t>(source->height);
        }
}

void ScreenVideoCompressor::WorkerEntry(void* self) { static_cast<ScreenVideoCompressor*>(self)->WorkerLoop(); }

void ScreenVideoCompressor::WorkerLoop() {
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_thread.IsStopRequested()) {
        if (m_state != kAttached) {
            m_wake.wait_for(hold, std::chrono::milliseconds(kIdlePollMs),
                            [this] { return m_state == kAttached || m_thread.IsStopRequested(); });
            continue;
        }
        m_state = kCompressing;
        hold.unlock();
        const auto start = static_cast<int64_t>(GetCurrentTimeMillis());
        const auto startClock = std::chrono::steady_clock::now();
        int32_t coded = 0;
        bool key = false;
        const int32_t bytes = CompressBlocks(&coded, &key);
        TCMessage* message = nullptr;
        if (bytes < 0) {
            hold.lock();
            if (m_thread.IsStopRequested()) break;
            // The frame is dropped; the next one goes out whole so the receiver loses nothing.
            m_forceKey = true;
            m_state = kIdle;
            void (*listener)(void*) = m_onCompressed;
            void* context = m_onCompressedContext;
            hold.unlock();
            if (listener != nullptr) listener(context);
            hold.lock();
            continue;
        }
        const auto timestamp = static_cast<uint32_t>(GetTickMillis());
        const int32_t blocks = rows() * columns();
        int32_t percent = 100;
        if (bytes > 0) {
            percent = 100 - coded * 100 / std::max(1, blocks);
            m_emptyRuns = 0;
            message = BuildMessage(timestamp, key, false);
        } else if (m_emptyRuns >= kEmptyRunLimit) {
            m_emptyRuns = 0;
            message = BuildMessage(timestamp, false, true);
        } else {
            ++m_emptyRuns;
        }
        const int64_t interval = m_lastCompressEnd == 0 ? kFirstIntervalMs : start - m_lastCompressEnd;
        m_lastCompressEnd = static_cast<int64_t>(GetCurrentTimeMillis());
        const int64_t sleepMs = interval < kShortIntervalMs  ? kShortSleepMs
                                : interval > kLongIntervalMs ? kLongSleepMs
                                                             : interval / 2;
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - startClock)
                .count();
        hold.lock();
        m_lastCompressMicros = micros;
        if (message != nullptr) {
            m_queue.push_back(message);
            m_percent = percent;
        }
        m_state = kReady;
        void (*listener)(void*) = m_onCompressed;
        void* context = m_onCompressedContext;
        hold.unlock();
        if (listener != nullptr) listener(context);
        hold.lock();
        m_wake.wait_for(hold, std::chrono::milliseconds(sleepMs), [this] { return m_thread.IsStopRequested(); });
    }
}

int32_t ScreenVideoCompressor::CompressBlocks(int32_t* coded, bool* key) {
    bool allChanged = true;
    for (int32_t row = 0; row < rows() && allChanged; ++row)
        for (int32_t column = 0; column < columns(); ++column)
            if (!GetBlock(row, column)->changed) {
                allChanged = false;
                break;
            }
    *key = m_forceKey || allChanged;
    m_forceKey = false;
    const int64_t fullBlock = int64_t{blockWidth()} * blockHeight() * 3;
    int32_t total = 0;
    *coded = 0;
    for (int32_t row = 0; row < rows(); ++row)
        for (int32_t column = 0; column < columns(); ++column) {
            if (m_thread.IsStopRequested()) return -1;
            Block* block = GetBlock(row, column);
            const ScreenDataBlock* source = m_attached != nullptr ? m_attached->At(row, column) : nullptr;
            if (block == nullptr || source == nullptr) {
                ReportAssertFailure(kSourceFile, kAssertMissingBlock);
                return -1;
            }
            if (!*key && !block->changed) continue;
            std::lock_guard<std::mutex> holdPixels(m_attached->pixelsLock());
            // The grab's copy must hold the block's pixels, and nothing longer than a full block.
            const int64_t n = int64_t{block->width} * block->height * 3;
            if (source->pixels == nullptr || source->pixelBytes < n || n > fullBlock) {
                ReportAssertFailure(kSourceFile, kAssertShortCopy);
                return -1;
            }
            const int32_t capacity = CompressedCapacity(static_cast<int32_t>(n));
            if (static_cast<int32_t>(block->compressed.size()) < capacity)
                block->compressed.resize(static_cast<size_t>(capacity));
            uLongf length = static_cast<uLongf>(block->compressed.size());
            if (compress2(block->compressed.data(), &length, source->pixels, static_cast<uLong>(n), m_zlibLevel) !=
                Z_OK) {
                ReportAssertFailure(kSourceFile, kAssertZlib);
                return -1;
            }
            // A record's size field has 16 bits.
            if (static_cast<int64_t>(length) > fullBlock || length > 0xFFFF) {
                ReportAssertFailure(kSourceFile, kAssertOversized);
                if (length > 0xFFFF) return -1;
            }
            block->compressedLength = static_cast<int32_t>(length);
            block->changed = true;
            total += block->compressedLength;
            ++*coded;
        }
    return total;
}

TCMessage* ScreenVideoCompressor::BuildMessage(uint32_t timestamp, bool key, bool empty) {
    int64_t length = kHeaderBytes + int64_t{2} * columns() * rows();
    for (int32_t row = 0; row < rows(); ++row)
        for (int32_t column = 0; column < columns(); ++column) {
            const Block* block = GetBlock(row, column);
            if (!empty && block->changed) length += block->compressedLength;
        }
    std::vector<uint8_t> payload;
    payload.reserve(static_cast<size_t>(length));
    payload.push_back(key ? kKeyFrameByte : kInterFrameByte);
    const uint32_t widthField = ((static_cast<uint32_t>(blockWidth()) / 16 - 1) << 12) | (width() & 0xFFF);
    const uint32_t heightField = ((static_cast<uint32_t>(blockHeight()) / 16 - 1) << 12) | (height() & 0xFFF);
    payload.push_back(static_cast<uint8_t>(widthField >> 8));
    payload.push_back(static_cast<uint8_t>(widthField));
    payload.push_back(static_cast<uint8_t>(heightField >> 8));
    payload.push_back(static_cast<uint8_t>(heightField));
    for (int32_t row = 0; row < rows(); ++row)
        for (int32_t column = 0; column < columns(); ++column) {
            if (m_thread.IsStopRequested()) return nullptr;
            Block* block = GetBlock(row, column);
            if (empty || !block->changed) {
                payload.push_back(0);
                payload.push_back(0);
                continue;
            }
            payload.push_back(static_cast<uint8_t>(block->compressedLength >> 8));
            payload.push_back(static_cast<uint8_t>(block->compressedLength));
            payload.insert(payload.end(), block->compressed.begin(),
                           block->compressed.begin() + block->compressedLength);
            block->changed = false;
        }
    return TCMessage::Create(TCMessage::kTypeVideo, timestamp, 0, payload.data(),
                             static_cast<uint32_t>(payload.size()));
}
