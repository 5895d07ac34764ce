// A stream on a connection: what it plays (server, local file or appended bytes) or publishes,
// its queues, its decoder and its clock. The members are the stream's state, shared with its
// queues, its feeder thread and its controllers; the lock order is streamLock, then the
// zero-buffer queue's lock, then the receive queue's lock, then the AudioCallback lock.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/TMutex.h"
#include "core/sndcodec/CoreSoundDecompressor.h"
#include "core/sndmix/SoundXform.h"
#include "core/video/AVDecoder.h"
#include "core/video/GopStore.h"
#include "core/video/NetStreamHost.h"
#include "core/video/NetStreamQueue.h"
#include "core/video/StreamController.h"
#include "core/video/StreamStatistics.h"
#include "core/video/VideoUtils.h"
#include "core/video/ZlvParser.h"
#include "platform/TSafeThread.h"

class CSoundChannel;
class NetStreamHost;
class StreamCaptureSource;
class FileStream;
class NetStream;

// The source of a stream's sound channel: it decodes nothing itself but pulls the decoder's PCM
// through the stream, which keeps the audio clock.
class StreamSoundSource : public CoreSoundDecompressor {
public:
    StreamSoundSource(NetStream* stream, CSoundChannel* channel)
        : CoreSoundDecompressor(nullptr), m_stream(stream), m_channel(channel) {}
    int Decompress(void* destination, int frames) override;
    void SetupFormat(CompressedSoundData*, bool, bool) override {}

private:
    NetStream* m_stream;
    CSoundChannel* m_channel;
};

// What a display object that shows the stream (a video object) offers it: the frame to show and
// its flag byte (bit 6: on a StageVideo surface, bit 7: a presentation plane).
class StreamVideoOutput {
public:
    static constexpr uint8_t kOnStageVideo = 0x40;
    static constexpr uint8_t kOnPresentationPlane = 0x80;

    virtual ~StreamVideoOutput() = default;
    // Attaches the frame's picture; false when the picture cannot be shown.
    virtual bool ShowFrame(const FrameRecord& frame) = 0;
    // An object on a StageVideo surface: gives the frame's plane surface to the StageVideo of the
    // object's view (none: nothing to do). False when the picture cannot be shown there.
    virtual bool ShowOnStageVideo(const FrameRecord& /*frame*/) { return true; }
    // The object's StageVideo shows the software-decoded frames through the view's planes (the
    // software chains, or the GL compositor's, which convert the pictures' planes).
    virtual bool OnSoftwarePlane() { return false; }
    virtual uint8_t DisplayFlags() { return 0; }
    // The video was shown paused: draw it again when the stream goes on.
    virtual void MarkForRedraw() {}
    // The view that shows the object's StageVideo draws its planes again.
    virtual void RedrawView() {}
    // The object's presentation plane exists (it has bit 7 of its flags).
    virtual bool HasPresentationPlane() { return false; }
    // The audio player of the object's jitter record; none when it keeps no record.
    virtual StreamJitterAudio* JitterAudio() { return nullptr; }
    // The timeline the object sits in, whose sound settings the stream's sound follows while the
    // object is the first to show it; none: the host's answer (the player's root).
    virtual SoundTimeline* SoundOwner() { return nullptr; }
    // Whether the object sits in the display tree (it has a parent).
    virtual bool HasParent() { return true; }
    // The stream's picture goes from the object: nothing is shown until the next frame.
    virtual void DropPicture() {}
};

// An auto-reset event: Set wakes one Wait (or the next one).
class StreamEvent {
public:
    void Set();
    // True when the event was set within `timeoutMs`.
    bool Wait(int32_t timeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_set = false;
};

// The stream's reference to its file stream: releasing it lets the file stream go once no status
// callback of its own holds it.
struct FileStreamReleaser {
    void operator()(FileStream* file) const;
};
using FileStreamRef = std::unique_ptr<FileStream, FileStreamReleaser>;

class NetStream : public ZlvSeekPointSink {
public:
    static constexpr int32_t kDefaultBackBufferTime = 30000;
    static constexpr int32_t kFeederThreadKind = 129;
    static constexpr int32_t kFeederWaitMs = 15;
    static constexpr int32_t kFeederStopMs = 100000;
    // A video-only local stream whose next frame lies this far ahead (or behind) restarts its clock.
    static constexpr uint32_t kDiscontinuityMs = 10001;
    static constexpr uint32_t kRebufferBelowMs = 80;

    explicit NetStream(NetStreamHost* host);
    ~NetStream() override;
    NetStream(const NetStream&) = delete;
    NetStream& operator=(const NetStream&) = delete;

