// The receive queue's back buffer: played messages kept per kind in front of the forward lists,
// trimmed to the stream's back-buffer time at keyframes, and the seeks and steps served from it.
#include <algorithm>
#include <cstdint>

#include "core/video/MediaSample.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/NetStreamQueue.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr int kAudio = TCMessage::kKindAudio;
constexpr int kVideo = TCMessage::kKindVideo;
constexpr int kData = TCMessage::kKindData;
// How far a step's start moves against its direction, for frames shown out of arrival order.
constexpr int kStepStartSlack = 4;
constexpr int32_t kStepSkipUntil = 5;
constexpr int kStepTimes = 10;
// AMF0 markers of the first value of a data message.
constexpr uint8_t kAmf0String = 0x02;
constexpr uint8_t kAmf0LongString = 0x0C;

bool IsVideoKeyframe(const TCMessage* message) {
    return message->Kind() == kVideo && message->Length() >= 1 && VideoFrameType(message) == kVideoFrameKey;
}

bool IsEarlierOrDuplicate(const TCMessage* message, const TCMessage* tail) {
    return tail && (message->Timestamp() < tail->Timestamp() || message->SameContent(*tail));
}

// Back list then forward list become the forward list.
void Join(MessageList& back, MessageList& forward) {
    if (back.Empty()) return;
    back.tail->next = forward.head;
    if (forward.head) {
        forward.head->prev = back.tail;
    } else {
        forward.tail = back.tail;
    }
    forward.head = back.head;
    forward.bytes += back.bytes;
    back = MessageList{};
}

// Moves the forward list's messages before `until` (all of them for null) to the back list.
void MoveBefore(MessageList& forward, MessageList& back, const TCMessage* until) {
    while (forward.head && forward.head != until) back.Append(forward.PopHead());
}

TCMessage* CopyStamped(const TCMessage* message, uint32_t time) {
    TCMessage* copy = message->Clone();
    copy->priorTime = int32_t(message->Timestamp());
    copy->SetTimestamp(time);
    return copy;
}

bool EqualsIgnoringCase(const uint8_t* bytes, uint32_t length, const char* text) {
    uint32_t i = 0;
    for (; text[i]; ++i) {
        if (i >= length) return false;
        uint8_t a = bytes[i], b = uint8_t(text[i]);
        if (a >= 'A' && a <= 'Z') a = uint8_t(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = uint8_t(b - 'A' + 'a');
        if (a != b) return false;
    }
    return i == length;
}
}  // namespace

bool NetStreamQueue::IsOnMetaData(const TCMessage* message) {
    if (!message || message->Kind() != kData) return false;
    const uint8_t* bytes = message->Payload();
    const uint32_t length = message->Length();
    if (length < 1) return false;
    uint32_t size = 0;
    uint32_t offset = 0;
    if (bytes[0] == kAmf0String && length >= 3) {
        size = (uint32_t(bytes[1]) << 8) | bytes[2];
        offset = 3;
    } else if (bytes[0] == kAmf0LongString && length >= 5) {
        size = (uint32_t(bytes[1]) << 24) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 8) | bytes[4];
        offset = 5;
    } else {
        return false;
    }
    if (size > length - offset) return false;
    return EqualsIgnoringCase(bytes + offset, size, "onMetaData");
}

