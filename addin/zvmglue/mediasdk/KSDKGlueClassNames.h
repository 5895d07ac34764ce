#pragma once
// The native names of the SDK's script classes, as the builtin library's metadata gives them
// (`KSDK<Class>Object` for instances, `KSDK<Class>Class` for class objects). All of them but the
// player, its view and the dispatcher's class are the one glue object and class: their natives
// differ only in the SDK object they reach.

#include "zvmglue/mediasdk/KSDKGlueObject.h"

// clang-format off
#define KSDK_GLUE_CLASS_NAMES(X) \
    X(ShimContentTracker) \
    X(AdAsset) \
    X(AdBannerAsset) \
    X(Ad) \
    X(AdBreak) \
    X(ShimCustomAdHandler) \
    X(CustomAdHandlerClient) \
    X(ShimContentFactory) \
    X(TagDecoder) \
    X(Track) \
    X(AudioTrack) \
    X(ClosedCaptionsTrack) \
    X(Version) \
    X(AdBreakPlaybackEvent) \
    X(AdClickEvent) \
    X(AdPlaybackEvent) \
    X(BufferEvent) \
    X(LoadInformationEvent) \
    X(MediaPlayerItemEvent) \
    X(MediaPlayerStatusChangeEvent) \
    X(PlaybackRateEvent) \
    X(PauseAtPeriodEnd) \
    X(ProfileEvent) \
    X(ReservationEvent) \
    X(SeekEvent) \
    X(SizeAvailableEvent) \
    X(TimeChangeEvent) \
    X(TimedMetadataEvent) \
    X(TimelineEvent) \
    X(TimedEvent) \
    X(ApplicationInformation) \
    X(LoadInformation) \
    X(PlaybackInformation) \
    X(QOSProvider) \
    X(PlaybackMetrics) \
    X(Notification) \
    X(NotificationEvent) \
    X(TimedMetadata) \
    X(BufferControlParameters) \
    X(TextFormat) \
    X(AdClick) \
    X(KSDK) \
    X(KSDKEventTargetInterface) \
    X(KSDKEvent) \
    X(BillingMetricsConfiguration) \
    X(MediaPlayerItemConfig) \
    X(ABRControlParameters) \
    X(MediaResource) \
    X(MediaPlayerItem) \
    X(MediaPlayerItemLoader) \
    X(NetworkConfiguration) \
    X(Metadata) \
    X(AdvertisingMetadata) \
    X(ZandrelSettings) \
    X(DeleteRangeTimelineOperation) \
    X(AdBreakPlacement) \
    X(ReplaceTimeRange) \
    X(ContentResolverClient) \
    X(ShimContentResolver) \
    X(AdPolicyInfo) \
    X(ShimAdPolicySelector) \
    X(ShimOpportunityGenerator) \
    X(OpportunityGeneratorClient) \
    X(TimeRange) \
    X(Profile) \
    X(DeviceInformation) \
    X(Placement) \
    X(Opportunity) \
    X(Reservation) \
    X(Timeline) \
    X(ShimTimelineMarker) \
    X(CustomRangeMetadata) \
    X(TimelineItem) \
    X(AdTimelineItem) \
    X(AdBreakTimelineItem)
// clang-format on

#define KSDK_GLUE_CLASS_NAME(Name)                                                                                     \
    using KSDK##Name##Class = KSDKGlueClass;                                                                           \
    using KSDK##Name##Object = KSDKGlueObject;
KSDK_GLUE_CLASS_NAMES(KSDK_GLUE_CLASS_NAME)
#undef KSDK_GLUE_CLASS_NAME

// The dispatcher's class keeps its listener registry; its instances are plain glue objects.
using KSDKKSDKEventDispatcherObject = KSDKGlueObject;
