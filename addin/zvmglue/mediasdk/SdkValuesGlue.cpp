// The timeline's values (ranges, placements, reservations, opportunities, items), profiles and
// the device information the SDK reports.
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "core/CorePlayer/CorePlayer.h"
#include "mediasdk/adsignal/OpportunityGenerator.h"
#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/Metadata.h"
#include "mediasdk/sdk/PlayerNotification.h"
#include "mediasdk/sdk/ReservationSchedule.h"
#include "mediasdk/sdk/TimedMetadata.h"
#include "mediasdk/sdk/Timeline.h"
#include "mediasdk/sdk/TimelineItems.h"
#include "mediasdk/sdk/UsageMetrics.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/MediaItemGlue.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglue/system/CapabilitiesGlue.h"
#include "zvmglue/system/SecurityGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;
using mediasdk::Placement;
using mediasdk::Profile;
using mediasdk::TimeRange;

namespace {

constexpr TimeRange kInvalidRange{-1.0, -2.0, 0};

// The SDK's device information: what the asking player's capabilities say, read at each ask (the
// root outlives players, so it names none).
class DeviceInformationProvider final
    : public mediasdk::KSDKCounted<mediasdk::KSDKWithUserData<mediasdk::KSDKFullObject>> {
public:
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdDeviceInformation); }
    int32_t interfaceId() const override { return kIdDeviceInformation; }

    static CapabilityValue Capability(CorePlayer* player, const char* name) {
        int32_t version = player != nullptr ? player->GetCurrentDwzVersion() : 40;
        return LookupCapability(player, version, name);
    }
    static int32_t Number(CorePlayer* player, const char* name) {
        CapabilityValue value = Capability(player, name);
        return value.kind == CapabilityValue::kNumber ? static_cast<int32_t>(value.number) : 0;
    }
    bool isSeekToKeyFrame() const { return false; }
};

// The SDK's application information: the publisher is the page domain of the movie that
// installed it (empty when it has none), taken when installed since the root outlives the movie
// and may ask from any thread; the visitor is empty.
class ApplicationInformationProvider final : public mediasdk::KSDKCounted<mediasdk::ApplicationInformation>,
                                             public mediasdk::KSDKUserDataObject {
public:
    explicit ApplicationInformationProvider(std::string publisher) : m_publisher(std::move(publisher)) {}
    mediasdk::kernel::UTF8String publisherId() override {
        return mediasdk::kernel::UTF8String::fromCString(m_publisher.c_str());
    }
    mediasdk::kernel::UTF8String visitorId() override { return {}; }
    void* getUserData() const override { return m_userData; }
    void setUserData(void* data) override { m_userData = data; }

private:
    const std::string m_publisher;
    void* m_userData = nullptr;
};

// A capability's text copied into a plain buffer, so no C++ string lives while script strings
// are made (which may throw).
struct CapabilityText {
    char text[256];
    int32_t length = 0;
};

void ReadCapabilityText(ZvmCore* core, const char* name, CapabilityText* out) {
    CapabilityValue value = DeviceInformationProvider::Capability(PlayerCoreOf(core)->player(), name);
    if (value.kind != CapabilityValue::kString) return;
    size_t length = std::min(value.text.size(), sizeof out->text);
    std::memcpy(out->text, value.text.data(), length);
    out->length = static_cast<int32_t>(length);
}

String* CapabilityString(ZvmCore* core, const char* name) {
    CapabilityText text;
    ReadCapabilityText(core, name, &text);
    return core->newStringUTF8(text.text, text.length);
}

TimeRange* RangeOf(ScriptObject* self) { return static_cast<TimeRange*>(glue(self)->require()); }
Profile* ProfileOf(ScriptObject* self) { return static_cast<Profile*>(glue(self)->require()); }
Placement* PlacementOf(ScriptObject* self) { return static_cast<Placement*>(glue(self)->require()); }

// A range argument's record, or the invalid range for null or a detached object.
TimeRange RangeArgument(ScriptObject* range) {
    auto* record = static_cast<TimeRange*>(sdkObjectOf(range));
    return record != nullptr ? *record : kInvalidRange;
}

