// The play side of a stream on a connection to null: a ZLV file (local, or downloaded over http
// or https) through the file reader, appended bytes (a play with a null name), play2 turned into
// play, seeks and pauses. Names of other schemes once made absolute cannot be played here and say so.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <strings.h>

#include "core/video/FileStream.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/StreamController.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kPlaying = 2;
constexpr uint32_t kLeastLocalBufferMs = 100;
// Movies from this version on may play appended bytes (a null name).
constexpr int32_t kFirstAppendVersion = 10;
// Movies after this version hear the pause and unpause notices.
constexpr int32_t kLastSilentPauseVersion = 11;

bool IsKind(const StreamValue& value, uint8_t marker) { return value && value->marker == marker; }
bool IsText(const StreamValue& value) {
    return IsKind(value, SolValue::kString) || IsKind(value, SolValue::kLongString);
}
bool IsNullName(const StreamValue& value) {
    return !value || IsKind(value, SolValue::kNull) || IsKind(value, SolValue::kUndefined);
}
// "asfunction:" after leading white space, in any case.
bool IsScriptUrl(const std::string& url) {
    static const char kScheme[] = "asfunction:";
    const size_t start = url.find_first_not_of(" \t\r\n");
    return start != std::string::npos && strncasecmp(url.c_str() + start, kScheme, sizeof kScheme - 1) == 0;
}

}  // namespace

bool LocalStream::Play2(StreamCall* call) {
    const StreamValue& options = call->At(3);
    if (!IsKind(options, SolValue::kObject) && !IsKind(options, SolValue::kEcmaArray)) return false;
    StreamValue name, start;
    for (const auto& [key, value] : options->members) {
        if (key == "streamName") name = value;
        if (key == "start") start = value;
    }
    if (!IsText(name)) return false;
    StreamCall play;
    play.values = {call->At(0), SolValue::String("play"), SolValue::Of(SolValue::kUndefined), name};
    if (IsKind(start, SolValue::kNumber)) play.values.push_back(SolValue::Number(start->number * 1000));
    stream->Call(&play);
    call->result = play.result;
    return true;
}

bool LocalStream::Play(StreamCall* call) {
    NetStream& s = *stream;
    call->result = false;
    if (call->Count() < 4) return true;
    const StreamValue& name = call->At(3);
    const bool append = IsNullName(name);
    if (append ? s.MovieVersion() < kFirstAppendVersion : !IsText(name)) return true;
    const StreamValue& start = call->At(4);
    const bool startNotZero = !(IsKind(start, SolValue::kNumber) && start->number == 0);
    s.ReleaseFileStream();
    s.decoderSettingOpen = false;
    s.startRequested = true;
    s.ResetStreamState(false, false);
    if (!append) {
        s.playback.reset(new FileStream(&s, s.MovieVersion(), s.Host() ? s.Host()->FileAccess() : nullptr));
        TMutexLocker hold(&s.streamLock);
        s.fileStream = s.playback.get();
        s.awaitingFirstFrame = true;
    }
    if (append) {
        {
            TMutexLocker hold(&s.streamLock);
            s.appendBytesMode = true;
        }
        s.ResetAppend(true);
    }
    const uint32_t bufferTime = std::max(s.receiveQueue.bufferTime, kLeastLocalBufferMs);
    s.streamKind = kPlaying;
    s.ApplyBufferTime(bufferTime, true);
    s.sendQueue.Clear();
    // Nothing waits for a server's stream start: what arrives from now on plays.
    s.receiveQueue.Clear(false, false);
    {
        TMutexLocker hold(&s.receiveQueue.Lock());
        s.receiveQueue.isPlayStream = true;
    }
    s.directQueue.Clear();
    if (append) {
        s.paused = false;
        call->result = true;
        return true;
    }
    s.awaitingFirstFrame = true;
    s.timeFrozen = true;
    const std::string url = s.Host() ? s.Host()->ResolvePlayUrl(&s, name->text) : name->text;
    PlayerTrace("NetStream::Play %x %s\n", unsigned(uintptr_t(this)), name->text.c_str());
    if (IsScriptUrl(url)) return true;
    if (s.Host() != nullptr && !s.Host()->MayPlayUrl(&s, url)) {
        s.playRequested = true;
        return true;
    }
    s.resourceName = name->text;
    const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0 || url.rfind("ftp://", 0) == 0;
    if (web && s.Host() != nullptr) s.download = s.Host()->OpenDownload(&s, url);
    if ((web && !s.download) || (!web && url.rfind("file://", 0) != 0)) {
        // Only local and downloaded files have a reader here.
        s.SendStatus("NetStream.Play.StreamNotFound", "error", name->text.c_str());
        return true;
    }
    s.playback->Open(url, startNotZero);
    s.paused = false;
    call->result = true;
    return true;
}

void FileStreamReleaser::operator()(FileStream* file) const {
    if (file != nullptr) file->Release();
}

void NetStream::ReleaseFileStream() {
    download.reset();
    if (!playback) return;
    {
        // The feeder thread asks IsLocal under this lock.
        TMutexLocker hold(&streamLock);
        if (fileStream == playback.get()) fileStream = nullptr;
    }
    playback.reset();
}

