// Buffer time changes (and the switch between the buffered and the zero-buffer queue), steps
// inside the back buffer, the server's stream begin, the file player's and the connection's
// entries, and the ZLV byte stream that script appends.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/video/MediaSample.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr int kAudio = TCMessage::kKindAudio;
constexpr int kVideo = TCMessage::kKindVideo;
constexpr int kData = TCMessage::kKindData;
constexpr uint16_t kSetBufferLengthEvent = 3;
constexpr uint32_t kSetBufferLengthSize = 10;
// The buffer a paused stream keeps in place of none while it owes the server its pause.
constexpr uint32_t kOwedPauseBufferMs = 100;
constexpr uint8_t kMarkerFlag = 0x01;
constexpr uint8_t kEndOfSequenceTag[6] = {0x17, 0x02, 0x00, 0x00, 0x00, 0x00};

void Write32(uint8_t* bytes, uint32_t value) {
    bytes[0] = uint8_t(value >> 24);
    bytes[1] = uint8_t(value >> 16);
    bytes[2] = uint8_t(value >> 8);
    bytes[3] = uint8_t(value);
}
}  // namespace

void NetStream::SendBufferLength(uint32_t ms) {
    if (!hasConnection || streamId == 0 || m_host == nullptr) return;
    uint8_t control[kSetBufferLengthSize] = {uint8_t(kSetBufferLengthEvent >> 8), uint8_t(kSetBufferLengthEvent)};
    Write32(control + 2, streamId);
    Write32(control + 6, ms);
    m_host->QueueControlBytes(this, control, kSetBufferLengthSize);
}

void NetStream::OnStreamId(uint32_t id) {
    streamId = id;
    sendQueue.SetStreamId(id);
    // A buffer time script set before the server gave the id could not be told then.
    if (receiveQueue.bufferTime != 0) SendBufferLength(receiveQueue.bufferTime);
}

void NetStream::SetBufferTime(uint32_t ms) {
    if (ms == receiveQueue.bufferTime) return;
    // A paused server stream that still owes the server its real pause keeps a short buffer, so
    // that the resume finds what the server sends, and owes the pause no longer.
    TeleStream* owesPause = nullptr;
    if (ms == 0 && paused) {
        TeleStream* tele = controller ? controller->AsTeleStream() : nullptr;
        if (tele != nullptr && tele->rawPausePending && tele->resumeReportsStart && receiveQueue.keepOnRestart) {
            owesPause = tele;
            ms = kOwedPauseBufferMs;
        }
    }
    {
        TMutexLocker directHold(&directQueue.Lock());
        TMutexLocker queueHold(&receiveQueue.Lock());
        noRebuffer = ms == 0;
        const uint32_t old = receiveQueue.bufferTime;
        if (old == 0) {
            // Into the buffered queue: what the direct queue holds of data and video moves over.
            receiveQueue.SetBufferTime(ms);
            receiveQueue.waitVideoKeyframe = directQueue.waitVideoKeyframe;
            for (int kind : {kData, kVideo}) {
                while (TCMessage* message = directQueue.PopHead(kind)) {
                    receiveQueue.Add(message);
                    feederEvent.Set();
                }
            }
            if (!timeFrozen) frozenTime = uint32_t(int64_t(time * 1000));
            directQueue.active = false;
            timeFrozen = true;
        } else if (ms == 0 && !fileStream) {
            for (int kind : {kData, kVideo, kAudio}) {
                while (TCMessage* message = receiveQueue.PopHeadLocked(kind)) {
                    directQueue.Add(message);
                    feederEvent.Set();
                }
            }
            directQueue.active = true;
            receiveQueue.StopSound();
            timeFrozen = true;
        }
        receiveQueue.SetBufferTime(ms);
        sendQueue.SetLimit(ms);
        if (fileStream && ms < old && receiveQueue.buffering && receiveQueue.GetBufferLength(true) >= ms) {
            receiveQueue.CheckBufferFull(nullptr);
        }
    }
    if (owesPause != nullptr) owesPause->SendPause(true);
    // Outside the queue locks: the connection takes its own on the way. Streams served by peers
    // (a direct publisher's, a group's) have no server stream to tell.
    if (hasConnection) {
        if (isDirectPeer) {
            DirectPeerStreamBegin();
        } else if (!directConnections && !IsGroupStream()) {
            SendBufferLength(ms);
        }
    }
    if (decoder) {
        streamDescription.decoderBufferMs = DecoderBufferFor(receiveQueue.bufferTime);
        decoder->SetBufferTime(streamDescription.decoderBufferMs);
    }
}

