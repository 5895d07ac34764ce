#pragma once

#include <cmath>

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/KSDKObjectList.h"
#include "mediasdk/sdk/Metadata.h"

namespace mediasdk {

// The ad model a custom resolver or a script builds, and the placements of timeline operations.
// Value objects copy member by member and take their own references to the counted objects
// inside; counted objects start at 0 and the factory takes the caller's reference.

// Scoped: their short names would meet other enumerators of the SDK. The fields hold the numbers.
enum class PlacementType : int32_t { PRE_ROLL = 0, MID_ROLL = 1, POST_ROLL = 2, SERVER_MAP = 3, CUSTOM_RANGE = 4 };
enum class PlacementMode : int32_t { DEFAULT = 0, INSERT = 1, REPLACE = 2, DELETE = 3, MARK = 4, FREEREPLACE = 5 };
enum class MediaResourceType : int32_t { HDS = 0, HLS = 1, DASH = 2, CUSTOM = 3, UNKNOWN = 4, ISOBMFF = 5 };
enum class AdType : int32_t { LINEAR = 0, NON_LINEAR = 1 };
enum class AdInsertionType : int32_t { SERVER_INSERTED = 0, CLIENT_INSERTED = 1 };

constexpr double kUnknownPosition = -1.0;
constexpr double kUnknownDuration = -1.0;

// A value object: the user-data word only, copied whole by assignment.
class KSDKValueObject : public KSDKUserDataObject {
public:
    void* getUserData() const override { return m_userData; }
    void setUserData(void* data) override { m_userData = data; }

protected:
    KSDKValueObject() = default;
    // Copy construction starts with no user data; assignment copies the word.
    KSDKValueObject(const KSDKValueObject&) {}
    KSDKValueObject& operator=(const KSDKValueObject& other) {
        m_userData = other.m_userData;
        return *this;
    }

private:
    void* m_userData = nullptr;
};

class Placement final : public KSDKValueObject {
public:
    Placement() = default;
    Placement(int32_t type, double time, double duration, int32_t mode)
        : type(type), time(time), duration(duration), mode(mode) {}
    bool timeKnown() const { return time != kUnknownPosition && !std::isnan(time); }

    int32_t type = int32_t(PlacementType::PRE_ROLL);
    double time = kUnknownPosition;
    double duration = kUnknownDuration;
    int32_t mode = int32_t(PlacementMode::DEFAULT);
};

class MediaResource final : public KSDKValueObject {
public:
    MediaResource() = default;
    MediaResource(const kernel::UTF8String& url, int32_t type, MetadataInterface* metadata);
    MediaResource(const MediaResource& other);
    MediaResource& operator=(const MediaResource& other);
    ~MediaResource() override;

    kernel::UTF8String url;
    int32_t type = int32_t(MediaResourceType::UNKNOWN);
    MetadataInterface* metadata = nullptr;
};

class AdClick final : public KSDKValueObject {
public:
    AdClick() = default;
    AdClick(const kernel::UTF8String& id, const kernel::UTF8String& title, const kernel::UTF8String& url)
        : id(id), title(title), url(url) {}

    kernel::UTF8String id;
    kernel::UTF8String title;
    kernel::UTF8String url;
};

class AdAsset final : public KSDKValueObject {
public:
    AdAsset() = default;
    // The factory's form: adParameters empty.
    AdAsset(const kernel::UTF8String& id, const MediaResource& resource, const AdClick& adClick,
            MetadataInterface* metadata, double duration);
    // A copy without adParameters (an ad's own copy of its primary asset); no user data.
    AdAsset(const AdAsset& other);
    // Every field, user-data words included.
    AdAsset& operator=(const AdAsset& other);
    ~AdAsset() override;

    kernel::UTF8String id;
    double duration = 0.0;
    MediaResource resource;
    AdClick adClick;
    MetadataInterface* metadata = nullptr;
    kernel::UTF8String adParameters;
};

class Track final : public KSDKValueObject {
public:
    kernel::UTF8String name;
    kernel::UTF8String language;
    bool isDefault = false;
    bool isAutoSelect = false;
    // An audio track's program id, a caption track's service type.
    int32_t pID = 0;
    // Captions only.
    bool isForced = false;
};

class Ad final : public KSDKCounted<KSDKWithUserData<KSDKCountedUserObject>> {
public:
    Ad(const kernel::UTF8String& id, int32_t adType, bool isCustomAd, const AdAsset& primaryAsset,
       KSDKCountedObject* companionAssets, double duration, KSDKCountedObject* tracker, int32_t adInsertionType,
       bool isClickable, bool isVPAIDAd);
    ~Ad() override;
    Ad(const Ad&) = delete;
    Ad& operator=(const Ad&) = delete;