void NetStream::PumpDownload() {
    if (!download || !playback) return;
    std::vector<uint8_t> arrived;
    const StreamDownload::State state = download->Read(&arrived, 0);
    const int64_t declared = download->DeclaredLength();
    if (!arrived.empty()) playback->PushData(arrived.data(), arrived.size(), declared);
    if (state == StreamDownload::State::kArriving) return;
    download.reset();
    // The end of the download (a transfer that stopped early ends the file where it stopped).
    playback->PushData(nullptr, 0, declared);
}

bool LocalStream::Seek(StreamCall* call) {
    NetStream& s = *stream;
    const StreamValue& offsetValue = call->At(3);
    if (call->Count() < 4 || !IsKind(offsetValue, SolValue::kNumber) || s.streamKind != kPlaying) return true;
    const double rounded = std::nearbyint(offsetValue->number);
    const int32_t offset = std::isfinite(rounded) && std::fabs(rounded) < 2147483647.0 ? int32_t(rounded) : -1;
    if (s.playback && s.fileStream == s.playback.get()) {
        PlayerTrace("NetStream: FileStream Seek %x %d\n", unsigned(uintptr_t(this)), offset);
        if (offset < 0 || pendingSeeks >= kMaxPendingSeeks) {
            s.SendStatus("NetStream.Seek.Failed", "status");
            return true;
        }
        ++pendingSeeks;
        // First, so that nothing the reader read before reaches the queues once they are cleared.
        s.playback->RequestSeek(offset);
        PlayerTrace("NetStream: Stop DF\n");
        s.StopFeeder();
        PlayerTrace("NetStream: Stop DF done\n");
        // The decoder may have been told the file ended: playback starts again as at a play, from
        // the key frame the reader finds, with a new decoder (the reader sends the codec set-up
        // first).
        const bool decoding = s.decoder != nullptr;
        s.ResetStreamState(false, false);
        s.startRequested = true;
        // A play that was decoding reports the seek's completion once a frame at the target shows.
        s.seekTarget = offset;
        if (decoding) s.stepOrSeekPending = true;
        s.sendQueue.Clear();
        s.receiveQueue.Clear(false, false);
        {
            TMutexLocker hold(&s.receiveQueue.Lock());
            s.receiveQueue.isPlayStream = true;
        }
        s.directQueue.Clear();
        s.awaitingFirstFrame = true;
        // The clock stands at the target until the first frame there shows: frames after it are
        // not late against the time the play had reached. The reader's intake reads both under
        // the queue's lock.
        {
            TMutexLocker streamHold(&s.streamLock);
            TMutexLocker queueHold(&s.receiveQueue.Lock());
            s.time = offset / 1000.0;
            s.frozenTime = uint32_t(offset);
            s.timeFrozen = true;
        }
        s.playback->Wake();
        s.NotifySeekStart(offset);
        return true;
    }
    if (!s.appendBytesMode) {
        if (offset >= 0) s.NotifySeekStart(offset);
        return true;
    }
    if (offset >= 0) {
        PlayerTrace("NetStream: AppendBytes Seek %x %d\n", unsigned(uintptr_t(this)), offset);
        s.StopFeeder();
        s.sendQueue.Clear();
        s.receiveQueue.Clear(false, false);
        s.directQueue.Clear();
        s.ResetAppend(false);
        s.seekDecoderOnReset = true;
        s.ResetPlaybackState(true);
        s.timeFrozen = true;
        s.StartFeeder();
    }
    // What script appends next starts with a header again.
    s.needHeader = true;
    s.activeParser = nullptr;
    SolValue info;
    info.marker = SolValue::kObject;
    info.members.emplace_back("code", SolValue::String("NetStream.Seek.Notify"));
    info.members.emplace_back("level", SolValue::String("status"));
    info.members.emplace_back("seekPoint", SolValue::Number(offset / 1000.0));
    s.SendStatusInfo(info);
    if (offset >= 0) s.NotifySeekStart(offset);
    return true;
}

bool LocalStream::PausePlayback(StreamCall* call) {
    NetStream& s = *stream;
    const StreamValue& flag = call->At(3);
    if (!(IsKind(flag, SolValue::kBoolean) && flag->boolean == s.paused.load())) {
        s.paused = !s.paused;
        PlayerTrace("NetStream::%s %x\n", s.paused ? "pause" : "resume", unsigned(uintptr_t(this)));
        if (s.paused) {
            s.receiveQueue.StopSound();
            if (s.decoder) s.decoder->Pause();
            s.decoderPaused = true;
        } else {
            s.MarkVideoForRedraw();
            if (s.decoder) {
                s.decoder->Resume();
                s.feederEvent.Set();
            }
            s.decoderPaused = false;
        }
        if (!s.timeFrozen) {
            s.frozenTime = uint32_t(int64_t(s.time * 1000));
            s.timeFrozen = true;
        }
    }
    if (s.MovieVersion() > kLastSilentPauseVersion || s.appendBytesMode) {
        if (s.paused) {
            s.SendStatus("NetStream.Pause.Notify", "status", "Pausing");
        } else {
            s.SendStatus("NetStream.Unpause.Notify", "status", "Unpausing");
        }
    }
    if (!s.paused && !s.decoder) s.feederEvent.Set();
    return true;
}
