// The settings of a player core and its range getters.
#include <algorithm>
#include <cmath>

#include "mediasdk/playback/CaptionControl.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/PlaybackMetrics.h"
#include "mediasdk/streaming/HTTPStreamer.h"

namespace mediasdk {

namespace {

using S = MediaPlayerStatus;

bool ended(S s) { return s == S::ERROR || s == S::RELEASED; }

}  // namespace

float MediaPlayerCore::volume() {
    if (threadCheck() != kSDKSuccess) return 17.0f;
    const S s = m_status.load();
    if (ended(s) || s == S::SUSPENDED) return -32767.0f;
    return float(m_volume);
}

int32_t MediaPlayerCore::setVolume(float v) {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    const S s = m_status.load();
    if (ended(s) || s == S::SUSPENDED) return kSDKIllegalState;
    // Truncated, then clamped; a value that is no number is silence.
    const double whole = std::isnan(v) ? 0.0 : std::trunc(double(v));
    m_volume = int32_t(std::clamp(whole, 0.0, 100.0));
    if (m_presenter) m_presenter->setVolume(&m_volume);
    return kSDKSuccess;
}

int32_t MediaPlayerCore::getABRControlParameters(ABRControlParameters* out) {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    if (ended(m_status.load())) return kSDKIllegalState;
    *out = m_abrControlParameters;
    return kSDKSuccess;
}

int32_t MediaPlayerCore::setABRControlParameters(const ABRControlParameters& parameters) {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    if (ended(m_status.load())) return kSDKIllegalState;
    m_abrControlParameters = parameters;
    if (m_source && m_source->abr()) m_source->abr()->setParameters(engineAbrRecord(parameters));
    return kSDKSuccess;
}

int32_t MediaPlayerCore::getBufferControlParameters(BufferControlParameters* out) {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    if (ended(m_status.load())) return kSDKIllegalState;
    *out = m_bufferControlParameters;
    return kSDKSuccess;
}

int32_t MediaPlayerCore::setBufferControlParameters(const BufferControlParameters& p) {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    if (ended(m_status.load())) return kSDKIllegalState;
    if (!(p.initialBufferTime > 0.0 && p.playBufferTime > 0.0 && p.initialBufferTime <= p.playBufferTime))
        return kSDKInvalidArgument;
    m_bufferControlParameters = p;
    if (m_presenter) {
        m_presenter->setStartBufferTime(int64_t(p.initialBufferTime));
        m_presenter->setBufferTime(int64_t(p.playBufferTime));
    }
    return kSDKSuccess;
}

int32_t MediaPlayerCore::getCCVisibility() {
    (void)threadCheck();
    const S s = m_status.load();
    if (ended(s) || s == S::SUSPENDED) return int32_t(CCVisibility::INVISIBLE);
    return m_ccVisibility;
}

int32_t MediaPlayerCore::setCCVisibility(int32_t visibility) {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    if (ended(m_status.load())) return kSDKIllegalState;
    if (deferred([this, visibility] { return setCCVisibility(visibility); })) return kSDKSuccess;
    if (m_trickPlayActive.load()) return kSDKIllegalState;
    m_ccVisibility = visibility;
    if (auto* captions = dynamic_cast<CaptionControl*>(m_captions))
        captions->setEnabled(visibility == int32_t(CCVisibility::VISIBLE));
    return kSDKSuccess;
}

int32_t MediaPlayerCore::getCCStyle(TextFormat* out) {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    if (ended(m_status.load())) return kSDKIllegalState;
    *out = m_ccStyle;
    return kSDKSuccess;
}

int32_t MediaPlayerCore::setCCStyle(const TextFormat& style) {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    if (ended(m_status.load())) return kSDKIllegalState;
    if (m_rate != 1.0f && m_rate != 0.0f && m_rate != -32767.0f) return kSDKIllegalState;
    m_ccStyle = style;
    if (deferred([this, style] { return setCCStyle(style); })) return kSDKSuccess;
    if (auto* captions = dynamic_cast<CaptionControl*>(m_captions)) {
        const std::vector<std::pair<std::string, std::string>> table = captionStyleTable(style);
        std::vector<const char*> names, values;
        for (const auto& [name, value] : table) names.push_back(name.c_str()), values.push_back(value.c_str());
        (void)captions->setStyle(names.data(), values.data(), int32_t(table.size()));
    }
    return kSDKSuccess;
}

float MediaPlayerCore::currentRate() {
    if (threadCheck() != kSDKSuccess) return 17.0f;
    if (ended(m_status.load())) return -32767.0f;
    return m_rate;
}

int32_t MediaPlayerCore::playbackMetrics(PlaybackMetrics** out) {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    const S s = m_status.load();
    if (ended(s) || s == S::SUSPENDED) return kSDKIllegalState;
    *out = m_metrics;
    m_metrics->addRef();
    return kSDKSuccess;
}

int32_t MediaPlayerCore::rangeOf(TimeRange (PlaybackMetrics::*range)() const, TimeRange* out) {
    if (const int32_t check = threadCheck(); check != kSDKSuccess) return check;
    if (ended(m_status.load())) return kSDKIllegalState;
    if (m_item == nullptr) return kSDKDataNotAvailable;
    m_metrics->update();
    if (!m_metrics->hasTimeline()) return kSDKDataNotAvailable;
    *out = (m_metrics->*range)();
    return kSDKSuccess;
}

int32_t MediaPlayerCore::playbackRange(TimeRange* out) { return rangeOf(&PlaybackMetrics::playbackRange, out); }

int32_t MediaPlayerCore::seekableRange(TimeRange* out) { return rangeOf(&PlaybackMetrics::seekableRange, out); }

int32_t MediaPlayerCore::bufferedRange(TimeRange* out) { return rangeOf(&PlaybackMetrics::bufferedRange, out); }

}  // namespace mediasdk
