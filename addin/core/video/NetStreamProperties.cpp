// What script reads of a stream's buffers: buffer lengths, queued bytes and spans by kind, the
// back buffer's use and the live delay, from the send, receive and direct queues.
#include <algorithm>

#include "core/video/NetStream.h"
#include "core/video/TCMessage.h"

namespace {

constexpr int kPublishing = 1;
constexpr int kPlaying = 2;
// The server capability bit of in-buffer seeking and stepping.
constexpr uint32_t kCapabilityInBufferSeek = 0x40;

}  // namespace

uint32_t NetStreamDirectQueue::Span() {
    TMutexLocker hold(&lock);
    uint32_t first = NetStreamQueue::kNone;
    uint32_t last = 0;
    bool any = false;
    for (const MessageList& list : m_list) {
        if (list.Empty()) continue;
        first = std::min(first, list.head->Timestamp());
        last = std::max(last, list.tail->Timestamp());
        any = true;
    }
    if (!any) return 0;
    return last > first ? last - first : 1;
}

double NetStreamDirectQueue::KindBytes(int kind) {
    if (kind < 0 || kind >= TCMessage::kKindCount) return 0;
    TMutexLocker hold(&lock);
    double total = 0;
    for (const TCMessage* m = m_list[kind].head; m; m = m->next) total += m->Length();
    return total;
}

double NetStreamDirectQueue::KindSpan(int kind) {
    if (kind < 0 || kind >= TCMessage::kKindCount) return 0;
    TMutexLocker hold(&lock);
    const MessageList& list = m_list[kind];
    if (list.Empty()) return 0;
    const uint32_t first = list.head->Timestamp();
    const uint32_t last = list.tail->Timestamp();
    if (first == last || first == NetStreamQueue::kNone) return 1;
    return double(uint32_t(last - first));
}

uint32_t NetStream::BufferLength() {
    if (streamKind == kPublishing) return sendQueue.GetDuration();
    if (streamKind != kPlaying) return 0;
    if (receiveQueue.bufferTime != 0) return receiveQueue.GetBufferLength(false);
    if (directQueue.active) return directQueue.Span();
    return 0;
}

double NetStream::BufferedBytes(int kind) {
    if (streamKind == kPublishing) return sendQueue.IsEnabled() ? sendQueue.GetKindBytes(kind) : 0;
    if (streamKind != kPlaying) return 0;
    if (receiveQueue.bufferTime != 0) return receiveQueue.GetKindBytes(kind);
    if (directQueue.active) return directQueue.KindBytes(kind);
    return 0;
}

double NetStream::BufferedSpan(int kind) {
    if (streamKind == kPublishing) return sendQueue.IsEnabled() ? sendQueue.GetKindLength(kind) : 0;
    if (streamKind != kPlaying) return 0;
    if (directQueue.active) return directQueue.KindSpan(kind);
    if (receiveQueue.bufferTime != 0) return receiveQueue.GetKindLength(kind);
    return 0;
}

double NetStream::GetBufferBytes(int kind) {
    double bytes = BufferedBytes(kind);
    if (kind == TCMessage::kKindVideo) bytes += videoBufferBytesExtra;
    if (kind == TCMessage::kKindData && pendingDataMessage) bytes += pendingDataMessage->Length();
    return bytes;
}

double NetStream::GetBufferLength(int kind) {
    double span = BufferedSpan(kind);
    const int64_t at = int64_t(time * 1000);
    if (kind == TCMessage::kKindAudio && lastAudioTs > 0) span += double(std::max<int64_t>(0, lastAudioTs - at));
    if (kind == TCMessage::kKindVideo && lastVideoTs > 0) span += double(std::max<int64_t>(0, lastVideoTs - at));
    return span / 1000;
}

bool NetStream::BackBufferUsable() {
    return !fileStream && receiveQueue.bufferTime != 0 && m_host &&
           (m_host->ServerCapabilities() & kCapabilityInBufferSeek) != 0 && inBufferSeek;
}

double NetStream::LiveDelay() {
    StreamJitterAudio* record = GetJitterRecord();
    const uint32_t held = record != nullptr ? record->DelayMs() : 0;
    return double(std::max(directQueue.Span(), held));
}