    NetStreamHost* Host() const { return m_host; }
    // The player's telemetry through the host; none without one.
    zvm::PlayerTelemetry* Telemetry() const { return m_host != nullptr ? m_host->Telemetry() : nullptr; }
    // Milliseconds of the connection's clock, as the player's platform layer reads it.
    uint32_t GetConnectionTime() const;
    int32_t MovieVersion() const;
    // Reports a status event: a dotted code, a level ("status", "error", "warning"), an optional
    // description and details. True when a handler took it (with wantResult, when it returned
    // true); an error that no handler took goes on to the connection.
    virtual bool SendStatus(const char* code, const char* level, const char* description = nullptr,
                            const char* details = nullptr, bool wantResult = false);
    // Keeps an AVC sequence header for the next decoder start; takes ownership.
    void StoreVideoConfig(TCMessage* message);
    // A play that failed for good leaves no metadata of the media it did not play.
    void DropStoredDataOnFailure(const char* code);

    // The data feeder: a thread ("NetStreamDataFeeder") that moves queued messages into the
    // decoder as media samples. Start does nothing while the feeder is asked to run.
    void StartFeeder();
    void StopFeeder();
    bool FeederRunning() const { return feederThread.IsRunning(); }
    // One feeding cycle (the thread runs it every 15 ms at most, or when woken).
    void FeedOnce();
    // Sends the pending samples, then one queued message; true when the message was consumed.
    bool DeliverMessage(TCMessage* message, bool neitherBlocked);
    // The software audio path: the adapter's PCM, as audio samples appended to pendingSamples,
    // until the adapter takes the sample. False without an adapter or when it took nothing.
    bool DecodeAudioInSoftware(MediaSample* sample);
    static constexpr int32_t kSoftwareAudioBytes = 4096;
    void ReleaseAudioAdapter();
    // A new software audio adapter opened for the description's audio; on success the
    // description's audio codec becomes PCM (0) and format the adapter's output.
    bool OpenAudioAdapter(StreamDescription* description, AudioFormat* format);
    // Queues a sample the stream made (markers, configuration resends); takes the reference.
    void QueuePendingSample(MediaSample* sample) { pendingSamples.Append(sample); }
    // Works out, from the queued data, the stream time at which playback restarts after the
    // clock was frozen at an unknown time (the feeder's part of a clock reset).
    void ComputeRestartTime();
    // Re-feeds the decoder from the GOP store: trims it, restarts at its first time and replays it.
    void ReplayGopStore();
    // Sends the stored AVC sequence header again, stamped with the video head's time.
    void RequeueVideoConfig();
    // The mixer's pull of decoded audio into `buffer` (frames of the channel's format); keeps the
    // audio clock. Runs on the mixer's thread under its sound lock, so it never waits on the
    // stream's or the queues' locks: it holds only audioLock, a leaf.
    int32_t PullAudio(CSoundChannel* channel, uint8_t* buffer, int32_t frames);
    // Starts the buffering an audio underflow asked for (the feeder and the frame update call it).
    void ApplyAudioUnderflow();
    // Makes the controller match the connection: a LocalStream on a connection to null, else a
    // TeleStream.
    StreamController* EnsureController();
    // Back to nothing playing, keeping the connection, the script binding and the settings; with
    // `detach` the controller and the kept configurations go too.
    void ResetStreamState(bool initial, bool detach);
    // Hands a buffer time to both queues and switches the direct queue with it.
    void ApplyBufferTime(uint32_t ms, bool flush);
    // Forgets the decode position (seek, step, pause and resume).
    void ResetPlaybackState(bool flush);

    // Decoder set-up: probes the queued codecs, creates and opens a decoder, or gives up with
    // "NetStream.Play.Failed".
    void SetupDecoder();
    bool ProbeStreamCodecs();
    int32_t ProbeAudioFormat();
    bool IsReadyToStart();
    void ReleaseCurrentFrame();
    void FailPlayback();
    void StopFeederAndDecoder();
    void RestartDecoder();
    // The player gives up video surfaces: a decoder that holds platform resources is made again.
    void ReleaseVideoResources();
    // The player's suspend requests leave the stream as it is; a resume wakes the feeder.
    void Suspend() {}
    void SuspendForPlayer(int32_t /*reason*/) {}
    void Resume() { feederEvent.Set(); }
    // How much the decoder buffers for a buffer time.
    static int32_t DecoderBufferFor(uint32_t bufferTime);
    // Replaces the decoder (the audio pull sees the old or the new one, never a half-released one).
    void SetDecoder(AVDecoder* replacement);

