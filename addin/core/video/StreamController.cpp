#include "core/video/StreamController.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "core/video/FileStream.h"
#include "core/video/NetStream.h"
#include "core/video/StreamCapture.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kPublishing = 1;
constexpr int32_t kPlaying = 2;
constexpr uint32_t kCapSwitchTime = 0x80;
constexpr double kMaxSwitchLeadSeconds = 3;
// A paused play buffering past this sends the real pause at once; below it a raw pause keeps
// the server sending until the delayed-pause limit (at least kDelayedPauseMinMs).
constexpr uint32_t kRealPauseBufferMs = 600000;
constexpr uint32_t kDelayedPauseMinMs = 60000;
constexpr uint32_t kRecordingBufferMs = 5000;
constexpr char kFileUrlScheme[] = "file://";

bool IsKind(const StreamValue& value, uint8_t marker) { return value && value->marker == marker; }
bool IsText(const StreamValue& value) {
    return IsKind(value, SolValue::kString) || IsKind(value, SolValue::kLongString);
}
bool IsObjectValue(const StreamValue& value) {
    return IsKind(value, SolValue::kObject) || IsKind(value, SolValue::kEcmaArray) ||
           IsKind(value, SolValue::kTypedObject);
}

StreamValue* MemberSlot(SolValue& object, const char* name) {
    for (auto& [key, value] : object.members) {
        if (key == name) return &value;
    }
    return nullptr;
}

StreamValue MemberValue(SolValue& object, const char* name) {
    StreamValue* slot = MemberSlot(object, name);
    return slot ? *slot : nullptr;
}

void SetMember(SolValue& object, const char* name, StreamValue value) {
    if (StreamValue* slot = MemberSlot(object, name)) {
        *slot = std::move(value);
    } else {
        object.members.emplace_back(name, std::move(value));
    }
}

}  // namespace

const StreamValue& StreamCall::At(size_t index) const {
    static const StreamValue kNone;
    return index < values.size() ? values[index] : kNone;
}

void TeleStream::Reset(bool full) {
    resetOnResume = false;
    if (full) rawPausePending = false;
    resumeReportsStart = false;
    transmitStopped = false;
    spareFlag = false;
}

int32_t StreamClock::Now(int32_t t) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_base != -1) return int32_t(uint32_t(m_base) + uint32_t(t) - uint32_t(m_baseAt));
    if (m_origin == -1) m_origin = t;
    if (m_originAt == -1) m_originAt = t;
    return int32_t(uint32_t(t) + uint32_t(m_origin) - uint32_t(m_originAt));
}

