// Values and views of the SDK's timeline and of its reports: ranges, profiles, the device, the
// opportunities resolvers work on and the items of a timeline. Ranges, placements and profiles
// are copies owned by their script objects; the others stand for SDK objects.
package com.velnor.brandlo.mediacore.utils {

[native(cls="KSDKTimeRangeClass", instance="KSDKTimeRangeObject")]
public class TimeRange {
    public function TimeRange(begin: Number, duration: Number) {
        this.ctor(begin, duration);
    }
    private native function ctor(begin: Number, duration: Number): void;
    public native function contains(time: Number): Boolean;
    public native function intersects(range: TimeRange): Boolean;
    public native function expandTimeRange(range: TimeRange): void;
    public native function compareTo(range: TimeRange): int;
    public native function get begin(): Number;
    public native function get end(): Number;
    public native function get duration(): Number;
    public native function get isValid(): Boolean;
}

}

package com.velnor.brandlo.mediacore.info {

// One bit-rate rendition; -1 (4294967295) in bitRate means no profile. Width or height 0
// matches any value when profiles are compared; codecs are not compared.
[native(cls="KSDKProfileClass", instance="KSDKProfileObject")]
public class Profile {
    public function Profile() {
        this.ctor();
    }
    private native function ctor(): void;
    public native function get bitRate(): uint;
    public native function get width(): uint;
    public native function get height(): uint;
    public native function get isAudioOnly(): Boolean;
    public native function get isIFrame(): Boolean;
    public native function get codecs(): String;
    public native function get isValid(): Boolean;
    public native function isEqual(other: Profile): Boolean;
    public native function notEqual(other: Profile): Boolean;
}

}

package com.velnor.brandlo.mediacore.qos {

// What the SDK reports of the device: the runtime's own capabilities.
[native(cls="KSDKDeviceInformationClass", instance="KSDKDeviceInformationObject", construct="native")]
public class DeviceInformation {
    public native function get runtimeVersion(): String;
    public native function get runtimeType(): String;
    public native function get os(): String;
    public native function get densityDPI(): int;
    public native function get heightPixels(): int;
    public native function get widthPixels(): int;
    public native function get isSeekToKeyFrame(): Boolean;
}

}