bool ValidRange(const TimeRange& range) { return range.begin != -1.0 && range.begin <= range.end; }

bool ProfilesMatch(const Profile& a, const Profile& b) {
    // A width or height of 0 matches any value; codecs play no part.
    return a.bitRate == b.bitRate && a.isAudioOnly == b.isAudioOnly && a.isIFrame == b.isIFrame &&
           (a.width == b.width || a.width == 0 || b.width == 0) &&
           (a.height == b.height || a.height == 0 || b.height == 0);
}

DeviceInformationProvider* DeviceOf(ScriptObject* self) {
    auto* object = static_cast<mediasdk::KSDKObject*>(glue(self)->require());
    return dynamic_cast<DeviceInformationProvider*>(object);
}

mediasdk::Opportunity* OpportunityOf(ScriptObject* self) {
    return static_cast<mediasdk::Opportunity*>(glue(self)->require());
}

// What a timeline item shows, whichever kind of item it is.
struct ItemView {
    bool known = false;
    int32_t id = 0;
    TimeRange virtualRange = kInvalidRange;
    TimeRange localRange = kInvalidRange;
    bool watched = false;
    double time = 0.0;
    double duration = 0.0;
};

ItemView ItemOf(ScriptObject* self) {
    auto* object = static_cast<mediasdk::KSDKObject*>(glue(self)->require());
    ItemView view;
    void* face = nullptr;
    if (object->queryInterface(mediasdk::kIdTimelineItem, &face) != mediasdk::kSDKSuccess || face == nullptr)
        return view;
    auto* identity = static_cast<mediasdk::KSDKObject*>(face);
    auto take = [&view](const auto& item) {
        view.known = true;
        view.id = item.id;
        view.virtualRange = item.virtualRange;
        view.localRange = item.localRange;
        view.watched = item.watched;
        view.time = item.time();
        view.duration = item.duration();
    };
    if (auto* ad = dynamic_cast<mediasdk::AdTimelineItem*>(identity))
        take(*ad);
    else if (auto* adBreak = dynamic_cast<mediasdk::AdBreakTimelineItem*>(identity))
        take(*adBreak);
    return view;
}

}  // namespace

namespace zvmglue::ksdk {

Profile defaultProfile() {
    Profile profile;
    profile.bitRate = 0xFFFFFFFFu;
    profile.width = 0xFFFFFFFFu;
    profile.height = 0xFFFFFFFFu;
    return profile;
}

ScriptObject* newProfileObject(ZvmCore* core, const Profile& profile) {
    return newValueObject(core, kProfileClassId, profile);
}

ScriptObject* newTimeRangeObject(ZvmCore* core, const TimeRange& range) {
    return newValueObject(core, kTimeRangeClassId, TimeRange{range.begin, range.end, 0});
}

ScriptObject* metadataObject(ZvmCore* core, mediasdk::MetadataInterface* metadata) {
    if (metadata == nullptr) return nullptr;
    if (void* existing = metadata->getUserData()) return asScript(static_cast<ZvmObject*>(existing));
    switch (metadata->interfaceId()) {
    case mediasdk::kIdMetadata: {
        ScriptObject* dictionary = asScript(wrapCounted(core, kMetadataClassId, metadata));
        registerInformationProviders(core);
        return dictionary;
    }
    case mediasdk::kIdAdvertisingMetadata: {
        ScriptObject* settings = asScript(wrapCounted(core, kAdvertisingMetadataClassId, metadata));
        registerInformationProviders(core);
        return settings;
    }
    case mediasdk::kIdZandrelSettings: {
        ScriptObject* settings = asScript(wrapCounted(core, kZandrelSettingsClassId, metadata));
        registerInformationProviders(core);
        return settings;
    }
    default: return nullptr;
    }
}

ScriptObject* deviceInformationObject(ZvmCore* core, mediasdk::KSDKObject* object) {
    return toScriptObject(core, kDeviceInformationClassId, dynamic_cast<DeviceInformationProvider*>(object));
}

ScriptObject* takeDeviceInformation(ZvmCore* core, int32_t code, mediasdk::KSDKCountedObject* stored) {
    ScriptObject* result = nullptr;
    if (auto* device = dynamic_cast<DeviceInformationProvider*>(stored)) result = deviceInformationObject(core, device);
    // The reference handed out goes before a failure is thrown.
    if (stored != nullptr) stored->release();
    throwIfFailed(core, code);
    return result;
}

void registerInformationProviders(ZvmCore* core) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    std::string publisher;
    PageDomainOf(host->player(), host->contentSecurityContext(), &publisher);
    mediasdk::KSDK* root = nullptr;
    if (mediasdk::KSDK::getInstance(&root) != mediasdk::kSDKSuccess || root == nullptr) return;
    auto* provider = new DeviceInformationProvider();
    provider->addRef();
    root->setDeviceInformation(provider);
    provider->release();
    auto* application = new ApplicationInformationProvider(std::move(publisher));
    application->addRef();
    root->setApplicationInformation(application);
    application->release();
}

}  // namespace zvmglue::ksdk