void NetStreamQueue::AddToBackBuffer(const TCMessage* message) {
    if (!message || !owner) return;
    TMutexLocker hold(&lock);
    const int kind = message->Kind();
    const uint32_t time = message->Timestamp();
    const bool restamped = message->priorTime != -1 && uint32_t(message->priorTime) != time;
    if (kind == kVideo && message->Length() >= 2 && VideoFrameType(message) == kVideoFrameInfo &&
        (message->PayloadByte(1) == 2 || message->PayloadByte(1) == 3)) {
        return;
    }
    if (IsAvcSequenceHeader(message) && restamped) return;
    MessageList& back = m_back[kind];
    if (IsEarlierOrDuplicate(message, back.tail)) return;
    if (kind == kData && restamped) return;
    if (message->Type() == TCMessage::kTypeAudio && message->Length() == 0 && message->priorTime != -1) return;

    TCMessage* copy = message->Clone();
    if (message->priorTime != -1) copy->SetTimestamp(uint32_t(message->priorTime));
    if (IsAvcVideo(message) && message->priorCompositionTime != -1) {
        SetCompositionOffset(copy, message->priorCompositionTime);
    }
    if (IsEarlierOrDuplicate(copy, back.tail)) {
        copy->Delete();
        return;
    }
    back.Append(copy);

    // Trimming to the back-buffer time.
    uint32_t position = owner->PlayPosition();
    if (position == kNone || int32_t(position) > int32_t(time)) position = time;
    const int32_t limit = owner->backBufferTime;
    MessageList& video = m_back[kVideo];
    const bool staleVideo = video.tail && int32_t(time - video.tail->Timestamp()) > limit;
    const TCMessage* cut = nullptr;
    if (IsVideoKeyframe(message) || staleVideo) {
        if (!staleVideo) {
            for (TCMessage* m = video.head; m && int32_t(position - m->Timestamp()) > limit; m = m->next) {
                if (IsVideoKeyframe(m)) cut = m;
            }
            // Without a keyframe to cut at, nothing is trimmed for this message.
            if (!cut || cut == video.head) return;
        }
        TCMessage* lastConfig = nullptr;
        while (video.head && video.head != cut) {
            TCMessage* removed = video.PopHead();
            if (IsAvcSequenceHeader(removed)) {
                DeleteMessage(lastConfig);
                PlayerTrace("lastDeleted AVCC %x %d\n", unsigned(uintptr_t(removed)), int32_t(removed->Timestamp()));
                lastConfig = removed;
            } else {
                removed->Delete();
            }
        }
        if (lastConfig && lastConfig != savedVideoConfig) {
            DeleteMessage(savedVideoConfig);
            savedVideoConfig = lastConfig;
        }
    }
    const bool audioCase = !cut && message->Type() == TCMessage::kTypeAudio && video.Empty();
    if (!cut && !audioCase) return;

    MessageList& audio = m_back[kAudio];
    TCMessage* heldHeader = nullptr;
    auto removeAudio = [&] {
        TCMessage* removed = audio.PopHead();
        if (IsAacSequenceHeader(removed)) {
            DeleteMessage(heldHeader);
            PlayerTrace("lastDeleted AVCC %x %d\n", unsigned(uintptr_t(removed)), int32_t(removed->Timestamp()));
            heldHeader = removed;
        } else {
            removed->Delete();
        }
    };
    if (cut) {
        while (audio.head && audio.head->Timestamp() < cut->Timestamp()) removeAudio();
    } else {
        while (audio.head && audio.head->next && int32_t(position - audio.head->next->Timestamp()) > limit) {
            removeAudio();
        }
    }
    if (heldHeader) {
        TCMessage* first = audio.head;
        if (first && (first->PayloadByte(0) >> 4) == kSoundFormatAac) {
            heldHeader->SetTimestamp(first->Timestamp());
            audio.InsertBefore(first, heldHeader);
        } else {
            heldHeader->Delete();
        }
    }

    MessageList& data = m_back[kData];
    TCMessage* heldMeta = nullptr;
    auto removeData = [&] {
        TCMessage* removed = data.PopHead();
        if (ContainsString(removed->Payload(), int32_t(removed->Length()), "onMetaData")) {
            DeleteMessage(heldMeta);
            heldMeta = removed;
        } else {
            removed->Delete();
        }
    };
    if (cut) {
        while (data.head && data.head->Timestamp() < cut->Timestamp()) removeData();
    } else {
        while (data.head && data.head->next && int32_t(time - data.head->next->Timestamp()) > limit) removeData();
    }
    if (heldMeta && heldMeta != savedMetaData) {
        DeleteMessage(savedMetaData);
        savedMetaData = heldMeta;
    }
}