    // The per-frame update on the main thread: notifications, stream time, set-up, presentation;
    // true when what the stream shows changed.
    bool Update();
    bool PresentFrame(uint32_t timeMs, bool onStageVideo);
    // Asked by a video object before it draws: false while the decoder asks it to wait for the
    // first decoded frame and none has come.
    bool CanDrawVideo() const;
    // Connection-clock time (ms) of the next update the stream wants; 4294967295 for none.
    double GetNextDeadline();
    // The stream time in ms: the frozen time while frozen, else the play clock.
    uint32_t StreamTimeMs();
    // A data message the set-up met before the decoder exists; the client callbacks take it.
    // Data messages. Without a message: the data head when it is due (the connection's pump calls
    // while this answers true); with one: that message (the held end message, a probed one).
    // Consumes the message. True when the caller may call again.
    virtual bool ProcessDataMessage(TCMessage* message = nullptr);
    // The stream clock in milliseconds.
    int32_t GetTime();
    // The head message of a kind, from the zero-buffer queue while it is active.
    TCMessage* PeekHead(int kind);
    // Decodes a data message and hands its handler and arguments to the client; `reserved`
    // (null-terminated) names are never invoked there.
    void DispatchDataMessage(const uint8_t* payload, uint32_t length, const char* const* reserved, uint32_t timeMs);
    // Takes the picture size and frame rate from "onMetaData".
    void InspectMetaData(const uint8_t* payload, uint32_t length);
    void DispatchMediaTypeData(uint32_t timeMs, const std::string& name, const StreamValues& args,
                               const char* const* reserved);
    // Reports the end of a local play to a script-VM stream.
    void DispatchPlayComplete();
    // The stored "onMetaData" / "onXMPData" object, none when there is none.
    StreamValue GetMetaData();
    StreamValue GetXmpData();
    // Decodes up to `maxValues` AMF0 values; stops at the end or at the first error. True when
    // more values followed the last one taken.
    static bool DecodeValues(const uint8_t* payload, size_t length, size_t maxValues, StreamValues* values);
    // The handler names a data message never invokes on the client (null-terminated).
    static const char* const kReservedNames[];
    static constexpr size_t kMaxMessageValues = 64;

    // A command message received on the stream's message stream id: status events, replies to
    // the stream's calls, and a peer's requests. Consumes nothing: the caller keeps the message.
    void DispatchCommand(const TCMessage* message);
    // A script command (the dispatcher's "call"): the controller's play, play2, seek, pause or
    // publish first; what it leaves is sent to the server on the command channel, with a pending
    // call for a responder.
    void Call(StreamCall* call);
    // Sends a command on the command channel as it stands (no controller); a responder object
    // gets a pending call.
    void SendCommand(const StreamCall& call);
    // A command message of these values for the stream's connection (type 20, or 17 with AMF3).
    static TCMessage* CommandMessage(NetStream* stream, const StreamValues& values);
    // Statistics. The windows: video, audio and data bytes received, all bytes with the server's
    // gap markers, video messages, samples handed to the decoder, a second played-bytes window
    // (nothing fills it) and the deliveries timed by the connection clock.
    enum StatsRole {
        kStatsVideo,
        kStatsAudio,
        kStatsData,
        kStatsAll,
        kStatsVideoMessages,
        kStatsDelivered,
        kStatsPlayedSpare,
        kStatsDeliveredClock,
        kStatsCount
    };
    void RecordReceived(uint32_t bytes, uint8_t type);
    void RecordBufferEvent(uint16_t code);
    // A sample handed to the decoder (by the feeder).
    void RecordDelivered(uint32_t bytes, uint32_t messageTime, uint8_t type);
    // By query channel: 0 all, 8/40 audio, 9/41 video, 18/50 data, 51 video messages.
    double GetBytesPerSecond(int32_t channel);
    double GetByteCount(int32_t channel);
    double GetPlaybackBytesPerSecond();
    double GetDroppedFrames() const { return droppedFrames; }
    // The peer-to-peer flows' figures: the first channel's smoothed round-trip time (0 without
    // a flow), and 8 audio / 9 video: the loss the channel's flow reports, else the stored rate.
    double GetSrtt();
    // The script's farID: the peer ID given, else the one the peer-to-peer layer derives.
    std::string FarId();
    double GetLossRate(int32_t kind);
    void SetLossRate(int32_t kind, double value);
    void UpdatePublishTime(bool countFrame);
    void CountFrame(bool newFrame);
    void LogStatistics();
    void EmptyStatistics();
    std::array<StatsWindow, kStatsCount> stats;
    std::mutex statsLock;
    std::mutex fpsLock;
    std::mutex publishTimeLock;
    std::array<uint32_t, 16> frameTimes{};
    uint32_t decodedFrames = 0;
    double currentFps = 0;
    double fpsSum = 0;
    uint32_t fpsCount = 0;
    double audioLossRate = 0;
    double videoLossRate = 0;
    // The URI of the connection, for the statistics line; empty for a connection to null.
    std::string connectionUri;
    void SetConnectionUri(const std::string& uri);