namespace zvmglue {

// TimeRange.

void TimeRange_ctor(ZvmCore*, ScriptObject* self, double begin, double duration) {
    ownRecord(glue(self), new TimeRange{begin, begin + duration, 0});
}

bool TimeRange_contains(ZvmCore*, ScriptObject* self, double time) {
    const TimeRange& range = *RangeOf(self);
    return range.begin <= time && time <= range.end;
}

bool TimeRange_intersects(ZvmCore*, ScriptObject* self, ScriptObject* other) {
    const TimeRange& range = *RangeOf(self);
    TimeRange that = RangeArgument(other);
    return that.end >= range.begin && range.end >= that.begin;
}

void TimeRange_expandTimeRange(ZvmCore*, ScriptObject* self, ScriptObject* other) {
    TimeRange& range = *RangeOf(self);
    TimeRange that = RangeArgument(other);
    if (!ValidRange(range)) {
        range.begin = that.begin;
        range.end = that.end;
        return;
    }
    if (that.begin < range.begin) range.begin = that.begin;
    if (that.end > range.end) range.end = that.end;
}

int32_t TimeRange_compareTo(ZvmCore*, ScriptObject* self, ScriptObject* other) {
    double begin = RangeOf(self)->begin;
    double that = RangeArgument(other).begin;
    if (begin < that) return -1;
    return begin == that ? 0 : 1;
}

double TimeRange_getBegin(ZvmCore*, ScriptObject* self) { return RangeOf(self)->begin; }
double TimeRange_getEnd(ZvmCore*, ScriptObject* self) { return RangeOf(self)->end; }
double TimeRange_getDuration(ZvmCore*, ScriptObject* self) { return RangeOf(self)->end - RangeOf(self)->begin; }
bool TimeRange_getIsValid(ZvmCore*, ScriptObject* self) { return ValidRange(*RangeOf(self)); }

// Profile.

void Profile_ctor(ZvmCore*, ScriptObject* self) { ownRecord(glue(self), new Profile(defaultProfile())); }
uint32_t Profile_getBitRate(ZvmCore*, ScriptObject* self) { return ProfileOf(self)->bitRate; }
uint32_t Profile_getWidth(ZvmCore*, ScriptObject* self) { return ProfileOf(self)->width; }
uint32_t Profile_getHeight(ZvmCore*, ScriptObject* self) { return ProfileOf(self)->height; }
bool Profile_getIsAudioOnly(ZvmCore*, ScriptObject* self) { return ProfileOf(self)->isAudioOnly; }
bool Profile_getIsIFrame(ZvmCore*, ScriptObject* self) { return ProfileOf(self)->isIFrame; }
String* Profile_getCodecs(ZvmCore* core, ScriptObject* self) { return scriptStringOf(core, ProfileOf(self)->codecs); }
bool Profile_getIsValid(ZvmCore*, ScriptObject* self) { return ProfileOf(self)->bitRate != 0xFFFFFFFFu; }

bool Profile_isEqual(ZvmCore*, ScriptObject* self, ScriptObject* other) {
    const Profile& profile = *ProfileOf(self);
    auto* that = static_cast<Profile*>(sdkObjectOf(other));
    return ProfilesMatch(profile, that != nullptr ? *that : defaultProfile());
}

bool Profile_notEqual(ZvmCore* core, ScriptObject* self, ScriptObject* other) {
    return !Profile_isEqual(core, self, other);
}

// DeviceInformation.

String* DeviceInformation_getRuntimeVersion(ZvmCore* core, ScriptObject*) { return CapabilityString(core, "version"); }
String* DeviceInformation_getRuntimeType(ZvmCore* core, ScriptObject*) { return CapabilityString(core, "playerType"); }

String* DeviceInformation_getOs(ZvmCore* core, ScriptObject* self) {
    if (DeviceOf(self) == nullptr) return nullptr;
    return CapabilityString(core, "os");
}

int32_t DeviceInformation_getDensityDPI(ZvmCore* core, ScriptObject* self) {
    if (DeviceOf(self) == nullptr) return 0;
    return DeviceInformationProvider::Number(PlayerCoreOf(core)->player(), "screenDPI");
}

int32_t DeviceInformation_getHeightPixels(ZvmCore* core, ScriptObject* self) {
    if (DeviceOf(self) == nullptr) return 0;
    return DeviceInformationProvider::Number(PlayerCoreOf(core)->player(), "screenResolutionY");
}

int32_t DeviceInformation_getWidthPixels(ZvmCore* core, ScriptObject* self) {
    if (DeviceOf(self) == nullptr) return 0;
    return DeviceInformationProvider::Number(PlayerCoreOf(core)->player(), "screenResolutionX");
}

bool DeviceInformation_getIsSeekToKeyFrame(ZvmCore*, ScriptObject* self) {
    DeviceInformationProvider* device = DeviceOf(self);
    return device != nullptr && device->isSeekToKeyFrame();
}

ScriptObject* KSDK_getDeviceInformation(ZvmCore* core, ScriptObject* self) {
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    mediasdk::KSDKCountedObject* stored = nullptr;
    const int32_t code = root->getDeviceInformation(&stored);
    return takeDeviceInformation(core, code, stored);
}

void KSDK_setDeviceInformation(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    // Null clears the root's provider.
    root->setDeviceInformation(value != nullptr ? glue(value)->countedObject() : nullptr);
}

void KSDK_setLocalStoragePath(ZvmCore*, ScriptObject* self, String* path) {
    static_cast<mediasdk::KSDK*>(glue(self)->require())->setLocalStoragePath(utf8Of(path));
}

// The root's factories of plain SDK objects; each wrapped result hands the root the runtime's
// information providers.

ScriptObject* KSDK_createMetadata(ZvmCore* core, ScriptObject* self) {
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    mediasdk::Metadata* made = nullptr;
    const int32_t code = root->createMetadata(&made);
    ScriptObject* result = code == mediasdk::kSDKSuccess ? metadataObject(core, made) : nullptr;
    if (made != nullptr) made->release();
    throwIfFailed(core, code);
    return result;
}

ScriptObject* KSDK_createTimedMetadata(ZvmCore* core, ScriptObject* self, int32_t type, double time, String* id,
                                       String* name, String* content, ScriptObject* metadata) {
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    mediasdk::TimedMetadata* cue = nullptr;
    const int32_t code =
        root->createTimedMetadata(type, utf8Of(id), utf8Of(name), utf8Of(content),
                                  static_cast<mediasdk::MetadataInterface*>(sdkObjectOf(metadata)), time, &cue);
    return madeObject(core, code, cue, kTimedMetadataClassId);
}

ScriptObject* KSDK_createDefaultBillingMetricsConfiguration(ZvmCore* core, ScriptObject* self) {
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    mediasdk::BillingMetricsConfiguration* made = nullptr;
    // 7 (no application information) gives null.
    const int32_t code = root->createDefaultBillingMetricsConfiguration(&made);
    return madeObject(core, code, made, kBillingMetricsConfigurationClassId);
}

ScriptObject* KSDK_createDefaultNetworkConfiguration(ZvmCore* core, ScriptObject* self) {
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    mediasdk::NetworkConfiguration* made = nullptr;
    const int32_t code = root->createDefaultNetworkConfiguration(&made);
    return madeObject(core, code, made, kNetworkConfigurationClassId);
}

// Placement.

void Placement_ctor(ZvmCore*, ScriptObject* self, int32_t type, double time, double duration, int32_t mode) {
    ownRecord(glue(self), new Placement(type, time, duration, mode));
}

int32_t Placement_getType(ZvmCore*, ScriptObject* self) { return PlacementOf(self)->type; }
double Placement_getTime(ZvmCore*, ScriptObject* self) { return PlacementOf(self)->time; }
double Placement_getDuration(ZvmCore*, ScriptObject* self) { return PlacementOf(self)->duration; }
int32_t Placement_getMode(ZvmCore*, ScriptObject* self) { return PlacementOf(self)->mode; }
bool Placement_getIsValid(ZvmCore*, ScriptObject* self) { return PlacementOf(self)->time != -1.0; }

ScriptObject* Placement_getRange(ZvmCore* core, ScriptObject* self) {
    const Placement& placement = *PlacementOf(self);
    return newTimeRangeObject(core, TimeRange{placement.time, placement.time + placement.duration, 0});
}

int32_t Placement_compareTo(ZvmCore*, ScriptObject* self, ScriptObject* other) {
    const Placement& placement = *PlacementOf(self);
    auto* record = static_cast<Placement*>(sdkObjectOf(other));
    Placement that = record != nullptr ? *record : Placement();
    if (placement.type != that.type) return placement.type == int32_t(mediasdk::PlacementType::POST_ROLL) ? 1 : -1;
    double difference = placement.time - that.time;
    if (difference > 0) return 1;
    return difference == 0 ? 0 : -1;
}

// Reservation: a new object at every read, over the same SDK reservation.

ScriptObject* Reservation_getRange(ZvmCore* core, ScriptObject* self) {
    auto* reservation = static_cast<mediasdk::Reservation*>(glue(self)->require());
    return newTimeRangeObject(core, reservation->range());
}

double Reservation_getHold(ZvmCore*, ScriptObject* self) {
    return static_cast<mediasdk::Reservation*>(glue(self)->require())->hold();
}

// Opportunity.

void Opportunity_ctor(ZvmCore* core, ScriptObject* self, String* id, ScriptObject* placement, ScriptObject* settings,
                      ScriptObject* customParameters) {
    registerInformationProviders(core);
    mediasdk::KSDK* root = nullptr;
    if (mediasdk::KSDK::getInstance(&root) != mediasdk::kSDKSuccess || root == nullptr) return;
    auto* record = static_cast<Placement*>(sdkObjectOf(placement));
    mediasdk::Opportunity* opportunity = nullptr;
    root->createOpportunity(utf8Of(id), record != nullptr ? *record : Placement(),
                            static_cast<mediasdk::MetadataInterface*>(sdkObjectOf(settings)),
                            static_cast<mediasdk::MetadataInterface*>(sdkObjectOf(customParameters)), &opportunity);
    if (opportunity == nullptr) return;
    // Script's own opportunity is not bound: the SDK handing it back wraps it anew.
    glue(self)->attachCounted(opportunity, false);
    opportunity->release();
}

String* Opportunity_getId(ZvmCore* core, ScriptObject* self) { return scriptStringOf(core, OpportunityOf(self)->id()); }

ScriptObject* Opportunity_getPlacement(ZvmCore* core, ScriptObject* self) {
    const Placement& placement = OpportunityOf(self)->placement();
    return newValueObject(core, kPlacementClassId,
                          Placement(placement.type, placement.time, placement.duration, placement.mode));
}

ScriptObject* Opportunity_getSettings(ZvmCore* core, ScriptObject* self) {
    return metadataObject(core, OpportunityOf(self)->settings());
}

ScriptObject* Opportunity_getCustomParameters(ZvmCore* core, ScriptObject* self) {
    return metadataObject(core, OpportunityOf(self)->customParameters());
}

// TimelineItem and the SDK's own markers.

double TimelineItem_getTime(ZvmCore*, ScriptObject* self) { return ItemOf(self).time; }
double TimelineItem_getDuration(ZvmCore*, ScriptObject* self) { return ItemOf(self).duration; }
uint32_t TimelineItem_getId(ZvmCore*, ScriptObject* self) { return static_cast<uint32_t>(ItemOf(self).id); }
bool TimelineItem_getWatched(ZvmCore*, ScriptObject* self) { return ItemOf(self).watched; }
// The SDK places no temporary items.
bool TimelineItem_getIsTemporary(ZvmCore*, ScriptObject* self) {
    (void)ItemOf(self);
    return false;
}

ScriptObject* TimelineItem_getVirtualRange(ZvmCore* core, ScriptObject* self) {
    ItemView view = ItemOf(self);
    return view.known ? newTimeRangeObject(core, view.virtualRange) : nullptr;
}

ScriptObject* TimelineItem_getLocalRange(ZvmCore* core, ScriptObject* self) {
    ItemView view = ItemOf(self);
    return view.known ? newTimeRangeObject(core, view.localRange) : nullptr;
}

namespace {

mediasdk::TimelineMarker* MarkerOf(ScriptObject* self) {
    auto* object = static_cast<mediasdk::KSDKObject*>(glue(self)->require());
    void* face = nullptr;
    if (object->queryInterface(mediasdk::kIdTimelineMarker, &face) != mediasdk::kSDKSuccess) return nullptr;
    return static_cast<mediasdk::TimelineMarker*>(face);
}

}  // namespace

double ShimTimelineMarker_getTime(ZvmCore*, ScriptObject* self) {
    mediasdk::TimelineMarker* marker = MarkerOf(self);
    return marker != nullptr ? marker->time() : 0.0;
}

double ShimTimelineMarker_getDuration(ZvmCore*, ScriptObject* self) {
    mediasdk::TimelineMarker* marker = MarkerOf(self);
    return marker != nullptr ? marker->duration() : 0.0;
}

}  // namespace zvmglue

