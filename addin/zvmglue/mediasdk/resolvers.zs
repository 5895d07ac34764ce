// Operations, resolvers and ad policy selectors: script objects over the SDK's own ones, and the
// interfaces script implements for the SDK to call.
package com.velnor.brandlo.mediacore.timeline.operations {

import com.velnor.brandlo.mediacore.timeline.Placement;
import com.velnor.brandlo.mediacore.timeline.advertising.AdBreak;

public interface TimelineOperation {
}

// Takes the content range of its placement off the timeline.
[native(cls="KSDKDeleteRangeTimelineOperationClass", instance="KSDKDeleteRangeTimelineOperationObject")]
public class DeleteRangeTimelineOperation implements TimelineOperation {
    public function DeleteRangeTimelineOperation(placement: Placement) {
        this.ctor(placement);
    }
    private native function ctor(placement: Placement): void;
    public native function get isValid(): Boolean;
    // A new Placement at every read.
    public native function get placement(): Placement;
    public native function set placement(value: Placement): void;
}

// An ad break placed on the content timeline.
[native(cls="KSDKAdBreakPlacementClass", instance="KSDKAdBreakPlacementObject")]
public class AdBreakPlacement implements TimelineOperation {
    public function AdBreakPlacement(adBreak: AdBreak, placement: Placement) {
        this.ctor(adBreak, placement);
    }
    private native function ctor(adBreak: AdBreak, placement: Placement): void;
    public native function setInvalid(): void;
    public native function get adBreak(): AdBreak;
    public native function get isValid(): Boolean;
    public native function get placement(): Placement;
    public native function set placement(value: Placement): void;
    public native function get time(): Number;
    public native function get duration(): Number;
}

}

package com.velnor.brandlo.mediacore {

import com.velnor.brandlo.mediacore.utils.TimeRange;

// A range of the content that other content of replaceDuration seconds replaces.
[native(cls="KSDKReplaceTimeRangeClass", instance="KSDKReplaceTimeRangeObject")]
public class ReplaceTimeRange extends TimeRange {
    public function ReplaceTimeRange(begin: Number, duration: Number, replaceDuration: Number) {
        super(begin, duration);
        this.replaceCtor(begin, duration, replaceDuration);
    }
    private native function replaceCtor(begin: Number, duration: Number, replaceDuration: Number): void;
    public native function get replaceDuration(): Number;
}

}

package com.velnor.brandlo.mediacore.timeline.resolvers {

import com.velnor.brandlo.mediacore.MediaPlayerItem;
import com.velnor.brandlo.mediacore.timeline.Opportunity;

import com.velnor.brandlo.mediacore.Notification;
import com.velnor.brandlo.mediacore.timeline.operations.TimelineOperation;

// The player's side of a resolution; only the SDK hands them out.
[native(cls="KSDKContentResolverClientClass", instance="KSDKContentResolverClientObject", construct="native")]
public class ContentResolverClient {
    private native function processList(operations: Array): void;
    // The operations found for an opportunity, in order.
    public function process(operations: Vector.<TimelineOperation>): void {
        var list: Array = null;
        if (operations != null) {
            list = [];
            for (var i: int = 0; i < operations.length; i++) list.push(operations[i]);
        }
        this.processList(list);
    }
    public native function notifyCompleted(opportunity: Opportunity): void;
    public native function notifyFailed(opportunity: Opportunity, notification: Notification): void;
}

public interface ContentResolver {
    function configure(item: MediaPlayerItem, client: ContentResolverClient): void;
    function canResolve(opportunity: Opportunity): Boolean;
    function resolve(opportunity: Opportunity): void;
    function cleanup(): void;
}

// One of the SDK's built-in resolvers (types 0 to 2); another type leaves it without one.
[native(cls="KSDKShimContentResolverClass", instance="KSDKShimContentResolverObject")]
public class ShimContentResolver implements ContentResolver {
    public function ShimContentResolver(type: int) {
        this.ctor(type);
    }
    private native function ctor(type: int): void;
    public native function configure(item: MediaPlayerItem, client: ContentResolverClient): void;
    public native function canResolve(opportunity: Opportunity): Boolean;
    public native function resolve(opportunity: Opportunity): void;
    public native function cleanup(): void;
}

}