    const kernel::UTF8String& id() const { return m_id; }
    double duration() const { return m_duration; }
    int32_t adType() const { return m_adType; }
    const AdAsset& primaryAsset() const { return m_primaryAsset; }
    KSDKCountedObject* companionAssets() const { return m_companionAssets; }
    bool isCustomAd() const { return m_isCustomAd; }
    KSDKCountedObject* tracker() const { return m_tracker; }
    int32_t insertionType() const { return m_adInsertionType; }
    bool isClickable() const { return m_isClickable; }
    bool isVPAIDAd() const { return m_isVPAIDAd; }

private:
    kernel::UTF8String m_id;
    double m_duration;
    int32_t m_adType;
    AdAsset m_primaryAsset;
    KSDKCountedObject* m_companionAssets = nullptr;
    bool m_isCustomAd;
    KSDKCountedObject* m_tracker = nullptr;
    int32_t m_adInsertionType;
    bool m_isClickable;
    bool m_isVPAIDAd;
};

using AdList = KSDKObjectList<Ad>;

class AdBreak final : public KSDKCounted<KSDKWithUserData<KSDKCountedUserObject>> {
public:
    // The duration is the sum of the ads' durations now, first to last; it is not updated later.
    AdBreak(AdList* ads, KSDKCountedObject* tracker, int32_t insertionType);
    ~AdBreak() override;
    AdBreak(const AdBreak&) = delete;
    AdBreak& operator=(const AdBreak&) = delete;

    double duration() const { return m_duration; }
    AdList* ads() const { return m_ads; }
    KSDKCountedObject* tracker() const { return m_tracker; }
    int32_t insertionType() const { return m_insertionType; }

private:
    double m_duration = 0.0;
    AdList* m_ads = nullptr;
    KSDKCountedObject* m_tracker = nullptr;
    int32_t m_insertionType;
};

class Opportunity final : public KSDKCounted<KSDKWithUserData<KSDKCountedUserObject>> {
public:
    Opportunity(const kernel::UTF8String& id, const Placement& placement, MetadataInterface* settings,
                MetadataInterface* customParameters);
    ~Opportunity() override;
    Opportunity(const Opportunity&) = delete;
    Opportunity& operator=(const Opportunity&) = delete;

    const kernel::UTF8String& id() const { return m_id; }
    const Placement& placement() const { return m_placement; }
    MetadataInterface* settings() const { return m_settings; }
    MetadataInterface* customParameters() const { return m_customParameters; }

private:
    kernel::UTF8String m_id;
    Placement m_placement;
    MetadataInterface* m_settings = nullptr;
    MetadataInterface* m_customParameters = nullptr;
};

// The timeline-operation interface (id 24): the placement of an operation.
class TimelineOperation : public KSDKFullObject {
public:
    // 7 with out untouched while the time is unknown (-1 or not a number); else every field,
    // user data included. 0.
    virtual int32_t getPlacement(Placement* out) const = 0;
    virtual void setPlacement(const Placement& placement) = 0;
};

class AdBreakPlacement final : public KSDKCounted<KSDKWithUserData<TimelineOperation>> {
public:
    // The placement is copied with its user data starting null.
    AdBreakPlacement(AdBreak* adBreak, const Placement& placement);
    ~AdBreakPlacement() override;

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdAdBreakPlacement || id == kIdTimelineOperation);
    }
    int32_t interfaceId() const override { return kIdAdBreakPlacement; }
    int32_t getPlacement(Placement* out) const override;
    void setPlacement(const Placement& placement) override { m_placement = placement; }
    virtual double getTime() const { return m_placement.time; }
    // The ad break's duration, whatever the placement says; 0 without a break.
    virtual double getDuration() const { return m_adBreak ? m_adBreak->duration() : 0.0; }
    AdBreak* adBreak() const { return m_adBreak; }
    // Lets go of the ad break: the placement places nothing any more.
    void setInvalid();

private:
    AdBreak* m_adBreak = nullptr;
    Placement m_placement;
};

class DeleteRangeTimelineOperation final : public KSDKCounted<KSDKWithUserData<TimelineOperation>> {
public:
    explicit DeleteRangeTimelineOperation(const Placement& placement) { m_placement = Placement(placement); }

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdDeleteRangeTimelineOperation || id == kIdTimelineOperation);
    }
    int32_t interfaceId() const override { return kIdDeleteRangeTimelineOperation; }
    int32_t getPlacement(Placement* out) const override;
    void setPlacement(const Placement& placement) override { m_placement = placement; }

private:
    Placement m_placement;
};

}  // namespace mediasdk
