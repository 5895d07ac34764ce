#include "mediasdk/sdk/MediaPlayerItemLoader.h"

#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/KSDKEventQueue.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/TextConversions.h"

namespace mediasdk {

namespace {

using S = MediaPlayerStatus;
using Handler = void (MediaPlayerItemLoader::*)(KSDKEvent*);

}  // namespace

MediaPlayerItemLoader::MediaPlayerItemLoader(KSDKEventDispatcher* dispatcher)
    : m_core(new MediaPlayerCore(dispatcher)), m_dispatcher(dispatcher) {
    m_core->addRef();
    if (m_dispatcher) m_dispatcher->addRef();
    m_core->setOwner(this);
    m_core->setKeepBufferingForLive(m_keepRebufferingForLive);
}

MediaPlayerItemLoader::~MediaPlayerItemLoader() {
    unregisterHandlers();
    if (m_core) {
        // Nothing the release posts may name a loader that is going.
        m_core->setOwner(nullptr);
        m_core->releasePlayer();
    }
    if (m_item) m_item->release();
    if (m_listener) m_listener->release();
    if (m_dispatcher) m_dispatcher->release();
    if (m_core) m_core->release();
}

int32_t MediaPlayerItemLoader::getEventDispatcher(KSDKEventDispatcher** out) {
    *out = m_dispatcher;
    if (m_dispatcher == nullptr) return kSDKDataNotAvailable;
    m_dispatcher->addRef();
    return kSDKSuccess;
}

void MediaPlayerItemLoader::registerHandlers(bool all) {
    unregisterHandlers();
    if (m_dispatcher == nullptr) return;
    static constexpr std::pair<int32_t, Handler> kHandlers[] = {
        {kStatusChanged, &MediaPlayerItemLoader::onStatusChanged},
        {kBufferingBegin, &MediaPlayerItemLoader::onBufferingBegin},
        {kBufferPrepared, &MediaPlayerItemLoader::onBufferPrepared},
    };
    for (size_t i = 0; i < (all ? 3u : 1u); ++i) {
        m_dispatcher->addEventListener(
            new KSDKMemberListener<MediaPlayerItemLoader>(kHandlers[i].first, this, kHandlers[i].second));
        m_registered[i] = true;
    }
}

void MediaPlayerItemLoader::unregisterHandlers() {
    if (m_dispatcher == nullptr) return;
    static constexpr std::pair<int32_t, Handler> kHandlers[] = {
        {kStatusChanged, &MediaPlayerItemLoader::onStatusChanged},
        {kBufferingBegin, &MediaPlayerItemLoader::onBufferingBegin},
        {kBufferPrepared, &MediaPlayerItemLoader::onBufferPrepared},
    };
    for (size_t i = 0; i < 3; ++i) {
        if (!m_registered[i]) continue;
        m_registered[i] = false;
        KSDKMemberListener<MediaPlayerItemLoader> key(kHandlers[i].first, this, kHandlers[i].second);
        m_dispatcher->removeEventListener(&key);
    }
}

int32_t MediaPlayerItemLoader::load(const MediaResource& resource, int32_t resourceId, ItemLoaderListener* listener,
                                    MediaPlayerItemConfig* config) {
    assignCounted(&m_listener, listener);
    if (m_core == nullptr) return kSDKIllegalState;
    registerHandlers(false);
    // Items loaded ahead of time resolve their ads at once.
    if (config && config->advertisingMetadata) config->advertisingMetadata->delayAdLoading = false;
    return m_core->load(resource, config, resourceId, true);
}

int32_t MediaPlayerItemLoader::cancel() {
    if (m_core == nullptr) return kSDKIllegalState;
    // The queue's lock is not held across the reset: the reset posts and joins threads that post,
    // so the loader's events are dropped before and once more after it instead.
    KSDKEventQueue* queue = m_dispatcher ? m_dispatcher->queue() : nullptr;
    if (queue) queue->removeEventsFor(this);
    m_core->reset();
    if (queue) queue->removeEventsFor(this);
    return kSDKSuccess;
}

int32_t MediaPlayerItemLoader::currentItem(MediaPlayerItem** out) {
    *out = m_item;
    if (m_item == nullptr) return kSDKDataNotAvailable;
    m_item->addRef();
    return kSDKSuccess;
}

int32_t MediaPlayerItemLoader::prepareBuffer(double position) {
    if (m_core == nullptr) return kSDKIllegalState;
    registerHandlers(true);
    return m_core->prepareToPlay(position);
}

int32_t MediaPlayerItemLoader::getBufferControlParameters(BufferControlParameters* out) {
    return m_core ? m_core->getBufferControlParameters(out) : kSDKIllegalState;
}

int32_t MediaPlayerItemLoader::setBufferControlParameters(const BufferControlParameters& p) {
    return m_core ? m_core->setBufferControlParameters(p) : kSDKIllegalState;
}

int32_t MediaPlayerItemLoader::getABRControlParameters(ABRControlParameters* out) {
    return m_core ? m_core->getABRControlParameters(out) : kSDKIllegalState;
}

int32_t MediaPlayerItemLoader::setABRControlParameters(const ABRControlParameters& p) {
    return m_core ? m_core->setABRControlParameters(p) : kSDKIllegalState;
}

int32_t MediaPlayerItemLoader::setKeepRebufferingForLive(bool keep) {
    m_keepRebufferingForLive = keep;
    if (m_core == nullptr) return kSDKIllegalState;
    m_core->setKeepBufferingForLive(keep);
    return kSDKSuccess;
}

void MediaPlayerItemLoader::dropCore() {
    unregisterHandlers();
    if (m_core == nullptr) return;
    MediaPlayerCore* core = m_core;
    m_core = nullptr;
    core->release();
}

bool MediaPlayerItemLoader::isOwnEvent(const KSDKEvent* event) const {
    return event->target() == static_cast<const KSDKEventTargetInterface*>(this);
}

void MediaPlayerItemLoader::onStatusChanged(KSDKEvent* event) {
    auto* change = dynamic_cast<MediaPlayerStatusChangeEvent*>(event);
    // Loaders may share a dispatcher: each hears its own core only.
    if (m_core == nullptr || change == nullptr || !isOwnEvent(event)) return;
    if (change->status == int32_t(S::ERROR)) {
        KSDKMemberListener<MediaPlayerItemLoader> key(kStatusChanged, this, &MediaPlayerItemLoader::onStatusChanged);
        m_registered[0] = false;
        m_dispatcher->removeEventListener(&key);
        if (m_listener == nullptr) return;
        int32_t code = kSDKGenericError;
        int32_t native = 0;
        if (change->metadata &&
            kernel::parseInt(change->metadata->getValue(kernel::UTF8String::fromCString("NATIVE_ERROR_CODE")), &native))
            code = sdkCodeForEngineResult(native);
        const SdkRef<ItemLoaderListener> listener = holdReference(m_listener);
        listener->onError(code, change->metadata.get());
    } else if (change->status == int32_t(S::PREPARED)) {
        m_core->prepareBuffer(m_core->currentTime());
    } else if (change->status == int32_t(S::INITIALIZED)) {
        KSDKMemberListener<MediaPlayerItemLoader> key(kStatusChanged, this, &MediaPlayerItemLoader::onStatusChanged);
        m_registered[0] = false;
        m_dispatcher->removeEventListener(&key);
        if (m_listener == nullptr) return;
        assignCounted(&m_item, m_core->item());
        m_core->setKeepBufferingForLive(m_keepRebufferingForLive);
        const SdkRef<ItemLoaderListener> listener = holdReference(m_listener);
        const SdkRef<MediaPlayerItem> item = holdReference(m_item);
        listener->onLoadComplete(item.get());
    }
}

void MediaPlayerItemLoader::onBufferingBegin(KSDKEvent* event) {
    if (m_core == nullptr || m_listener == nullptr || !isOwnEvent(event)) return;
    const SdkRef<ItemLoaderListener> listener = holdReference(m_listener);
    listener->onBufferingBegin();
}

void MediaPlayerItemLoader::onBufferPrepared(KSDKEvent* event) {
    if (m_core == nullptr || m_listener == nullptr || !isOwnEvent(event)) return;
    const SdkRef<ItemLoaderListener> listener = holdReference(m_listener);
    listener->onBufferPrepared();
}

}  // namespace mediasdk