bool NetStreamQueue::SeekInBuffer(uint32_t target) {
    if (!owner) return false;
    TMutexLocker hold(&lock);
    auto inRange = [&](int kind) {
        const TCMessage* first = m_back[kind].head ? m_back[kind].head : m_forward[kind].head;
        const TCMessage* last = m_forward[kind].tail ? m_forward[kind].tail : m_back[kind].tail;
        return first && last && first->Timestamp() <= target && target <= last->Timestamp();
    };
    if (!inRange(kVideo) && !inRange(kAudio)) return false;

    // Video: start at the last keyframe at or before the target, behind its configuration.
    MessageList& video = m_forward[kVideo];
    Join(m_back[kVideo], video);
    TCMessage* config = nullptr;
    TCMessage* keyframe = nullptr;
    TCMessage* stop = nullptr;
    for (TCMessage* m = video.head; m;) {
        TCMessage* next = m->next;
        if (int32_t(PresentationTime(m)) > int32_t(target)) {
            stop = m;
            break;
        }
        if (IsAvcSequenceHeader(m)) {
            config = m;
        } else if (IsKeyframePicture(m)) {
            keyframe = m;
        } else if (VideoFrameType(m) == kVideoFrameInfo && m->Length() >= 2) {
            video.Unlink(m);
            m->Delete();
        }
        m = next;
    }
    TCMessage* start = keyframe ? keyframe : stop;
    if (!start) {
        MoveBefore(video, m_back[kVideo], nullptr);
    } else {
        const TCMessage* useConfig = config ? config : savedVideoConfig;
        if (useConfig && useConfig != start->prev) {
            TCMessage* copy = CopyStamped(useConfig, start->Timestamp());
            SetCompositionOffset(copy, 0);
            video.InsertBefore(start, copy);
            start = copy;
        } else if (useConfig) {
            start = start->prev;
        }
        MoveBefore(video, m_back[kVideo], start);
    }

    owner->time = target / 1000.0;

    // Audio: from the first message at or after the target, behind its AAC header.
    MessageList& audio = m_forward[kAudio];
    Join(m_back[kAudio], audio);
    TCMessage* header = nullptr;
    TCMessage* first = audio.head;
    for (; first && first->Timestamp() < target; first = first->next) {
        if (IsAacSequenceHeader(first)) header = first;
    }
    if (first) {
        if (header) {
            TCMessage* copy = CopyStamped(header, target);
            audio.InsertBefore(first, copy);
            first = copy;
        }
        MoveBefore(audio, m_back[kAudio], first);
    } else {
        MoveBefore(audio, m_back[kAudio], nullptr);
    }
    if (owner->streamDescription.audioCodec != int32_t(kNoCodec)) {
        TCMessage* marker = new TCMessage(0);
        marker->SetType(TCMessage::kTypeAudio);
        marker->SetTimestamp(target);
        marker->priorTime = 0;
        if (audio.head) marker->SetStreamId(audio.head->StreamId());
        audio.InsertBefore(audio.head, marker);
    }

    // Data: the metadata in force at the target goes first.
    MessageList& data = m_forward[kData];
    Join(m_back[kData], data);
    const TCMessage* meta = nullptr;
    TCMessage* at = data.head;
    // The metadata test reads script values in the stream's security context.
    const bool noContext = m_host && !m_host->HasSecurityContext(owner);
    for (; at && at->Timestamp() < target; at = at->next) {
        if (noContext) PlayerTrace("SecurityContext is NULL");
        if (IsOnMetaData(at)) meta = at;
    }
    if (!meta) meta = savedMetaData;
    if (meta) {
        TCMessage* copy = CopyStamped(meta, target);
        data.InsertBefore(at, copy);
        MoveBefore(data, m_back[kData], copy);
    }
    return true;
}