package com.velnor.brandlo.mediacore.timeline.advertising.policy {

import com.velnor.brandlo.mediacore.MediaPlayerItem;
import com.velnor.brandlo.mediacore.timeline.advertising.AdBreakTimelineItem;
import com.velnor.brandlo.mediacore.timeline.advertising.AdTimelineItem;

// What a selector is asked about; the SDK hands them to script selectors.
[native(cls="KSDKAdPolicyInfoClass", instance="KSDKAdPolicyInfoObject")]
public class AdPolicyInfo {
    private native function breakItems(): Array;
    public function get adBreakTimelineItems(): Vector.<AdBreakTimelineItem> {
        var found: Array = this.breakItems();
        var result: Vector.<AdBreakTimelineItem> = new Vector.<AdBreakTimelineItem>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
    public native function get adTimelineItem(): AdTimelineItem;
    public native function get currentTime(): Number;
    public native function get seekToTime(): Number;
    public native function get rate(): Number;
    public native function get mode(): int;
}

public interface AdPolicySelector {
    function selectPolicyForAdBreak(info: AdPolicyInfo): int;
    function selectAdBreaksToPlay(info: AdPolicyInfo): Vector.<AdBreakTimelineItem>;
    function selectPolicyForSeekIntoAd(info: AdPolicyInfo): int;
    function selectWatchedPolicyForAdBreak(info: AdPolicyInfo): int;
}

// The SDK's built-in selector (type 0) for an item.
[native(cls="KSDKShimAdPolicySelectorClass", instance="KSDKShimAdPolicySelectorObject")]
public class ShimAdPolicySelector implements AdPolicySelector {
    public function ShimAdPolicySelector(type: int, item: MediaPlayerItem) {
        this.ctor(type, item);
    }
    private native function ctor(type: int, item: MediaPlayerItem): void;
    public native function selectPolicyForAdBreak(info: AdPolicyInfo): int;
    private native function breaksToPlay(info: AdPolicyInfo): Array;
    public function selectAdBreaksToPlay(info: AdPolicyInfo): Vector.<AdBreakTimelineItem> {
        var found: Array = this.breaksToPlay(info);
        var result: Vector.<AdBreakTimelineItem> = new Vector.<AdBreakTimelineItem>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
    public native function selectPolicyForSeekIntoAd(info: AdPolicyInfo): int;
    public native function selectWatchedPolicyForAdBreak(info: AdPolicyInfo): int;
}

}

package com.velnor.brandlo.mediacore.timeline.generators {

import com.velnor.brandlo.mediacore.MediaPlayerItem;
import com.velnor.brandlo.mediacore.OpportunityGeneratorClient;
import com.velnor.brandlo.mediacore.utils.TimeRange;

public interface OpportunityGenerator {
    function configure(item: MediaPlayerItem, client: OpportunityGeneratorClient, mode: int, playhead: Number,
                       playbackRange: TimeRange): void;
    function update(playhead: Number, playbackRange: TimeRange): void;
    function cleanup(): void;
}

// One of the SDK's built-in generators (type 0); another type leaves it without one.
[native(cls="KSDKShimOpportunityGeneratorClass", instance="KSDKShimOpportunityGeneratorObject")]
public class ShimOpportunityGenerator implements OpportunityGenerator {
    public function ShimOpportunityGenerator(type: int) {
        this.ctor(type);
    }
    private native function ctor(type: int): void;
    public native function configure(item: MediaPlayerItem, client: OpportunityGeneratorClient, mode: int,
                                     playhead: Number, playbackRange: TimeRange): void;
    public native function update(playhead: Number, playbackRange: TimeRange): void;
    public native function cleanup(): void;
}

}

package com.velnor.brandlo.mediacore {

// The timeline's side of a generator; only the SDK hands them out.
[native(cls="KSDKOpportunityGeneratorClientClass", instance="KSDKOpportunityGeneratorClientObject", construct="native")]
public class OpportunityGeneratorClient {
}

}