// Timeline and its items.

namespace {

mediasdk::Timeline* TimelineOf(ScriptObject* self) { return static_cast<mediasdk::Timeline*>(glue(self)->require()); }

// A new wrapper for every element (the newest one is what the item names).
template <class Item>
ScriptObject* ItemsArray(ZvmCore* core, ScriptObject* self, int32_t code, mediasdk::KSDKObjectListSnapshot<Item>* list,
                         int32_t classId) {
    if (code != mediasdk::kSDKSuccess && code != mediasdk::kSDKDataNotAvailable) {
        if (list != nullptr) list->release();
        glue(self)->toplevel()->throwError(kNoSdkObjectError);
    }
    Toplevel* top = glue(self)->toplevel();
    ArrayObject* result = ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    if (list != nullptr) {
        uint32_t slot = 0;
        for (uint32_t i = 0; i < list->count(); ++i)
            if (Item* item = (*list)[i]) result->set(slot++, wrapCounted(core, classId, item)->toAtom());
        list->release();
    }
    return asScript(result);
}

mediasdk::AdTimelineItem* AdItemOf(ScriptObject* self) {
    auto* object = static_cast<mediasdk::KSDKObject*>(glue(self)->require());
    void* face = nullptr;
    if (object->queryInterface(mediasdk::kIdAdTimelineItem, &face) != mediasdk::kSDKSuccess || face == nullptr)
        return nullptr;
    return dynamic_cast<mediasdk::AdTimelineItem*>(static_cast<mediasdk::KSDKObject*>(face));
}

// The item's ad break or ad for script; the out reference goes before a failure is thrown.
template <class T, class Getter>
ScriptObject* AdPart(ZvmCore* core, ScriptObject* self, int32_t classId, Getter getter) {
    mediasdk::AdTimelineItem* item = AdItemOf(self);
    if (item == nullptr) return nullptr;
    T* part = nullptr;
    int32_t code = getter(item, &part);
    ScriptObject* result = code == mediasdk::kSDKSuccess ? toScriptObjectWithProviders(core, classId, part) : nullptr;
    if (part != nullptr) part->release();
    throwIfFailed(core, code);
    return result;
}

}  // namespace