int32_t NetStreamQueue::Step(int32_t frames) {
    if (!owner) return -1;
    TMutexLocker hold(&lock);
    const int kind = owner->streamDescription.videoCodec == int32_t(kNoCodec) ? kAudio : kVideo;
    const int direction = frames >= 1 ? 1 : -1;
    int32_t count = frames < 0 ? -frames : frames;
    const int32_t now = owner->lastFrameTime != -1 ? owner->lastFrameTime : int32_t(int64_t(owner->time * 1000));
    MessageList& back = m_back[kind];
    MessageList& forward = m_forward[kind];
    auto newer = [&](const TCMessage* m) -> TCMessage* {
        return m->next ? m->next : (m == back.tail ? forward.head : nullptr);
    };
    auto older = [&](const TCMessage* m) -> TCMessage* {
        return m->prev ? m->prev : (m == forward.head ? back.tail : nullptr);
    };
    auto advance = [&](const TCMessage* m) { return direction > 0 ? newer(m) : older(m); };
    auto beyond = [&](const TCMessage* m) {
        if (IsAvcPacket(m, -1) && (m->PayloadByte(1) == kAvcSequenceHeader || m->PayloadByte(1) == kAvcEndOfSequence))
            return false;
        const int32_t time = int32_t(PresentationTime(m));
        return direction > 0 ? time > now : time < now;
    };

    TCMessage* cursor = back.tail;
    while (cursor && int32_t(PresentationTime(cursor)) > now) cursor = cursor->prev;
    if (!cursor) return -1;
    for (int i = 0; i < kStepStartSlack; ++i) {
        TCMessage* next = direction > 0 ? older(cursor) : newer(cursor);
        if (!next) break;
        cursor = next;
    }
    if (count > kStepSkipUntil) {
        while (count > kStepSkipUntil) {
            if (!cursor) return -1;
            if (beyond(cursor)) --count;
            cursor = advance(cursor);
        }
    }
    int32_t times[kStepTimes];
    int collected = 0;
    for (; cursor && collected < kStepTimes; cursor = advance(cursor)) {
        if (beyond(cursor)) times[collected++] = int32_t(PresentationTime(cursor));
    }
    if (direction > 0) {
        std::sort(times, times + collected);
    } else {
        std::sort(times, times + collected, [](int32_t a, int32_t b) { return a > b; });
    }
    if (count == 0 || collected < count) return -1;
    const int32_t result = times[count - 1];
    PlayerTrace("NetStream::Step %d frames, start=%d, end=%d, succeeded\n", frames, now, result);
    return result;
}

double NetStreamQueue::GetBackBufferLength() {
    TMutexLocker hold(&lock);
    const MessageList& audio = m_back[kAudio];
    const MessageList& video = m_back[kVideo];
    if (audio.Empty() && video.Empty()) return 0;
    uint32_t last = 0;
    uint32_t first = kNone;
    for (const MessageList* list : {&audio, &video}) {
        if (list->Empty()) continue;
        last = std::max(last, list->tail->Timestamp());
        first = std::min(first, list->head->Timestamp());
    }
    const uint32_t position = owner ? owner->PlayPosition() : kNone;
    const uint32_t end = (position == kNone || position < first) ? last : position;
    if (first == kNone || end == first) return 1;
    return double(uint32_t(end - first));
}

TCMessage* NetStreamQueue::GetBackStart() {
    TMutexLocker hold(&lock);
    if (!BackBufferEnabled()) return nullptr;
    return m_back[kVideo].head ? m_back[kVideo].head : m_back[kAudio].head;
}

uint32_t NetStreamQueue::GetBackBufferCount() {
    TMutexLocker hold(&lock);
    uint32_t most = 0;
    for (const MessageList& list : m_back) most = std::max(most, list.Count());
    return most;
}
