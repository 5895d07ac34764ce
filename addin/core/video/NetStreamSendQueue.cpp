#include <algorithm>

#include "core/video/MediaSample.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/NetStreamQueue.h"
#include "platform/PlayerTrace.h"

NetStreamSendQueue::NetStreamSendQueue(NetStreamHost* owner) : connection(owner) {
    RenewSources();
    lastNotifyTime = Now();
    Clear();
}

NetStreamSendQueue::~NetStreamSendQueue() { Clear(); }

uint32_t NetStreamSendQueue::Now() const { return connection ? connection->StreamClock() : 0; }

void NetStreamSendQueue::RenewSources() {
    for (int kind = 0; kind < 2; ++kind) {
        m_source[kind] = StreamMessageSource{};
        m_source[kind].pull = PullFromSource;
        m_source[kind].context = this;
        m_source[kind].kind = kind;
    }
}

StreamMessageSource* NetStreamSendQueue::GetSource(int index) {
    return index >= 0 && index < 2 ? &m_source[index] : nullptr;
}

TCMessage* NetStreamSendQueue::PullFromSource(StreamMessageSource* source, uint32_t* idOut, uint32_t* timeOut) {
    auto* queue = static_cast<NetStreamSendQueue*>(source->context);
    TMutexLocker hold(&queue->lock);
    if (queue->limit == 0 || queue->streamId == 0) return nullptr;
    TCMessage* message = queue->TakeNext(source->kind);
    if (message) {
        if (idOut) *idOut = message->StreamId();
        if (timeOut) *timeOut = message->Timestamp();
    }
    return message;
}

void NetStreamSendQueue::SetStreamId(uint32_t id) {
    TMutexLocker hold(&lock);
    streamId = id;
    streamRecord = connection && id ? connection->FindStream(id) : nullptr;
}

uint32_t NetStreamSendQueue::DurationLocked() const {
    uint32_t last = 0;
    uint32_t first = NetStreamQueue::kNone;
    bool any = false;
    for (const MessageList& list : m_list) {
        if (list.Empty()) continue;
        any = true;
        last = std::max(last, list.tail->Timestamp());
        first = std::min(first, list.head->Timestamp());
    }
    if (!any) return 0;
    if (last == first) return 1;
    return last - first;
}

uint32_t NetStreamSendQueue::GetDuration() {
    TMutexLocker hold(&lock);
    return DurationLocked();
}

void NetStreamSendQueue::DropVideo() {
    m_list[TCMessage::kKindVideo].DeleteAll();
    waitVideoKeyframe = true;
    bufferFullTime = Now();
}

void NetStreamSendQueue::Add(TCMessage* message) {
    if (!message) return;
    const int kind = message->Kind();
    NetStream* recording = nullptr;
    {
        TMutexLocker hold(&lock);
        if (limit == 0 || streamId == 0 || kind > TCMessage::kKindVideo) {
            message->Delete();
            return;
        }
        const uint32_t duration = DurationLocked();
        bool refuseDisposable = false;
        if (duration > 2 * limit) {
            m_list[TCMessage::kKindAudio].DeleteAll();
            DropVideo();
        } else if (duration > limit + limit / 2) {
            DropVideo();
        } else if (duration > limit) {
            bufferFullTime = Now();
            refuseDisposable = true;
        }
        if (kind == TCMessage::kKindVideo) {
            const uint8_t frameType = VideoFrameType(message);
            if ((refuseDisposable && frameType == kVideoFrameDisposable) ||
                (waitVideoKeyframe && frameType != kVideoFrameKey)) {
                message->Delete();
                return;
            }
            waitVideoKeyframe = false;
        }
        message->next = message->prev = nullptr;
        m_list[kind].Append(message);
        if (streamRecord && streamRecord->fileStream) recording = streamRecord;
    }
    if (connection) {
        connection->WakeSender();
        if (recording) connection->WakeRecorder(recording);
    }
}

TCMessage* NetStreamSendQueue::TakeNext(int kind) {
    if (kind < 0 || kind > TCMessage::kKindVideo) return nullptr;
    TMutexLocker hold(&lock);
    if (limit == 0) {
        if (!m_list[0].Empty() || !m_list[1].Empty()) ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    TCMessage* message = m_list[kind].PopHead();
    if (message && DurationLocked() == 0) bufferEmptyTime = Now();
    return message;
}

int NetStreamSendQueue::GetEarliest(uint32_t* time) {
    TMutexLocker hold(&lock);
    const TCMessage* audio = m_list[TCMessage::kKindAudio].head;
    const TCMessage* video = m_list[TCMessage::kKindVideo].head;
    int kind = -1;
    if (audio && (!video || audio->Timestamp() <= video->Timestamp())) {
        kind = TCMessage::kKindAudio;
    } else if (video) {
        kind = TCMessage::kKindVideo;
    }
    if (time) *time = kind < 0 ? NetStreamQueue::kNone : m_list[kind].head->Timestamp();
    return kind;
}

double NetStreamSendQueue::GetKindBytes(int kind) {
    if (kind < 0 || kind > TCMessage::kKindVideo) return 0;
    TMutexLocker hold(&lock);
    double bytes = 0;
    for (const TCMessage* m = m_list[kind].head; m; m = m->next) bytes += m->Length();
    return bytes;
}

double NetStreamSendQueue::GetKindLength(int kind) {
    if (kind < 0 || kind > TCMessage::kKindVideo) return 0;
    TMutexLocker hold(&lock);
    const MessageList& list = m_list[kind];
    if (list.Empty()) return 0;
    const uint32_t first = list.head->Timestamp();
    const uint32_t last = list.tail->Timestamp();
    if (first == last || first == NetStreamQueue::kNone) return 1;
    return double(uint32_t(last - first));
}

void NetStreamSendQueue::Clear() {
    TMutexLocker hold(&lock);
    bufferEmptyTime = bufferFullTime = NetStreamQueue::kNone;
    waitVideoKeyframe = true;
    for (MessageList& list : m_list) list.DeleteAll();
}

void NetStreamSendQueue::DispatchNotifications(NetStream* stream) {
    if (!stream) return;
    const uint32_t now = Now();
    if (now - kNotifyIntervalMs < lastNotifyTime) return;
    const char* events[2] = {};
    {
        TMutexLocker hold(&lock);
        lastNotifyTime = now;
        int taken = 0;
        auto take = [&](uint32_t& pending, const char* code) {
            if (pending == NetStreamQueue::kNone) return;
            pending = NetStreamQueue::kNone;
            events[taken++] = code;
        };
        if (bufferEmptyTime < bufferFullTime) {
            take(bufferEmptyTime, "NetStream.Buffer.Empty");
            take(bufferFullTime, "NetStream.Buffer.Full");
        } else {
            take(bufferFullTime, "NetStream.Buffer.Full");
            take(bufferEmptyTime, "NetStream.Buffer.Empty");
        }
    }
    // Delivered once the lock is free: a status handler may call back into the queue.
    for (const char* code : events) {
        if (code) stream->SendStatus(code, "status");
    }
}
