// The SDK's ad model: ads with their primary assets and companion banners, the breaks that group
// them, and the trackers told as they play.
package com.velnor.brandlo.mediacore.timeline {

import com.velnor.brandlo.mediacore.timeline.advertising.Ad;
import com.velnor.brandlo.mediacore.timeline.advertising.AdBreak;

public interface ContentTracker {
    function onAdStart(ad: Ad): void;
    function onAdComplete(ad: Ad): void;
    function onAdProgress(ad: Ad, progress: Number): void;
    function onAdClick(ad: Ad): void;
    function onAdBreakStart(adBreak: AdBreak): void;
    function onAdBreakComplete(adBreak: AdBreak): void;
    function onAdError(ad: Ad): void;
}

// A tracker of the SDK's own; only the SDK hands them out.
[native(cls="KSDKShimContentTrackerClass", instance="KSDKShimContentTrackerObject", construct="native")]
public class ShimContentTracker implements ContentTracker {
    public native function onAdStart(ad: Ad): void;
    public native function onAdComplete(ad: Ad): void;
    public native function onAdProgress(ad: Ad, progress: Number): void;
    public native function onAdClick(ad: Ad): void;
    public native function onAdBreakStart(adBreak: AdBreak): void;
    public native function onAdBreakComplete(adBreak: AdBreak): void;
    public native function onAdError(ad: Ad): void;
}

}

