#pragma once
// Sound and SoundChannel: a sound's descriptor, and one playback of it through one channel of the
// process-wide mixer. A generated sound's channel reads a GeneratedSoundDecomp that the pump
// (PullSampleData, from the player's idle step through the mixer) fills from "sampleData" events.
//
// The mixer holds the script channel through a ChannelLink, which keeps the SoundChannelObject a
// collector root while the mixer channel lives (so a playing sound's channel is never collected).

#include <cstdint>
#include <memory>
#include <string>

#include "core/sndcodec/CompressedSoundData.h"
#include "core/sndcodec/CoreSoundDecompressor.h"
#include "core/sndmix/SoundXform.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/sound/CompressedSoundBuffer.h"

class ByteArrayData;
class CSoundChannel;
class ChannelLink;
class SecurityContext;
class SoundStream;
class String;
class GeneratedSoundDecomp;
struct LoaderRequestParts;
struct SCharacter;

class SoundObject final : public EventDispatcherObject {
public:
    static constexpr uint32_t kGeneratedFormat = 0x10F;
    static constexpr int32_t kUnknownSampleCount = 2147483647;
    static constexpr uint32_t kPcmFormat = 0x0F;

    SoundObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    ~SoundObject() override;

    CompressedSoundData* descriptor() { return &m_descriptor; }
    bool generated() const { return (m_descriptor.format & kSoundCodecMask) == kSoundCodecGenerated; }
    bool hasData() const { return m_descriptor.data != nullptr || generated(); }
    ZvmObject* sampleDataBytes() const { return m_sampleDataBytes.get(); }
    // Turns the sound into a generated one on its first play.
    void BecomeGenerated(ZvmObject* bytes);
    void setBuffering(bool buffering) { m_buffering = buffering; }
    bool buffering() const { return m_buffering; }
    // Takes over pcm (frames stereo 16-bit frames at 44.1 kHz, from malloc) as the sound's data.
    void AdoptPcm(int16_t* pcm, int32_t frames);
    // An embedded sound's data (a copy, so that the sound outlives its movie), of the defining
    // movie's context.
    void AdoptEmbedded(const SCharacter& character, SecurityContext* movieContext);

    // ---- Security: whose code made the sound and where its data came from.
    // The first load call names the code that made the sound.
    void NoteCreator(SecurityContext* creator) {
        if (m_creatorContext == nullptr) m_creatorContext = creator;
    }
    // Data the caller hands over is of the caller's context.
    void SetContentContext(SecurityContext* context) { m_contentContext = context; }
    SecurityContext* contentContext() const { return m_contentContext; }
    // 1 when code of the caller's context may read the sound's data, else the access verdict.
    int32_t ContentAccessFor(SecurityContext* caller) const;
    // Whether the caller may see the whole address the data came from (else only its host's root).
    bool UrlVisibleTo(SecurityContext* caller) const;
    // The address of the data as loaded (after redirects); the root of its host.
    const std::string& url() const { return m_url; }
    std::string RootUrl() const;
    // Compressed data: appends n bytes, finding an ID3 version 2 tag at the start and the first
    // MP3 frame after it; true when the tag just found should be announced ("id3").
    bool AppendCompressed(const uint8_t* bytes, int32_t n);
    // The data is all there: the sample count from its MP3 frames; true when it ends in an ID3
    // version 1 block.
    bool CompleteCompressed();
    // The MP3 frames received so far, at 44.1 kHz.
    int64_t ScannedFrames();
    const CompressedSoundBuffer& compressed() const { return m_compressed; }
    // The playable length in milliseconds: the whole sound's once counted, else what arrived.
    double LengthMs();