    // What script reads of the buffers (milliseconds and bytes): the buffer length by what the
    // stream does, the queued bytes and span of a kind (0 audio, 1 video, 2 data), and the same
    // with what the decoder and the held data message add (GetBufferLength in seconds).
    uint32_t BufferLength();
    double BufferedBytes(int kind);
    double BufferedSpan(int kind);
    double GetBufferBytes(int kind);
    double GetBufferLength(int kind);
    // Whether seeks and steps may use the back buffer, and its length in milliseconds.
    bool BackBufferUsable();
    // The larger of the direct queue's span and the jitter delay, in milliseconds.
    double LiveDelay();

    // Seeks inside the receive buffer when the server allows it: true when the target was found.
    bool SeekInBuffer(uint32_t target, const StreamCall* call, bool forward, bool quiet);
    // "NetStream.SeekStart.Notify" for newer movies.
    void NotifySeekStart(int32_t target);
    // The script's close: waits for the next play while a status event of the stream is being
    // dispatched.
    void CloseFromScript();
    // Closes what the stream plays or publishes; the stream stays usable. deleteStream: the
    // connection dropped the stream, so nothing of the picture is kept.
    void Close(bool deleteStream);
    // After the connection is connected again: a new stream id to come, the send queue reset,
    // and a real pause sent again for a paused server stream.
    void Rebind();
    // The stream moves to another connection (script's attach): its queues and statistics take
    // the new host's clock and transport, and it keeps the new connection's URI (a connection to
    // null leaves it nothing to play by name).
    void MoveToHost(NetStreamHost* host, const std::string& uri);
    // The connection lets the stream go: the stream closes as with its connection gone and
    // keeps nothing of it.
    void DetachConnection();
    void ReleaseStoredData();
    // The script's dispose.
    void ResetAndClose();
    // After the decoder kind changed: a seek to the current time.
    void ReSeek();
    // Set while the connection lets the stream go.
    static constexpr uint32_t kFlagConnectionGone = 0x04;
    // A status event built from a prepared information object.
    bool SendStatusInfo(const SolValue& info);
    // An "onStatus" command to the peer this stream serves.
    void SendPeerStatus(const char* level, const char* code, const char* description);
    // A data message (the handler's name, then its values) to the stream's subscribers: only a
    // publishing stream, or one that plays from a direct peer, sends one. False when nothing went.
    bool SendData(const StreamValues& values);
    // The command and data channel of `channels`, and the audio one.
    static constexpr int32_t kCommandChannel = 2;
    static constexpr int32_t kAudioChannel = 1;
    // An outgoing message on a channel (0 audio, 1 video, 2 data and commands): into the local
    // recording, the send queue (with useSendQueue, while it is active) or onto the connection.
    // Takes the message.
    void Distribute(TCMessage* message, int32_t channel, bool useSendQueue);
    // The subscribers a direct-connections publisher serves itself (0 for any other stream).
    int32_t CountSubscribers();
    // A peer's "play" (the decoded values: name, transaction id, command object, arguments) and
    // "closeStream" on the peer stream that serves it.
    void OnPeerPlay(const StreamValues& values);
    void OnPeerCloseStream();
    // "|RtmpSampleAccess" with the stream's sample-access settings, to the peer it serves.
    void SendSampleAccess();
    // A direct-connections publisher's publish under a name (not empty) and its unpublish.
    void PublishToPeers(const std::string& name);
    void UnpublishToPeers();
    // The peer streams that play this direct-connections publisher (guarded by peerLock).
    PtrArray<NetStream> peerStreams;
    std::recursive_mutex peerLock;
    // How each kind goes to peers (the peer transport's reliability modes) and whether script set
    // it on this stream; a subscriber takes its publisher's unless set.
    int32_t audioReliable = 2;
    int32_t videoReliable = 1;
    int32_t dataReliable = 1;
    bool audioReliableSet = false;
    bool videoReliableSet = false;
    bool dataReliableSet = false;
    static constexpr int32_t kReliableAudio = 1;
    static constexpr int32_t kReliableVideo = 2;
    static constexpr int32_t kReliableData = 4;
    // Copies the kinds in `bits` of this publisher's reliability to its subscribers.
    void PropagateReliability(int32_t bits);
    // After a refused video send to this peer, video waits for the next key frame.
    bool peerKeyframeWait = false;
    // The publisher's publish clock, in seconds, when this peer stream last left it.
    double peerTimeBase = 0;
    // Script's attachCamera: the device to send from, none to let the linked one go; a snapshot
    // interval when one was given (the script VM's -1 asks for none).
    void AttachCamera(StreamCaptureSource* camera, bool hasInterval, double interval, bool scriptBound);
    // Script's attachAudio: the microphone to send from, none to let the linked one go.
    void AttachMicrophone(StreamCaptureSource* microphone);
    // The frame step's part: what the linked camera and microphone have due, while the stream
    // publishes.
    void CaptureDue();
    // Lets every capture device go (the stream goes).
    void ReleaseCaptureLinks();
    StreamCaptureSource* cameraLink = nullptr;
    StreamCaptureSource* microphoneLink = nullptr;
    int32_t snapshotMode = 0;
    uint32_t snapshotMilliseconds = 0;
    // Buffer time: switches between the receive queue and the zero-buffer queue and tells the
    // server the new buffer length.
    void SetBufferTime(uint32_t ms);
    // The server gave the stream its message stream id (the answer to "createStream").
    void OnStreamId(uint32_t id);
    // Steps `frames` frames inside the back buffer; the target time, or -1 when refused.
    int32_t Step(int32_t frames);
    // The server's stream begin (true) or stream-is-recorded (false) event.
    void OnStreamBegin(bool fromStreamBegin);
    // A direct peer's stream has no server to hear a buffer time: the change restarts it as a
    // stream begin would.
    void DirectPeerStreamBegin();
    // The local file player's messages.
    void AddFileMessage(TCMessage* message, bool wake);
    void AddFileData(TCMessage* message, bool wake);
    // A message of a zero-buffer stream from the connection's receiving thread.
    void RouteToDirectQueue(TCMessage* message);
    // Bytes script appends in append mode: a ZLV byte stream, parsed as it arrives.
    void AppendBytes(const uint8_t* bytes, uint32_t length);
    // "resetBegin", "resetSeek" or "endSequence"; false for any other action.
    bool AppendBytesAction(const char* action);
    void ResetAppend(bool expectHeader);
    void EndSequence();
    // A tag at which playback can start; the script client's "onSeekPoint" hears it (seconds and
    // the tag's byte position).
    void OnSeekPoint(uint32_t timeMs, uint64_t position) override;
    // The server's cut of the receive queue at a time discontinuity.
    void ClearReceiveFrom(uint32_t offset, bool appendEndOfSequence);
    // Whether the decoder reported a hardware kind (2 or 3).
    bool IsHardwareDecoding() const { return decoderKind == 2 || decoderKind == 3; }
    // The decoder's description text; false without a decoder.
    bool GetDecoderInfo(char* text, int32_t capacity);
    // Whether the stream plays a local file or appended bytes.
    bool IsLocal() const { return fileStream != nullptr || appendBytesMode; }
    bool IsEnded() const;
    // The play position in ms: the frozen time while frozen, else the stream time.
    uint32_t PlayPosition() const;
    // Whether a seek may be served from the receive queue's back buffer.
    bool CanSeekInBuffer() const;
    // The script object the stream is bound to, none for a stream without one.
    virtual void* GetScriptObject() { return nullptr; }