void StreamClock::Restart(int32_t value, int32_t connectionNow) {
    if (value == -1) {
        const int32_t current = Now(connectionNow);
        std::lock_guard<std::mutex> hold(m_lock);
        m_origin = current;
        m_originAt = -1;
        m_base = -1;
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_baseAt = connectionNow;
    m_base = value;
}

bool TeleStream::Play(StreamCall* call) {
    NetStream& s = *stream;
    s.playRequested = true;
    if (s.directConnections) {
        s.SendStatus("NetStream.Play.Failed", "error");
        return true;
    }
    if (s.streamKind == kPublishing) s.Close(false);
    if (s.closePending) {
        s.Close(false);
        s.closePending = false;
    }
    const int32_t oldKind = s.streamKind;
    const StreamValue& name = call->At(3);
    auto clearKeyframeWait = [&] {
        TMutexLocker hold(&s.directQueue.Lock());
        s.directQueue.waitVideoKeyframe = false;
    };
    if (IsKind(name, SolValue::kBoolean)) {
        if (!name->boolean) {
            s.time = 0;
            clearKeyframeWait();
            s.playRequested = false;
        }
        s.paused = false;
    }
    bool reset = IsKind(call->At(6), SolValue::kBoolean) && call->At(6)->boolean;
    if (!reset) {
        reset = oldKind != kPlaying ||
                (!s.fileStream && s.receiveQueue.bufferTime != 0 && s.receiveQueue.isPlayStream && call->Count() < 7);
    }
    if (reset) {
        s.time = 0;
        clearKeyframeWait();
        s.decoderSettingOpen = false;
        s.startRequested = true;
        s.ResetStreamState(false, false);
        TMutexLocker hold(&s.directQueue.Lock());
        s.directQueue.Clear();
    }
    if (!s.paused) s.streamKind = kPlaying;
    s.ApplyBufferTime(s.receiveQueue.bufferTime, reset);
    if (s.IsGroupStream()) {
        NetStreamHost* host = s.Host();
        if (IsKind(name, SolValue::kBoolean)) {
            if (host) host->GroupPlay(&s, nullptr);
        } else if (IsText(name)) {
            PlayerTrace("Group subscription to %s\n", name->text.c_str());
            if (host && host->GroupPlay(&s, &name->text)) {
                s.SendStatus("NetStream.Play.Reset", "status", ("Playing and resetting " + name->text).c_str());
                s.SendStatus("NetStream.Play.Start", "status", ("Started playing " + name->text).c_str());
                s.ResetStreamState(false, false);
                s.receiveQueue.Clear(false, resumeReportsStart);
                if (resumeReportsStart) s.holdForRestart = false;
                s.serverPlayStarted = true;
                s.serverPlayStopped = false;
                s.startRequested = true;
                s.timeFrozen = true;
                s.frozenTime = NetStreamQueue::kNone;
            } else {
                s.SendStatus("NetStream.Play.Failed", "error");
            }
        }
        return true;
    }
    if (reset) {
        if (!s.fileStream && s.receiveQueue.bufferTime != 0 && rawPausePending && s.paused) SendPause(false);
        resumeReportsStart = false;
        s.receiveQueue.keepOnRestart = false;
        const StreamValue& start = call->At(4);
        TMutexLocker hold(&s.receiveQueue.Lock());
        s.receiveQueue.lastReceivedTime =
            IsKind(start, SolValue::kNumber) && std::isfinite(start->number) && std::fabs(start->number) < 2e9
                ? int32_t(start->number)
                : 0;
    }
    if (IsText(name)) {
        PlayerTrace("NetStream::play %x (RTMP)%s\n", unsigned(reinterpret_cast<uintptr_t>(this)), name->text.c_str());
        if (!name->text.empty()) {
            if (s.Host()) s.Host()->ReportMetric(".network.rtmp.play", name->text);
            s.resourceName = name->text;
        }
    }
    {
        TMutexLocker hold(&s.receiveQueue.Lock());
        s.receiveQueue.lastVideoTime = -1;
    }
    return false;
}

bool TeleStream::Play2(StreamCall* call) {
    NetStream& s = *stream;
    const StreamValue options = call->At(3);
    if (!IsObjectValue(options)) return false;
    const StreamValue name = MemberValue(*options, "streamName");
    const StreamValue start = MemberValue(*options, "start");
    const StreamValue len = MemberValue(*options, "len");
    const StreamValue transition = MemberValue(*options, "transition");
    enum { kReset, kAppend, kStop } how = kReset;
    if (IsText(transition)) {
        const char* text = transition->text.c_str();
        if (strcasecmp(text, "reset") == 0) {
            how = kReset;
        } else if (strcmp(text, "stop") == 0) {
            how = kStop;
        } else if (strcmp(text, "append") == 0) {
            how = kAppend;
        } else if (strcmp(text, "resume") == 0) {
            const uint32_t buffered = s.BufferLength();
            if (buffered != 0 || s.time != 0) {
                int32_t last = 0;
                {
                    TMutexLocker hold(&s.receiveQueue.Lock());
                    last = s.receiveQueue.lastReceivedTime;
                }
                SetMember(*options, "offset", SolValue::Number(last * 0.001));
                s.holdForRestart = true;
                s.playRequested = true;
                return false;
            }
        } else if (strcmp(text, "switch") == 0) {
            const StreamValue offset = MemberValue(*options, "offset");
            if (IsKind(offset, SolValue::kNumber)) {
                if (offset->number < 0) {
                    const uint32_t buffered = s.BufferLength();
                    const double extra = std::min(buffered / 1000.0, kMaxSwitchLeadSeconds);
                    const double base = std::max(std::max(s.lastAudioTs, s.lastVideoTs) / 1000.0, s.time.load());
                    const double moved = base + extra;
                    SetMember(*options, "offset", SolValue::Number(moved));
                    if (s.receiveQueue.bufferTime != 0 && s.Host() &&
                        (s.Host()->ServerCapabilities() & kCapSwitchTime) != 0 && moved >= 0 && moved < 4e6) {
                        s.switchTime = uint32_t(moved * 1000);
                    }
                    PlayerTrace("NetStream::play2 Switch: time=%g Offset=%g\n", s.time.load(), extra);
                } else if (offset->number <= s.time) {
                    s.SendStatus("NetStream.Play.Failed", "error", "Switch offset is earlier than current stream time");
                    return true;
                }
            }
            s.receiveQueue.switchPending = true;
            s.playRequested = true;
            return false;
        } else {
            s.playRequested = true;
            return false;
        }
    }
    const auto seconds = [](const StreamValue& value, double missing) {
        return IsKind(value, SolValue::kNumber) ? SolValue::Number(value->number * 1000) : SolValue::Number(missing);
    };
    StreamCall play;
    play.values = {call->At(0), SolValue::String("play"), SolValue::Of(SolValue::kUndefined)};
    if (how != kStop && IsText(name)) {
        play.values.push_back(name);
        if (how == kAppend) {
            play.values.push_back(seconds(start, -2));
            play.values.push_back(seconds(len, -1));
            play.values.push_back(SolValue::Boolean(false));
        } else if (IsKind(len, SolValue::kNumber)) {
            play.values.push_back(seconds(start, -2));
            play.values.push_back(seconds(len, -1));
        } else if (IsKind(start, SolValue::kNumber)) {
            play.values.push_back(seconds(start, -2));
        }
    } else {
        play.values.push_back(SolValue::Boolean(false));
    }
    s.Call(&play);
    return true;
}

void TeleStream::SendPause(bool force) {
    NetStream& s = *stream;
    if (!force && !(s.receiveQueue.bufferTime != 0 && rawPausePending && s.receiveQueue.isPlayStream)) return;
    int32_t position = 0;
    {
        TMutexLocker hold(&s.receiveQueue.Lock());
        position = s.receiveQueue.lastReceivedTime;
    }
    StreamCall pause;
    pause.values = {nullptr, SolValue::String("pause"), SolValue::Of(SolValue::kUndefined), SolValue::Boolean(true),
                    SolValue::Number(position)};
    s.holdForRestart = true;
    ++s.receiveQueue.pauseNotifySkip;
    s.SendCommand(pause);
    rawPausePending = false;
}

void TeleStream::SendSeek(const StreamCall& call, bool raw) {
    if (stream->directConnections) return;
    StreamCall seek = call;
    if (seek.values.size() < 3) seek.values.resize(3);
    seek.values[1] = SolValue::String(raw ? "seekRaw" : "seek");
    stream->SendCommand(seek);
}

void TeleStream::SendPauseRaw(const StreamCall& call, bool pause) {
    const double seconds = std::trunc(std::min(std::max(stream->time.load(), 0.0), 2e6));
    StreamCall raw;
    raw.values = {nullptr, SolValue::String("pauseRaw"), call.At(2), SolValue::Boolean(pause),
                  SolValue::Number(seconds * 1000)};
    PlayerTrace("NetStream::%x Sending Raw-%s at %d time\n", unsigned(reinterpret_cast<uintptr_t>(this)),
                pause ? "pause" : "resume", int32_t(seconds * 1000));
    stream->SendCommand(raw);
}

void TeleStream::CheckDelayedPause() {
    NetStream& s = *stream;
    if (s.receiveQueue.bufferTime == 0) return;
    const uint32_t limit = std::min(std::max(2 * s.receiveQueue.bufferTime, kDelayedPauseMinMs), s.maxPauseBufferTime);
    if (s.paused && rawPausePending && s.receiveQueue.GetBufferLength(true) >= limit) {
        SendPause(false);
        PlayerTrace("TeleStream::Delayed pause sent to the server.\n");
    }
}

void TeleStream::SetTransmit(bool on) {
    NetStream& s = *stream;
    if (s.IsGroupStream() || transmitStopped == !on) return;
    int32_t position = 0;
    {
        TMutexLocker hold(&s.receiveQueue.Lock());
        transmitStopped = !on;
        s.holdForRestart = true;
        position = s.receiveQueue.lastReceivedTime;
    }
    StreamCall transmit;
    transmit.values = {nullptr, SolValue::String(on ? "startTransmit" : "stopTransmit"),
                       SolValue::Of(SolValue::kUndefined), SolValue::Boolean(s.paused), SolValue::Number(position)};
    s.SendCommand(transmit);
}

int TeleStream::Close(bool deleteStream) {
    NetStream& s = *stream;
    NetStreamHost* host = s.Host();
    if (!host || host->ConnectedToNull()) return 0;
    if (!s.directConnections) {
        StreamCall close;
        close.values = {nullptr, SolValue::String("closeStream"), SolValue::Of(SolValue::kUndefined)};
        s.SendCommand(close);
    }
    if (deleteStream && !s.directConnections && !s.IsGroupStream()) {
        const StreamValues values{SolValue::String("deleteStream"), SolValue::Number(0), SolValue::Of(SolValue::kNull),
                                  SolValue::Number(s.streamId)};
        if (TCMessage* message = NetStream::CommandMessage(&s, values)) {
            if (s.isDirectPeer) {
                host->PostMessage(&s, NetStream::kCommandChannel, message, false);
            } else {
                host->PostConnectionCommand(message);
            }
        }
    }
    return 0;
}

bool TeleStream::Pause(StreamCall* call) {
    NetStream& s = *stream;
    const bool was = s.paused;
    const StreamValue& flag = call->At(3);
    const bool now = IsKind(flag, SolValue::kBoolean) ? flag->boolean : !was;
    s.paused = now;
    const bool changed = now != was;
    if (!now && !s.decoder) s.feederEvent.Set();
    PlayerTrace("NetStream::%s %x\n", now ? "pause" : "resume", unsigned(reinterpret_cast<uintptr_t>(this)));
    if (s.streamKind == 0 && !now) {
        resumeReportsStart = false;
        s.serverPlayStarted = true;
        s.startRequested = true;
        s.streamKind = kPlaying;
        s.decoderSettingOpen = false;
        s.timeFrozen = true;
        s.ResetPlaybackState(true);
        return false;
    }
    if (s.streamKind != kPlaying) return false;
    s.StopFeeder();
    NetStreamQueue& queue = s.receiveQueue;
    bool handled = true;
    if (s.directQueue.active || (queue.bufferTime != 0 && !queue.isPlayStream)) {
        if (changed) {
            if (queue.bufferTime != 0) {
                if (now) {
                    queue.Clear(true, false);
                    resetOnResume = true;
                } else {
                    queue.Clear(false, false);
                    if (s.isDirectPeer) resetOnResume = true;
                }
            } else if (now) {
                s.UpdateJitterAudio();
                resetOnResume = true;
                {
                    TMutexLocker hold(&s.directQueue.Lock());
                    s.directQueue.Clear();
                }
                // The speaker hears that the sound stopped.
                s.PostJitterAudio(
                    TCMessage::Create(TCMessage::kTypeAudio, s.GetConnectionTime(), s.streamId, nullptr, 0));
            }
        }
        handled = false;
    } else if (now && !s.fileStream) {
        if (!was) {
            queue.Clear(true, true);
            resumeReportsStart = true;
        }
        queue.notifyPause = true;
        const uint32_t threshold = std::max(2 * queue.bufferTime, kRealPauseBufferMs);
        if (queue.GetBufferLength(true) > threshold) {
            resetOnResume = true;
            queue.Clear(true, false);
            s.SendCommand(*call);
            ++queue.pauseNotifySkip;
            rawPausePending = false;
        } else {
            SendPauseRaw(*call, true);
            if (!was) rawPausePending = true;
        }
    } else {
        if (!changed) {
            resumeReportsStart = true;
            s.holdForRestart = true;
        }
        if (rawPausePending && queue.isPlayStream && !s.fileStream) {
            queue.Clear(true, true);
            if (resumeReportsStart) s.holdForRestart = false;
            queue.notifyUnpause = true;
            queue.notifyPlayStart = true;
            SendPauseRaw(*call, false);
        } else {
            queue.notifyUnpause = true;
            if (resumeReportsStart && changed) queue.notifyPlayStart = true;
            int32_t position = 0;
            {
                TMutexLocker hold(&queue.Lock());
                position = queue.lastReceivedTime;
            }
            StreamCall resume;
            resume.values = {call->At(0), call->At(1), call->At(2), SolValue::Boolean(false),
                             SolValue::Number(position)};
            s.SendCommand(resume);
            s.holdForRestart = true;
            queue.keepOnRestart = true;
            rawPausePending = false;
        }
    }
    if (changed && now) {
        if (s.decoder && !s.decoderPaused) s.decoder->Pause();
        s.decoderPaused = true;
        queue.StopSound();
        if (!s.timeFrozen) s.frozenTime = uint32_t(int64_t(s.time * 1000));
        s.timeFrozen = true;
    } else if (changed) {
        if (s.decoder) {
            s.MarkVideoForRedraw();
            if (resetOnResume) {
                s.timeFrozen = true;
                s.frozenTime = NetStreamQueue::kNone;
                s.ResetPlaybackState(true);
                if (s.frozenTime != NetStreamQueue::kNone) s.seekDecoderOnReset = true;
            } else {
                s.endReported = false;
                s.endOfDataSignalled = false;
                s.playbackEnded = false;
                s.serverPlayStopped = false;
                {
                    std::lock_guard<std::mutex> clock(s.audioLock);
                    s.audioClockWall = 0;
                }
                DecoderListener& l = s.listener;
                l.state = 2;
                l.decoderKindPending = 0;
                l.decoderDrained = false;
                l.decodeError = false;
                l.decodeErrorCode = 0;
                l.value = 0;
                l.firstFrameShown = false;
                l.flushFrame = false;
                l.pendingWidth = 0;
                l.pendingHeight = 0;
                s.inClientSeek = false;
                s.timeFrozen = true;
            }
            if (s.decoderPaused) s.decoder->Resume();
            s.decoderPaused = false;
        }
        resetOnResume = false;
    }
    if (!s.feederRun) s.StartFeeder();
    return handled;
}

bool TeleStream::Seek(StreamCall* call) {
    NetStream& s = *stream;
    const StreamValue& target = call->At(3);
    const bool numeric =
        IsKind(target, SolValue::kNumber) && std::isfinite(target->number) && std::fabs(target->number) < 2e9;
    const int32_t to = numeric ? int32_t(target->number) : 0;
    const int32_t now = int32_t(std::min(std::max(s.time * 1000, -2e9), 2e9));
    if (s.streamKind == kPublishing) return false;
    if (s.streamKind == kPlaying && s.directQueue.active) {
        if (!numeric) return false;
        PlayerTrace("NetStream::seek %x %d\n", unsigned(reinterpret_cast<uintptr_t>(this)), to);
        s.NotifySeekStart(to);
        s.StopFeeder();
        s.seekDecoderOnReset = true;
        s.timeFrozen = true;
        s.frozenTime = NetStreamQueue::kNone;
        s.ResetPlaybackState(true);
        s.stepOrSeekPending = true;
        s.serverPlayStarted = false;
        s.holdForRestart = true;
        {
            TMutexLocker hold(&s.directQueue.Lock());
            s.directQueue.Clear();
        }
        s.UpdateJitterAudio();
        resetOnResume = false;
        s.StartFeeder();
        return false;
    }
    if (s.streamKind == kPlaying && s.receiveQueue.bufferTime != 0) {
        bool inBuffer = false;
        if (numeric) {
            PlayerTrace("NetStream::seek %x %d\n", unsigned(reinterpret_cast<uintptr_t>(this)), to);
            s.NotifySeekStart(to);
            uint32_t oldest = NetStreamQueue::kNone;
            uint32_t newest = 0;
            {
                TMutexLocker hold(&s.receiveQueue.Lock());
                for (int kind = 0; kind < TCMessage::kKindCount; ++kind) {
                    if (const TCMessage* head = s.receiveQueue.Back(kind).head) {
                        oldest = std::min(oldest, head->Timestamp());
                    }
                }
                for (int kind : {TCMessage::kKindAudio, TCMessage::kKindVideo}) {
                    if (const TCMessage* tail = s.receiveQueue.Forward(kind).tail) {
                        newest = std::max(newest, tail->Timestamp());
                    }
                }
            }
            PlayerTrace("--------------- SEEK --- to %d time: %d bufferLength: %d backBufferLength: %d\n", to, now,
                        int32_t(s.receiveQueue.GetBufferLength(true)), int32_t(s.receiveQueue.GetBackBufferLength()));
            const bool forward = to > now && int64_t(to) < int64_t(newest);
            const bool backward = to < now && oldest != NetStreamQueue::kNone && int64_t(to) >= int64_t(oldest);
            inBuffer = forward || backward || to == now;
        }
        if (inBuffer) {
            s.streamKind = kPlaying;
            s.StopFeeder();
            s.seekTarget = to;
            if (s.SeekInBuffer(uint32_t(std::max(to, 0)), call, to >= now, false)) {
                if (s.decoder) {
                    s.decoder->Seek(std::max(to, 0));
                    s.timeFrozen = true;
                    s.ResetPlaybackState(true);
                }
                resetOnResume = false;
                s.StartFeeder();
                return true;
            }
        }
        s.StopFeeder();
        s.seekDecoderOnReset = true;
        s.stepOrSeekPending = true;
        s.timeFrozen = true;
        s.ResetPlaybackState(true);
        resumeReportsStart = false;
        if (!s.fileStream && rawPausePending && s.paused) SendPause(false);
        s.receiveQueue.Clear(true, false);
        resetOnResume = false;
        s.StartFeeder();
        if (numeric) {
            TMutexLocker hold(&s.receiveQueue.Lock());
            s.receiveQueue.lastReceivedTime = to;
        }
        s.streamKind = kPlaying;
        return false;
    }
    if (s.streamKind == kPlaying && s.decoder) return true;
    PlayerTrace("NetStream::seek %x (Closed RTMP stream)\n", unsigned(reinterpret_cast<uintptr_t>(this)));
    resumeReportsStart = false;
    s.serverPlayStarted = true;
    s.startRequested = true;
    s.streamKind = kPlaying;
    s.decoderSettingOpen = false;
    s.timeFrozen = true;
    s.ResetPlaybackState(true);
    return false;
}

bool TeleStream::Publish(StreamCall* call) {
    NetStream& s = *stream;
    if (s.isDirectPeer) {
        s.SendStatus("NetStream.Publish.Failed", "error");
        return true;
    }
    if (s.streamKind == kPlaying) s.Close(false);
    const StreamValue& name = call->At(3);
    const bool unpublish = IsKind(name, SolValue::kBoolean) && !name->boolean;
    s.streamKind = unpublish ? 0 : kPublishing;
    s.ApplyBufferTime(s.receiveQueue.bufferTime, true);
    s.publishStartTime = s.publishClock.Now(int32_t(s.GetConnectionTime())) / 1000.0;
    s.paused = false;
    s.time = 0;
    if (!s.directConnections && !s.IsGroupStream()) return false;
    if (s.directConnections) {
        if (unpublish) {
            s.UnpublishToPeers();
        } else if (IsText(name) && !name->text.empty()) {
            s.PublishToPeers(name->text);
        } else {
            s.SendStatus("NetStream.Publish.BadName", "error");
        }
        return true;
    }
    NetStreamHost* host = s.Host();
    if (unpublish) {
        PlayerTrace("Group close publish\n");
        const std::string text = s.publishName + " is now unpublished.";
        if (host) host->GroupUnpublish(&s);
        s.publishName.clear();
        s.SendStatus("NetStream.Unpublish.Success", "status", text.c_str());
        return true;
    }
    if (!IsText(name) || name->text.empty()) {
        s.SendStatus("NetStream.Publish.BadName", "error");
        return true;
    }
    PlayerTrace("Group publish to %s\n", name->text.c_str());
    if (host && host->GroupPublish(&s, name->text)) {
        s.publishName = "/" + name->text;
        s.SendStatus("NetStream.Publish.Start", "status", (s.publishName + " is now published.").c_str());
    } else {
        s.SendStatus("NetStream.Publish.BadName", "error");
    }
    return true;
}

bool LocalStream::Publish(StreamCall* call) {
    NetStream& s = *stream;
    call->result = false;
    if (s.streamKind == kPlaying) s.Close(false);
    const StreamValue& target = call->At(3);
    if (IsKind(target, SolValue::kBoolean) && !target->boolean) {
        s.streamKind = 0;
        s.Close(false);
        return true;
    }
    NetStreamHost* host = s.Host();
    if (!host || !host->MayAccessRootMovie(&s)) return true;
    s.streamKind = kPublishing;
    if (s.streamId == 0) {
        s.streamId = 1;
        s.sendQueue.SetStreamId(1);
    }
    // A publish over a recording finishes that one first.
    s.ReleaseRecording();
    s.recording.reset(new FileStream(&s, s.MovieVersion(), host->FileAccess(), FileStream::RecordingTag{}));
    FileStream& file = *s.recording;
    {
        TMutexLocker hold(&s.streamLock);
        s.fileStream = &file;
    }
    s.publishStartTime = s.GetConnectionTime() / 1000.0;
    s.publishClock.Restart(-1, int32_t(s.GetConnectionTime()));
    s.paused = false;
    s.time = 0;
    s.ApplyBufferTime(kRecordingBufferMs, true);
    {
        TMutexLocker directHold(&s.directQueue.Lock());
        s.directQueue.Clear();
    }
    s.timeFrozen = true;
    std::string url;
    const bool local = host->FileReferenceUrl(&s, target, &url) && url.rfind(kFileUrlScheme, 0) == 0;
    if (local) {
        // Written as ZLV whatever the extension.
        const bool known = url.size() >= 5 &&
                           (url.compare(url.size() - 4, 4, ".zlv") == 0 || url.compare(url.size() - 4, 4, ".mp4") == 0);
        if (!known) url += ".zlv";
    }
    {
        // The stream's queue locks come before the file stream's: none is taken under it.
        TMutexLocker hold(&file.QueueLock());
        file.ClearQueue();
        file.PrepareMetaData();
        if (local) call->result = file.Open(url, false);
    }
    if (!call->result) {
        {
            TMutexLocker hold(&s.streamLock);
            s.fileStream = nullptr;
        }
        s.recording.reset();
    }
    // Without a server only a local file can take the recording: the script hears why none started.
    if (!local) {
        const std::string name = IsKind(target, SolValue::kString) ? "\"" + target->text + "\"" : "the name";
        const std::string reason =
            name + " is not a local file: a stream of NetConnection.connect(null) records only into a file";
        PlayerTrace("FS: no recording: %s\n", reason.c_str());
        s.SendStatus("NetStream.Publish.BadName", "error", reason.c_str());
    }
    return true;
}

bool LocalStream::Pause(StreamCall* call) {
    NetStream& s = *stream;
    if (s.streamKind == kPlaying) return PausePlayback(call);
    if (s.streamKind != kPublishing) return false;
    const StreamValue& flag = call->At(3);
    const bool pausing = IsKind(flag, SolValue::kBoolean) && flag->boolean;
    const int32_t now = int32_t(s.GetConnectionTime());
    if (pausing && s.recording) {
        // Before the stream counts as paused: what it published until now is written, then the
        // marker (the writer drops what a paused stream queues).
        TMutexLocker hold(&s.recording->QueueLock());
        s.recording->PauseRecording(uint32_t(now));
    }
    s.paused = pausing;
    if (s.paused) {
        s.recordPauseStart = now;
        PlayerTrace("FS: Paused stream recording\n");
    } else {
        const int32_t shift = now - s.recordPauseStart;
        PlayerTrace("FS: Resuming previously paused stream recording with time shift of %d ms\n", shift);
        s.publishStartTime += shift / 1000.0;
        if (s.recording) s.recording->AddTimeOffset(shift);
        s.publishClock.Restart(-1, now);
        if (s.cameraLink != nullptr) {
            PlayerTrace("Pause resume calling RequestKeyframe()\n");
            s.cameraLink->RequestKeyframe(&s);
        }
    }
    s.timeFrozen = true;
    if (!s.paused && !s.decoder) s.feederEvent.Set();
    return true;
}
