// What a stream asks of the player and the connection around it: the stream clock, the movie's
// version, the core loop, the sound output and status delivery. The player binds it; tests script
// it on a clock they move.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sharedobject/SolValue.h"
#include "core/video/StreamDownload.h"
#include "core/video/StreamJitterAudio.h"
#include "core/video/VideoUtils.h"

class AVDecoder;
class TCMessage;
class CoreSoundMix;
class CorePlayer;
class NetStream;
class PlatformCriticalSection;
class PlatformFileAccess;
class SecurityContext;
class SoundMixPlayer;
class SoundTimeline;
class StreamVideoOutput;
namespace zvm {
class PlayerTelemetry;
}

// The values of a data message or a command, in their wire form.
using StreamValue = std::shared_ptr<SolValue>;
using StreamValues = std::vector<StreamValue>;

class NetStreamHost {
public:
    virtual ~NetStreamHost() = default;
    // The stream clock: milliseconds of the player platform, read through the connection.
    virtual uint32_t StreamClock() = 0;
    // The DWZ version of the player's movie.
    virtual int32_t MovieVersion() { return 15; }
    virtual void WakeCoreLoop() {}
    // Marks the player's channels to resume and opens the output device.
    virtual void ResumeSoundOutput() {}
    // The process-wide mixer and the player's face to it; null without sound.
    virtual CoreSoundMix* SoundMix() { return nullptr; }
    virtual SoundMixPlayer* SoundPlayer() { return nullptr; }
    // The security context of the stream's sound (the connection's URL in the player's table);
    // `sampleAccess` says whether script may read the samples.
    virtual SecurityContext* SoundSecurityContext(NetStream*, bool /*sampleAccess*/) { return nullptr; }
    // The timeline whose sound settings shape the stream's audio (a clip the audio is attached
    // to), or null for the player's settings alone. Asked on the player's thread.
    virtual SoundTimeline* SoundTimelineOf(NetStream*) { return nullptr; }
    // The lock the mixer's render callback holds while it pulls audio; null once the platform
    // globals are gone.
    virtual PlatformCriticalSection* AudioCallbackLock() { return nullptr; }
    // The connection's stream with this message stream id, or null.
    virtual NetStream* FindStream(uint32_t /*streamId*/) { return nullptr; }
    // Wakes the connection's sender (and its peer transport, when it has one): messages wait.
    virtual void WakeSender() {}
    // Wakes the writer of the stream's local recording.
    virtual void WakeRecorder(NetStream*) {}
    // A new decoder for the stream (the player's asynchronous decoder), or null for none.
    virtual AVDecoder* CreateDecoder(NetStream*) { return nullptr; }
    // The software audio adapter that decodes a codec the decoder does not take into PCM, or
    // null for none.
    virtual AVDecoder* CreateSoftwareAudioAdapter(NetStream*) { return nullptr; }
    // The player's volume scale in percent.
    virtual int32_t VolumeScale() { return 100; }
    // Queues a protocol-control payload on the connection's control channel and wakes its writer.
    virtual void QueueControlBytes(NetStream*, const uint8_t* /*bytes*/, uint32_t /*length*/) {}
    // Whether the stream's connection was connected to null (local playback).
    virtual bool ConnectedToNull() { return false; }
    // Whether the connection announced in-buffer seeking and stepping.
    virtual bool SeeksInBuffer() { return false; }
    // Delivers a status event of the stream to its script object's "onStatus" (on the player's
    // thread). `handlerFound` says whether it had one; the result is whether the handler returned
    // true when `wantResult` asks for it.
    virtual bool DeliverStatus(NetStream* stream, const char* code, const char* level, const char* description,
                               const char* details, bool wantResult, bool* handlerFound) = 0;
    // An error no handler took goes on to the connection's own status dispatch.
    virtual bool DispatchConnectionStatus(NetStream*, const char* /*code*/, const char* /*level*/,
                                          const char* /*description*/, const char* /*details*/) {
        return false;
    }