package com.velnor.brandlo.mediacore.timeline {

import com.velnor.brandlo.mediacore.metadata.Metadata;
import com.velnor.brandlo.mediacore.timeline.advertising.AdTimelineItem;
import com.velnor.brandlo.mediacore.utils.TimeRange;

// Where an ad break or a custom range sits: PlacementType, time and duration in seconds, and
// PlacementMode.
[native(cls="KSDKPlacementClass", instance="KSDKPlacementObject")]
public class Placement {
    public static const UNKNOWN_DURATION: Number = -1;
    public static const UNKNOWN_POSITION: Number = -1;
    public function Placement(type: int = 0, time: Number = -1, duration: Number = -1, mode: int = 0) {
        this.ctor(type, time, duration, mode);
    }
    private native function ctor(type: int, time: Number, duration: Number, mode: int): void;
    public native function get type(): int;
    public native function get time(): Number;
    public native function get duration(): Number;
    public native function get mode(): int;
    public native function get isValid(): Boolean;
    public native function get range(): TimeRange;
    // Post-rolls after every other type, else by time.
    public native function compareTo(other: Placement): int;
}

public final class PlacementType {
    public static const PRE_ROLL: int = 0;
    public static const MID_ROLL: int = 1;
    public static const POST_ROLL: int = 2;
    public static const SERVER_MAP: int = 3;
    public static const CUSTOM_RANGE: int = 4;
}

public final class PlacementMode {
    public static const DEFAULT: int = 0;
    public static const INSERT: int = 1;
    public static const REPLACE: int = 2;
    public static const DELETE: int = 3;
    public static const MARK: int = 4;
    public static const FREEREPLACE: int = 5;
}

// A place on the timeline a resolver or a generator works on.
[native(cls="KSDKOpportunityClass", instance="KSDKOpportunityObject")]
public class Opportunity {
    public function Opportunity(id: String, placement: Placement, settings: Metadata, customParameters: Metadata) {
        this.ctor(id, placement, settings, customParameters);
    }
    private native function ctor(id: String, placement: Placement, settings: Metadata,
                                 customParameters: Metadata): void;
    public native function get id(): String;
    public native function get placement(): Placement;
    public native function get settings(): Metadata;
    public native function get customParameters(): Metadata;
}

// A held range of the timeline; every read hands out a new object over the same SDK reservation.
[native(cls="KSDKReservationClass", instance="KSDKReservationObject", construct="native")]
public class Reservation {
    public native function get range(): TimeRange;
    public native function get hold(): Number;
}

// A player's timeline: its ad breaks and ads as markers and items, and its two clocks (local:
// the content's; virtual: as played, ads included).
[native(cls="KSDKTimelineClass", instance="KSDKTimelineObject", construct="native")]
public class Timeline {
    public native function convertToLocalTime(time: Number): Number;
    public native function convertToVirtualTime(time: Number): Number;
    public native function checkIfPositionIsReserved(time: Number): Boolean;
    private native function markers(): Array;
    private native function items(): Array;
    public function get timelineMarkers(): Vector.<TimelineMarker> {
        var found: Array = this.markers();
        var result: Vector.<TimelineMarker> = new Vector.<TimelineMarker>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
    public function get timelineItems(): Vector.<AdTimelineItem> {
        var found: Array = this.items();
        var result: Vector.<AdTimelineItem> = new Vector.<AdTimelineItem>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
}

public final class CustomRangeType {
    public static const MARK_RANGE: int = 1;
    public static const DELETE_RANGE: int = 2;
    public static const REPLACE_RANGE: int = 3;
}

public interface TimelineMarker {
    function get time(): Number;
    function get duration(): Number;
}

// A marker over an SDK marker.
[native(cls="KSDKShimTimelineMarkerClass", instance="KSDKShimTimelineMarkerObject", construct="native")]
public class ShimTimelineMarker implements TimelineMarker {
    public native function get time(): Number;
    public native function get duration(): Number;
}

}

package com.velnor.brandlo.mediacore {

import com.velnor.brandlo.mediacore.ReplaceTimeRange;
import com.velnor.brandlo.mediacore.timeline.TimelineMarker;
import com.velnor.brandlo.mediacore.utils.TimeRange;

// How custom (mark, delete, replace) ranges of an item act: their CustomRangeType and whether a
// seek into one moves to its edge.
[native(cls="KSDKCustomRangeMetadataClass", instance="KSDKCustomRangeMetadataObject")]
public class CustomRangeMetadata {
    public function CustomRangeMetadata() {
        this.ctor();
    }
    private native function ctor(): void;
    public native function get type(): int;
    public native function set type(value: int): void;
    public native function get adjustSeekPosition(): Boolean;
    public native function set adjustSeekPosition(value: Boolean): void;
    private native function ranges(): Array;
    private native function setRanges(ranges: Array): void;
    // The ranges as the SDK holds them; setting copies them (up to the first element that is no
    // object).
    public function get timeRangeList(): Vector.<ReplaceTimeRange> {
        var found: Array = this.ranges();
        var result: Vector.<ReplaceTimeRange> = new Vector.<ReplaceTimeRange>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
    public function set timeRangeList(value: Vector.<ReplaceTimeRange>): void {
        var given: Array = null;
        if (value != null) {
            given = [];
            for (var i: int = 0; i < value.length; i++) given.push(value[i]);
        }
        this.setRanges(given);
    }
}

// An entry of a timeline; only the timeline hands them out.
[native(cls="KSDKTimelineItemClass", instance="KSDKTimelineItemObject", construct="native")]
public class TimelineItem implements TimelineMarker {
    public native function get time(): Number;
    public native function get duration(): Number;
    public native function get id(): uint;
    public native function get virtualRange(): TimeRange;
    public native function get localRange(): TimeRange;
    public native function get watched(): Boolean;
    public native function get isTemporary(): Boolean;
}

}

package com.velnor.brandlo.mediacore.timeline.advertising {

import com.velnor.brandlo.mediacore.TimelineItem;
import com.velnor.brandlo.mediacore.timeline.advertising.Ad;
import com.velnor.brandlo.mediacore.timeline.advertising.AdBreak;
import com.velnor.brandlo.mediacore.utils.TimeRange;

// One placed ad; script may make one (not bound to its SDK item, so the timeline shows others).
[native(cls="KSDKAdTimelineItemClass", instance="KSDKAdTimelineItemObject")]
public class AdTimelineItem extends TimelineItem {
    public function AdTimelineItem(id: uint, virtualRange: TimeRange, localRange: TimeRange, adBreak: AdBreak, ad: Ad) {
        super();
        this.adItemCtor(id, virtualRange, localRange, adBreak, ad);
    }
    private native function adItemCtor(id: uint, virtualRange: TimeRange, localRange: TimeRange, adBreak: AdBreak,
                                       ad: Ad): void;
    public native function get adBreak(): AdBreak;
    public native function get ad(): Ad;
}

// A placed ad break; only the timeline hands them out.
[native(cls="KSDKAdBreakTimelineItemClass", instance="KSDKAdBreakTimelineItemObject", construct="native")]
public class AdBreakTimelineItem extends TimelineItem {
    public native function get adBreak(): AdBreak;
    private native function adItems(): Array;
    public function get items(): Vector.<AdTimelineItem> {
        var found: Array = this.adItems();
        var result: Vector.<AdTimelineItem> = new Vector.<AdTimelineItem>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
    public native function get placementType(): int;
}

}

package com.velnor.brandlo.mediacore.timeline.advertising.policy {

public final class AdPolicyMode {
    public static const PLAY: int = 0;
    public static const SEEK: int = 1;
    public static const TRICK_PLAY: int = 2;
}

}