int32_t NetStream::Step(int32_t frames) {
    int32_t target = -1;
    const bool allowed = !fileStream && hasConnection && connectionSeeksInBuffer && receiveQueue.bufferTime != 0 &&
                         !stepOrSeekPending && frames != 0;
    if (allowed) {
        StopFeeder();
        if (frames > 0 || receiveQueue.GetBackBufferCount() >= uint32_t(-int64_t(frames))) {
            target = receiveQueue.Step(frames);
        }
        if (target != -1) {
            seekTarget = target;
            // The in-buffer seek tells the server with "seekRaw": the step's record carries the
            // target as its argument.
            StreamCall step;
            step.values = {SolValue::Of(SolValue::kNull), SolValue::String("step"), SolValue::Of(SolValue::kUndefined),
                           SolValue::Number(target)};
            if (SeekInBuffer(uint32_t(target), &step, frames > 0, true)) {
                if (decoder) decoder->Seek(target);
                timeFrozen = true;
                ResetPlaybackState(true);
                frozenTime = uint32_t(target);
                stepOrSeekPending = true;
                isStep = true;
                receiveQueue.RequestStepNotify();
            } else {
                target = -1;
            }
        }
    }
    if (!FeederRunning() && decoder) StartFeeder();
    PlayerTrace("NetStream::Step %d %s\n", frames, target != -1 ? "succeeded" : "failed");
    return target;
}

void NetStream::DirectPeerStreamBegin() {
    PlayerTrace("*** user control message = kMsgStreamBegin ***\n");
    const TeleStream* tele = controller ? controller->AsTeleStream() : nullptr;
    if (tele != nullptr && tele->resumeReportsStart && receiveQueue.bufferTime != 0 && receiveQueue.keepOnRestart &&
        !fileStream) {
        receiveQueue.Clear(false, true);
        holdForRestart = false;
        receiveQueue.keepOnRestart = false;
    } else {
        receiveQueue.Clear(false, false);
    }
    audioSampleAccess = false;
    videoSampleAccess = false;
}

void NetStream::OnStreamBegin(bool fromStreamBegin) {
    if (fromStreamBegin) {
        const TeleStream* tele = controller ? controller->AsTeleStream() : nullptr;
        if (receiveQueue.bufferTime != 0 && tele != nullptr && tele->resumeReportsStart && receiveQueue.keepOnRestart &&
            !fileStream) {
            receiveQueue.Clear(false, true);
            receiveQueue.keepOnRestart = false;
            if (!timeFrozen) {
                frozenTime = uint32_t(int64_t(time * 1000));
                timeFrozen = true;
            }
        } else {
            receiveQueue.Clear(false, false);
            // A new stream begins: the last one's metadata copies go.
            storedMetaData.clear();
            storedXmpData.clear();
            frozenTime = NetStreamQueue::kNone;
            timeFrozen = true;
            seekDecoderOnReset = true;
        }
        holdForRestart = false;
    }
    {
        TMutexLocker hold(&receiveQueue.Lock());
        receiveQueue.endOfStream = false;
    }
    serverPlayStarted = true;
    bool direct = false;
    {
        TMutexLocker hold(&directQueue.Lock());
        direct = directQueue.active;
        if (direct) directQueue.Clear();
    }
    if (direct) UpdateJitterAudio();
    feederEvent.Set();
}

void NetStream::AddFileMessage(TCMessage* message, bool wake) {
    receiveQueue.Add(message);
    if (wake) feederEvent.Set();
}

void NetStream::AddFileData(TCMessage* message, bool wake) {
    receiveQueue.AppendData(message);
    if (wake) feederEvent.Set();
}