namespace zvmglue {

double Timeline_convertToLocalTime(ZvmCore*, ScriptObject* self, double time) {
    return TimelineOf(self)->convertToLocalTime(time);
}

double Timeline_convertToVirtualTime(ZvmCore*, ScriptObject* self, double time) {
    return TimelineOf(self)->convertToVirtualTime(time);
}

bool Timeline_checkIfPositionIsReserved(ZvmCore*, ScriptObject* self, double time) {
    return TimelineOf(self)->isReserved(time);
}

// The SDK lists its ad breaks as the markers.
ScriptObject* Timeline_markers(ZvmCore* core, ScriptObject* self) {
    mediasdk::AdBreakTimelineItemSnapshot* list = nullptr;
    int32_t code = TimelineOf(self)->getTimelineMarkers(&list);
    return ItemsArray(core, self, code, list, kAdBreakTimelineItemClassId);
}

ScriptObject* Timeline_items(ZvmCore* core, ScriptObject* self) {
    mediasdk::AdTimelineItemSnapshot* list = nullptr;
    int32_t code = TimelineOf(self)->getTimelineItems(&list);
    return ItemsArray(core, self, code, list, kAdTimelineItemClassId);
}

void AdTimelineItem_adItemCtor(ZvmCore*, ScriptObject* self, uint32_t id, ScriptObject* virtualRange,
                               ScriptObject* localRange, ScriptObject* adBreak, ScriptObject* ad) {
    auto* item = new mediasdk::AdTimelineItem(
        static_cast<int32_t>(id), RangeArgument(virtualRange), RangeArgument(localRange),
        static_cast<mediasdk::AdBreak*>(sdkObjectOf(adBreak)), static_cast<mediasdk::Ad*>(sdkObjectOf(ad)));
    item->addRef();
    glue(self)->attachCounted(item, false);
    item->release();
}

ScriptObject* AdTimelineItem_getAdBreak(ZvmCore* core, ScriptObject* self) {
    return AdPart<mediasdk::AdBreak>(
        core, self, kAdBreakClassId,
        [](mediasdk::AdTimelineItem* item, mediasdk::AdBreak** out) { return item->adBreak(out); });
}

ScriptObject* AdTimelineItem_getAd(ZvmCore* core, ScriptObject* self) {
    return AdPart<mediasdk::Ad>(core, self, kAdClassId,
                                [](mediasdk::AdTimelineItem* item, mediasdk::Ad** out) { return item->ad(out); });
}

}  // namespace zvmglue