    // Time and clock. The player's thread and the feeder move them; the receive queue's intake
    // reads them on the connection's or the file reader's thread (the play position).
    std::atomic<double> time{0};
    std::atomic<bool> timeFrozen{false};
    std::atomic<uint32_t> frozenTime{0};
    std::atomic<bool> paused{false};
    // Set by the player's thread (pause, play, seek), read by the receive queue on the
    // connection's thread.
    std::atomic<bool> holdForRestart{false};
    // The feeder's last times and the end of playback are moved by the player's thread and read
    // by the connection's thread as it measures the buffer at intake (under the queue's lock alone).
    std::atomic<int32_t> lastAudioTs{-1};
    std::atomic<int32_t> lastVideoTs{-1};
    int32_t lastFrameTime = -1;
    std::atomic<bool> playbackEnded{false};
    bool noRebuffer = false;
    uint32_t streamFlags = 0;
    uint32_t bufferTimeMax = 0;
    int32_t backBufferTime = kDefaultBackBufferTime;
    bool appendBytesMode = false;
    bool inBufferSeek = false;
    // Set when the connection announced in-buffer seeking.
    bool connectionSeeksInBuffer = false;
    bool hasConnection = false;
    FileStream* fileStream = nullptr;
    bool audioDisabled = false;
    bool audioSampleAccess = false;
    // Set from the server's status messages on the player's thread, read by the feeder thread.
    std::atomic<bool> serverPlayStarted{false};
    std::atomic<bool> serverPlayStopped{false};
    bool videoSampleAccess = false;
    // Script's checkPolicyFile: a downloaded file is asked for once the player's request check
    // (the server's policy file where it needs one) has answered.
    bool checkPolicyFile = false;
    // The stored copies of the last "onMetaData" and "onXMPData" payloads.
    std::vector<uint8_t> storedMetaData;
    std::vector<uint8_t> storedXmpData;
    // What the peer this stream serves asked for.
    bool receiveAudio = true;
    bool receiveVideo = true;
    bool peerPaused = false;
    // The name the peer plays, with a leading "/"; empty for none.
    std::string peerPlayName;
    std::string resourceName;
    // The peer ID or group specifier the stream was made with ("G:" starts a group).
    std::string peerId;
    // The peer-to-peer session's nonces (set by the peer transport; none without one).
    std::string nearNonce;
    std::string farNonce;
    bool IsGroupStream() const {
        return peerId.size() >= 2 && (peerId[0] == 'G' || peerId[0] == 'g') && peerId[1] == ':';
    }
    // A group stream whose group uses peers needs the peer-assisted networking permission: true
    // while the group may not be used yet (the user may still be asked); `rejected`, when given,
    // tells that the user refused. A group with peer-to-peer disabled asks nothing.
    bool PeerAssistBlocked(bool* rejected);
    // Blocked when made while the user's peer-assist decision was still open: the decision, when
    // it comes, is told to the stream ("NetStream.Connect.Success" or ".Rejected").
    bool awaitingPeerAssist = false;
    // A publisher that serves its subscribers directly.
    bool directConnections = false;
    bool closePending = false;
    bool playRequested = false;
    // Open until a play starts; script's useHardwareDecoder may change only while it is.
    bool decoderSettingOpen = true;
    bool useHardwareDecoder = true;
    // Script's useHardwareDecoder setter: false (nothing changed) once a play has started.
    bool SetUseHardwareDecoder(bool value);
    // Set when the stream plays from one peer rather than a server or a group.
    bool isDirectPeer = false;
    // The published name ("/" in front) and the publish clock's seconds when publishing began.
    std::string publishName;
    double publishStartTime = 0;
    // The connection clock when a recording was paused.
    int32_t recordPauseStart = 0;
    // The record queue (QueueRecordMessage); recordLock is a leaf.
    std::mutex recordLock;
    std::deque<TCMessage*> recordQueue;
    // The recording's file writer, the stream's reference (fileStream points at it while recording).
    FileStreamRef recording;
    // The file reader of a local play, the stream's reference (fileStream points at it while playing).
    FileStreamRef playback;
    // A downloaded file's bytes on their way into the playback's file stream (PumpDownload).
    std::unique_ptr<StreamDownload> download;
    // Stops and frees the local play's file reader.
    void ReleaseFileStream();
    // Finishes and frees the local recording's writer, and what its queue still held.
    void ReleaseRecording();
    // Moves what the download brought into the playback's file stream, on the player's thread.
    void PumpDownload();
    // The published messages a local recording has still to write, oldest first, and the next of
    // them for its writer: none while the recording is paused (those queued are dropped then).
    void QueueRecordMessage(TCMessage* message);
    TCMessage* TakeNextRecordMessage();
    // Every message queued for the recording, paused or not (a pause writes them before its marker).
    TCMessage* TakeRecordMessage();
    // The most a paused play buffers before the owed pause goes to the server.
    uint32_t maxPauseBufferTime = kDefaultMaxPauseBufferTime;
    static constexpr uint32_t kDefaultMaxPauseBufferTime = 600000;
    // Lets the feeder run again when no decoder holds it. The connection's threads call it, so it
    // reads the decoder's presence, which SetDecoder keeps, not the pointer.
    void WakeFeeder() {
        if (!decoderAttached) feederEvent.Set();
    }
    std::atomic<bool> decoderAttached{false};
    // Data messages popped by the codec probe, dispatched once its locks are released.
    std::vector<TCMessage*> probedData;
    void DispatchProbedData();

