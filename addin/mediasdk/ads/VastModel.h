#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "mediasdk/ads/AdRequestSettings.h"
#include "mediasdk/ads/ZandrelTrackingEventNames.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/KSDKObject.h"

// The ads of one VAST document as the reader leaves them: ads with their InLine or Wrapper data,
// creatives, media files and tracking URLs, and the list that decides which ads are played.
namespace mediasdk {

class RepackagingReplySink;

enum VastInterfaceId : int32_t {
    kIdVastAd = 1001,
    kIdVastAdDataBase = 1002,
    kIdVastCreative = 1003,
    kIdVastTrackingEvent = 1004,
    kIdVastCompanion = 1005,
    kIdVastNonLinear = 1006,
    kIdVastAdData = 1007,
    kIdVastWrapper = 1008,
    kIdVastLinear = 1009,
    kIdVastAdList = 1010,
    kIdVastVideoClicks = 1014,
};

// A tracking event name as a TrackingEventKind (the ad model's numbering).
inline int32_t eventKindFromName(const kernel::UTF8String& name) { return trackingEventType(name); }

// One tracking URL as read, macros still in it.
struct VastTrackingUrl {
    kernel::UTF8String url;
    int32_t kind = kTrackUnknown;
    // Progress events only: percent when offsetIsPercent, else seconds.
    double offset = 0;
    bool offsetIsPercent = false;
    bool appendParameters = true;
};

// The tracking URLs of one event of a creative, or the impressions of an ad, in document order.
using VastTrackingUrlList = std::vector<VastTrackingUrl>;

// A counted object answering 2 and the ids given by answersId.
class VastObject : public KSDKCounted<KSDKCountedIdentityObject> {
public:
    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, answersId(id), static_cast<KSDKObject*>(this));
    }
    virtual bool answersId(int32_t id) const = 0;
};

class VastTrackingEvent final : public VastObject {
public:
    explicit VastTrackingEvent(int32_t kind) : kind(kind) {}
    bool answersId(int32_t id) const override { return id == kIdVastTrackingEvent; }
    int32_t interfaceId() const override { return kIdVastTrackingEvent; }

    int32_t kind;
    VastTrackingUrlList urls;
};

struct VastMediaFile {
    enum Delivery : int32_t { kStreaming = 0, kProgressive = 1, kOther = 2 };

    kernel::UTF8String url;
    kernel::UTF8String id;
    int32_t delivery = kOther;
    kernel::UTF8String type;
    kernel::UTF8String apiFramework;
    int32_t bitrate = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool scalable = true;
    bool maintainAspectRatio = true;
};

class VastVideoClicks final : public VastObject {
public:
    bool answersId(int32_t id) const override { return id == kIdVastVideoClicks; }
    int32_t interfaceId() const override { return kIdVastVideoClicks; }

    kernel::UTF8String clickThrough;
    std::vector<kernel::UTF8String> clickTracking;
    std::vector<kernel::UTF8String> customClick;
};

// The part every creative shares.
class VastCreative : public VastObject {
public:
    bool answersId(int32_t id) const override { return id == kIdVastCreative; }
    int32_t interfaceId() const override { return kIdVastCreative; }

    // Merges into an event of the same kind when there is one (the new object is then dropped).
    void addTrackingEvent(VastTrackingEvent* event);
    // 0 and the event (one reference for the caller) in *out; a missing kind is appended when
    // create is set, else 7.
    int32_t findTrackingEvent(int32_t kind, VastTrackingEvent** out, bool create);
    // The URLs of the first event of kind, or null.
    const VastTrackingUrlList* trackingUrls(int32_t kind) const;

    kernel::UTF8String id;
    kernel::UTF8String adId;
    int32_t sequence = 0;
    kernel::UTF8String resource;
    kernel::UTF8String clickThrough;
    kernel::UTF8String adParameters;
    kernel::UTF8String apiFramework;
    int32_t width = 0;
    int32_t height = 0;
    int32_t expandedWidth = 0;
    int32_t expandedHeight = 0;
    bool scalable = false;
    bool maintainAspectRatio = false;
    std::vector<SdkRef<VastTrackingEvent>> trackingEvents;
    std::vector<kernel::UTF8String> clickTrackings;
};

class VastLinear final : public VastCreative {
public:
    bool answersId(int32_t id) const override { return id == kIdVastLinear || VastCreative::answersId(id); }
    int32_t interfaceId() const override { return kIdVastLinear; }

    double duration = 0;
    SdkRef<VastVideoClicks> videoClicks;
    std::vector<VastMediaFile> mediaFiles;
};

class VastNonLinear final : public VastCreative {
public:
    bool answersId(int32_t id) const override { return id == kIdVastNonLinear || VastCreative::answersId(id); }
    int32_t interfaceId() const override { return kIdVastNonLinear; }

    // As a companion's: 0 iframe, 2 HTML, 3 static.
    int32_t resourceKind = 3;
};

