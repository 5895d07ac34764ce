#pragma once

#include <atomic>
#include <cstdint>

#include "mediasdk/engine/CodecIds.h"
#include "mediasdk/engine/ComponentRegistry.h"
#include "mediasdk/engine/EngineSettings.h"
#include "mediasdk/engine/VideoFormatKey.h"
#include "mediasdk/engine/decoding/EngineInterfaces.h"
#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk {

// Component type ids of the factory.
enum ComponentType : int32_t {
    kGLVideoRenderer = 2,
    kAnyDecoderType = 4,
    kThreadedDecoderType = 5,
    kSoftwareH264Decoder = 7,
    kHardwareDecoderType = 9,
    kAudioDecoder = 10,
    kAudioDecoderPlainType = 12,
    kAudioDecoderExtendedType = 13,
    kFileSource = 15,
    kHTTPSource = 16,
    kFileSinkType = 17,
    kClosedCaptionDecoder = 21,
    kHTTPStreamer = 23,
    kBoxStreamReader = 25,
    kMP4Demuxer = 26,
    kZLVParser = 27,
    kHLSManifestParser = 28,
    kDASHManifestParser = 29,
    kM2TSDemuxer = 30,
    kAudioElementaryStreamReader = 31,
    kWebVTTParser = 32,
    kDemuxerHub = 33,
    kProgressiveManifestParser = 34,
    kH264ParameterSetParser = 36,
    kHEVCParameterSetParser = 37,
    kPresenter = 38,
    kAudioRateProcessor = 40,
    kColourConverterType = 41,
    kPeriodManager = 42,
};

// Makes a component for the engine; null when it cannot.
using ComponentConstructor = MediaComponent* (*)(MediaEngine* engine);
using MonotonicClock = int64_t (*)();

// The root of the media engine, one per process: the component factory and registry, the buffer
// pool, the engine settings and the video formats known to fail.
class MediaEngine {
public:
    // Starts the media kernel when it is not running, makes the engine on first use and adds one
    // user. Called on the runtime's main thread.
    static MediaEngine* instance();
    // The constructor of a component type in the factory's table; libraries of the component
    // classes set theirs as they are linked in. False for an id the factory does not know.
    static bool setComponentConstructor(int32_t type, ComponentConstructor constructor);
    // Creates and opens a decoder for description from the decoder table, starting at *row;
    // the row that answered is written back.
    static MediaComponent* chooseDecoder(MediaEngine* engine, const StreamDescription* description, void* extra,
                                         int32_t* row);

    virtual ~MediaEngine();
    // Drops one user of the singleton; the last one deletes it.
    virtual void release();
    virtual MediaComponent* createComponent(int32_t type);
    virtual void destroyComponent(MediaComponent* component);
    virtual bool isAnyPresenterPlaying();
    virtual MediaBufferPool* bufferPool();
    virtual bool setExtensionHandle(void* handle);
    virtual void* extensionHandle();
    virtual void setRequestString(const kernel::UTF8String& text);
    virtual kernel::UTF8String requestString();
    virtual EngineSettings* settings();
    virtual void setSettings(const EngineSettings* settings);
    virtual bool registerExternalComponent(int32_t type, MediaComponent* component);
    virtual bool unregisterComponent(MediaComponent* component);
    virtual void reportFormatFailure(int32_t width, int32_t height, uint8_t profile, uint8_t level, int32_t codec);
    virtual void captureDecoderHooks(MediaDecoder* decoder);
    virtual bool isVideoConfigSupported(const StreamFormat* format);
    virtual bool hasAudioDecoder(bool extended);
    // Whether the presenter's decoder lists the video codec; true when there is none to ask.
    virtual bool hasVideoDecoder(int32_t codec);
    // Rates between 0 and 1: the presenter plays them through its audio rate path, which every
    // software decoder here allows.
    virtual bool supportsSlowMotion() const { return true; }
    virtual intptr_t callDecoderHook(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e);
    virtual void registerComponent(int32_t type, MediaComponent* component);
    // The option word the SDK's player factory is given (0 until then and after the SDK root
    // goes); kept for the embedding code, nothing in the engine reads it. True.
    bool setFlags(int32_t word) {
        m_flags.store(word);
        return true;
    }
    int32_t flags() const { return m_flags.load(); }

    // For tests: the clock of the failure window (the kernel's monotonic clock by default), the
    // registry and the failure list.
    void setMonotonicClock(MonotonicClock clock) { m_clock = clock; }
    ComponentRegistry* registry() { return m_registry; }
    uint32_t failureCount() const { return m_failureList.count(); }
    VideoFormatKey failureAt(uint32_t n) const { return m_failureList[n]; }
    static int32_t userCount();

    MediaEngine(const MediaEngine&) = delete;
    MediaEngine& operator=(const MediaEngine&) = delete;

private:
    MediaEngine();
    int64_t nowMs();
    void deleteParsers();
    static VideoFormatKey noPendingFailure();

    ComponentRegistry* m_registry;
    MediaBufferPool* m_pool;
    void* m_extensionHandle = nullptr;
    kernel::UTF8String m_requestString;
    EngineSettings m_settings;
    FormatCheckHook m_formatCheckHook = nullptr;
    ForwardedHook m_forwardedHook = nullptr;
    kernel::Array<VideoFormatKey> m_failureList;
    ParameterSetParser* m_h264Parser = nullptr;
    ParameterSetParser* m_hevcParser = nullptr;
    bool m_lastAnswer = false;
    VideoFormatKey m_pendingFailure;
    int64_t m_pendingFailureTimeMs = 0;
    MonotonicClock m_clock = nullptr;
    std::atomic<int32_t> m_flags{0};
};

}  // namespace mediasdk