    // Decoding.
    StreamDescription streamDescription;
    AudioFormat audioFormat;
    AVDecoder* decoder = nullptr;
    bool decoderPaused = false;
    // The last AVC and AAC sequence headers the decoder accepted.
    MediaSample* videoConfig = nullptr;
    MediaSample* audioConfig = nullptr;
    // Samples the stream made itself; always sent before any queued message.
    PtrArray<MediaSample> pendingSamples;
    // Stream time of a pending play2 switch; later messages are held back.
    uint32_t switchTime = 0xFFFFFFFFu;
    int32_t currentTimeMs = 0;
    int32_t audioFormatByte = 2048;
    int32_t videoCodecId = 2048;
    std::atomic<bool> audioEmpty{false};
    bool softwareAudio = false;
    // Decodes the audio into PCM for the decoder while softwareAudio is set; owned.
    AVDecoder* audioAdapter = nullptr;
    std::atomic<bool> endOfDataSignalled{false};
    bool inClientSeek = false;
    bool awaitingFirstFrame = false;
    bool stepOrSeekPending = false;
    std::atomic<bool> restartPending{false};
    bool seekDecoderOnReset = false;
    uint32_t lastVideoArrival = 0;
    // The "NetStream.Play.Complete" data message held until playback ends.
    TCMessage* pendingDataMessage = nullptr;
    std::unique_ptr<SoundXform> soundTransform;
    // Script's soundTransform: the stream's record (made on first use) takes the values, and the
    // playing sound follows them.
    void SetSoundTransform(const SoundXform& values);
    int32_t soundPriority = 0;
    DecoderListener listener;
    bool startRequested = false;
    bool closing = false;
    int32_t decoderVolume = 100;
    FrameRecord currentFrame;
    bool frameShown = false;
    int32_t seekTarget = -1;
    bool seekCompletePending = false;
    bool isStep = false;
    bool playedOut = false;
    bool endReported = false;
    double metaFrameRate = 0;
    double droppedFrames = 0;
    int32_t videoBufferBytesExtra = 0;
    int32_t decoderKind = 0;
    bool renderInfoChanged = false;
    // The video object's render state is reported once the stream's lock is free.
    bool renderStateDue = false;
    // A local play ended without a held completion message; reported once the lock is free.
    bool playCompleteDue = false;
    // The attached video object is shown on a StageVideo surface.
    bool stageVideoPresentation = false;
    // The decoder client's mode: 1 when the first video's presentation plane takes the frames.
    // Set up with the first decoder, then followed by the attached video.
    uint8_t clientMode = 0;
    bool decoderClientReady = false;
    // SetupDecoder runs for a transition's restart (the frames go through the stream then).
    bool transitionRestart = false;
    uint32_t streamId = 0;
    // 0 nothing, 1 publishing, 2 playing.
    int32_t streamKind = 0;
    std::unique_ptr<StreamController> controller;
    StreamClock publishClock;
    GopStore gopStore;
    // The append context.
    AppendBuffer appendBuffer;
    ZlvParser appendParser{&appendBuffer, this};
    ZlvParser* activeParser = nullptr;
    bool needHeader = true;
    bool appendInvalid = false;
    bool appendBusy = false;
    int32_t tsOffset = 0;
    int32_t baseTs = 0;
    bool rebasePending = false;
    int32_t lastTs = 0;
    bool appendEnded = false;
    uint8_t lastVideoCodec = 0;
    uint32_t lastStreamId = 0;
    // The objects that show the stream (the first one is its video source).
    PtrArray<StreamVideoOutput> attachedVideos;
    // Guards attachedVideos against the connection's receiving thread (DeliverAttachedAudio).
    std::mutex videoListLock;
    // A display object starts showing the stream (main thread, no stream lock held): the first
    // one is its video source; a change between the video's own surface, a StageVideo and a
    // presentation plane needs a decoder set up for it, so a running one is restarted.
    void AttachDisplayObject(StreamVideoOutput* video);
    // The decoder's render mode and flags for the first video (none: frames to the stream), and
    // the decoder client's mode at its set-up.
    void ChooseRenderMode(StreamVideoOutput* video);
    // The object stops showing the stream.
    void DetachDisplayObject(StreamVideoOutput* video);
    // The display owner of the stream's sound: the first attached video's timeline, else the
    // host's. UpdateSoundOwner gives it to a playing sound (videos attach or detach).
    SoundTimeline* SoundOwnerTimeline();
    void UpdateSoundOwner();
    // At a close: a video in the display tree keeps the stream's last picture through a plain
    // close; after the connection dropped the stream, at a deleting close or off the tree, every
    // attached object drops it.
    void KeepOrDropLastPicture(bool deleteStream, uint32_t flags);
    // Audio of the attached players (the connection's receiving thread): each object's jitter
    // player gets it; without one it goes to the direct queue when that is active.
    void DeliverAttachedAudio(TCMessage* message);
    // An attached object keeps a jitter player: the connection hands it the stream's audio.
    bool HasAttachedAudioPlayer();
    // The first attached video draws again (a stream goes on after a pause).
    void MarkVideoForRedraw();
    // Makes or drops jitterAudio to follow the direct queue's active flag.
    void UpdateJitterAudio();
    // The jitter record of the first video when it keeps one, else jitterAudio; none without
    // either (player thread: the records change only there).
    StreamJitterAudio* GetJitterRecord();
    // Posts a message to jitterAudio (deleted when there is none).
    void PostJitterAudio(TCMessage* message);
    // The zero-buffer stream's speaker while its direct queue is active (guarded by jitterLock,
    // a leaf: nothing else is taken under it).
    std::unique_ptr<StreamJitterAudio> jitterAudio;
    std::mutex jitterLock;

