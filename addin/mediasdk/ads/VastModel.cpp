#include "mediasdk/ads/VastModel.h"

#include <string>

#include "mediasdk/ads/AdXml.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

template <typename T>
SdkRef<T> ref(T* object) {
    return SdkRef<T>::adopt(held(object));
}

bool sameLowered(const UTF8String& a, const UTF8String& b) {
    return adxml::view(lowerAscii(a)) == adxml::view(lowerAscii(b));
}

bool contains(const VastAdRefs& list, const VastAd* ad) {
    for (const SdkRef<VastAd>& r : list)
        if (r.get() == ad) return true;
    return false;
}

}  // namespace

UTF8String lowerAscii(const UTF8String& s) {
    std::string out(adxml::view(s));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return adxml::text(out);
}

void VastCreative::addTrackingEvent(VastTrackingEvent* event) {
    if (event == nullptr) return;
    SdkRef<VastTrackingEvent> hold = ref(event);
    for (SdkRef<VastTrackingEvent>& existing : trackingEvents) {
        if (existing->kind != event->kind) continue;
        if (existing.get() != event)
            existing->urls.insert(existing->urls.end(), event->urls.begin(), event->urls.end());
        return;
    }
    trackingEvents.push_back(hold);
}

int32_t VastCreative::findTrackingEvent(int32_t kind, VastTrackingEvent** out, bool create) {
    if (out == nullptr) return kSDKNullPointer;
    drop(*out);
    for (SdkRef<VastTrackingEvent>& existing : trackingEvents) {
        if (existing->kind != kind) continue;
        *out = held(existing.get());
        return kSDKSuccess;
    }
    if (!create) return kSDKDataNotAvailable;
    trackingEvents.push_back(SdkRef<VastTrackingEvent>::adopt(held(new VastTrackingEvent(kind))));
    *out = held(trackingEvents.back().get());
    return kSDKSuccess;
}

const VastTrackingUrlList* VastCreative::trackingUrls(int32_t kind) const {
    for (const SdkRef<VastTrackingEvent>& existing : trackingEvents)
        if (existing->kind == kind) return &existing->urls;
    return nullptr;
}

bool VastAd::hasMediaOfType(const std::vector<UTF8String>& mimeTypes) const {
    if (inLineList.empty()) return false;
    if (mimeTypes.empty()) return true;
    for (const SdkRef<VastAdData>& data : inLineList) {
        if (!data->linear) continue;
        for (const VastMediaFile& file : data->linear->mediaFiles)
            for (const UTF8String& type : mimeTypes)
                if (sameLowered(file.type, type)) return true;
    }
    return false;
}

VastAdList::VastAdList(VastAd* parent) : version(UTF8String::fromCString("2.0")), m_parent(ref(parent)) {}

VastAdList::~VastAdList() {
    for (SdkRef<VastAd>& ad : m_all)
        if (ad->ownerList() == this) ad->setOwnerList(nullptr);
}

void VastAdList::addAd(VastAd* ad) {
    if (ad == nullptr) return;
    VastAd* parent = m_parent.get();
    if (ad->wrapper && !ad->resolved && parent && !parent->resolved && parent->wrapper) {
        if (!parent->wrapper->followAdditionalWrappers) return;
        if (adxml::equals(parent->wrapper->allowMultipleAds, "false"))
            ad->wrapper->allowMultipleAds = UTF8String::fromCString("false");
    }
    ad->setOwnerList(this);
    m_all.push_back(ref(ad));
    if (ad->sequence < 0) {
        m_standalone.push_back(ref(ad));
        return;
    }
    auto at = m_pods.begin();
    while (at != m_pods.end() && (*at)->sequence <= ad->sequence) ++at;
    m_pods.insert(at, ref(ad));
}

VastAdRefs VastAdList::getPlayableAds() {
    VastAd* parent = m_parent.get();
    if (parent == nullptr) return m_all;
    VastWrapper* wrapper = parent->resolved ? nullptr : parent->wrapper.get();
    const bool fallback = parent->fallbackOnNoAd;
    if ((!fallback && wrapper == nullptr) || m_all.empty()) return m_all;
    if (m_selectionMade) return m_selection;
    m_selectionMade = true;
    if (wrapper && adxml::equals(wrapper->allowMultipleAds, "false")) {
        if (!m_standalone.empty())
            m_selection.push_back(m_standalone.front());
        else if (!m_pods.empty())
            m_selection.push_back(m_pods.front());
    } else if (wrapper && adxml::equals(wrapper->allowMultipleAds, "true")) {
        m_selection = m_pods;
        if (m_selection.empty() && !m_standalone.empty()) m_selection.push_back(m_standalone.front());
    } else if (wrapper) {
        m_selection = m_all;
    } else {
        m_selection = m_pods;
        if (m_selection.empty() && !m_standalone.empty()) m_selection.push_back(m_standalone.front());
    }
    for (const SdkRef<VastAd>& ad : m_standalone)
        if (!contains(m_selection, ad.get())) m_remaining.push_back(ad);
    return m_selection;
}

SdkRef<VastAd> VastAdList::takeFallbackAd() {
    if (m_remaining.empty()) return {};
    SdkRef<VastAd> first = m_remaining.front();
    m_remaining.erase(m_remaining.begin());
    return first;
}

void VastAdList::replaceAd(VastAd* ad, VastAd* replacement) {
    (void)getPlayableAds();
    if (!m_selectionMade) return;
    for (SdkRef<VastAd>& entry : m_selection) {
        if (entry.get() != ad) continue;
        entry = ref(replacement);
        return;
    }
}

const VastMediaFile* chooseMediaFile(const VastLinear* linear) {
    if (linear == nullptr) return nullptr;
    static constexpr const char* kTypes[] = {"video/mp4", "video/m4v", "video/x-zlv", "video/webm"};
    static constexpr int32_t kWeights[] = {50, 40, 30, 20, 10};
    const VastMediaFile* best = nullptr;
    int32_t bestPosition = -1;
    int32_t bestScore = 0;
    for (const VastMediaFile& file : linear->mediaFiles) {
        const UTF8String type = lowerAscii(file.type);
        if (adxml::equals(type, "application/x-mpegurl")) return &file;
        for (int32_t j = 0; j < 4; ++j) {
            if (!adxml::equals(type, kTypes[j])) continue;
            if (bestScore >= kWeights[j]) break;
            if (best == nullptr || bestPosition != j || uint32_t(file.bitrate) > uint32_t(best->bitrate)) {
                best = &file;
                bestPosition = j;
                bestScore = kWeights[j + 1];
            }
            break;
        }
    }
    return best;
}

}  // namespace mediasdk
