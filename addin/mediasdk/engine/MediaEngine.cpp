#include "mediasdk/engine/MediaEngine.h"

#include <atomic>
#include <climits>

#include "mediasdk/kernel/IKernel.h"

namespace mediasdk {

namespace {

constexpr int32_t kMaxComponentType = 64;
constexpr int64_t kFailureWindowMs = 20000;
constexpr int32_t kDecoderRowCount = 8;

const int32_t kFactoryTypes[] = {2,  5,  7,  10, 15, 16, 17, 21, 23, 25, 26, 27, 28,
                                 29, 30, 31, 32, 33, 34, 36, 37, 38, 40, 41, 42};

std::atomic<ComponentConstructor> g_constructors[kMaxComponentType];

MediaEngine* g_engine = nullptr;
int32_t g_users = 0;

struct DecoderTableRow {
    int32_t type;
    int32_t videoCodec;
    int32_t audioCodec;
    uint8_t skipMark;
};

const DecoderTableRow kDecoderTable[kDecoderRowCount] = {
    {6, 7, 1, 1}, {9, 7, 1, 1},   {7, 7, 1, 0},   {9, 8, 1, 0},
    {8, 8, 1, 0}, {11, 1, 11, 0}, {12, 1, 13, 0}, {13, 1, 14, 0},
};

bool isFactoryType(int32_t type) {
    for (int32_t known : kFactoryTypes)
        if (known == type) return true;
    return false;
}

}  // namespace

bool MediaEngine::setComponentConstructor(int32_t type, ComponentConstructor constructor) {
    if (!isFactoryType(type)) return false;
    g_constructors[type].store(constructor);
    return true;
}

MediaEngine* MediaEngine::instance() {
    if (kernel::getKernel() == nullptr) kernel::startup(0, nullptr, nullptr);
    if (g_engine == nullptr) g_engine = new MediaEngine();
    ++g_users;
    return g_engine;
}

int32_t MediaEngine::userCount() { return g_users; }

void MediaEngine::release() {
    const int32_t found = g_users;
    if (found <= 0) return;  // more releases than users: nothing left to drop
    g_users = found - 1;
    if (found == 1) {
        MediaEngine* engine = g_engine;
        g_engine = nullptr;
        delete engine;
    }
}

VideoFormatKey MediaEngine::noPendingFailure() { return VideoFormatKey{INT32_MAX, INT32_MAX, 127, 127, 0}; }

MediaEngine::MediaEngine()
    : m_registry(new ComponentRegistry()), m_pool(new MediaBufferPool()), m_pendingFailure(noPendingFailure()) {}

MediaEngine::~MediaEngine() {
    deleteParsers();
    // Components still registered belong to their holders and are not deleted here.
    delete m_registry;
    delete m_pool;
}

MediaComponent* MediaEngine::createComponent(int32_t type) {
    if (type < 0 || type >= kMaxComponentType) return nullptr;
    const ComponentConstructor constructor = g_constructors[type].load();
    if (constructor == nullptr) return nullptr;
    MediaComponent* component = constructor(this);
    if (component == nullptr) return nullptr;
    component->m_engine = this;
    component->m_typeId = type;
    (void)m_registry->add(component, type);
    return component;
}

void MediaEngine::destroyComponent(MediaComponent* component) {
    if (component == nullptr) return;
    m_registry->remove(component);
    delete component;
}

bool MediaEngine::isAnyPresenterPlaying() {
    kernel::MutexLocker lock(m_registry->mutex());
    bool playing = false;
    for (uint32_t i = 0; i < m_registry->count(); ++i) {
        const RegistryEntry entry = m_registry->entryAt(i);
        if (entry.typeId != kPresenter || entry.component == nullptr) continue;
        auto* presenter = dynamic_cast<PresenterQuery*>(entry.component);
        if (presenter != nullptr && presenter->isPlaying()) playing = true;
    }
    return playing;
}

MediaBufferPool* MediaEngine::bufferPool() { return m_pool; }

bool MediaEngine::setExtensionHandle(void* handle) {
    m_extensionHandle = handle;
    return true;
}

void* MediaEngine::extensionHandle() { return m_extensionHandle; }

void MediaEngine::setRequestString(const kernel::UTF8String& text) { m_requestString = text; }

kernel::UTF8String MediaEngine::requestString() { return m_requestString; }

EngineSettings* MediaEngine::settings() { return &m_settings; }

void MediaEngine::setSettings(const EngineSettings* settings) {
    if (settings != nullptr) m_settings = *settings;
}

bool MediaEngine::registerExternalComponent(int32_t type, MediaComponent* component) {
    if (type != kFileSource && type != kHTTPStreamer && type != kBoxStreamReader) return false;
    return m_registry->add(component, type);
}

void MediaEngine::registerComponent(int32_t type, MediaComponent* component) { (void)m_registry->add(component, type); }

bool MediaEngine::unregisterComponent(MediaComponent* component) { return m_registry->remove(component); }

int64_t MediaEngine::nowMs() {
    if (m_clock != nullptr) return m_clock();
    int64_t now = 0;
    if (kernel::IKernel* k = kernel::getKernel()) k->monotonicNow(&now);
    return now / 1000000;
}

void MediaEngine::deleteParsers() {
    destroyComponent(m_h264Parser);
    destroyComponent(m_hevcParser);
    m_h264Parser = nullptr;
    m_hevcParser = nullptr;
}

void MediaEngine::reportFormatFailure(int32_t width, int32_t height, uint8_t profile, uint8_t level, int32_t codec) {
    const VideoFormatKey key{width, height, profile, level, codec};
    const int64_t now = nowMs();
    if (compareVideoFormats(key, m_pendingFailure) != kFormatsSame || now - m_pendingFailureTimeMs > kFailureWindowMs) {
        m_pendingFailure = key;
        m_pendingFailureTimeMs = now;
        return;
    }
    m_pendingFailure = noPendingFailure();
    m_pendingFailureTimeMs = 0;
    deleteParsers();
    for (uint32_t i = 0; i < m_failureList.count(); ++i) {
        const int32_t order = compareVideoFormats(key, m_failureList[i]);
        if (order == kSecondCovers) {
            m_failureList.removeAt(i);
            (void)m_failureList.append(key);
            return;
        }
        if (order == kFirstCovers || order == kFormatsSame) return;
    }
    (void)m_failureList.append(key);
}

bool MediaEngine::isVideoConfigSupported(const StreamFormat* format) {
    ParameterSetParser** parser = nullptr;
    if (format->codec == kCodecH264) {
        destroyComponent(m_hevcParser);
        m_hevcParser = nullptr;
        parser = &m_h264Parser;
        if (*parser == nullptr) *parser = dynamic_cast<ParameterSetParser*>(createComponent(kH264ParameterSetParser));
    } else if (format->codec == kCodecHEVC) {
        destroyComponent(m_h264Parser);
        m_h264Parser = nullptr;
        parser = &m_hevcParser;
        if (*parser == nullptr) *parser = dynamic_cast<ParameterSetParser*>(createComponent(kHEVCParameterSetParser));
    } else {
        m_lastAnswer = true;
        return true;
    }
    // Without a parser for the codec the stream cannot be measured; the hook alone decides.
    if (*parser != nullptr && (*parser)->isSameConfiguration(format)) return m_lastAnswer;
    if (*parser != nullptr) (*parser)->parse(format, 1, 0);
    bool answer = m_formatCheckHook != nullptr ? m_formatCheckHook(format) : true;
    if (*parser != nullptr && m_failureList.count() > 0) {
        const bool h264 = format->codec == kCodecH264;
        const VideoFormatKey key{(*parser)->width(), (*parser)->height(), h264 ? (*parser)->profile() : uint8_t(0),
                                 h264 ? (*parser)->level() : uint8_t(0), format->codec};
        for (uint32_t i = 0; i < m_failureList.count(); ++i) {
            const int32_t order = compareVideoFormats(key, m_failureList[i]);
            if (order == kFirstCovers || order == kFormatsSame) answer = false;
        }
    }
    m_lastAnswer = answer;
    return answer;
}

void MediaEngine::captureDecoderHooks(MediaDecoder* decoder) {
    MediaComponent* temporary = nullptr;
    if (decoder == nullptr) {
        for (int32_t type : {kAnyDecoderType, kHardwareDecoderType, kSoftwareH264Decoder}) {
            temporary = createComponent(type);
            if (temporary != nullptr) break;
        }
        if (temporary == nullptr) return;
        decoder = dynamic_cast<MediaDecoder*>(temporary);
    }
    if (decoder != nullptr) {
        if (FormatCheckHook hook = decoder->getFormatCheckHook()) m_formatCheckHook = hook;
        if (ForwardedHook hook = decoder->getForwardedHook()) m_forwardedHook = hook;
    }
    if (temporary != nullptr) destroyComponent(temporary);
}

intptr_t MediaEngine::callDecoderHook(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) {
    return m_forwardedHook != nullptr ? m_forwardedHook(a, b, c, d, e) : 0;
}

bool MediaEngine::hasAudioDecoder(bool extended) {
    MediaComponent* component = createComponent(extended ? kAudioDecoderExtendedType : kAudioDecoderPlainType);
    if (component == nullptr) return false;
    destroyComponent(component);
    return true;
}

bool MediaEngine::hasVideoDecoder(int32_t codec) {
    MediaComponent* component = createComponent(kThreadedDecoderType);
    auto* decoder = dynamic_cast<MediaDecoder*>(component);
    bool listed = decoder == nullptr;
    if (decoder != nullptr) {
        int32_t video[16] = {};
        int32_t audio[16] = {};
        DecoderCapabilities capabilities{video, 16, 0, audio, 16, 0, 0, false};
        decoder->getCapabilities(0, &capabilities);
        listed = !capabilities.filled;
        for (int32_t i = 0; i < capabilities.videoCount && i < 16; ++i) listed = listed || video[i] == codec;
    }
    if (component != nullptr) destroyComponent(component);
    return listed;
}

MediaComponent* MediaEngine::chooseDecoder(MediaEngine* engine, const StreamDescription* description, void* extra,
                                           int32_t* row) {
    const int32_t start = *row < 0 ? 0 : *row;
    if (start >= kDecoderRowCount) return nullptr;
    for (int32_t r = start; r < kDecoderRowCount; ++r) {
        const DecoderTableRow& entry = kDecoderTable[r];
        if (entry.videoCodec != description->videoCodec || entry.audioCodec != description->audioCodec) continue;
        if (entry.skipMark == 1 && description->restricted) continue;
        MediaComponent* component = engine->createComponent(entry.type);
        if (component == nullptr) continue;
        auto* decoder = dynamic_cast<MediaDecoder*>(component);
        if (decoder != nullptr) {
            int32_t scratch1[16] = {};
            int32_t scratch2[16] = {};
            DecoderCapabilities capabilities{scratch1, 16, 0, scratch2, 16, 0, 0, false};
            decoder->getCapabilities(description->configuration, &capabilities);
            if (decoder->open(description, extra)) {
                *row = r;
                return component;
            }
        }
        engine->destroyComponent(component);
    }
    return nullptr;
}

}  // namespace mediasdk