    // The audio clock: the decoder's time of the audio it last returned (0 none yet) and the
    // connection clock when it was taken. Guarded by audioLock, with the queue's
    // audioSamplesPlayed and clockOffset. Order: the queue's lock, the mixer's sound lock, then
    // audioLock.
    int32_t audioClockTime = 0;
    int32_t audioClockWall = 0;
    std::mutex audioLock;
    std::atomic<bool> underflowPending{false};
    // Clock drifts above this are corrected; one hour of samples at 44.1 kHz wraps the count.
    static constexpr int32_t kMaxDriftMs = 50;
    static constexpr int32_t kSamplesPerHour = 158760000;
    static constexpr int32_t kMsPerHour = 3600000;
    static constexpr uint32_t kUnderflowRebufferMs = 200;

    TSafeThread feederThread{kFeederThreadKind};
    StreamEvent feederEvent;
    std::atomic<bool> feederRun{false};
    TMutex streamLock;
    NetStreamQueue receiveQueue;
    NetStreamDirectQueue directQueue;
    NetStreamSendQueue sendQueue;

private:
    static void FeederMain(void* stream);
    // The codec-change check of a head message (heads: audio, video): true at a change point,
    // where its kind waits; a change the decoder can follow queues a marker and answers false.
    bool CheckCodecChange(TCMessage* const heads[2], int kind);
    // The restart the per-frame update runs while startRequested or restartPending is set; false
    // when nothing may be presented this frame.
    bool RunRestart();
    TCMessage* ActiveHead(int kind);
    // The part of the update that runs under streamLock; the client's end message comes out.
    bool UpdateLocked(TCMessage** endMessage);
    bool PresentFrameLocked(uint32_t timeMs, bool onStageVideo);
    // Attaches one frame's picture to the video object, or to its StageVideo.
    bool ShowFrameLocked(StreamVideoOutput* video, const FrameRecord& frame, bool onStageVideo);
    void SendDeferredStatuses(TCMessage* endMessage);
    bool dimensionChangePending = false;

public:
    // Set while a status event is being dispatched (a close asked for inside a handler waits).
    bool dispatchingStatus = false;

private:
    TCMessage* PopActive(int kind);
    // A zero-buffer stream's audio head goes past the decoder to its speaker; false without one.
    bool BypassToJitterAudio(TCMessage* message);
    bool HasJitterAudio();
    bool ParseNext();
    // A publish-clock data message of the values, AMF0 (after a zero byte with AMF3 encoding).
    TCMessage* PublishDataMessage(const StreamValues& values);
    // Copies of a publisher's message to its subscribers by their choices; takes the message.
    void DistributeToPeers(TCMessage* message, int32_t channel);
    // A peer's play of false or of an empty name: it leaves the publisher it plays.
    void StopPeerPlay();
    // Tells a subscriber its stream begins (user control event 0 with its id).
    void SendStreamBegin(NetStream* subscriber);
    // A stream that goes leaves its publisher and the waiting list; its subscribers wait again.
    void LeavePeers();
    // Every subscriber goes back to the connection's waiting list, told `text`.
    void ReleaseSubscribers(const std::string& text);
    // The Set Buffer Length user control event, once the server gave the stream its id.
    void SendBufferLength(uint32_t ms);
    void HandleCommandFrame(TCMessage* message, MediaSample* sample);

    NetStreamHost* m_host;
    // Whether the player counts the stream as playing video.
    bool m_playingCounted = false;
};