namespace {

mediasdk::CustomRangeMetadata* CustomRangesOf(ScriptObject* self) {
    return static_cast<mediasdk::CustomRangeMetadata*>(glue(self)->require());
}

}  // namespace

namespace zvmglue {

void CustomRangeMetadata_ctor(ZvmCore*, ScriptObject* self) {
    mediasdk::KSDK* root = nullptr;
    if (mediasdk::KSDK::getInstance(&root) != mediasdk::kSDKSuccess || root == nullptr) return;
    mediasdk::CustomRangeMetadata* ranges = nullptr;
    root->createCustomRangeMetadata(&ranges);
    if (ranges == nullptr) return;
    // Script's own is not bound: the SDK handing it back wraps it anew.
    glue(self)->attachCounted(ranges, false);
    ranges->release();
}

int32_t CustomRangeMetadata_getType(ZvmCore*, ScriptObject* self) { return CustomRangesOf(self)->type; }
void CustomRangeMetadata_setType(ZvmCore*, ScriptObject* self, int32_t value) { CustomRangesOf(self)->type = value; }
bool CustomRangeMetadata_getAdjustSeekPosition(ZvmCore*, ScriptObject* self) {
    return CustomRangesOf(self)->adjustSeekPosition;
}
void CustomRangeMetadata_setAdjustSeekPosition(ZvmCore*, ScriptObject* self, bool value) {
    CustomRangesOf(self)->adjustSeekPosition = value;
}

ScriptObject* CustomRangeMetadata_ranges(ZvmCore* core, ScriptObject* self) {
    mediasdk::CustomRangeMetadata* metadata = CustomRangesOf(self);
    ClassClosure* arrays = reinterpret_cast<ZvmObject*>(self)->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
    ArrayObject* result = ArrayClass::newArray(arrays, 0);
    // Each range is a view into the list, which its script object keeps.
    auto* list = dynamic_cast<mediasdk::ReplaceTimeRangeList*>(metadata->timeRangeList());
    for (uint32_t i = 0; list != nullptr && i < list->count(); ++i)
        result->push(ksdk::wrapBorrowed(core, kReplaceTimeRangeClassId, &(*list)[i], list)->toAtom());
    return reinterpret_cast<ScriptObject*>(result);
}

void CustomRangeMetadata_setRanges(ZvmCore* core, ScriptObject* self, ScriptObject* ranges) {
    mediasdk::CustomRangeMetadata* metadata = CustomRangesOf(self);
    Toplevel* toplevel = reinterpret_cast<ZvmObject*>(self)->toplevel();
    if (ranges == nullptr) toplevel->throwError(ksdk::kNoSdkObjectError);
    auto* values = reinterpret_cast<ZvmObject*>(ranges);
    Traits* rangeTraits = PlayerCoreOf(core)->GetClassTraits(kReplaceTimeRangeClassId);
    auto* list = new mediasdk::ReplaceTimeRangeList;
    list->addRef();
    // Up to the first element that is no object; other objects than ranges are skipped.
    const uint32_t n = values->getLengthProperty();
    bool appended = true;
    for (uint32_t i = 0; i < n && appended; ++i) {
        const Atom element = values->getUintProperty(i);
        if (atomKind(element) != kObjectType || atomIsNull(element)) break;
        auto* object = static_cast<ZvmObject*>(atomPtr(element));
        if (rangeTraits == nullptr || object->traits() == nullptr || !object->traits()->subtypeof(rangeTraits))
            continue;
        const auto* range = static_cast<const mediasdk::ReplaceTimeRange*>(ksdk::sdkObjectOf(ksdk::asScript(object)));
        if (range == nullptr) continue;
        appended = list->append(mediasdk::ReplaceTimeRange{range->begin, range->begin + (range->end - range->begin),
                                                           range->replaceDuration});
    }
    if (appended) metadata->setTimeRangeList(list);
    list->release();
    // A range the list could not take.
    if (!appended) toplevel->throwError(1000);
}

}  // namespace zvmglue