package com.velnor.brandlo.mediacore.timeline.advertising {

import com.velnor.brandlo.mediacore.MediaResource;
import com.velnor.brandlo.mediacore.metadata.Metadata;
import com.velnor.brandlo.mediacore.timeline.ContentTracker;
import com.velnor.brandlo.mediacore.timeline.advertising.AdClick;

public final class AdType {
    public static const LINEAR: int = 0;
    public static const NON_LINEAR: int = 1;
}

public final class AdInsertionType {
    public static const SERVER_INSERTED: int = 0;
    public static const CLIENT_INSERTED: int = 1;
}

// The creative of an ad, a copy owned by the object.
[native(cls="KSDKAdAssetClass", instance="KSDKAdAssetObject")]
public class AdAsset {
    public function AdAsset(id: String, duration: Number, resource: MediaResource, adClick: AdClick,
                            metadata: Metadata) {
        this.ctor(id, duration, resource, adClick, metadata);
    }
    private native function ctor(id: String, duration: Number, resource: MediaResource, adClick: AdClick,
                                 metadata: Metadata): void;
    public native function get isValid(): Boolean;
    public native function get id(): String;
    public native function get duration(): Number;
    public native function get resource(): MediaResource;
    public native function get adClick(): AdClick;
    public native function get metadata(): Metadata;
    public native function get adParameters(): String;
    public native function set adParameters(value: String): void;
}

// A companion banner: its size, kind, resource and tracking pixels.
[native(cls="KSDKAdBannerAssetClass", instance="KSDKAdBannerAssetObject")]
public class AdBannerAsset extends AdAsset {
    public function AdBannerAsset(id: String, duration: Number, resource: MediaResource, staticUrl: String,
                                  adClick: AdClick, width: uint, height: uint, resourceType: String,
                                  metadata: Metadata, clickTrackingUrls: Vector.<String>,
                                  viewTrackingUrls: Vector.<String>) {
        super(id, duration, resource, adClick, metadata);
        this.bannerCtor(id, duration, resource, staticUrl, adClick, width, height, resourceType, metadata,
                        AdBannerAsset.listed(clickTrackingUrls), AdBannerAsset.listed(viewTrackingUrls));
    }
    private static function listed(urls: Vector.<String>): Array {
        if (urls == null) return null;
        var result: Array = [];
        for (var i: int = 0; i < urls.length; i++) result.push(urls[i]);
        return result;
    }
    private native function bannerCtor(id: String, duration: Number, resource: MediaResource, staticUrl: String,
                                       adClick: AdClick, width: uint, height: uint, resourceType: String,
                                       metadata: Metadata, clickTrackingUrls: Array, viewTrackingUrls: Array): void;
    public native function get width(): uint;
    public native function get height(): uint;
    public native function get resourceType(): String;
    public native function get staticUrl(): String;
    public native function get bannerData(): String;
}

[native(cls="KSDKAdClass", instance="KSDKAdObject")]
public class Ad {
    public function Ad(id: String, adType: int, duration: Number, isCustomAd: Boolean, primaryAsset: AdAsset,
                       companionAssets: Vector.<AdBannerAsset>, tracker: ContentTracker, adInsertionType: int,
                       isClickable: Boolean, isVPAIDAd: Boolean) {
        var companions: Array = null;
        if (companionAssets != null) {
            companions = [];
            for (var i: int = 0; i < companionAssets.length; i++) companions.push(companionAssets[i]);
        }
        this.ctor(id, adType, duration, isCustomAd, primaryAsset, companions, tracker, adInsertionType, isClickable,
                  isVPAIDAd);
    }
    private native function ctor(id: String, adType: int, duration: Number, isCustomAd: Boolean,
                                 primaryAsset: AdAsset, companionAssets: Array, tracker: ContentTracker,
                                 adInsertionType: int, isClickable: Boolean, isVPAIDAd: Boolean): void;
    public native function equals(other: Ad): Boolean;
    public native function get primaryAsset(): AdAsset;
    private native function companions(): Array;
    public function get companionAssets(): Vector.<AdBannerAsset> {
        var found: Array = this.companions();
        var result: Vector.<AdBannerAsset> = new Vector.<AdBannerAsset>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
    public native function get duration(): Number;
    public native function get id(): String;
    public native function get adType(): int;
    public native function get isCustomAd(): Boolean;
    public native function get adInsertionType(): int;
    public native function get tracker(): ContentTracker;
    public native function get isClickable(): Boolean;
    public native function get isVPAIDAd(): Boolean;
}

[native(cls="KSDKAdBreakClass", instance="KSDKAdBreakObject")]
public class AdBreak {
    public function AdBreak(ads: Vector.<Ad>, tracker: ContentTracker) {
        var listed: Array = null;
        if (ads != null) {
            listed = [];
            for (var i: int = 0; i < ads.length; i++) listed.push(ads[i]);
        }
        this.ctor(listed, tracker);
    }
    private native function ctor(ads: Array, tracker: ContentTracker): void;
    public native function get duration(): Number;
    private native function adList(): Array;
    public function get ads(): Vector.<Ad> {
        var found: Array = this.adList();
        var result: Vector.<Ad> = new Vector.<Ad>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
    public native function get tracker(): ContentTracker;
    public native function get insertionType(): int;
}

}

// Ads the stream does not carry, played by the application's handlers: the interface script
// implements, the SDK's own handlers for script to drive, and the client a handler reports to.
package com.velnor.brandlo.mediacore {

import com.velnor.brandlo.mediacore.MediaPlayerItem;
import com.velnor.brandlo.mediacore.timeline.advertising.Ad;

public interface CustomAdHandler {
    function configure(item: MediaPlayerItem, client: CustomAdHandlerClient): void;
    function initAd(ad: Ad): void;
    function startAd(ad: Ad): void;
    function pauseAd(ad: Ad): void;
    function resumeAd(ad: Ad): void;
    function stopAd(ad: Ad): void;
    function dispose(): void;
}

[native(cls="KSDKShimCustomAdHandlerClass", instance="KSDKShimCustomAdHandlerObject", construct="native")]
public class ShimCustomAdHandler implements CustomAdHandler {
    public native function configure(item: MediaPlayerItem, client: CustomAdHandlerClient): void;
    public native function initAd(ad: Ad): void;
    public native function startAd(ad: Ad): void;
    public native function pauseAd(ad: Ad): void;
    public native function resumeAd(ad: Ad): void;
    public native function stopAd(ad: Ad): void;
    public native function dispose(): void;
}

// Each report reaches the SDK at once.
[native(cls="KSDKCustomAdHandlerClientClass", instance="KSDKCustomAdHandlerClientObject", construct="native")]
public class CustomAdHandlerClient {
    public native function onAdBegin(): void;
    public native function onAdPaused(): void;
    public native function onAdResumed(): void;
    public native function onAdError(): void;
    public native function onAdEnd(): void;
    public native function onAdProgress(position: Number, duration: Number): void;
    public native function onAdClickThru(url: String): void;
}

}

// A content factory names the handlers above, so it is declared after them.
package com.velnor.brandlo.mediacore {

import com.velnor.brandlo.mediacore.timeline.advertising.policy.AdPolicySelector;
import com.velnor.brandlo.mediacore.timeline.generators.OpportunityGenerator;
import com.velnor.brandlo.mediacore.timeline.resolvers.ContentResolver;

// What an item's advertising is made of.
public interface ContentFactory {
    function retrieveResolvers(item: MediaPlayerItem): Vector.<ContentResolver>;
    function retrieveOpportunityGenerators(item: MediaPlayerItem): Vector.<OpportunityGenerator>;
    function retrieveAdPolicySelector(item: MediaPlayerItem): AdPolicySelector;
    function retrieveCustomAdPlaybackHandlers(item: MediaPlayerItem): Vector.<CustomAdHandler>;
}

// The SDK's default content factory.
[native(cls="KSDKShimContentFactoryClass", instance="KSDKShimContentFactoryObject")]
public class ShimContentFactory implements ContentFactory {
    public function ShimContentFactory() {
        this.ctor();
    }
    private native function ctor(): void;
    private native function resolvers(item: MediaPlayerItem): Array;
    private native function generators(item: MediaPlayerItem): Array;
    private native function handlers(item: MediaPlayerItem): Array;
    public function retrieveResolvers(item: MediaPlayerItem): Vector.<ContentResolver> {
        var found: Array = this.resolvers(item);
        var result: Vector.<ContentResolver> = new Vector.<ContentResolver>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
    public function retrieveOpportunityGenerators(item: MediaPlayerItem): Vector.<OpportunityGenerator> {
        var found: Array = this.generators(item);
        var result: Vector.<OpportunityGenerator> = new Vector.<OpportunityGenerator>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
    public native function retrieveAdPolicySelector(item: MediaPlayerItem): AdPolicySelector;
    public function retrieveCustomAdPlaybackHandlers(item: MediaPlayerItem): Vector.<CustomAdHandler> {
        var found: Array = this.handlers(item);
        var result: Vector.<CustomAdHandler> = new Vector.<CustomAdHandler>();
        for (var i: int = 0; i < found.length; i++) result.push(found[i]);
        return result;
    }
}

}
