#include "mediasdk/sdk/QOSProvider.h"

#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/MediaPlayer.h"
#include "mediasdk/sdk/MediaPlayerItemLoader.h"
#include "mediasdk/sdk/PlaybackMetrics.h"

namespace mediasdk {

namespace {

using S = MediaPlayerStatus;
using Handler = void (QOSProvider::*)(KSDKEvent*);

int64_t now() {
    int64_t t = 0;
    if (kernel::IKernel* k = kernel::getKernel()) k->monotonicNow(&t);
    return t;
}

// Whole milliseconds of each end, as the timings are reported.
double between(int64_t a, int64_t b) { return double(b / 1000000 - a / 1000000); }

}  // namespace

std::span<const std::pair<int32_t, Handler>> QOSProvider::listeners() {
    static constexpr std::pair<int32_t, Handler> kListeners[] = {
        {kPlayStart, &QOSProvider::onPlayStart},
        {kStatusChanged, &QOSProvider::onStatusChanged},
        {kBufferingBegin, &QOSProvider::onBufferingBegin},
        {kBufferingEnd, &QOSProvider::onBufferingEnd},
    };
    return kListeners;
}

QOSProvider::~QOSProvider() {
    detachMediaPlayerItemLoader();
    if (m_dispatcher) m_dispatcher->release();
    if (m_player) m_player->release();
}

void QOSProvider::registerListeners() {
    for (const auto& [type, handler] : listeners())
        m_dispatcher->addEventListener(new KSDKMemberListener<QOSProvider>(type, this, handler));
}

void QOSProvider::removeListeners() {
    for (const auto& [type, handler] : listeners()) {
        KSDKMemberListener<QOSProvider> key(type, this, handler);
        m_dispatcher->removeEventListener(&key);
    }
}

int32_t QOSProvider::attachMediaPlayer(MediaPlayer* player) {
    if (m_dispatcher) return kSDKInvalidArgument;
    if (player == nullptr) return kSDKNullPointer;
    if (player != m_player) {
        player->addRef();
        if (m_player) m_player->release();
        m_player = player;
    }
    if (player->getEventDispatcher(&m_dispatcher) != kSDKSuccess || m_dispatcher == nullptr) {
        m_dispatcher = nullptr;
        return kSDKNullPointer;
    }
    registerListeners();
    return kSDKSuccess;
}

int32_t QOSProvider::detachMediaPlayer() {
    if (m_player == nullptr || m_dispatcher == nullptr) return kSDKSuccess;
    removeListeners();
    m_dispatcher->release();
    m_dispatcher = nullptr;
    m_player->release();
    m_player = nullptr;
    return kSDKSuccess;
}

int32_t QOSProvider::attachMediaPlayerItemLoader(MediaPlayerItemLoader* loader) {
    if (m_dispatcher || m_player) return kSDKInvalidArgument;
    if (loader == nullptr) return kSDKNullPointer;
    if (loader->getEventDispatcher(&m_dispatcher) != kSDKSuccess || m_dispatcher == nullptr) {
        m_dispatcher = nullptr;
        return kSDKNullPointer;
    }
    registerListeners();
    return kSDKSuccess;
}

int32_t QOSProvider::detachMediaPlayerItemLoader() {
    if (m_dispatcher == nullptr) return kSDKSuccess;
    removeListeners();
    m_dispatcher->release();
    m_dispatcher = nullptr;
    return kSDKSuccess;
}

int32_t QOSProvider::getDeviceInformation(KSDKCountedObject** out) {
    *out = nullptr;
    KSDK* root = nullptr;
    if (KSDK::getInstance(&root) == kSDKSuccess && root) (void)root->getDeviceInformation(out);
    return kSDKSuccess;
}

int32_t QOSProvider::getPlaybackInformation(PlaybackInformation* out) {
    if (m_player == nullptr && m_dispatcher == nullptr) return kSDKNullPointer;
    PlaybackInformation info;
    info.timeToFirstByte = m_timeToFirstByte;
    info.timeToLoad = m_timeToLoad;
    info.timeToPrepare = m_timeToPrepare;
    info.timeToStart = m_timeToStart;
    info.timeToFail = m_timeToFail;
    info.totalSecondsPlayed = m_totalSecondsPlayed;
    info.totalSecondsSpent = m_totalSecondsSpent;
    if (m_player) {
        PlaybackMetrics* metrics = nullptr;
        if (const int32_t got = m_player->activeCore()->playbackMetrics(&metrics); got != kSDKSuccess) return got;
        info.frameRate = metrics->frameRate();
        info.droppedFrameCount = metrics->droppedFramesCount();
        info.perceivedBandwidth = metrics->perceivedBandwidth();
        info.bitRate = metrics->bitRate();
        info.bufferTime = metrics->bufferTime();
        info.bufferLength = int32_t(metrics->bufferLength());
        metrics->release();
    }
    info.emptyBufferCount = m_emptyBufferCount;
    info.bufferingTime = m_bufferingTime;
    *out = info;
    out->setUserData(nullptr);
    return kSDKSuccess;
}

void QOSProvider::resetTimes(int64_t t) {
    m_timeToFirstByte = m_timeToLoad = m_timeToPrepare = m_timeToStart = m_timeToFail = 0.0;
    m_loadStart = t;
    m_bufferingStart = 0;
}

void QOSProvider::onPlayStart(KSDKEvent*) {
    if (m_timeToStart == 0.0 && m_loadStart != 0) m_timeToStart = between(m_loadStart, now());
}

void QOSProvider::onStatusChanged(KSDKEvent* event) {
    auto* change = dynamic_cast<MediaPlayerStatusChangeEvent*>(event);
    if (change == nullptr) return;
    const int64_t t = now();
    switch (S(change->status)) {
    case S::INITIALIZING: resetTimes(t); break;
    case S::INITIALIZED:
        if (m_timeToLoad == 0.0 && m_loadStart != 0) m_timeToLoad = between(m_loadStart, t);
        break;
    case S::PREPARED:
        if (m_previousStatus != int32_t(S::PREPARING)) resetTimes(t);
        if (m_timeToPrepare == 0.0 && m_loadStart != 0) m_timeToPrepare = between(m_loadStart, t);
        break;
    case S::PLAYING:
        if (m_timeToStart == 0.0 && m_loadStart != 0) m_timeToStart = between(m_loadStart, t);
        break;
    default: break;
    }
    m_previousStatus = change->status;
}

void QOSProvider::onBufferingBegin(KSDKEvent*) {
    ++m_emptyBufferCount;
    m_bufferingStart = now();
}

void QOSProvider::onBufferingEnd(KSDKEvent*) {
    // An end without its beginning (attached during a stall) measures nothing.
    if (m_bufferingStart == 0) return;
    m_bufferingTime = between(m_bufferingStart, now());
    m_bufferingStart = 0;
}

}  // namespace mediasdk