    // What a stream's data messages and received commands reach.
    // The client object's method `name` with `args` (through the connection, which sees
    // "onMetaData" first). True when the method ran; its return value goes to `result`.
    virtual bool InvokeClientHandler(NetStream*, const std::string& /*name*/, const StreamValues& /*args*/,
                                     StreamValue* /*result*/) {
        return false;
    }
    // The "mediaTypeData" event (not bubbling, not cancelable) on the stream's script-VM object
    // with {handler, args} as info and the time in seconds.
    virtual void DispatchMediaTypeData(NetStream*, const std::string& /*handler*/, const StreamValues& /*args*/,
                                       double /*seconds*/) {}
    // The "renderState" event of the video object that shows the stream: decoded in software or
    // accelerated, with the decoder's description for privileged content (else null).
    virtual void ReportRenderState(NetStream*, StreamVideoOutput* /*video*/, bool /*accelerated*/,
                                   const char* /*codecInfo*/) {}
    // Whether the player runs content that may see its decoders' descriptions.
    virtual bool IsPrivilegedContent() { return false; }
    // A simple "render" event on the stream's script object: a frame was shown.
    virtual void DispatchRenderEvent(NetStream*) {}
    // A stream starts or stops counting as playing video (it has a decoder and is not paused).
    virtual void UpdateVideoPlaybackState(bool /*playing*/) {}
    // The same for a video object on a StageVideo surface, to its StageVideo: the status code
    // (0 unavailable, 1 software, 2 accelerated) and the picture's colour space.
    virtual void ReportStageVideoRenderState(NetStream*, StreamVideoOutput* /*video*/, int32_t /*status*/,
                                             int32_t /*colorSpace*/, bool /*fullRange*/) {}
    // Whether the stream has a script-VM object (mediaTypeData and the AMF3 commands need one).
    virtual bool HasScriptVmObject(NetStream*) { return false; }
    // The object encoding of the stream's connection (0 or 3).
    virtual int32_t ObjectEncoding(NetStream*) { return 0; }
    // The server's capability bits announced at connect time.
    virtual uint32_t ServerCapabilities() { return 0; }
    // The sample-access mode of the stream's open sound channel (1 readable, 4 not).
    virtual void SetSoundSampleAccess(NetStream*, int32_t /*mode*/) {}
    // Whether the stream's script object has a security context (a trace says so when not).
    virtual bool HasSecurityContext(NetStream*) { return true; }
    // A reply to one of the stream's own calls: the pending call with this transaction id answers
    // through its responder ("onResult" or "onStatus") and leaves the connection's list.
    enum class ReplyOutcome { kNoPendingCall, kHandled, kNotHandled };
    virtual ReplyOutcome DeliverCallReply(NetStream*, double /*transactionId*/, bool /*isResult*/,
                                          const StreamValue& /*argument*/) {
        return ReplyOutcome::kNoPendingCall;
    }
    // A prepared information object as a status event of the stream. The default hands its
    // code, level, description and details to DeliverStatus.
    virtual bool DeliverStatusInfo(NetStream* stream, const SolValue& info, bool* handlerFound);
    // Posts a message on one of the stream's outgoing channels (2 carries commands and data);
    // the host owns it from here.
    virtual void PostMessage(NetStream*, int32_t /*channel*/, TCMessage* message, bool /*useSendQueue*/);
    // Drops what the stream posted on an outgoing media channel (0 audio, 1 video) and the host
    // has not sent yet.
    virtual void DropPendingMessages(NetStream*, int32_t /*channel*/) {}
    // A pending call on the connection for a command's responder: its transaction id.
    virtual double RegisterPendingCall(NetStream*, const StreamValue& /*responder*/) { return 0; }
    // A metric for the player's telemetry, when it is enabled.
    virtual void ReportMetric(const char* metric, const std::string& value);
    // Sends a command on the connection's own control channel; the host owns it from here.
    virtual void PostConnectionCommand(TCMessage* message);
    // The process-wide statistics switch of the core's trace flags.
    virtual bool StatisticsEnabled() { return false; }
    // A line for the player's category log.
    virtual void WriteCategoryLog(int32_t /*category*/, const std::string& /*line*/) {}
    // Whether the movie's security context may access the root movie's.
    virtual bool MayAccessRootMovie(NetStream*) { return true; }
    // The player's peer-assisted networking permission for the stream's group: true while it is
    // not granted (asked or refused); `rejected` tells that the user refused it. Without privacy
    // settings there is nothing to ask.
    virtual bool CheckPeerAssist(NetStream*, bool* /*rejected*/) { return false; }
    // A stream on a groupspec: publishing into its group under a name, stopping, and playing the
    // group's stream of a name (none stops). False without a peer-to-peer connection or when the
    // group refuses.
    virtual bool GroupPublish(NetStream*, const std::string& /*name*/) { return false; }
    virtual void GroupUnpublish(NetStream*) {}
    virtual bool GroupPlay(NetStream*, const std::string* /*name*/) { return false; }
    // The six multicast settings of a group stream by index, in the script's units, and its
    // nineteen multicast statistics (false without a stream published or played).
    virtual double GroupMulticastSetting(NetStream*, int32_t /*index*/) { return 0; }
    virtual void SetGroupMulticastSetting(NetStream*, int32_t /*index*/, double /*value*/) {}
    virtual bool GroupMulticastInfo(NetStream*, double* /*values19*/) { return false; }
    // The file URL of a FileReference value; false when the value is none.
    virtual bool FileReferenceUrl(NetStream*, const StreamValue& /*value*/, std::string* /*url*/) { return false; }
    // The file access recordings are written through.
    virtual PlatformFileAccess* FileAccess() { return nullptr; }
    // The player whose platform file access makes the temporary files of large downloads; none
    // keeps downloads in memory.
    virtual CorePlayer* Player() { return nullptr; }
    // A name a local stream plays made absolute against the movie's URL; as given by default.
    virtual std::string ResolvePlayUrl(NetStream*, const std::string& name) { return name; }
    // The player's URL check of a resolved name before anything opens it (blocked ports, bogus
    // schemes, local files for content that may not read them); every URL passes by default.
    virtual bool MayPlayUrl(NetStream*, const std::string& /*url*/) { return true; }
    // A download of an http or https URL a local stream plays; null when the player cannot fetch
    // it (the stream then reports it not found).
    virtual std::unique_ptr<StreamDownload> OpenDownload(NetStream*, const std::string& /*url*/) { return nullptr; }
    // The speaker for a zero-buffer stream's audio; none where the platform has no low-latency
    // speaker, and the stream's audio then goes through its decoder.
    virtual std::unique_ptr<StreamJitterAudio> CreateJitterAudio(NetStream*) { return nullptr; }
    // The peer-to-peer connection's side of its streams: the connection's stream list, the peer
    // streams that play nothing (the connection's "unconnectedPeerStreams"), the publisher's
    // "onPeerConnect" answer, and whether a peer stream's video flow takes data now. A connection
    // without a peer transport has no peer streams.
    virtual std::vector<NetStream*> ConnectionStreams() { return {}; }
    virtual PtrArray<NetStream>* UnconnectedPeerStreams() { return nullptr; }
    virtual bool AskPeerConnect(NetStream* /*publisher*/, NetStream* /*subscriber*/) { return true; }
    static constexpr int32_t kPeerFlowNone = -1;
    static constexpr int32_t kPeerFlowBusy = 0;
    static constexpr int32_t kPeerFlowReady = 1;
    virtual int32_t PeerVideoFlowReady(NetStream*) { return kPeerFlowNone; }
    // Whether the connection's link of a publishing stream takes messages now (a stream the server
    // has not yet given its id holds them back).
    virtual bool LinkCanTakeData(NetStream*) { return true; }
    // The stream's flows of the peer-to-peer protocol as its statistics read them: the smoothed
    // round-trip time (ms) of the first channel that has a flow, and the delivery ratio of one
    // channel's flow (0 audio, 1 video); false without such a flow.
    // The player's telemetry (spans and metrics while a session is active); none by default.
    virtual zvm::PlayerTelemetry* Telemetry() { return nullptr; }
    // The far peer's ID the peer-to-peer layer knows for a stream none was given to (a peer stream
    // a peer's flow made); empty without one.
    virtual std::string DerivedPeerId(NetStream*) { return {}; }
    virtual bool PeerFlowSmoothedRtt(NetStream*, uint32_t* /*srtt*/) { return false; }
    virtual bool PeerFlowDeliveryRatio(NetStream*, int32_t /*channel*/, double* /*ratio*/) { return false; }
    // Whether the connection is ready (connected and not closing).
    virtual bool ConnectionReady() { return true; }
    // The player's sound owner made current and the mixer resumed for it.
    virtual void ResumeSoundForPlayer() {}
    // The legacy engine's own "seek" on the stream object with the time in seconds.
    virtual void CallLegacySeek(NetStream*, double /*seconds*/) {}
};
