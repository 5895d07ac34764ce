// The media player SDK's script face: errors and result codes, the SDK root, its events and
// dispatchers, and the players they target. Behind each object stands an SDK object
// (KSDKGlueObject); SDK failures come back as KSDKError.
package com.velnor.brandlo.mediacore.utils {

public dynamic class KSDKError extends Error {
    private var err: int;
    public function KSDKError(code: int) {
        super("KSDK Error Number " + code);
        this.err = code;
    }
    public function get code(): int { return this.err; }
}

}

package com.velnor.brandlo.mediacore {

import com.velnor.brandlo.mediacore.ABRControlParameters;
import com.velnor.brandlo.mediacore.BufferControlParameters;
import com.velnor.brandlo.mediacore.ContentFactory;
import com.velnor.brandlo.mediacore.CustomRangeMetadata;
import com.velnor.brandlo.mediacore.MediaPlayerContext;
import com.velnor.brandlo.mediacore.MediaPlayerView;
import com.velnor.brandlo.mediacore.TextFormat;
import com.velnor.brandlo.mediacore.TimedMetadata;
import com.velnor.brandlo.mediacore.info.AudioTrack;
import com.velnor.brandlo.mediacore.info.ClosedCaptionsTrack;
import com.velnor.brandlo.mediacore.info.Profile;
import com.velnor.brandlo.mediacore.metadata.AdvertisingMetadata;
import com.velnor.brandlo.mediacore.metadata.Metadata;
import com.velnor.brandlo.mediacore.metadata.ZandrelSettings;
import com.velnor.brandlo.mediacore.qos.ApplicationInformation;
import com.velnor.brandlo.mediacore.qos.DeviceInformation;
import com.velnor.brandlo.mediacore.qos.QOSProvider;
import com.velnor.brandlo.mediacore.qos.metrics.PlaybackMetrics;
import com.velnor.brandlo.mediacore.system.NetworkConfiguration;
import com.velnor.brandlo.mediacore.systems.decoders.TagDecoder;
import com.velnor.brandlo.mediacore.timeline.Opportunity;
import com.velnor.brandlo.mediacore.timeline.Placement;
import com.velnor.brandlo.mediacore.timeline.Timeline;
import com.velnor.brandlo.mediacore.timeline.advertising.policy.AdPolicySelector;
import com.velnor.brandlo.mediacore.timeline.generators.OpportunityGenerator;
import com.velnor.brandlo.mediacore.timeline.ContentTracker;
import com.velnor.brandlo.mediacore.timeline.advertising.Ad;
import com.velnor.brandlo.mediacore.timeline.advertising.AdAsset;
import com.velnor.brandlo.mediacore.timeline.advertising.AdBannerAsset;
import com.velnor.brandlo.mediacore.timeline.advertising.AdBreak;
import com.velnor.brandlo.mediacore.timeline.advertising.AdClick;
import com.velnor.brandlo.mediacore.timeline.operations.AdBreakPlacement;
import com.velnor.brandlo.mediacore.timeline.operations.DeleteRangeTimelineOperation;
import com.velnor.brandlo.mediacore.timeline.resolvers.ContentResolver;
import com.velnor.brandlo.mediacore.utils.TimeRange;

public final class KSDKErrorCode {
    public static const SUCCESS: int = 0;
    public static const INVALID_ARGUMENT: int = 1;
    public static const NULL_POINTER: int = 2;
    public static const ILLEGAL_STATE: int = 3;
    public static const INTERFACE_NOT_FOUND: int = 4;
    public static const CREATION_FAILED: int = 5;
    public static const UNSUPPORTED_OPERATION: int = 6;
    public static const DATA_NOT_AVAILABLE: int = 7;
    public static const SEEK_ERROR: int = 8;
    public static const UNSUPPORTED_FEATURE: int = 9;
    public static const RANGE_ERROR: int = 10;
    public static const CODEC_NOT_SUPPORTED: int = 11;
    public static const MEDIA_ERROR: int = 12;
    public static const NETWORK_ERROR: int = 13;
    public static const GENERIC_ERROR: int = 14;
    public static const INVALID_SEEK_TIME: int = 15;
    public static const AUDIO_TRACK_ERROR: int = 16;
    public static const ACCESS_FROM_DIFFERENT_THREAD_ERROR: int = 17;
    public static const ELEMENT_NOT_FOUND: int = 18;
    public static const NOT_IMPLEMENTED: int = 19;
    public static const PRE_ROLL_DISABLED: int = 20;
    public static const PLAYBACK_OPERATION_FAILED: int = 200;
    public static const NATIVE_WARNING: int = 201;
    public static const AD_RESOLVER_FAILED: int = 202;
    public static const AD_MANIFEST_LOAD_FAILED: int = 203;
    public static const kECLazyAdResolutionInProgress: int = 204;
}

public final class KSDKEventType {
    public static const FIRST_EVENT: int = 100;
    public static const AD_BREAK_STARTED: int = 101;
    public static const AD_BREAK_COMPLETED: int = 102;
    public static const AD_BREAK_SKIPPED: int = 103;
    public static const AD_CLICK: int = 104;
    public static const AD_STARTED: int = 105;
    public static const AD_PROGRESS: int = 106;
    public static const AD_COMPLETED: int = 107;
    public static const BUFFERING_BEGIN: int = 108;
    public static const BUFFERING_END: int = 109;
    public static const LOAD_INFORMATION_AVAILABLE: int = 111;
    public static const ITEM_CREATED: int = 112;
    public static const ITEM_UPDATED: int = 113;
    public static const CAPTIONS_UPDATED: int = 114;
    public static const AUDIO_UPDATED: int = 115;
    public static const PLAYBACK_RANGE_UPDATED: int = 116;
    public static const MASTER_UPDATED: int = 117;
    public static const STATUS_CHANGED: int = 118;
    public static const RATE_SELECTED: int = 119;
    public static const RATE_PLAYING: int = 120;
    public static const PROFILE_CHANGED: int = 121;
    public static const RESERVATION_REACHED: int = 122;
    public static const SEEK_POSITION_ADJUSTED: int = 123;
    public static const SEEK_BEGIN: int = 124;
    public static const SEEK_END: int = 125;
    public static const SIZE_AVAILABLE: int = 126;
    public static const TIME_CHANGED: int = 127;
    public static const TIMED_METADATA_AVAILABLE: int = 128;
    public static const TIMELINE_UPDATED: int = 129;
    public static const PLAY_START: int = 130;
    public static const OPERATION_FAILED: int = 131;
    public static const TIMED_METADATA_IN_BACKGROUND: int = 132;
    public static const TIMED_EVENT: int = 133;
    public static const BUFFER_PREPARED: int = 134;
    public static const AD_RESOLUTION_COMPLETE: int = 135;
    public static const LAST_EVENT: int = 135;
    public static const FIRST_USER_EVENT: int = 10000;
}

// The SDK root: every read of kSDK is a new object over the one root.
[native(cls="KSDKKSDKClass", instance="KSDKKSDKObject", construct="native")]
public final class KSDK {
    public static native function get kSDK(): KSDK;
    public native function createDispatcher(): KSDKEventDispatcher;
    public native function createMediaPlayer(dispatcher: KSDKEventDispatcher): MediaPlayer;
    public native function createMediaPlayerItemLoader(dispatcher: KSDKEventDispatcher): MediaPlayerItemLoader;
    public native function createQOSProvider(): QOSProvider;
    public native function kSDKErrorToString(code: int): String;
    public native function get currentTime(): Number;
    public native function get deviceInformation(): DeviceInformation;
    public native function get applicationInformation(): ApplicationInformation;
    public native function set applicationInformation(value: ApplicationInformation): void;
    public native function createTagDecoder(type: int): TagDecoder;
    public native function createOpportunity(id: String, placement: Placement, settings: Metadata,
                                             customParameters: Metadata): Opportunity;
    public native function createAdvertisingMetadata(): AdvertisingMetadata;
    public native function createCustomRangeMetadata(): CustomRangeMetadata;
    public native function createAdBreakPlacement(adBreak: AdBreak, placement: Placement): AdBreakPlacement;
    public native function createDeleteRangeTimelineOperation(placement: Placement): DeleteRangeTimelineOperation;
    public native function createContentResolver(type: int): ContentResolver;
    public native function createAdPolicySelector(type: int, item: MediaPlayerItem): AdPolicySelector;
    public native function createMediaPlayerItemConfig(subscribeTags: Vector.<String>, adTags: Vector.<String>,
                                                       contentFactory: ContentFactory,
                                                       networkConfiguration: NetworkConfiguration,
                                                       advertisingMetadata: AdvertisingMetadata,
                                                       customRangeMetadata: CustomRangeMetadata,
                                                       adSignalingMode: int): MediaPlayerItemConfig;
    public native function createDefaultMediaPlayerItemConfig(): MediaPlayerItemConfig;
    public native function createZandrelSettings(): ZandrelSettings;
    public native function createDefaultContentFactory(): ContentFactory;
    public native function createOpportunityGenerator(type: int): OpportunityGenerator;
    public native function createAdAsset(id: String, duration: Number, resource: MediaResource, adClick: AdClick,
                                         metadata: Metadata): AdAsset;
    public function createAd(id: String, type: int, duration: Number, isCustomAd: Boolean, primaryAsset: AdAsset,
                             companionAssets: Vector.<AdBannerAsset>, tracker: ContentTracker, insertionType: int,
                             isClickable: Boolean, isVPAIDAd: Boolean): Ad {
        return this.makeAd(id, type, duration, isCustomAd, primaryAsset, KSDK.listed(companionAssets), tracker,
                           insertionType, isClickable, isVPAIDAd);
    }
    public function createAdBreak(ads: Vector.<Ad>, tracker: ContentTracker): AdBreak {
        return this.makeAdBreak(KSDK.listed(ads), tracker);
    }
    public function createAdBreakEx(ads: Vector.<Ad>, tracker: ContentTracker, insertionType: int): AdBreak {
        return this.makeAdBreakEx(KSDK.listed(ads), tracker, insertionType);
    }
    // The natives read lists as arrays; null stays null.
    private static function listed(vector: Object): Array {
        if (vector == null) return null;
        var elements: Array = [];
        for (var i: int = 0; i < vector.length; i++) elements.push(vector[i]);
        return elements;
    }
    private native function makeAd(id: String, type: int, duration: Number, isCustomAd: Boolean,
                                   primaryAsset: AdAsset, companionAssets: Array, tracker: ContentTracker,
                                   insertionType: int, isClickable: Boolean, isVPAIDAd: Boolean): Ad;
    private native function makeAdBreak(ads: Array, tracker: ContentTracker): AdBreak;
    private native function makeAdBreakEx(ads: Array, tracker: ContentTracker, insertionType: int): AdBreak;
    public native function createMetadata(): Metadata;
    public native function createTimedMetadata(type: int, time: Number, id: String, name: String, content: String,
                                               metadata: Metadata): TimedMetadata;
    public native function createDefaultBillingMetricsConfiguration(): BillingMetricsConfiguration;
    public native function createDefaultNetworkConfiguration(): NetworkConfiguration;
    public native function set deviceInformation(value: DeviceInformation): void;
    public native function set localStoragePath(value: String): void;
}

[native(cls="KSDKKSDKEventTargetInterfaceClass", instance="KSDKKSDKEventTargetInterfaceObject", construct="native")]
public class KSDKEventTargetInterface {
    public native function get eventDispatcher(): KSDKEventDispatcher;
}

[native(cls="KSDKKSDKEventClass", instance="KSDKKSDKEventObject")]
public class KSDKEvent {
    public function KSDKEvent(type: uint, target: KSDKEventTargetInterface) {
        this.ctor(type, target);
    }
    private native function ctor(type: uint, target: KSDKEventTargetInterface): void;
    public native function get type(): int;
    public native function get target(): KSDKEventTargetInterface;
    public native function get postedTime(): Number;
}

// Listeners run on the player's main thread, whichever thread posted.
[native(cls="KSDKKSDKEventDispatcherClass", instance="KSDKKSDKEventDispatcherObject", construct="native")]
public final class KSDKEventDispatcher {
    public static const AllEventWildcard: int = -1;
    public native function dispatchEvent(event: KSDKEvent): void;
    public native function validateThreadBinding(): void;
    public native function addEventListener(type: int, listener: Function): Object;
    public native function removeEventListener(type: int, listener: Function): void;
}

// One SDK player: loading, playback, position and settings. Volume is a fraction 0..1 (the SDK
// keeps a percentage); times are the SDK's.
[native(cls="KSDKMediaPlayerClass", instance="KSDKMediaPlayerObject")]
public class MediaPlayer extends KSDKEventTargetInterface {
    public static const INVALID_TIME: Number = -1;
    public static const LIVE_POINT: Number = -2;
    public static const VISIBLE: int = 0;
    public static const INVISIBLE: int = 1;
    public function MediaPlayer(dispatcher: KSDKEventDispatcher) {
        super();
        this.ctor(dispatcher);
    }
    private native function ctor(dispatcher: KSDKEventDispatcher): void;
    public native function prepareToPlay(position: Number = -2): void;
    public native function prepareBuffer(): void;
    public native function play(): void;
    public native function pause(): void;
    public native function seek(position: Number): void;
    public native function seekToLocal(position: Number): void;
    public native function reset(): void;
    public native function release(): void;
    public native function replaceCurrentResource(resource: MediaResource, config: Object = null): void;
    public native function registerCurrentItemInBackground(config: Object): void;
    public native function unregisterCurrentBackgroundItem(): void;
    public native function replaceCurrentItem(item: MediaPlayerItem): void;
    public native function suspend(): void;
    public native function restore(): void;
    public native function notifyClick(): void;
    public native function get playbackRange(): TimeRange;
    public native function get seekableRange(): TimeRange;
    public native function get bufferedRange(): TimeRange;
    public native function get currentTime(): Number;
    public native function get localTime(): Number;
    public native function get timeline(): Timeline;
    public native function get currentItem(): MediaPlayerItem;
    public native function get status(): int;
    public native function get volume(): Number;
    public native function set volume(value: Number): void;
    public native function get ccVisibility(): int;
    public native function set ccVisibility(value: int): void;
    public native function get rate(): Number;
    public native function set rate(value: Number): void;
    public native function get currentTimeUpdateInterval(): Number;
    public native function set currentTimeUpdateInterval(value: Number): void;
    public native function get abrControlParameters(): ABRControlParameters;
    public native function set abrControlParameters(value: ABRControlParameters): void;
    public native function get bufferControlParameters(): BufferControlParameters;
    public native function set bufferControlParameters(value: BufferControlParameters): void;
    public native function get ccStyle(): TextFormat;
    public native function set ccStyle(value: TextFormat): void;
    public native function get playbackMetrics(): PlaybackMetrics;
    public function get view(): MediaPlayerView {
        return this._getView(this._viewObject);
    }
    // The stage video shows this player before the SDK hears of the view; a null view detaches
    // and throws KSDKError 1.
    public function set view(value: MediaPlayerView): void {
        if (value != null) value._attachPlayer(this);
        this._viewObject = value;
        this._setView(value);
    }
    private native function _getView(held: MediaPlayerView): MediaPlayerView;
    private native function _setView(value: MediaPlayerView): void;
    private var _viewObject: MediaPlayerView;
    // What the application keeps with the player; the player does not read it.
    public function get context(): MediaPlayerContext {
        return this._context;
    }
    public function set context(value: MediaPlayerContext): void {
        this._context = value;
    }
    private var _context: MediaPlayerContext;
    public function addEventListener(type: int, listener: Function): Object {
        return this.eventDispatcher.addEventListener(type, listener);
    }
    public function removeEventListener(type: int, listener: Function): void {
        this.eventDispatcher.removeEventListener(type, listener);
    }
    public function dispatchEvent(event: KSDKEvent): void {
        this.eventDispatcher.dispatchEvent(event);
    }
}

// What an application keeps with its player.
public interface MediaPlayerContext {
}

// How a player's usage is reported for billing: the root's default configuration, changed in
// place.
[native(cls="KSDKBillingMetricsConfigurationClass", instance="KSDKBillingMetricsConfigurationObject")]
public class BillingMetricsConfiguration {
    public function BillingMetricsConfiguration() {
        this.ctor();
    }
    private native function ctor(): void;
    public native function set enabled(value: Boolean): void;
    public native function get isEnabled(): Boolean;
    public native function get publisherId(): String;
    public native function set publisherId(value: String): void;
    public native function get reportSuiteId(): String;
    public native function set reportSuiteId(value: String): void;
    public native function get visitorId(): String;
    public native function set visitorId(value: String): void;
    public native function get trackingServer(): String;
    public native function set trackingServer(value: String): void;
    public native function get stdVODBillableDurationMinutes(): Number;
    public native function set stdVODBillableDurationMinutes(value: Number): void;
    public native function get proVODBillableDurationMinutes(): Number;
    public native function set proVODBillableDurationMinutes(value: Number): void;
    public native function get liveBillableDurationMinutes(): Number;
    public native function set liveBillableDurationMinutes(value: Number): void;
}

// How an item is to be loaded: the playlist tags that carry ads and those script hears of, how ads
// are signalled, the ad settings, network configuration and custom ranges, hardware decoding and
// billing. Shared with the items and loaders that use it.
[native(cls="KSDKMediaPlayerItemConfigClass", instance="KSDKMediaPlayerItemConfigObject")]
public class MediaPlayerItemConfig {
    public static const DEFAULT_AD_TAG: String = "#EXT-X-CUE";
    public static const SERVER_SIDE_AD_TAG: String = "#EXT-X-MARKER";
    public function MediaPlayerItemConfig(adTags: Vector.<String>, subscribeTags: Vector.<String>,
                                          advertisingFactory: ContentFactory, networkConfiguration: NetworkConfiguration,
                                          advertisingMetadata: AdvertisingMetadata,
                                          customRangeMetadata: CustomRangeMetadata, adSignalingMode: int) {
        this.ctor(adTags, subscribeTags, advertisingFactory, networkConfiguration, advertisingMetadata,
                  customRangeMetadata, adSignalingMode);
    }
    private native function ctor(adTags: Vector.<String>, subscribeTags: Vector.<String>, advertisingFactory: ContentFactory,
                                 networkConfiguration: NetworkConfiguration, advertisingMetadata: AdvertisingMetadata,
                                 customRangeMetadata: CustomRangeMetadata, adSignalingMode: int): void;
    public function get adTags(): Vector.<String> {
        return MediaPlayerItemConfig.toVector(this.adTagList());
    }
    public function set adTags(value: Vector.<String>): void {
        this.storeAdTags(value);
    }
    public function get subscribeTags(): Vector.<String> {
        return MediaPlayerItemConfig.toVector(this.subscribeTagList());
    }
    public function set subscribeTags(value: Vector.<String>): void {
        this.storeSubscribeTags(value);
    }
    private static function toVector(found: Array): Vector.<String> {
        var result: Vector.<String> = new Vector.<String>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
    private native function adTagList(): Array;
    private native function storeAdTags(value: Vector.<String>): void;
    private native function subscribeTagList(): Array;
    private native function storeSubscribeTags(value: Vector.<String>): void;
    public native function get advertisingFactory(): ContentFactory;
    public native function set advertisingFactory(value: ContentFactory): void;
    public native function get networkConfiguration(): NetworkConfiguration;
    public native function set networkConfiguration(value: NetworkConfiguration): void;
    public native function get advertisingMetadata(): AdvertisingMetadata;
    public native function set advertisingMetadata(value: AdvertisingMetadata): void;
    public native function get customRangeMetadata(): CustomRangeMetadata;
    public native function set customRangeMetadata(value: CustomRangeMetadata): void;
    public native function get billingMetricsConfiguration(): BillingMetricsConfiguration;
    public native function set billingMetricsConfiguration(value: BillingMetricsConfiguration): void;
    public native function get adSignalingMode(): int;
    public native function set adSignalingMode(value: int): void;
    public native function get useHardwareDecoder(): Boolean;
    public native function set useHardwareDecoder(value: Boolean): void;
}

public final class AdSignalingMode {
    public static const DEFAULT: int = 0;
    public static const MANIFEST_CUES: int = 1;
    public static const SERVER_MAP: int = 2;
    public static const CUSTOM_RANGES: int = 3;
}

// The adaptive-bitrate limits of a player or loader, held by value; fields are stored as given.
[native(cls="KSDKABRControlParametersClass", instance="KSDKABRControlParametersObject")]
public class ABRControlParameters {
    public static const DEFAULT_ABR_INITIAL_BITRATE: uint = 0;
    public static const DEFAULT_ABR_MIN_BITRATE: uint = 0;
    public static const DEFAULT_ABR_MAX_BITRATE: uint = 2147483647;
    public static const DEFAULT_ABR_POLICY: int = 1;
    public static const DEFAULT_MAX_PLAYOUT_RATE: Number = 1.0;
    public static const CONSERVATIVE_POLICY: int = 0;
    public static const MODERATE_POLICY: int = 1;
    public static const AGGRESSIVE_POLICY: int = 2;
    public function ABRControlParameters(initialBitRate: uint = 0, minBitRate: uint = 0, maxBitRate: uint = 2147483647,
                                         policy: int = 1, minTrickPlayBitRate: uint = 0,
                                         maxTrickPlayBitRate: uint = 2147483647,
                                         maxTrickPlayBandwidthUsage: uint = 2147483647, maxPlayoutRate: Number = 1.0) {
        this.abrCtor(initialBitRate, minBitRate, maxBitRate, policy, minTrickPlayBitRate, maxTrickPlayBitRate,
                     maxTrickPlayBandwidthUsage, maxPlayoutRate);
    }
    private native function abrCtor(initialBitRate: uint, minBitRate: uint, maxBitRate: uint, policy: int,
                                    minTrickPlayBitRate: uint, maxTrickPlayBitRate: uint,
                                    maxTrickPlayBandwidthUsage: uint, maxPlayoutRate: Number): void;
    public native function get initialBitRate(): uint;
    public native function set initialBitRate(value: uint): void;
    public native function get minBitRate(): uint;
    public native function set minBitRate(value: uint): void;
    public native function get maxBitRate(): uint;
    public native function set maxBitRate(value: uint): void;
    public native function get minTrickPlayBitRate(): uint;
    public native function set minTrickPlayBitRate(value: uint): void;
    public native function get maxTrickPlayBitRate(): uint;
    public native function set maxTrickPlayBitRate(value: uint): void;
    public native function get maxTrickPlayBandwidthUsage(): uint;
    public native function set maxTrickPlayBandwidthUsage(value: uint): void;
    public native function get maxPlayoutRate(): Number;
    public native function set maxPlayoutRate(value: Number): void;
    public native function get policy(): int;
    public native function set policy(value: int): void;
}

public final class MediaPlayerStatus {
    public static const IDLE: int = 0;
    public static const INITIALIZING: int = 1;
    public static const INITIALIZED: int = 2;
    public static const PREPARING: int = 3;
    public static const PREPARED: int = 4;
    public static const PLAYING: int = 5;
    public static const PAUSED: int = 6;
    public static const SEEKING: int = 7;
    public static const COMPLETED: int = 8;
    public static const ERROR: int = 9;
    public static const RELEASED: int = 10;
    public static const SUSPENDED: int = 11;
}

// A media resource: its URL, its kind (MediaResourceType) and its metadata, held by value.
[native(cls="KSDKMediaResourceClass", instance="KSDKMediaResourceObject")]
public class MediaResource {
    public function MediaResource(url: String, type: int, metadata: Metadata) {
        this.ctor(url, type, metadata);
    }
    private native function ctor(url: String, type: int, metadata: Metadata): void;
    public native function get url(): String;
    public native function get type(): int;
    public native function get metadata(): Metadata;
    public native function get isValid(): Boolean;
    // Url and type; the metadata is not compared. Null compares as the empty resource.
    public native function equals(other: MediaResource): Boolean;
}

public final class MediaResourceIntent {
    public static const LINEAR_PLAYBACK: int = 0;
    public static const CUSTOM_LINEAR_PLAYBACK: int = 1;
    public static const NON_LINEAR_PLAYBACK: int = 2;
    public static const EXTERNAL: int = 3;
}

public final class MediaResourceType {
    public static const HDS: int = 0;
    public static const HLS: int = 1;
    public static const DASH: int = 2;
    public static const CUSTOM: int = 3;
    public static const UNKNOWN: int = 4;
    public static const ISOBMFF: int = 5;
}

[native(cls="KSDKMediaPlayerItemClass", instance="KSDKMediaPlayerItemObject", construct="native")]
public class MediaPlayerItem {
    public native function get resourceId(): int;
    public native function get resource(): MediaResource;
    public native function get isLive(): Boolean;
    public native function get hasAlternateAudio(): Boolean;
    // Every read makes new track objects over the item's list of the moment.
    public function get audioTracks(): Vector.<AudioTrack> {
        var found: Array = this.audioTrackList();
        var result: Vector.<AudioTrack> = new Vector.<AudioTrack>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
    private native function audioTrackList(): Array;
    public native function get selectedAudioTrack(): AudioTrack;
    public native function selectAudioTrack(track: AudioTrack): void;
    public native function get hasClosedCaptions(): Boolean;
    public function get closedCaptionsTracks(): Vector.<ClosedCaptionsTrack> {
        var found: Array = this.captionTrackList();
        var result: Vector.<ClosedCaptionsTrack> = new Vector.<ClosedCaptionsTrack>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
    private native function captionTrackList(): Array;
    public native function get selectedClosedCaptionsTrack(): ClosedCaptionsTrack;
    public native function selectClosedCaptionsTrack(track: ClosedCaptionsTrack): void;
    public native function get hasTimedMetadata(): Boolean;
    public function get timedMetadata(): Vector.<TimedMetadata> {
        var found: Array = this.timedMetadataList();
        var result: Vector.<TimedMetadata> = new Vector.<TimedMetadata>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
    private native function timedMetadataList(): Array;
    public native function get isDynamic(): Boolean;
    public native function get isProtected(): Boolean;
    public function get profiles(): Vector.<Profile> {
        var found: Array = this.profileList();
        var result: Vector.<Profile> = new Vector.<Profile>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
    private native function profileList(): Array;
    public native function get selectedProfile(): Profile;
    public native function get isTrickPlaySupported(): Boolean;
    public function get availablePlaybackRates(): Vector.<Number> {
        var found: Array = this.playbackRateList();
        var result: Vector.<Number> = new Vector.<Number>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
    private native function playbackRateList(): Array;
    public native function get selectedPlaybackRate(): Number;
    public native function get mediaPlayer(): MediaPlayer;
    public native function get config(): MediaPlayerItemConfig;
}

public interface ItemLoaderListener {
    function onError(code: int, notification: Metadata): void;
    function onLoadComplete(item: MediaPlayerItem): void;
    function onBufferPrepared(): void;
}

// Loads an item ahead of a player; its listener hears of it on the main thread.
[native(cls="KSDKMediaPlayerItemLoaderClass", instance="KSDKMediaPlayerItemLoaderObject")]
public class MediaPlayerItemLoader extends KSDKEventTargetInterface {
    public static const LIVE_POINT: Number = -2;
    public function MediaPlayerItemLoader(dispatcher: KSDKEventDispatcher) {
        super();
        this.ctor(dispatcher);
    }
    private native function ctor(dispatcher: KSDKEventDispatcher): void;
    public native function load(resource: MediaResource, resourceId: int, listener: ItemLoaderListener = null,
                                config: MediaPlayerItemConfig = null): void;
    public native function cancel(): void;
    public native function prepareBuffer(position: Number = -2): void;
    public native function get currentItem(): MediaPlayerItem;
    public native function get keepRebufferingForLive(): Boolean;
    public native function set keepRebufferingForLive(value: Boolean): void;
    public native function get bufferControlParameters(): BufferControlParameters;
    public native function set bufferControlParameters(value: BufferControlParameters): void;
    public native function get abrControlParameters(): ABRControlParameters;
    public native function set abrControlParameters(value: ABRControlParameters): void;
    public function addEventListener(type: int, listener: Function): Object {
        return this.eventDispatcher.addEventListener(type, listener);
    }
    public function removeEventListener(type: int, listener: Function): void {
        this.eventDispatcher.removeEventListener(type, listener);
    }
    public function dispatchEvent(event: KSDKEvent): void {
        this.eventDispatcher.dispatchEvent(event);
    }
}

}
