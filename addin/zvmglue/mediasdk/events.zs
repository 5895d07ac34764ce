// The SDK's events, one class per kind: each is a typed view of one SDK event, its getters read
// the event's fields when asked. Events the SDK posts come as objects of the class of their kind;
// an event script builds is not bound to its script object, so a listener receives a new object
// over it.
package com.velnor.brandlo.mediacore.events {

import com.velnor.brandlo.mediacore.KSDKEvent;
import com.velnor.brandlo.mediacore.KSDKEventTargetInterface;
import com.velnor.brandlo.mediacore.KSDKErrorCode;
import com.velnor.brandlo.mediacore.KSDKEventType;
import com.velnor.brandlo.mediacore.MediaPlayerItem;
import com.velnor.brandlo.mediacore.Notification;
import com.velnor.brandlo.mediacore.NotificationType;
import com.velnor.brandlo.mediacore.TimedMetadata;
import com.velnor.brandlo.mediacore.info.Profile;
import com.velnor.brandlo.mediacore.metadata.Metadata;
import com.velnor.brandlo.mediacore.qos.LoadInformation;
import com.velnor.brandlo.mediacore.timeline.Reservation;
import com.velnor.brandlo.mediacore.timeline.Timeline;
import com.velnor.brandlo.mediacore.timeline.advertising.Ad;
import com.velnor.brandlo.mediacore.timeline.advertising.AdBreak;
import com.velnor.brandlo.mediacore.timeline.advertising.AdClick;

[native(cls="KSDKAdBreakPlaybackEventClass", instance="KSDKAdBreakPlaybackEventObject")]
public class AdBreakPlaybackEvent extends KSDKEvent {
    public static const AD_BREAK_STARTED: int = 101;
    public static const AD_BREAK_COMPLETED: int = 102;
    public static const AD_BREAK_SKIPPED: int = 103;
    public function AdBreakPlaybackEvent(type: int, adBreak: AdBreak, target: KSDKEventTargetInterface = null) {
        super(type, target);
        this.ctor(type, adBreak, target);
    }
    private native function ctor(type: int, adBreak: AdBreak, target: KSDKEventTargetInterface): void;
    public native function get adBreak(): AdBreak;
}

[native(cls="KSDKAdClickEventClass", instance="KSDKAdClickEventObject")]
public class AdClickEvent extends KSDKEvent {
    public static const AD_CLICK: int = 104;
    public function AdClickEvent(type: int, adBreak: AdBreak, ad: Ad, adClick: AdClick,
                                 target: KSDKEventTargetInterface = null) {
        super(type, target);
        this.ctor(type, adBreak, ad, adClick, target);
    }
    private native function ctor(type: int, adBreak: AdBreak, ad: Ad, adClick: AdClick,
                                 target: KSDKEventTargetInterface): void;
    public native function get adBreak(): AdBreak;
    public native function get ad(): Ad;
    public native function get adClick(): AdClick;
}

[native(cls="KSDKAdPlaybackEventClass", instance="KSDKAdPlaybackEventObject")]
public class AdPlaybackEvent extends KSDKEvent {
    public static const AD_STARTED: int = 105;
    public static const AD_PROGRESS: int = 106;
    public static const AD_COMPLETED: int = 107;
    public function AdPlaybackEvent(type: int, adBreak: AdBreak, ad: Ad, progress: Number, rate: Number, time: Number,
                                    target: KSDKEventTargetInterface = null) {
        super(type, target);
        this.ctor(type, adBreak, ad, progress, rate, time, target);
    }
    private native function ctor(type: int, adBreak: AdBreak, ad: Ad, progress: Number, rate: Number, time: Number,
                                 target: KSDKEventTargetInterface): void;
    public native function get adBreak(): AdBreak;
    public native function get ad(): Ad;
    public native function get progress(): Number;
    public native function get rate(): Number;
    public native function get time(): Number;
}

[native(cls="KSDKBufferEventClass", instance="KSDKBufferEventObject")]
public class BufferEvent extends KSDKEvent {
    public static const BUFFERING_BEGIN: int = 108;
    public static const BUFFERING_END: int = 109;
    public function BufferEvent(type: int, target: KSDKEventTargetInterface = null) {
        super(type, target);
        this.ctor(type, target);
    }
    private native function ctor(type: int, target: KSDKEventTargetInterface): void;
}

[native(cls="KSDKLoadInformationEventClass", instance="KSDKLoadInformationEventObject")]
public class LoadInformationEvent extends KSDKEvent {
    public static const LOAD_INFORMATION_AVAILABLE: int = 111;
    public function LoadInformationEvent(loadInformation: LoadInformation, target: KSDKEventTargetInterface = null) {
        super(KSDKEventType.LOAD_INFORMATION_AVAILABLE, target);
        this.ctor(loadInformation, target);
    }
    private native function ctor(loadInformation: LoadInformation, target: KSDKEventTargetInterface): void;
    public native function get loadInformation(): LoadInformation;
}

[native(cls="KSDKMediaPlayerItemEventClass", instance="KSDKMediaPlayerItemEventObject")]
public class MediaPlayerItemEvent extends KSDKEvent {
    public static const ITEM_CREATED: int = 112;
    public static const ITEM_UPDATED: int = 113;
    public static const CAPTIONS_UPDATED: int = 114;
    public static const AUDIO_UPDATED: int = 115;
    public static const MASTER_UPDATED: int = 117;
    public function MediaPlayerItemEvent(type: int, item: MediaPlayerItem, target: KSDKEventTargetInterface = null) {
        super(type, target);
        this.ctor(type, item, target);
    }
    private native function ctor(type: int, item: MediaPlayerItem, target: KSDKEventTargetInterface): void;
    public native function get item(): MediaPlayerItem;
}

// The first argument is the new status; the type is always STATUS_CHANGED.
[native(cls="KSDKMediaPlayerStatusChangeEventClass", instance="KSDKMediaPlayerStatusChangeEventObject")]
public class MediaPlayerStatusChangeEvent extends KSDKEvent {
    public static const STATUS_CHANGED: int = 118;
    public function MediaPlayerStatusChangeEvent(status: int, metadata: Metadata,
                                                 target: KSDKEventTargetInterface = null) {
        super(KSDKEventType.STATUS_CHANGED, target);
        this.ctor(status, metadata, target);
    }
    private native function ctor(status: int, metadata: Metadata, target: KSDKEventTargetInterface): void;
    public native function get status(): int;
    public native function get metadata(): Metadata;
    // The change as an error notification carrying the event's details.
    public function get error(): Notification {
        return new Notification(NotificationType.ERROR, KSDKErrorCode.SUCCESS, this.metadata, null);
    }
}

[native(cls="KSDKPlaybackRateEventClass", instance="KSDKPlaybackRateEventObject")]
public class PlaybackRateEvent extends KSDKEvent {
    public static const RATE_SELECTED: int = 119;
    public static const RATE_PLAYING: int = 120;
    public function PlaybackRateEvent(type: int, rate: Number, target: KSDKEventTargetInterface = null) {
        super(type, target);
        this.ctor(type, rate, target);
    }
    private native function ctor(type: int, rate: Number, target: KSDKEventTargetInterface): void;
    public native function get rate(): Number;
}

// The player posts it with type 181.
[native(cls="KSDKPauseAtPeriodEndClass", instance="KSDKPauseAtPeriodEndObject")]
public class PauseAtPeriodEnd extends KSDKEvent {
    public function PauseAtPeriodEnd(type: int, adId: uint, target: KSDKEventTargetInterface = null) {
        super(type, target);
        this.ctor(type, adId, target);
    }
    private native function ctor(type: int, adId: uint, target: KSDKEventTargetInterface): void;
    public native function get adId(): uint;
}

[native(cls="KSDKProfileEventClass", instance="KSDKProfileEventObject")]
public class ProfileEvent extends KSDKEvent {
    public static const PROFILE_CHANGED: int = 121;
    public function ProfileEvent(profileIndex: int, time: Number, profile: Profile, skipFactor: int,
                                 description: String, target: KSDKEventTargetInterface = null) {
        super(KSDKEventType.PROFILE_CHANGED, target);
        this.ctor(profileIndex, time, profile, skipFactor, description, target);
    }
    private native function ctor(profileIndex: int, time: Number, profile: Profile, skipFactor: int,
                                 description: String, target: KSDKEventTargetInterface): void;
    public native function get profileIndex(): int;
    public native function get skipFactor(): int;
    public native function get time(): Number;
    public native function get description(): String;
    public native function get codecs(): String;
    public native function get width(): int;
    public native function get height(): int;
    public native function get isAudioOnly(): Boolean;
    public native function get isIFrame(): Boolean;
    public native function get profile(): Profile;
}

[native(cls="KSDKReservationEventClass", instance="KSDKReservationEventObject")]
public class ReservationEvent extends KSDKEvent {
    public static const RESERVATION_REACHED: int = 122;
    public function ReservationEvent(reservation: Reservation, target: KSDKEventTargetInterface = null) {
        super(KSDKEventType.RESERVATION_REACHED, target);
        this.ctor(reservation, target);
    }
    private native function ctor(reservation: Reservation, target: KSDKEventTargetInterface): void;
    public native function get reservation(): Reservation;
}

[native(cls="KSDKSeekEventClass", instance="KSDKSeekEventObject")]
public class SeekEvent extends KSDKEvent {
    public static const SEEK_POSITION_ADJUSTED: int = 123;
    public static const SEEK_BEGIN: int = 124;
    public static const SEEK_END: int = 125;
    public function SeekEvent(type: int, desiredPosition: Number, actualPosition: Number, isLocal: Boolean,
                              target: KSDKEventTargetInterface = null) {
        super(type, target);
        this.ctor(type, desiredPosition, actualPosition, isLocal, target);
    }
    private native function ctor(type: int, desiredPosition: Number, actualPosition: Number, isLocal: Boolean,
                                 target: KSDKEventTargetInterface): void;
    public native function get desiredPosition(): Number;
    public native function get actualPosition(): Number;
    public native function get isLocal(): Boolean;
}

[native(cls="KSDKSizeAvailableEventClass", instance="KSDKSizeAvailableEventObject")]
public class SizeAvailableEvent extends KSDKEvent {
    public static const SIZE_AVAILABLE: int = 126;
    public function SizeAvailableEvent(height: int, width: int, target: KSDKEventTargetInterface = null) {
        super(KSDKEventType.SIZE_AVAILABLE, target);
        this.ctor(height, width, target);
    }
    private native function ctor(height: int, width: int, target: KSDKEventTargetInterface): void;
    public native function get height(): int;
    public native function get width(): int;
}

[native(cls="KSDKTimeChangeEventClass", instance="KSDKTimeChangeEventObject")]
public class TimeChangeEvent extends KSDKEvent {
    public static const TIME_CHANGED: int = 127;
    public function TimeChangeEvent(time: Number, target: KSDKEventTargetInterface = null) {
        super(KSDKEventType.TIME_CHANGED, target);
        this.ctor(time, target);
    }
    private native function ctor(time: Number, target: KSDKEventTargetInterface): void;
    public native function get time(): Number;
}

[native(cls="KSDKTimedMetadataEventClass", instance="KSDKTimedMetadataEventObject")]
public class TimedMetadataEvent extends KSDKEvent {
    public static const TIMED_METADATA_AVAILABLE: int = 128;
    public static const TIMED_METADATA_IN_BACKGROUND: int = 132;
    public function TimedMetadataEvent(type: int, timedMetadata: TimedMetadata,
                                       target: KSDKEventTargetInterface = null) {
        super(type, target);
        this.ctor(type, timedMetadata, target);
    }
    private native function ctor(type: int, timedMetadata: TimedMetadata, target: KSDKEventTargetInterface): void;
    public native function get timedMetadata(): TimedMetadata;
}

[native(cls="KSDKTimelineEventClass", instance="KSDKTimelineEventObject")]
public class TimelineEvent extends KSDKEvent {
    public static const TIMELINE_UPDATED: int = 129;
    public function TimelineEvent(type: int, timeline: Timeline, target: KSDKEventTargetInterface = null) {
        super(type, target);
        this.ctor(type, timeline, target);
    }
    private native function ctor(type: int, timeline: Timeline, target: KSDKEventTargetInterface): void;
    public native function get timeline(): Timeline;
}

// A timing span of the player; one script builds keeps the plain event it was made with.
[native(cls="KSDKTimedEventClass", instance="KSDKTimedEventObject")]
public class TimedEvent extends KSDKEvent {
    public static const TIMED_EVENT: int = 133;
    public function TimedEvent(type: int, target: KSDKEventTargetInterface = null) {
        super(type, target);
    }
    public native function get name(): String;
    public native function get description(): String;
    public native function get duration(): Number;
    public native function get childsDuration(): Number;
    public native function get id(): uint;
    public native function get parent(): TimedEvent;
}

}