class VastCompanion final : public VastCreative {
public:
    enum ResourceKind : int32_t { kIFrame = 0, kHtml = 2, kStatic = 3 };
    bool answersId(int32_t id) const override { return id == kIdVastCompanion || VastCreative::answersId(id); }
    int32_t interfaceId() const override { return kIdVastCompanion; }

    int32_t resourceKind = kStatic;
};

// InLine data; the Wrapper adds the tag URI and its flags.
class VastAdData : public VastObject {
public:
    bool answersId(int32_t id) const override { return id == kIdVastAdData || id == kIdVastAdDataBase; }
    int32_t interfaceId() const override { return kIdVastAdData; }

    kernel::UTF8String adSystem;
    kernel::UTF8String errorUrl;
    kernel::UTF8String adId;
    kernel::UTF8String skipOffset;
    kernel::UTF8String adTitle;
    kernel::UTF8String description;
    kernel::UTF8String survey;
    VastTrackingUrlList impressions;
    std::vector<SdkRef<VastCompanion>> companions;
    std::vector<SdkRef<VastCreative>> nonLinears;
    SdkRef<VastLinear> linear;
    bool invalid = false;
};

class VastWrapper final : public VastAdData {
public:
    bool answersId(int32_t id) const override { return id == kIdVastWrapper || VastAdData::answersId(id); }
    int32_t interfaceId() const override { return kIdVastWrapper; }

    kernel::UTF8String adTagUri;
    kernel::UTF8String allowMultipleAds;
    bool followAdditionalWrappers = true;
    bool fallbackOnNoAd = false;
    bool failed = false;
};

class VastAdList;

class VastAd final : public VastObject {
public:
    explicit VastAd(const kernel::UTF8String& id) : id(id) {}
    bool answersId(int32_t id) const override { return id == kIdVastAd; }
    int32_t interfaceId() const override { return kIdVastAd; }

    // False without InLine data; true for an empty list; else whether some linear creative has a
    // media file of one of the types (ASCII case ignored).
    bool hasMediaOfType(const std::vector<kernel::UTF8String>& mimeTypes) const;

    // The list that holds the ad. Not counted: the list holds the ad, so a counted back link
    // would keep both alive for ever.
    VastAdList* ownerList() const { return m_ownerList; }
    void setOwnerList(VastAdList* list) { m_ownerList = list; }

    kernel::UTF8String id;
    std::vector<SdkRef<VastAdData>> inLineList;
    SdkRef<VastWrapper> wrapper;
    int32_t sequence = -1;
    bool fallbackOnNoAd = false;
    bool fallbackOnNoAdGiven = false;
    bool inheritsFallbackDefault = true;
    bool awaitingRepackaging = true;
    bool repackaged = false;
    bool fellBack = false;
    bool resolved = false;
    bool fetchStarted = false;
    // The repackaging pass (VastRepackaging.h): replies arrive on network threads. Each
    // transcoded-asset request reports its end here; the last one tells the listener.
    void onRepackagingReply(VastLinear* linear, bool ready);
    std::mutex repackagingMutex;
    RepackagingReplySink* repackagingListener = nullptr;
    int32_t repliesReceived = 0;
    int32_t repliesExpected = 0;

private:
    VastAdList* m_ownerList = nullptr;
};

using VastAdRefs = std::vector<SdkRef<VastAd>>;

// The ads of one document: pods by sequence, standalone ads, and the ones to play.
class VastAdList final : public VastObject {
public:
    explicit VastAdList(VastAd* parent = nullptr);
    ~VastAdList() override;
    bool answersId(int32_t id) const override { return id == kIdVastAdList; }
    int32_t interfaceId() const override { return kIdVastAdList; }

    // Null is ignored.
    void addAd(VastAd* ad);
    VastAdRefs getPlayableAds();
    // The first remaining standalone ad, moved out; null when there is none.
    SdkRef<VastAd> takeFallbackAd();
    void replaceAd(VastAd* ad, VastAd* replacement);

    const VastAdRefs& allAds() const { return m_all; }
    const VastAdRefs& podAds() const { return m_pods; }
    const VastAdRefs& standaloneAds() const { return m_standalone; }
    VastAd* parent() const { return m_parent.get(); }

    kernel::UTF8String version;
    kernel::UTF8String pendingAdTagUri;
    bool unresolvableWrapper = false;

private:
    SdkRef<VastAd> m_parent;
    VastAdRefs m_all;
    VastAdRefs m_pods;
    VastAdRefs m_standalone;
    bool m_selectionMade = false;
    VastAdRefs m_selection;
    VastAdRefs m_remaining;
};

// HLS first; else the most preferred type present and, within it, the highest bitrate (the
// earliest on equal bitrates). Null when no file has a known type.
const VastMediaFile* chooseMediaFile(const VastLinear* linear);

// ASCII-lowered copy (A-Z only).
kernel::UTF8String lowerAscii(const kernel::UTF8String& s);

}  // namespace mediasdk