// The root's factories of these classes: what they make comes back bound to a new script object.

namespace zvmglue {

namespace {

mediasdk::KSDK* RootOf(ScriptObject* self) { return static_cast<mediasdk::KSDK*>(glue(self)->require()); }

}  // namespace

ScriptObject* KSDK_createTagDecoder(ZvmCore* core, ScriptObject* self, int32_t type) {
    mediasdk::KSDKFullObject* decoder = nullptr;
    int32_t code = RootOf(self)->createTagDecoder(type, &decoder);
    return madeObject(core, code, decoder, kTagDecoderClassId);
}

ScriptObject* KSDK_createOpportunity(ZvmCore* core, ScriptObject* self, String* id, ScriptObject* placement,
                                     ScriptObject* settings, ScriptObject* customParameters) {
    auto* record = static_cast<Placement*>(sdkObjectOf(placement));
    mediasdk::Opportunity* opportunity = nullptr;
    int32_t code = RootOf(self)->createOpportunity(
        utf8Of(id), record != nullptr ? *record : Placement(),
        static_cast<mediasdk::MetadataInterface*>(sdkObjectOf(settings)),
        static_cast<mediasdk::MetadataInterface*>(sdkObjectOf(customParameters)), &opportunity);
    return madeObject(core, code, opportunity, kOpportunityClassId);
}

ScriptObject* KSDK_createAdvertisingMetadata(ZvmCore* core, ScriptObject* self) {
    mediasdk::AdvertisingMetadata* settings = nullptr;
    int32_t code = RootOf(self)->createAdvertisingMetadata(&settings);
    ScriptObject* result = code == mediasdk::kSDKSuccess ? metadataObject(core, settings) : nullptr;
    if (settings != nullptr) settings->release();
    throwIfFailed(core, code);
    return result;
}

ScriptObject* KSDK_createCustomRangeMetadata(ZvmCore* core, ScriptObject* self) {
    mediasdk::CustomRangeMetadata* ranges = nullptr;
    int32_t code = RootOf(self)->createCustomRangeMetadata(&ranges);
    return madeObject(core, code, ranges, kCustomRangeMetadataClassId);
}

}  // namespace zvmglue