void NetStream::RouteToDirectQueue(TCMessage* message) {
    {
        TMutexLocker hold(&directQueue.Lock());
        directQueue.active = true;
        directQueue.Add(message);
    }
    feederEvent.Set();
}

bool NetStream::ParseNext() {
    if (needHeader) {
        bool haveEnough = false;
        bool isHeader = false;
        appendParser.ParseHeader(haveEnough, isHeader);
        if (haveEnough && isHeader) {
            activeParser = &appendParser;
            needHeader = false;
        } else {
            if (haveEnough) appendInvalid = true;
            return false;
        }
    }
    if (!activeParser) return false;
    TCMessage* message = activeParser->ReadTag();
    if (!message) return false;
    const int32_t time = int32_t(message->Timestamp());
    if (rebasePending) {
        // Times wrap as the 32-bit stamps do.
        tsOffset = int32_t(uint32_t(time) - uint32_t(baseTs));
        rebasePending = false;
    }
    const int64_t difference = int64_t(time) - tsOffset;
    const int32_t rebased = difference > 0 ? int32_t(std::min<int64_t>(difference, INT32_MAX)) : 0;
    if (tsOffset != 0) message->SetTimestamp(uint32_t(rebased));
    lastTs = rebased;
    if (message->Kind() == kVideo) {
        lastVideoCodec = VideoCodecId(message);
        lastStreamId = message->StreamId();
    }
    receiveQueue.Add(message);
    feederEvent.Set();
    return true;
}

void NetStream::AppendBytes(const uint8_t* bytes, uint32_t length) {
    {
        TMutexLocker hold(&receiveQueue.Lock());
        receiveQueue.endOfStream = false;
    }
    if (endOfDataSignalled) restartPending = true;
    if (appendInvalid || appendBusy) return;
    appendBusy = true;
    if (length && bytes) appendBuffer.Append(bytes, length);
    while (ParseNext()) {
    }
    appendBuffer.Compact();
    appendBusy = false;
}

void NetStream::OnSeekPoint(uint32_t timeMs, uint64_t position) {
    if (m_host == nullptr || !m_host->HasScriptVmObject(this)) return;
    const StreamValues args{SolValue::Number(timeMs / 1000.0), SolValue::Number(double(position))};
    StreamValue ignored;
    m_host->InvokeClientHandler(this, "onSeekPoint", args, &ignored);
}

bool NetStream::AppendBytesAction(const char* action) {
    if (!action) return false;
    if (std::strcmp(action, "resetBegin") == 0) {
        ResetAppend(true);
    } else if (std::strcmp(action, "resetSeek") == 0) {
        ResetAppend(false);
    } else if (std::strcmp(action, "endSequence") == 0) {
        EndSequence();
    } else {
        return false;
    }
    return true;
}

void NetStream::ResetAppend(bool expectHeader) {
    if (appendBuffer.consumed != 0) {
        rebasePending = true;
        baseTs = lastTs;
    }
    // The parser starts over at a tag boundary; a new header is looked for only with expectHeader.
    appendParser.Reset();
    if (expectHeader) activeParser = nullptr;
    appendBuffer.Clear();
    appendBuffer.consumed = 0;
    appendEnded = false;
    appendInvalid = false;
    TCMessage* marker = TCMessage::Create(TCMessage::kTypeAudio, uint32_t(lastTs), streamId, nullptr, 0);
    marker->SetFlags(kMarkerFlag);
    receiveQueue.Add(marker);
    feederEvent.Set();
    if (expectHeader) needHeader = true;
}

void NetStream::EndSequence() {
    if (appendEnded) return;
    appendEnded = true;
    if (lastVideoCodec == kVideoCodecAvc) {
        receiveQueue.Add(TCMessage::Create(TCMessage::kTypeVideo, uint32_t(lastTs), lastStreamId, kEndOfSequenceTag,
                                           sizeof(kEndOfSequenceTag)));
    }
    receiveQueue.Add(TCMessage::Create(TCMessage::kTypeAudio, uint32_t(lastTs), streamId, nullptr, 0));
    appendParser.Reset();
    receiveQueue.MarkEndOfStream();
}
