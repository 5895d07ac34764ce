#include "mediasdk/playback/standin/ClosedCaptionDecoder.h"

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/manifest/TrackLists.h"

namespace mediasdk {

namespace {
const char* const kChannelNames[ClosedCaptionDecoder::kChannelCount] = {"CC1", "CC2", "CC3", "CC4", "CS1",
                                                                        "CS2", "CS3", "CS4", "CS5", "CS6"};
constexpr int32_t k608Channels = 4;
}  // namespace

void ClosedCaptionDecoder::install() {
    MediaEngine::setComponentConstructor(kClosedCaptionDecoder,
                                         [](MediaEngine*) -> MediaComponent* { return new ClosedCaptionDecoder(); });
}

void ClosedCaptionDecoder::takeTrackLists(TrackLists* lists) {
    if (lists == nullptr) return;
    for (int32_t i = 0; i < kChannelCount; ++i) {
        auto* track = new CaptionTrackInfo();
        track->name = kChannelNames[i];
        track->kind = i < k608Channels ? kCaption608 : kCaption708;
        if (!lists->append(track)) {
            delete track;
            return;
        }
    }
}

bool ClosedCaptionDecoder::isEnabled() {
    kernel::MutexLocker lock(&m_mutex);
    return m_enabled;
}

void ClosedCaptionDecoder::reset(int64_t first, int64_t second) {
    kernel::MutexLocker lock(&m_mutex);
    m_reset = {first, second};
}

void ClosedCaptionDecoder::select(int32_t kind, int32_t index) {
    kernel::MutexLocker lock(&m_mutex);
    m_selection = {kind, index};
}

void ClosedCaptionDecoder::subtitleEntry(const CaptionTrackInfo*, const kernel::UTF8String& language) {
    kernel::MutexLocker lock(&m_mutex);
    m_subtitleLanguage.assign(language.c_str(), size_t(language.length()));
}

void ClosedCaptionDecoder::setEnabled(bool enabled) {
    kernel::MutexLocker lock(&m_mutex);
    m_enabled = enabled;
    if (!enabled) ++m_clears;
}

bool ClosedCaptionDecoder::setStyle(const char* const* names, const char* const* values, int32_t count) {
    if (count < 0 || count > kMaxStyleOptions || (count > 0 && (names == nullptr || values == nullptr))) return false;
    std::vector<std::pair<std::string, std::string>> copy;
    for (int32_t i = 0; i < count; ++i)
        copy.emplace_back(names[i] != nullptr ? names[i] : "", values[i] != nullptr ? values[i] : "");
    kernel::MutexLocker lock(&m_mutex);
    m_style = std::move(copy);
    return true;
}

void ClosedCaptionDecoder::setPresenter(void* presenter) {
    kernel::MutexLocker lock(&m_mutex);
    m_presenter = presenter;
}

void ClosedCaptionDecoder::setSource(void* source) {
    kernel::MutexLocker lock(&m_mutex);
    m_source = source;
}

void ClosedCaptionDecoder::setVideoSink(void* sink) {
    kernel::MutexLocker lock(&m_mutex);
    m_videoSink = sink;
}

std::vector<std::pair<std::string, std::string>> ClosedCaptionDecoder::style() {
    kernel::MutexLocker lock(&m_mutex);
    return m_style;
}

int32_t ClosedCaptionDecoder::clearsQueued() {
    kernel::MutexLocker lock(&m_mutex);
    return m_clears;
}

std::pair<int32_t, int32_t> ClosedCaptionDecoder::selection() {
    kernel::MutexLocker lock(&m_mutex);
    return m_selection;
}

std::string ClosedCaptionDecoder::subtitleLanguage() {
    kernel::MutexLocker lock(&m_mutex);
    return m_subtitleLanguage;
}

void* ClosedCaptionDecoder::presenter() {
    kernel::MutexLocker lock(&m_mutex);
    return m_presenter;
}

void* ClosedCaptionDecoder::source() {
    kernel::MutexLocker lock(&m_mutex);
    return m_source;
}

void* ClosedCaptionDecoder::videoSink() {
    kernel::MutexLocker lock(&m_mutex);
    return m_videoSink;
}

std::pair<int64_t, int64_t> ClosedCaptionDecoder::lastReset() {
    kernel::MutexLocker lock(&m_mutex);
    return m_reset;
}

}  // namespace mediasdk