    // A load over HTTP of a checked, resolved address with what the request sends: the sound
    // takes a stream, which the permission checks may hold (for the target's policy files) or
    // refuse ("securityError" at the next delivery).
    void StartStream(const std::string& url, const LoaderRequestParts& request, bool checkPolicyFile,
                     double bufferTime);
    bool streaming() const { return m_stream != nullptr; }
    // Ends the load in progress; false when there is none.
    bool CloseStream();
    // The stream's notices, on the script thread.
    void OnStreamOpen();
    void OnStreamTotal(int64_t total);
    void OnStreamData(const uint8_t* bytes, size_t n);
    void OnStreamComplete();
    // reason: why a local load failed (told on the error output and in the event's text).
    void OnStreamFailed(const std::string& reason = {});
    void OnStreamRefused(int32_t errorId);
    // The address the response finally came from (after redirects), as it opened.
    void OnStreamFinalUrl(const std::string& finalUrl);
    // The host goes: the stream is let go without a word.
    void ForgetStream() { m_stream = nullptr; }
    // Decodes up to length frames (at 44.1 kHz) from start (at the sound's own rate; negative:
    // where the last extraction ended) into target as float pairs; the frames written.
    int64_t Extract(ByteArrayData& target, double length, double start);
    uint32_t bytesLoaded = 0;
    int32_t bytesTotal = 0;

private:
    CompressedSoundData m_descriptor;
    bool m_buffering = false;
    // Data the sound owns outside the compressed buffer (converted PCM, an embedded sound's copy).
    int16_t* m_pcm = nullptr;
    CompressedSoundBuffer m_compressed;
    void DispatchPlainEvent(const char* type);
    void ReleaseStream();
    SoundStream* m_stream = nullptr;
    std::string m_url;
    std::string m_requestUrl;
    // Not owned: contexts live as long as the player's context table.
    SecurityContext* m_creatorContext = nullptr;
    SecurityContext* m_contentContext = nullptr;
    // Whether the address a redirect ended at is hidden from the code that loaded the sound.
    bool m_urlInaccessible = false;
    // The extraction's own decoder over a copy of the descriptor, so that it never writes what
    // the render thread reads; set up again when the data moved or grew.
    bool SetUpExtraction(int64_t start);
    void ForgetExtraction() {
        m_extractDecoder.reset();
        m_extractPosition = 0;
    }
    std::unique_ptr<CoreSoundDecompressor> m_extractDecoder;
    CompressedSoundData m_extractBlock;
    int64_t m_extractPosition = 0;
    double m_bufferTime = 1000;
    double m_bufferUntil = 1000;
    int32_t m_bytesUntilCheck = 0;
#define SOUND_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_sampleDataBytes)
    ZVM_GC_FIELDS(EventDispatcherObject, SOUND_OBJECT_FIELDS)
};

class SoundChannelObject final : public EventDispatcherObject {
public:
    static constexpr int32_t kMaxSampleDataBytes = 65536;
    // Fewer frames than this in one event end the generated sound.
    static constexpr int32_t kShortChunkBytes = 16384;
    static constexpr int32_t kBadSampleDataError = 2004;
    // A generated frame lasts 1000 / 44100 ms.
    static constexpr double kMillisecondsPerFrame = 1000.0 / 44100;

    SoundChannelObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    ~SoundChannelObject() override;

    // Starts playback of sound in the mixer; false (everything undone) when no mixer takes it.
    bool Start(SoundObject* sound, bool streaming, int32_t loops, int32_t startMs);
    void Stop();
    // The pump: dispatches "sampleData" on the sound until the source holds enough frames.
    void PullSampleData();
    // The mixer ended the sound: the channel is let go and "soundComplete" dispatched.
    void OnSoundComplete();
    double Position();
    double Peak(bool left);
    const SoundXform& transform();
    void SetTransform(const SoundXform& transform);
    CSoundChannel* channel() const { return m_channel; }
    GeneratedSoundDecomp* source() const { return m_source; }

private:
    // Stops and drops the mixer channel; the caller holds the audio callback lock when needed.
    void ReleaseChannel();
    SoundXform m_transform;
    double m_lastPosition = 0;
    CSoundChannel* m_channel = nullptr;
    GeneratedSoundDecomp* m_source = nullptr;
    ChannelLink* m_link = nullptr;
#define SOUND_CHANNEL_OBJECT_FIELDS(F) F(zvm::RCMember<SoundObject>, m_sound)
    ZVM_GC_FIELDS(EventDispatcherObject, SOUND_CHANNEL_OBJECT_FIELDS)
};

class SoundClass final : public ClassClosure {
public:
    explicit SoundClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class SoundChannelClass final : public ClassClosure {
public:
    explicit SoundChannelClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
