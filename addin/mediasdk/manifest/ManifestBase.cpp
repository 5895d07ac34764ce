#include "mediasdk/manifest/ManifestBase.h"

#include "mediasdk/kernel/Sync.h"

namespace mediasdk {

namespace {
constexpr int32_t k608Channels = 4;
constexpr int32_t k708Services = 6;

template <typename T>
void deleteAll(kernel::Array<T*>& list) {
    for (uint32_t i = 0; i < list.count(); ++i) delete list[i];
    list.clear();
}
}  // namespace

ManifestBase::ManifestBase(const kernel::UTF8String& url, MediaEngine* engine, StreamSource* source, bool redirectBase,
                           const ManifestSettings* settings)
    : m_manifestURL(url), m_source(source), m_engine(engine), m_redirectBase(redirectBase) {
    if (settings != nullptr) m_settings = *settings;
}

ManifestBase::~ManifestBase() {
    deleteAll(m_audioStreams);
    deleteAll(m_masterTags);
}

void ManifestBase::addRef() { kernel::atomicIncrement(&m_references); }

void ManifestBase::releaseRef() {
    if (kernel::atomicDecrement(&m_references) == 0) destroy();
}

void ManifestBase::cueRange(int64_t, int64_t, int32_t* first, int32_t* last) {
    *first = -1;
    *last = -2;
}

void ManifestBase::tagRange(int64_t, int64_t, int32_t* first, int32_t* last) {
    *first = -1;
    *last = -2;
}

void ManifestBase::addAudioStream(int32_t streamId, const kernel::UTF8String& language,
                                  const kernel::UTF8String& name) {
    for (uint32_t i = 0; i < m_audioStreams.count(); ++i)
        if (m_audioStreams[i]->streamId == streamId) return;
    auto* entry = new AudioStreamEntry{streamId, language, name};
    if (!m_audioStreams.append(entry)) delete entry;
}

bool ManifestBase::takeBeforeWindowFlag() {
    const bool flag = m_beforeWindow;
    m_beforeWindow = false;
    return flag;
}

void ManifestBase::addSubscribedTag(const kernel::UTF8String& line) {
    auto* tag = new SubscribedTagRecord{line, 0, -1};
    if (!m_masterTags.append(tag)) delete tag;
}

void ManifestBase::clearAudioStreams() { deleteAll(m_audioStreams); }

int32_t ManifestBase::refresh(bool* changed, kernel::Mutex*, int64_t*) {
    if (changed != nullptr) *changed = false;
    return kStatusNotImplemented;
}

bool ManifestBase::captionPresent(int32_t kind, int32_t index) const {
    if (kind == 0) return index >= 0 && index < k608Channels && m_captions608[index];
    if (kind == 1) return index >= 0 && index < k708Services && m_captions708[index];
    return false;
}

void ManifestBase::setCaptionPresent(int32_t kind, int32_t index) {
    if (kind == 0 && index >= 0 && index < k608Channels) m_captions608[index] = true;
    if (kind == 1 && index >= 0 && index < k708Services) m_captions708[index] = true;
}

}  // namespace mediasdk
